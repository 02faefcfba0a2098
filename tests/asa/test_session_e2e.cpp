// TAsaSession end to end on the real DBLIB and real database files: server kinds, logins,
// options on the server, Check's texts, lost connections and server events.
#include <gtest/gtest.h>

#include <thread>

#include "host/Stream.h"
#include "host/Streaming.h"
#include "tests/asa/test_session_e2e_fixture.h"

namespace qor {
namespace {

using SessionE2E = testing::RealDblibTest;

TEST_F(SessionE2E, ServerKindStartsTheEngineAndClientsThenJoinIt) {
  const std::string file = CreateDatabase("sales");
  const std::string engine = UniqueEngine();

  // The client kind goes first, while the fresh engine name is still unused, so its Open has
  // nothing to join and must raise.
  TAsaSession* client = NewSession(file, engine, stClient);
  try {
    client->Open();
    FAIL() << "no engine runs yet";
  } catch (const EAsaException& e) {
    EXPECT_EQ(e.ErrorCode, -100) << e.Message;
    // rfind with position 0 matches at the very start or not at all, so this tests the prefix.
    EXPECT_EQ(e.Message.rfind("Error -100: ", 0), 0u) << e.Message;
  }

  TAsaSession* server = NewSession(file, engine, stServer);
  server->Open();
  std::string name;
  EXPECT_TRUE(server->GetConnectionInfo(ciEngineName, name));
  EXPECT_EQ(name, engine);
  // The database name is the file's name without folder and extension: .../sales.db gives "sales".
  EXPECT_TRUE(server->GetConnectionInfo(ciDatabaseName, name));
  EXPECT_EQ(name, "sales");
  EXPECT_FALSE(server->GetLibraryVersion().empty());

  // This is the same object whose Open failed above, so a failed connect must leave a session that
  // can be opened again.
  client->Open();
  EXPECT_TRUE(client->GetConnected());
  // A second server-kind session finds the engine running and still connects.
  TAsaSession* again = NewSession(file, engine, stServer);
  again->Open();
  EXPECT_TRUE(again->GetConnected());
}

TEST_F(SessionE2E, WorkgroupStartsAnEngineOnlyWhenNoneAnswers) {
  const std::string file = CreateDatabase("team");
  const std::string engine = UniqueEngine();
  // No engine has this name yet, so the first Open has to start one. The second session has the
  // same settings and must end up on an engine of that name.
  TAsaSession* first = NewSession(file, engine, stWorkgroup);
  first->Open();
  TAsaSession* second = NewSession(file, engine, stWorkgroup);
  second->Open();
  std::string name;
  second->GetConnectionInfo(ciEngineName, name);
  EXPECT_EQ(name, engine);
}

TEST_F(SessionE2E, WrongPasswordIsRefusedAndNeverEchoed) {
  const std::string file = CreateDatabase("locked", "right;pass");
  const std::string engine = UniqueEngine();
  TAsaSession* ok = NewSession(file, engine, stServer, "right;pass");
  ok->Open();  // a password with ";" reaches the engine whole
  // A client session joins the engine that ok keeps running, so the refusal comes from the login
  // and not from a missing engine, which would give -100.
  TAsaSession* bad = NewSession(file, engine, stClient, "wrong;pass");
  try {
    bad->Open();
    FAIL() << "must be refused";
  } catch (const EAsaException& e) {
    EXPECT_EQ(e.ErrorCode, -103);
    // The search is for the part before the semicolon, so it also finds a password that was cut
    // off there.
    EXPECT_EQ(e.Message.find("wrong"), std::string::npos) << e.Message;
  }
  EXPECT_FALSE(bad->GetConnected());
}

TEST_F(SessionE2E, IsolationAndRowCountsAreAppliedOnTheServer) {
  TAsaSession* s = NewSession(CreateDatabase("opts"), UniqueEngine());
  // Set before Open, the level is applied while connecting; the changes further down are made on
  // the open connection and must reach the server at once. The server shows atSerializable as "3"
  // and atReadCommitted as "1".
  s->SetTransIsolation(atSerializable);
  s->Open();
  std::string value;
  ASSERT_TRUE(s->GetOption("isolation_level", value)) << s->GetLastError();
  EXPECT_EQ(value, "3");
  // The test has not touched WantRowCounts yet, so ON comes from the session's default.
  ASSERT_TRUE(s->GetOption("row_counts", value));
  EXPECT_EQ(value, "ON");
  s->SetTransIsolation(atReadCommitted);
  s->SetWantRowCounts(false);
  s->GetOption("isolation_level", value);
  EXPECT_EQ(value, "1");
  s->GetOption("row_counts", value);
  EXPECT_EQ(value, "OFF");
}

TEST_F(SessionE2E, ErrorsAndWarningsReachLastErrorInTheirFormats) {
  TAsaSession* s = NewSession(CreateDatabase("checks"), UniqueEngine());
  s->Open();
  int errors = 0;
  s->OnError = [&](host::TObject*) { ++errors; };
  EXPECT_FALSE(Exec(s, "SELECT * FROM no_such_table"));
  EXPECT_EQ(s->GetLastErrorCode(), -141);
  EXPECT_EQ(s->GetLastError().rfind("Error -141: ", 0), 0u) << s->GetLastError();
  // The state part is eight characters long: a space, two parentheses and the five of 42W33.
  EXPECT_EQ(s->GetLastError().substr(s->GetLastError().size() - 8), " (42W33)") << s->GetLastError();
  EXPECT_EQ(errors, 1);
  // NeedQuotes returns true here and also leaves a warning in LastError. The error count taken
  // above must stay at 1.
  EXPECT_TRUE(s->NeedQuotes("two words"));
  EXPECT_EQ(s->GetLastError().rfind("Warning: ", 0), 0u) << s->GetLastError();
  EXPECT_FALSE(s->NeedQuotes("plain"));
  EXPECT_EQ(errors, 1) << "warnings fire no event";
  s->SetWantExceptions(true);
  EXPECT_THROW(Exec(s, "SELECT * FROM no_such_table"), EAsaException);
}

TEST_F(SessionE2E, StoppedEngineDropsTheConnectionAndTheNextCallEndsTheSession) {
  const std::string file = CreateDatabase("drop");
  const std::string engine = UniqueEngine();
  TAsaSession* s = NewSession(file, engine);
  std::vector<std::string> order;
  s->OnConnectionDropped = [&](host::TObject*) { order.push_back("dropped"); };
  // Each handler notes whether the session still counts as connected at that moment, so the list
  // records the state as well as the order.
  s->OnError = [&](host::TObject*) { order.push_back(s->GetConnected() ? "error/connected" : "error/closed"); };
  s->OnConnectionTerminated = [&](host::TObject*) {
    order.push_back(s->GetConnected() ? "terminated/connected" : "terminated/closed");
  };
  s->Open();
  TAsaSession* admin = NewSession(file, engine);
  admin->Open();
  // The stop request goes through a second session's SQLCA, so s makes no call of its own and
  // learns of the loss from the dropped event and its next call. The string has the form
  // eng=NAME;unconditional=yes.
  TDblib::db_stop_engine(admin->GetSqlcaInUse(), ("eng=" + engine + ";unconditional=yes").c_str());
  // Rollback is the next call on the lost connection. It does not raise, but Check finds the loss
  // and closes the session.
  s->Rollback();
  EXPECT_FALSE(s->GetConnected());
  // At least three entries are needed before the first and the last two can be read. More are
  // allowed, because the number of events in between is not fixed.
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order.front(), "dropped");
  // OnError still sees a connected session, while OnConnectionTerminated sees a closed one. A
  // handler that relies on GetConnected depends on this order.
  EXPECT_EQ(std::vector<std::string>(order.end() - 2, order.end()),
            (std::vector<std::string>{"error/connected", "terminated/closed"}));
  EXPECT_EQ(s->GetLastErrorCode(), -308);
  EXPECT_EQ(s->GetLastError().find('('), std::string::npos) << "no state part: " << s->GetLastError();
}

TEST_F(SessionE2E, ServerMessagesArriveAsEvents) {
  TAsaSession* s = NewSession(CreateDatabase("msgs"), UniqueEngine());
  std::vector<std::pair<TServerMessageType, std::string>> got;
  s->OnServerMessage = [&](host::TObject*, TServerMessageType t, int32_t, const std::string& m) {
    got.emplace_back(t, m);
  };
  int starts = 0, finishes = 0;
  s->OnServerStart = [&](host::TObject*) { ++starts; };
  s->OnServerFinish = [&](host::TObject*) { ++finishes; };
  s->Open();
  ASSERT_TRUE(Exec(s, "MESSAGE 'hello there' TYPE INFO TO CLIENT")) << s->GetLastError();
  ASSERT_TRUE(Exec(s, "MESSAGE 'careful' TYPE WARNING TO CLIENT")) << s->GetLastError();
  // This has to be an ASSERT, because the lines below index got[0] and got[1].
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::pair<TServerMessageType, std::string>{smtInfo, "hello there"}));
  EXPECT_EQ(got[1], (std::pair<TServerMessageType, std::string>{smtWarning, "careful"}));
  // Two statements ran, so at least two requests started; connecting may add more. Equal counts
  // mean that no request was left without its finish event.
  EXPECT_GE(starts, 2);
  EXPECT_EQ(starts, finishes);
}

