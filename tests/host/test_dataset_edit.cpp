// Editing: the state machine, every Before/After event in order, the error
// answers of OnEditError/OnPostError/OnDeleteError, required and read-only
// checks, AppendRecord/InsertRecord, and where the cursor lands afterwards.
#include <gtest/gtest.h>

#include "tests/host/DataSetFixture.h"

using namespace hosttest;

namespace {

// Hooks every dataset event and records its name.
void RecordEvents(TDataSet& DS, std::vector<std::string>& Log) {
  // Hook builds one handler per event name. The log is captured by reference, so the events land
  // in the caller's vector in the order they fire; the name is a pointer to a literal, which can
  // be copied freely.
  auto Hook = [&Log](const char* Name) { return [&Log, Name](TDataSet*) { Log.push_back(Name); }; };
  DS.BeforeInsert = Hook("BeforeInsert");
  DS.AfterInsert = Hook("AfterInsert");
  DS.BeforeEdit = Hook("BeforeEdit");
  DS.AfterEdit = Hook("AfterEdit");
  DS.BeforePost = Hook("BeforePost");
  DS.AfterPost = Hook("AfterPost");
  DS.BeforeCancel = Hook("BeforeCancel");
  DS.AfterCancel = Hook("AfterCancel");
  DS.BeforeDelete = Hook("BeforeDelete");
  DS.AfterDelete = Hook("AfterDelete");
  DS.BeforeScroll = Hook("BeforeScroll");
  DS.AfterScroll = Hook("AfterScroll");
  DS.OnNewRecord = Hook("NewRecord");
  DS.BeforeRefresh = Hook("BeforeRefresh");
  DS.AfterRefresh = Hook("AfterRefresh");
}

// Reads the stored rows directly, in stored order. It does not move the cursor and does not see
// values that are still waiting to be posted.
std::vector<int> AllIds(TMemDataSet& DS) {
  std::vector<int> Ids;
  for (int i = 0; i < DS.RowCountStored(); ++i) Ids.push_back(DS.StoredValue(i, 0).AsInteger());
  return Ids;
}

int CurrentId(TDataSet& DS) { return DS.FieldByName("ID")->GetAsInteger(); }

}  // namespace

