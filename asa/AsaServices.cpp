// TAsaSession services beyond connecting: online backup, connection information, request test
// and cancel, quoting test, ping, server location, starting and stopping a database.
// Each takes the library reference first and works on the SQLCA in use.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "asa/AsaParams.h"
#include "asa/AsaSession.h"
#include "base/QorMessages.h"
#include "host/Forms.h"
#include "host/System.h"

namespace qor {

namespace {

constexpr int kBackupStart = 1, kBackupOpenFile = 2, kBackupReadPage = 3, kBackupCloseFile = 4, kBackupEnd = 5,
              kBackupReadPageRenameLog = 6;
constexpr int kBackupLastNumberedFile = 12, kBackupExtraFile = -1, kBackupLogFile = -2;
constexpr int kLogBusy = -242;
constexpr uint32_t kLogBusyPauseMs = 1000;
constexpr int kNeedsQuotes = 200;
constexpr int kNoServer = -100;
constexpr int kConnectionInfoSize = 32767;

// Runs a DBLIB call whose outcome is ignored on a path out of a scope (also during unwinding).
template <class F>
class TFinally {
 public:
  explicit TFinally(F Fn) : Fn(std::move(Fn)) {}
  ~TFinally() {
    try {
      Fn();
    } catch (...) {
    }
  }
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;

 private:
  F Fn;
};

// Set when a page of the running backup could not be read: the copy is short.
thread_local bool tBackupPageFailed = false;

}  // namespace

// ---- backup ----

bool TAsaSession::Backup(const std::string& Folder, TBackupType Type) {
  InternalLibraryHandleNeeded();
  SQLCA* ca = SqlcaInUse;
  std::string folder = Folder;
  if (!folder.empty() && folder.back() != '/') folder += '/';

  TDblib::db_backup(ca, kBackupStart, 0, 0, nullptr);
  if (!Check(nullptr, 0, 0, WantExceptions)) return false;
  TFinally end([ca] { TDblib::db_backup(ca, kBackupEnd, 0, 0, nullptr); });

  const int32_t pageSize = ca->sqlerrd[2];
  // The page and its 16-bit length must fit one DBLIB variable.
  // Beyond that the length would wrap and pages be cut short: refuse instead of a bad copy.
  if (pageSize < 0 || pageSize > 0x7FFF - 2)
    return Refuse("The database page size (" + std::to_string(pageSize) + " bytes) is too large to back up.");
  std::vector<unsigned char> buffer(static_cast<std::size_t>(pageSize) + 2, 0);
  TDblibSqlda da = DblibSingleSqlda(DT_BINARY, static_cast<int16_t>(buffer.size()), buffer.data());

  bool result = false;
  tBackupPageFailed = false;
  for (int32_t file = 0; file <= kBackupLastNumberedFile; ++file) {
    if (!BackupFile(file, folder, Type, da.get(), buffer)) break;
    result = true;
  }
  if (result && !tBackupPageFailed) {
    BackupFile(kBackupExtraFile, folder, Type, da.get(), buffer);
    BackupFile(kBackupLogFile, folder, Type, da.get(), buffer);
  }
  // A file absent on the server is no failure; a page that could not be read is.
  return result && !tBackupPageFailed;
}

bool TAsaSession::BackupFile(int32_t File, const std::string& Folder, TBackupType Type, SQLDA* Da,
                             const std::vector<unsigned char>& Buffer) {
  SQLCA* ca = SqlcaInUse;
  TDblib::db_backup(ca, kBackupOpenFile, File, 0, nullptr);
  if (!Check(nullptr, 0, 0, false)) return false;
  TFinally close([ca, File] { TDblib::db_backup(ca, kBackupCloseFile, File, 0, nullptr); });

  const int32_t pages = ca->sqlerrd[2];
  const std::string name(ca->sqlerrmc, strnlen(ca->sqlerrmc, sizeof ca->sqlerrmc));
  const std::string target = AsaTrim(Folder + AsaFileNamePart(name));

  int op = kBackupReadPage;
  bool write = true;
  if (File == kBackupLogFile && Type != btFull) {
    op = kBackupReadPageRenameLog;
    write = false;
  } else if (Type == btRenameLog) {
    write = false;
  }
  std::ofstream out;
  if (write) {
    out.open(target, std::ios::binary | std::ios::trunc);
    if (!out) RaiseLastError<EQuorException>(QorAsaLoadStr(QORASA_ERR_BACKUP_WRITE), 0);
  }

  const std::size_t room = Buffer.size() - 2;
  for (int32_t page = 0; page < pages; ++page) {
    for (;;) {
      TDblib::db_backup(ca, op, File, static_cast<uint32_t>(page), Da);
      if (ca->sqlcode != kLogBusy) break;
      BackupPause(kLogBusyPauseMs);
    }
    // A page that could not be read ends the copy: a file with a page missing is no backup.
    if (!Check(nullptr, 0, 0, WantExceptions)) {
      tBackupPageFailed = true;
      return false;
    }
    if (write) {
      // A length beyond the buffer would read past it: never trust it further than the page.
      std::size_t length = std::min<std::size_t>(Buffer[0] | (Buffer[1] << 8), room);
      out.write(reinterpret_cast<const char*>(Buffer.data() + 2), static_cast<std::streamsize>(length));
      if (!out) RaiseLastError<EQuorException>(QorAsaLoadStr(QORASA_ERR_BACKUP_WRITE), 0);
    }
    if (OnBackup) OnBackup(this, target, pages, page + 1);
  }
  if (write) {
    out.close();
    if (!out) RaiseLastError<EQuorException>(QorAsaLoadStr(QORASA_ERR_BACKUP_WRITE), 0);
    // A backup reported done must survive a power loss right after.
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!synced) RaiseLastError<EQuorException>(QorAsaLoadStr(QORASA_ERR_BACKUP_WRITE), 0);
  }
  return true;
}

