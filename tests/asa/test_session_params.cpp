// Pieces of connection strings: joining, quoting, database names, reading and masking values.
#include <gtest/gtest.h>

#include "asa/AsaParams.h"
#include "tests/TestNames.h"

namespace qor {
namespace {

// Checks the string helpers behind connection strings against literal expected text, calling them
// directly with no session. Pieces are built, joined with semicolons and searched by key, and a
// password can be masked in the joined text. The quoting and file name checks are parameterized,
// so covering one more value or path takes only a new table row.
TEST(SessionParams, JoinSkipsEmptyPiecesAndNeverLeadsWithSeparator) {
  EXPECT_EQ(AsaJoinParams({"", "eng=a", "", "dbn=b"}), "eng=a;dbn=b");
  EXPECT_EQ(AsaJoinParams({"", ""}), "");
  // A key without a value is not an empty piece, so "dbn=" stays in the result.
  EXPECT_EQ(AsaJoinParams({"dbn=", "uid=dba"}), "dbn=;uid=dba");
}

struct QuoteCase {
  const char* Value;
  const char* Expected;
};

class SessionParamQuoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(SessionParamQuoting, ValuesThatWouldSplitAreQuotedAndReadBackWhole) {
  const QuoteCase& c = GetParam();
  std::string piece = AsaParam("pwd", c.Value);
  EXPECT_EQ(piece, std::string("pwd=") + c.Expected);
  // Whatever the value, reading the string back yields it unchanged.
  std::string text = AsaJoinParams({"eng=x", piece, "uid=dba"});
  // The key is asked for as PWD but was written as pwd, so the lookup must ignore case.
  EXPECT_EQ(AsaFindParam(text, "PWD"), c.Value);
  EXPECT_EQ(AsaFindParam(text, "uid"), "dba");
}

// A semicolon or a quote forces quoting, and inner quotes are doubled, while x=y stays bare
// because an equals sign ends no piece.
INSTANTIATE_TEST_SUITE_P(Values, SessionParamQuoting,
                         ::testing::Values(QuoteCase{"sql", "sql"}, QuoteCase{"", ""}, QuoteCase{"a;b", "\"a;b\""},
                                           QuoteCase{"say \"hi\"", "\"say \"\"hi\"\"\""},
                                           QuoteCase{";uid=admin", "\";uid=admin\""}, QuoteCase{"x=y", "x=y"}),
                         [](const auto& i) { return qor::testing::TestName(i.index, i.param.Value); });

struct NameCase {
  const char* Path;
  const char* FileName;
  const char* Database;
};

class SessionDatabaseName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SessionDatabaseName, IsTheFileNameWithoutExtension) {
  EXPECT_EQ(AsaFileNamePart(GetParam().Path), GetParam().FileName);
  EXPECT_EQ(AsaDatabaseName(GetParam().Path), GetParam().Database);
}

// Slash, backslash and drive colon all end the folder part. Just the last extension goes, so
// demo.v2.db gives demo.v2.
INSTANTIATE_TEST_SUITE_P(Paths, SessionDatabaseName,
                         ::testing::Values(NameCase{"C:\\data\\sales.db", "sales.db", "sales"},
                                           NameCase{"/srv/db/demo.v2.db", "demo.v2.db", "demo.v2"},
                                           NameCase{"D:noext", "noext", "noext"},
                                           NameCase{"dir.d/file", "file", "file"}, NameCase{"", "", ""},
                                           NameCase{"/tmp/", "", ""}),
                         [](const auto& i) { return qor::testing::TestName(i.index, i.param.Path); });

TEST(SessionParams, MaskingHidesEveryPasswordValue) {
  EXPECT_EQ(AsaMaskPassword("eng=a;uid=dba;pwd=secret"), "eng=a;uid=dba;pwd=***");
  // The semicolon in "a;b" belongs to the value, so the whole quoted text becomes one mask.
  EXPECT_EQ(AsaMaskPassword("PWD=\"a;b\";dbn=x;Password=z"), "PWD=***;dbn=x;Password=***");
  EXPECT_EQ(AsaMaskPassword("eng=a;dbn=b"), "eng=a;dbn=b");
}

}  // namespace
}  // namespace qor
