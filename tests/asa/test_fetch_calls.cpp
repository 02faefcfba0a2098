// The fetch arithmetic as DBLIB sees it, on the recording DBLIB: which array and positioning
// fetches a movement sends after blocks of scripted sizes, at both ends of the result, and the
// interface level 6 exception of where the DBLIB cursor stands after a short block.
#include <gtest/gtest.h>

#include <string>

#include "asa/AsaSQL.h"
#include "tests/TestNames.h"
#include "tests/asa/test_session_fake.h"

namespace qor {
namespace {

using testing::FakeDblib;
using testing::Lines;

class FetchCalls : public ::testing::Test {
 protected:
  void Connect(int RefusedChecks = 0) {
    for (int i = 0; i < RefusedChecks; ++i) fake.Push("db_version_check", 0, 0, 0);
    session = fake.NewSession();
    session->Open();
    sql.SetSession(session.get());
    sql.SetUniDirectional(false);
    sql.SetCursorType(actInsensitive);
  }
  ~FetchCalls() override { sql.SetSession(nullptr); }
  // Opens with the first array fetch answering Rows rows.
  void OpenWith(int MaxFetchCount, int Rows) {
    sql.SetMaxFetchCount(MaxFetchCount);
    fake.Push("dbpp_open", 0, 100);  // 100 rows in the result
    fake.Push("dbpp_fetch_array", 0, Rows);
    ASSERT_TRUE(sql.OpenRead("select a from t", {}));
    Mark = fake.Mark();
  }
  // The movement calls since the open, without the call context and cursor name.
  Lines Moves() {
    Lines out;
    for (std::string line : fake.Calls({"dbpp_fetch"}, Mark)) {
      const size_t cursor = line.find("QOR-");
      const size_t comma = line.find(',', cursor);
      out.push_back(line.substr(0, line.find('(') + 1) + line.substr(comma + 1));
    }
    return out;
  }

  FakeDblib fake;
  std::unique_ptr<TAsaSession> session;
  TAsaSQL sql;
  int Mark = 0;
};

TEST_F(FetchCalls, SmallResultShrinksTheBlockAndLastFetchesItWhole) {
  Connect();
  OpenWith(25, 3);
  EXPECT_EQ(sql.FetchCount, 3);
  fake.Push("dbpp_fetch_array", 0, 3);
  ASSERT_TRUE(sql.Last());
  EXPECT_EQ(Moves(), (Lines{"dbpp_fetch_array(1,-3,3)"}));
  EXPECT_EQ(sql.FetchIndex, 2);
  EXPECT_EQ(sql.RecNo, sql.RecordCount - 1);
}

TEST_F(FetchCalls, NextWithinTheBlockCallsNothingAndFetchesTheNextBlockAtItsEnd) {
  Connect();
  OpenWith(4, 4);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sql.Next());
  EXPECT_TRUE(Moves().empty());
  fake.Push("dbpp_fetch_array", 100, 0);
  EXPECT_FALSE(sql.Next());
  EXPECT_EQ(Moves(), (Lines{"dbpp_fetch_array(2,1,4)"}));
  EXPECT_TRUE(sql.Eof);
  EXPECT_EQ(sql.RecNo, 4);
}

TEST_F(FetchCalls, PrevAtTheFirstRowSetsBofAndASecondPrevCallsNothing) {
  Connect();
  OpenWith(4, 4);
  fake.Push("dbpp_fetch_array", 100, 0);
  EXPECT_FALSE(sql.Prev());
  EXPECT_TRUE(sql.Bof);
  EXPECT_EQ(sql.RecNo, -1);
  EXPECT_FALSE(sql.Prev());
  EXPECT_EQ(Moves(), (Lines{"dbpp_fetch_array(2,-4,4)"}));
}

TEST_F(FetchCalls, PrevBeforeAShortLastBlockFindsTheRowBeforeIt) {
  Connect();
  OpenWith(4, 4);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sql.Next());
  fake.Push("dbpp_fetch_array", 0, 2);  // rows 4 and 5, the end of the result
  ASSERT_TRUE(sql.Next());
  fake.Push("dbpp_fetch_array", 0, 4);  // four rows back from row 5: rows 1 to 4
  ASSERT_TRUE(sql.Prev());
  EXPECT_EQ(sql.FetchIndex, 2) << "row 3 is the third row of the block";
  EXPECT_EQ(sql.RecNo, 3);
  EXPECT_EQ(Moves(), (Lines{"dbpp_fetch_array(2,1,4)", "dbpp_fetch_array(2,-4,4)"}));
}

struct MoveCase {
  int RefusedChecks;  // 2 gives level 6
  int Target;
  const char* Move;  // the positioning fetch sent
};

class FetchCallsMoveTo : public FetchCalls, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(FetchCallsMoveTo, PositioningDistanceCountsFromWhereTheDblibCursorStands) {
  const MoveCase& c = GetParam();
  Connect(c.RefusedChecks);
  OpenWith(4, 4);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sql.Next());
  fake.Push("dbpp_fetch_array", 0, 2);  // a short block: rows 4 and 5
  ASSERT_TRUE(sql.Next());
  Mark = fake.Mark();
  ASSERT_TRUE(sql.MoveTo(c.Target));
  EXPECT_EQ(Moves(), Lines{c.Move});
  EXPECT_EQ(sql.RecNo, c.Target);
  EXPECT_EQ(sql.FetchedRows, 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, FetchCallsMoveTo,
                         ::testing::Values(MoveCase{0, 1, "dbpp_fetch(2,-4)"},  // on the block's last row
                                           MoveCase{2, 1, "dbpp_fetch(2,-5)"},  // level 6: one beyond it
                                           MoveCase{0, 10, "dbpp_fetch(2,5)"}),
                         [](const auto& i) {
                           return qor::testing::TestName(i.index, "Refused" + std::to_string(i.param.RefusedChecks) +
                                                                      "_To" + std::to_string(i.param.Target));
                         });

TEST_F(FetchCalls, MoveToOutsideTheResultFallsBackToTheEnds) {
  Connect();
  OpenWith(4, 4);
  fake.Push("dbpp_fetch", 100, 0);
  ASSERT_TRUE(sql.MoveTo(500));
  EXPECT_EQ(Moves(), (Lines{"dbpp_fetch(2,497)", "dbpp_fetch(1,-1)", "dbpp_fetch(2,1)"}));
  EXPECT_EQ(sql.RecNo, sql.RecordCount);
  Mark = fake.Mark();
  fake.Push("dbpp_fetch", 100, 0);
  ASSERT_TRUE(sql.MoveTo(-3));
  EXPECT_EQ(Moves(), (Lines{"dbpp_fetch(2,-103)", "dbpp_fetch(1,1)", "dbpp_fetch(2,-1)"}));
  EXPECT_EQ(sql.RecNo, -1);
}

TEST_F(FetchCalls, FetchedRowsNeverExceedTheBlockWhateverDblibCounts) {
  Connect();
  OpenWith(4, 4);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sql.Next());
  fake.Push("dbpp_fetch_array", 0, 30000);
  ASSERT_TRUE(sql.Next());
  EXPECT_EQ(sql.FetchedRows, 4);
  fake.Push("dbpp_fetch_array", 0, 30000);
  ASSERT_TRUE(sql.Last());
  EXPECT_EQ(sql.FetchIndex, 3);
}

}  // namespace
}  // namespace qor
