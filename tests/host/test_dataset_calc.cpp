// Calculated and lookup fields, the default Locate and Lookup, master/detail
// driven through a data link, and circular links.
#include <gtest/gtest.h>

#include "tests/host/DataSetFixture.h"

using namespace hosttest;

namespace {

// Persistent fields for every column, so calculated fields can join them.
void CreatePersistentFields(TMemDataSet& DS) {
  // The definitions have to be filled first, because the loop takes its count from them. The
  // dataset is still closed at this point.
  DS.GetFieldDefs()->Update();
  for (int i = 0; i < DS.GetFieldDefs()->GetCount(); ++i) DS.GetFieldDefs()->GetItem(i)->CreateField(&DS);
}

// Name, kind and size are set before SetDataSet attaches the field, so the dataset receives a
// fully described field. A Size of 0 leaves the field's own default, as the integer fields need.
// The tests keep the returned pointer for reading and do not delete it.
template <class F>
F* AddField(TDataSet& DS, const std::string& Name, TFieldKind Kind, int Size = 0) {
  auto* Fld = new F(&DS);
  Fld->SetFieldName(Name);
  Fld->SetFieldKind(Kind);
  if (Size) Fld->SetSize(Size);
  Fld->SetDataSet(&DS);
  return Fld;
}

// The dataset is returned closed. Other tests rely on the details of these rows: the keys rise in
// steps of 10, and Carol's missing city gives the search for Null something to find.
std::unique_ptr<TMemDataSet> Customers() {
  auto C = std::make_unique<TMemDataSet>();
  C->SetColumns({{"CID", ftInteger}, {"CNAME", ftString, 20}, {"CITY", ftString, 20}});
  C->AddRow({10, "Alice", "Oslo"});
  C->AddRow({20, "Bob", "Rome"});
  C->AddRow({30, "Carol", Null()});
  return C;
}

}  // namespace

TEST(DataSetCalcFields, AreComputedForEveryFetchedRecordAndCannotBeWrittenWhileBrowsing) {
  auto DS = MakeRows(4);
  CreatePersistentFields(*DS);
  auto* Upper = AddField<TStringField>(*DS, "UPPER", fkCalculated, 20);
  auto* Len = AddField<TIntegerField>(*DS, "LEN", fkCalculated);
  int Calls = 0;
  DS->OnCalcFields = [&](TDataSet* D) {
    ++Calls;
    // The special state is what lets the handler assign to calculated fields; the same assignment
    // is refused in browse state at the end of this test.
    EXPECT_EQ(D->GetState(), dsCalcFields);
    std::string N = D->FieldByName("NAME")->GetAsString();
    D->FieldByName("UPPER")->SetAsString(UpperCase(N));
    D->FieldByName("LEN")->SetAsInteger(static_cast<int32_t>(N.size()));
  };
  DS->Open();
  EXPECT_GT(DS->GetCalcFieldsSize(), 0);
  std::vector<std::string> Seen;
  for (DS->First(); !DS->GetEof(); DS->Next()) Seen.push_back(Upper->GetAsString() + "/" + Len->GetAsString());
  EXPECT_EQ(Seen, (std::vector<std::string>{"ROW1/4", "ROW2/4", "ROW3/4", "ROW4/4"}));
  // This is a lower bound: the four records need a call each, but a record may be calculated more
  // than once.
  EXPECT_GE(Calls, 4);
  EXPECT_EQ(DS->GetState(), dsBrowse);
  EXPECT_THROW(Upper->SetAsString("x"), EDatabaseError);
}

