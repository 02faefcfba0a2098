// Browsing a result through the framework: open and close, both directions across fetch blocks
// and the record-buffer ring, record numbers, bookmarks and record counts.
#include <gtest/gtest.h>

#include "tests/dataset/DatasetDb.h"

namespace qor::testing {
namespace {

using host::Variant;

// Runs browsing tests of a dataset against tables made for each test. Most results hold numbered
// rows, so the expected record number, id and name all follow from one counter, and a skipped or
// repeated row shows at once. The tests open the dataset, move it by steps, record numbers or
// bookmarks, and compare the position with the field values. Some close the session first, to show
// that the dataset connects by itself when it needs to.
class DatasetNav : public DatasetDb {};

TEST_F(DatasetNav, OpensOnDemandAndReadsEveryRowForwardAndBackward) {
  MakeNumbers(60);
  Session->Close();
  TAsaDataset* D = Query("SELECT id, name FROM t ORDER BY id");
  D->Open();
  EXPECT_TRUE(Session->GetConnected());
  ASSERT_EQ(D->GetFieldCount(), 2);
  int Expect = 1;
  for (D->First(); !D->GetEof(); D->Next()) {
    ASSERT_EQ(D->FieldByName("id")->GetAsInteger(), Expect);
    ASSERT_EQ(D->FieldByName("name")->GetAsString(), "n" + std::to_string(Expect));
    ASSERT_EQ(D->GetRecNo(), Expect);
    ++Expect;
  }
  EXPECT_EQ(Expect, 61);
  Expect = 60;
  // Prior on record 1 sets Bof and ends the loop, so Expect has dropped once per row, from 60 to
  // 0.
  for (D->Last(); !D->GetBof(); D->Prior()) {
    ASSERT_EQ(D->FieldByName("id")->GetAsInteger(), Expect) << "backwards";
    --Expect;
  }
  EXPECT_EQ(Expect, 0);
  D->Close();
  EXPECT_FALSE(D->GetActive());
  EXPECT_FALSE(D->GetPrepared());
}

TEST_F(DatasetNav, MoveByRecNoAndBookmarksAcrossTheRingAndTheBlocks) {
  MakeNumbers(100);
  TAsaDataset* D = Query("SELECT id, name FROM t ORDER BY id");
  host::TDataSource Src(nullptr);
  Src.SetDataSet(D);
  struct Window : host::TDataLink {
  } Link;
  // Seven record buffers are far fewer than the rows moved over below, so the moves must refill
  // the ring.
  Link.SetBufferCount(7);
  Link.SetDataSource(&Src);
  D->Open();
  EXPECT_EQ(D->MoveBy(40), 40);
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 41);
  host::TBookmarkStr Mark = D->GetBookmark();
  EXPECT_EQ(D->MoveBy(-30), -30);
  EXPECT_EQ(D->GetRecNo(), 11);
  // MoveBy returns the rows really moved: from record 11 of 100 only 89 are left. The -76 from
  // record 77 below follows the same rule.
  EXPECT_EQ(D->MoveBy(500), 89);
  EXPECT_TRUE(D->GetEof());
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 100);
  D->GotoBookmark(Mark);
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 41);
  D->SetRecNo(77);
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 77);
  EXPECT_EQ(D->MoveBy(-1000), -76);
  EXPECT_TRUE(D->GetBof());
  EXPECT_EQ(D->GetRecNo(), 1);
  EXPECT_EQ(D->GetRecordCount(), 100);
  EXPECT_TRUE(D->BookmarkValid(Mark));
  // Position 100 is refused in a result of 100 rows although record number 100 exists.
  TQuorBookmark End{100, host::bfCurrent, {}};
  EXPECT_FALSE(D->BookmarkValid(reinterpret_cast<host::TBookmark>(&End)));
  // With one bookmark null, the side that is missing alone decides the result.
  EXPECT_EQ(D->CompareBookmarks(nullptr, Mark.data()), 1);
  EXPECT_EQ(D->CompareBookmarks(Mark.data(), nullptr), -1);
  Link.SetDataSource(nullptr);
}

TEST_F(DatasetNav, WithoutRowCountsRecNoCannotBeSetAndTheCountIsTheEstimate) {
  MakeNumbers(30);
  Session->SetWantRowCounts(false);
  TAsaDataset* D = Query("SELECT id FROM t ORDER BY id");
  D->Open();
  EXPECT_FALSE(D->IsSequenced());
  D->Next();
  // Open stands on record 1 and Next on 2, so an ignored SetRecNo leaves 2.
  D->SetRecNo(20);
  EXPECT_EQ(D->GetRecNo(), 2) << "SetRecNo changes nothing";
  int N = 0;
  for (D->First(); !D->GetEof(); D->Next()) ++N;
  EXPECT_EQ(N, 30);
  D->Close();
  Session->SetWantRowCounts(true);
  D->Open();
  EXPECT_TRUE(D->IsSequenced());
  EXPECT_EQ(D->GetRecordCount(), 30);
}

TEST_F(DatasetNav, FieldDefinitionsOfAClosedDatasetComeFromABriefOpen) {
  MakeNumbers(3);
  Session->Close();
  TAsaDataset* D = Query("SELECT id, name FROM t");
  // Update has to connect the closed session itself; afterwards no usage flag and no session may
  // remain.
  D->GetFieldDefs()->Update();
  ASSERT_EQ(D->GetFieldDefs()->GetCount(), 2);
  EXPECT_EQ(D->GetFieldDefs()->Items(1)->GetName(), "name");
  EXPECT_EQ(D->GetFieldDefs()->Items(1)->GetFieldNo(), 2);
  EXPECT_FALSE(D->GetActive());
  EXPECT_EQ(D->GetUsageFlags(), 0);
  EXPECT_EQ(Session->GetSessionCount(), 0);
}

TEST_F(DatasetNav, EmptyResultAndDuplicateColumnNames) {
  Exec({"CREATE TABLE e (id INT, s VARCHAR(30), b BINARY(10))"});
  TAsaDataset* D = Query("SELECT id, id, id, s, b FROM e");
  D->Open();
  EXPECT_TRUE(D->IsEmpty());
  EXPECT_TRUE(D->GetEof());
  EXPECT_EQ(D->GetRecNo(), -1);
  ASSERT_EQ(D->GetFieldCount(), 5);
  EXPECT_EQ(D->Fields(0)->GetFieldName(), "id");
  EXPECT_EQ(D->Fields(1)->GetFieldName(), "id_1");
  EXPECT_EQ(D->Fields(2)->GetFieldName(), "id_2");
  EXPECT_EQ(D->Fields(3)->GetDataType(), host::ftString);
  EXPECT_EQ(D->Fields(3)->GetSize(), 30);
  EXPECT_EQ(D->Fields(4)->GetDataType(), host::ftBytes);
  EXPECT_EQ(D->Fields(4)->GetSize(), 10);
}

}  // namespace
}  // namespace qor::testing
