// FuzzInput.h: the harnesses' one input format, several texts separated by
// zero bytes, so that one input can create what the next one uses.
#ifndef QOR_TESTS_FUZZ_FUZZINPUT_H
#define QOR_TESTS_FUZZ_FUZZINPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// At most `limit` texts; an input without a zero byte is one text.
inline std::vector<std::string> splitAtZero(const uint8_t *data, size_t size, size_t limit) {
  std::vector<std::string> parts;
  std::string_view in(reinterpret_cast<const char *>(data), size);
  for (size_t start = 0; parts.size() < limit;) {
    size_t zero = in.find('\0', start);
    parts.emplace_back(in.substr(start, zero == std::string_view::npos ? std::string_view::npos : zero - start));
    if (zero == std::string_view::npos) break;
    start = zero + 1;
  }
  return parts;
}

#endif
