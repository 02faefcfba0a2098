// The framework's errors and messages, parameters, index definitions, the
// provider-support defaults, and opening a dataset read from a form.
#include <gtest/gtest.h>

#include "host/Forms.h"
#include "host/Streaming.h"
#include "tests/host/DataSetFixture.h"

using namespace hosttest;

// The prefix appears when a component is passed and that component has a name. DS goes through
// both states here: unnamed at first, then "Orders", which puts "Orders: " in front of the
// formatted text.
TEST(DatabaseErrors, NamedComponentsPrefixTheMessage) {
  TMemDataSet DS;
  try {
    DatabaseError("plain");
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, "plain");
  }
  try {
    DatabaseError("unnamed", &DS);
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, "unnamed");
  }
  DS.SetName("Orders");
  try {
    DatabaseErrorFmt(SFieldNotFound, &DS, "X");
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, "Orders: Field 'X' not found");
  }
  try {
    DatabaseErrorFmt(SFieldReadOnly, std::string("Y"));
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, "Field 'Y' cannot be modified");
  }
  // Closed and open datasets refuse what needs the other state.
  try {
    DS.First();
    // FAIL records a failure and returns from the test, so a call that does not throw cannot slip
    // past the catch block unnoticed.
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, "Orders: Cannot perform this operation on a closed dataset");
  }
  DS.SetColumns({{"ID", ftInteger}});
  DS.Open();
  try {
    DS.SetColumns({});
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, "Orders: Cannot perform this operation on an open dataset");
  }
}

// A parameter created as ftUnknown starts unbound. SetValue binds it and derives the type from the
// kind of variant, so 7 gives ftInteger, while 1 shifted left by 40, too large for 32 bits, is
// passed as a 64-bit value and gives ftLargeint.
TEST(Params, SettingAValueBindsItAndTakesTheTypeFromTheValue) {
  struct Case {
    Variant Value;
    TFieldType Type;
  };
  const Case Cases[] = {
      {7, ftInteger},
      {Variant::FromInt64(1ll << 40), ftLargeint},
      {2.5, ftFloat},
      {"s", ftString},
      {true, ftBoolean},
      {Variant::FromDate(36526.5), ftDateTime},
      {VarByteArrayOf("ab"), ftBlob},
      {Variant::FromSmallint(3), ftSmallint},
  };
  for (const Case& C : Cases) {
    // A new list for each case, so that the type comes from this value and not from an earlier
    // one.
    TParams L;
    TParam* P = L.CreateParam(ftUnknown, "p", ptInput);
    EXPECT_FALSE(P->GetBound());
    P->SetValue(C.Value);
    EXPECT_TRUE(P->GetBound());
    EXPECT_EQ(P->GetDataType(), C.Type);
    EXPECT_TRUE(P->GetValue() == C.Value);
    // Clear drops the value but keeps type and binding, so a null can still be passed as a typed
    // parameter.
    P->Clear();
    EXPECT_TRUE(P->IsNull());
    EXPECT_EQ(P->GetDataType(), C.Type);
    EXPECT_TRUE(P->GetBound());
  }
}

TEST(Params, ListsFindByNameIgnoringCaseAndOwnTheirMembers) {
  TParams L;
  L.CreateParam(ftInteger, "Id", ptInput)->SetAsInteger(5);
  L.CreateParam(ftString, "Name", ptOutput);
  EXPECT_EQ(L.ParamByName("ID")->GetAsInteger(), 5);
  EXPECT_EQ(L.FindParam("missing"), nullptr);
  try {
    L.ParamByName("missing");
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, "Parameter 'missing' not found");
  }
  // Names and array elements pair up by position: "name" gets "x" and "id" gets 9. Reading back in
  // the other order shows that the names, not the list order, decide which parameter is meant.
  L.SetParamValues("name;id", VarArrayOf({"x", 9}));
  Variant V = L.GetParamValues("Id;Name");
  EXPECT_EQ(V.GetElement(0).AsInteger(), 9);
  EXPECT_EQ(V.GetElement(1).AsString(), "x");

  TParams Copy;
  // Assign makes separate parameters, so the change to Copy below leaves L as it was and the two
  // lists stop being equal.
  Copy.Assign(&L);
  EXPECT_TRUE(Copy.IsEqual(L));
  Copy.ParamByName("name")->SetAsString("changed");
  EXPECT_FALSE(Copy.IsEqual(L));
  TParams Other;
  Other.CreateParam(ftString, "NAME", ptInput)->SetAsString("from other");
  // AssignValues matches by name without regard to case. "NAME" updates "Name", while "Id" has no
  // partner in Other and keeps its 9.
  Copy.AssignValues(Other);
  EXPECT_EQ(Copy.ParamByName("Name")->GetAsString(), "from other");
  EXPECT_EQ(Copy.ParamByName("Id")->GetAsInteger(), 9);

  // Deleting a parameter also takes it out of its list. One entry is left, which makes index 1 out
  // of range.
  delete L.ParamByName("Id");
  EXPECT_EQ(L.GetCount(), 1);
  EXPECT_THROW(L.GetItem(1), EListError);
}

