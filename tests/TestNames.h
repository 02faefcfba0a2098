// Readable names for the rows of a parameter table: TestName(info.index, some text of the row)
// gives the text with everything but letters and digits turned into "_", cut to a sensible
// length, and the row's index appended so that names stay unique. With a name, CTest and
// --gtest_filter show what a row is about instead of a byte dump of its parameter.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>

namespace qor::testing {

inline std::string TestName(std::size_t Index, const std::string& Text) {
  std::string name;
  for (char c : Text) {
    if (name.size() >= 48) break;
    if (std::isalnum(static_cast<unsigned char>(c)))
      name += c;
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return (name.empty() ? std::string("Case") : name + "_") + std::to_string(Index);
}

}  // namespace qor::testing
