// Callbacks per SQLCA through the C API: messages, debug lines, dropped
// connections and cancellation from the wait callback.
#include <string>
#include <vector>

#include "tests/dblib/DblibFixture.h"

using dbtest::DblibTest;

namespace {

// What the callbacks received during one test; each message pairs its type number with its text.
struct Seen {
  std::vector<std::pair<int, std::string>> messages;
  std::vector<std::string> debug;
  int dropped = 0;
  int waits = 0;
};
// The callbacks are plain functions with no user-data argument, so they reach the running test's
// record through this pointer. They dereference it unchecked: it must be set before one can fire.
Seen *gSeen = nullptr;

// The text is taken by its length, not up to a terminator.
void onMessage(SQLCA *, unsigned short type, int32_t, unsigned short len, char *text) {
  gSeen->messages.emplace_back(type, std::string(text, len));
}
void onDebug(SQLCA *, char *text) { gSeen->debug.emplace_back(text); }
void onDropped(SQLCA *, char *) { ++gSeen->dropped; }
// Cancels on the same SQLCA whose request is waiting, from inside that request's own callback.
void onWaitCancel(SQLCA *ca) {
  ++gSeen->waits;
  db_cancel_request(ca);
}

class Callbacks : public DblibTest {
 protected:
  // The record is in place before the base class connects and is cleared only after it has
  // disconnected and stopped the engine, so a callback during either still has somewhere to write.
  void SetUp() override {
    gSeen = &seen_;
    DblibTest::SetUp();
  }
  void TearDown() override {
    DblibTest::TearDown();
    gSeen = nullptr;
  }
  Seen seen_;
};

TEST_F(Callbacks, MessagesFromStatementsAndProceduresReachTheMessageCallback) {
  db_register_a_callback(&ca_, DB_CALLBACK_MESSAGE, reinterpret_cast<SQL_CALLBACK>(&onMessage));
  mustExec("message 'plain' to client");
  mustExec("create procedure talk(in n int) begin message 'n=', n type action to client; end");
  mustExec("call talk(3)");
  mustExec("message 'console only'");
  // Three messages were sent, but the one without TO CLIENT is not delivered.
  ASSERT_EQ(seen_.messages.size(), 2u);
  EXPECT_EQ(seen_.messages[0], (std::pair<int, std::string>{0, "plain"}));
  // TYPE ACTION arrives as 2, no TYPE clause as 0; the operands 'n=' and 3 are joined into one
  // text.
  EXPECT_EQ(seen_.messages[1], (std::pair<int, std::string>{2, "n=3"}));
  db_register_a_callback(&ca_, DB_CALLBACK_MESSAGE, nullptr);
  mustExec("message 'after removal' to client");
  EXPECT_EQ(seen_.messages.size(), 2u);
}

TEST_F(Callbacks, DebugLinesOnlyWhenAskedAndNeverWithPasswords) {
  SQLCA dbg{};
  ASSERT_TRUE(db_init(&dbg));
  db_register_a_callback(&dbg, DB_CALLBACK_DEBUG_MESSAGE, reinterpret_cast<SQL_CALLBACK>(&onDebug));
  db_string_connect(&dbg, connectString(";debug=yes").c_str());
  ASSERT_EQ(dbg.sqlcode, 0) << message(dbg);
  mustExec("grant connect to bob identified by 'Secret99'", &dbg);
  db_register_a_callback(&ca_, DB_CALLBACK_DEBUG_MESSAGE, reinterpret_cast<SQL_CALLBACK>(&onDebug));
  // Both connections write to the same record, so an unchanged size shows that registering the
  // callback without debug=yes in the connect string yields no lines.
  size_t before = seen_.debug.size();
  mustExec("select 1");  // ca_ did not ask for debug lines
  EXPECT_EQ(seen_.debug.size(), before);
  ASSERT_FALSE(seen_.debug.empty());
  // Without this check the password test would also pass if the GRANT had never been reported.
  bool sawGrant = false;
  for (const std::string &l : seen_.debug) {
    EXPECT_EQ(l.find("Secret99"), std::string::npos) << l;
    sawGrant = sawGrant || l.find("bob") != std::string::npos;
  }
  EXPECT_TRUE(sawGrant);
  db_string_disconnect(&dbg, nullptr);
  db_fini(&dbg);
  // The granted user can connect; it may not grant others.
  SQLCA bob{};
  ASSERT_TRUE(db_init(&bob));
  db_string_connect(&bob, ("eng=" + engine_ + ";dbn=test;uid=bob;pwd=Secret99").c_str());
  ASSERT_EQ(bob.sqlcode, 0) << message(bob);
  EXPECT_EQ(exec("grant connect to eve identified by 'x'", &bob), -121);
  db_string_disconnect(&bob, nullptr);
  db_fini(&bob);
}

TEST_F(Callbacks, WaitCallbackThatCancelsEndsTheRequestWith299) {
  db_register_a_callback(&ca_, DB_CALLBACK_WAIT, reinterpret_cast<SQL_CALLBACK>(&onWaitCancel));
  // The recursion has no end condition, so the statement ends only through the cancel.
  int code = exec("with recursive n(i) as (select 1 union all select i + 1 from n) select count(*) from n");
  EXPECT_EQ(code, -299) << message(ca_);
  EXPECT_GE(seen_.waits, 1);
  mustExec("create procedure spin() begin declare k int default 0; while 1 = 1 loop set k = k + 1; end loop; end");
  EXPECT_EQ(exec("call spin()"), -299);
  // Removed first, since a wait during the next statement would cancel that too.
  db_register_a_callback(&ca_, DB_CALLBACK_WAIT, nullptr);
  EXPECT_EQ(exec("select 1"), 0) << "the connection works after a cancel";
}

TEST_F(Callbacks, StoppingTheEngineReportsTheDroppedConnection) {
  db_register_a_callback(&ca_, DB_CALLBACK_CONN_DROPPED, reinterpret_cast<SQL_CALLBACK>(&onDropped));
  // Initialised but never connected: it stops the engine while ca_ still holds a connection.
  SQLCA other{};
  ASSERT_TRUE(db_init(&other));
  db_stop_engine(&other, ("eng=" + engine_).c_str());
  EXPECT_EQ(seen_.dropped, 1);
  EXPECT_EQ(exec("select 1"), -308);
  db_fini(&other);
}

}  // namespace
