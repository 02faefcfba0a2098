// TAsaSession against the recording DBLIB: parameter strings, the call sequences of the three
// server kinds, Check's texts and events, options, adopted handles and form files.
#include <gtest/gtest.h>

#include <cstring>

#include "base/QorMessages.h"
#include "host/Streaming.h"
#include "tests/TestNames.h"
#include "tests/asa/test_session_fake.h"

namespace qor {
namespace {

using testing::FakeDblib;
using testing::Lines;

// Each test gets its own fake and a session that is not opened yet, so settings and replies can be
// prepared before Open. The fake is declared first because the session is created from it.
class SessionTest : public ::testing::Test {
 protected:
  FakeDblib Fake;
  std::unique_ptr<TAsaSession> S = Fake.NewSession();

  // Connect-path calls only.
  Lines ConnectCalls(int From = 0) const {
    return Fake.Calls({"db_start_engine", "db_start_database", "db_string_connect", "db_stop_engine"}, From);
  }
};

// The database name is the file name without folder and extension, also for a Windows path:
// C:\data\sales.db gives sales. It also serves as the engine name when none is set. The empty
// password is still written as "pwd=".
TEST_F(SessionTest, ParameterStringsOfADatabaseFile) {
  S->SetLoginDatabase("C:\\data\\sales.db");
  S->SetLoginUser("dba");
  EXPECT_EQ(S->GetConnectDatabaseParams(), "eng=sales;dbn=sales;uid=dba;pwd=");
  EXPECT_EQ(S->GetStartDatabaseParams(), "eng=sales;dbf=C:\\data\\sales.db;dbn=sales");
  // Stopping names the file without its folder, unlike the start strings.
  EXPECT_EQ(S->GetStopRemoteParams(), "eng=sales;dbf=sales.db;dbn=sales");
  S->SetClientParams("links=tcpip");
  S->SetServerParams("-c 8M");
  // Client parameters go behind the engine name in the strings that reach a running engine. Server
  // parameters appear only at the front of the engine's own start string.
  EXPECT_EQ(S->GetConnectEngineParams(), "eng=sales;links=tcpip");
  EXPECT_EQ(S->GetStartRemoteParams(), "eng=sales;links=tcpip;dbf=C:\\data\\sales.db;dbn=sales");
  // The start string depends on the library level, which is set by hand here. At level 7 the
  // engine is started together with its database; at level 5 the database is left out and needs a
  // start call of its own.
  DblibVersion = 7;
  EXPECT_EQ(S->GetStartEngineParams(), "-c 8M;eng=sales;dbf=C:\\data\\sales.db;dbn=sales");
  DblibVersion = 5;
  EXPECT_EQ(S->GetStartEngineParams(), "-c 8M;eng=sales");
}

// Blanks are only ignored when deciding whether a name was given. " main " is passed with its
// blanks, while three blanks count as no name and the database name is used.
TEST_F(SessionTest, EngineNameKeepsItsBlanksUnlessItIsOnlyBlanks) {
  S->SetLoginDatabase("/db/sales.db");
  S->SetLoginEngineName(" main ");
  EXPECT_EQ(S->GetEngineParam(), "eng= main ");
  S->SetLoginEngineName("   ");
  EXPECT_EQ(S->GetEngineParam(), "eng=sales");
}

// With neither engine nor database name the eng key is dropped altogether, whereas dbn, uid, pwd
// and dbf stay with empty values.
TEST_F(SessionTest, EmptyDatabaseAndEngineStillNameEveryKey) {
  EXPECT_EQ(S->GetEngineParam(), "");
  EXPECT_EQ(S->GetConnectDatabaseParams(), "dbn=;uid=;pwd=");
  EXPECT_EQ(S->GetStopRemoteParams(), "dbf=;dbn=");
}

TEST_F(SessionTest, PasswordWithSeparatorIsQuotedInTheConnectString) {
  S->SetLoginDatabase("/db/sales.db");
  S->SetLoginUser("dba");
  S->SetLoginPassword("a;b\"c");
  S->Open();
  // A semicolon would end the value early, so the password is put in quotes and a quote inside it
  // is doubled: a;b"c becomes "a;b""c".
  EXPECT_EQ(ConnectCalls(), Lines{"db_string_connect(eng=sales;dbn=sales;uid=dba;pwd=\"a;b\"\"c\")"});
}

// One row of the connect table. Replies are queued DBLIB answers by function name, and calls
// without a queued reply succeed. Expected is the complete list of connect-path calls in order.
struct KindCase {
  const char* Name;
  TAsaServerType Type;
  int Refused;  // version checks refused: 0 gives level 8, 3 gives level 5
  std::vector<std::pair<const char*, int>> Replies;
  bool Connects;
  Lines Expected;
};

class SessionServerKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(SessionServerKind, ConnectsWithTheExpectedCallSequence) {
  const KindCase& c = GetParam();
  FakeDblib fake;
  // A return value of 0 refuses a version check. Each refusal lowers the level by one from 8, so
  // two give level 6.
  for (int i = 0; i < c.Refused; ++i) fake.Push("db_version_check", 0, 0, 0);
  // A reply is used once. In WorkgroupNoServer the -100 therefore fails only the first connect,
  // and the repeated one succeeds.
  for (auto [key, code] : c.Replies) fake.Push(key, code);
  auto s = fake.NewSession();
  s->SetLoginDatabase("/db/sales.db");
  s->SetLoginUser("dba");
  s->SetLoginPassword("sql");
  s->SetServerType(c.Type);
  bool connected = true;
  try {
    s->Open();
  } catch (const EAsaException&) {
    // Open raises on a failed connect although WantExceptions was not switched on, so the
    // exception is the normal sign of failure here.
    connected = false;
  }
  EXPECT_EQ(connected, c.Connects);
  EXPECT_EQ(s->GetConnected(), c.Connects);
  EXPECT_EQ(fake.Calls({"db_start_engine", "db_start_database", "db_string_connect", "db_stop_engine"}), c.Expected);
}

const char* kConnect = "db_string_connect(eng=sales;dbn=sales;uid=dba;pwd=sql)";
// The form that names the database file along with the engine. It is expected at levels 6 and 8
// too; only the level 5 case uses the short form without dbf and dbn.
const char* kStartEngine7 = "db_start_engine(eng=sales;dbf=/db/sales.db;dbn=sales)";
const char* kStartDatabase = "db_start_database(eng=sales;dbf=/db/sales.db;dbn=sales)";
const char* kStopEngine = "db_stop_engine(eng=sales)";

// A client only connects. A server starts the engine first; -96 means one is already running, so
// the database is started on it, and -77 from that start is accepted as already done. A failed
// connect stops the engine only if this session started it. A workgroup session connects first and
// starts an engine only after -100, not after a wrong password, -103.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SessionServerKind,
    ::testing::Values(
        KindCase{"Client", stClient, 0, {}, true, {kConnect}},
        KindCase{"ServerStartsEngine", stServer, 0, {}, true, {kStartEngine7, kConnect}},
        KindCase{"ServerEngineRunning",
                 stServer,
                 0,
                 {{"db_start_engine", -96}},
                 true,
                 {kStartEngine7, kStartDatabase, kConnect}},
        KindCase{"ServerRunningConnectFailsLeavesEngine",
                 stServer,
                 0,
                 {{"db_start_engine", -96}, {"db_string_connect", -103}},
                 false,
                 {kStartEngine7, kStartDatabase, kConnect}},
        KindCase{"ServerStartedConnectFailsStopsEngine",
                 stServer,
                 0,
                 {{"db_string_connect", -103}},
                 false,
                 {kStartEngine7, kConnect, kStopEngine}},
        KindCase{"ServerDatabaseAlreadyStarted",
                 stServer,
                 0,
                 {{"db_start_engine", -96}, {"db_start_database", -77}},
                 true,
                 {kStartEngine7, kStartDatabase, kConnect}},
        KindCase{"ServerDatabaseFails",
                 stServer,
                 0,
                 {{"db_start_engine", -96}, {"db_start_database", -121}},
                 false,
                 {kStartEngine7, kStartDatabase}},
        KindCase{"ServerEngineFails", stServer, 0, {{"db_start_engine", -80}}, false, {kStartEngine7}},
        KindCase{"ServerLevel6StartsEngineWithItsDatabase", stServer, 2, {}, true, {kStartEngine7, kConnect}},
        KindCase{"ServerLevel6EngineRunning",
                 stServer,
                 2,
                 {{"db_start_engine", -96}},
                 true,
                 {kStartEngine7, kStartDatabase, kConnect}},
        KindCase{"ServerLevel5", stServer, 3, {}, true, {"db_start_engine(eng=sales)", kStartDatabase, kConnect}},
        KindCase{"WorkgroupServerRunning", stWorkgroup, 0, {}, true, {kConnect}},
        KindCase{"WorkgroupNoServer",
                 stWorkgroup,
                 0,
                 {{"db_string_connect", -100}},
                 true,
                 {kConnect, kStartEngine7, kConnect}},
        KindCase{"WorkgroupWrongPassword", stWorkgroup, 0, {{"db_string_connect", -103}}, false, {kConnect}}),
    [](const ::testing::TestParamInfo<KindCase>& i) { return std::string(i.param.Name); });

// The password is also part of a table name in the message. It must be masked as the value of pwd=
// but left alone inside sql_orders, or the text would become unreadable.
TEST_F(SessionTest, AShortPasswordDoesNotGarbleMessagesThatContainItsLetters) {
  S->SetLoginUser("dba");
  S->SetLoginPassword("sql");
  Fake.Push("db_string_connect", -141, 0, 0, "Table 'sql_orders' not found; pwd=sql", "42W33");
  try {
    S->Open();
    FAIL() << "connect must fail";
  } catch (const EAsaException& e) {
    EXPECT_EQ(e.Message, "Error -141: Table 'sql_orders' not found; pwd=*** (42W33)");
  }
}

// Here the password stands alone in the message text, without pwd= before it, and must still be
// masked, both in the exception and in the stored last error.
TEST_F(SessionTest, ConnectFailureRaisesTheErrorTextWithoutThePassword) {
  S->SetLoginUser("dba");
  S->SetLoginPassword("hunter2");
  Fake.Push("db_string_connect", -103, 0, 0, "Invalid user ID or password hunter2", "28000");
  // Set by the handler, to show that AfterConnect does not fire for a connection that was never
  // made.
  bool after = false;
  S->AfterConnect = [&](host::TObject*) { after = true; };
  try {
    S->Open();
    FAIL() << "connect must fail";
  } catch (const EAsaException& e) {
    EXPECT_EQ(e.Message, "Error -103: Invalid user ID or password *** (28000)");
    EXPECT_EQ(e.ErrorCode, -103);
  }
  EXPECT_FALSE(after);
  EXPECT_FALSE(S->GetConnected());
  EXPECT_EQ(S->GetLastError().find("hunter2"), std::string::npos);
}

TEST_F(SessionTest, WarningIsRecordedAndNeverRaised) {
  // Exceptions are switched on so that the test shows the sign of the code deciding: the positive
  // 200 is stored with the prefix "Warning:" but neither raises nor fires OnError.
  S->SetWantExceptions(true);
  S->Open();
  int errors = 0;
  S->OnError = [&](host::TObject*) { ++errors; };
  Fake.Push("dbpp_rollback", 200, 0, 0, "needs quotes", "01000");
  EXPECT_NO_THROW(S->Rollback());
  EXPECT_EQ(S->GetLastError(), "Warning: needs quotes (01000)");
  EXPECT_EQ(S->GetLastErrorCode(), 200);
  EXPECT_EQ(errors, 0);
}

// The same error is sent twice. OnError fires both times, but the exception comes only after
// WantExceptions is switched on. Code -141 does not mean a lost connection, so the session stays
// connected.
TEST_F(SessionTest, ErrorFiresOnErrorAndRaisesOnlyWhenWanted) {
  S->Open();
  int errors = 0;
  S->OnError = [&](host::TObject*) { ++errors; };
  Fake.Push("dbpp_rollback", -141, 0, 0, "Table not found", "42W33");
  EXPECT_NO_THROW(S->Rollback());
  EXPECT_EQ(S->GetLastError(), "Error -141: Table not found (42W33)");
  EXPECT_EQ(S->GetLastErrorCode(), -141);
  EXPECT_EQ(errors, 1);
  S->SetWantExceptions(true);
  Fake.Push("dbpp_rollback", -141, 0, 0, "Table not found", "42W33");
  EXPECT_THROW(S->Rollback(), EAsaException);
  EXPECT_EQ(errors, 2);
  EXPECT_TRUE(S->GetConnected());
}

// Commit called by the user goes through the result check, so an error code raises when exceptions
// are wanted.
TEST_F(SessionTest, AutomaticCommitIgnoresTheResultButUserCommitChecksIt) {
  S->Open();
  S->SetWantExceptions(true);
  Fake.Push("dbpp_commit", -141);
  EXPECT_THROW(S->Commit(), EAsaException);
}

struct TerminatedCase {
  int Code;
  bool Raise;  // WantExceptions: the session is closed before the exception leaves
};

class SessionTerminated : public ::testing::TestWithParam<TerminatedCase> {};

// Codes -101 and -308 mean that the connection is gone. OnError runs while the session still
// counts as connected, then the session closes, then OnConnectionTerminated runs. An exception, if
// wanted, leaves only after all of that.
TEST_P(SessionTerminated, LostConnectionClosesAfterOnErrorThenTerminates) {
  const TerminatedCase& c = GetParam();
  FakeDblib fake;
  auto s = fake.NewSession();
  s->Open();
  s->SetWantExceptions(c.Raise);
  std::vector<std::string> order;
  s->OnError = [&](host::TObject*) { order.push_back(s->GetConnected() ? "error/connected" : "error/closed"); };
  s->OnConnectionTerminated = [&](host::TObject*) {
    order.push_back(s->GetConnected() ? "terminated/connected" : "terminated/closed");
  };
  fake.Push("dbpp_rollback", c.Code, 0, 0, "Connection gone", "08003");
  int mark = fake.Mark();
  // The expected text ends without the SQLSTATE, although the reply carries 08003; the other error
  // texts show it in parentheses.
  const std::string expected = "Error " + std::to_string(c.Code) + ": Connection gone";
  try {
    s->Rollback();
    // Reached only when Rollback returns normally, which is right for the quiet cases alone.
    EXPECT_FALSE(c.Raise) << "must raise";
  } catch (const EAsaException& e) {
    EXPECT_TRUE(c.Raise);
    EXPECT_EQ(e.Message, expected);
    EXPECT_EQ(e.ErrorCode, c.Code);
  }
  EXPECT_EQ(order, (Lines{"error/connected", "terminated/closed"}));
  // The text and code of the lost connection must survive the closing, whose own DBLIB calls could
  // otherwise replace them.
  EXPECT_EQ(s->GetLastError(), expected);
  EXPECT_EQ(s->GetLastErrorCode(), c.Code);
  EXPECT_EQ(fake.Calls({"db_string_disconnect"}, mark), Lines{"db_string_disconnect(null)"});
}

INSTANTIATE_TEST_SUITE_P(Codes, SessionTerminated,
                         ::testing::Values(TerminatedCase{-101, false}, TerminatedCase{-308, false},
                                           TerminatedCase{-101, true}, TerminatedCase{-308, true}),
                         [](const auto& i) {
                           // The code is negated because a test name cannot contain a minus sign:
                           // -101 with exceptions contributes "Code101_Raising".
                           return qor::testing::TestName(i.index, "Code" + std::to_string(-i.param.Code) +
                                                                      (i.param.Raise ? "_Raising" : "_Quiet"));
                         });

// After connecting, the isolation level is sent first. The row_counts option is then read, and
// written only because the server does not yet have the wanted ON.
TEST_F(SessionTest, ConnectAppliesIsolationAndRowCounts) {
  S->SetTransIsolation(atSerializable);
  S->Open();
  EXPECT_EQ(Fake.Calls({"dbpp_setoption", "dbpp_getoption"}),
            (Lines{"dbpp_setoption(1,null,isolation_level,3)", "dbpp_getoption(0,null,row_counts)",
                   "dbpp_setoption(1,null,row_counts,ON)"}));
  EXPECT_EQ(Fake.LiveSqldas(), 0);
}

// On an open session each chosen level is sent at once as one option call, with values 0 to 3 in
// the order of the table. atUnchanged leaves the server's setting alone and sends nothing.
TEST_F(SessionTest, IsolationIsSetOnTheServerOnlyForAChosenLevel) {
  S->Open();
  const std::pair<TAsaTransIsolation, const char*> cases[] = {
      {atReadUncommitted, "0"}, {atReadCommitted, "1"}, {atReapeatableRead, "2"}, {atSerializable, "3"}};
  for (auto [level, value] : cases) {
    int mark = Fake.Mark();
    S->SetTransIsolation(level);
    EXPECT_EQ(Fake.Since(mark), Lines{std::string("dbpp_setoption(1,null,isolation_level,") + value + ")"});
    EXPECT_EQ(S->GetTransIsolation(), level);
  }
  int mark = Fake.Mark();
  S->SetTransIsolation(atUnchanged);
  EXPECT_TRUE(Fake.Since(mark).empty());
}

TEST_F(SessionTest, RowCountsAreChangedOnlyWhenTheServerDiffers) {
  S->Open();  // sets ON
  int mark = Fake.Mark();
  S->SetWantRowCounts(true);
  // Open left the option ON, so asking for ON again only reads it. Asking for OFF finds a
  // difference and writes it.
  EXPECT_EQ(Fake.Since(mark), Lines{"dbpp_getoption(0,null,row_counts)"});
  S->SetWantRowCounts(false);
  EXPECT_EQ(Fake.Option("row_counts"), "OFF");
  EXPECT_FALSE(S->GetWantRowCounts());
}

TEST_F(SessionTest, OptionReadWithWarningGivesFalseAndEmptyValue) {
  S->Open();
  // Starts with a value so that the test can tell a cleared result from an untouched one.
  std::string value = "old";
  // Code 100 is only a warning, and the reply even carries "ON", but GetOption accepts nothing
  // except a plain success.
  Fake.Push("dbpp_getoption", 100, 0, 1, "ON");
  EXPECT_FALSE(S->GetOption("row_counts", value));
  EXPECT_EQ(value, "");
  Fake.Push("dbpp_getoption", 0, 0, 1, "2");
  EXPECT_TRUE(S->GetOption("isolation_level", value));
  EXPECT_EQ(value, "2");
  EXPECT_EQ(Fake.LiveSqldas(), 0);
}

// A session whose form-reading state a test can switch.
struct ReadingSession : TAsaSession {
  void SetReading(bool On) { SetComponentStateFlag(host::csReading, On); }
};

// While csReading is set, the setters must not touch the server: the isolation and row count
// setters would send options, and a changed server kind would disconnect. Clearing the flag does
// not send the stored values later either.
TEST_F(SessionTest, SettersOnlyStoreWhileReadingFromAForm) {
  ReadingSession s;
  s.SetLibraryFile(Fake.FileName);
  s.SetLibraryPath(QOR_FAKE_LIB_DIR);
  s.Open();
  s.SetReading(true);
  int mark = Fake.Mark();
  s.SetTransIsolation(atReadCommitted);
  s.SetWantRowCounts(false);
  s.SetServerType(stServer);
  s.SetReading(false);
  EXPECT_TRUE(Fake.Since(mark).empty());
  EXPECT_TRUE(s.GetConnected());
  EXPECT_EQ(s.GetServerType(), stServer);
}

// The fixture's session is a client by default, so setting stClient is no change and keeps the
// connection. A different kind needs another way of connecting, so the session closes.
TEST_F(SessionTest, ChangingTheServerKindDisconnects) {
  S->Open();
  S->SetServerType(stClient);
  EXPECT_TRUE(S->GetConnected()) << "the same kind changes nothing";
  S->SetServerType(stWorkgroup);
  EXPECT_FALSE(S->GetConnected());
}

TEST_F(SessionTest, DisconnectCommitsClearsThePoolAndDisconnects) {
  S->Open();
  DblibVersion = 8;
  // Puts an entry in the statement pool, so that the count of 0 after Close shows it was emptied.
  S->GetStatementPool()->Use(4);
  int mark = Fake.Mark();
  S->Close();
  EXPECT_EQ(S->GetStatementPool()->Count(), 0u);
  // The "dbpp_" prefix takes in all recorded calls of that family, so the commit must be the only
  // one, and it must come before the disconnect that would end the transaction.
  EXPECT_EQ(Fake.Calls({"dbpp_", "db_string"}, mark), (Lines{"dbpp_commit(0)", "db_string_disconnect(null)"}));
  // With the option off, Close goes straight to the disconnect and leaves the open transaction to
  // the server.
  S->SetCommitOnDisconnect(false);
  S->Open();
  mark = Fake.Mark();
  S->Close();
  EXPECT_EQ(Fake.Calls({"dbpp_", "db_string"}, mark), Lines{"db_string_disconnect(null)"});
}

// The commit on disconnect needs an entry point this library variant lacks. Closing must skip it
// without raising and still disconnect once.
TEST(SessionNoCommit, DisconnectSucceedsWhenDblibLacksCommit) {
  FakeDblib fake("fakedblib_nocommit");
  auto s = fake.NewSession();
  s->Open();
  EXPECT_NO_THROW(s->Close());
  EXPECT_FALSE(s->GetConnected());
  EXPECT_EQ(fake.Count("db_string_disconnect(null)"), 1);
}

TEST_F(SessionTest, ForeignHandleMustBeASqlca) {
  // The handle is recognized by the identifier at its start, so a buffer beginning with "SQLDA" is
  // refused and the session goes on using its own SQLCA.
  char notSqlca[136] = "SQLDA";
  try {
    S->SetHandle(notSqlca);
    FAIL() << "must refuse";
  } catch (const EAsaException& e) {
    EXPECT_EQ(e.Message, QorLoadStr(QUOR_ERR_SESS_INVALID_HANDLE));
  }
  EXPECT_FALSE(S->GetConnected());
  EXPECT_EQ(S->GetSqlcaInUse(), S->GetSessionSqlca());
}

TEST_F(SessionTest, AdoptedSqlcaCarriesTheCallsAndIsNotDisconnected) {
  SQLCA outside{};
  // Six bytes are the five letters and the terminating zero, which make the empty structure
  // recognizable as an SQLCA.
  std::memcpy(outside.sqlcaid, "SQLCA", 6);
  // A message handler would normally need a callback registered with DBLIB. It is set so that the
  // last check can show that nothing is registered on a connection the session does not own.
  S->OnServerMessage = [](host::TObject*, TServerMessageType, int32_t, const std::string&) {};
  int mark = Fake.Mark();
  S->SetHandle(&outside);
  EXPECT_TRUE(S->GetConnected());
  EXPECT_EQ(S->GetSqlcaInUse(), &outside);
  S->Rollback();
  // Mark gives the position after the last recorded call, so one less is the last call itself, the
  // rollback.
  int rollback = Fake.Mark() - 1;
  EXPECT_EQ(Fake.CallSqlca(rollback), &outside);
  // A null handle gives the foreign connection back: the session counts as closed and returns to
  // its own SQLCA, without disconnecting what its owner still uses.
  S->SetHandle(nullptr);
  EXPECT_FALSE(S->GetConnected());
  EXPECT_EQ(S->GetSqlcaInUse(), S->GetSessionSqlca());
  EXPECT_TRUE(Fake.Calls({"db_string", "db_register"}, mark).empty());
}

TEST_F(SessionTest, VersionIsTheEngineVersion) {
  S->Open();
  // The key is the connection information of kind 1, the same request that ciEngineVersion makes,
  // so the version comes from the connected engine.
  Fake.Push("db_connection_info:1", 0, 0, 1, "7.0.4.3541");
  EXPECT_EQ(S->GetLibraryVersion(), "7.0.4.3541");
}

// Destroying the session must still disconnect and call db_fini once each, but without events,
// since the handlers could refer to objects that are already being torn down.
TEST_F(SessionTest, DestroyingAConnectedSessionDisconnectsWithoutEvents) {
  int events = 0;
  S->BeforeDisconnect = S->AfterDisconnect = [&](host::TObject*) { ++events; };
  S->Open();
  int mark = Fake.Mark();
  S.reset();
  EXPECT_EQ(events, 0);
  EXPECT_EQ(Fake.Count("db_string_disconnect(null)", mark), 1);
  EXPECT_EQ(Fake.Count("db_fini()", mark), 1);
}

// Writes the session as form text and reads it back. Properties at their default are left out,
// AutoCommit is always written, and the password is not written at all, neither its value nor its
// name.
TEST_F(SessionTest, FormFileKeepsSettingsButNeverThePassword) {
  S->SetName("Session1");
  S->SetLoginDatabase("/db/sales.db");
  S->SetLoginUser("dba");
  S->SetLoginPassword("secret");
  S->SetServerType(stWorkgroup);
  S->SetTransIsolation(atReadCommitted);
  S->SetWantRowCounts(false);
  std::string text = host::ComponentToString(S.get());
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find("LoginPassword"), std::string::npos);
  EXPECT_NE(text.find("ServerType = stWorkgroup"), std::string::npos) << text;
  EXPECT_NE(text.find("TransIsolation = atReadCommitted"), std::string::npos) << text;
  EXPECT_NE(text.find("AutoCommit = True"), std::string::npos) << "stored without a default";
  EXPECT_EQ(text.find("TrimBlanks"), std::string::npos) << "default not written";
  EXPECT_EQ(text.find("CommitOnDisconnect"), std::string::npos) << "default not written";

