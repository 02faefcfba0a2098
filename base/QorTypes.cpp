// Entry-point binding helpers and the two stand-ins for missing entry points.
#include "base/QorTypes.h"

#include "base/QorMessages.h"

namespace qor {

void QorAssignProcAddress(QorProc& Proc, QorProc Address, QorProc Default) { Proc = Address ? Address : Default; }

void QorAssignProcAddress(void*& Proc, void* Address, void* Default) { Proc = Address ? Address : Default; }

void QorDummyProc() { throw EQuorException(QorLoadStr(QUOR_ERR_LIB_WRONG), 0, 0); }

int QorDummyProcNoExcept() { return 0; }

}  // namespace qor
