// Changing data through the dataset: edit and post, the refusal to edit a row another
// connection changed (and its retry), insert and append with and without relocating the new row,
// delete, cancel, refresh, and values refused rather than cut.
#include <gtest/gtest.h>

#include "base/QorMessages.h"
#include "tests/dataset/DatasetDb.h"

namespace qor::testing {
namespace {

using host::Variant;

// Both helpers ask the database through a query of their own, so tests can compare what was stored
// with what the dataset shows.
class DatasetEdit : public DatasetDb {
 protected:
  std::string NameOf(int Id) { return VarToStr(Scalar("SELECT name FROM t WHERE id = " + std::to_string(Id))); }
  int Count() { return Scalar("SELECT count(*) FROM t").AsInteger(); }
};

TEST_F(DatasetEdit, ReadOnlyByDefault) {
  MakeNumbers(3);
  TAsaDataset* D = Query("SELECT id, name FROM t");
  D->Open();
  EXPECT_FALSE(D->GetCanModify());
  EXPECT_THROW(D->Edit(), host::EDatabaseError);
  D->Close();
  // The mode can be changed only while the dataset is closed and unprepared, hence the Close
  // before it.
  D->SetReadOnly(false);
  D->Open();
  EXPECT_TRUE(D->GetCanModify());
}

TEST_F(DatasetEdit, PostWritesTheRowAndStaysOnItsRecordNumberFromTheEnd) {
  MakeNumbers(100);
  TAsaDataset* D = Query("SELECT id, name FROM t ORDER BY id", false);
  D->Open();
  // Record 57 of 100 lies nearer the end: 43 steps from the last record against 56 from the first.
  // Record 3 below covers the way from the start.
  D->SetRecNo(57);
  D->Edit();
  D->FieldByName("name")->SetAsString("changed");
  D->Post();
  EXPECT_EQ(D->GetState(), host::dsBrowse);
  // A post reopens the cursor, so the position has to be found again by record number.
  EXPECT_EQ(D->GetRecNo(), 57);
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 57);
  EXPECT_EQ(D->FieldByName("name")->GetAsString(), "changed");
  EXPECT_EQ(NameOf(57), "changed");
  // Near the start, reached from the start.
  D->SetRecNo(3);
  D->Edit();
  D->FieldByName("name")->Clear();
  D->Post();
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 3);
  EXPECT_TRUE(D->FieldByName("name")->IsNull());
  EXPECT_TRUE(Scalar("SELECT name FROM t WHERE id = 3").IsNull());
  // After a move to the end.
  D->Last();
  D->Edit();
  D->FieldByName("name")->SetAsString("last");
  D->Post();
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 100);
  EXPECT_EQ(NameOf(100), "last");
}

TEST_F(DatasetEdit, EditOfARowAnotherConnectionChangedIsRefusedUntilRefreshed) {
  MakeNumbers(5);
  TAsaDataset* D = Query("SELECT id, name FROM t ORDER BY id", false);
  D->Open();
  D->SetRecNo(3);
  // Nobody changed it: the edit proceeds.
  D->Edit();
  D->Cancel();
  // The change comes after the dataset fetched row 3, so its copy still holds the old name and
  // Edit can notice the difference.
  Exec({"UPDATE t SET name = 'theirs' WHERE id = 3"}, OtherConnection());
  try {
    D->Edit();
    FAIL() << "edit of a changed row";
  } catch (const host::EDatabaseError& E) {
    EXPECT_EQ(E.Message, "Couldn't perform the edit because another user changed the record");
  }
  EXPECT_EQ(D->GetState(), host::dsBrowse);
  // A refused edit does not renew the fetched copy, so the comparison fails again until Refresh
  // reads the row anew.
  EXPECT_THROW(D->Edit(), host::EDatabaseError) << "a second edit is refused as well";
  D->Refresh();
  EXPECT_EQ(D->FieldByName("name")->GetAsString(), "theirs");
  D->Edit();
  D->FieldByName("name")->SetAsString("mine");
  D->Post();
  EXPECT_EQ(NameOf(3), "mine");
  // A change to NULL is a change as well.
  Exec({"UPDATE t SET name = NULL WHERE id = 3"}, OtherConnection());
  // The post above left "mine" as the fetched value, so the comparison here is between a text and
  // NULL.
  EXPECT_THROW(D->Edit(), host::EDatabaseError);
}

