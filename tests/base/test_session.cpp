// The session through a small driver that records every call it receives:
// connect and disconnect order, nesting, transactions, adopted handles, the
// shared library reference, deferred connect from form files (with the
// designer's message box), teardown order and the statements' session link.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/QorMessages.h"
#include "base/QorSQL.h"
#include "base/QorSession.h"
#include "host/Forms.h"
#include "host/Streaming.h"

namespace qor {
namespace {

// Every recording session and statement in these tests appends to this one list, so a single
// comparison checks the order of calls across several objects. A test sets up a state, calls Take
// to drop what the setup logged, runs one operation and compares the next Take with the expected
// calls. The driver connects to nothing: it logs each hook, hands out a made-up handle and throws
// where a flag asks for it. The later tests drive the same driver from form text instead of direct
// calls.
std::vector<std::string> Log;
int32_t LibraryRefs = 0;  // the recording driver's process-wide counter

class TRecordingSession : public TQuorSession {
 public:
  explicit TRecordingSession(host::TComponent* AOwner = nullptr) : TQuorSession(AOwner) {
    BeforeConnect = [](host::TObject*) { Log.push_back("BeforeConnect"); };
    AfterConnect = [](host::TObject*) { Log.push_back("AfterConnect"); };
    BeforeDisconnect = [](host::TObject*) { Log.push_back("BeforeDisconnect"); };
    AfterDisconnect = [](host::TObject*) { Log.push_back("AfterDisconnect"); };
  }
  // DestroySession runs here because virtual calls made from the base destructor would no longer
  // reach these overrides. At this point PathInUse and the flags still exist too, so the closing
  // calls are logged and can be made to fail.
  ~TRecordingSession() override { DestroySession(); }

  // FailOpen throws before a handle is given out, while SetHandleThenFail writes the handle first
  // and then throws. The second shows whether a half-finished connect leaves a handle behind.
  bool FailOpen = false, SetHandleThenFail = false, FailClose = false, FailLoadProcs = false;
  // A recognisable address that the driver only hands out and the tests only compare; there is no
  // object behind it.
  void* NextHandle = reinterpret_cast<void*>(0x5150);

  using TQuorSession::InternalAutoCommit;

 protected:
  int32_t GetLibraryReferenceCount() override { return LibraryRefs; }
  void SetLibraryReferenceCount(int32_t Value) override {
    Log.push_back("SetLibraryReferenceCount(" + std::to_string(Value) + ")");
    LibraryRefs = Value;
  }
  std::string GetLibraryPathInUse() override { return PathInUse; }
  void SetLibraryPathInUse(const std::string& Value) override { PathInUse = Value; }
  void InternalLoadLibrary() override { Log.push_back("InternalLoadLibrary"); }
  void InternalUnLoadLibrary() override { Log.push_back("InternalUnLoadLibrary"); }
  // The entry is written before the throw, so a failed attempt shows up in the expected lists as
  // well.
  void InternalLoadProcs() override {
    Log.push_back("InternalLoadProcs");
    if (FailLoadProcs) throw EQuorException("no entry points", 0);
  }
  void InternalUnloadLoadProcs() override { Log.push_back("InternalUnloadLoadProcs"); }
  // Forwards to the base after logging, since GetLibraryLoaded must keep giving the real state to
  // the tests that ask for it.
  void SetLibraryLoaded(bool Value) override {
    Log.push_back(std::string("SetLibraryLoaded(") + (Value ? "true" : "false") + ")");
    TQuorSession::SetLibraryLoaded(Value);
  }
  // The login user is part of the entry, so a test can tell which properties were set at the
  // moment of connecting. With no user the entry is "InternalOpenDatabase()", with 'dba' it is
  // "InternalOpenDatabase(dba)".
  void InternalOpenDatabase(void*& AHandle) override {
    Log.push_back("InternalOpenDatabase(" + LoginUser + ")");
    if (SetHandleThenFail) AHandle = NextHandle;
    if (FailOpen || SetHandleThenFail) throw EQuorException("connect refused", -103);
    AHandle = NextHandle;
  }
  void InternalCloseDatabase() override {
    Log.push_back("InternalCloseDatabase");
    if (FailClose) throw EQuorException("disconnect failed", -308);
  }
  // Logs whether the handle is null and not its value, which keeps the expected lists free of
  // addresses.
  void InternalSetHandle(void* Value) override {
    Log.push_back(Value ? "InternalSetHandle(h)" : "InternalSetHandle(nil)");
  }

