// The exact DBLIB calls of the SQL Anywhere statement, on the recording DBLIB: the call context
// below interface level 7, the cursor name "QOR-<statement>", the declare/open options of every
// cursor kind and isolation, and the failure messages of a closed cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asa/AsaSQL.h"
#include "host/Streaming.h"
#include "tests/TestNames.h"
#include "tests/asa/test_session_fake.h"

namespace qor {
namespace {

using testing::FakeDblib;
using testing::Lines;

// Compares the calls a TAsaSQL makes with exact expected text, on a fake DBLIB that records them.
// A test queues replies with Push, takes a mark, runs the statement and then reads the calls
// recorded after that mark, so the traffic of connecting stays out of the comparison. Two
// parameterized suites cover interface levels and cursor options, and the SqlCalls fixture serves
// the single scenarios. The last test needs no session and checks how the component is written to
// text and read back.
struct LevelCase {
  int Refused;          // how many of the version checks 8, 7, 6 refuse
  const char* Context;  // what precedes a dbpp_ call's own arguments
};

class SqlCallsLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(SqlCallsLevel, CursorCallsPassTheContextAndTheCursorName) {
  const LevelCase& c = GetParam();
  FakeDblib fake;
  // The refusals are queued before Open so that they are waiting when the session looks for its
  // interface level. With Refused at 2, the checks for 8 and 7 fail and 6 is accepted.
  for (int i = 0; i < c.Refused; ++i) fake.Push("db_version_check", 0, 0, 0);
  auto session = fake.NewSession();
  session->Open();
  TAsaSQL sql;
  sql.SetSession(session.get());
  const int mark = fake.Mark();
  // The 12 must turn up again in the cursor name QOR-12 and as the statement number passed to
  // declare and open.
  fake.Push("dbpp_prepare", 0, 0, 12);  // DBLIB hands out statement 12
  sql.OpenRead("select a from t", {});
  sql.Close();
  const std::string x = c.Context;
  Lines calls = fake.Calls({"dbpp_prepare", "dbpp_declare", "dbpp_open", "dbpp_fetch_array", "dbpp_close"}, mark);
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0], "dbpp_prepare(" + x + "null,QOR,0,select a from t)");
  // The closing 6 is 0x0002 | 0x0004, what a read gets on a one-way cursor, which a new statement
  // uses until told otherwise.
  EXPECT_EQ(calls[1], "dbpp_declare(" + x + "QOR-12,null,QOR,12,6)");
  EXPECT_EQ(calls[2], "dbpp_open(" + x + "QOR-12,null,QOR,12,0,6)");
  // Searching backwards from position 0 makes this a prefix test, so the remaining fetch arguments
  // are left open.
  EXPECT_EQ(calls[3].rfind("dbpp_fetch_array(" + x + "QOR-12,2,1,", 0), 0u) << calls[3];
  EXPECT_EQ(calls[4], "dbpp_close(" + x + "QOR-12)");
  EXPECT_STREQ(sql.GetCursorName(), "QOR-12");
  sql.SetSession(nullptr);
}

// Accepting level 8 or 7 gives calls without a context. At two and three refusals every cursor
// call starts with a context argument, and the two contexts differ.
INSTANTIATE_TEST_SUITE_P(Levels, SqlCallsLevel,
                         ::testing::Values(LevelCase{0, ""}, LevelCase{1, ""}, LevelCase{2, "ctx6,"},
                                           LevelCase{3, "ctx4,"}),
                         [](const auto& i) {
                           return qor::testing::TestName(i.index, "Refused" + std::to_string(i.param.Refused));
                         });

struct OptionCase {
  bool UniDirectional;
  TAsaCursorType Kind;
  TAsaTransIsolation Isolation;
  bool ForUpdate;
  // The bits add up by case: 0x0002 for a read or 0x1000 for an update, 0x0004 for a one-way
  // cursor, and 0x0040 once an isolation is chosen. The kind may add one more.
  int Options;
  int IsolationArg;
};

class SqlCallsOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(SqlCallsOptions, DeclareAndOpenCarryTheCursorKindAndIsolation) {
  const OptionCase& c = GetParam();
  FakeDblib fake;
  auto session = fake.NewSession();
  session->Open();
  TAsaSQL sql;
  sql.SetSession(session.get());
  sql.SetUniDirectional(c.UniDirectional);
  sql.SetCursorType(c.Kind);
  sql.SetTransIsolation(c.Isolation);
  const int mark = fake.Mark();
  if (c.ForUpdate)
    sql.OpenWrite("select a from t", {});
  else
    sql.OpenRead("select a from t", {});
  Lines declare = fake.Calls({"dbpp_declare"}, mark);
  Lines open = fake.Calls({"dbpp_open"}, mark);
  ASSERT_EQ(declare.size(), 1u);
  ASSERT_EQ(open.size(), 1u);
  const std::string opts = std::to_string(c.Options);
  // The options are recorded in decimal, so 0x0002 | 0x0080 is searched as ",130)". The comma
  // keeps a longer number with the same ending from matching, and the bracket ties the match to
  // the last argument.
  EXPECT_NE(declare[0].find("," + opts + ")"), std::string::npos) << declare[0];
  EXPECT_NE(open[0].find("," + std::to_string(c.IsolationArg) + "," + opts + ")"), std::string::npos) << open[0];
  sql.SetSession(nullptr);
}

// Unchanged and read uncommitted both pass isolation 0, so just the 0x0040 bit tells them apart.
// In the first row actInsensitive on a one-way cursor adds no bit of its own, while the scrolling
// update row carries 0x0400 for it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SqlCallsOptions,
    ::testing::Values(OptionCase{true, actInsensitive, atUnchanged, false, 0x0002 | 0x0004, 0},
                      OptionCase{false, actDefault, atUnchanged, false, 0x0002, 0},
                      OptionCase{false, actFixedScroll, atUnchanged, false, 0x0002 | 0x0080, 0},
                      OptionCase{false, actInsensitive, atUnchanged, true, 0x1000 | 0x0400, 0},
                      OptionCase{false, actUnique, atReadUncommitted, false, 0x0002 | 0x0800 | 0x0040, 0},
                      OptionCase{true, actDefault, atReadCommitted, false, 0x0002 | 0x0004 | 0x0040, 1},
                      OptionCase{true, actDefault, atSerializable, true, 0x1000 | 0x0004 | 0x0040, 3}),
    [](const auto& i) {
      return qor::testing::TestName(i.index, std::string(i.param.UniDirectional ? "Uni" : "Scroll") + "_Kind" +
                                                 std::to_string(static_cast<int>(i.param.Kind)) + "_Isolation" +
                                                 std::to_string(static_cast<int>(i.param.Isolation)) +
                                                 (i.param.ForUpdate ? "_ForUpdate" : ""));
    });

// A connected session on the recording DBLIB with one statement attached.
class SqlCalls : public ::testing::Test {
 protected:
  SqlCalls() {
    session->Open();
    sql.SetSession(session.get());
  }
  // Detaches the statement while the session and the fake are both still alive, since members are
  // destroyed after this body has run.
  ~SqlCalls() override { sql.SetSession(nullptr); }
  // The order of these members matters: the session's initializer calls the fake, so the fake must
  // be built first and, in reverse order, destroyed last.
  FakeDblib fake;
  std::unique_ptr<TAsaSession> session = fake.NewSession();
  TAsaSQL sql;
};

TEST_F(SqlCalls, ImmediateExecutionSendsTheTextUnpreparedAndCommits) {
  const int mark = fake.Mark();
  // The second number of the reply, 3, is the row count that GetRowsProcessed must report.
  fake.Push("dbpp_execute_imm", 0, 3);
  EXPECT_TRUE(sql.ExecuteImmediate("update t set a = 1"));
  EXPECT_EQ(sql.GetRowsProcessed(), 3);
  // Since returns every recorded call, not a chosen few, so this also proves that nothing was
  // prepared and that the commit comes after the execution.
  EXPECT_EQ(fake.Since(mark), (Lines{"dbpp_execute_imm(update t set a = 1,2)", "dbpp_commit(0)"}));
}

