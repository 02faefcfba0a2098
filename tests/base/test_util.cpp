// SQL text utilities: the three analyses over a table of statements, the
// tokenizer's classification, and the string routines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/QorUtil.h"
#include "tests/TestNames.h"

using namespace qor;
using namespace qor::sqltoken;

namespace {

// Order and Directions are lists joined by semicolons and matched by position: "a;b;3" with
// "ASC;DESC;ASC" means b descends. A column without a direction counts as ASC. Params keeps the
// order of appearance and its duplicates, as in "p1;p2;p1".
struct SqlCase {
  const char* Sql;
  const char* Table;
  const char* Order;
  const char* Directions;
  const char* Params;
};

// Lets GoogleTest print the statement when a case fails. It has to stay in the namespace of
// SqlCase to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& Os, const SqlCase& C) { return Os << C.Sql; }

class SqlAnalysis : public ::testing::TestWithParam<SqlCase> {};

TEST_P(SqlAnalysis, YieldsTableOrderAndParameters) {
  const SqlCase& C = GetParam();
  // Starts with leftover text to show that the call resets its output even without an ORDER BY:
  // "SELECT 1" must leave it empty.
  std::string Directions = "stale";
  EXPECT_EQ(QorGetTableNameFromSQL(C.Sql), C.Table);
  EXPECT_EQ(QorGetOrderByFromSQL(C.Sql, Directions), C.Order);
  EXPECT_EQ(Directions, C.Directions);
  EXPECT_EQ(QorGetParamsFromSQL(C.Sql), C.Params);
}

// Some rows differ from what a plain text search would give. An unclosed quote does not swallow
// the FROM after it, while an unclosed comment hides the rest. A colon name right after FROM is
// the table, ":tab", and is left out of the parameters. Neither ":=" nor a lone colon makes a
// parameter, nor does a colon inside quotes. Qualifiers are dropped, so owner.tab gives "tab" and
// t.name gives "name".
const SqlCase kSqlCases[] = {
    {"SELECT * FROM customer WHERE id = :id", "customer", "", "", "id"},
    {"SELECT a FROM owner.tab t ORDER BY a, b DESC, 3", "tab", "a;b;3", "ASC;DESC;ASC", ""},
    {"select x from t order by x asc", "t", "x", "ASC", ""},
    {"SELECT 1", "", "", "", ""},
    {"SELECT a FROM t WHERE b=:p1 AND c IN (:p2) AND d = :p1", "t", "", "", "p1;p2;p1"},
    {"SELECT a /* FROM x */ FROM t", "t", "", "", ""},
    {"SELECT a -- no\n FROM t // FROM z\n WHERE a = :v", "t", "", "", "v"},
    {"SELECT a FROM t /* never closed", "t", "", "", ""},
    {"SELECT a /* FROM t ORDER BY a", "", "", "", ""},
    {"SELECT 'it FROM t", "t", "", "", ""},
    {"SELECT \"col\" FROM \"My Table\" WHERE x = ':notparam'", "My Table", "", "", ""},
    {"SELECT a FROM \"own\".\"tab\" ORDER BY t.name DESC, t.id", "tab", "name;id", "DESC;ASC", ""},
    {"SELECT a FROM :tab WHERE a = :x", ":tab", "", "", "x"},
    {"SELECT a FROM t WHERE a := 1 OR b = :", "t", "", "", ""},
    {"SELECT a FROM t GROUP   BY a HAVING count(*) > :n ORDER BY 2 DESCENDING", "t", "2", "DESC", "n"},
    {"SELECT a FROM t ORDER BY a ASCENDING, b FOR UPDATE", "t", "a;b", "ASC;ASC", ""},
    {"select a from t where b is not null and c = :p order\n\rby c", "t", "c", "ASC", "p"},
    {"SELECT a FROM t WHERE x IN (:a,:b)", "t", "", "", "a;b"},
    {"", "", "", "", ""},
};

// GoogleTest accepts only letters, digits and underscores in these names and needs them distinct,
// so the raw SQL cannot serve as one.
INSTANTIATE_TEST_SUITE_P(Statements, SqlAnalysis, ::testing::ValuesIn(kSqlCases),
                         [](const auto& i) { return qor::testing::TestName(i.index, i.param.Sql); });

struct TokenCase {
  const char* Text;
  // Passed unchanged to each call of the row, even after a keyword such as FROM. It decides the
  // meaning of the same text: "*" is skAllFields under skSelect but skFieldName under skWhere.
  TSqlTokenKind Section;
  std::vector<std::pair<TSqlTokenKind, std::string>> Tokens;  // up to skEnd, excluded
};

TEST(SqlTokenizer, ClassifiesTokensOfEachForm) {
  // Keywords of several words come back as one token joined by single blanks, whatever stood
  // between them: "is\n not ,null" gives "is not null". When the look-ahead fails, only the first
  // word is consumed: "IS NOT x" gives IS as skValue, then NOT and x as separate names. A dot
  // turns the part before it into skTableName, and a number ends at the first character that
  // cannot belong to it, so "12.5x" splits into 12.5 and x.
  const TokenCase Cases[] = {
      {"SELECT * FROM", skSelect, {{skSelect, "SELECT"}, {skAllFields, "*"}, {skFrom, "FROM"}}},
      {"*", skWhere, {{skFieldName, "*"}}},
      {"DISTINCT distinct", skSelect, {{skDistinct, "DISTINCT"}, {skDistinct, "distinct"}}},
      {"DISTINCT", skWhere, {{skFieldName, "DISTINCT"}}},
      {"a IS NULL", skWhere, {{skFieldName, "a"}, {skIsNull, "IS NULL"}}},
      {"a is\n not ,null", skWhere, {{skFieldName, "a"}, {skIsNotNull, "is not null"}}},
      {"IS NOT x", skWhere, {{skValue, "IS"}, {skFieldName, "NOT"}, {skFieldName, "x"}}},
      {"group\r\nby x", skUnknown, {{skGroupBy, "group by"}, {skFieldName, "x"}}},
      {"GROUP x", skUnknown, {{skFieldName, "GROUP"}, {skFieldName, "x"}}},
      {"for update", skUnknown, {{skForUpdate, "for update"}}},
      {"ORDER BY", skUnknown, {{skOrderBy, "ORDER BY"}}},
      {"a<=b", skWhere, {{skFieldName, "a<=b"}}},
      {"a <> 12.5x", skWhere, {{skFieldName, "a"}, {skPredicate, "<>"}, {skNumber, "12.5"}, {skFieldName, "x"}}},
      {"x := 1", skUnknown, {{skFieldName, "x"}, {skAssign, ":="}, {skNumber, "1"}}},
      {"'a''b' \"q\"", skWhere, {{skValue, "a"}, {skValue, "b"}, {skValue, "q"}}},
      {"'own'.x", skWhere, {{skTableName, "own"}, {skFieldName, "x"}}},
      {"o.'x'", skWhere, {{skTableName, "o"}, {skFieldName, "x"}}},
      {"ab'cd'", skWhere, {{skValue, ""}}},
      {"'open", skWhere, {{skFieldName, "'open"}}},
      {"t\tu", skFrom, {{skTableName, "t\tu"}}},
      {"a/b", skWhere, {{skFieldName, "a/b"}}},
      {"/*c*/d", skWhere, {{skComment, "/*c*/"}, {skFieldName, "d"}}},
      {"/*/ x */", skWhere, {{skComment, "/*/ x */"}}},
      {"// rest\nx", skWhere, {{skComment, "// rest"}, {skFieldName, "x"}}},
      {"and OR Like null", skWhere, {{skAnd, "and"}, {skOr, "OR"}, {skLike, "Like"}, {skValue, "null"}}},
      {"asc DESC", skOrderBy, {{skAscending, "asc"}, {skDescending, "DESC"}}},
      {"where having union plan",
       skUnknown,
       {{skWhere, "where"}, {skHaving, "having"}, {skUnion, "union"}, {skPlan, "plan"}}},
      {"\xE9t\xE9", skFrom, {{skTableName, "\xE9t\xE9"}}},
      {" , \n", skWhere, {}},
  };
  for (const TokenCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    // Each call moves P past what it consumed, so the tokens must be checked in order on this one
    // pointer.
    const char* P = C.Text;
    std::string Token;
    for (const auto& [Kind, Text] : C.Tokens) {
      EXPECT_EQ(NextSqlToken(P, Token, C.Section), Kind);
      EXPECT_EQ(Token, Text);
    }
    // One more call after the listed tokens must find nothing but separators. It also has to clear
    // Token, which still holds the previous text, and leave P on the terminating zero. The row " ,
    // \n" lists no tokens and comes straight here.
    EXPECT_EQ(NextSqlToken(P, Token, C.Section), skEnd);
    EXPECT_EQ(Token, "");
    EXPECT_EQ(*P, '\0');
  }
}

TEST(SqlTokenizer, DelimiterStaysForTheNextCall) {
  const char* Text = "abc, def";
  const char* P = Text;
  std::string Token;
  EXPECT_EQ(NextSqlToken(P, Token, skWhere), skFieldName);
  // The name ends at index 3, where the comma stands; P must point at the comma, not behind it.
  EXPECT_EQ(P, Text + 3);
}

TEST(SqlTokenizer, LongRunsOfLookAheadKeywordsDoNotExhaustTheStack) {
  std::string Sql = "SELECT a FROM t WHERE a ";
  // Each word here starts a longer keyword that its successor does not complete, such as IS
  // followed by GROUP. That makes 800,000 failed look-aheads in a row, which would overflow the
  // stack if each one cost a nested call. Only the final ORDER is followed by BY, so the answer
  // must be b.
  for (int I = 0; I < 200000; ++I) Sql += "IS GROUP ORDER FOR ";
  Sql += "ORDER BY b";
  std::string Directions;
  EXPECT_EQ(QorGetOrderByFromSQL(Sql, Directions), "b");
  EXPECT_EQ(Directions, "ASC");
}

TEST(TrimTrailBlanks, CutsAfterTheLastCharacterAboveCode32) {
  // Bytes from 0x80 up must count as above 32; compared as signed char they would be negative and
  // be cut like blanks. The explicit length 4 takes in x, the two control characters and the
  // blank.
  const struct {
    std::string In, Out;
  } Cases[] = {
      {"abc  \t\n", "abc"}, {"   ", ""},          {"", ""}, {"a b", "a b"}, {std::string("x\x01\x1f ", 4), "x"},
      {"\xE9 ", "\xE9"},    {"\x80\x20", "\x80"},
  };
  for (const auto& C : Cases) {
    // The pointer form shortens the text in place, so it needs a writable copy rather than the
    // string's own storage.
    std::vector<char> Buffer(C.In.begin(), C.In.end());
    Buffer.push_back('\0');
    Buffer.push_back('Z');  // a byte past the terminator stays untouched
    EXPECT_EQ(QorTrimTrailBlanks(Buffer.data()), Buffer.data());
    // Building the string from the pointer stops at the first zero, so it shows where the text was
    // cut.
    EXPECT_EQ(std::string(Buffer.data()), C.Out) << C.In;
    EXPECT_EQ(Buffer.back(), 'Z');
    std::string S = C.In;
    EXPECT_EQ(QorTrimTrailBlanks(S), C.Out);
  }
  EXPECT_EQ(QorTrimTrailBlanks(static_cast<char*>(nullptr)), nullptr);
}

TEST(ExtractFilePrefix, DropsOnlyAnExtensionOfTheFileNamePart) {
  // Slash, backslash and colon each end the folder part, and a dot before the last of them is no
  // extension: "drive.x:name" stays whole. Only the last dot counts, so "archive.tar.gz" keeps
  // ".tar", and a name that starts with its only dot becomes empty.
  const std::pair<std::string, std::string> Cases[] = {
      {"C:\\data\\demo.db", "C:\\data\\demo"},
      {"C:\\dir.x\\file", "C:\\dir.x\\file"},
      {"/var/dir.x/file", "/var/dir.x/file"},
      {"/var/lib/demo.db", "/var/lib/demo"},
      {"archive.tar.gz", "archive.tar"},
      {"drive.x:name", "drive.x:name"},
      {"noext", "noext"},
      {"", ""},
      {".hidden", ""},
  };
  for (const auto& [In, Out] : Cases) EXPECT_EQ(QorExtractFilePrefix(In), Out) << In;
}

TEST(ConcateField, EmptyValuesAddASeparatorOnlyInThePlainForm) {
  const struct {
    std::string S, Value, Plain, NoEmpty;
  } Cases[] = {
      {"a", "", "a;", "a"},
      {"a", "b", "a;b", "a;b"},
      {"", "b", "b", "b"},
      {"", "", "", ""},
  };
  for (const auto& C : Cases) {
    // Both routines append to their first argument, so each gets its own copy. With "a" and an
    // empty value, the plain form gives "a;" and the other leaves "a". An empty start gets no
    // separator from either.
    std::string Plain = C.S, NoEmpty = C.S;
    QorConcateField(Plain, ";", C.Value);
    QorConcateEmptyField(NoEmpty, ";", C.Value);
    EXPECT_EQ(Plain, C.Plain);
    EXPECT_EQ(NoEmpty, C.NoEmpty);
  }
}

TEST(SameText, IgnoresCaseOverTheAnsiLetters) {
  EXPECT_TRUE(QorSameText("Order", "oRDER"));
  EXPECT_TRUE(QorSameText("\xE9t\xE9", "\xC9T\xC9"));
  // These pairs are not 0x20 apart as most letters are: 0x9C and 0x8C differ by 0x10, 0xFF and
  // 0x9F by 0x60. Flipping one bit would miss them.
  EXPECT_TRUE(QorSameText("\x9C\xFF", "\x8C\x9F"));
  EXPECT_FALSE(QorSameText("\xF7", "\xD7"));  // division and multiplication signs differ
  EXPECT_FALSE(QorSameText("ab", "abc"));
  // The two brackets are exactly 0x20 apart, like a letter's two cases, so a comparison that
  // ignored that bit everywhere would wrongly match them.
  EXPECT_FALSE(QorSameText("[", "{"));
}

}  // namespace
