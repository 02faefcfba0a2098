// Provider support on the real stack: the transaction bracket, parameters as the framework's
// list, table and default order, statements run for a provider, and the framework's provider
// reading a dataset and applying a batch of changes with one conflict.
#include <gtest/gtest.h>

#include "host/Provider.h"
#include "tests/dataset/DatasetDb.h"

namespace qor::testing {
namespace {

using host::Variant;

class DatasetProvider : public DatasetDb {
 protected:
  void SetUp() override {
    DatasetDb::SetUp();
    Session->SetKeepConnection(false);
  }
  std::string NameOf(int Id) { return VarToStr(Scalar("SELECT name FROM t WHERE id = " + std::to_string(Id))); }
};

TEST_F(DatasetProvider, TransactionBracketHoldsTheSessionAndReleasesIt) {
  MakeNumbers(3);
  Session->Close();
  TAsaDataset* D = Query("SELECT id, name FROM t");
  D->PSStartTransaction();
  EXPECT_TRUE(Session->GetConnected());
  EXPECT_TRUE(D->PSInTransaction());
  EXPECT_EQ(D->GetUsageFlags(), 1u << 4);
  // A second bracket is refused and leaves the first one its flag.
  EXPECT_THROW(D->PSStartTransaction(), EQuorException);
  EXPECT_EQ(D->GetUsageFlags(), 1u << 4);
  D->PSEndTransaction(true);
  EXPECT_FALSE(D->PSInTransaction());
  EXPECT_EQ(D->GetUsageFlags(), 0u);
  EXPECT_FALSE(Session->GetConnected());

  TAsaDataset NoSession;
  EXPECT_THROW(NoSession.PSStartTransaction(), EQuorException);
  EXPECT_EQ(NoSession.GetUsageFlags(), 0u);
}

TEST_F(DatasetProvider, ParametersTableAndOrderForTheProvider) {
  TAsaDataset* D = Query("SELECT a, b, c FROM t WHERE a = :a AND b = :b ORDER BY a, b DESC, c");
  D->ParamByName("a")->SetAsInteger(5);
  D->ParamByName("a")->SetParamType(qptInput);
  D->ParamByName("b")->SetAsString("x");
  D->ParamByName("b")->SetParamType(qptInputOutput);
  host::TParams* P = D->PSGetParams();
  ASSERT_EQ(P->GetCount(), 2);
  EXPECT_EQ(P->Items(0)->GetName(), "a");
  EXPECT_EQ(P->Items(0)->GetParamType(), host::ptInput);
  EXPECT_EQ(P->Items(0)->GetValue().AsInteger(), 5);
  EXPECT_EQ(P->Items(1)->GetParamType(), host::ptInputOutput);
  EXPECT_EQ(P->Items(1)->GetValue().AsString(), "x");
  EXPECT_EQ(D->PSGetTableName(), "t");
  EXPECT_TRUE(D->PSIsSQLBased());
  EXPECT_EQ(D->PSGetQuoteChar(), "\"");

  // An empty list keeps the parameters; a full one replaces them.
  host::TParams Empty;
  D->PSSetParams(&Empty);
  EXPECT_EQ(D->GetParamsCount(), 2);
  host::TParams One;
  One.CreateParam(host::ftInteger, "z", host::ptOutput)->SetValue(Variant(9));
  D->PSSetParams(&One);
  ASSERT_EQ(D->GetParamsCount(), 1);
  EXPECT_EQ(D->ParamByName("z")->GetParamType(), qptOutput);

  // The default order comes from ORDER BY at open.
  Exec({"CREATE TABLE t (a INT, b INT, c INT)"});
  TAsaDataset* O = Query("SELECT a, b, c FROM t ORDER BY a, b DESC, c");
  EXPECT_EQ(O->PSGetDefaultOrder(), nullptr);
  O->Open();
  std::unique_ptr<host::TIndexDef> Order = O->PSGetDefaultOrder();
  ASSERT_NE(Order, nullptr);
  EXPECT_EQ(Order->GetFields(), "a;c");
  EXPECT_EQ(Order->GetDescFields(), "b");

  // An empty command text changes nothing; another one replaces the text.
  O->PSSetCommandText("");
  EXPECT_TRUE(O->GetActive());
  O->PSSetCommandText("SELECT c FROM t");
  EXPECT_FALSE(O->GetActive());
  EXPECT_EQ(O->GetSQLText(), "SELECT c FROM t\n");
  // The same text again starts afresh too: the dataset is closed and unprepared.
  O->Open();
  O->PSSetCommandText("SELECT c FROM t");
  EXPECT_FALSE(O->GetActive());
  EXPECT_FALSE(O->GetPrepared());
}

TEST_F(DatasetProvider, ExecuteStatementWithAndWithoutAResultLeavesNothingBehind) {
  MakeNumbers(5);
  TAsaDataset* D = Query("SELECT id, name FROM t");
  host::TParams P;
  P.CreateParam(host::ftInteger, "lo", host::ptInput)->SetValue(Variant(3));
  EXPECT_EQ(D->PSExecuteStatement("UPDATE t SET name = 'big' WHERE id >= :lo", &P), 3);
  EXPECT_EQ(NameOf(4), "big");
  EXPECT_EQ(D->GetUsageFlags(), 0u);

  host::TDataSet* R = nullptr;
  D->PSExecuteStatement("SELECT id FROM t WHERE id >= :lo ORDER BY id", &P, &R);
  ASSERT_NE(R, nullptr);
  std::unique_ptr<host::TDataSet> Owned(R);
  EXPECT_TRUE(R->GetActive());
  EXPECT_EQ(R->FieldByName("id")->GetAsInteger(), 3);
  Owned.reset();

  host::TDataSet* Failed = nullptr;
  EXPECT_THROW(D->PSExecuteStatement("SELECT nosuch FROM t", nullptr, &Failed), EQuorDatasetError);
  EXPECT_EQ(Failed, nullptr);
  EXPECT_THROW(D->PSExecuteStatement("UPDATE nosuch SET x = 1", nullptr), EQuorDatasetError);
  EXPECT_EQ(D->GetUsageFlags(), 0u);
  EXPECT_FALSE(Session->GetConnected());
}

TEST_F(DatasetProvider, TheProviderReadsAndAppliesABatchWithOneConflict) {
  MakeNumbers(10);
  TAsaDataset* D = Query("SELECT id, name FROM t ORDER BY id");
  host::TDataSetProvider Provider;
  Provider.SetDataSet(D);
  host::TDataPacket First = Provider.GetRecords(4);
  ASSERT_EQ(First.Rows.size(), 4u);
  EXPECT_EQ(First.Rows[3][1].AsString(), "n4");
  host::TDataPacket Rest = Provider.GetRecords(-1);
  EXPECT_EQ(Rest.Rows.size(), 6u);
  EXPECT_TRUE(Rest.Eof);
  D->FieldByName("id")->SetProviderFlags({host::pfInUpdate, host::pfInWhere, host::pfInKey});

  // Another user changes row 2 after it was read.
  Exec({"UPDATE t SET name = 'theirs' WHERE id = 2"}, OtherConnection());
  const Variant E;
  const std::vector<host::TDeltaRecord> Delta = {
      {host::ukModify, {1, "n1"}, {E, "one"}},
      {host::ukModify, {2, "n2"}, {E, "two"}},  // conflicts: the row is not as read
      {host::ukInsert, {}, {11, "eleven"}},
      {host::ukDelete, {3, "n3"}, {}},
  };
  // Nothing tolerated: all rolled back.
  EXPECT_EQ(Provider.ApplyUpdates(Delta, 0), 1);
  EXPECT_EQ(NameOf(1), "n1");
  EXPECT_EQ(Scalar("SELECT count(*) FROM t").AsInteger(), 10);
  EXPECT_FALSE(D->PSInTransaction());

  // Any number tolerated: the rest is committed, the conflict reported.
  EXPECT_EQ(Provider.ApplyUpdates(Delta, -1), 1);
  ASSERT_EQ(Provider.Failures().size(), 1u);
  EXPECT_EQ(Provider.Failures()[0].Index, 1);
  EXPECT_EQ(Provider.Failures()[0].Error->Message, "Record not found or changed by another user");
  EXPECT_EQ(NameOf(1), "one");
  EXPECT_EQ(NameOf(2), "theirs");
  EXPECT_EQ(NameOf(11), "eleven");
  EXPECT_EQ(Scalar("SELECT count(*) FROM t WHERE id = 3").AsInteger(), 0);
  EXPECT_EQ(Scalar("SELECT count(*) FROM t", OtherConnection()).AsInteger(), 10);

  // A database error reaches the provider as an update error with the database's code.
  EXPECT_EQ(Provider.ApplyUpdates({{host::ukInsert, {}, {1, "dup"}}}, -1), 1);
  ASSERT_EQ(Provider.Failures().size(), 1u);
  EXPECT_LT(Provider.Failures()[0].Error->ErrorCode, 0);

  // The reading dataset still browses; a reset shows the applied rows.
  EXPECT_TRUE(D->GetActive());
  Provider.Reset();
  host::TDataPacket After = Provider.GetRecords(-1);
  ASSERT_EQ(After.Rows.size(), 10u);
  EXPECT_EQ(After.Rows[0][1].AsString(), "one");
  EXPECT_EQ(After.Rows[9][0].AsInteger(), 11);
}

}  // namespace
}  // namespace qor::testing