TEST(DataSetCalcFields, EditsRecomputeThemOnlyWithAutoCalcFieldsAndKeepTheEditModified) {
  for (bool Auto : {true, false}) {
    SCOPED_TRACE(Auto);
    auto DS = MakeRows(2);
    CreatePersistentFields(*DS);
    auto* Upper = AddField<TStringField>(*DS, "UPPER", fkCalculated, 20);
    DS->OnCalcFields = [](TDataSet* D) {
      D->FieldByName("UPPER")->SetAsString(UpperCase(D->FieldByName("NAME")->GetAsString()));
    };
    DS->SetAutoCalcFields(Auto);
    DS->Open();
    DS->Edit();
    DS->FieldByName("NAME")->SetAsString("abc");
    // With the option on, changing NAME runs the handler at once. With it off, the field keeps the
    // value calculated from "row1" when the record was fetched.
    EXPECT_EQ(Upper->GetAsString(), Auto ? "ABC" : "ROW1");
    EXPECT_TRUE(DS->GetModified());
    DS->Next();  // posts because the record is modified
    EXPECT_EQ(DS->StoredValue(0, 1).AsString(), "abc");
    // Returning to the posted record shows the recalculated value in both modes, so the option
    // affects what is seen during the edit and not the final result.
    DS->Prior();
    EXPECT_EQ(Upper->GetAsString(), "ABC");
  }
}

TEST(DataSetLookupFields, TakeTheValueFromTheLookupDatasetWithoutMovingIt) {
  auto Cust = Customers();
  Cust->Open();
  // The cursor is parked on customer 30, which no order refers to. If a lookup moved it to 20 or
  // 10, the check on CID further down would fail.
  Cust->Last();
  auto Orders = std::make_unique<TMemDataSet>();
  Orders->SetColumns({{"OID", ftInteger}, {"CUST_ID", ftInteger}});
  Orders->AddRow({1, 20});
  // Key 99 matches no customer and the next order has no key at all; both must give a null name
  // and not an error.
  Orders->AddRow({2, 99});
  Orders->AddRow({3, Null()});
  Orders->AddRow({4, 10});
  CreatePersistentFields(*Orders);
  auto* Name = AddField<TStringField>(*Orders, "CUST_NAME", fkLookup, 20);
  Name->SetLookupDataSet(Cust.get());
  Name->SetKeyFields("CUST_ID");
  Name->SetLookupKeyFields("CID");
  Name->SetLookupResultField("CNAME");
  Orders->Open();
  std::vector<std::string> Names;
  for (Orders->First(); !Orders->GetEof(); Orders->Next())
    Names.push_back(Name->IsNull() ? "<null>" : Name->GetAsString());
  EXPECT_EQ(Names, (std::vector<std::string>{"Bob", "<null>", "<null>", "Alice"}));
  // Through the lookup dataset's own Lookup, which a database dataset overrides.
  EXPECT_GE(Cust->LookupCalls, 4);
  EXPECT_EQ(Cust->FieldByName("CID")->GetAsInteger(), 30);
  EXPECT_TRUE(Name->GetLookup());

  // A closed lookup dataset gives null values rather than errors.
  Cust->Close();
  // This order showed "Bob" while the customers were open, so a null now proves that the value was
  // worked out again.
  Orders->First();
  EXPECT_TRUE(Name->IsNull());
  // Destroying it clears the reference.
  Cust.reset();
  // Orders and its field are still alive here, so without this clearing the field would keep a
  // dangling pointer.
  EXPECT_EQ(Name->GetLookupDataSet(), nullptr);
}

TEST(DataSetLookupFields, IncompleteLookupInformationRefusesToOpen) {
  auto Cust = Customers();
  auto Orders = MakeRows(1);
  CreatePersistentFields(*Orders);
  auto* Name = AddField<TStringField>(*Orders, "CUST_NAME", fkLookup, 20);
  Name->SetLookupDataSet(Cust.get());
  // The lookup key fields and the result field are still unset, which makes the description
  // incomplete.
  Name->SetKeyFields("ID");
  try {
    Orders->Open();
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, "Lookup information for field 'CUST_NAME' is incomplete");
  }
  EXPECT_FALSE(Orders->GetActive());
  // Looking up in itself would recurse: refused as a circular link.
  Name->SetLookupDataSet(Orders.get());
  // The missing settings are filled in so that the reference to itself is the reason left for
  // refusing.
  Name->SetLookupKeyFields("ID");
  Name->SetLookupResultField("NAME");
  EXPECT_THROW(Orders->Open(), EDatabaseError);
}