TEST(Params, DatesAndTimesKeepOnlyTheirPartAndFieldsAssignTheirValue) {
  TParams L;
  TParam* P = L.CreateParam(ftUnknown, "d", ptInput);
  // A date-time is a day number plus a fraction of a day, so 12:30 adds about 0.5208. SetAsDate
  // keeps the whole part and SetAsTime the fraction, and the type follows the last setter called.
  TDateTime DT = EncodeDate(2001, 5, 6) + EncodeTime(12, 30, 0, 0);
  P->SetAsDate(DT);
  EXPECT_EQ(P->GetAsDateTime(), EncodeDate(2001, 5, 6));
  P->SetAsTime(DT);
  EXPECT_DOUBLE_EQ(P->GetAsDateTime(), EncodeTime(12, 30, 0, 0));
  EXPECT_EQ(P->GetDataType(), ftTime);

  auto DS = MakeRows(1);
  DS->Open();
  // AssignField takes over the field's name and type as well as its value, so the parameter "d" is
  // called "NAME" afterwards.
  P->AssignField(DS->FieldByName("NAME"));
  EXPECT_EQ(P->GetName(), "NAME");
  EXPECT_EQ(P->GetDataType(), ftString);
  EXPECT_EQ(P->GetAsString(), "row1");
  // Fields can be written only in an editing state, so the edit has to start before Clear. Cancel
  // at the end throws both changes away.
  DS->Edit();
  DS->FieldByName("NAME")->Clear();
  P->AssignField(DS->FieldByName("NAME"));
  EXPECT_TRUE(P->IsNull());
  P->SetAsString("back");
  DS->FieldByName("NAME")->Assign(P);
  EXPECT_EQ(DS->FieldByName("NAME")->GetAsString(), "back");
  DS->Cancel();
}

TEST(IndexDefs, FindByNameAndByLeadingFields) {
  TIndexDefs L;
  L.Add("PK", "ID", {ixPrimary, ixUnique});
  auto* ByName = L.Add("BYNAME", "LAST;FIRST", {});
  ByName->SetDescFields("FIRST");
  EXPECT_EQ(L.Find("pk")->GetOptions(), (TIndexOptions{ixPrimary, ixUnique}));
  // The match is on whole leading field names, ignoring case. "last" fits the start of
  // "LAST;FIRST", while "LA" is just part of a name and finds nothing.
  EXPECT_EQ(L.FindIndexForFields("last"), ByName);
  EXPECT_EQ(L.FindIndexForFields("LAST;FIRST"), ByName);
  EXPECT_EQ(L.FindIndexForFields("LA"), nullptr);
  // Find raises for an unknown name, whereas FindIndexForFields answers with nullptr, so callers
  // of the two must handle a miss differently.
  EXPECT_THROW(L.Find("none"), EDatabaseError);
  TIndexDef Alone(nullptr, "order", "A;C");
  Alone.SetDescFields("B");
  TIndexDefs Copy;
  Copy.Assign(&L);
  EXPECT_EQ(Copy.GetCount(), 2);
  EXPECT_EQ(Copy[1]->GetDescFields(), "FIRST");
  delete ByName;
  EXPECT_EQ(L.GetCount(), 1);
}

