// TAsaSession: the SQL Anywhere session component, the concrete TQuorSession the driver's
// statements and datasets attach to. It loads DBLIB on first need (AsaDblib), builds connection
// and parameter strings from its properties, connects to a running server, to a local engine it
// starts, or to either, turns the outcome of every DBLIB call into LastError, OnError and, on
// request, EAsaException (Check), turns DBLIB callbacks into events (AsaCallbacks.cpp) and
// offers backup, connection information and the other services (AsaServices.cpp).
// Every DBLIB call of the session and of its statements uses GetSqlcaInUse().
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "asa/AsaCallbacks.h"
#include "asa/AsaDblib.h"
#include "asa/AsaStatementPool.h"
#include "base/QorSession.h"

namespace qor {

enum TAsaServerType : uint8_t { stClient, stServer, stWorkgroup };
enum TAsaTransIsolation : uint8_t {
  atUnchanged,
  atReadUncommitted,
  atReadCommitted,
  atReapeatableRead,
  atSerializable
};
enum TServerMessageType : uint8_t { smtUnknown, smtInfo, smtWarning, smtAction, smtStatus };
enum TBackupType : uint8_t { btFull, btFullRenameLog, btRenameLog };
enum TAsaConnectionInfo : uint8_t { ciEngineVersion, ciEngineName, ciDatabaseName };

// The driver's own message: a backup page could not be written.
inline constexpr int32_t QORASA_ERR_BACKUP_WRITE = 65472;
// The text stored under a driver message id (empty for an unknown one).
std::string QorAsaLoadStr(int32_t Id);

using TBackupEvent =
    std::function<void(host::TObject* Sender, const std::string& BackupFile, int32_t NumOfPages, int32_t CurrPage)>;
using TServerWaitEvent = std::function<void(host::TObject* Sender, bool& AbortRequest)>;
using TServerMessageEvent = std::function<void(host::TObject* Sender, TServerMessageType MessageType,
                                               int32_t MessageCode, const std::string& Msg)>;
using TDebugMessageEvent = std::function<void(host::TObject* Sender, const std::string& Msg)>;
using TLocateServersEvent =
    std::function<void(host::TObject* Sender, const std::string& ServerName, const std::string& ServerAddress,
                       int32_t ServerPort, bool& AbortLocate)>;

class TAsaSession : public TQuorSession {
 public:
  explicit TAsaSession(host::TComponent* AOwner = nullptr);
  ~TAsaSession() override;

  // ---- Overrides of the session contract, in slot order. ----
 protected:
  int32_t GetLibraryReferenceCount() override;
  void SetLibraryReferenceCount(int32_t Value) override;
  std::string GetLibraryPathInUse() override;
  void SetLibraryPathInUse(const std::string& Value) override;
  void InternalLoadLibrary() override;
  void InternalUnLoadLibrary() override;
  void InternalLoadProcs() override;
  void InternalUnloadLoadProcs() override;
  // Initialises DBLIB for this session (db_init, level, SQLCA header) or finishes it.
  void SetLibraryLoaded(bool Value) override;
  void InternalOpenDatabase(void*& AHandle) override;
  void InternalCloseDatabase() override;
  // Attaches an outside SQLCA (its first five bytes must read "SQLCA") or, with null,
  // returns to the session's own.
  void InternalSetHandle(void* Value) override;

 public:
  // Judges sqlcode of the SQLCA in use: 0 true; a warning false with "Warning: %s (%s)";
  // an error false with "Error %d: %s (%s)", OnError fired, -101/-308 on a connected
  // session closing it (then OnConnectionTerminated), raised as EAsaException when asked.
  // The exception carries the SQLSTATE as well (EAsaException::SQLState). On the connect
  // path a database file that was not found is named as the caller's directory resolves it.
  bool Check(void* AHandle, int32_t Code1, int32_t Code2, bool RaiseError) override;
  // The SQLSTATE of the last DBLIB error or warning Check judged; empty after success.
  const std::string& GetLastSQLState() const { return LastSQLState; }

 protected:
  void InternalCommit(bool AutoCommit) override;
  void InternalRollback() override;

 public:
  // The engine version (connection information).
  std::string GetLibraryVersion() override;
  // Tests that a server answers (db_string_ping_server, else db_find_engine with the eng= value).
  bool Ping(const std::string& Params) override;
  // Cancels a running request; true when none runs.
  bool Stop() override;

  // ---- Parameter strings. ----
  std::string GetEngineParam() const;
  std::string GetConnectEngineParams() const;
  std::string GetConnectDatabaseParams() const;
  std::string GetStartDatabaseParams() const;
  std::string GetStartRemoteParams() const;
  std::string GetStopRemoteParams() const;
  // The engine-start string: with dbf= and dbn= from level 6 on.
  std::string GetStartEngineParams() const;

  // Starts the local engine and its database; Started tells whether this call started it.
  void StartDatabaseEngine(bool& Started);

  // Connection options (temporary, for this connection).
  bool SetOption(const std::string& Option, const std::string& Value);
  bool GetOption(const std::string& Option, std::string& Value);

  // ---- Services. ----
  bool Backup(const std::string& Folder, TBackupType Type);
  bool GetConnectionInfo(TAsaConnectionInfo Info, std::string& Value);
  bool IsWorking();
  bool LocateServers();
  bool NeedQuotes(const std::string& Identifier);
  bool StartDatabase(const std::string& Params);
  bool StopDatabase(const std::string& Params);

