// The dataset layer's exception. It descends from the host framework's database
// error (so code written against the framework catches it) and carries the
// failing statement call's code like EQuorException does. QuorCheckError is
// how the datasets turn a statement failure into it: negative codes only.
#pragma once

#include <cstdint>
#include <string>

#include "host/DBTypes.h"

namespace qor {

class EQuorDatasetError : public host::EDatabaseError {
 public:
  // The third argument exists for the shape every raiser uses; it is not kept.
  EQuorDatasetError(const std::string& Message, int32_t AErrorCode, int32_t /*Reserved*/ = 0)
      : host::EDatabaseError(Message), ErrorCode(AErrorCode) {}

  int32_t ErrorCode = 0;
};

// Raises EQuorDatasetError(Msg, ErrorCode) when ErrorCode is negative;
// warnings (positive codes) and success pass.
void QuorCheckError(const std::string& Msg, int32_t ErrorCode);

}  // namespace qor