TEST(ProviderSupport, TheBaseDatasetAnswersWithTheFrameworksDefaults) {
  auto DS = MakeRows(1);
  DS->SetName("Rows");
  DS->Open();
  EXPECT_EQ(DS->PSGetQuoteChar(), "\"");
  EXPECT_FALSE(DS->PSIsSQLBased());
  EXPECT_FALSE(DS->PSIsSQLSupported());
  EXPECT_FALSE(DS->PSInTransaction());
  EXPECT_EQ(DS->PSGetTableName(), "");
  EXPECT_EQ(DS->PSGetParams(), nullptr);
  EXPECT_EQ(DS->PSGetDefaultOrder(), nullptr);
  EXPECT_EQ(DS->PSGetIndexDefs(), nullptr);
  EXPECT_FALSE(DS->PSUpdateRecord(ukModify, nullptr));
  EXPECT_EQ(DS->PSGetKeyFields(), "");
  DS->FieldByName("ID")->SetProviderFlags({pfInKey, pfInWhere});
  DS->FieldByName("NAME")->SetProviderFlags({pfInKey});
  // Key fields are those flagged pfInKey, joined with semicolons in field order. NAME counts
  // without pfInWhere, and before the flags were set the answer was empty.
  EXPECT_EQ(DS->PSGetKeyFields(), "ID;NAME");
  EXPECT_THROW(DS->PSExecute(), EDatabaseError);
  EXPECT_THROW(DS->PSExecuteStatement("delete from t", nullptr), EDatabaseError);
  EXPECT_THROW(DS->PSSetCommandText("select 1"), EDatabaseError);
  // Clearing is accepted where setting is refused: an empty command text and an empty parameter
  // list pass, but "select 1" and a list with one parameter raise.
  DS->PSSetCommandText("");
  TParams Empty, One;
  One.CreateParam(ftInteger, "a", ptInput);
  DS->PSSetParams(&Empty);
  EXPECT_THROW(DS->PSSetParams(&One), EDatabaseError);
  // The transaction calls and the reset have no result to check; the test requires just that they
  // do not raise.
  DS->PSStartTransaction();
  DS->PSEndTransaction(true);
  DS->PSReset();

  EDatabaseError Cause("deadlock");
  EUpdateError Prev("earlier", "", 42, 0, nullptr);
  auto U = DS->PSGetUpdateException(&Cause, &Prev);
  ASSERT_NE(U, nullptr);
  EXPECT_EQ(U->Message, "deadlock");
  EXPECT_EQ(U->ErrorCode, 0);
  EXPECT_EQ(U->PreviousError, 42);
  // The new exception holds the address of Cause, a local variable here, so Cause must live as
  // long as U is used. The code 42 given to Prev comes back as PreviousError, and without a
  // previous error that is 0.
  EXPECT_EQ(U->OriginalException, &Cause);
  EXPECT_EQ(DS->PSGetUpdateException(&Cause, nullptr)->PreviousError, 0);
}

TEST(DataSetLoading, AnActiveDatasetReadFromAFormOpensWhenLoaded) {
  auto DS = MakeRows(2);
  // While csLoading is set, SetActive(true) is just remembered. GetActive stays false until Loaded
  // carries out the open.
  DS->SetComponentStateFlag(csLoading, true);
  DS->SetActive(true);
  EXPECT_FALSE(DS->GetActive());
  DS->Loaded();
  EXPECT_TRUE(DS->GetActive());
  EXPECT_EQ(DS->FieldByName("ID")->GetAsInteger(), 1);
}

TEST(DataSetLoading, AFailedOpenWhileDesigningGoesToTheApplication) {
  auto DS = MakeRows(2);
  // Opening reads the first row, so a failure at row 0 makes the open itself fail.
  DS->FailAtRow = 0;
  std::string Seen;
  // Application is shared by the whole program. The old handler must be put back before Seen goes
  // out of scope, because the lambda refers to it.
  auto Saved = Application->OnException;
  Application->OnException = [&](TObject* Sender, const std::exception& E) {
    EXPECT_EQ(Sender, DS.get());
    Seen = E.what();
  };
  DS->SetDesigning(true);
  DS->SetComponentStateFlag(csLoading, true);
  DS->SetActive(true);
  EXPECT_NO_THROW(DS->Loaded());
  Application->OnException = Saved;
  EXPECT_EQ(Seen, "Row 0 cannot be read");
  EXPECT_FALSE(DS->GetActive());
  // Outside the designer the error reaches the caller.
  auto Run = MakeRows(1);
  Run->FailAtRow = 0;
  Run->SetComponentStateFlag(csLoading, true);
  Run->SetActive(true);
  EXPECT_THROW(Run->Loaded(), EDatabaseError);
}

namespace hosttest {
// Registers the class by name so that the reader can create a TMemDataSet from form text. The
// empty body adds no properties to those of TDataSet.
HOST_REGISTER_CLASS(TMemDataSet, TDataSet) {}
}  // namespace hosttest