TEST_F(SqlCalls, ClosedCursorOperationsRaiseTheNotOpenedMessage) {
  const int mark = fake.Mark();
  using Op = bool (*)(TAsaSQL&);
  // Lambdas without captures convert to plain function pointers, which lets one loop run them all.
  // Explain returns text, so its result is turned into a bool to fit the signature.
  const Op ops[] = {[](TAsaSQL& s) { return s.First(); },  [](TAsaSQL& s) { return s.Next(); },
                    [](TAsaSQL& s) { return s.Last(); },   [](TAsaSQL& s) { return s.Prev(); },
                    [](TAsaSQL& s) { return s.Curr(); },   [](TAsaSQL& s) { return s.Resume(); },
                    [](TAsaSQL& s) { return s.Modify(); }, [](TAsaSQL& s) { return s.Append(); },
                    [](TAsaSQL& s) { return s.Delete(); }, [](TAsaSQL& s) { return s.Explain().empty(); },
                    [](TAsaSQL& s) { return s.Lock(); }};
  for (Op op : ops) {
    try {
      // SetWantExceptions was not called, so these errors must be raised even without it. The
      // returned value is of no interest, as reaching the next line is already a failure.
      op(sql);
      ADD_FAILURE() << "no exception";
    } catch (const EAsaException& e) {
      EXPECT_STREQ(e.what(), "The cursor is not opened");
      EXPECT_EQ(e.ErrorCode, 0);
    }
  }
  EXPECT_TRUE(fake.Since(mark).empty()) << "nothing reaches DBLIB";
}

TEST_F(SqlCalls, StatementDropsItsDblibStatementOnceWhenBothSidesShareIt) {
  auto shared = std::make_unique<TAsaSQL>();
  shared->SetSession(session.get());
  fake.Push("dbpp_prepare", 0, 0, 7);
  ASSERT_TRUE(shared->Prepare("select a from t"));
  // A single prepare fills both fields with the same number, so the destructor has to notice that
  // they are equal or it would drop statement 7 twice.
  EXPECT_EQ(shared->CursorStatement, 7);
  EXPECT_EQ(shared->ExecStatement, 7);
  const int mark = fake.Mark();
  shared.reset();
  EXPECT_EQ(fake.Calls({"dbpp_dropstmt"}, mark), Lines{"dbpp_dropstmt(null,QOR,7)"});
  EXPECT_EQ(fake.LiveSqldas(), 0) << "every descriptor released";
}

TEST_F(SqlCalls, ResultThatMayVaryIsDescribedAtOpenAndRaisesWhenThereIsNone) {
  // DBLIB counts no rows at the first describe: the columns are described at every open.
  fake.Push("dbpp_prepare", 0, 0, 12);
  int mark = fake.Mark();
  ASSERT_TRUE(sql.Open("call p()", {}, true));
  EXPECT_TRUE(sql.VariableResult);
  EXPECT_TRUE(sql.GetStillInProc());
  EXPECT_EQ(
      fake.Calls({"dbpp_describe"}, mark),
      (Lines{"dbpp_describe(null,QOR,12,9)", "dbpp_describe(null,QOR,12,2)", "dbpp_describe(null,QOR,12,2)",
             "dbpp_describe_cursor(QOR-12,1)", "dbpp_describe_cursor(QOR-12,1)", "dbpp_describe_cursor(QOR-12,1)"}));
  sql.Close();
  EXPECT_FALSE(sql.GetStillInProc());

  mark = fake.Mark();
  // Code 105 from open means here that there is no result set. The caller must see the message
  // with error code 0, not 105.
  fake.Push("dbpp_open", 105);
  try {
    sql.OpenPrepared({}, true);
    ADD_FAILURE() << "no exception";
  } catch (const EAsaException& e) {
    EXPECT_STREQ(e.what(), "The statement doesn't return a result-set");
    EXPECT_EQ(e.ErrorCode, 0);
  }
  EXPECT_TRUE(fake.Calls({"dbpp_describe_cursor"}, mark).empty()) << "no cursor to describe";
  // The cursor counts as open although OpenPrepared raised, so the Close below still has to send
  // its dbpp_close.
  EXPECT_TRUE(sql.CursorOpened) << "DBLIB opened it";
  sql.Close();
  EXPECT_EQ(fake.Calls({"dbpp_close"}, mark), Lines{"dbpp_close(QOR-12)"});
}