TEST_F(DatasetEdit, AnEditErrorHandlerAskingForARetryLetsTheEditProceed) {
  MakeNumbers(5);
  TAsaDataset* D = Query("SELECT id, name FROM t ORDER BY id", false);
  int Calls = 0;
  D->OnEditError = [&](host::TDataSet*, host::EDatabaseError& E, host::TDataAction& Action) {
    ++Calls;
    EXPECT_EQ(E.Message, QorLoadStr(SQorRowChanged));
    // Retry makes Edit try again. The single call counted below shows that the second attempt did
    // not meet the same difference, which would have called the handler again.
    Action = host::daRetry;
  };
  D->Open();
  D->SetRecNo(2);
  Exec({"UPDATE t SET name = 'theirs' WHERE id = 2"}, OtherConnection());
  D->Edit();
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(D->GetState(), host::dsEdit);
  D->FieldByName("name")->SetAsString("mine");
  D->Post();
  EXPECT_EQ(NameOf(2), "mine");
}

TEST_F(DatasetEdit, AppendAndInsertWithoutSyncLeaveTheDatasetAtTheEndOrTheStart) {
  MakeNumbers(20);
  TAsaDataset* D = Query("SELECT id, name FROM t ORDER BY id", false);
  D->Open();
  D->SetRecNo(10);
  D->Append();
  D->FieldByName("id")->SetAsInteger(15000);
  D->FieldByName("name")->SetAsString("appended");
  D->Post();
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 15000) << "on the last record";
  EXPECT_EQ(Count(), 21);
  D->SetRecNo(10);
  // Id 16000 sorts after all other rows, yet the dataset stands on id 1 afterwards. Without
  // synchronizing, the position depends on the kind of insertion and not on where the new row
  // went.
  D->Insert();
  D->FieldByName("id")->SetAsInteger(16000);
  D->Post();
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 1) << "on the first record";
  EXPECT_TRUE(Scalar("SELECT name FROM t WHERE id = 16000").IsNull());
  // Fills the fields in order and posts in one call; 17000 is now the highest id, so the last
  // record is the new one.
  D->AppendRecord({Variant(17000), Variant("rec")});
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 17000);
  EXPECT_EQ(NameOf(17000), "rec");
}

// One parameter set. Key tells MakeNumbers whether to create a primary key, and Name becomes the
// suffix of the test name.
struct SyncCase {
  const char* Name;
  bool Key;
};

class DatasetSyncInserts : public DatasetEdit, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(DatasetSyncInserts, TheNewRowBecomesTheCurrentRecord) {
  MakeNumbers(40, "t", GetParam().Key);
  TAsaDataset* D = Query("SELECT id, name FROM t ORDER BY id", false);
  D->SetSyncInserts(true);
  D->Open();
  // The new row is searched by the primary key if there is one, here id alone. Otherwise all
  // columns serve, here id and name.
  ASSERT_EQ(D->GetInsertKeyFields()->GetCount(), GetParam().Key ? 1 : 2);
  EXPECT_THROW(D->SetSyncInserts(false), host::EDatabaseError) << "only while closed";
  D->SetRecNo(5);
  // Removing row 20 frees its number, so the appended row belongs in the middle of the result.
  // Nineteen rows precede it, which makes it record 20 and not the last one.
  Exec({"DELETE FROM t WHERE id = 20"});
  D->Append();
  D->FieldByName("id")->SetAsInteger(20);
  D->FieldByName("name")->SetAsString("again");
  D->Post();
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 20);
  EXPECT_EQ(D->FieldByName("name")->GetAsString(), "again");
  EXPECT_EQ(D->GetRecNo(), 20);
  D->Next();
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 21);
  // Id -5 sorts before every other row, so finding it moves the dataset to record 1.
  D->InsertRecord({Variant(-5), Variant("first")});
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), -5);
  EXPECT_EQ(D->GetRecNo(), 1);
}

