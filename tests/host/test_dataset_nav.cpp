// Navigation over the record ring: both ends, every ring size, MoveBy,
// Resync, record numbers, bookmarks and what data links hear.
#include <gtest/gtest.h>

#include "tests/host/DataSetFixture.h"

using namespace hosttest;

namespace {

// One table size paired with the ring size that a link asks for. Rows may be zero; BufferCount is
// at least 1 in the cases below.
struct NavCase {
  int Rows;
  int BufferCount;
};

class NavigationTest : public ::testing::TestWithParam<NavCase> {};

// Relies on Eof turning true when Next fails to move, not on arrival at the last row. With two
// rows it reads 1, moves, reads 2, and the second Next ends the loop. An empty dataset has Eof
// right after First and yields an empty list.
std::vector<int> Forward(TMemDataSet& DS) {
  std::vector<int> Ids;
  DS.First();
  EXPECT_TRUE(DS.GetBof());
  while (!DS.GetEof()) {
    Ids.push_back(DS.FieldByName("ID")->GetAsInteger());
    DS.Next();
  }
  return Ids;
}

std::vector<int> Backward(TMemDataSet& DS) {
  std::vector<int> Ids;
  // Last sets Eof while standing on a readable row, so this loop has to test Bof instead; Bof
  // comes up when Prior finds nothing before row 1.
  DS.Last();
  EXPECT_TRUE(DS.GetEof());
  while (!DS.GetBof()) {
    Ids.push_back(DS.FieldByName("ID")->GetAsInteger());
    DS.Prior();
  }
  return Ids;
}

}  // namespace

TEST_P(NavigationTest, VisitsEveryRowOnceInEachDirection) {
  auto [Rows, BufferCount] = GetParam();
  auto DS = MakeRows(Rows);
  // Declared after DS, so it is destroyed first, while the dataset it refers to still exists.
  TLinkedView View(*DS, BufferCount);
  DS->Open();
  EXPECT_EQ(DS->GetBufferCount(), BufferCount);

  std::vector<int> Want;
  for (int i = 1; i <= Rows; ++i) Want.push_back(i);
  EXPECT_EQ(Forward(*DS), Want);
  std::reverse(Want.begin(), Want.end());
  EXPECT_EQ(Backward(*DS), Want);
  // Twice, so stale ring contents after a full pass would show.
  std::reverse(Want.begin(), Want.end());
  EXPECT_EQ(Forward(*DS), Want);
  EXPECT_EQ(DS->IsEmpty(), Rows == 0);
  // An upper bound, because a ring can hold fewer records than it has room for: 3 rows in a ring
  // of 4.
  EXPECT_LE(DS->GetRecordBufferCount(), BufferCount);
}

// The pairs cover an empty table, a ring of one, and tables smaller than, equal to and larger than
// the ring. The generator builds names such as Rows9Ring4, which must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(RowsAndRings, NavigationTest,
                         ::testing::Values(NavCase{0, 1}, NavCase{1, 1}, NavCase{2, 1}, NavCase{7, 1}, NavCase{0, 4},
                                           NavCase{1, 4}, NavCase{3, 4}, NavCase{4, 4}, NavCase{9, 4}, NavCase{20, 7}),
                         [](const auto& Info) {
                           return "Rows" + std::to_string(Info.param.Rows) + "Ring" +
                                  std::to_string(Info.param.BufferCount);
                         });

TEST(DataSetNavigation, EmptyDatasetIsAtBothEndsWithoutRecord) {
  auto DS = MakeRows(0);
  DS->Open();
  EXPECT_TRUE(DS->IsEmpty());
  EXPECT_TRUE(DS->GetBof());
  EXPECT_TRUE(DS->GetEof());
  EXPECT_EQ(DS->GetRecNo(), -1);
  EXPECT_EQ(DS->GetRecordCount(), 0);
  EXPECT_TRUE(DS->FieldByName("ID")->IsNull());
  EXPECT_EQ(DS->GetBookmark(), "");
  EXPECT_EQ(DS->MoveBy(5), 0);
  EXPECT_THROW(DS->Delete(), EDatabaseError);
}