 public:
  bool Check(void*, int32_t, int32_t, bool) override { return true; }

 protected:
  void InternalCommit(bool Auto) override { Log.push_back(Auto ? "InternalCommit(true)" : "InternalCommit(false)"); }
  void InternalRollback() override { Log.push_back("InternalRollback"); }

 public:
  std::string GetLibraryVersion() override { return "test"; }
  bool Stop() override { return false; }

 private:
  std::string PathInUse;
};

// Publishes the session properties for this class, whose name the form texts below use in their
// object line.
HOST_REGISTER_CLASS(TRecordingSession, TQuorSession) { QorPublishSessionProperties(cls); }

// A statement that reports the session's calls into it.
class TRecordingSQL : public TQuorSQL {
 public:
  TRecordingSQL(const std::string& Tag) : TQuorSQL(nullptr), Tag(Tag) {}
  // Logs first and runs the hook second, so the entry stands even when the hook detaches this
  // statement or destroys another one.
  void UnprepareOpen() override {
    Log.push_back(Tag + ".UnprepareOpen");
    if (OnUnprepareOpen) OnUnprepareOpen();
  }
  void UnprepareExecute() override { Log.push_back(Tag + ".UnprepareExecute"); }
  std::string Tag;
  std::function<void()> OnUnprepareOpen;  // what a close event of the statement might do
};

using Calls = std::vector<std::string>;

class SessionTest : public ::testing::Test {
 protected:
  // S is a member, so it is destroyed after TearDown and can still log and lower the counter then.
  // Clearing both here keeps one test's leftovers out of the next.
  void SetUp() override {
    Log.clear();
    LibraryRefs = 0;
  }
  // The message box test installs a handler that refers to its own local list, so the handler must
  // not outlive that test.
  void TearDown() override { host::Application->OnMessageBox = nullptr; }
  // The calls recorded since the last Take.
  Calls Take() {
    Calls Result;
    // Swapping with an empty list returns the entries and empties Log in one step.
    Result.swap(Log);
    return Result;
  }
  TRecordingSession S;
};

TEST_F(SessionTest, OpenLoadsTheLibraryOnceThenConnectsBetweenTheEvents) {
  S.StartTransaction();  // still disconnected: the flag is cleared by Open
  Take();
  S.Open();
  // The reference is counted only after both the library and its entry points have loaded, and all
  // of that comes before BeforeConnect. The handle is reset to null before the driver is asked for
  // a new one.
  EXPECT_EQ(Take(),
            (Calls{"InternalLoadLibrary", "InternalLoadProcs", "SetLibraryReferenceCount(1)", "SetLibraryLoaded(true)",
                   "BeforeConnect", "InternalSetHandle(nil)", "InternalOpenDatabase()", "AfterConnect"}));
  EXPECT_TRUE(S.GetConnected());
  EXPECT_EQ(S.GetHandle(), S.NextHandle);
  EXPECT_FALSE(S.GetInTransaction());
  EXPECT_FALSE(S.GetExternalHandle());
}

// An Open that ran through the connect steps again would clear the transaction flag, as the first
// Open does in the test above. It therefore has to stop before the first step when a connection
// exists.
TEST_F(SessionTest, OpenWhileConnectedFiresNothingAndKeepsTheTransaction) {
  S.Open();
  S.StartTransaction();
  Take();
  S.Open();
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(S.GetInTransaction());
}

TEST_F(SessionTest, CloseUnpreparesStatementsThenDisconnectsBetweenTheEvents) {
  TRecordingSQL Q1("Q1"), Q2("Q2");
  Q1.SetSession(&S);
  Q2.SetSession(&S);
  S.OpenSession();
  S.StartTransaction();
  Take();
  S.Close();
  // Statements are released in the order they were attached, both sides of one before the next,
  // and while the connection is still up. BeforeDisconnect comes after all of them.
  EXPECT_EQ(Take(), (Calls{"Q1.UnprepareOpen", "Q1.UnprepareExecute", "Q2.UnprepareOpen", "Q2.UnprepareExecute",
                           "BeforeDisconnect", "InternalCloseDatabase", "AfterDisconnect"}));
  EXPECT_FALSE(S.GetConnected());
  EXPECT_FALSE(S.GetInTransaction());
  EXPECT_EQ(S.GetSessionCount(), 0);
  EXPECT_TRUE(S.GetLibraryLoaded());  // the library reference outlives Close
  // A second Close finds no connection and does not even visit the attached statements.
  S.Close();
  EXPECT_TRUE(Take().empty());
}

// The session's list changes while Close walks through it. A statement that detaches itself still
// gets its second call, one that is detached or destroyed before its turn gets none, and Q3 must
// not be skipped because the list became shorter.
TEST_F(SessionTest, CloseStillUnpreparesEveryAttachedStatementWhenOneDetachesOthers) {
  struct Case {
    const char* What;
    std::function<void(TRecordingSQL&, std::unique_ptr<TRecordingSQL>&)> Act;
    Calls Expected;
  };
  const Case Cases[] = {
      {"detaches itself",
       [](TRecordingSQL& Q1, auto&) { Q1.SetSession(nullptr); },
       {"Q1.UnprepareOpen", "Q1.UnprepareExecute", "Q2.UnprepareOpen", "Q2.UnprepareExecute", "Q3.UnprepareOpen",
        "Q3.UnprepareExecute"}},
      {"detaches the next one",
       [](TRecordingSQL&, auto& Q2) { Q2->SetSession(nullptr); },
       {"Q1.UnprepareOpen", "Q1.UnprepareExecute", "Q3.UnprepareOpen", "Q3.UnprepareExecute"}},
      {"destroys the next one",
       [](TRecordingSQL&, auto& Q2) { Q2.reset(); },
       {"Q1.UnprepareOpen", "Q1.UnprepareExecute", "Q3.UnprepareOpen", "Q3.UnprepareExecute"}},
  };
  for (const Case& C : Cases) {
    TRecordingSQL Q1("Q1"), Q3("Q3");
    auto Q2 = std::make_unique<TRecordingSQL>("Q2");
    Q1.SetSession(&S);
    Q2->SetSession(&S);
    Q3.SetSession(&S);
    bool Done = false;
    // Runs in the middle of Close, at the first call to Q1, so Q2 and Q3 have not been visited
    // yet. Done limits the action to one run per case.
    Q1.OnUnprepareOpen = [&] {
      if (!Done) C.Act(Q1, Q2);
      Done = true;
    };
    S.Open();
    Take();
    S.Close();
    // Keeps the statements' entries, which are the ones starting with 'Q', and leaves out the
    // connect and disconnect calls that other tests compare.
    Calls Unprepared;
    for (const std::string& Call : Take())
      if (Call[0] == 'Q') Unprepared.push_back(Call);
    EXPECT_EQ(Unprepared, C.Expected) << C.What;
    EXPECT_FALSE(S.GetConnected()) << C.What;
  }
}

TEST_F(SessionTest, ReconnectingTakesNoSecondLibraryReference) {
  S.Open();
  S.Close();
  Take();
  S.Open();
  // The list starts at BeforeConnect, where the first Open of a session starts with
  // InternalLoadLibrary. The reference taken then is still held, so the counter stays at 1.
  EXPECT_EQ(Take(), (Calls{"BeforeConnect", "InternalSetHandle(nil)", "InternalOpenDatabase()", "AfterConnect"}));
  EXPECT_EQ(LibraryRefs, 1);
}

// One value for each session call a row below can make, which lets a case be written as a short
// script.
enum Op { OpenSession, CloseSession, Open, Close, KeepOn, KeepOff, ConnectedOn, ConnectedOff };

// OpenSession and CloseSession count users, Open and Close do not, and KeepConnection decides what
// happens when the count reaches zero. For {OpenSession, KeepOff, CloseSession} the count is 1
// when keeping is switched off, so the connection stays; CloseSession then brings it to 0 and
// disconnects. Leaving after a Close finds the count at 0 and must not take it below.
TEST_F(SessionTest, NestedUsersKeepTheConnectionAsKeepConnectionSays) {
  const struct {
    const char* What;
    bool Keep;
    std::vector<Op> Ops;
    bool Connected;
    int32_t Count;
  } Cases[] = {
      {"two users, one leaves", false, {OpenSession, OpenSession, CloseSession}, true, 1},
      {"last user leaves", false, {OpenSession, OpenSession, CloseSession, CloseSession}, false, 0},
      {"last user leaves, kept", true, {OpenSession, OpenSession, CloseSession, CloseSession}, true, 0},
      {"open session on an open connection counts", false, {Open, OpenSession}, true, 1},
      {"close resets the count", false, {OpenSession, OpenSession, Close, CloseSession}, false, 0},
      {"close then leave, kept", true, {OpenSession, Close, CloseSession}, false, 0},
      {"keep off without users closes", true, {Open, KeepOff}, false, 0},
      {"keep off with a user stays", true, {OpenSession, KeepOff}, true, 1},
      {"keep off with a user, then it leaves", true, {OpenSession, KeepOff, CloseSession}, false, 0},
      {"keep on again changes nothing", false, {Open, KeepOn}, true, 0},
      {"leave without users, not kept, closes", false, {Open, CloseSession}, false, 0},
      {"connected on opens without a user", false, {ConnectedOn}, true, 0},
      {"connected off closes despite users", true, {OpenSession, OpenSession, ConnectedOff}, false, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    // A new session for each row, because both the count and the connection would carry over
    // otherwise.
    TRecordingSession T;
    T.SetKeepConnection(C.Keep);
    for (Op O : C.Ops) {
      switch (O) {
        case OpenSession: T.OpenSession(); break;
        case CloseSession: T.CloseSession(); break;
        case Open: T.Open(); break;
        case Close: T.Close(); break;
        case KeepOn: T.SetKeepConnection(true); break;
        case KeepOff: T.SetKeepConnection(false); break;
        case ConnectedOn: T.SetConnected(true); break;
        case ConnectedOff: T.SetConnected(false); break;
      }
    }
    EXPECT_EQ(T.GetConnected(), C.Connected);
    EXPECT_EQ(T.GetSessionCount(), C.Count);
  }
}

TEST_F(SessionTest, SecondStartTransactionRaisesAndRecordsTheError) {
  S.Open();
  S.StartTransaction();
  Take();
  // The exception is caught by hand because its message and code are compared too.
  try {
    S.StartTransaction();
    FAIL() << "no exception";
  } catch (const EQuorException& E) {
    EXPECT_EQ(E.Message, "A user transaction is already in progress");
    EXPECT_EQ(E.ErrorCode, 0);
  }
  EXPECT_TRUE(Take().empty());  // nothing committed
  EXPECT_TRUE(S.GetInTransaction());
  // The text raised and the text kept by the session are the same message. Its code is 0, as the
  // session itself refuses the call and no database error is involved.
  EXPECT_EQ(S.GetLastError(), QorLoadStr(QUOR_ERR_SESS_TRANS_ACTIVE));
  EXPECT_EQ(S.GetLastErrorCode(), 0);
}

// Adds nothing to its parent; it exists so that the test can see which class RaiseLastError
// throws.
class EDriverError : public EQuorException {
 public:
  using EQuorException::EQuorException;
};

TEST_F(SessionTest, RaiseLastErrorRecordsTextAndCodeThenRaisesTheGivenClass) {
  // The checks inside the handler would be passed over in silence if nothing were thrown, so the
  // flag proves that the handler ran.
  bool Caught = false;
  try {
    S.RaiseLastError<EDriverError>("Table 't' not found", -141);
  } catch (const EDriverError& E) {
    EXPECT_EQ(E.Message, "Table 't' not found");
    EXPECT_EQ(E.ErrorCode, -141);
    Caught = true;
  }
  EXPECT_TRUE(Caught);
  EXPECT_EQ(S.GetLastError(), "Table 't' not found");
  EXPECT_EQ(S.GetLastErrorCode(), -141);
  // Without a template argument the general exception class is thrown, and the new code 0 replaces
  // the -141 recorded before.
  EXPECT_THROW(S.RaiseLastError("library", 0), EQuorException);
  EXPECT_EQ(S.GetLastErrorCode(), 0);
}

// The rows that start no transaction show that the driver is called all the same. The argument
// false marks a commit asked for by the user; automatic commits pass true, as the next test shows.
TEST_F(SessionTest, CommitAndRollbackEndTheTransactionWithoutCheckingIt) {
  const struct {
    bool Started;
    bool UseCommit;
    Calls Expected;
  } Cases[] = {
      {true, true, {"InternalCommit(false)"}},
      {false, true, {"InternalCommit(false)"}},
      {true, false, {"InternalRollback"}},
      {false, false, {"InternalRollback"}},
  };
  S.Open();
  for (const auto& C : Cases) {
    if (C.Started) S.StartTransaction();
    Take();
    C.UseCommit ? S.Commit() : S.Rollback();
    EXPECT_EQ(Take(), C.Expected);
    EXPECT_FALSE(S.GetInTransaction());
  }
}

TEST_F(SessionTest, AutomaticCommitOnlyWithoutUserTransactionAndWithAutoCommit) {
  const struct {
    bool InTransaction, AutoCommit, Commits;
  } Cases[] = {{false, true, true}, {true, true, false}, {false, false, false}, {true, false, false}};
  S.Open();
  for (const auto& C : Cases) {
    // Ends the transaction a previous row may have left open. Without it the fourth row would call
    // StartTransaction inside the second row's transaction and raise.
    S.Rollback();
    if (C.InTransaction) S.StartTransaction();
    S.SetAutoCommit(C.AutoCommit);
    Take();
    S.InternalAutoCommit();
    EXPECT_EQ(Take(), C.Commits ? Calls{"InternalCommit(true)"} : Calls{});
  }
}

TEST_F(SessionTest, FailedConnectLeavesTheSessionDisconnected) {
  for (bool HandleSetFirst : {false, true}) {
    SCOPED_TRACE(HandleSetFirst);
    TRecordingSession T;
    T.FailOpen = !HandleSetFirst;
    T.SetHandleThenFail = HandleSetFirst;
    // Drops what the previous pass logged when its session was destroyed.
    Take();
    EXPECT_THROW(T.Open(), EQuorException);
    const Calls Got = Take();
    ASSERT_FALSE(Got.empty());
    // Nothing follows the failed open: no close is sent to the driver and no further event fires.
    EXPECT_EQ(Got.back(), "InternalOpenDatabase()");
    EXPECT_NE(std::find(Got.begin(), Got.end(), "BeforeConnect"), Got.end());
    EXPECT_EQ(std::find(Got.begin(), Got.end(), "AfterConnect"), Got.end());
    EXPECT_FALSE(T.GetConnected());
    // This matters most in the second pass, where the driver had already written a handle before
    // it threw.
    EXPECT_EQ(T.GetHandle(), nullptr);
  }
}

TEST_F(SessionTest, FailedDisconnectKeepsTheHandleAndFiresNoAfterDisconnect) {
  TRecordingSQL Q("Q");
  Q.SetSession(&S);
  S.Open();
  S.FailClose = true;
  Take();
  EXPECT_THROW(S.Close(), EQuorException);
  EXPECT_EQ(Take(), (Calls{"Q.UnprepareOpen", "Q.UnprepareExecute", "BeforeDisconnect", "InternalCloseDatabase"}));
  // The session still counts as connected after a failed disconnect, so Close can be tried again.
  EXPECT_TRUE(S.GetConnected());
  S.FailClose = false;
}

TEST_F(SessionTest, LibraryWithoutEntryPointsIsUnloadedAndLoadedAfreshNextTime) {
  S.FailLoadProcs = true;
  EXPECT_THROW(S.Open(), EQuorException);
  // The reference count is never raised here, as the failure comes between loading and counting.
  // The library has to be unloaded directly, or it would stay loaded with a count of zero.
  EXPECT_EQ(Take(), (Calls{"InternalLoadLibrary", "InternalLoadProcs", "InternalUnLoadLibrary"}));
  EXPECT_EQ(LibraryRefs, 0);
  EXPECT_FALSE(S.GetLibraryLoaded());
  S.FailLoadProcs = false;
  S.Open();
  EXPECT_EQ(Take().front(), "InternalLoadLibrary");
  EXPECT_EQ(LibraryRefs, 1);
}

TEST_F(SessionTest, AdoptedHandleConnectsAndIsForgottenOnClose) {
  void* Foreign = reinterpret_cast<void*>(0xBEEF);
  S.SetHandle(Foreign);
  // The library is loaded and both connect events fire as with Open, but InternalSetHandle takes
  // the place of InternalOpenDatabase.
  EXPECT_EQ(Take(), (Calls{"InternalLoadLibrary", "InternalLoadProcs", "SetLibraryReferenceCount(1)",
                           "SetLibraryLoaded(true)", "BeforeConnect", "InternalSetHandle(h)", "AfterConnect"}));
  EXPECT_EQ(S.GetHandle(), Foreign);
  EXPECT_TRUE(S.GetExternalHandle());
  S.Close();
  // InternalCloseDatabase is missing on purpose: an adopted handle is let go by setting null, and
  // its connection is not closed by this session.
  EXPECT_EQ(Take(), (Calls{"BeforeDisconnect", "InternalSetHandle(nil)", "AfterDisconnect"}));
  EXPECT_FALSE(S.GetExternalHandle());
  EXPECT_FALSE(S.GetConnected());
}

// The session's own connection is closed completely before the new value is looked at. A null
// value then ends in a plain reset without connect events, while another value goes through the
// adopting steps between BeforeConnect and AfterConnect.
TEST_F(SessionTest, SetHandleClosesTheCurrentConnectionFirst) {
  const struct {
    void* Value;
    Calls Expected;
  } Cases[] = {
      {nullptr, {"BeforeDisconnect", "InternalCloseDatabase", "AfterDisconnect", "InternalSetHandle(nil)"}},
      {reinterpret_cast<void*>(0xF00),
       {"BeforeDisconnect", "InternalCloseDatabase", "AfterDisconnect", "BeforeConnect", "InternalSetHandle(h)",
        "AfterConnect"}},
  };
  for (const auto& C : Cases) {
    TRecordingSession T;
    T.Open();
    Take();
    T.SetHandle(C.Value);
    EXPECT_EQ(Take(), C.Expected);
    EXPECT_EQ(T.GetHandle(), C.Value);
  }
}

TEST_F(SessionTest, TranslateCharConvertsOnlyWhenOemConvertIsSet) {
  const std::string Ansi = "caf\xE9 \xC4";  // e acute and A umlaut in Windows-1252
  const std::string Oem = "caf\x82 \x8E";   // the same in code page 850
  std::string Buffer = Ansi;
  // Source and target are the same buffer throughout, so the conversion has to work in place. The
  // last argument gives the direction: true turns byte E9 into 82, false turns it back.
  S.TranslateChar(Buffer.data(), Buffer.data(), static_cast<int32_t>(Buffer.size()), true);
  EXPECT_EQ(Buffer, Ansi);
  S.SetOEMConvert(true);
  S.TranslateChar(Buffer.data(), Buffer.data(), static_cast<int32_t>(Buffer.size()), true);
  EXPECT_EQ(Buffer, Oem);
  S.TranslateChar(Buffer.data(), Buffer.data(), static_cast<int32_t>(Buffer.size()), false);
  EXPECT_EQ(Buffer, Ansi);
  S.TranslateChar(Buffer.data(), Buffer.data(), 3, true);  // only the length given
  EXPECT_EQ(Buffer, Ansi);
  // A negative length converts nothing; it does not mean "up to the terminator".
  S.TranslateChar(Buffer.data(), Buffer.data(), -1, true);
  EXPECT_EQ(Buffer, Ansi);
}

TEST_F(SessionTest, StatementsFollowTheirSessionLink) {
  TRecordingSession Other;
  TRecordingSQL Q1("Q1"), Q2("Q2");
  Q1.SetSession(&S);
  Q2.SetSession(&S);
  EXPECT_EQ(S.GetQueries(), (std::vector<TQuorSQL*>{&Q1, &Q2}));
  EXPECT_EQ(Q1.GetSessionObject(), &S);
  Q1.SetSession(&Other);
  EXPECT_EQ(S.GetQueries(), (std::vector<TQuorSQL*>{&Q2}));
  EXPECT_EQ(Other.GetQueries(), (std::vector<TQuorSQL*>{&Q1}));
  EXPECT_EQ(Q1.GetSessionObject(), &Other);
  // Removing a statement from the session's side clears the link on the statement's side too, so
  // neither keeps a pointer to the other.
  S.RemoveQuery(&Q2);
  EXPECT_TRUE(S.GetQueries().empty());
  EXPECT_EQ(Q2.GetSessionObject(), nullptr);
  Q1.SetSession(nullptr);
  EXPECT_TRUE(Other.GetQueries().empty());
}

// Silently means that the disconnect events do not fire, although the driver still closes the
// database. The count goes from 2 to 1 with First and from 1 to 0 with Second, and the unload
// belongs to the step that reaches 0.
TEST_F(SessionTest, DestroyingAConnectedSessionUnpreparesSilentlyAndDetachesItsStatements) {
  TRecordingSQL Q1("Q1"), Q2("Q2");
  auto Second = std::make_unique<TRecordingSession>();
  Second->Open();
  {
    auto First = std::make_unique<TRecordingSession>();
    Q1.SetSession(First.get());
    Q2.SetSession(First.get());
    First->Open();
    EXPECT_EQ(LibraryRefs, 2);
    Take();
    First.reset();
  }
  // Another session still holds the library: no unload yet.
  EXPECT_EQ(Take(), (Calls{"Q1.UnprepareOpen", "Q1.UnprepareExecute", "Q2.UnprepareOpen", "Q2.UnprepareExecute",
                           "InternalCloseDatabase", "SetLibraryLoaded(false)", "SetLibraryReferenceCount(1)"}));
  EXPECT_EQ(Q1.GetSessionObject(), nullptr);
  EXPECT_EQ(Q2.GetSessionObject(), nullptr);
  Second.reset();
  EXPECT_EQ(Take(), (Calls{"InternalCloseDatabase", "SetLibraryLoaded(false)", "SetLibraryReferenceCount(0)",
                           "InternalUnLoadLibrary"}));
}

// A session that never connected holds no library reference, so it must not lower the counter that
// others share.
TEST_F(SessionTest, DestroyingANeverConnectedSessionLeavesTheLibraryAlone) {
  { TRecordingSession T; }
  EXPECT_TRUE(Take().empty());
}

// An exception leaving a destructor would end the program. The failure is swallowed, and the
// library reference is still given back after it.
TEST_F(SessionTest, FailedDisconnectDuringDestructionDoesNotEscape) {
  auto T = std::make_unique<TRecordingSession>();
  T->Open();
  T->FailClose = true;
  Take();
  EXPECT_NO_THROW(T.reset());
  EXPECT_EQ(Take(), (Calls{"InternalCloseDatabase", "SetLibraryLoaded(false)", "SetLibraryReferenceCount(0)",
                           "InternalUnLoadLibrary"}));
}

// ---- Form files. -------------------------------------------------------------------------------

std::string Form(const std::string& Body) { return "object S1: TRecordingSession\n" + Body + "end\n"; }

// Reads into an existing session instead of creating one, so flags such as FailOpen and the
// designing state are in force while the text is loaded.
void ReadInto(TQuorSession& Target, const std::string& Text) {
  host::TStringStream Stream(Text);
  host::ReadComponentInto(Stream, &Target);
}

TEST_F(SessionTest, ConnectedFromAStreamOpensOnlyAfterEveryPropertyIsRead) {
  ReadInto(S, Form("  Connected = True\n  LoginUser = 'dba'\n"));
  const Calls Got = Take();
  // The login was already set when the driver connected, although it came later in the stream.
  EXPECT_NE(std::find(Got.begin(), Got.end(), "InternalOpenDatabase(dba)"), Got.end());
  EXPECT_TRUE(S.GetConnected());
}

// False and a missing property behave alike: the library is not loaded either.
TEST_F(SessionTest, NotConnectedInAStreamDoesNothing) {
  for (const char* Body : {"  Connected = False\n", ""}) {
    TRecordingSession T;
    ReadInto(T, Form(Body));
    EXPECT_TRUE(Take().empty()) << Body;
    EXPECT_FALSE(T.GetConnected());
  }
}

TEST_F(SessionTest, FailedConnectWhileLoadingShowsAMessageBoxOnlyInTheDesigner) {
  struct Box {
    std::string Text, Caption;
    int Flags = -1;
  };
  std::vector<Box> Boxes;
  host::Application->OnMessageBox = [&](const std::string& Text, const std::string& Caption, int Flags) {
    Boxes.push_back({Text, Caption, Flags});
    return host::IDOK;
  };
  S.FailOpen = true;
  S.SetDesigning(true);
  // In the designer a failed connect is shown and the reading goes on, so a form can still be
  // opened when its database is unreachable.
  EXPECT_NO_THROW(ReadInto(S, Form("  Connected = True\n")));
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, "connect refused");
  EXPECT_EQ(Boxes[0].Caption, "Quorbase");
  EXPECT_EQ(Boxes[0].Flags, host::MB_OK | host::MB_ICONERROR);
  EXPECT_FALSE(S.GetConnected());

  // Outside the designer the same failure reaches the caller as an exception, and the box count
  // below stays at 1.
  TRecordingSession Runtime;
  Runtime.FailOpen = true;
  EXPECT_THROW(ReadInto(Runtime, Form("  Connected = True\n")), EQuorException);
  EXPECT_EQ(Boxes.size(), 1u);
}

TEST_F(SessionTest, FormFileKeepsSettingsButNeverThePassword) {
  S.SetName("S1");
  S.SetLoginUser("dba");
  S.SetLoginPassword("s3cret");
  S.SetLoginDatabase("demo");
  S.SetKeepConnection(false);
  S.SetOEMConvert(true);
  const std::string Text = host::ComponentToString(&S);
  EXPECT_EQ(Text.find("s3cret"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("LoginPassword"), std::string::npos) << Text;
  EXPECT_NE(Text.find("AutoCommit = True"), std::string::npos) << Text;  // always written
  for (const char* Default : {"CommitOnDisconnect", "Connected", "WantExceptions", "LibraryPath"})
    EXPECT_EQ(Text.find(Default), std::string::npos) << Default << " is at its default\n" << Text;

  TRecordingSession Back;
  ReadInto(Back, Text);
  EXPECT_EQ(Back.GetLoginUser(), "dba");
  EXPECT_EQ(Back.GetLoginDatabase(), "demo");
  // The password is lost in the round trip, so a session read from a form needs it set again
  // before it connects.
  EXPECT_EQ(Back.GetLoginPassword(), "");
  EXPECT_FALSE(Back.GetKeepConnection());
  EXPECT_TRUE(Back.GetOEMConvert());
  EXPECT_TRUE(Back.GetAutoCommit());
}

}  // namespace
}  // namespace qor
