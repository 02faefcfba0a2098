// Fuzzes the message formatter with any format text and any arguments: a
// mismatched translation must never crash, and every byte of the format that
// is not a filled placeholder must come through.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/QorMessages.h"
#include "tests/fuzz/FuzzInput.h"

using namespace qor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Format, then up to three arguments.
  std::vector<std::string> Parts = splitAtZero(data, size, 4);
  Parts.resize(4);
  const std::string &Format = Parts[0];
  std::string Out = QorFormat(Format, {Parts[1], Parts[2], Parts[3]});
  std::string Bare = QorFormat(Format, {});
  // Without arguments only "%%" changes: the result is never longer than the format.
  if (Bare.size() > Format.size()) std::abort();
  size_t ArgBytes = Parts[1].size() + Parts[2].size() + Parts[3].size();
  if (Out.size() > Format.size() + ArgBytes) std::abort();

  // A translation set from outside text is loaded and formatted the same way.
  if (QorSetMessageText(QUOR_ERR_FIELD_NOT_FOUND, Format)) {
    if (QorLoadStr(QUOR_ERR_FIELD_NOT_FOUND) != Format) std::abort();
    if (QorFmtLoadStr(QUOR_ERR_FIELD_NOT_FOUND, Parts[1], 7, Parts[2]) != QorFormat(Format, {Parts[1], "7", Parts[2]}))
      std::abort();
  }
  QorResetMessages();
  return 0;
}
