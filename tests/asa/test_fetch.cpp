// Cursor movement on the real DBLIB: the block-fetch arithmetic forwards and backwards at both
// ends and across block boundaries for several fetch sizes, positioning outside the result,
// re-reading a row another connection changed, and trailing blanks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestNames.h"
#include "tests/asa/test_sql_db.h"

namespace qor {
namespace {

using testing::SqlDatabase;

// Checks cursor positions on a table whose column i equals the zero-based row number, so reading i
// tells where the cursor stands. A test fills the table, sets the block size and cursor type,
// opens the query and then moves, comparing Current() with RecNo, Bof and Eof. The TEST_P cases
// repeat this for each fetch size in the list, and the result must not depend on it. The TEST_F
// cases have no parameter and must not call GetParam().
class Fetch : public SqlDatabase, public ::testing::WithParamInterface<int> {
 protected:
  // Rows 0..Rows-1 with i and its text.
  void Fill(int Rows) {
    Exec({"create table n (i int not null primary key, s varchar(20))"});
    if (Rows > 0) {
      // The recursion starts at 0 and adds a row while i is below Rows - 1: for 10 rows it stops
      // after 9. The starting select always yields row 0, which is why an empty table has to skip
      // the insert.
      const std::string fill =
          "insert into n with recursive k(i) as (select 0 union all select i + 1 from k where i < " +
          std::to_string(Rows - 1) + ") select i, 'row ' || i from k";
      Exec({fill.c_str()});
    }
  }
  // Call this before opening; the tests that use Prev, Last or MoveTo rely on it.
  void Scrollable() {
    Sql->SetUniDirectional(false);
    Sql->SetCursorType(actInsensitive);
  }
  int Current() { return host::VarToInt(Sql->GetFieldValue(host::Variant("i"))); }
};

TEST_P(Fetch, ForwardReadsEveryRowOnceAcrossBlocks) {
  Fill(10);
  Sql->SetMaxFetchCount(GetParam());
  std::vector<int> seen;
  // OpenRead already fetches the first row, so the body runs before the first Next; calling Next
  // first would lose row 0.
  for (bool more = Sql->OpenRead("select i, s from n order by i", {}); more; more = Sql->Next()) {
    EXPECT_EQ(Sql->RecNo, static_cast<int32_t>(seen.size()));
    seen.push_back(Current());
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(Sql->Eof);
  EXPECT_EQ(Sql->RecNo, 10) << "the failing Next still counts one row on";
  EXPECT_FALSE(Sql->Next());
  EXPECT_EQ(Sql->RecNo, 10);
}

TEST_P(Fetch, BackwardFromTheEndVisitsEveryRowInReverse) {
  Fill(10);
  Sql->SetMaxFetchCount(GetParam());
  Scrollable();
  ASSERT_TRUE(Sql->OpenRead("select i, s from n order by i", {}));
  while (Sql->Next()) {
  }
  // The loop above ran past the last row, so the first Prev lands on row 9 rather than 8.
  std::vector<int> seen;
  while (Sql->Prev()) seen.push_back(Current());
  EXPECT_EQ(seen, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_TRUE(Sql->Bof);
  EXPECT_FALSE(Sql->Prev()) << "a second Prev at the start stays there";
  // Had the second Prev moved the position further back, this Next would not land on row 0.
  ASSERT_TRUE(Sql->Next());
  EXPECT_EQ(Current(), 0);
}

TEST_P(Fetch, LastThenPrevWalksBackThroughTheLastBlock) {
  Fill(10);
  Sql->SetMaxFetchCount(GetParam());
  Scrollable();
  ASSERT_TRUE(Sql->OpenRead("select i, s from n order by i", {}));
  ASSERT_TRUE(Sql->Last());
  EXPECT_EQ(Current(), 9);
  EXPECT_EQ(Sql->RecNo, Sql->RecordCount - 1);
  // With a block of 3, Last holds rows 7 to 9 and row 8 is already in memory; with a block of 1 it
  // has to be fetched.
  ASSERT_TRUE(Sql->Prev());
  EXPECT_EQ(Current(), 8);
  ASSERT_TRUE(Sql->First());
  EXPECT_EQ(Current(), 0);
  EXPECT_EQ(Sql->RecNo, 0);
}

TEST_P(Fetch, MoveToThenNextDeliversTheFollowingRow) {
  Fill(20);
  Sql->SetMaxFetchCount(GetParam());
  Scrollable();
  ASSERT_TRUE(Sql->OpenRead("select i, s from n order by i", {}));
  // MoveTo only positions and reads no row. Next then delivers row 11, while Curr, used below
  // after MoveTo(3), reads the target row itself.
  ASSERT_TRUE(Sql->MoveTo(10));
  EXPECT_EQ(Sql->RecNo, 10);
  ASSERT_TRUE(Sql->Next());
  EXPECT_EQ(Current(), 11);
  ASSERT_TRUE(Sql->MoveTo(3));
  ASSERT_TRUE(Sql->Curr());
  EXPECT_EQ(Current(), 3);
}

TEST_P(Fetch, MoveToOutsideTheResultStandsBeforeOrAfterIt) {
  Fill(20);
  Sql->SetMaxFetchCount(GetParam());
  Scrollable();
  ASSERT_TRUE(Sql->OpenRead("select i, s from n order by i", {}));
  // A target outside the result still returns true. The cursor stands one place past the end, so
  // Prev gives row 19; after MoveTo(-5) it stands at -1 and Next gives row 0.
  EXPECT_TRUE(Sql->MoveTo(500));
  EXPECT_EQ(Sql->RecNo, Sql->RecordCount);
  EXPECT_FALSE(Sql->Next());
  ASSERT_TRUE(Sql->Prev());
  EXPECT_EQ(Current(), 19);
  EXPECT_TRUE(Sql->MoveTo(-5));
  EXPECT_EQ(Sql->RecNo, -1);
  ASSERT_TRUE(Sql->Next());
  EXPECT_EQ(Current(), 0);
}

// Against 10 rows, size 1 makes each row a block, 2 divides evenly, 3 and 7 leave a short last
// block (3+3+3+1 and 7+3), and 25 and 1000 exceed the whole result.
INSTANTIATE_TEST_SUITE_P(FetchSizes, Fetch, ::testing::Values(1, 2, 3, 7, 25, 1000), [](const auto& i) {
  return qor::testing::TestName(i.index, "Rows" + std::to_string(i.param));
});

TEST_F(Fetch, SmallResultShrinksTheBlockToItsSize) {
  Fill(3);
  Scrollable();
  ASSERT_TRUE(Sql->OpenRead("select i, s from n order by i", {}));
  EXPECT_EQ(Sql->FetchCount, 3);
  ASSERT_TRUE(Sql->Last());
  EXPECT_EQ(Current(), 2);
  EXPECT_EQ(Sql->RecNo, Sql->RecordCount - 1);
}

TEST_F(Fetch, EmptyResultLeavesTheCursorOpenWithEveryColumnNull) {
  Fill(0);
  Scrollable();
  // False means there is no first row, not that the open failed: the cursor is open, and Bof and
  // Eof are both set.
  EXPECT_FALSE(Sql->OpenRead("select i, s from n", {}));
  EXPECT_TRUE(Sql->CursorOpened);
  EXPECT_FALSE(Sql->First());
  EXPECT_TRUE(Sql->Bof);
  EXPECT_TRUE(Sql->Eof);
  EXPECT_EQ(Sql->RecNo, -1);
  EXPECT_TRUE(Sql->IsFieldNull(host::Variant(0)));
  EXPECT_TRUE(Sql->IsFieldNull(host::Variant(1)));
}

TEST_F(Fetch, CurrSeesTheChangeAnotherConnectionCommitted) {
  Fill(10);
  Sql->SetUniDirectional(false);
  ASSERT_TRUE(Sql->OpenWrite("select i, s from n order by i", {}));
  while (Current() != 5) ASSERT_TRUE(Sql->Next());
  auto other = NewSession();
  other->Open();
  TAsaSQL change;
  change.SetSession(other.get());
  ASSERT_TRUE(change.ExecuteImmediate("update n set s = 'changed' where i = 5")) << change.GetLastError();
  other->Commit();
  // The commit alone does not alter the row already fetched here; the new text appears once Curr
  // reads the row again.
  EXPECT_EQ(host::VarToStr(Sql->GetFieldValue(host::Variant("s"))), "row 5");
  ASSERT_TRUE(Sql->Curr());
  EXPECT_EQ(host::VarToStr(Sql->GetFieldValue(host::Variant("s"))), "changed");
  change.SetSession(nullptr);
}

TEST_F(Fetch, TrimBlanksCutsStringsButNotMemos) {
  Exec({"create table b (c char(10), m long varchar)", "insert into b values ('ab        ', 'ab   ')"});
  // The setting is changed before each open, and the same stored row is read both ways. The char
  // value loses its eight trailing blanks when trimming is on; the long varchar keeps its three.
  for (bool trim : {false, true}) {
    Session->SetTrimBlanks(trim);
    ASSERT_TRUE(Sql->OpenRead("select c, m from b", {}));
    EXPECT_EQ(host::VarToStr(Sql->GetFieldValue(host::Variant("c"))), trim ? "ab" : "ab        ");
    EXPECT_EQ(host::VarToStr(Sql->GetFieldValue(host::Variant("m"))), "ab   ");
  }
}

}  // namespace
}  // namespace qor
