// Preparing, opening and closing: the usage flags that hold the session, explicit prepares, the
// errors of a missing statement, a prepared dataset and a missing session, a session closed under
// an open dataset, and a dataset kept in a form file with its session.
#include <gtest/gtest.h>

#include "base/QorMessages.h"
#include "host/Streaming.h"
#include "tests/dataset/DatasetDb.h"

namespace qor::testing {
namespace {

using host::Variant;

class DatasetLifecycle : public DatasetDb {};

// Returns the text of what F throws, or a fixed marker if it returns normally, so a missing error
// shows up as a readable mismatch. Only exceptions derived from std::exception are caught.
std::string MessageOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const std::exception& E) {
    return E.what();
  }
  return "(nothing raised)";
}

TEST_F(DatasetLifecycle, OpenCloseOpenPreparesTwiceAndLeavesTheNestingCountWhereItStarted) {
  MakeNumbers(3);
  // Closing the session first makes its count start at zero, so the counts below come from the
  // dataset alone.
  Session->Close();
  TAsaDataset* D = Query("SELECT id FROM t");
  D->Open();
  EXPECT_EQ(Session->GetSessionCount(), 1);
  EXPECT_TRUE(D->GetPrepared());
  // The open cursor is the one reason for holding the session, shown as a single flag. Closing
  // clears it, which also unprepares the statement and gives the session back.
  EXPECT_EQ(D->GetUsageFlags(), 1);
  D->Close();
  EXPECT_EQ(Session->GetSessionCount(), 0);
  EXPECT_FALSE(D->GetPrepared());
  EXPECT_FALSE(D->GetStatement()->CursorPrepared);
  D->Open();
  EXPECT_EQ(D->Fields(0)->GetAsInteger(), 1);
  D->Close();
  EXPECT_EQ(Session->GetSessionCount(), 0);
}

TEST_F(DatasetLifecycle, AnExplicitPrepareOutlivesTheCursor) {
  MakeNumbers(3);
  TAsaDataset* D = Query("SELECT id FROM t");
  // An explicit prepare is a reason of its own for holding the session. Open and Close add and
  // remove theirs, and the statement stays prepared until UnPrepare.
  D->Prepare();
  EXPECT_EQ(Session->GetSessionCount(), 1);
  D->Open();
  D->Close();
  EXPECT_TRUE(D->GetPrepared());
  EXPECT_EQ(Session->GetSessionCount(), 1);
  // The dataset is closed at this point; being prepared is enough to refuse the change of mode and
  // of session.
  EXPECT_EQ(MessageOf([&] { D->SetReadOnly(false); }), "Cannot perform this operation on an open or prepared dataset");
  EXPECT_EQ(MessageOf([&] { D->SetSession(nullptr); }), "Cannot perform this operation on an open or prepared dataset");
  D->UnPrepare();
  EXPECT_FALSE(D->GetPrepared());
  EXPECT_EQ(Session->GetSessionCount(), 0);
  // The property setter has the effect of Prepare and UnPrepare; the flags are back at zero in the
  // end.
  D->SetPrepare(true);
  EXPECT_TRUE(D->GetPrepared());
  D->SetPrepare(false);
  EXPECT_EQ(D->GetUsageFlags(), 0);
}

TEST_F(DatasetLifecycle, MissingStatementAndMissingSessionAreRefusedAndHoldNothing) {
  TAsaDataset* D = Query("");
  EXPECT_EQ(MessageOf([&] { D->Open(); }), "No SQL statement available");
  D->GetSQL()->SetText("x");
  // The line is there, so the refusal that follows is not about an empty list: a text of one
  // character counts as no statement too.
  EXPECT_EQ(D->GetSQL()->GetCount(), 1);
  EXPECT_EQ(MessageOf([&] { D->Open(); }), "No SQL statement available");
  EXPECT_EQ(MessageOf([&] { D->Prepare(); }), "No SQL statement available");
  // Each refused attempt has to take back whatever it marked, or the session would stay held by a
  // dataset that never opened.
  EXPECT_EQ(D->GetUsageFlags(), 0);
  EXPECT_EQ(Session->GetSessionCount(), 0);

  TAsaDataset* Lone = Query("SELECT 1");
  Lone->SetSession(nullptr);
  EXPECT_EQ(MessageOf([&] { Lone->Open(); }), "The session property is not linked to a session");
  EXPECT_FALSE(Lone->GetActive());
  EXPECT_EQ(Lone->GetUsageFlags(), 0);
  EXPECT_FALSE(Lone->IsSequenced());
  // An unknown flag is refused by the return value, without an error, and leaves the flags as they
  // were.
  EXPECT_FALSE(Lone->SetDBFlag(9, true)) << "no flag beyond 7 is taken";
  EXPECT_EQ(Lone->GetUsageFlags(), 0);
}

