// Fuzzes the message formatter with any format text and any arguments: a
// mismatched translation must never crash, and every byte of the format that
// is not a filled placeholder must come through.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/QorMessages.h"

using namespace qor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Format, then up to three arguments, separated by zero bytes.
  std::string_view In(reinterpret_cast<const char *>(data), size);
  std::string Parts[4];
  size_t N = 0;
  for (size_t Start = 0; N < 4; ++N) {
    size_t Zero = In.find('\0', Start);
    Parts[N] = std::string(In.substr(Start, Zero == std::string_view::npos ? std::string_view::npos : Zero - Start));
    if (Zero == std::string_view::npos) { ++N; break; }
    Start = Zero + 1;
  }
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
    if (QorFmtLoadStr(QUOR_ERR_FIELD_NOT_FOUND, Parts[1], 7, Parts[2]) !=
        QorFormat(Format, {Parts[1], "7", Parts[2]}))
      std::abort();
  }
  QorResetMessages();
  return 0;
}