TEST_P(DatasetSyncInserts, ANewRowOutsideTheResultLeavesTheDatasetAtTheEndOrTheStart) {
  MakeNumbers(30, "t", GetParam().Key);
  // The condition keeps ids 5000 and 6000 out of the result, so the search for the new row finds
  // nothing. The dataset then falls back to the end after an append and to the start after an
  // insert.
  TAsaDataset* D = Query("SELECT id, name FROM t WHERE id < 1000 ORDER BY id", false);
  D->SetSyncInserts(true);
  D->Open();
  D->SetRecNo(10);
  D->AppendRecord({Variant(5000), Variant("outside")});
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 30) << "the last record";
  D->SetRecNo(10);
  D->InsertRecord({Variant(6000), Variant("outside")});
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 1) << "the first record";
  // Both rows are in the table, 30 + 2, although the dataset shows neither.
  EXPECT_EQ(Scalar("SELECT count(*) FROM t").AsInteger(), 32);
}

// Every TEST_P above runs once per set. The names have to be distinct and made of letters and
// digits, as the framework requires.
INSTANTIATE_TEST_SUITE_P(Keys, DatasetSyncInserts,
                         ::testing::Values(SyncCase{"PrimaryKey", true}, SyncCase{"AllFields", false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(DatasetEdit, DeleteCancelAndAFailedPost) {
  MakeNumbers(10);
  TAsaDataset* D = Query("SELECT id, name FROM t ORDER BY id", false);
  D->Open();
  D->SetRecNo(4);
  D->Delete();
  EXPECT_EQ(Count(), 9);
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 5) << "the next record";
  D->Last();
  // The last row has no successor, so the dataset moves back to the one before it. Eight rows
  // remain, the count expected after the failed post.
  D->Delete();
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 9) << "the new last record";
  // A key that exists already: the database refuses, the record stays being inserted.
  D->Append();
  D->FieldByName("id")->SetAsInteger(1);
  try {
    D->Post();
    FAIL() << "duplicate key";
  } catch (const EQuorDatasetError& E) {
    // Errors reported by the database carry a negative code.
    EXPECT_LT(E.ErrorCode, 0);
  }
  EXPECT_EQ(D->GetState(), host::dsInsert);
  // The failed post left the dataset in insert state; without this Cancel the new record would
  // still be pending.
  D->Cancel();
  EXPECT_EQ(D->GetState(), host::dsBrowse);
  EXPECT_EQ(Count(), 8);
  D->First();
  D->Edit();
  D->FieldByName("name")->SetAsString("not kept");
  D->Cancel();
  EXPECT_EQ(D->FieldByName("name")->GetAsString(), "n1");
  EXPECT_EQ(NameOf(1), "n1");
}

TEST_F(DatasetEdit, AValueTooLongForItsFieldIsRefusedAndNothingIsCut) {
  MakeNumbers(2);
  TAsaDataset* D = Query("SELECT id, name FROM t ORDER BY id", false);
  D->Open();
  D->Edit();
  // One character more than the column holds. The refusal comes at the assignment, not at the
  // post, and the field keeps its former value.
  const std::string Long(31, 'x');
  try {
    D->FieldByName("name")->SetAsString(Long);
    FAIL() << "31 characters in a VARCHAR(30)";
  } catch (const host::EDatabaseError& E) {
    EXPECT_NE(E.Message.find("name"), std::string::npos) << E.Message;
  }
  EXPECT_EQ(D->FieldByName("name")->GetAsString(), "n1");
  EXPECT_THROW(D->FieldByName("name")->SetAsVariant(Variant(Long)), host::EDatabaseError);
  // The boundary itself is accepted: 30 characters fit, and the edit is still open after the two
  // refusals.
  D->FieldByName("name")->SetAsString(std::string(30, 'y'));
  D->Post();
  EXPECT_EQ(NameOf(1), std::string(30, 'y'));
  EXPECT_EQ(D->FieldByName("name")->GetAsString(), std::string(30, 'y'));
}

TEST_F(DatasetEdit, OldValuesAreTheRowAsFetchedNullsIncluded) {
  // The table is created by hand because the test needs a row whose name is NULL from the start.
  Exec({"CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(30))", "INSERT INTO t VALUES (1, NULL)"});
  TAsaDataset* D = Query("SELECT id, name FROM t", false);
  D->Open();
  D->Edit();
  D->FieldByName("name")->SetAsString("new");
  EXPECT_TRUE(D->FieldByName("name")->GetOldValue().IsNull());
  EXPECT_EQ(D->FieldByName("id")->GetOldValue().AsInteger(), 1);
  EXPECT_EQ(VarToStr(D->FieldByName("name")->GetNewValue()), "new");
  D->Post();
  // After the post the written row counts as the fetched one, so the old value is now the new
  // name.
  EXPECT_EQ(VarToStr(D->FieldByName("name")->GetOldValue()), "new");
}

}  // namespace
}  // namespace qor::testing

