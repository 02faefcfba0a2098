// The statement trace through the session's debug event, on the real engine: which calls are
// reported with what, values only when asked, and no password in any line.
#include <gtest/gtest.h>

#include <algorithm>

#include "asa/AsaTrace.h"
#include "tests/asa/test_sql_db.h"

namespace qor {
namespace {

using testing::SqlDatabase;

class Trace : public SqlDatabase {
 protected:
  std::vector<std::string> Lines;

  void SetUp() override {
    SqlDatabase::SetUp();
    Exec({"CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20))", "INSERT INTO t VALUES (1, 'one')",
          "INSERT INTO t VALUES (2, 'two')"});
    Session->OnDebugMessage = [this](host::TObject*, const std::string& Line) { Lines.push_back(Line); };
  }
  std::vector<std::string> Starting(const std::string& Verb) const {
    std::vector<std::string> out;
    for (const auto& l : Lines)
      if (l.rfind(Verb, 0) == 0) out.push_back(l);
    return out;
  }
  std::string All() const {
    std::string all;
    for (const auto& l : Lines) all += l + "\n";
    return all;
  }
};

TEST_F(Trace, OffReportsNothing) {
  ASSERT_TRUE(Sql->OpenRead("select name from t where id > :a", {host::Variant(0)}));
  while (Sql->Next()) {
  }
  EXPECT_TRUE(Lines.empty()) << All();
}

TEST_F(Trace, EveryPrepareOpenFetchAndExecuteCarriesItsSqlAndTime) {
  Session->SetTrace(true);
  int rows = 0;
  for (bool row = Sql->OpenRead("select name from t where id > :a", {host::Variant(0)}); row; row = Sql->Next()) ++rows;
  EXPECT_EQ(rows, 2);
  ASSERT_TRUE(Sql->Execute("update t set name = :n where id = :i", {host::Variant("uno"), host::Variant(1)}));

  const std::string select = "select name from t where id > :a";
  for (const char* verb : {"prepare", "open", "fetch"}) {
    auto l = Starting(verb);
    ASSERT_FALSE(l.empty()) << verb << "\n" << All();
    EXPECT_NE(l.front().find(" ms"), std::string::npos) << l.front();
    EXPECT_NE(l.front().find(select), std::string::npos) << l.front();
  }
  auto exec = Starting("execute");
  ASSERT_FALSE(exec.empty()) << All();
  EXPECT_NE(exec.back().find("update t set name = :n where id = :i"), std::string::npos) << exec.back();
  EXPECT_NE(exec.back().find("1 rows"), std::string::npos) << exec.back();
  EXPECT_EQ(All().find("'uno'"), std::string::npos) << "values only when asked:\n" << All();
}

TEST_F(Trace, HostValuesOnlyWhenAskedSeparately) {
  Session->SetTrace(true);
  Session->SetTraceHostValues(true);
  ASSERT_TRUE(Sql->Execute("update t set name = :n where id = :i", {host::Variant("uno"), host::Variant(1)}));
  auto exec = Starting("execute");
  ASSERT_FALSE(exec.empty()) << All();
  EXPECT_NE(exec.back().find("['uno', 1]"), std::string::npos) << exec.back();
}

TEST_F(Trace, AnErrorShowsItsSqlcode) {
  Session->SetTrace(true);
  EXPECT_FALSE(Sql->Execute("insert into t values (:i, 'x')", {host::Variant(1)}));
  EXPECT_NE(All().find("SQLCODE -193"), std::string::npos) << All();
}

TEST_F(Trace, NoPasswordInAnyLine) {
  Session->SetTrace(true);
  Session->SetTraceHostValues(true);
  Exec({"GRANT CONNECT TO clerk IDENTIFIED BY 'Secret-Pw1'"});
  Exec({"GRANT CONNECT TO clerk2 IDENTIFIED BY Secret_Pw2"});
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(All().find("Secret"), std::string::npos) << All();
  EXPECT_NE(All().find("IDENTIFIED BY ***"), std::string::npos) << All();
}

struct MaskCase {
  const char* Name;
  const char* Sql;
  const char* Masked;
};

class TraceMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(TraceMask, SecretsInSqlAreMasked) { EXPECT_EQ(AsaMaskSqlSecrets(GetParam().Sql), GetParam().Masked); }

INSTANTIATE_TEST_SUITE_P(
    Cases, TraceMask,
    ::testing::Values(
        MaskCase{"Quoted", "GRANT CONNECT TO u IDENTIFIED BY 'a''b c'", "GRANT CONNECT TO u IDENTIFIED BY ***"},
        MaskCase{"Bare", "grant connect to u identified  by pw;", "grant connect to u identified  by ***;"},
        MaskCase{"PasswordWord", "CREATE DATABASE 'x.db' DBA USER a DBA PASSWORD \"p w\"",
                 "CREATE DATABASE 'x.db' DBA USER a DBA PASSWORD ***"},
        MaskCase{"InsideStringUntouched", "select 'identified by x' from t", "select 'identified by x' from t"},
        MaskCase{"ColumnNamedLikeIt", "select password_hint from t", "select password_hint from t"}),
    [](const ::testing::TestParamInfo<MaskCase>& i) { return std::string(i.param.Name); });

}  // namespace
}  // namespace qor
