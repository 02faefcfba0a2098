// The provider over an in-memory dataset that plays a SQL database: it records the statements
// the provider generates and answers with a scripted number of rows.
#include <gtest/gtest.h>

#include <deque>

#include "host/Params.h"
#include "host/Provider.h"
#include "tests/host/MemDataSet.h"

namespace {

using namespace host;
using hosttest::TMemDataSet;

// One executed statement with its parameter values copied out, so they can be checked after the
// provider's TParams is gone.
struct TRun {
  std::string SQL;
  std::vector<Variant> Values;
};

class TSqlDataSet : public TMemDataSet {
 public:
  std::vector<TRun> Runs;
  std::deque<int> Answers;  // rows affected per statement; 1 when empty; -1 raises
  std::vector<std::string> Transactions;
  bool InTransaction = false;

  // The space in the name makes quoting necessary in the generated SQL.
  std::string PSGetTableName() override { return "order lines"; }
  bool PSInTransaction() override { return InTransaction; }
  void PSStartTransaction() override {
    Transactions.push_back("start");
    InTransaction = true;
  }
  void PSEndTransaction(bool Commit) override {
    Transactions.push_back(Commit ? "commit" : "rollback");
    InTransaction = false;
  }
  // The run is recorded before the answer is looked up, so a statement that raises still counts in
  // Runs. Each call uses up one answer.
  int PSExecuteStatement(const std::string& SQL, TParams* Params, TDataSet**) override {
    TRun R{SQL, {}};
    for (int I = 0; I < Params->GetCount(); ++I) R.Values.push_back(Params->Items(I)->GetValue());
    Runs.push_back(R);
    int A = 1;
    if (!Answers.empty()) {
      A = Answers.front();
      Answers.pop_front();
    }
    if (A < 0) DatabaseError("Primary key for table 'order lines' is not unique");
    return A;
  }
  // Gives every wrapped error the code 77 and passes on the code of the error before it, so the
  // first failure has PreviousError 0 and the second 77.
  std::unique_ptr<EUpdateError> PSGetUpdateException(Exception* E, EUpdateError* Prev) override {
    return std::make_unique<EUpdateError>(E->Message, "", 77, Prev ? Prev->ErrorCode : 0, E);
  }
};

class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DS.SetColumns({{"ID", ftInteger}, {"NAME", ftString, 20}, {"QTY", ftInteger}});
    for (int I = 1; I <= 5; ++I) DS.AddRow({I, "item" + std::to_string(I), I * 10});
    P.SetDataSet(&DS);
  }
  // Declared before P, so the provider is destroyed first, while its dataset still exists.
  TSqlDataSet DS;
  TDataSetProvider P;
};

TEST_F(ProviderTest, ReadsPacketsUntilTheEndAndStartsOverAfterReset) {
  // The dataset was never opened; reading the first packet has to open it.
  TDataPacket A = P.GetRecords(2);
  ASSERT_TRUE(DS.GetActive());
  EXPECT_EQ(A.FieldNames, (std::vector<std::string>{"ID", "NAME", "QTY"}));
  ASSERT_EQ(A.Rows.size(), 2u);
  EXPECT_EQ(A.Rows[1][1].AsString(), "item2");
  EXPECT_FALSE(A.Eof);
  TDataPacket B = P.GetRecords(2);
  EXPECT_EQ(B.Rows[0][0].AsInteger(), 3);
  // Five rows in packets of two leave one row here, and Eof is set with it. A further call gives
  // an empty packet.
  TDataPacket C = P.GetRecords(2);
  ASSERT_EQ(C.Rows.size(), 1u);
  EXPECT_TRUE(C.Eof);
  EXPECT_TRUE(P.GetRecords(2).Rows.empty());
  P.Reset();
  // A count of -1 asks for all remaining rows, and after Reset these start at row 1 again.
  TDataPacket All = P.GetRecords(-1);
  EXPECT_EQ(All.Rows.size(), 5u);
  EXPECT_EQ(All.Rows[0][0].AsInteger(), 1);
}