namespace qor::testing {
namespace {

// A statement that counts its opens and its positionings since the last open.
class TCountingSQL : public TAsaSQL {
 public:
  // Opens grows for the object's whole life, while the other three start from zero at each
  // InternalOpen. Read after a post, they therefore cover just the positioning that followed its
  // reopen.
  int Opens = 0, ToFirst = 0, ToLast = 0, To = 0;
  bool InternalOpen(bool AReadOnly) override {
    ++Opens;
    ToFirst = ToLast = To = 0;
    return TAsaSQL::InternalOpen(AReadOnly);
  }
  bool InternalMoveToFirst() override {
    ++ToFirst;
    return TAsaSQL::InternalMoveToFirst();
  }
  bool InternalMoveToLast() override {
    ++ToLast;
    return TAsaSQL::InternalMoveToLast();
  }
  bool InternalMoveTo(int32_t N) override {
    ++To;
    return TAsaSQL::InternalMoveTo(N);
  }
};

class TCountingDataset : public TAsaDataset {
 public:
  // A virtual call made by a base constructor does not reach an override in this class, so the
  // statement is replaced here, before any text or session is set.
  TCountingDataset() {
    delete Statement;
    Statement = CreateQuorSQL();
  }
  TQuorSQL* CreateQuorSQL() override {
    auto* S = new TCountingSQL;
    S->SetUniDirectional(false);
    return S;
  }
  // The cast is valid because the constructor put a TCountingSQL into Statement.
  TCountingSQL* Counting() { return static_cast<TCountingSQL*>(Statement); }
};

TEST_F(DatasetEdit, APostCostsOneReopenAndOneRepositioningFromTheNearerEnd) {
  struct Case {
    int RecNo;
    int ToLast;
  };
  MakeNumbers(100);
  TCountingDataset D;
  D.SetSession(Session.get());
  D.SetReadOnly(false);
  D.GetSQL()->SetText("SELECT id, name FROM t ORDER BY id");
  D.Open();
  // Cases 57 and 100 are reached from the end, 20 and 1 from the start. Record 20 is 19 steps from
  // the first and 80 from the last.
  for (Case C : {Case{57, 1}, Case{20, 0}, Case{100, 1}, Case{1, 0}}) {
    D.SetRecNo(C.RecNo);
    D.Edit();
    D.FieldByName("name")->SetAsString("p" + std::to_string(C.RecNo));
    // Taken after Edit and right before Post, so moving to the record and starting the edit do not
    // count.
    const int Opens = D.Counting()->Opens;
    D.Post();
    EXPECT_EQ(D.Counting()->Opens, Opens + 1) << C.RecNo;
    // Even for a record near the start no explicit move to the first row is made: a single
    // InternalMoveTo does it from the fresh cursor.
    EXPECT_EQ(D.Counting()->ToFirst, 0) << C.RecNo;
    EXPECT_EQ(D.Counting()->ToLast, C.ToLast) << C.RecNo;
    EXPECT_EQ(D.Counting()->To, 1) << C.RecNo;
    EXPECT_EQ(D.GetRecNo(), C.RecNo);
    EXPECT_EQ(D.FieldByName("name")->GetAsString(), "p" + std::to_string(C.RecNo));
  }
  D.Close();
}

}  // namespace
}  // namespace qor::testing