TEST_F(SqlCalls, LongValueTravelsInChunksOfAtMost32765Bytes) {
  const std::vector<uint8_t> data(70000, 0x41);
  // The chunk count is the length divided by 32765, rounded up: 70000 is twice 32765 plus 4470,
  // hence 3. Length 0 sends no chunk and leaves the variable at the empty string it was set to.
  const struct { int32_t Length, Chunks; } table[] = {{0, 0}, {1, 1}, {32765, 1}, {32766, 2}, {65530, 2}, {70000, 3}};
  for (const auto& row : table) {
    const int mark = fake.Mark();
    EXPECT_TRUE(sql.InternalCreateBlobVariable("v", data.data(), row.Length)) << row.Length;
    EXPECT_EQ(fake.Calls({"dbpp_execute_imm"}, mark),
              (Lines{"dbpp_execute_imm(create variable v long binary,2)", "dbpp_execute_imm(set v='',2)"}));
    int chunks = 0;
    // Each chunk is a prepared statement that appends to the variable, so counting those texts
    // counts the chunks.
    for (const std::string& line : fake.Calls({"dbpp_prepare"}, mark))
      chunks += line.find("set v=v || :blob_host") != std::string::npos;
    EXPECT_EQ(chunks, row.Chunks) << row.Length << " bytes";
  }
  EXPECT_EQ(fake.LiveSqldas(), 0);
}

TEST_F(SqlCalls, OneOffStatementReleasesItsDescriptorWhenItsBindRaises) {
  sql.SetWantExceptions(true);
  const int mark = fake.Mark();
  // The first describe after the prepare fails, at a point where the statement already exists and
  // must be cleaned up while the exception is on its way out.
  fake.Push("dbpp_describe", -131, 0, 0, "Syntax error");
  EXPECT_THROW(sql.InternalLocalExecute("set v=v || :blob_host", host::VarArrayOf({host::Variant(1)})), EAsaException);
  EXPECT_EQ(fake.LiveSqldas(), 0) << "the bind's descriptor is released";
  EXPECT_EQ(fake.Calls({"dbpp_dropstmt"}, mark).size(), 1u) << "and the statement dropped";
}

}  // namespace
}  // namespace qor

namespace qor {
namespace {

TEST(SqlFormFile, PropertiesAreWrittenByTheirDeclaredDefaultsAndReadBack) {
  TAsaSQL sql;
  sql.SetName("Query1");
  std::string text = host::ComponentToString(&sql);
  EXPECT_NE(text.find("CursorType = actDefault"), std::string::npos) << text;  // no declared default
  EXPECT_NE(text.find("UniDirectional = True"), std::string::npos) << text;    // always stored
  EXPECT_EQ(text.find("TransIsolation"), std::string::npos) << text;
  EXPECT_EQ(text.find("WantExceptions"), std::string::npos) << text;

  // Each value differs from the one a new statement has, so a property lost in writing or reading
  // cannot pass unnoticed by falling back to its default.
  sql.SetCursorType(actUnique);
  sql.SetTransIsolation(atSerializable);
  sql.SetUniDirectional(false);
  sql.SetWantExceptions(true);
  text = host::ComponentToString(&sql);
  // The smart pointer owns the component that was read, and the cast below just borrows it.
  std::unique_ptr<host::TComponent> back(host::StringToComponent(text));
  auto* read = dynamic_cast<TAsaSQL*>(back.get());
  ASSERT_NE(read, nullptr) << text;
  EXPECT_EQ(read->GetCursorType(), actUnique);
  EXPECT_EQ(read->GetTransIsolation(), atSerializable);
  EXPECT_FALSE(read->GetUniDirectional());
  EXPECT_TRUE(read->GetWantExceptions());
}

}  // namespace
}  // namespace qor