TEST_F(DatasetLifecycle, AFailingOpenRaisesTheDatabaseErrorAndReleasesTheSession) {
  TAsaDataset* D = Query("SELECT nosuchcolumn FROM nosuchtable");
  try {
    D->Open();
    FAIL();
  } catch (const EQuorDatasetError& E) {
    // The database itself rejects this text, unlike the refusals of the test above, so the error
    // carries its negative code.
    EXPECT_LT(E.ErrorCode, 0);
    EXPECT_FALSE(E.Message.empty());
  }
  EXPECT_FALSE(D->GetActive());
  EXPECT_FALSE(D->GetPrepared());
  EXPECT_EQ(D->GetUsageFlags(), 0);
  // The session was in use when the statement failed, so the count returning to zero shows that
  // the failed open was undone completely.
  EXPECT_EQ(Session->GetSessionCount(), 0);
}

TEST_F(DatasetLifecycle, ClosingTheSessionClosesAndUnpreparesAnOpenDataset) {
  MakeNumbers(3);
  TAsaDataset* D = Query("SELECT id FROM t");
  D->Open();
  // The dataset is not asked to close; closing the session does it and clears its flags. The Open
  // below connects the session again on demand.
  Session->Close();
  EXPECT_FALSE(D->GetActive());
  EXPECT_FALSE(D->GetPrepared());
  EXPECT_EQ(D->GetUsageFlags(), 0);
  D->Open();
  EXPECT_EQ(D->Fields(0)->GetAsInteger(), 1);
}

TEST_F(DatasetLifecycle, ASessionDestroyedBeforeItsOpenDatasetLeavesTheDatasetClosedAndDetached) {
  MakeNumbers(3);
  auto S = NewSession();
  auto D = std::make_unique<TAsaDataset>();
  D->SetSession(S.get());
  D->GetSQL()->SetText("SELECT id FROM t");
  D->Open();
  // Destroys the session while the dataset is open, the reverse of the order in which the two
  // locals would be destroyed.
  S.reset();
  EXPECT_FALSE(D->GetActive());
  EXPECT_FALSE(D->GetPrepared());
  // The session clears the dataset's pointer as it goes. Otherwise the Open below would use a
  // destroyed object instead of reporting a missing session.
  EXPECT_EQ(D->GetSession(), nullptr);
  EXPECT_EQ(MessageOf([&] { D->Open(); }), "The session property is not linked to a session");
}

TEST_F(DatasetLifecycle, ClosingASessionThatKeepsNoConnectionUnderTwoOpenDatasets) {
  MakeNumbers(3);
  Session->Close();
  // Without a kept connection, the session disconnects as soon as its last user lets go.
  Session->SetKeepConnection(false);
  TAsaDataset* A = Query("SELECT id FROM t");
  TAsaDataset* B = Query("SELECT name FROM t");
  A->Open();
  B->Open();
  EXPECT_EQ(Session->GetSessionCount(), 2);
  int Disconnects = 0;
  Session->AfterDisconnect = [&](host::TObject*) { ++Disconnects; };
  // Closing the datasets releases both holds, and the last release could disconnect by itself, in
  // addition to this Close. The counter makes sure that only one of them does.
  Session->Close();
  EXPECT_EQ(Disconnects, 1) << "disconnected once, however the datasets follow";
  EXPECT_FALSE(Session->GetConnected());
  EXPECT_FALSE(A->GetActive());
  EXPECT_FALSE(B->GetActive());
  EXPECT_EQ(Session->GetSessionCount(), 0);
  A->Open();
  EXPECT_EQ(A->Fields(0)->GetAsInteger(), 1);
  A->Close();
  EXPECT_FALSE(Session->GetConnected()) << "the last user gone, the connection goes";
}