TEST_F(SessionE2E, WaitHandlerAbortsALongRequest) {
  TAsaSession* s = NewSession(CreateDatabase("slow"), UniqueEngine());
  int waits = 0;
  // The first wait event leaves abort false and the request must go on; the second sets it to
  // true. So both answers of the handler are tried.
  s->OnServerWait = [&](host::TObject*, bool& abort) { abort = ++waits >= 2; };
  s->Open();
  // Counting two billion generated rows keeps the engine busy long enough for wait events to
  // arrive, without needing a large table.
  EXPECT_FALSE(Exec(s,
                    "SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                    "WHERE x < 2000000000) SELECT x FROM c)"));
  EXPECT_EQ(s->GetLastErrorCode(), -299) << s->GetLastError();
  EXPECT_GE(waits, 2);
  // An aborted request is an error of the statement and not a lost connection, so the session
  // stays open and takes the next statement.
  EXPECT_TRUE(s->GetConnected());
  EXPECT_TRUE(Exec(s, "CREATE TABLE after_cancel (id INT)")) << "the connection still works";
}

TEST_F(SessionE2E, CommitKeepsWorkAndRollbackUndoesIt) {
  const std::string file = CreateDatabase("tx");
  const std::string engine = UniqueEngine();
  TAsaSession* s = NewSession(file, engine);
  s->Open();
  ASSERT_TRUE(Exec(s, "CREATE TABLE t (id INT PRIMARY KEY)"));
  s->StartTransaction();
  ASSERT_TRUE(Exec(s, "INSERT INTO t VALUES (1)"));
  s->Commit();
  // The second row is inserted after Commit has ended the first transaction, so Rollback takes
  // back this row alone.
  ASSERT_TRUE(Exec(s, "INSERT INTO t VALUES (2)"));
  s->Rollback();
  TAsaSession* other = NewSession(file, engine, stClient);
  other->Open();
  // Touch returns the number of rows its UPDATE reached as seen from another connection: row 1
  // survives and row 2 is gone. A failed statement would return -1.
  EXPECT_EQ(Touch(other, "t"), 1);
}

