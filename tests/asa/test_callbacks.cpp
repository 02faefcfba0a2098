// DBLIB callbacks turned into session events: registration and removal around connect and
// disconnect, the bridges' argument handling, and the pools the bindings come from.
#include <gtest/gtest.h>

#include <set>

#include "host/Forms.h"
#include "tests/TestNames.h"
#include "tests/asa/test_session_fake.h"

namespace qor {
namespace {

using testing::FakeDblib;
using testing::Lines;

// Drives a session's event handlers by firing callbacks from the recording DBLIB and comparing
// what reaches a handler, or which calls were recorded, with an expected list. The handlers
// assigned before Open decide what gets registered, so the tests assign first, open, fire, and
// then read Events or the call log. Bindings come from pools kept per callback kind, and their
// in-use counts show whether closing or a failed connect gave them back. Further down, the text
// helpers and the pool are tested directly, without a session.
class CallbackTest : public ::testing::Test {
 protected:
  // Declared before S because S is created from it, and so destroyed after S.
  FakeDblib Fake;
  std::unique_ptr<TAsaSession> S = Fake.NewSession();
  std::vector<std::string> Events;

  // Each handler appends one text, so Events is a log of what arrived and in what order. The wait
  // handler leaves its abort flag alone, so it requests no cancel.
  void AssignAll() {
    S->OnServerStart = [this](host::TObject*) { Events.push_back("start"); };
    S->OnServerFinish = [this](host::TObject*) { Events.push_back("finish"); };
    S->OnServerWait = [this](host::TObject*, bool&) { Events.push_back("wait"); };
    S->OnServerMessage = [this](host::TObject*, TServerMessageType, int32_t, const std::string& m) {
      Events.push_back("message " + m);
    };
    S->OnConnectionDropped = [this](host::TObject*) { Events.push_back("dropped"); };
    S->OnDebugMessage = [this](host::TObject*, const std::string& m) { Events.push_back("debug " + m); };
  }
  // The prefix "db_string" matches both connect and disconnect, which places the registrations
  // before or after them. From is a position taken with Fake.Mark() that hides earlier calls.
  Lines Registrations(int From = 0) const { return Fake.Calls({"db_register_a_callback", "db_string"}, From); }
};

TEST_F(CallbackTest, AssignedEventsAreRegisteredAroundConnectAndRemovedOnDisconnect) {
  AssignAll();
  S->Open();
  // Kind 9, the debug message, is registered ahead of the connect so that it can report on the
  // connect itself; the other kinds follow once the connection exists.
  EXPECT_EQ(Registrations(),
            (Lines{"db_register_a_callback(9,fn)", "db_string_connect(dbn=;uid=;pwd=)", "db_register_a_callback(0,fn)",
                   "db_register_a_callback(2,fn)", "db_register_a_callback(1,fn)", "db_register_a_callback(7,fn)",
                   "db_register_a_callback(8,fn)"}));
  int mark = Fake.Mark();
  S->Close();
  EXPECT_EQ(Registrations(mark),
            (Lines{"db_string_disconnect(null)", "db_register_a_callback(9,null)", "db_register_a_callback(8,null)",
                   "db_register_a_callback(7,null)", "db_register_a_callback(0,null)", "db_register_a_callback(2,null)",
                   "db_register_a_callback(1,null)"}));
  // These pools are not owned by the session, so a binding left behind would still be counted
  // after Close.
  for (int kind : {0, 1, 2, 7, 8, 9}) EXPECT_EQ(AsaCallbackPool(kind).InUseCount(), 0) << kind;
}

TEST_F(CallbackTest, EachKindReachesItsEventWithItsArguments) {
  AssignAll();
  S->Open();
  EXPECT_EQ(Fake.Fire(DB_CALLBACK_START), 1);
  Fake.Fire(DB_CALLBACK_WAIT);
  Fake.Fire(DB_CALLBACK_FINISH);
  Fake.Fire(DB_CALLBACK_MESSAGE, 0, 5, "hello");
  Fake.Fire(DB_CALLBACK_CONN_DROPPED, 0, 0, "conn1");
  // The text ends in a line break, yet only two events arrive: the final break adds no empty third
  // line.
  Fake.Fire(DB_CALLBACK_DEBUG_MESSAGE, 0, 0, "one\r\ntwo\n");
  EXPECT_EQ(Events, (Lines{"start", "wait", "finish", "message hello", "dropped", "debug one", "debug two"}));
}

TEST_F(CallbackTest, DebugMessagesNeverShowThePassword) {
  S->SetLoginPassword("s3cret");
  S->OnDebugMessage = [this](host::TObject*, const std::string& m) { Events.push_back(m); };
  S->Open();
  // The password appears once as a pwd= value and once in free text; both must be masked, so
  // matching on the keyword alone would not pass.
  Fake.Fire(DB_CALLBACK_DEBUG_MESSAGE, 0, 0, "connect uid=dba;pwd=s3cret\nchecking s3cret\n");
  EXPECT_EQ(Events, (Lines{"connect uid=dba;pwd=***", "checking ***"}));
}

TEST_F(CallbackTest, EventsAssignedAfterConnectWaitForTheNextConnect) {
  S->Open();
  AssignAll();
  // Fire returned 1 for a registered callback in the earlier test; 0 here shows that assigning a
  // handler on an open session registers nothing.
  EXPECT_EQ(Fake.Fire(DB_CALLBACK_START), 0) << "nothing registered";
  EXPECT_TRUE(Events.empty());
  S->Close();
  S->Open();
  Fake.Fire(DB_CALLBACK_START);
  EXPECT_EQ(Events, Lines{"start"});
}

TEST_F(CallbackTest, DesignerRegistersNothing) {
  AssignAll();
  S->SetDesigning(true);
  S->Open();
  S->Close();
  EXPECT_TRUE(Fake.Calls({"db_register_a_callback"}).empty());
}

// The debug callback is the one kind registered before the connect, so it is the only one a failed
// connect has to undo. Its binding must also go back to the pool.
TEST_F(CallbackTest, FailedConnectRemovesTheDebugCallback) {
  AssignAll();
  Fake.Push("db_string_connect", -103);
  EXPECT_THROW(S->Open(), EAsaException);
  EXPECT_EQ(Fake.Calls({"db_register_a_callback"}),
            (Lines{"db_register_a_callback(9,fn)", "db_register_a_callback(9,null)"}));
  EXPECT_EQ(AsaCallbackPool(DB_CALLBACK_DEBUG_MESSAGE).InUseCount(), 0);
}

TEST_F(CallbackTest, WaitHandlerThatAbortsCancelsTheRequestOnce) {
  bool abort = false;
  S->OnServerWait = [&](host::TObject*, bool& AbortRequest) {
    EXPECT_FALSE(AbortRequest) << "starts false";
    // The handler captures abort by reference, so the test can change its answer between two fires
    // without assigning a new handler, which would need a new connect.
    AbortRequest = abort;
  };
  S->Open();
  int mark = Fake.Mark();
  Fake.Fire(DB_CALLBACK_WAIT);
  EXPECT_EQ(Fake.Count("db_cancel_request()", mark), 0);
  abort = true;
  Fake.Fire(DB_CALLBACK_WAIT);
  EXPECT_EQ(Fake.Count("db_cancel_request()", mark), 1);
  // Mark() - 1 is the index of the newest recorded call, which should be the cancel; it must carry
  // this session's SQLCA to reach the right connection.
  EXPECT_EQ(Fake.CallSqlca(Fake.Mark() - 1), S->GetSessionSqlca());
}

TEST_F(CallbackTest, MessageTypesMapAndUnknownTypesStayUnknown) {
  std::vector<TServerMessageType> got;
  std::vector<int32_t> codes;
  S->OnServerMessage = [&](host::TObject*, TServerMessageType t, int32_t code, const std::string&) {
    got.push_back(t);
    codes.push_back(code);
  };
  S->Open();
  // The code is the negated type, so a handler that received the two arguments swapped would fail:
  // type 3 must arrive as smtStatus with code -3.
  for (int type : {0, 1, 2, 3, 7}) Fake.Fire(DB_CALLBACK_MESSAGE, type, -type, "x");
  EXPECT_EQ(got, (std::vector<TServerMessageType>{smtInfo, smtWarning, smtAction, smtStatus, smtUnknown}));
  EXPECT_EQ(codes, (std::vector<int32_t>{0, -1, -2, -3, -7}));
}

TEST(CallbackTexts, ServerMessageIsCutAtItsLengthAZeroOr32766) {
  std::string longText(40000, 'm');
  EXPECT_EQ(AsaServerMessageText(longText.c_str(), 40000).size(), 32766u);
  EXPECT_EQ(AsaServerMessageText("abcdef", 3), "abc");
  // The length of 5 covers the bytes after the embedded zero, so the zero ends the text first and
  // "ab" remains.
  EXPECT_EQ(AsaServerMessageText("ab\0cd", 5), "ab");
  EXPECT_EQ(AsaServerMessageText(nullptr, 5), "");
}

struct DebugCase {
  const char* Text;
  Lines Expected;
};

class CallbackDebugLines : public ::testing::TestWithParam<DebugCase> {};

// Adjacent CR and LF characters act as one separator: "a\n\n\r\nb" gives just "a" and "b". A break
// at the very start still closes an empty line, so "\r\n" gives one empty line while "" gives
// none.
TEST_P(CallbackDebugLines, RunsOfBreaksCountOnceAndOnlyALeadingBreakGivesAnEmptyLine) {
  EXPECT_EQ(AsaSplitDebugLines(GetParam().Text), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, CallbackDebugLines,
                         ::testing::Values(DebugCase{"first\r\nsecond\n", {"first", "second"}},
                                           DebugCase{"\nafter", {"", "after"}}, DebugCase{"a\n\n\r\nb", {"a", "b"}},
                                           DebugCase{"tail", {"tail"}}, DebugCase{"", {}}, DebugCase{"\r\n", {""}}),
                         [](const auto& i) { return qor::testing::TestName(i.index, i.param.Text); });

// DBLIB calls the handler through C code, which a C++ exception must not unwind, so the bridge has
// to catch it and pass it to Application->OnException.
TEST_F(CallbackTest, HandlerExceptionGoesToTheApplicationNotThroughDblib) {
  std::string handled;
  auto saved = host::Application->OnException;
  host::Application->OnException = [&](host::TObject*, const std::exception& e) { handled = e.what(); };
  S->OnServerStart = [](host::TObject*) { throw host::Exception("handler failed"); };
  S->Open();
  EXPECT_NO_THROW(Fake.Fire(DB_CALLBACK_START));
  // Application outlives the test and the temporary handler refers to the local string handled, so
  // the old handler must be restored before returning.
  host::Application->OnException = saved;
  EXPECT_EQ(handled, "handler failed");
}

TEST(CallbackPool, OnePageHolds314BindingsHighestFirst) {
  TAsaCallbackPool pool;
  std::vector<TAsaCallbackInstance*> taken;
  std::set<TAsaCallbackInstance*> distinct;
  for (int i = 0; i < TAsaCallbackPool::InstancesPerPage; ++i) {
    taken.push_back(pool.Take(&TAsaSession::StartCall, nullptr, 0, nullptr));
    distinct.insert(taken.back());
  }
  EXPECT_EQ(pool.PageCount(), 1);
  EXPECT_EQ(distinct.size(), 314u);
  EXPECT_GT(taken[0], taken[1]) << "highest address first";
  // The 315th binding no longer fits the first page of 314, so the pool adds a second one.
  taken.push_back(pool.Take(&TAsaSession::StartCall, nullptr, 0, nullptr));
  EXPECT_EQ(pool.PageCount(), 2);
  // A returned binding is the next one handed out; null is ignored.
  pool.Return(taken[5]);
  pool.Return(nullptr);
  // Reuse is last in, first out: the returned binding is preferred to the unused ones on the
  // second page.
  EXPECT_EQ(pool.Take(&TAsaSession::FinishCall, nullptr, 2, nullptr), taken[5]);
  // 314 taken, one more on the second page, one returned and one taken again make 315; returning
  // null changed nothing.
  EXPECT_EQ(pool.InUseCount(), 315);
}

TEST(CallbackPool, BindingsAreFoundByKindAndSqlcaUntilReturned) {
  TAsaCallbackPool pool;
  // Both blocks hold the same zeroes, so only their addresses can tell the bindings of a and b
  // apart.
  SQLCA a{}, b{};
  TAsaCallbackInstance* startA = pool.Take(&TAsaSession::StartCall, nullptr, 0, &a);
  TAsaCallbackInstance* waitA = pool.Take(&TAsaSession::WaitCall, nullptr, 1, &a);
  TAsaCallbackInstance* startB = pool.Take(&TAsaSession::StartCall, nullptr, 0, &b);
  EXPECT_EQ(pool.Find(0, &a), startA);
  EXPECT_EQ(pool.Find(1, &a), waitA);
  EXPECT_EQ(pool.Find(0, &b), startB);
  EXPECT_EQ(pool.Find(1, &b), nullptr);
  pool.Return(startA);
  EXPECT_EQ(pool.Find(0, &a), nullptr);
  EXPECT_EQ(pool.Find(0, &b), startB);
}

TEST(CallbackSessions, TwoSessionsReceiveOnlyTheirOwnCallbacks) {
  FakeDblib fake;
  auto one = fake.NewSession();
  auto two = fake.NewSession();
  std::vector<std::string> got;
  one->OnServerStart = [&](host::TObject*) { got.push_back("one"); };
  two->OnServerStart = [&](host::TObject*) { got.push_back("two"); };
  one->Open();
  two->Open();
  // The last argument selects the connection. Firing for the second session first makes the
  // expected order differ from the order of opening.
  fake.Fire(DB_CALLBACK_START, 0, 0, nullptr, two->GetSessionSqlca());
  fake.Fire(DB_CALLBACK_START, 0, 0, nullptr, one->GetSessionSqlca());
  EXPECT_EQ(got, (Lines{"two", "one"}));
}

}  // namespace
}  // namespace qor