TEST_F(DatasetLifecycle, CursorTypeChangesOnlyWhileClosed) {
  MakeNumbers(3);
  TAsaDataset* D = Query("SELECT id FROM t");
  D->SetCursorType(actInsensitive);
  // The setting is passed on to the statement, which is read here directly.
  EXPECT_EQ(D->GetAsaStatement()->GetCursorType(), actInsensitive);
  D->Open();
  EXPECT_THROW(D->SetCursorType(actDefault), host::EDatabaseError);
  EXPECT_EQ(D->GetCursorType(), actInsensitive);
  // Accepted although the dataset is open, because the value does not differ; only a real change
  // is refused.
  D->SetCursorType(actInsensitive);  // the same value is no change
  D->Close();
  D->SetCursorType(actDefault);
  EXPECT_EQ(D->GetCursorType(), actDefault);
}

TEST_F(DatasetLifecycle, AFormFileKeepsTheSessionAndTheDatasetAndOpensAfterLoading) {
  MakeNumbers(5);
  Session->Close();
  std::string Text;
  {
    host::TComponent Root(nullptr);
    Root.SetName("Module1");
    // InsertComponent hands the released session to Root, and the dataset gets Root as owner in
    // its constructor. Both are destroyed with Root at the end of the block.
    auto* S = NewSession().release();
    Root.InsertComponent(S);
    S->SetName("Session1");
    auto* D = new TAsaDataset(&Root);
    D->SetName("Query1");
    D->SetSession(S);
    // The text tries two things at once: a line break, which the file stores as separate strings,
    // and colons inside a literal, which must not be taken for a parameter.
    D->GetSQL()->SetText("SELECT id, name FROM t\nWHERE id >= :low AND name <> '::'");
    D->ParamByName("low")->SetAsInteger(3);
    D->SetReadOnly(false);
    D->SetSyncInserts(true);
    D->SetCursorType(actInsensitive);
    // Active has to be true at the moment of writing, or the file would not ask for the dataset to
    // be opened on loading.
    D->SetActive(true);
    Text = host::ComponentToString(&Root);
    D->Close();
  }
  EXPECT_NE(Text.find("Session = Session1"), std::string::npos) << Text;
  EXPECT_NE(Text.find("SQL.Strings"), std::string::npos) << Text;
  EXPECT_NE(Text.find("Params.Data"), std::string::npos) << Text;
  EXPECT_NE(Text.find("CursorType = actInsensitive"), std::string::npos) << Text;
  EXPECT_NE(Text.find("ReadOnly = False"), std::string::npos) << Text;
  EXPECT_NE(Text.find("Active = True"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("ParamCheck"), std::string::npos) << "defaults are not written";
  EXPECT_EQ(Text.find("LoginPassword"), std::string::npos);

  // The password is not in the file: the program supplies it before the dataset opens.
  std::string WithPassword = Text;
  const std::string Marker = "LoginUser = 'dba'";
  const size_t At = WithPassword.find(Marker);
  // Fatal, because the insertion below would otherwise compute its place from npos.
  ASSERT_NE(At, std::string::npos) << Text;
  WithPassword.insert(At + Marker.size(), "\n    LoginPassword = 'sql'");
  // The returned root is owned here and owns the components found in it, so D and S are plain
  // pointers that must not be deleted.
  std::unique_ptr<host::TComponent> Back(host::StringToComponent(WithPassword));
  auto* D = dynamic_cast<TAsaDataset*>(Back->FindComponent("Query1"));
  auto* S = dynamic_cast<TAsaSession*>(Back->FindComponent("Session1"));
  ASSERT_TRUE(D && S);
  EXPECT_EQ(D->GetSession(), S);
  // Opening has to wait until the whole file is read: the dataset needs its session, its text and
  // its parameter value first.
  EXPECT_TRUE(D->GetActive()) << "opened after loading, its session on demand";
  EXPECT_TRUE(S->GetConnected());
  EXPECT_EQ(D->GetParamsCount(), 1);
  EXPECT_EQ(D->ParamByName("low")->GetAsInteger(), 3);
  EXPECT_NE(D->GetSQLText().find("'::'"), std::string::npos) << "a literal keeps its colons: " << D->GetSQLText();
  EXPECT_FALSE(D->GetReadOnly());
  EXPECT_TRUE(D->GetSyncInserts());
  EXPECT_EQ(D->GetCursorType(), actInsensitive);
  // The saved parameter value 3 is in effect: of the ids 1 to 5 the query returns 3, 4 and 5,
  // hence the first id here and the three rows counted below.
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 3);
  int N = 0;
  for (; !D->GetEof(); D->Next()) ++N;
  EXPECT_EQ(N, 3);
  D->Close();
}