TEST(DataSetStreaming, SourcesAndPersistentFieldsRoundTripThroughAFormFile) {
  TComponent Root(nullptr);
  Root.SetName("Form1");
  // Root owns the components created with it as owner and frees them, so they are not deleted
  // here.
  auto* Orders = new TMemDataSet(&Root);
  Orders->SetName("Orders");
  Orders->SetAutoCalcFields(false);
  auto* Src = new TDataSource(&Root);
  Src->SetName("OrdersSource");
  Src->SetDataSet(Orders);
  Src->SetAutoEdit(false);
  auto* Id = new TIntegerField(&Root);
  Id->SetName("OrdersID");
  Id->SetFieldName("ID");
  Id->SetRequired(true);
  Id->SetDisplayLabel("Order");
  Id->SetDataSet(Orders);
  std::string Text = ComponentToString(&Root);
  EXPECT_NE(Text.find("DataSet = Orders"), std::string::npos) << Text;
  EXPECT_NE(Text.find("AutoCalcFields = False"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Active"), std::string::npos) << Text;  // the default is not written

  TComponent Copy(nullptr);
  TStringStream S(Text);
  ReadComponentInto(S, &Copy);
  auto* O2 = dynamic_cast<TMemDataSet*>(Copy.FindComponent("Orders"));
  auto* S2 = dynamic_cast<TDataSource*>(Copy.FindComponent("OrdersSource"));
  auto* F2 = dynamic_cast<TIntegerField*>(Copy.FindComponent("OrdersID"));
  ASSERT_TRUE(O2 && S2 && F2);
  // References are written as names and resolved among the new components, so the copied source
  // must point at the copied dataset and not at Orders.
  EXPECT_EQ(S2->GetDataSet(), O2);
  EXPECT_FALSE(S2->GetAutoEdit());
  EXPECT_FALSE(O2->GetAutoCalcFields());
  EXPECT_EQ(F2->GetDataSet(), O2);
  EXPECT_EQ(O2->FindField("id"), F2);
  EXPECT_TRUE(F2->GetRequired());
  EXPECT_EQ(F2->GetDisplayName(), "Order");
  // The streamed field binds to the column when the dataset opens.
  O2->SetColumns({{"ID", ftInteger}});
  O2->AddRow({12});
  O2->Open();
  EXPECT_EQ(F2->GetAsInteger(), 12);
  // Still one field: the open used the streamed field for the ID column and did not create a
  // second one.
  EXPECT_EQ(O2->GetFieldCount(), 1);
}

TEST(DataSetStreaming, AnOpenDatasetIsWrittenActiveAndOpensAfterReading) {
  TComponent Root(nullptr);
  Root.SetName("Form1");
  auto* Orders = new TMemDataSet(&Root);
  Orders->SetName("Orders");
  Orders->Open();
  std::string Text = ComponentToString(&Root);
  EXPECT_NE(Text.find("Active = True"), std::string::npos) << Text;
  TComponent Copy(nullptr);
  TStringStream S(Text);
  ReadComponentInto(S, &Copy);
  auto* O2 = dynamic_cast<TMemDataSet*>(Copy.FindComponent("Orders"));
  ASSERT_NE(O2, nullptr);
  EXPECT_TRUE(O2->GetActive());
}

TEST(FieldNameLists, ExtractingNamesKeepsEmptyItemsSoTwoListsStayInStep) {
  struct Case {
    const char* List;
    std::vector<std::string> Names;
  };
  // Blanks around a name are trimmed. An empty item before or between separators is kept, but a
  // closing separator adds none: for "A;" the first call returns "A" and moves Pos to 2, the
  // length of the list, so the loop ends.
  const Case Cases[] = {
      {"", {}}, {"A", {"A"}}, {" A ; B", {"A", "B"}}, {"A;;C", {"A", "", "C"}}, {"A;", {"A"}}, {";B", {"", "B"}},
  };
  for (const Case& C : Cases) {
    std::string_view L = C.List;
    std::vector<std::string> Got;
    size_t Pos = 0;
    while (Pos < L.size()) Got.push_back(ExtractFieldName(L, Pos));
    EXPECT_EQ(Got, C.Names) << C.List;
    // Past the end it keeps answering "" without moving on.
    EXPECT_EQ(ExtractFieldName(L, Pos), "") << C.List;
    EXPECT_EQ(Pos, L.size()) << C.List;
  }
  // The plain splitter drops the empty items.
  EXPECT_EQ(SplitNameList("A;;C"), (std::vector<std::string>{"A", "C"}));
}
