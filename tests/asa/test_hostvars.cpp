// Host variables on the real DBLIB: long values through temporary variables in chunks, the
// temporary variables dropped after the statement (also when it fails), more markers than
// values, procedure output parameters, result sets resumed, the plan, the automatic commit and
// the failure messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/asa/test_sql_db.h"

namespace qor {
namespace {

using testing::SqlDatabase;

// Tables and procedures are created with Exec, the statement under test runs on the fixture's Sql,
// and its outcome is checked on Sql itself or through Read. Read opens a separate statement, so it
// reports what the database holds and not what Sql has buffered. It can run on the fixture's
// session or on a second one, and the second one reveals whether a change was committed.
class HostVars : public SqlDatabase {
 protected:
  std::string Read(const std::string& Query, TQuorSession* S = nullptr) {
    TAsaSQL r;
    r.SetSession(S ? S : Session.get());
    std::string value = r.OpenRead(Query, {}) ? host::VarToStr(r.GetFieldValue(host::Variant(0))) : "<none>";
    r.SetSession(nullptr);
    return value;
  }
};

TEST_F(HostVars, LongBlobParameterArrivesWhole) {
  Exec({"create table b (id int, data long binary)"});
  std::vector<uint8_t> bytes(70000);
  // The pattern repeats every 251 bytes, which does not line up with powers of two: byte 65536
  // holds 25, not 0. A chunk that is lost, repeated or swapped would therefore show in the
  // comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  ASSERT_TRUE(
      Sql->Execute("insert into b values (?, ?)", {host::Variant(1), host::VarByteArrayOf(bytes.data(), bytes.size())}))
      << Sql->GetLastError();
  ASSERT_TRUE(Sql->OpenRead("select data from b", {}));
  EXPECT_EQ(host::VarByteArrayToBytes(Sql->GetFieldValue(host::Variant(0))), bytes);
}

TEST_F(HostVars, LongStringParameterIsUploadedAndItsVariableDropped) {
  Exec({"create table s (a int, t long varchar)"});
  const std::string text(10000, 'q');
  ASSERT_TRUE(Sql->Execute("insert into s values (?, ?)", {host::Variant(4), host::Variant(text)}))
      << Sql->GetLastError();
  EXPECT_EQ(Read("select length(t) from s where a = 4"), "10000");
  // Creating a variable succeeds only while its name is free, so this probes for a leftover.
  EXPECT_TRUE(Sql->ExecuteImmediate("create variable blobparam2 int")) << "blobparam2 was dropped";
  // The probe's own variable has to go, or the second probe below would find the name taken and
  // fail for the wrong reason.
  Exec({"drop variable blobparam2"});
  // A failing statement drops its variables too.
  EXPECT_FALSE(Sql->Execute("insert into no_such_table values (?, ?)", {host::Variant(1), host::Variant(text)}));
  EXPECT_TRUE(Sql->ExecuteImmediate("create variable blobparam2 int")) << "dropped after a failure as well";
}

TEST_F(HostVars, MarkersWithoutValuesAreNull) {
  Exec({"create table m (a int, b int)"});
  // Fills both markers first: a second value carried over into the next insert would store 2 in b,
  // and the count below would be 0.
  ASSERT_TRUE(Sql->Execute("insert into m values (?, ?)", {host::Variant(1), host::Variant(2)}));
  ASSERT_TRUE(Sql->Execute("insert into m values (?, ?)", {host::Variant(3)})) << Sql->GetLastError();
  EXPECT_EQ(Read("select count(*) from m where a = 3 and b is null"), "1");
}

TEST_F(HostVars, ProcedureOutputParametersAreRead) {
  Exec({"create procedure twice(in a int, out b int, inout c varchar(20)) begin set b = a * 2; set c = c || '!'; end"});
  // Three markers get two values because b is output only. "hi" must skip b and reach c, which
  // gives b = 21 * 2 = 42 and c = "hi!".
  ASSERT_TRUE(Sql->Execute("call twice(?, ?, ?)", {host::Variant(21), host::Variant("hi")})) << Sql->GetLastError();
  host::Variant b, c;
  Sql->GetOutVar(host::Variant("b"), b);
  Sql->GetOutVar(host::Variant("c"), c);
  EXPECT_EQ(host::VarToInt(b), 42);
  EXPECT_EQ(host::VarToStr(c), "hi!");
}

TEST_F(HostVars, SecondResultSetIsReachedWithResume) {
  Exec({"create procedure two() begin select 1 as x; select 'a' as y, 'b' as z; end"});
  ASSERT_TRUE(Sql->OpenRead("call two()", {})) << Sql->GetLastError();
  EXPECT_TRUE(Sql->GetStillInProc());
  EXPECT_EQ(Sql->GetFieldName(0), "x");
  EXPECT_EQ(host::VarToInt(Sql->GetFieldValue(host::Variant(0))), 1);
  ASSERT_TRUE(Sql->Resume()) << Sql->GetLastError();
  // The first set had the single column x and the second has y and z, so Resume has to renew the
  // column description as well as the row.
  EXPECT_EQ(Sql->GetFieldCount(), 2);
  EXPECT_EQ(host::VarToStr(Sql->GetFieldValue(host::Variant("z"))), "b");
  // No third select follows: this Resume runs the procedure to its end and reports false, which
  // also clears the in-procedure state.
  EXPECT_FALSE(Sql->Resume());
  EXPECT_FALSE(Sql->GetStillInProc());
}

TEST_F(HostVars, ExplainDescribesTheOpenCursor) {
  Exec({"create table e (a int)"});
  // The table is empty, so OpenRead returns false for want of a row. The cursor is open all the
  // same, and the plan and table name below come from it.
  ASSERT_FALSE(Sql->OpenRead("select a from e", {}));
  EXPECT_FALSE(Sql->Explain().empty());
  EXPECT_EQ(Sql->GetTableName(), "e");
}

TEST_F(HostVars, AutomaticCommitOnlyOutsideAUserTransaction) {
  Exec({"create table c (a int)"});
  auto other = NewSession();
  other->Open();
  ASSERT_TRUE(Sql->Execute("insert into c values (?)", {host::Variant(1)}));
  EXPECT_EQ(Read("select count(*) from c", other.get()), "1");
  Session->StartTransaction();
  // Inside the user's transaction the insert must stay uncommitted, so the other session still
  // counts 1 until Commit makes it 2.
  ASSERT_TRUE(Sql->Execute("insert into c values (?)", {host::Variant(2)}));
  EXPECT_EQ(Read("select count(*) from c", other.get()), "1");
  Session->Commit();
  EXPECT_EQ(Read("select count(*) from c", other.get()), "2");
}

TEST_F(HostVars, FailuresCarryTheServersMessageOrRaiseWhenAsked) {
  EXPECT_FALSE(Sql->OpenRead("select * from no_such_table", {}));
  EXPECT_LT(Sql->GetLastErrorCode(), 0);
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
  EXPECT_EQ(Sql->GetLastError().rfind("Error ", 0), 0u) << Sql->GetLastError();
  Sql->SetWantExceptions(true);
  EXPECT_THROW(Sql->OpenRead("select * from no_such_table", {}), EAsaException);
}

}  // namespace
}  // namespace qor