TEST_F(SessionE2E, FormFileOfAConnectedSessionConnectsAgainInLoaded) {
  const std::string file = CreateDatabase("form");
  const std::string engine = UniqueEngine();
  TAsaSession* original = NewSession(file, engine);
  original->SetName("Session1");
  original->SetTransIsolation(atReadCommitted);
  original->Open();
  // The text is taken while the session is open, which is why it contains Connected = True.
  const std::string text = host::ComponentToString(original);
  EXPECT_NE(text.find("Connected = True"), std::string::npos) << text;
  // A quoted password would end in sql', so the closing quote is part of the search.
  EXPECT_EQ(text.find("sql'"), std::string::npos) << "no password in the form: " << text;

  // The password is not in the form: the application supplies it before connecting.
  TAsaSession restored;
  int connects = 0;
  // This runs inside ReadComponentInto, before the connection is made. It is the last chance to
  // supply the password, and LoginDatabase being filled shows that connecting waited for the
  // properties.
  restored.BeforeConnect = [&](host::TObject*) {
    ++connects;
    EXPECT_EQ(restored.GetLoginDatabase(), file) << "every property is read before connecting";
    restored.SetLoginPassword("sql");
  };
  host::TStringStream stream(text);
  // No Open is called; reading Connected = True is what makes the session connect, and it must do
  // so once.
  host::ReadComponentInto(stream, &restored);
  EXPECT_EQ(connects, 1);
  ASSERT_TRUE(restored.GetConnected());
  std::string value;
  restored.GetOption("isolation_level", value);
  EXPECT_EQ(value, "1");
  std::string name;
  // The original is still open, so its engine is running and the restored session must land on the
  // engine of the same name.
  restored.GetConnectionInfo(ciEngineName, name);
  EXPECT_EQ(name, engine);
}

}  // namespace
}  // namespace qor