TEST_F(DatasetLifecycle, AFormFileKeepsAMasterDetailPair) {
  Exec({"CREATE TABLE customers (cust_id INT PRIMARY KEY, name VARCHAR(20))",
        "CREATE TABLE orders (order_id INT PRIMARY KEY, cust_id INT)",
        "INSERT INTO customers VALUES (1, 'ann'), (2, 'bob')", "INSERT INTO orders VALUES (10, 1), (11, 1), (20, 2)"});
  Session->Close();
  // Both datasets are marked active, and the detail refers to the master through Source1. The
  // detail has no stored parameters, so :cust_id has to be found in its text.
  const std::string Form =
      "object Module1: TComponent\n"
      "  object Session1: TAsaSession\n"
      "    LibraryFile = 'libdblib7.so'\n"
      "    LibraryPath = '" +
      std::string(QOR_LIB_DIR) +
      "'\n"
      "    LoginDatabase = '" +
      File +
      "'\n"
      "    LoginUser = 'dba'\n"
      "    LoginPassword = 'sql'\n"
      "    ServerType = stWorkgroup\n"
      "  end\n"
      "  object Customers: TAsaDataset\n"
      "    Active = True\n"
      "    Session = Session1\n"
      "    SQL.Strings = (\n"
      "      'SELECT cust_id, name FROM customers ORDER BY cust_id')\n"
      "    CursorType = actDefault\n"
      "  end\n"
      "  object Source1: TDataSource\n"
      "    DataSet = Customers\n"
      "  end\n"
      "  object Orders: TAsaDataset\n"
      "    Active = True\n"
      "    Session = Session1\n"
      "    DataSource = Source1\n"
      "    SQL.Strings = (\n"
      "      'SELECT order_id FROM orders WHERE cust_id = :cust_id ORDER BY order_id')\n"
      "    CursorType = actDefault\n"
      "  end\n"
      "end\n";
  std::unique_ptr<host::TComponent> Root(host::StringToComponent(Form));
  auto* Customers = dynamic_cast<TAsaDataset*>(Root->FindComponent("Customers"));
  auto* Orders = dynamic_cast<TAsaDataset*>(Root->FindComponent("Orders"));
  ASSERT_TRUE(Customers && Orders);
  ASSERT_TRUE(Orders->GetActive());
  EXPECT_EQ(Orders->GetParamsCount(), 1) << "parameters of a form without Params.Data come from the text";
  // The parameter is filled from the master's field of the same name. Customer 1 has orders 10 and
  // 11, so the detail starts at 10.
  EXPECT_EQ(Orders->FieldByName("order_id")->GetAsInteger(), 10);
  // Moving the master is enough: the detail is queried again with customer 2 and shows order 20,
  // without any call on Orders.
  Customers->Next();
  EXPECT_EQ(Orders->FieldByName("order_id")->GetAsInteger(), 20);
  const std::string Again = host::ComponentToString(Root.get());
  EXPECT_NE(Again.find("DataSource = Source1"), std::string::npos) << Again;
}

TEST_F(DatasetLifecycle, AFormWhoseDatasetCannotOpenLeavesNothingBehind) {
  const std::string Form =
      "object Query1: TAsaDataset\n"
      "  Active = True\n"
      "  SQL.Strings = (\n"
      "    'SELECT 1')\n"
      "  CursorType = actDefault\n"
      "end\n";
  // The load itself throws, so no root reaches the unique_ptr; what was built up to then has to be
  // released by the loader.
  EXPECT_THROW(std::unique_ptr<host::TComponent>(host::StringToComponent(Form)), EQuorException)
      << "no session to open";
  // Here reading the property fails, before there is any question of opening, so the general host
  // exception is expected.
  EXPECT_THROW(std::unique_ptr<host::TComponent>(host::StringToComponent("object Query1: TAsaDataset\n"
                                                                         "  CursorType = actNoSuchType\n"
                                                                         "end\n")),
               host::Exception);
}

}  // namespace
}  // namespace qor::testing
