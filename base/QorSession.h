// TQuorSession: the abstract connection component. It carries the login and
// client-library settings, owns the connection handle, keeps the statements
// attached to it (without owning them), counts nested users of the connection,
// tracks the application's own transaction, records the last error and holds
// one reference on the client library that all sessions of a driver share.
// Every database-specific step is one of the twenty virtual operations below,
// which a driver's session class (TAsaSession) overrides.
//
// Destruction: the teardown calls the driver's overrides, which C++ cannot
// reach from the base destructor. A driver's destructor therefore calls
// DestroySession() first thing; the base destructor only detaches the
// statements when that did not happen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/QorTypes.h"
#include "host/Classes.h"
#include "host/Streaming.h"

namespace qor {

class TQuorSQL;

class TQuorSession : public host::TComponent {
  friend class TQuorSQL;  // statements commit automatically and read the OEM setting

 public:
  explicit TQuorSession(host::TComponent* AOwner = nullptr);
  ~TQuorSession() override;

  // ---- The session half of the driver contract, in slot order. ---------------------------------
 protected:
  // 1, 2: the process-wide count of sessions of this driver that hold the client library.
  virtual int32_t GetLibraryReferenceCount() = 0;
  virtual void SetLibraryReferenceCount(int32_t Value) = 0;
  // 3, 4: the folder the process-wide client library was loaded from.
  virtual std::string GetLibraryPathInUse() = 0;
  virtual void SetLibraryPathInUse(const std::string& Value) = 0;
  // 5: takes this session's library reference, loading and binding the library
  // for the first holder. Normally inherited.
  virtual void InternalLibraryHandleNeeded();
  // 6, 7: load and unload the client library for the process.
  virtual void InternalLoadLibrary() = 0;
  virtual void InternalUnLoadLibrary() = 0;
  // 8: resolve the entry points (QorAssignProcAddress with QorDummyProc as default).
  virtual void InternalLoadProcs() = 0;
  // 9: forget the entry points; never called by the base.
  virtual void InternalUnloadLoadProcs() = 0;
  // 10: base stores LibraryLoaded; a driver may set up or tear down its
  // per-session use of the library, then call the base.
  virtual void SetLibraryLoaded(bool Value);
  // 11: connect and store the new handle in AHandle; raise on failure.
  virtual void InternalOpenDatabase(void*& AHandle) = 0;
  // 12: disconnect what InternalOpenDatabase connected.
  virtual void InternalCloseDatabase() = 0;
  // 13: adopt a connection handle made elsewhere; nullptr forgets an adopted one.
  virtual void InternalSetHandle(void* Value) = 0;

 public:
  // 14: judges the last client-library call: true on success; otherwise sets
  // LastError and LastErrorCode and, when RaiseError, raises through
  // RaiseLastError with the driver's exception class. Callers pass nullptr, 0, 0.
  virtual bool Check(void* AHandle, int32_t Code1, int32_t Code2, bool RaiseError) = 0;

 protected:
  // 15: commit; AutoCommit is true only for a statement's automatic commit.
  virtual void InternalCommit(bool AutoCommit) = 0;
  // 16: roll the transaction back.
  virtual void InternalRollback() = 0;

 public:
  // 17: the client library's (or engine's) version text.
  virtual std::string GetLibraryVersion() = 0;
  // 18: optional; base does nothing and answers false.
  virtual bool Execute(const std::string& SQL);
  // 19: optional test that a server answers; base answers false.
  virtual bool Ping(const std::string& Params);
  // 20: cancel the request running on this connection and report the outcome.
  virtual bool Stop() = 0;

  // ---- Connection lifecycle. ---------------------------------------------------------------------
  // Connects unless connected already (then nothing happens, no events).
  void Open();
  // Unprepares every attached statement and disconnects; nothing when not connected.
  void Close();
  // Open, then one more nested user (also when already connected).
  void OpenSession();
  // One nested user less; the last one closes unless KeepConnection.
  void CloseSession();
  bool GetConnected() const { return Handle != nullptr; }
  // While being read from a form file only remembers the value; Loaded connects.
  void SetConnected(bool Value);
  // Adopts a connection made elsewhere; nullptr only closes and forgets.
  void SetHandle(void* Value);
  void* GetHandle() const { return Handle; }
  bool GetExternalHandle() const { return ExternalHandle; }
  int32_t GetSessionCount() const { return SessionCount; }
  bool GetLibraryLoaded() const { return LibraryLoaded; }

  // ---- Transactions. -----------------------------------------------------------------------------
  // Commits the work so far and starts the application's own transaction;
  // raises "A user transaction is already in progress" when one runs.
  void StartTransaction();
  void Commit();
  void Rollback();
  bool GetInTransaction() const { return InTransaction; }

  // ---- Statements. -------------------------------------------------------------------------------
  // Called by TQuorSQL::SetSession (and the destruction): they set the
  // statement's session link. No duplicate check.
  void AddQuery(TQuorSQL* Query);
  void RemoveQuery(TQuorSQL* Query);
  const std::vector<TQuorSQL*>& GetQueries() const { return Queries; }

  // ---- Errors. -----------------------------------------------------------------------------------
  // Records Message and Code as the last error, then raises E(Message, Code, 0).
  template <class E = EQuorException>
  [[noreturn]] void RaiseLastError(const std::string& Message, int32_t Code) {
    LastError = Message;
    LastErrorCode = Code;
    throw E(LastError, Code, 0);
  }
  const std::string& GetLastError() const { return LastError; }
  int32_t GetLastErrorCode() const { return LastErrorCode; }