// MoveBy returns the signed distance covered, not the one asked for. From row 8 by 5 just rows 9
// and 10 are left, so it returns 2 and sets Eof; from row 3 by -9 it returns -2 and sets Bof.
TEST(DataSetNavigation, MoveByReportsTheDistanceMovedAndStopsAtTheEnds) {
  struct Case {
    int StartRecNo, Distance, Moved, EndId;
    bool Eof, Bof;
  };
  const Case Cases[] = {
      {1, 3, 3, 4, false, false},  {5, -2, -2, 3, false, false}, {8, 5, 2, 10, true, false},
      {3, -9, -2, 1, false, true}, {10, 1, 0, 10, true, false},  {1, -1, 0, 1, false, true},
      {4, 0, 0, 4, false, false},
  };
  // The results must not depend on how many records are buffered, so the same table runs with a
  // ring of one and a ring of three.
  for (int Ring : {1, 3}) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(testing::Message() << "ring " << Ring << " from " << C.StartRecNo << " by " << C.Distance);
      auto DS = MakeRows(10);
      TLinkedView View(*DS, Ring);
      DS->Open();
      DS->SetRecNo(C.StartRecNo);
      // First and Last leave Bof or Eof already set, so the moves past an end start with the flag
      // on. The case from 1 by 3 also shows that a real move clears Bof again.
      if (C.StartRecNo == 1) DS->First();
      if (C.StartRecNo == 10) DS->Last();
      EXPECT_EQ(DS->MoveBy(C.Distance), C.Moved);
      EXPECT_EQ(DS->FieldByName("ID")->GetAsInteger(), C.EndId);
      EXPECT_EQ(DS->GetEof(), C.Eof);
      EXPECT_EQ(DS->GetBof(), C.Bof);
      EXPECT_EQ(DS->GetRecNo(), C.EndId);
    }
  }
}

TEST(DataSetRing, GrowsAndShrinksWithTheLargestLinkKeepingTheActiveRecord) {
  auto DS = MakeRows(10);
  TDataSource Src(nullptr);
  Src.SetDataSet(DS.get());
  DS->Open();
  EXPECT_EQ(DS->GetBufferCount(), 1);
  DS->MoveBy(5);  // ID 6
  {
    TRecordingLink Grid;
    // The size is set before the source is connected, so the link already asks for four records
    // when the dataset first sees it.
    Grid.SetBufferCount(4);
    Grid.SetDataSource(&Src);
    EXPECT_EQ(DS->GetBufferCount(), 4);
    // The ring grows by reading on after the active record, which stays in the first slot.
    EXPECT_EQ(RingIds(*DS), (std::vector<int>{6, 7, 8, 9}));
    EXPECT_EQ(DS->FieldByName("ID")->GetAsInteger(), 6);
    DS->MoveBy(3);  // ID 9, still inside the ring
    EXPECT_EQ(Grid.GetActiveRecord(), 3);
    EXPECT_EQ(Grid.GetRecordCount(), 4);
    // The active record sits at index 3, outside a ring of two, so the window has to shift until
    // ID 9 takes the last slot.
    Grid.SetBufferCount(2);
    EXPECT_EQ(DS->GetBufferCount(), 2);
    EXPECT_EQ(DS->FieldByName("ID")->GetAsInteger(), 9);
    EXPECT_EQ(RingIds(*DS).back(), 9);
  }
  // Grid went out of scope above, and with its request gone the ring falls back to one record
  // without losing the current one.
  EXPECT_EQ(DS->GetBufferCount(), 1);
  EXPECT_EQ(DS->FieldByName("ID")->GetAsInteger(), 9);
  DS->Next();
  EXPECT_EQ(DS->FieldByName("ID")->GetAsInteger(), 10);
}