TEST(DataSetLocate, FindsRecordsByOneOrMoreFieldsWithTheOptions) {
  struct Case {
    const char* Fields;
    Variant Values;
    TLocateOptions Options;
    bool Found;
    int Id;  // the current record afterwards
  };
  // Values for several fields come as an array matched by position. Comparison goes across types,
  // so the text "20" finds the integer 20. Options combine: "car" needs both of them to find
  // "Carol".
  const std::vector<Case> Cases = {
      {"CNAME", "Bob", {}, true, 20},
      {"CNAME", "bob", {}, false, 10},
      {"CNAME", "bob", {loCaseInsensitive}, true, 20},
      {"CNAME", "Car", {}, false, 10},
      {"CNAME", "Car", {loPartialKey}, true, 30},
      {"CNAME", "car", {loPartialKey, loCaseInsensitive}, true, 30},
      {"CNAME;CITY", VarArrayOf({"Bob", "Rome"}), {}, true, 20},
      {"CNAME;CITY", VarArrayOf({"Bob", "Oslo"}), {}, false, 10},
      {"CITY", Null(), {}, true, 30},
      {"CID", 30, {}, true, 30},
      {"CID", "20", {}, true, 20},
      {"CID", 31, {}, false, 10},
  };
  for (size_t i = 0; i < Cases.size(); ++i) {
    const Case& C = Cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << C.Fields);
    // A fresh dataset puts every case on customer 10 at the start, which is why a failed search
    // expects Id 10: the cursor must not have moved.
    auto Cust = Customers();
    Cust->Open();
    EXPECT_EQ(Cust->Locate(C.Fields, C.Values, C.Options), C.Found);
    EXPECT_EQ(Cust->FieldByName("CID")->GetAsInteger(), C.Id);
    // Navigation continues from wherever Locate left the dataset.
    Cust->Next();
    // Keys rise by 10 and end at 30, so after a hit on 20 the next is 30, while after 30 the
    // dataset stays on its last record.
    EXPECT_EQ(Cust->FieldByName("CID")->GetAsInteger(), std::min(C.Id + 10, 30));
  }
  auto Cust = Customers();
  Cust->Open();
  // A field name that does not exist is an error, unlike a value that is not found, which returns
  // false.
  EXPECT_THROW(Cust->Locate("NOPE", 1, {}), EDatabaseError);
}

TEST(DataSetLocate, LookupReturnsValuesAndKeepsTheCurrentRecord) {
  auto Cust = Customers();
  Cust->Open();
  // Starting on the middle record makes a cursor moved in either direction visible.
  Cust->Next();
  EXPECT_EQ(Cust->Lookup("CID", 30, "CNAME").AsString(), "Carol");
  // One result field gives a plain value; two give an array in the order they were asked for.
  Variant Both = Cust->Lookup("CNAME", "Alice", "CID;CITY");
  ASSERT_TRUE(Both.IsArray());
  EXPECT_EQ(Both.GetElement(0).AsInteger(), 10);
  EXPECT_EQ(Both.GetElement(1).AsString(), "Oslo");
  EXPECT_TRUE(Cust->Lookup("CID", 99, "CNAME").IsNull());
  EXPECT_EQ(Cust->FieldByName("CID")->GetAsInteger(), 20);
  // Moving on from 20 to 30 shows that Lookup also restored the position that navigation works
  // from, not just the field values.
  Cust->Next();
  EXPECT_EQ(Cust->FieldByName("CID")->GetAsInteger(), 30);
}

namespace {

// Keeps a detail dataset on the rows of the master's current key, reopening
// it whenever the master's record changes, and posts the detail's pending
// edit before the master moves.
class TDetailLink : public TDataLink {
 public:
  // Must be set before the link is attached to a data source, because the notifications use it
  // without a null check.
  TMemDataSet* Detail = nullptr;
  std::vector<std::vector<Variant>> AllRows;  // MASTER, LINE
  int Reopens = 0;

