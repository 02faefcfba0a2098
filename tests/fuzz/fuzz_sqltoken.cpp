// Fuzzes the SQL text utilities: the tokenizer must end on every text, never
// read past the terminating zero, and move forward on every token; the
// analyses built on it and the string routines must accept any text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/QorUtil.h"

using namespace qor;
using namespace qor::sqltoken;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the section in force; the rest is the text.
  const auto Section = static_cast<TSqlTokenKind>(data[0] % (skAssign + 1));
  // An exact-size heap copy, so that reading past the zero is caught.
  std::vector<char> Buffer(data + 1, data + size);
  Buffer.push_back('\0');
  const char *const Begin = Buffer.data();
  const char *const End = Begin + std::strlen(Begin);

  const char *P = Begin;
  std::string Token;
  size_t Calls = 0;
  for (;;) {
    const char *Before = P;
    TSqlTokenKind Kind = NextSqlToken(P, Token, Section);
    if (P < Before || P > End) std::abort();
    if (Kind == skEnd && Token.empty()) break;
    if (Kind != skEnd && P == Before) std::abort();  // no progress: an endless loop
    if (++Calls > Buffer.size() + 2) std::abort();
  }

  const std::string Text(Begin);
  std::string Directions;
  QorGetTableNameFromSQL(Text);
  QorGetOrderByFromSQL(Text, Directions);
  QorGetParamsFromSQL(Text);

  std::vector<char> Trim(Begin, End + 1);
  QorTrimTrailBlanks(Trim.data());
  std::string TrimS(Text);
  QorTrimTrailBlanks(TrimS);
  if (TrimS != std::string(Trim.data())) std::abort();
  const std::string Prefix = QorExtractFilePrefix(Text);
  if (Text.compare(0, Prefix.size(), Prefix) != 0) std::abort();
  return 0;
}