TEST(DataSetRing, ResyncCenterPutsTheCursorRecordInTheMiddle) {
  auto DS = MakeRows(20);
  TLinkedView View(*DS, 5);
  DS->Open();
  DS->SetRecNo(10);
  // SetRecNo centres: with five slots, two records go before the target, so 10 gives 8 to 12 and
  // active index 2.
  EXPECT_EQ(RingIds(*DS), (std::vector<int>{8, 9, 10, 11, 12}));
  EXPECT_EQ(DS->GetActiveRecord(), 2);
  // Without rmCenter the active record keeps its place in the ring.
  DS->UpdateCursorPos();
  DS->Resync({});
  EXPECT_EQ(DS->GetActiveRecord(), 2);
  EXPECT_EQ(DS->FieldByName("ID")->GetAsInteger(), 10);
  // Near the start there are not enough records before it to centre.
  DS->SetRecNo(1);
  EXPECT_EQ(RingIds(*DS), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(DS->GetActiveRecord(), 0);
  // Near the end the ring is filled backwards.
  DS->SetRecNo(20);
  EXPECT_EQ(RingIds(*DS), (std::vector<int>{16, 17, 18, 19, 20}));
  EXPECT_EQ(DS->GetActiveRecord(), 4);
}

TEST(DataSetRing, ResyncRereadsValuesChangedUnderneath) {
  auto DS = MakeRows(3);
  DS->Open();
  DS->Next();
  // Both indexes count from zero: row 1 is the current record with ID 2, column 1 is NAME. The
  // ring holds its own copy, so the old text stays visible until Refresh.
  DS->SetStoredValue(1, 1, "changed");
  EXPECT_EQ(DS->FieldByName("NAME")->GetAsString(), "row2");
  DS->Refresh();
  EXPECT_EQ(DS->FieldByName("NAME")->GetAsString(), "changed");
  EXPECT_EQ(DS->FieldByName("ID")->GetAsInteger(), 2);
}

TEST(DataSetBookmarks, GotoBookmarkReturnsToTheRecordFromAnywhere) {
  auto DS = MakeRows(50);
  TLinkedView View(*DS, 6);
  DS->Open();
  DS->MoveBy(16);
  TBookmarkStr B17 = DS->GetBookmark();
  ASSERT_EQ(B17.size(), 8u);
  DS->Last();
  TBookmarkStr B50 = DS->GetBookmark();
  // With six slots, the ring no longer holds row 17 after Last, so the jump has to fetch it again.
  DS->GotoBookmark(B17);
  EXPECT_EQ(DS->FieldByName("ID")->GetAsInteger(), 17);
  EXPECT_TRUE(DS->BookmarkValid(B17));
  EXPECT_LT(DS->CompareBookmarks(B17.data(), B50.data()), 0);
  EXPECT_GT(DS->CompareBookmarks(B50.data(), B17.data()), 0);
  EXPECT_EQ(DS->CompareBookmarks(B17.data(), B17.data()), 0);
  // A null bookmark sorts after a real one, and two nulls compare equal.
  EXPECT_EQ(DS->CompareBookmarks(nullptr, B17.data()), 1);
  EXPECT_EQ(DS->CompareBookmarks(B17.data(), nullptr), -1);
  EXPECT_EQ(DS->CompareBookmarks(nullptr, nullptr), 0);
  // Scrolling on continues from the bookmarked record.
  DS->Next();
  EXPECT_EQ(DS->FieldByName("ID")->GetAsInteger(), 18);
}

TEST(DataSetBookmarks, BookmarkOfADeletedRecordIsInvalidAndCannotBeReached) {
  auto DS = MakeRows(5);
  DS->Open();
  DS->MoveBy(2);
  TBookmarkStr B = DS->GetBookmark();
  DS->Delete();
  // The record after the deleted one becomes current, so ID 4 takes the place of ID 3.
  EXPECT_EQ(DS->FieldByName("ID")->GetAsInteger(), 4);
  EXPECT_FALSE(DS->BookmarkValid(B));
  EXPECT_THROW(DS->GotoBookmark(B), EDatabaseError);
  // The failed jump left the dataset where it was and usable.
  EXPECT_EQ(DS->FieldByName("ID")->GetAsInteger(), 4);
  DS->Next();
  EXPECT_EQ(DS->FieldByName("ID")->GetAsInteger(), 5);
}

TEST(DataSetNavigation, AFailedFetchRaisesAndLeavesTheDatasetUsable) {
  auto DS = MakeRows(5);
  DS->Open();
  // The row index counts from zero, so 2 is the row with ID 3. The first Next stops short of it
  // and the second one hits it.
  DS->FailAtRow = 2;
  DS->Next();  // row index 1
  EXPECT_THROW(DS->Next(), EDatabaseError);
  EXPECT_EQ(DS->FieldByName("ID")->GetAsInteger(), 2);
  DS->FailAtRow = -1;
  DS->Next();
  EXPECT_EQ(DS->FieldByName("ID")->GetAsInteger(), 3);
}

TEST(DataSetLinks, LinksHearOpenScrollChangeAndClose) {
  auto DS = MakeRows(10);
  TLinkedView View(*DS, 3);
  TRecordingLink& Link = View.Link;
  DS->Open();
  EXPECT_EQ(Link.Events, (std::vector<std::string>{"active"}));
  Link.Events.clear();
  DS->Next();     // inside the ring: no window movement
  DS->MoveBy(3);  // past it: the window follows by two records
  DS->First();
  DS->Close();
  EXPECT_EQ(Link.Events, (std::vector<std::string>{"scrolled", "scrolled", "changed", "inactive"}));
  // The ring starts with rows 1 to 3. Next moves to 2 inside it, which scrolls by 0; MoveBy(3)
  // reaches 5, so the window becomes 3 to 5 and scrolls by 2.
  EXPECT_EQ(Link.Scrolls, (std::vector<int>{0, 2}));
}

TEST(DataSetLinks, DisabledControlsHearOneChangeWhenEnabledAgain) {
  auto DS = MakeRows(10);
  TLinkedView View(*DS);
  TRecordingLink& Link = View.Link;
  DS->Open();
  Link.Events.clear();
  // The calls nest: two disables need two enables, and the links stay silent after the first
  // enable.
  DS->DisableControls();
  DS->DisableControls();
  DS->Next();
  DS->Last();
  DS->EnableControls();
  EXPECT_TRUE(Link.Events.empty());
  DS->EnableControls();
  EXPECT_EQ(Link.Events, (std::vector<std::string>{"changed"}));
  EXPECT_FALSE(DS->ControlsDisabled());
}

TEST(DataSetLinks, ADisabledSourceMakesItsLinksInactive) {
  auto DS = MakeRows(3);
  TLinkedView View(*DS);
  TRecordingLink& Link = View.Link;
  TDataSource& Src = View.Src;
  DS->Open();
  EXPECT_TRUE(Link.GetActive());
  Src.SetEnabled(false);
  EXPECT_FALSE(Link.GetActive());
  Link.Events.clear();
  DS->Next();
  EXPECT_TRUE(Link.Events.empty());
  Src.SetEnabled(true);
  EXPECT_TRUE(Link.GetActive());
}

TEST(DataSetLinks, DestroyingTheDatasetDetachesItsSources) {
  TDataSource Src(nullptr);
  TRecordingLink Link;
  Link.SetDataSource(&Src);
  {
    auto DS = MakeRows(3);
    Src.SetDataSet(DS.get());
    DS->Open();
    EXPECT_TRUE(Link.GetActive());
  }
  // Src outlives the dataset here, so the dataset must clear the pointer its sources hold when it
  // is destroyed; otherwise this would dangle.
  EXPECT_EQ(Src.GetDataSet(), nullptr);
  EXPECT_FALSE(Link.GetActive());
}

TEST(DataSetEvents, ScrollEventsSurroundEveryMoveButNotAMoveThatCannotHappen) {
  auto DS = MakeRows(3);
  int Before = 0, After = 0;
  DS->BeforeScroll = [&](TDataSet*) { ++Before; };
  DS->AfterScroll = [&](TDataSet*) { ++After; };
  DS->Open();  // AfterScroll on a non-empty open
  EXPECT_EQ(After, 1);
  DS->Next();
  DS->Last();
  DS->Next();  // already at the end
  // Next and Last raise both events, giving two of each. Opening adds one AfterScroll without a
  // BeforeScroll, hence three.
  EXPECT_EQ(Before, 2);
  EXPECT_EQ(After, 3);
}