 protected:
  // Called for opening as well as closing; Refresh tells the two apart through GetActive.
  void ActiveChanged() override { Refresh(); }
  void CheckBrowseMode() override {
    if (Detail->GetActive()) Detail->CheckBrowseMode();
  }
  void RecordChanged(TField* Field) override {
    // A null Field means that the record as a whole changed. A change to one field leaves the
    // detail open and in place.
    if (!Field) Refresh();
  }

 private:
  // The old rows go first, so a master that is closed or empty leaves the detail closed and
  // without rows. Otherwise the rows whose first column equals the master's ID are copied in and
  // the detail is opened, even if none matched. With key 1 the rows "a" and "b" are copied and "c"
  // is skipped.
  void Refresh() {
    Detail->Close();
    Detail->ClearRows();
    if (!GetActive() || GetDataSet()->IsEmpty()) return;
    Variant Key = GetDataSet()->FieldByName("ID")->GetAsVariant();
    for (const auto& R : AllRows)
      if (R[0] == Key) Detail->AddRow(R);
    Detail->Open();
    ++Reopens;
  }
};

}  // namespace

TEST(DataSetMasterDetail, TheDetailFollowsTheMastersCurrentRecord) {
  auto Master = MakeRows(3);
  TMemDataSet Detail;
  Detail.SetColumns({{"MASTER", ftInteger}, {"LINE", ftString, 10}});
  TDataSource Src(nullptr);
  Src.SetDataSet(Master.get());
  // Declared after Detail and Src, so it is destroyed before them and cannot call into a detail
  // that is gone.
  TDetailLink Link;
  Link.Detail = &Detail;
  Link.AllRows = {{1, "a"}, {1, "b"}, {3, "c"}};
  Link.SetDataSource(&Src);
  Detail.MasterSource = &Src;

  // An empty result may mean a closed detail or an open one without rows, so the test checks
  // GetActive separately where that matters. Walking the rows also leaves the detail's cursor at
  // the end.
  auto Lines = [&] {
    std::vector<std::string> Out;
    if (!Detail.GetActive()) return Out;
    for (Detail.First(); !Detail.GetEof(); Detail.Next()) Out.push_back(Detail.FieldByName("LINE")->GetAsString());
    return Out;
  };
  Master->Open();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"a", "b"}));
  Master->Next();
  EXPECT_TRUE(Detail.GetActive());
  EXPECT_TRUE(Detail.IsEmpty());  // no lines for master 2: open but empty
  Master->Next();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"c"}));

  // A pending detail edit is posted before the master moves on.
  Detail.First();
  Detail.Edit();
  Detail.FieldByName("LINE")->SetAsString("edited");
  // The move triggers two steps in order: the link first makes the detail post its edit, and then
  // Refresh reloads it for master 1. The edited row lived in Detail's rows and not in AllRows, so
  // the check is on the state and the new rows.
  Master->First();
  EXPECT_EQ(Detail.GetState(), dsBrowse);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"a", "b"}));

  Master->Close();
  EXPECT_FALSE(Detail.GetActive());
}

TEST(DataSetMasterDetail, CircularLinksAreRefused) {
  auto Master = MakeRows(1);
  auto Detail = MakeRows(1);
  TDataSource MasterSrc(nullptr), DetailSrc(nullptr);
  MasterSrc.SetDataSet(Master.get());
  // This builds the chain that the checks follow: DetailSrc feeds from Detail, whose master source
  // feeds from Master.
  Detail->MasterSource = &MasterSrc;
  DetailSrc.SetDataSet(Detail.get());
  // MasterSrc leads to Master, and nothing leads on from there to Detail, so hanging Detail on it
  // is allowed.
  EXPECT_FALSE(Detail->IsLinkedTo(&MasterSrc));
  EXPECT_TRUE(Master->IsLinkedTo(&DetailSrc));  // the detail's chain reaches the master
  EXPECT_TRUE(DetailSrc.IsLinkedTo(Master.get()));
  // Feeding the master's own source from its detail closes the circle.
  try {
    MasterSrc.SetDataSet(Detail.get());
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, "Circular datalinks are not allowed");
  }
  // The refused assignment must leave the source on its former dataset and not half switched.
  EXPECT_EQ(MasterSrc.GetDataSet(), Master.get());
}
