// What a subclass relies on from the framework around its own overrides:
// failed opens close through it, refreshes that fail still reread, retried
// edits run BeforeEdit once, and blob fields' Modified ends with the edit.
#include <gtest/gtest.h>

#include "tests/host/DataSetFixture.h"

using namespace hosttest;

TEST(DataSetProtocol, AnOpenThatFailsClosesTheCursorThroughTheSubclass) {
  auto DS = MakeRows(3);
  int AfterOpen = 0;
  DS->AfterOpen = [&](TDataSet*) { ++AfterOpen; };
  DS->OnOpenCursor = [] { DatabaseError("cannot open"); };
  EXPECT_THROW(DS->Open(), EDatabaseError);
  EXPECT_FALSE(DS->GetActive());
  EXPECT_EQ(DS->GetState(), dsInactive);
  // The subclass's CloseCursor releases what its OpenCursor took.
  EXPECT_EQ(DS->CloseCursorCalls, 1);
  EXPECT_EQ(AfterOpen, 0);
  DS->OnOpenCursor = nullptr;
  DS->Open();
  EXPECT_EQ(DS->FieldByName("ID")->GetAsInteger(), 1);
  EXPECT_EQ(AfterOpen, 1);
}

TEST(DataSetProtocol, ARefreshThatFailsStillRereadsTheRecords) {
  auto DS = MakeRows(3);
  DS->Open();
  DS->Next();
  int AfterRefresh = 0;
  DS->AfterRefresh = [&](TDataSet*) { ++AfterRefresh; };
  DS->SetStoredValue(1, 1, "changed underneath");
  DS->OnInternalRefresh = [] { DatabaseError("refresh failed"); };
  try {
    DS->Refresh();
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, "refresh failed");
  }
  EXPECT_EQ(AfterRefresh, 0);
  EXPECT_EQ(DS->FieldByName("NAME")->GetAsString(), "changed underneath");
  DS->OnInternalRefresh = nullptr;
  DS->Next();
  EXPECT_EQ(DS->FieldByName("ID")->GetAsInteger(), 3);
}

TEST(DataSetProtocol, AnEditRetriedByItsHandlerRunsBeforeEditOnce) {
  auto DS = MakeRows(2);
  DS->Open();
  int Attempts = 0;
  DS->OnInternalEdit = [&] {
    if (++Attempts == 1) DatabaseError("changed by another user");
  };
  DS->OnEditError = [](TDataSet*, EDatabaseError&, TDataAction& Action) { Action = daRetry; };
  DS->Edit();
  EXPECT_EQ(DS->GetState(), dsEdit);
  EXPECT_EQ(Attempts, 2);
  // A check the override resets in DoBeforeEdit must survive the retry.
  EXPECT_EQ(DS->DoBeforeEditCalls, 1);
  DS->Cancel();
  DS->Edit();
  EXPECT_EQ(DS->DoBeforeEditCalls, 2);
}

namespace {
struct EndOfEdit {
  const char* Name;
  void (*End)(TMemDataSet&);
  const char* Stored;  // the blob stored in row 0 afterwards
};
void PrintTo(const EndOfEdit& C, std::ostream* Os) { *Os << C.Name; }
}  // namespace

class BlobModifiedEnds : public ::testing::TestWithParam<EndOfEdit> {};

TEST_P(BlobModifiedEnds, AWrittenBlobMustPassTheEditingChecksAgainAfterTheEdit) {
  const EndOfEdit& C = GetParam();
  auto DS = std::make_unique<TMemDataSet>();
  DS->SetColumns({{"ID", ftInteger}, {"DATA", ftBlob}});
  DS->AddRow({1, "original"});
  // Persistent fields, so the field outlives a close.
  DS->GetFieldDefs()->Update();
  for (int i = 0; i < DS->GetFieldDefs()->GetCount(); ++i) DS->GetFieldDefs()->GetItem(i)->CreateField(DS.get());
  DS->Open();
  auto* Data = dynamic_cast<TBlobField*>(DS->FieldByName("DATA"));
  ASSERT_NE(Data, nullptr);
  DS->Edit();
  Data->SetAsString("edited");
  EXPECT_TRUE(Data->GetModified());
  C.End(*DS);
  EXPECT_FALSE(Data->GetModified());
  if (!DS->GetActive()) DS->Open();
  DS->First();
  try {
    Data->SetAsString("written while browsing");
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, SNotEditing);
  }
  EXPECT_EQ(DS->StoredValue(0, 1).AsString(), C.Stored);
  EXPECT_EQ(Data->GetAsString(), C.Stored);
}

INSTANTIATE_TEST_SUITE_P(Ends, BlobModifiedEnds,
                         ::testing::Values(EndOfEdit{"Post", [](TMemDataSet& D) { D.Post(); }, "edited"},
                                           EndOfEdit{"Cancel", [](TMemDataSet& D) { D.Cancel(); }, "original"},
                                           EndOfEdit{"Close", [](TMemDataSet& D) { D.Close(); }, "original"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DataSetProtocol, AppendRecordWithABlobLeavesTheFieldUnmodified) {
  auto DS = std::make_unique<TMemDataSet>();
  DS->SetColumns({{"ID", ftInteger}, {"DATA", ftBlob}});
  DS->Open();
  DS->AppendRecord({1, "appended"});
  auto* Data = dynamic_cast<TBlobField*>(DS->FieldByName("DATA"));
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(DS->StoredValue(0, 1).AsString(), "appended");
  EXPECT_FALSE(Data->GetModified());
  EXPECT_THROW(Data->SetAsString("x"), EDatabaseError);
}

TEST(DataSetProtocol, KeyValuesReachReadOnlyFieldsInTheFilterStateWithoutSignallingAChange) {
  auto DS = MakeRows(2, 5);
  DS->Open();
  TField* Id = DS->FieldByName("ID");
  TField* Name = DS->FieldByName("NAME");
  Id->SetReadOnly(true);
  Name->SetReadOnly(true);
  int Changes = 0;
  Name->OnChange = [&](TField*) { ++Changes; };
  TLinkedView View(*DS);
  View.Link.Events.clear();

  // A search fills a key record the way Locate does: the filter state over
  // the temporary buffer.
  DS->SearchBuffer = DS->TempBuffer();
  TDataSetState Saved = DS->SetTempState(dsFilter);
  DS->InitKeyRecord(DS->SearchBuffer);
  EXPECT_TRUE(Id->IsNull());
  Id->SetAsInteger(7);
  Name->SetAsString("longer than five");  // a key is cut to the field's size
  EXPECT_EQ(Id->GetAsInteger(), 7);
  EXPECT_EQ(Name->GetAsString(), "longe");
  DS->RestoreState(Saved);

  EXPECT_EQ(DS->GetState(), dsBrowse);
  EXPECT_EQ(Changes, 0);
  EXPECT_TRUE(View.Link.Events.empty());
  // The current record is untouched, and outside the filter state the
  // read-only fields refuse again.
  EXPECT_EQ(Id->GetAsInteger(), 1);
  DS->Edit();
  EXPECT_THROW(Id->SetAsInteger(8), EDatabaseError);
  DS->Cancel();
}
