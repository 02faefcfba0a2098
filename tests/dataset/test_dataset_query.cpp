// The query dataset: parameters taken from the SQL text, the text replaced, master/detail through
// a data source, statements without a result (ExecSQL), and procedures with several results.
#include <gtest/gtest.h>

#include <cstring>

#include "base/QorMessages.h"
#include "tests/dataset/DatasetDb.h"

namespace qor::testing {
namespace {

using host::Variant;

// Tests a dataset driven by its SQL text. Setting the text builds the parameter list, values are
// bound by name, and then either Open yields rows or ExecSQL runs the statement without a cursor.
// A detail dataset takes its open parameters from the master's current record and follows it when
// it moves. Failing calls are checked for what they leave behind as well as for the error: the
// dataset must end inactive or with its usage flags cleared.
class DatasetQuery : public DatasetDb {};

// Rewritten is null when the scan must leave the text as it was.
struct ScanCase {
  const char* Text;
  std::vector<std::string> Names;
  const char* Rewritten;
};

TEST_F(DatasetQuery, ParametersComeFromTheMarkersOfTheText) {
  // The rows cover a doubled colon, which becomes one colon and no parameter, colons inside either
  // kind of quotes, quoted names, repeated names, which each get their own entry with their case
  // kept, and a colon with no name after it.
  const ScanCase Cases[] = {
      {"select * from t where a = :a and b = ::b", {"a"}, "select * from t where a = :a and b = :b"},
      {"select * from t where at = '12:30' and x = :x", {"x"}, nullptr},
      {"select * from t where x = :\"my name\" and y = :'q'", {"my name", "q"}, nullptr},
      {"insert into t values (:a,:b);", {"a", "b"}, nullptr},
      {"select :id, :ID, :id from t", {"id", "ID", "id"}, nullptr},
      {"select ':' || \":x\" from t", {}, nullptr},
      {"select 1 from t where a = :", {}, nullptr},
  };
  TAsaDataset* D = Query("select 1");
  for (const ScanCase& C : Cases) {
    TQuorParams List(nullptr);
    std::string Text = C.Text;
    // CreateParams fills the list passed in and edits Text in place, so each case needs its own
    // copy.
    D->CreateParams(&List, Text);
    ASSERT_EQ(List.Count(), static_cast<int32_t>(C.Names.size())) << C.Text;
    for (size_t i = 0; i < C.Names.size(); ++i) {
      EXPECT_EQ(List.Items[i]->Name, C.Names[i]) << C.Text;
      EXPECT_EQ(List.Items[i]->Alias, C.Names[i]) << C.Text;
    }
    EXPECT_EQ(Text, C.Rewritten ? C.Rewritten : C.Text);
  }
}

TEST_F(DatasetQuery, ChangingTheTextKeepsTheValuesOfParametersThatStay) {
  TAsaDataset* D = Query("select :a, :b");
  ASSERT_EQ(D->GetParamsCount(), 2);
  D->ParamByName("b")->SetAsInteger(7);
  // Values are carried over by name, not by position: b moves from second to first and keeps 7,
  // while c starts unbound.
  D->GetSQL()->SetText("select :b, :c");
  ASSERT_EQ(D->GetParamsCount(), 2);
  EXPECT_EQ(D->ParamByName("b")->GetAsInteger(), 7);
  EXPECT_TRUE(D->ParamByName("b")->Bound);
  EXPECT_FALSE(D->ParamByName("c")->Bound);
  EXPECT_THROW(D->ParamByName("a"), EQuorException);
  D->SetParamCheck(false);
  D->GetSQL()->SetText("select :x");
  EXPECT_EQ(D->GetParamsCount(), 2) << "the list stays as the program built it";
  // An explicit reset reads the markers again even though the automatic check is off.
  D->ResetParamsList();
  ASSERT_EQ(D->GetParamsCount(), 1);
  EXPECT_EQ(D->GetParams()->Items[0]->Name, "x");
}

TEST_F(DatasetQuery, OpensWithParameterValuesAndTheSameTextDoesNotClose) {
  MakeNumbers(10);
  TAsaDataset* D = Query("SELECT id, name FROM t WHERE id > :low AND name <> :skip ORDER BY id");
  D->ParamByName("low")->SetAsInteger(6);
  D->ParamByName("skip")->SetAsString("n8");
  D->Open();
  std::vector<int> Ids;
  for (; !D->GetEof(); D->Next()) Ids.push_back(D->FieldByName("id")->GetAsInteger());
  // Ids above 6 are 7 to 10, and the name condition drops 8.
  EXPECT_EQ(Ids, (std::vector<int>{7, 9, 10}));
  host::TStringList Same;
  Same.SetText(D->GetSQL()->GetText());
  // Setting an identical text is no change, so the cursor stays open; the different text below
  // closes it and empties the parameter list.
  D->SetQuery(&Same);
  EXPECT_TRUE(D->GetActive());
  Same.SetText("SELECT id FROM t");
  D->SetQuery(&Same);
  EXPECT_FALSE(D->GetActive());
  EXPECT_EQ(D->GetParamsCount(), 0);
  D->Open();
  EXPECT_THROW(D->SetParamsList(D->GetParams()), host::EDatabaseError) << "only while closed";
}

TEST_F(DatasetQuery, ExecSQLRunsWithoutACursorAndCountsTheRows) {
  MakeNumbers(10);
  Session->Close();
  TAsaDataset* D = Query("UPDATE t SET name = :n WHERE id <= :k");
  D->ParamByName("n")->SetAsString("x");
  D->ParamByName("k")->SetAsInteger(4);
  // Taken after the session was closed, so an equal count later shows that ExecSQL gave back the
  // session it used.
  const int32_t Before = Session->GetSessionCount();
  D->ExecSQL();
  EXPECT_EQ(D->GetRowsAffected(), 4);
  EXPECT_EQ(Scalar("SELECT count(*) FROM t WHERE name = 'x'").AsInteger(), 4);
  EXPECT_FALSE(D->GetPrepared());
  EXPECT_EQ(D->GetUsageFlags(), 0);
  EXPECT_EQ(Session->GetSessionCount(), Before);
  D->GetSQL()->SetText("UPDATE nosuchtable SET a = 1");
  try {
    D->ExecSQL();
    FAIL();
  } catch (const EQuorDatasetError& E) {
    EXPECT_LT(E.ErrorCode, 0);
  }
  EXPECT_EQ(D->GetUsageFlags(), 0) << "released on failure";
  D->GetSQL()->SetText("SELECT 1");
  D->Open();
  // ExecSQL is refused while the dataset has an open result.
  EXPECT_THROW(D->ExecSQL(), host::EDatabaseError);
  D->Close();
  D->GetSQL()->Clear();
  try {
    D->ExecSQL();
    FAIL();
  } catch (const host::EDatabaseError& E) {
    EXPECT_EQ(E.Message, "No SQL statement available");
  }
}

// Ann has three orders, bob one and cid none. Order 12 is inserted last, so a correct list for ann
// also depends on the ORDER BY.
class DatasetMasterDetail : public DatasetDb {
 protected:
  void SetUp() override {
    DatasetDb::SetUp();
    Exec({"CREATE TABLE customers (cust_id INT PRIMARY KEY, name VARCHAR(20))",
          "CREATE TABLE orders (order_id INT PRIMARY KEY, cust_id INT, item VARCHAR(20))",
          "INSERT INTO customers VALUES (1, 'ann'), (2, 'bob'), (3, 'cid')",
          "INSERT INTO orders VALUES (10, 1, 'a1'), (11, 1, 'a2'), (20, 2, 'b1'), (12, 1, 'a3')"});
  }
  // Starts from First, so the result does not depend on the current position, and leaves the
  // dataset at its end.
  std::vector<std::string> Items(TAsaDataset* D) {
    std::vector<std::string> Out;
    host::TBookmarkStr Mark = D->GetBookmark();
    for (D->First(); !D->GetEof(); D->Next()) Out.push_back(D->FieldByName("item")->GetAsString());
    return Out;
  }
};

TEST_F(DatasetMasterDetail, TheDetailFollowsTheMastersRecord) {
  TAsaDataset* Master = Query("SELECT cust_id, name FROM customers ORDER BY cust_id");
  TAsaDataset* Detail = Query("SELECT order_id, item FROM orders WHERE cust_id = :cust_id ORDER BY order_id");
  host::TDataSource Source(nullptr);
  Source.SetDataSet(Master);
  // The link works by name: the parameter cust_id takes its value from the master's field cust_id.
  Detail->SetDataSource(&Source);
  EXPECT_EQ(Detail->GetDataSource(), &Source);
  Master->Open();
  Detail->Open();
  EXPECT_EQ(Items(Detail), (std::vector<std::string>{"a1", "a2", "a3"}));
  Detail->Next();
  Master->Next();
  // The detail stood at its end before the master moved, so record 1 shows that it was opened
  // anew.
  EXPECT_EQ(Detail->GetRecNo(), 1) << "the detail shows its first record";
  EXPECT_EQ(Items(Detail), (std::vector<std::string>{"b1"}));
  Master->Next();
  EXPECT_TRUE(Detail->GetActive());
  EXPECT_TRUE(Detail->IsEmpty()) << "no orders: empty but open";
  Master->First();
  EXPECT_EQ(Items(Detail).size(), 3u);
  // A value filled in from the master does not count as bound, which lets the next master record
  // replace it.
  EXPECT_FALSE(Detail->ParamByName("cust_id")->Bound);
  // A value the program gave is not overwritten by the master.
  Detail->Close();
  Detail->ParamByName("cust_id")->SetAsInteger(2);
  Detail->Open();
  Master->Next();
  Master->Next();
  // The master has gone from 1 to 3, yet the bound value 2 still selects bob's order.
  EXPECT_EQ(Items(Detail), (std::vector<std::string>{"b1"}));
  // No circular links.
  host::TDataSource DetailSource(nullptr);
  DetailSource.SetDataSet(Detail);
  // The detail already reads from this master, so linking back would close a loop; the refused
  // call leaves the master without a source.
  EXPECT_THROW(Master->SetDataSource(&DetailSource), host::EDatabaseError);
  EXPECT_EQ(Master->GetDataSource(), nullptr);
  Detail->SetDataSource(nullptr);
}

TEST_F(DatasetMasterDetail, AParameterWithoutAMasterFieldIsAnError) {
  // The alias hides cust_id, so the detail's parameter finds no field of its name and Open fails.
  TAsaDataset* Master = Query("SELECT cust_id AS other FROM customers");
  TAsaDataset* Detail = Query("SELECT item FROM orders WHERE cust_id = :cust_id");
  host::TDataSource Source(nullptr);
  Source.SetDataSet(Master);
  Detail->SetDataSource(&Source);
  Master->Open();
  EXPECT_THROW(Detail->Open(), host::EDatabaseError);
  EXPECT_FALSE(Detail->GetActive());
  EXPECT_EQ(Detail->GetUsageFlags(), 0);
  Detail->SetDataSource(nullptr);
}

TEST_F(DatasetQuery, ResumeTakesTheNextResultOfAProcedure) {
  // The two results differ in columns, so the field names tell which one is current.
  Exec({"CREATE PROCEDURE two() BEGIN SELECT 1 AS a, 'x' AS s; SELECT 2 AS b UNION ALL SELECT 3; END"});
  TAsaDataset* D = Query("CALL two()");
  EXPECT_THROW(D->Resume(), host::EDatabaseError);
  D->Open();
  ASSERT_TRUE(D->GetStillInProc());
  EXPECT_EQ(D->Fields(0)->GetFieldName(), "a");
  EXPECT_EQ(D->FieldByName("s")->GetAsString(), "x");
  // Resume replaces the fields and rows with those of the next result while the dataset stays
  // active.
  D->Resume();
  ASSERT_TRUE(D->GetActive());
  EXPECT_EQ(D->Fields(0)->GetFieldName(), "b");
  std::vector<int> Values;
  for (D->First(); !D->GetEof(); D->Next()) Values.push_back(D->Fields(0)->GetAsInteger());
  EXPECT_EQ(Values, (std::vector<int>{2, 3}));
  EXPECT_FALSE(D->GetCanModify()) << "a running procedure's result is not modifiable";
  try {
    D->Refresh();
    FAIL();
  } catch (const host::EDatabaseError& E) {
    EXPECT_EQ(E.Message, "Cannot perform this operation on a Stored Procedure");
  }
  // No result is left, so this call closes and unprepares the dataset; one more call is an error.
  D->Resume();
  EXPECT_FALSE(D->GetActive());
  EXPECT_FALSE(D->GetPrepared());
  try {
    D->Resume();
    FAIL();
  } catch (const host::EDatabaseError& E) {
    EXPECT_EQ(E.Message, "The Stored Procedure has completed");
  }
}

}  // namespace
}  // namespace qor::testing
