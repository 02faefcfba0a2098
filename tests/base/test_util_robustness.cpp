// The SQL text utilities on malformed and oversized texts: unterminated
// comments and quotes, markers and keywords cut off at the end, and long runs
// of what makes the tokenizer look ahead. Every text ends in a plain answer;
// the tokenizer stops at the terminating zero and never reads past it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/QorUtil.h"

using namespace qor;
using namespace qor::sqltoken;

namespace {

std::string Repeat(const std::string& S, int N) {
  std::string R;
  for (int I = 0; I < N; ++I) R += S;
  return R;
}

// Holds strings, not character pointers, because the long rows are concatenated at run time and a
// pointer into such a temporary would dangle once the row is built.
struct MalformedCase {
  const char* Name;
  std::string Sql;
  std::string Table;
  std::string Order;
  std::string Directions;
  std::string Params;
};

class MalformedSql : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedSql, AnalysesGiveAPlainAnswer) {
  const MalformedCase& C = GetParam();
  std::string Directions;
  EXPECT_EQ(QorGetTableNameFromSQL(C.Sql), C.Table);
  EXPECT_EQ(QorGetOrderByFromSQL(C.Sql, Directions), C.Order);
  EXPECT_EQ(Directions, C.Directions);
  EXPECT_EQ(QorGetParamsFromSQL(C.Sql), C.Params);
}

// Large enough that one nested call per repeated word would show as a stack overflow; the
// ManyIsNot row alone carries 900,000 repeated characters.
const int kLong = 100000;

// Cut-off input keeps what was already read. "FROM o." still yields o, and an unclosed quote stays
// part of the name, giving "'t". An open comment hides the :p and ORDER BY behind it. The comma
// that ends the ManyOrderColumns text adds no empty entry: three a and two b give exactly five
// columns and five directions. Name becomes the suffix of the test's name, so it must be unique
// and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Robustness, MalformedSql,
    ::testing::Values(
        MalformedCase{"Empty", "", "", "", "", ""},
        MalformedCase{"OnlyAnOpenComment", "/* nothing closes", "", "", "", ""},
        MalformedCase{"OpenCommentAfterTheTable", "SELECT a FROM t /* :p ORDER BY a", "t", "", "", ""},
        MalformedCase{"OpenCommentInOrderBy", "SELECT a FROM t ORDER BY a /* DESC", "t", "a", "ASC", ""},
        MalformedCase{"UnterminatedQuoteAsTable", "SELECT a FROM 't", "'t", "", "", ""},
        MalformedCase{"ColonAtTheEnd", "SELECT a FROM t WHERE x = :", "t", "", "", ""},
        MalformedCase{"IsAtTheEnd", "SELECT a FROM t WHERE b IS", "t", "", "", ""},
        MalformedCase{"IsNotAtTheEnd", "SELECT a FROM t WHERE b IS NOT", "t", "", "", ""},
        MalformedCase{"OrderByAtTheEnd", "SELECT a FROM t ORDER BY", "t", "", "", ""},
        MalformedCase{"FromAtTheEnd", "SELECT a FROM", "", "", "", ""},
        MalformedCase{"DotAtTheEnd", "SELECT a FROM o.", "o", "", "", ""},
        MalformedCase{"ManyIsNot", "SELECT a FROM t WHERE " + Repeat("x IS NOT ", kLong) + "= :p", "t", "", "", "p"},
        MalformedCase{"ManyGroupWords", "SELECT a FROM t " + Repeat("GROUP ", kLong) + "WHERE c = :q", "t", "", "",
                      "q"},
        MalformedCase{"ManyOpenComments", "SELECT a FROM t WHERE c = :q " + Repeat("/", kLong) + "*", "t", "", "", "q"},
        MalformedCase{"ManyOrderColumns", "SELECT a FROM t ORDER BY " + Repeat("a DESC, ", 3) + Repeat("b, ", 2), "t",
                      "a;a;a;b;b", "DESC;DESC;DESC;ASC;ASC", ""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Texts cut at every length: the tokenizer must stop exactly at the zero.
TEST(MalformedSqlPrefixes, EveryPrefixOfAStatementTokenizesWithinItsText) {
  // Mixes quotes, a backquote, both comment forms, multi-word keywords, ":=", a decimal number and
  // a parameter, so that the cuts fall inside each of them.
  const std::string Full =
      "SELECT DISTINCT o.\"a b\", `c` FROM own.t x /* c */ WHERE v IS NOT NULL AND w := 'q''r' "
      "// line\n GROUP BY 1.5 ORDER BY x DESC FOR UPDATE :p";
  // The upper bound is inclusive: length 0 tests the empty text and the last round the whole
  // statement.
  for (size_t Len = 0; Len <= Full.size(); ++Len) {
    std::vector<char> Text(Full.begin(), Full.begin() + static_cast<long>(Len));
    Text.push_back('\0');
    const char* P = Text.data();
    // Taken only after the zero was appended, since push_back may move the buffer and invalidate
    // earlier pointers.
    const char* End = Text.data() + Len;
    std::string Token;
    int Calls = 0;
    TSqlTokenKind Kind;
    do {
      Kind = NextSqlToken(P, Token, skSelect);
      // Checked after each call and fatal, because going on from a pointer behind the zero would
      // read outside the text.
      ASSERT_LE(P, End) << "prefix of " << Len;
      // Ends the loop if a call returns without advancing. The full statement has fewer than 200
      // characters, so a tokenizer that consumes at least one per token cannot reach the limit.
      ASSERT_LT(++Calls, 200) << "prefix of " << Len;
    } while (Kind != skEnd);
    // The assertion above only rules out running past the zero; this one also rules out reporting
    // skEnd with text left over.
    EXPECT_EQ(P, End) << "prefix of " << Len;
  }
}

}  // namespace
