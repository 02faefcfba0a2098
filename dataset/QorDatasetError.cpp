// The dataset layer's exception and its check routine.
#include "dataset/QorDatasetError.h"

namespace qor {

void QuorCheckError(const std::string& Msg, int32_t ErrorCode) {
  if (ErrorCode < 0) throw EQuorDatasetError(Msg, ErrorCode, 0);
}

}  // namespace qor