void TAsaSession::BackupPause(uint32_t Milliseconds) { host::Sleep(Milliseconds); }

// ---- information and requests ----

bool TAsaSession::GetConnectionInfo(TAsaConnectionInfo Info, std::string& Value) {
  Value.clear();
  InternalLibraryHandleNeeded();
  std::vector<char> buffer(kConnectionInfoSize, 0);
  TDblibSqlda da = DblibSingleSqlda(DT_STRING, static_cast<int16_t>(kConnectionInfoSize), buffer.data());
  const int kind = static_cast<int>(Info) + 1;
  if (TDblib::db_connection_info(SqlcaInUse, kind, da.get()) == 1)
    Value.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
  return Check(nullptr, 0, 0, WantExceptions);
}

bool TAsaSession::IsWorking() {
  InternalLibraryHandleNeeded();
  return TDblib::db_is_working(SqlcaInUse) == 1;
}

bool TAsaSession::Stop() {
  InternalLibraryHandleNeeded();
  if (!IsWorking()) return true;
  TDblib::db_cancel_request(SqlcaInUse);
  return Check(nullptr, 0, 0, WantExceptions);
}

bool TAsaSession::NeedQuotes(const std::string& Identifier) {
  InternalLibraryHandleNeeded();
  TDblib::sql_needs_quotes(SqlcaInUse, Identifier.c_str());
  Check(nullptr, 0, 0, WantExceptions);
  return LastErrorCode == kNeedsQuotes;
}

bool TAsaSession::Ping(const std::string& Params) {
  InternalLibraryHandleNeeded();
  if (TDblib::Bound(epDbStringPingServer)) {
    TDblib::db_string_ping_server(SqlcaInUse, Params.c_str(), 0);
  } else {
    std::string engine = Params;
    std::string lower = Params;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t at = lower.find("eng=");
    if (at != std::string::npos) {
      engine = Params.substr(at + 4);
      std::size_t semi = engine.find(';');
      if (semi != std::string::npos) engine.erase(semi);
    }
    TDblib::db_find_engine(SqlcaInUse, engine.c_str());
  }
  return Check(nullptr, 0, 0, WantExceptions);
}

// ---- server location ----

bool TAsaSession::LocateServers() {
  InternalLibraryHandleNeeded();
  if (!TDblib::Bound(epDbLocateServers) || !OnLocateServers) return false;
  TAsaCallbackPool pool;  // its own, released when the search ends
  TAsaCallbackInstance* binding = pool.Take(&TAsaSession::LocateServerCall, this, -1, nullptr);
  TDblib::db_locate_servers(SqlcaInUse, AsaLocateBridge(), binding);
  pool.Return(binding);
  return Check(nullptr, 0, 0, WantExceptions);
}

void TAsaSession::LocateServerCall(void* Args) {
  auto* rec = static_cast<TAsaLocateRecord*>(Args);
  bool abortLocate = true;
  if (CallbackWanted(bool(OnLocateServers)) && rec->Server) {
    abortLocate = false;
    const a_server_address* s = rec->Server;
    OnLocateServers(this, s->name ? s->name : "", s->address ? s->address : "", s->port_num, abortLocate);
  }
  if (abortLocate) rec->Result = 0;
}

void TAsaSession::CallbackFailed(std::exception_ptr E) {
  try {
    std::rethrow_exception(E);
  } catch (const std::exception& ex) {
    host::Application->HandleException(this, ex);
  } catch (...) {
  }
}

// ---- databases on a running server ----

bool TAsaSession::StartDatabase(const std::string& Params) { return ChangeDatabase(Params, true); }
bool TAsaSession::StopDatabase(const std::string& Params) { return ChangeDatabase(Params, false); }

bool TAsaSession::ChangeDatabase(const std::string& Params, bool Start) {
  InternalLibraryHandleNeeded();
  if (GetConnected()) RaiseLastError<EAsaException>(QorLoadStr(QUOR_ERR_SESS_CONNECTED), 0);
  SQLCA* ca = SqlcaInUse;
  const std::string parms = Start ? GetStartRemoteParams() : GetStopRemoteParams();
  auto change = [&] {
    if (Start)
      TDblib::db_start_database(ca, parms.c_str());
    else
      TDblib::db_stop_database(ca, parms.c_str());
  };
  if (!AsaTrim(Params).empty()) {
    TDblib::db_string_connect(ca, Params.c_str());
    if (ca->sqlcode < 0) return Check(nullptr, 0, 0, WantExceptions);
    TFinally disconnect([ca, &Params] { TDblib::db_string_disconnect(ca, Params.c_str()); });
    change();
    return Check(nullptr, 0, 0, WantExceptions);
  }
  change();
  if (ca->sqlcode == kNoServer) {
    TDblib::db_string_connect(ca, GetConnectEngineParams().c_str());
    change();
  }
  return Check(nullptr, 0, 0, WantExceptions);
}

}  // namespace qor
