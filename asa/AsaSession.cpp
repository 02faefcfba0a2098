// TAsaSession: library hooks, parameter strings, connect and disconnect, Check, transactions,
// options and property setters. Callback methods are in AsaCallbacks.cpp, services in
// AsaServices.cpp.
#include "asa/AsaSession.h"

#include <algorithm>
#include <cstring>

#include "asa/AsaParams.h"
#include "base/QorMessages.h"
#include "host/Streaming.h"
#include "host/System.h"

namespace qor {

// Drives one DBLIB connection through an SQLCA. SessionSqlca is the session's own block and
// carries library start, connect and disconnect, while SqlcaInUse points to it or to an attached
// block and serves commits, options and Check. Library initialisation comes before a connect,
// which builds its string from the login properties, registers callbacks and then sends the stored
// options. DBLIB leaves its outcome in sqlcode, so the code has to be read or judged before the
// next call on that block overwrites it.
HOST_REGISTER_CLASS(TAsaSession, TQuorSession) {
  QorPublishSessionProperties(cls);
  cls.String("ClientParams", &TAsaSession::GetClientParams, &TAsaSession::SetClientParams);
  cls.String("LoginEngineName", &TAsaSession::GetLoginEngineName, &TAsaSession::SetLoginEngineName);
  cls.String("ServerParams", &TAsaSession::GetServerParams, &TAsaSession::SetServerParams);
  cls.Enum("ServerType", &TAsaSession::GetServerType, &TAsaSession::SetServerType,
           {"stClient", "stServer", "stWorkgroup"});
  cls.Enum("TransIsolation", &TAsaSession::GetTransIsolation, &TAsaSession::SetTransIsolation,
           {"atUnchanged", "atReadUncommitted", "atReadCommitted", "atReapeatableRead", "atSerializable"}, atUnchanged);
  cls.Boolean("TrimBlanks", &TAsaSession::GetTrimBlanks, &TAsaSession::SetTrimBlanks, false);
  cls.Boolean("WantRowCounts", &TAsaSession::GetWantRowCounts, &TAsaSession::SetWantRowCounts);
  // The session's properties are declared in alphabetical order, the inherited ones among
  // them, and form files carry them in that order.
  auto& props = cls.Info().OwnProps;
  // Runs after the last declaration so that it covers the whole list; equal names would keep their
  // declaration order.
  std::stable_sort(props.begin(), props.end(),
                   [](const host::TPropInfo& A, const host::TPropInfo& B) { return A.Name < B.Name; });
}

std::string QorAsaLoadStr(int32_t Id) {
  return Id == QORASA_ERR_BACKUP_WRITE ? "Not able to backup to the selected media." : "";
}

namespace {

constexpr int kStatementPoolCapacity = 0x7FFF;

}  // namespace

TAsaSession::TAsaSession(host::TComponent* AOwner)
    : TQuorSession(AOwner), StatementPool(std::make_unique<TAsaStatementPool>(kStatementPoolCapacity)) {
  InternalSetHandle(nullptr);
  LibraryFile = "libdblib7.so";
}

TAsaSession::~TAsaSession() {
  DestroySession();
  // With Trace false, UpdateTrace only detaches, so TraceSink is no longer attached when it is
  // destroyed with the session.
  Trace = false;
  UpdateTrace();
}

// ---- trace ----

void TAsaSession::SetTrace(bool Value) {
  Trace = Value;
  UpdateTrace();
}

void TAsaSession::UpdateTrace() {
  // TracedSqlca remembers the block that was attached, because SqlcaInUse may already point to
  // another one when InternalSetHandle calls here.
  if (TracedSqlca) AsaTraceDetach(TracedSqlca);
  TracedSqlca = nullptr;
  if (!Trace) return;
  TraceSink.Session = this;
  TracedSqlca = SqlcaInUse;
  AsaTraceAttach(TracedSqlca, &TraceSink);
}

void TAsaSession::TTraceSink::TraceLine(const std::string& Line) {
  if (Session->OnDebugMessage && !Session->HasState(host::csDestroying))
    Session->OnDebugMessage(Session, Session->HidePassword(Line));
}

// ---- library hooks ----

int32_t TAsaSession::GetLibraryReferenceCount() { return DblibState().ReferenceCount; }
// Count and path live in the state behind DblibState(), not in a field of this session.
void TAsaSession::SetLibraryReferenceCount(int32_t Value) { DblibState().ReferenceCount = Value; }
std::string TAsaSession::GetLibraryPathInUse() { return DblibState().LibraryPathInUse; }
void TAsaSession::SetLibraryPathInUse(const std::string& Value) { DblibState().LibraryPathInUse = Value; }

void TAsaSession::InternalLoadLibrary() {
  std::string error = DblibLoad(LibraryFile, LibraryPath);
  // DblibLoad reports failure as text; an empty string means the library is loaded.
  if (!error.empty()) RaiseLastError<EAsaException>(error, 0);
}

void TAsaSession::InternalUnLoadLibrary() {
  if (!DblibState().Handle) return;
  // The entry points are unbound while the library is still loaded, so no bound pointer is left to
  // code that is gone.
  InternalUnloadLoadProcs();
  DblibUnload();
}
void TAsaSession::InternalLoadProcs() { DblibBindProcs(); }
void TAsaSession::InternalUnloadLoadProcs() { DblibUnbindProcs(); }

void TAsaSession::SetLibraryLoaded(bool Value) {
  TQuorSession::SetLibraryLoaded(Value);
  if (!Value) {
    TDblib::db_fini(&SessionSqlca);
    return;
  }
  // A result of 0 from db_init means failure, and nothing below may run then.
  if (TDblib::db_init(&SessionSqlca) == 0) RaiseLastError<EAsaException>(QorLoadStr(QUOR_ERR_LIB_INIT_FAILED), 0);
  DblibDetectVersion();
  // Six bytes are the five letters and their terminating zero; InternalSetHandle compares the
  // first five when a block is attached.
  std::memcpy(SessionSqlca.sqlcaid, "SQLCA", 6);
  SessionSqlca.sqlcabc = sizeof(SQLCA);
}

// ---- parameter strings ----

std::string TAsaSession::GetEngineParam() const {
  // A name of blanks only counts as unset. The database name then stands in for it, and if that is
  // empty too the result is empty and no eng= value is sent.
  if (!AsaTrim(LoginEngineName).empty()) return AsaParam("eng", LoginEngineName);
  std::string name = AsaDatabaseName(LoginDatabase);
  return name.empty() ? std::string() : AsaParam("eng", name);
}

std::string TAsaSession::GetConnectEngineParams() const { return AsaJoinParams({GetEngineParam(), ClientParams}); }

std::string TAsaSession::GetConnectDatabaseParams() const {
  // The string carries the login password, so text that may quote it has to pass HidePassword
  // before it is shown.
  return AsaJoinParams({GetEngineParam(), ClientParams, AsaParam("dbn", AsaDatabaseName(LoginDatabase)),
                        AsaParam("uid", LoginUser), AsaParam("pwd", LoginPassword)});
}

std::string TAsaSession::GetStartDatabaseParams() const {
  return AsaJoinParams(
      {GetEngineParam(), AsaParam("dbf", LoginDatabase), AsaParam("dbn", AsaDatabaseName(LoginDatabase))});
}

std::string TAsaSession::GetStartRemoteParams() const {
  return AsaJoinParams({GetEngineParam(), ClientParams, AsaParam("dbf", LoginDatabase),
                        AsaParam("dbn", AsaDatabaseName(LoginDatabase))});
}

std::string TAsaSession::GetStopRemoteParams() const {
  // Differs from the start string in dbf=, which takes only the file name part of LoginDatabase.
  return AsaJoinParams({GetEngineParam(), ClientParams, AsaParam("dbf", AsaFileNamePart(LoginDatabase)),
                        AsaParam("dbn", AsaDatabaseName(LoginDatabase))});
}

std::string TAsaSession::GetStartEngineParams() const {
  // From level 6 on the engine start names the database as well, so StartDatabaseEngine needs a
  // separate database start only after -96. Older levels always need that second step.
  if (DblibVersion >= 6)
    return AsaJoinParams({ServerParams, GetEngineParam(), AsaParam("dbf", LoginDatabase),
                          AsaParam("dbn", AsaDatabaseName(LoginDatabase))});
  return AsaJoinParams({ServerParams, GetEngineParam()});
}

// ---- connecting ----

void TAsaSession::StartDatabaseEngine(bool& Started) {
  TDblib::db_start_engine(&SessionSqlca, GetStartEngineParams().c_str());
  int32_t code = SessionSqlca.sqlcode;
  // Taken before db_start_database can overwrite sqlcode, and true only for exactly 0.
  // ConnectAsServer relies on it to know whether the engine is its own to stop.
  Started = code == 0;
  // With level 9 and code 0 the else branch runs and the database is not started separately. With
  // -96 at whatever level, Check is skipped, so no error is raised, and the database is started.
  // With level 5 and another negative code, Check raises before the database start.
  if (code == -96 || DblibVersion <= 5) {
    if (code != -96) Check(nullptr, 0, 0, true);
    TDblib::db_start_database(&SessionSqlca, GetStartDatabaseParams().c_str());
    code = SessionSqlca.sqlcode;
    // Already running, or not startable here: the connect that follows tells.
    if (code != -77 && code != -83 && code != -100 && code != -816) Check(nullptr, 0, 0, true);
  } else {
    Check(nullptr, 0, 0, true);
  }
}

void TAsaSession::ConnectAsServer() {
  bool started = false;
  try {
    StartDatabaseEngine(started);
    TDblib::db_string_connect(&SessionSqlca, GetConnectDatabaseParams().c_str());
    Check(nullptr, 0, 0, true);
  } catch (...) {
    // An engine that this call did not start keeps running for its other users. The exception in
    // flight already holds its text and code, so db_stop_engine may overwrite the SQLCA.
    if (started) TDblib::db_stop_engine(&SessionSqlca, GetEngineParam().c_str());
    throw;
  }
}

void TAsaSession::InternalOpenDatabase(void*& AHandle) {
  // The process's current directory is left alone: a relative LoginDatabase resolves against
  // the caller's directory, and other threads keep theirs.
  Connecting = true;
  try {
    // Registered ahead of the connect so that messages sent while connecting reach the handler;
    // the other callbacks wait until the connection stands.
    if (!Designing() && OnDebugMessage)
      RegisterCallback(DebugMessageCallback, DB_CALLBACK_DEBUG_MESSAGE, &TAsaSession::DebugMessageCall);
    switch (ServerType) {
      case stClient:
        TDblib::db_string_connect(&SessionSqlca, GetConnectDatabaseParams().c_str());
        // Raises whatever WantExceptions says, since a failed connect has to leave through the
        // catch block below.
        Check(nullptr, 0, 0, true);
        break;
      case stServer: ConnectAsServer(); break;
      case stWorkgroup: {
        TDblib::db_string_connect(&SessionSqlca, GetConnectDatabaseParams().c_str());
        int32_t code = SessionSqlca.sqlcode;
        // These four codes lead to starting an engine and connecting again; another negative code
        // raises in Check. Reading sqlcode directly keeps the first, possibly recoverable failure
        // from firing OnError.
        if (code == -100 || code == -77 || code == -83 || code == -75)
          ConnectAsServer();
        else
          Check(nullptr, 0, 0, true);
        break;
      }
    }
  } catch (...) {
    // Reset on both paths; left true, it would let Check add the tried path to errors raised after
    // the connect.
    Connecting = false;
    if (DebugMessageCallback) UnregisterCallback(DebugMessageCallback, DB_CALLBACK_DEBUG_MESSAGE);
    throw;
  }
  Connecting = false;

  bool handleSet = false;
  try {
    if (!Designing()) {
      // Only events assigned by now get a callback; a handler assigned later hears nothing from
      // DBLIB until the next connect.
      if (OnServerStart) RegisterCallback(StartCallback, DB_CALLBACK_START, &TAsaSession::StartCall);
      if (OnServerFinish) RegisterCallback(FinishCallback, DB_CALLBACK_FINISH, &TAsaSession::FinishCall);
      if (OnServerWait) RegisterCallback(WaitCallback, DB_CALLBACK_WAIT, &TAsaSession::WaitCall);
      if (OnServerMessage) RegisterCallback(MessageCallback, DB_CALLBACK_MESSAGE, &TAsaSession::ServerMessageCall);
      if (OnConnectionDropped)
        RegisterCallback(ConnDroppedCallback, DB_CALLBACK_CONN_DROPPED, &TAsaSession::ConnDroppedCall);
    }
    AHandle = &SessionSqlca;
    // Tells an AHandle not yet assigned from one cleared again. If Check closes the session on
    // -101 or -308 during the setters below, AHandle is null with handleSet true, and the catch
    // block does not disconnect a second time.
    handleSet = true;
    // Passing the stored values through their own setters sends them to the new connection;
    // atUnchanged sends nothing.
    SetTransIsolation(TransIsolation);
    SetWantRowCounts(WantRowCounts);
  } catch (...) {
    // A failed open leaves the session disconnected: the DBLIB connection made above and
    // its callbacks must not outlive it (unless Check already closed the session).
    if (!handleSet || AHandle) {
      try {
        // An exception from the cleanup is swallowed so that the rethrow below still delivers the
        // original one.
        InternalCloseDatabase();
      } catch (...) {
      }
    }
    AHandle = nullptr;
    throw;
  }
}

void TAsaSession::InternalCloseDatabase() {
  // Statement numbers belong to this connection and must not be offered to prepares on the next
  // one.
  StatementPool->Clear();
  if (CommitOnDisconnect) {
    // Not reported; a DBLIB lacking commit must not keep the session from disconnecting.
    try {
      TDblib::dbpp_commit(&SessionSqlca, 0);
    } catch (const EQuorException&) {
    }
  }
  // The outcome is not judged, so a connection the server has already ended still gets its
  // callbacks removed below.
  TDblib::db_string_disconnect(&SessionSqlca, nullptr);
  if (!Designing()) {
    UnregisterCallback(DebugMessageCallback, DB_CALLBACK_DEBUG_MESSAGE);
    UnregisterCallback(ConnDroppedCallback, DB_CALLBACK_CONN_DROPPED);
    UnregisterCallback(MessageCallback, DB_CALLBACK_MESSAGE);
    UnregisterCallback(StartCallback, DB_CALLBACK_START);
    UnregisterCallback(FinishCallback, DB_CALLBACK_FINISH);
    UnregisterCallback(WaitCallback, DB_CALLBACK_WAIT);
  }
}

void TAsaSession::RegisterCallback(TAsaCallbackInstance*& Field, int Kind, TAsaCallbackMethod Method) {
  // The instance is bound before DBLIB learns of the bridge, so a callback arriving at once finds
  // its target.
  Field = AsaCallbackPool(Kind).Take(Method, this, Kind, &SessionSqlca);
  TDblib::db_register_a_callback(&SessionSqlca, Kind, AsaCallbackBridge(Kind));
}

void TAsaSession::UnregisterCallback(TAsaCallbackInstance*& Field, int Kind) {
  // Reverse order of RegisterCallback: DBLIB stops calling the kind before its instance goes back
  // to the pool.
  TDblib::db_register_a_callback(&SessionSqlca, Kind, nullptr);
  AsaCallbackPool(Kind).Return(Field);
  Field = nullptr;
}

void TAsaSession::InternalSetHandle(void* Value) {
  if (!Value) {
    SqlcaInUse = &SessionSqlca;
    if (Trace) UpdateTrace();
    return;
  }
  // Value must point to at least five readable bytes. A mismatch raises before SqlcaInUse changes,
  // so the block attached so far stays in use.
  if (std::memcmp(Value, "SQLCA", 5) != 0) RaiseLastError<EAsaException>(QorLoadStr(QUOR_ERR_SESS_INVALID_HANDLE), 0);
  SqlcaInUse = static_cast<SQLCA*>(Value);
  if (Trace) UpdateTrace();
}

// ---- results ----

// Connection-string values are always masked. A bare occurrence of the password is
// masked only when it is long enough to be telling: replacing a short one ("sql", the
// usual default) would garble every message that happens to contain those letters.
static constexpr std::size_t kMinMaskedPasswordLength = 6;

std::string TAsaSession::HidePassword(std::string Text) const {
  // The search resumes behind the three inserted asterisks: a match at 10 continues at 13. A
  // password made of asterisks therefore cannot match its own replacement.
  if (LoginPassword.size() >= kMinMaskedPasswordLength)
    for (std::size_t at = Text.find(LoginPassword); at != std::string::npos; at = Text.find(LoginPassword, at + 3))
      Text.replace(at, LoginPassword.size(), "***");
  return AsaMaskPassword(Text);
}

std::string TAsaSession::DatabasePathTried() const {
  if (AsaTrim(LoginDatabase).empty()) return {};
  std::string path = LoginDatabase;
  // The blank test above guarantees a first character. With current directory /srv/app,
  // data/demo.db becomes /srv/app/data/demo.db; parts such as .. are not resolved.
  if (path.front() != '/') path = host::IncludeTrailingPathDelimiter(host::GetCurrentDir()) + path;
  return path;
}

bool TAsaSession::Check(void*, int32_t, int32_t, bool RaiseError) {
  SQLCA* ca = SqlcaInUse;
  // Copied because OnError handlers and Close below may make DBLIB calls that change the block.
  const int32_t code = ca->sqlcode;
  LastErrorCode = code;
  LastError.clear();
  LastSQLState.clear();
  if (code == 0) return true;

  char buffer[512] = {};
  TDblib::sqlerror_message(ca, buffer, sizeof buffer);
  // Ends the text even if DBLIB filled the whole buffer, as strlen on the next line needs a zero.
  buffer[sizeof buffer - 1] = 0;
  TranslateChar(buffer, buffer, static_cast<int32_t>(std::strlen(buffer)), false);
  std::string message = HidePassword(buffer);
  // The length is capped at five, so the state is read correctly with or without a terminating
  // zero.
  const std::string state(ca->sqlstate, strnlen(ca->sqlstate, 5));
  LastSQLState = state;
  // A database file that is not there: say which file was looked for, as the caller's
  // directory resolves it, unless DBLIB's text names it already.
  if (code == SQLE_DATABASE_NOT_FOUND && Connecting) {
    const std::string tried = DatabasePathTried();
    if (!tried.empty() && message.find(tried) == std::string::npos) message += " (path tried: " + tried + ")";
  }

  // Warnings neither fire OnError nor raise, even with RaiseError set; callers see them only as
  // false and in LastError.
  if (code > 0) {
    LastError = QorFormat("Warning: %s (%s)", {message, state});
    return false;
  }
  LastError = QorFormat("Error %d: %s (%s)", {std::to_string(code), message, state});
  LastErrorCode = code;
  if (OnError) OnError(this);
  // Requiring a connected session keeps a failure during connecting out of this branch. Close and
  // the handler may run DBLIB calls that pass through Check again, so the error fields are written
  // once more from the local copies, this time without the state in the text.
  if ((code == -101 || code == -308) && GetConnected()) {
    Close();
    if (OnConnectionTerminated) OnConnectionTerminated(this);
    LastError = QorFormat("Error %d: %s", {std::to_string(code), message});
    LastErrorCode = code;
    LastSQLState = state;
  }
  if (RaiseError) throw EAsaException(LastError, LastErrorCode, 0, state);
  return false;
}

void TAsaSession::InternalCommit(bool AutoCommit) {
  InternalLibraryHandleNeeded();
  TDblib::dbpp_commit(SqlcaInUse, 0);
  // For an automatic commit the outcome is not judged, so LastError and LastErrorCode keep their
  // earlier values.
  if (!AutoCommit) Check(nullptr, 0, 0, WantExceptions);
}

void TAsaSession::InternalRollback() {
  InternalLibraryHandleNeeded();
  TDblib::dbpp_rollback(SqlcaInUse, 0);
  Check(nullptr, 0, 0, WantExceptions);
}

std::string TAsaSession::GetLibraryVersion() {
  std::string version;
  GetConnectionInfo(ciEngineVersion, version);
  return version;
}

// ---- options ----

bool TAsaSession::Refuse(const std::string& Message) {
  LastError = Message;
  LastErrorCode = 0;
  if (WantExceptions) RaiseLastError<EAsaException>(LastError, 0);
  return false;
}

bool TAsaSession::SetOption(const std::string& Option, const std::string& Value) {
  InternalLibraryHandleNeeded();
  // The value and its zero must fit one DBLIB variable's 16-bit length, or DBLIB would read a
  // wrapped length.
  if (Value.size() >= 0x7FFF) return Refuse("The value of option " + Option + " is too long.");
  // DBLIB gets a writable, zero-terminated copy, not the caller's string. The longest accepted
  // value has 32766 characters, which makes 32767 with the zero, the largest int16_t.
  std::vector<char> text(Value.begin(), Value.end());
  text.push_back(0);
  TDblibSqlda da = DblibSingleSqlda(DT_STRING, static_cast<int16_t>(text.size()), text.data());
  TDblib::dbpp_setoption(SqlcaInUse, 1, nullptr, Option.c_str(), da.get());
  return Check(nullptr, 0, 0, WantExceptions);
}

bool TAsaSession::GetOption(const std::string& Option, std::string& Value) {
  Value.clear();
  InternalLibraryHandleNeeded();
  char buffer[31] = {};
  // DBLIB is told 30 of the 31 bytes, so the last one stays zero and at most 30 characters are
  // returned.
  TDblibSqlda da = DblibSingleSqlda(DT_STRING, 30, buffer);
  TDblib::dbpp_getoption(SqlcaInUse, 0, nullptr, Option.c_str(), da.get());
  bool ok = Check(nullptr, 0, 0, WantExceptions);
  // Check answers false for a warning too, so Value then stays empty as it does after an error.
  if (ok) Value.assign(buffer, strnlen(buffer, sizeof buffer - 1));
  return ok;
}

// ---- setters ----

void TAsaSession::SetServerParams(const std::string& Value) {
  if (Value != ServerParams) ServerParams = Value;
}

void TAsaSession::SetServerType(TAsaServerType Value) {
  if (Value == ServerType) return;
  // Closes while ServerType still has its old value; the new kind takes effect at the next
  // connect.
  if (!Reading()) Close();
  ServerType = Value;
}

void TAsaSession::SetTransIsolation(TAsaTransIsolation Value) {
  // Kept whatever the server answers, also when the answer raises; the next connect applies it.
  TransIsolation = Value;
  // The server's levels start one lower than the enum: atReadUncommitted (1) is sent as "0" and
  // atSerializable (4) as "3". atUnchanged would give -1 and is left out, as are values beyond the
  // enum.
  if (!Reading() && GetConnected() && Value != atUnchanged && Value <= atSerializable)
    SetOption("isolation_level", std::to_string(static_cast<int>(Value) - 1));
}

void TAsaSession::SetWantRowCounts(bool Value) {
  std::string current;
  if (!Reading() && GetConnected() && GetOption("row_counts", current)) {
    const char* wanted = Value ? "ON" : "OFF";
    // The comparison is exact, so a server answer spelled otherwise, such as "On", only costs one
    // extra SetOption.
    if (current != wanted) SetOption("row_counts", wanted);
  }
  // Stored last, so an exception from the option calls leaves the old value, unlike in
  // SetTransIsolation.
  WantRowCounts = Value;
}

}  // namespace qor