TEST_F(ProviderTest, GeneratedStatementsCarryValuesAsParametersOnly) {
  DS.Open();
  DS.FieldByName("ID")->SetProviderFlags({pfInUpdate, pfInWhere, pfInKey});
  // An unassigned Variant differs from Variant::Null(), which is a real null value.
  const Variant E;  // unchanged
  struct Case {
    TUpdateMode Mode;
    TDeltaRecord Change;
    std::string SQL;
    size_t Values;
  };
  // The first case has one new value and three old ones, hence four parameters, and the quote in
  // a'b never reaches the SQL. A null is matched with "is null" and takes no parameter; an
  // unassigned field is left out of an insert.
  const std::vector<Case> Cases = {
      {upWhereAll,
       {ukModify, {1, "a'b", 10}, {E, "x", E}},
       "update \"order lines\" set \"NAME\" = :P1 where \"ID\" = :P2 and \"NAME\" = :P3 and \"QTY\" = :P4",
       4},
      {upWhereKeyOnly,
       {ukModify, {1, "a", 10}, {E, "x", 11}},
       "update \"order lines\" set \"NAME\" = :P1, \"QTY\" = :P2 where \"ID\" = :P3",
       3},
      {upWhereChanged,
       {ukModify, {1, "a", 10}, {E, E, 11}},
       "update \"order lines\" set \"QTY\" = :P1 where \"ID\" = :P2 and \"QTY\" = :P3",
       3},
      {upWhereAll,
       {ukDelete, {2, Variant::Null(), 20}, {}},
       "delete from \"order lines\" where \"ID\" = :P1 and \"NAME\" is null and \"QTY\" = :P2",
       2},
      {upWhereAll,
       {ukInsert, {}, {9, "new", E}},
       "insert into \"order lines\" (\"ID\", \"NAME\") values (:P1, :P2)",
       2},
  };
  for (const Case& C : Cases) {
    P.SetUpdateMode(C.Mode);
    TParams Params;
    EXPECT_EQ(P.BuildSQL(C.Change, Params), C.SQL);
    EXPECT_EQ(static_cast<size_t>(Params.GetCount()), C.Values);
  }
  // A modify that changes nothing runs nothing.
  TParams Params;
  EXPECT_EQ(P.BuildSQL({ukModify, {1, "a", 10}, {E, E, E}}, Params), "");
  // Key-only updates without a key field are refused rather than touching every row.
  DS.FieldByName("ID")->SetProviderFlags({pfInUpdate, pfInWhere});
  P.SetUpdateMode(upWhereKeyOnly);
  EXPECT_THROW(P.BuildSQL({ukDelete, {1, "a", 10}, {}}, Params), EDatabaseError);
  // A change of the wrong width is refused.
  EXPECT_THROW(P.BuildSQL({ukDelete, {1}, {}}, Params), EDatabaseError);
}

TEST_F(ProviderTest, AFailedChangeIsReportedAndTheBatchCommitsOrRollsBackByMaxErrors) {
  DS.Open();
  const Variant E;
  const std::vector<TDeltaRecord> Delta = {
      {ukModify, {1, "item1", 10}, {E, "one", E}},
      {ukModify, {2, "item2", 20}, {E, "two", E}},  // changed by another user: 0 rows
      {ukInsert, {}, {6, "six", 60}},               // raises
      {ukDelete, {3, "item3", 30}, {}},
  };
  // One answer per change in Delta: done, no row found, raised, done. With -1 there is no error
  // limit, so all four run and the two good changes are committed.
  DS.Answers = {1, 0, -1, 1};
  EXPECT_EQ(P.ApplyUpdates(Delta, -1), 2);
  EXPECT_EQ(DS.Transactions, (std::vector<std::string>{"start", "commit"}));
  ASSERT_EQ(P.Failures().size(), 2u);
  EXPECT_EQ(P.Failures()[0].Index, 1);
  EXPECT_EQ(P.Failures()[0].Error->Message, "Record not found or changed by another user");
  // The code 77 shows that the provider's own "not found" error also goes through
  // PSGetUpdateException.
  EXPECT_EQ(P.Failures()[0].Error->ErrorCode, 77);
  EXPECT_EQ(P.Failures()[1].Error->Message, "Primary key for table 'order lines' is not unique");
  EXPECT_EQ(P.Failures()[1].Error->PreviousError, 77);
  EXPECT_EQ(P.Failures()[1].SQL.rfind("insert into", 0), 0u);
  EXPECT_EQ(DS.Runs.size(), 4u);

  // No errors tolerated: the first failure rolls everything back and stops.
  DS.Runs.clear();
  DS.Transactions.clear();
  // The second statement fails and exceeds the limit of 0, so two statements run and two answers
  // stay unused. The list is therefore assigned anew below.
  DS.Answers = {1, 0, 1, 1};
  EXPECT_EQ(P.ApplyUpdates(Delta, 0), 1);
  EXPECT_EQ(DS.Transactions, (std::vector<std::string>{"start", "rollback"}));
  EXPECT_EQ(DS.Runs.size(), 2u);

  // The handler may stop the batch; a running transaction is left to its owner.
  DS.Runs.clear();
  DS.Transactions.clear();
  // With a transaction already open the provider must neither start nor end one, so the log stays
  // empty.
  DS.InTransaction = true;
  DS.Answers = {0, 1, 1, 1};
  P.OnUpdateError = [](TObject*, TDataSet*, EUpdateError&, TUpdateKind Kind, TResolverResponse& R) {
    EXPECT_EQ(Kind, ukModify);
    // rrAbort ends the batch although -1 sets no error limit.
    R = rrAbort;
  };
  EXPECT_EQ(P.ApplyUpdates(Delta, -1), 1);
  EXPECT_TRUE(DS.Transactions.empty());
  EXPECT_EQ(DS.Runs.size(), 1u);
}

TEST(ProviderNoDataSet, RefusesWork) {
  TDataSetProvider P;
  EXPECT_THROW(P.GetRecords(1), EDatabaseError);
  EXPECT_THROW(P.ApplyUpdates({}, -1), EDatabaseError);
  {
    // The dataset dies at the end of the block while the provider still refers to it, so the
    // provider has to clear its pointer by then.
    TSqlDataSet DS;
    P.SetDataSet(&DS);
  }
  EXPECT_EQ(P.GetDataSet(), nullptr);  // the destroyed dataset is forgotten
}

}  // namespace