TEST(DataSetEditing, EachOperationFiresItsEventsInOrder) {
  struct Case {
    const char* Name;
    std::function<void(TDataSet&)> Run;
    std::vector<std::string> Events;
  };
  const std::vector<Case> Cases = {
      {"edit+post",
       [](TDataSet& D) {
         // No scroll events are expected here, because editing and posting stay on the same
         // record.
         D.Edit();
         D.FieldByName("NAME")->SetAsString("x");
         D.Post();
       },
       {"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}},
      {"edit+cancel",
       [](TDataSet& D) {
         D.Edit();
         D.Cancel();
       },
       {"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel"}},
      {"insert+post",
       [](TDataSet& D) {
         // OnNewRecord fires between BeforeInsert and AfterInsert, so defaults are in place by the
         // time AfterInsert runs.
         D.Insert();
         D.FieldByName("ID")->SetAsInteger(99);
         D.Post();
       },
       {"BeforeInsert", "BeforeScroll", "NewRecord", "AfterInsert", "AfterScroll", "BeforePost", "AfterPost"}},
      {"append+cancel",
       [](TDataSet& D) {
         D.Append();
         // Dropping the new record reports the cancel alone: the scroll events in the list belong
         // to the Append.
         D.Cancel();
       },
       {"BeforeInsert", "BeforeScroll", "NewRecord", "AfterInsert", "AfterScroll", "BeforeCancel", "AfterCancel"}},
      {"delete", [](TDataSet& D) { D.Delete(); }, {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
      {"refresh", [](TDataSet& D) { D.Refresh(); }, {"BeforeRefresh", "AfterRefresh"}},
      {"append record",
       [](TDataSet& D) {
         // The record is filled and posted in one call, and its list differs from a plain insert
         // in having no AfterScroll.
         D.AppendRecord({7, "seven"});
       },
       {"BeforeInsert", "BeforeScroll", "NewRecord", "AfterInsert", "BeforePost", "AfterPost"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto DS = MakeRows(3);
    // The dataset is opened before the hooks go in, so events fired by opening do not reach the
    // log.
    DS->Open();
    std::vector<std::string> Log;
    RecordEvents(*DS, Log);
    C.Run(*DS);
    EXPECT_EQ(Log, C.Events);
    EXPECT_EQ(DS->GetState(), dsBrowse);
  }
}

TEST(DataSetEditing, PostStoresTheValueAndCancelRestoresIt) {
  auto DS = MakeRows(3);
  DS->Open();
  DS->Next();
  DS->Edit();
  EXPECT_EQ(DS->GetState(), dsEdit);
  DS->FieldByName("NAME")->SetAsString("two");
  // The current value is already "two", while the old value still comes from the record as it was
  // before the edit.
  EXPECT_EQ(DS->FieldByName("NAME")->GetOldValue().AsString(), "row2");
  // Looking at the old value is a passing state: the edit stays modified.
  EXPECT_TRUE(DS->GetModified());
  EXPECT_EQ(DS->GetState(), dsEdit);
  DS->Post();
  EXPECT_EQ(DS->StoredValue(1, 1).AsString(), "two");
  EXPECT_EQ(DS->FieldByName("NAME")->GetAsString(), "two");

  DS->Edit();
  DS->FieldByName("NAME")->SetAsString("lost");
  DS->Cancel();
  EXPECT_EQ(DS->FieldByName("NAME")->GetAsString(), "two");
  // The stored row was not touched while the edit was pending, so Cancel has only the working copy
  // to discard.
  EXPECT_EQ(DS->StoredValue(1, 1).AsString(), "two");
  EXPECT_EQ(CurrentId(*DS), 2);
}

TEST(DataSetEditing, InsertGoesBeforeTheCurrentRecordAndAppendAtTheEnd) {
  // The result must not depend on how many records the linked view holds: a ring of 1 has no room
  // for neighbours, while a ring of 3 has to shift them.
  for (int Ring : {1, 3}) {
    SCOPED_TRACE(Ring);
    auto DS = MakeRows(4);
    TLinkedView View(*DS, Ring);
    DS->Open();
    DS->MoveBy(2);  // ID 3
    DS->Insert();
    // A record that is not yet posted has no place among the stored rows, so its number is -1.
    EXPECT_EQ(DS->GetRecNo(), -1);
    EXPECT_TRUE(DS->FieldByName("ID")->IsNull());
    DS->FieldByName("ID")->SetAsInteger(30);
    DS->Post();
    EXPECT_EQ(AllIds(*DS), (std::vector<int>{1, 2, 30, 3, 4}));
    EXPECT_EQ(CurrentId(*DS), 30);
    DS->Next();
    EXPECT_EQ(CurrentId(*DS), 3);

    // Going to the first record beforehand shows that Append ignores the cursor and adds at the
    // end.
    DS->First();
    DS->Append();
    DS->FieldByName("ID")->SetAsInteger(50);
    DS->Post();
    EXPECT_EQ(AllIds(*DS), (std::vector<int>{1, 2, 30, 3, 4, 50}));
    EXPECT_EQ(CurrentId(*DS), 50);
    DS->Prior();
    EXPECT_EQ(CurrentId(*DS), 4);
  }
}

TEST(DataSetEditing, CancellingAnInsertReturnsToTheRecordItWouldHavePreceded) {
  struct Case {
    int Ring, MoveTo, Expect;
  };
  // MoveTo is the RecNo before Insert; the last case fills a three-record ring
  // with the active record at its end.
  const Case Cases[] = {{1, 1, 1}, {1, 4, 4}, {3, 2, 2}, {3, 5, 5}, {3, 3, 3}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "ring " << C.Ring << " at " << C.MoveTo);
    auto DS = MakeRows(6);
    TLinkedView View(*DS, C.Ring);
    DS->Open();
    DS->First();
    // MoveBy is relative and First stands on record 1, so reaching record 4 takes a move of 3.
    DS->MoveBy(C.MoveTo - 1);
    DS->Insert();
    // Setting a value makes the insert a modified one; Cancel must drop it all the same and leave
    // the six rows alone.
    DS->FieldByName("ID")->SetAsInteger(77);
    DS->Cancel();
    EXPECT_EQ(CurrentId(*DS), C.Expect);
    EXPECT_EQ(DS->RowCountStored(), 6);
    DS->Next();
    EXPECT_EQ(CurrentId(*DS), std::min(C.Expect + 1, 6));
  }
}

TEST(DataSetEditing, InsertIntoAnEmptyDatasetAndCancelLeavesItEmpty) {
  auto DS = MakeRows(0);
  DS->Open();
  DS->Edit();  // an empty dataset edits by inserting
  EXPECT_EQ(DS->GetState(), dsInsert);
  DS->Cancel();
  EXPECT_TRUE(DS->IsEmpty());
  DS->Append();
  DS->FieldByName("ID")->SetAsInteger(1);
  DS->Post();
  EXPECT_FALSE(DS->IsEmpty());
  EXPECT_EQ(DS->GetRecordCount(), 1);
}

namespace {
enum class Op { Edit, Post, Delete };
// One row of the table below. With daRetry the step runs Failures + 1 times, so 2 failures mean 3
// attempts. With daFail or daAbort the first failure ends the operation after a single attempt.
struct ErrorCase {
  const char* Name;
  Op Operation;
  TDataAction Answer;
  int Failures;         // how often the step fails before succeeding
  const char* Outcome;  // "ok", "error" or "abort"
  int ExpectedAttempts;
};
}  // namespace

// The fixture adds nothing of its own; it ties the parameter type to the test and to the table of
// cases.
class DataSetErrorAnswers : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DataSetErrorAnswers, TheHandlersAnswerDecidesBetweenRetryAbortAndFail) {
  const ErrorCase& C = GetParam();
  auto DS = MakeRows(3);
  DS->Open();
  int Attempts = 0, Handled = 0;
  auto Step = [&] {
    ++Attempts;
    // With Failures at 2, attempts 1 and 2 raise and attempt 3 passes.
    if (Attempts <= C.Failures) DatabaseError("step failed");
  };
  auto Handler = [&](TDataSet* Sender, EDatabaseError& E, TDataAction& Action) {
    EXPECT_EQ(Sender, DS.get());
    EXPECT_EQ(E.Message, "step failed");
    // The action arrives preset to daFail, so a handler that leaves it alone lets the error
    // through.
    EXPECT_EQ(Action, daFail);
    ++Handled;
    Action = C.Answer;
  };
  // Holds the state that a failed operation must leave behind: browsing for an edit or a delete,
  // and still editing for a post.
  TDataSetState Before = dsBrowse;
  std::function<void()> Run;
  switch (C.Operation) {
    case Op::Edit:
      DS->OnInternalEdit = Step;
      DS->OnEditError = Handler;
      Run = [&] { DS->Edit(); };
      break;
    case Op::Post:
      // The edit is started here and not inside Run, so that Run covers the post alone.
      DS->Edit();
      DS->FieldByName("NAME")->SetAsString("new");
      Before = dsEdit;
      DS->OnInternalPost = Step;
      DS->OnPostError = Handler;
      Run = [&] { DS->Post(); };
      break;
    case Op::Delete:
      DS->OnInternalDelete = Step;
      DS->OnDeleteError = Handler;
      Run = [&] { DS->Delete(); };
      break;
  }
  if (std::string(C.Outcome) == "ok") {
    Run();
    // After a successful post the dataset must have left dsEdit. A successful edit rightly ends in
    // dsEdit, so for edits and deletes the check is just that the dataset is still open.
    EXPECT_NE(DS->GetState(), Before == dsEdit ? dsEdit : dsInactive);
  } else if (std::string(C.Outcome) == "abort") {
    // An abort surfaces as EAbort in place of the "step failed" error that caused it.
    EXPECT_THROW(Run(), EAbort);
    EXPECT_EQ(DS->GetState(), Before);
  } else {
    EXPECT_THROW(Run(), EDatabaseError);
    EXPECT_EQ(DS->GetState(), Before);
  }
  EXPECT_EQ(Attempts, C.ExpectedAttempts);
  // The handler runs once for each failed attempt. For EditRetry that is min(2, 3) = 2, and for
  // NoFailure min(0, 1) = 0.
  EXPECT_EQ(Handled, std::min(C.Failures, C.ExpectedAttempts));
  if (C.Operation == Op::Delete) {
    EXPECT_EQ(DS->RowCountStored(), std::string(C.Outcome) == "ok" ? 2 : 3);
  }
  if (C.Operation == Op::Post && std::string(C.Outcome) == "ok") {
    EXPECT_EQ(DS->StoredValue(0, 1).AsString(), "new");
  }
  if (C.Operation == Op::Post && std::string(C.Outcome) != "ok") {
    // The edit survives a failed post, so the user can fix and post again.
    EXPECT_EQ(DS->FieldByName("NAME")->GetAsString(), "new");
    // Removing the failing step lets the same pending edit go through, without typing the value
    // again.
    DS->OnInternalPost = nullptr;
    DS->Post();
    EXPECT_EQ(DS->StoredValue(0, 1).AsString(), "new");
  }
}

// Each operation meets all three answers, and NoFailure covers the path on which the handler is
// not called. The names become part of the test names, so googletest needs them unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Answers, DataSetErrorAnswers,
                         ::testing::Values(ErrorCase{"EditFail", Op::Edit, daFail, 1, "error", 1},
                                           ErrorCase{"EditAbort", Op::Edit, daAbort, 1, "abort", 1},
                                           ErrorCase{"EditRetry", Op::Edit, daRetry, 2, "ok", 3},
                                           ErrorCase{"PostFail", Op::Post, daFail, 1, "error", 1},
                                           ErrorCase{"PostAbort", Op::Post, daAbort, 1, "abort", 1},
                                           ErrorCase{"PostRetry", Op::Post, daRetry, 1, "ok", 2},
                                           ErrorCase{"DeleteFail", Op::Delete, daFail, 1, "error", 1},
                                           ErrorCase{"DeleteAbort", Op::Delete, daAbort, 1, "abort", 1},
                                           ErrorCase{"DeleteRetry", Op::Delete, daRetry, 3, "ok", 4},
                                           ErrorCase{"NoFailure", Op::Post, daFail, 0, "ok", 1}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DataSetEditing, ARequiredFieldMustHaveAValueAndTheHandlerMayFillIt) {
  auto DS = std::make_unique<TMemDataSet>();
  // The fourth value marks ID as required; NAME may stay empty.
  DS->SetColumns({{"ID", ftInteger, 0, true}, {"NAME", ftString, 10}});
  DS->Open();
  DS->Append();
  DS->FieldByName("NAME")->SetAsString("x");
  try {
    DS->Post();
    FAIL() << "posted without the required field";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, "Field 'ID' must have a value");
  }
  EXPECT_EQ(DS->GetState(), dsInsert);
  // The handler runs while the record is still being inserted, so it can assign fields. The retry
  // checks the required fields again, which is why the value must be filled in before daRetry:
  // without it the same error would come back each time.
  DS->OnPostError = [](TDataSet* D, EDatabaseError&, TDataAction& Action) {
    D->FieldByName("ID")->SetAsInteger(5);
    Action = daRetry;
  };
  DS->Post();
  EXPECT_EQ(DS->RowCountStored(), 1);
  EXPECT_EQ(DS->StoredValue(0, 0).AsInteger(), 5);
}

TEST(DataSetEditing, MovingAwayPostsAModifiedRecordAndDropsAnUntouchedInsert) {
  auto DS = MakeRows(3);
  DS->Open();
  DS->Edit();
  DS->FieldByName("NAME")->SetAsString("one");
  DS->Next();
  EXPECT_EQ(DS->StoredValue(0, 1).AsString(), "one");
  EXPECT_EQ(CurrentId(*DS), 2);
  // No field is set on this insert, so moving away discards it where a modified record would be
  // posted; the row count stays at 3.
  DS->Insert();
  DS->Next();
  EXPECT_EQ(DS->RowCountStored(), 3);
  EXPECT_EQ(DS->GetState(), dsBrowse);
}

TEST(DataSetEditing, ReadOnlyDatasetsAndFieldsRefuseChanges) {
  auto DS = MakeRows(2);
  DS->SetReadOnly(true);
  DS->Open();
  // The four operations share one signature, so member pointers can run them through the same
  // check. Each must refuse up front, which the unchanged row count confirms afterwards.
  for (auto Op : {&TDataSet::Edit, &TDataSet::Insert, &TDataSet::Append, &TDataSet::Delete}) {
    try {
      (DS.get()->*Op)();
      FAIL();
    } catch (const EDatabaseError& E) {
      EXPECT_EQ(E.Message, "Cannot modify a read-only dataset");
    }
  }
  EXPECT_EQ(DS->RowCountStored(), 2);
  // The dataset is closed around the change of its read-only setting, and the rest of the test
  // then looks at the field's own setting.
  DS->Close();
  DS->SetReadOnly(false);
  DS->Open();
  TField* Name = DS->FieldByName("NAME");
  Name->SetReadOnly(true);
  // The label differs from the field name so that the message shows which of the two it uses.
  Name->SetDisplayLabel("Customer name");
  DS->Edit();
  try {
    Name->SetAsString("x");
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, "Field 'Customer name' cannot be modified");
  }
  // Leaving edit mode sets up the last check: ID is not read-only, so what refuses the assignment
  // there is the browse state.
  DS->Cancel();
  try {
    DS->FieldByName("ID")->SetAsInteger(3);
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, "Dataset not in edit or insert mode");
  }
}

TEST(DataSetEditing, AppendAndInsertRecordStoreTheValuesAndLeaveBrowseState) {
  auto DS = MakeRows(2);
  DS->Open();
  DS->OnNewRecord = [](TDataSet* D) { D->FieldByName("NAME")->SetAsString("default"); };
  DS->AppendRecord({3, Variant()});  // Empty keeps the new record's value
  // InsertRecord places its row before the current one, so standing on the first record puts ID 0
  // at the very start.
  DS->First();
  DS->InsertRecord({0, Null()});  // Null clears it
  EXPECT_EQ(AllIds(*DS), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(DS->StoredValue(3, 1).AsString(), "default");
  EXPECT_TRUE(DS->StoredValue(0, 1).IsNull());
  EXPECT_EQ(CurrentId(*DS), 0);
  EXPECT_EQ(DS->GetState(), dsBrowse);
  // The dataset has two columns, so a third value has no field to go to.
  EXPECT_THROW(DS->AppendRecord({1, "a", "too many"}), EDatabaseError);
  // From here on posting fails after the new record has been started and filled. The call must
  // undo that insert by itself, so the dataset ends up browsing on ID 0 with its four rows, as
  // before.
  DS->OnInternalPost = [] { DatabaseError("disk full"); };
  EXPECT_THROW(DS->AppendRecord({9, "z"}), EDatabaseError);
  EXPECT_EQ(DS->GetState(), dsBrowse);
  EXPECT_EQ(DS->RowCountStored(), 4);
  EXPECT_EQ(CurrentId(*DS), 0);
  DS->Next();
  EXPECT_EQ(CurrentId(*DS), 1);
}

TEST(DataSetEditing, AFailingNewRecordHandlerLeavesTheDatasetBrowsing) {
  auto DS = MakeRows(3);
  DS->Open();
  DS->Next();
  // The handler runs in the middle of Insert, so the failure hits a half-made record. It must be
  // thrown away and the cursor put back on record 2.
  DS->OnNewRecord = [](TDataSet*) { DatabaseError("no defaults"); };
  EXPECT_THROW(DS->Insert(), EDatabaseError);
  EXPECT_EQ(DS->GetState(), dsBrowse);
  EXPECT_EQ(CurrentId(*DS), 2);
}

TEST(DataSetEditing, DeletingTheLastRecordsMovesBackAndEndsEmpty) {
  auto DS = MakeRows(3);
  DS->Open();
  DS->Last();
  // Nothing follows the deleted record, so the cursor falls back to the one before it, ID 2.
  DS->Delete();
  EXPECT_EQ(CurrentId(*DS), 2);
  DS->Delete();
  DS->Delete();
  EXPECT_TRUE(DS->IsEmpty());
  // With no rows left the cursor is at both ends at once, so loops that test either end stop at
  // once.
  EXPECT_TRUE(DS->GetEof());
  EXPECT_TRUE(DS->GetBof());
}

TEST(DataSetEditing, LinksHearEditingAndAreAskedForTheirValuesBeforePost) {
  auto DS = MakeRows(2);
  TLinkedView View(*DS);
  TRecordingLink& Link = View.Link;
  TDataSource& Src = View.Src;
  DS->Open();
  // Drops whatever opening reported, so that the comparison covers the edit and the post alone.
  Link.Events.clear();
  DS->Edit();
  DS->FieldByName("NAME")->SetAsString("b");
  DS->Post();
  // The order matters to linked controls: "updatedata" comes before "notediting", while the record
  // can still take the values they hold.
  EXPECT_EQ(Link.Events,
            (std::vector<std::string>{"editing", "record", "field:NAME", "updatedata", "notediting", "changed"}));
  // An editing link through an AutoEdit source starts the edit itself.
  Link.Events.clear();
  EXPECT_TRUE(Link.Edit());
  EXPECT_EQ(DS->GetState(), dsEdit);
  // With AutoEdit off and the dataset back in browse state, the link's Edit must answer false and
  // not start an edit.
  Src.SetAutoEdit(false);
  DS->Cancel();
  EXPECT_FALSE(Link.Edit());
}

TEST(DataSetEditing, FieldChangeHandlersSeeTheNewValue) {
  auto DS = MakeRows(2);
  DS->Open();
  std::string Seen;
  int Validated = 0;
  TField* Name = DS->FieldByName("NAME");
  // The validator already reads the new value through the field. Raising from it refuses the
  // assignment, and the field goes back to "good".
  Name->OnValidate = [&](TField* F) {
    ++Validated;
    if (F->GetAsString() == "bad") DatabaseError("bad name");
  };
  Name->OnChange = [&](TField* F) { Seen = F->GetAsString(); };
  DS->Edit();
  Name->SetAsString("good");
  EXPECT_EQ(Seen, "good");
  EXPECT_THROW(Name->SetAsString("bad"), EDatabaseError);
  EXPECT_EQ(Name->GetAsString(), "good");
  // The accepted and the refused assignment are validated once each.
  EXPECT_EQ(Validated, 2);
  DS->Post();
}