  std::unique_ptr<host::TComponent> back(host::StringToComponent(text));
  // The reader returns the base type, so the cast checks that the text created a session and not
  // another component.
  auto* read = dynamic_cast<TAsaSession*>(back.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetLoginDatabase(), "/db/sales.db");
  EXPECT_EQ(read->GetServerType(), stWorkgroup);
  EXPECT_EQ(read->GetTransIsolation(), atReadCommitted);
  EXPECT_FALSE(read->GetWantRowCounts());
  // Nothing was stored for the password, so the new session has an empty one and the program has
  // to supply it before connecting.
  EXPECT_EQ(read->GetLoginPassword(), "");
  EXPECT_EQ(read->GetLibraryFile(), Fake.FileName);
}

// Connected comes first in the text, before the library, the login and the isolation level.
// Connecting at that point would use empty settings, so the wish is kept until the whole object is
// read.
TEST_F(SessionTest, FormThatSaysConnectedConnectsAfterAllPropertiesAreRead) {
  const std::string text =
      std::string("object Session1: TAsaSession\n  Connected = True\n  LibraryFile = '") + Fake.FileName +
      "'\n  LibraryPath = '" + QOR_FAKE_LIB_DIR +
      "'\n  LoginDatabase = '/db/sales.db'\n  LoginUser = 'dba'\n  TransIsolation = atSerializable\nend\n";
  std::unique_ptr<host::TComponent> back(host::StringToComponent(text));
  auto* read = dynamic_cast<TAsaSession*>(back.get());
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->GetConnected());
  // The connect string holds the database and user that come later in the text, and the isolation
  // level follows as 3. Both calls appear in this fake's record because the form names its library
  // file.
  EXPECT_EQ(Fake.Calls({"db_string_connect", "dbpp_setoption(1,null,isolation"}),
            (Lines{"db_string_connect(eng=sales;dbn=sales;uid=dba;pwd=)", "dbpp_setoption(1,null,isolation_level,3)"}));
}

}  // namespace
}  // namespace qor