  // Converts Length characters between the ANSI and OEM code pages (to OEM
  // when ToOem) when OEMConvert is set; otherwise does nothing.
  void TranslateChar(const char* Source, char* Dest, int32_t Length, bool ToOem) const;

  // ---- Properties (published by a driver's session class). --------------------------------------
  bool GetAutoCommit() const { return AutoCommit; }
  void SetAutoCommit(bool Value) { AutoCommit = Value; }
  bool GetCommitOnDisconnect() const { return CommitOnDisconnect; }
  void SetCommitOnDisconnect(bool Value) { CommitOnDisconnect = Value; }
  bool GetKeepConnection() const { return KeepConnection; }
  // Turning it off closes at once when no nested user holds the connection.
  void SetKeepConnection(bool Value);
  const std::string& GetLibraryFile() const { return LibraryFile; }
  void SetLibraryFile(const std::string& Value) { LibraryFile = Value; }
  const std::string& GetLibraryPath() const { return LibraryPath; }
  void SetLibraryPath(const std::string& Value) { LibraryPath = Value; }
  const std::string& GetLoginDatabase() const { return LoginDatabase; }
  void SetLoginDatabase(const std::string& Value) { LoginDatabase = Value; }
  const std::string& GetLoginUser() const { return LoginUser; }
  void SetLoginUser(const std::string& Value) { LoginUser = Value; }
  const std::string& GetLoginPassword() const { return LoginPassword; }
  void SetLoginPassword(const std::string& Value) { LoginPassword = Value; }
  bool GetOEMConvert() const { return OEMConvert; }
  void SetOEMConvert(bool Value) { OEMConvert = Value; }
  bool GetWantExceptions() const { return WantExceptions; }
  void SetWantExceptions(bool Value) { WantExceptions = Value; }
  bool GetStreamedConnected() const { return StreamedConnected; }

  // The form reader calls it once every property is read: connects when the
  // stream said Connected. In the designer a failed connect becomes a message
  // box (caption szQuorLibraryName) instead of an exception.
  void Loaded() override;

  host::TNotifyEvent AfterConnect;
  host::TNotifyEvent BeforeConnect;
  host::TNotifyEvent AfterDisconnect;
  host::TNotifyEvent BeforeDisconnect;
  host::TNotifyEvent OnError;                 // fired by the driver's Check
  host::TNotifyEvent OnConnectionTerminated;  // fired by the driver's Check

 protected:
  // Disconnects, releases the library reference (unloading the library with
  // the last holder) and detaches the statements. A driver's destructor calls
  // it first thing; later calls do nothing. Errors are swallowed: nothing may
  // escape a destructor.
  void DestroySession();
  // Unprepares both sides of every attached statement, in list order.
  void InternalCloseQueries();
  // The automatic commit of statements: only without a user transaction and with AutoCommit.
  void InternalAutoCommit();

  std::vector<TQuorSQL*> Queries;  // not owned
  bool AutoCommit = true;
  bool CommitOnDisconnect = true;
  bool InTransaction = false;
  bool KeepConnection = true;
  int32_t SessionCount = 0;
  bool ExternalHandle = false;
  void* Handle = nullptr;
  std::string LibraryFile;
  std::string LibraryPath;
  std::string LoginDatabase;
  std::string LoginUser;
  std::string LoginPassword;
  bool OEMConvert = false;
  bool StreamedConnected = false;
  std::string LastError;
  int32_t LastErrorCode = 0;
  bool LibraryLoaded = false;
  bool WantExceptions = false;

 private:
  void DetachQueries();
  void Fire(const host::TNotifyEvent& Event) {
    if (Event) Event(this);
  }
  bool TornDown = false;
  // Close is running: a statement's close event that releases the last nested user (a dataset
  // following its statement) must not start a second disconnect.
  bool Closing = false;
};

// Publishes the session properties on a driver's session class C with their
// declared defaults. AutoCommit has no default and is always written; the
// password is never written to a form file. Events are code, not data, and are
// not stored. A driver with its own LibraryFile default passes it.
template <class C>
void QorPublishSessionProperties(host::TClassBuilder<C>& cls, const std::string& LibraryFileDefault = {}) {
  cls.Boolean("AutoCommit", &TQuorSession::GetAutoCommit, &TQuorSession::SetAutoCommit);
  cls.Boolean("CommitOnDisconnect", &TQuorSession::GetCommitOnDisconnect, &TQuorSession::SetCommitOnDisconnect, true);
  cls.Boolean("Connected", &TQuorSession::GetConnected, &TQuorSession::SetConnected, false);
  cls.Boolean("KeepConnection", &TQuorSession::GetKeepConnection, &TQuorSession::SetKeepConnection, true);
  cls.String("LibraryFile", &TQuorSession::GetLibraryFile, &TQuorSession::SetLibraryFile, LibraryFileDefault);
  cls.String("LibraryPath", &TQuorSession::GetLibraryPath, &TQuorSession::SetLibraryPath);
  cls.String("LoginDatabase", &TQuorSession::GetLoginDatabase, &TQuorSession::SetLoginDatabase);
  cls.String("LoginUser", &TQuorSession::GetLoginUser, &TQuorSession::SetLoginUser);
  cls.String("LoginPassword", &TQuorSession::GetLoginPassword, &TQuorSession::SetLoginPassword).Stored(false);
  cls.Boolean("OEMConvert", &TQuorSession::GetOEMConvert, &TQuorSession::SetOEMConvert, false);
  cls.Boolean("WantExceptions", &TQuorSession::GetWantExceptions, &TQuorSession::SetWantExceptions, false);
}

}  // namespace qor