  // ---- Trace. ----
  // With Trace on, every prepare, cursor open, execute and fetch block of this session's
  // statements is reported through OnDebugMessage: the SQL text, the elapsed time, rows and
  // any SQLCODE. Host-variable values are added only with TraceHostValues as well. Passwords
  // never appear: SQL secrets and the login password are masked.
  bool GetTrace() const { return Trace; }
  void SetTrace(bool Value);
  bool GetTraceHostValues() const { return TraceHostValues; }
  void SetTraceHostValues(bool Value) { TraceHostValues = Value; }

  // ---- State. ----
  SQLCA* GetSqlcaInUse() const { return SqlcaInUse; }
  SQLCA* GetSessionSqlca() { return &SessionSqlca; }
  TAsaStatementPool* GetStatementPool() const { return StatementPool.get(); }

  // ---- Properties. ----
  const std::string& GetLoginEngineName() const { return LoginEngineName; }
  void SetLoginEngineName(const std::string& Value) { LoginEngineName = Value; }
  const std::string& GetServerParams() const { return ServerParams; }
  void SetServerParams(const std::string& Value);
  TAsaServerType GetServerType() const { return ServerType; }
  // A different kind closes the session first (not while being read from a form).
  void SetServerType(TAsaServerType Value);
  const std::string& GetClientParams() const { return ClientParams; }
  void SetClientParams(const std::string& Value) { ClientParams = Value; }
  TAsaTransIsolation GetTransIsolation() const { return TransIsolation; }
  // Applied on the server at once when connected.
  void SetTransIsolation(TAsaTransIsolation Value);
  bool GetTrimBlanks() const { return TrimBlanks; }
  void SetTrimBlanks(bool Value) { TrimBlanks = Value; }
  bool GetWantRowCounts() const { return WantRowCounts; }
  // Applied on the server at once when connected and different there.
  void SetWantRowCounts(bool Value);

  TBackupEvent OnBackup;
  host::TNotifyEvent OnServerStart;
  host::TNotifyEvent OnServerFinish;
  TServerWaitEvent OnServerWait;
  TServerMessageEvent OnServerMessage;
  host::TNotifyEvent OnConnectionDropped;
  TDebugMessageEvent OnDebugMessage;
  TLocateServersEvent OnLocateServers;

  // Callback methods bound into callback instances (AsaCallbacks.cpp, AsaServices.cpp); each
  // does nothing unless its event is assigned and the session is not being destroyed.
  void StartCall(void* Args);
  void FinishCall(void* Args);
  void WaitCall(void* Args);
  void ServerMessageCall(void* Args);
  void ConnDroppedCall(void* Args);
  void DebugMessageCall(void* Args);
  void LocateServerCall(void* Args);
  // An event handler raised inside a callback: the exception cannot travel through DBLIB,
  // so it goes to the application's exception handler.
  void CallbackFailed(std::exception_ptr E);

 protected:
  SQLCA SessionSqlca{};
  SQLCA* SqlcaInUse = &SessionSqlca;
  std::unique_ptr<TAsaStatementPool> StatementPool;
  std::string LoginEngineName;
  std::string ServerParams;
  TAsaServerType ServerType = stClient;
  std::string ClientParams;
  TAsaTransIsolation TransIsolation = atUnchanged;
  bool TrimBlanks = false;
  bool WantRowCounts = true;
  std::string LastSQLState;
  bool Connecting = false;  // inside InternalOpenDatabase's connect steps
  bool Trace = false;
  bool TraceHostValues = false;

  // The pause before a page is asked for again while the log cannot be restarted (-242).
  virtual void BackupPause(uint32_t Milliseconds);

  // Registered callback instances (null when not registered), by kind.
  TAsaCallbackInstance* StartCallback = nullptr;
  TAsaCallbackInstance* FinishCallback = nullptr;
  TAsaCallbackInstance* WaitCallback = nullptr;
  TAsaCallbackInstance* MessageCallback = nullptr;
  TAsaCallbackInstance* ConnDroppedCallback = nullptr;
  TAsaCallbackInstance* DebugMessageCallback = nullptr;

 private:
  bool Reading() const { return HasState(host::csReading) || HasState(host::csLoading); }
  bool Designing() const { return HasState(host::csDesigning); }
  bool CallbackWanted(bool Assigned) const;
  // Takes an instance of Kind bound to Method and registers it on the session's SQLCA.
  void RegisterCallback(TAsaCallbackInstance*& Field, int Kind, TAsaCallbackMethod Method);
  // Registers Kind with a null function and returns the instance.
  void UnregisterCallback(TAsaCallbackInstance*& Field, int Kind);
  void ConnectAsServer();
  // A message of DBLIB with the login password hidden, should it ever appear.
  std::string HidePassword(std::string Text) const;
  // LoginDatabase as an absolute path (relative ones against the current directory).
  std::string DatabasePathTried() const;
  bool ChangeDatabase(const std::string& Params, bool Start);
  // A request refused before DBLIB is asked: reported like a DBLIB error (LastError, code 0,
  // raised when WantExceptions); returns false.
  bool Refuse(const std::string& Message);
  // Attaches the SQLCA in use to the statement trace when Trace is on (and detaches the
  // one attached before).
  void UpdateTrace();
  struct TTraceSink : TAsaTraceSink {
    TAsaSession* Session = nullptr;
    void TraceLine(const std::string& Line) override;
    bool TraceHostValues() const override { return Session->TraceHostValues; }
  };
  TTraceSink TraceSink;
  const SQLCA* TracedSqlca = nullptr;
  bool BackupFile(int32_t File, const std::string& Folder, TBackupType Type, SQLDA* Da,
                  const std::vector<unsigned char>& Buffer);
};

}  // namespace qor
