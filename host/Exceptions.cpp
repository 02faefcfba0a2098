// The silent exception's raiser; the classes themselves are header-only.
#include "host/Exceptions.h"

namespace host {

void Abort() { throw EAbort("Operation aborted"); }

}  // namespace host
