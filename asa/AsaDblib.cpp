// Loading, binding and level detection of DBLIB, and the process-wide state; see AsaDblib.h.
// The only user of the host's dynamic-library loader in the driver (and of dladdr, to find the
// driver's own folder).
#include "asa/AsaDblib.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

#include "asa/AsaParams.h"
#include "base/QorMessages.h"
#include "host/Exceptions.h"
#include "host/System.h"

namespace qor {

uint8_t DblibVersion = 0;
TDblibCallContext DblibCallContext{};

namespace {

constexpr const char* kEntryNames[DblibEntryCount] = {"dbpp_commit",
                                                      "dbpp_rollback",
                                                      "dbpp_prepare",
                                                      "dbpp_dropstmt",
                                                      "dbpp_execute_into",
                                                      "dbpp_execute_imm",
                                                      "dbpp_describe",
                                                      "dbpp_describe_cursor",
                                                      "dbpp_describe_names",
                                                      "dbpp_declare",
                                                      "dbpp_open",
                                                      "dbpp_explain",
                                                      "dbpp_fetch",
                                                      "dbpp_fetch_array",
                                                      "dbpp_get_data",
                                                      "dbpp_put_into",
                                                      "dbpp_update",
                                                      "dbpp_delete",
                                                      "dbpp_resume",
                                                      "dbpp_close",
                                                      "dbpp_setoption",
                                                      "dbpp_getoption",
                                                      "db_string_connect",
                                                      "db_string_disconnect",
                                                      "db_start_engine",
                                                      "db_start_database",
                                                      "db_stop_engine",
                                                      "db_stop_database",
                                                      "db_cancel_request",
                                                      "alloc_sqlda_noind",
                                                      "alloc_sqlda",
                                                      "fill_sqlda",
                                                      "free_sqlda_noind",
                                                      "free_sqlda",
                                                      "free_filled_sqlda",
                                                      "sql_needs_quotes",
                                                      "sqlerror_message",
                                                      "db_find_engine",
                                                      "db_connection_info",
                                                      "db_is_working",
                                                      "db_init",
                                                      "db_fini",
                                                      "db_backup",
                                                      "db_string_ping_server",
                                                      "db_version_check",
                                                      "db_register_a_callback",
                                                      "db_locate_servers"};

// The values the call context points at.
const int16_t kContextLevel4 = 4;
const int16_t kContextLevel6 = 6;

// The folder of the library this code is in (libQorSa.so), with a trailing "/"; empty when
// the loader cannot tell.
std::string DriverFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&DriverFolder), &info) || !info.dli_fname) return {};
  const std::string file = info.dli_fname;
  return file.find('/') == std::string::npos ? std::string() : host::ExtractFilePath(file);
}

}  // namespace

const char* DblibEntryName(int Entry) { return Entry >= 0 && Entry < DblibEntryCount ? kEntryNames[Entry] : ""; }

bool DblibEntryOptional(int Entry) {
  return Entry == epDbStringPingServer || Entry == epDbVersionCheck || Entry == epDbLocateServers;
}

TDblibState& DblibState() {
  static TDblibState state;
  return state;
}

std::string DblibLoad(const std::string& File, const std::string& LibraryPath) {
  std::string path = AsaTrim(LibraryPath);
  if (path.empty()) {
    std::string found = host::FindLibrary(File);
    // Installed side by side with the driver (a prefix of its own, a build tree): found there.
    if (found.empty() && File.find('/') == std::string::npos) {
      const std::string beside = DriverFolder();
      if (!beside.empty() && host::FileExists(beside + File)) found = beside + File;
    }
    if (!found.empty()) path = host::ExtractFilePath(found);
  }
  if (!path.empty() && path.back() != '/') path += '/';

  // The library is loaded by its full path and the process's current directory is never
  // changed: another thread may rely on it, and a relative database file given later must
  // resolve against the caller's directory. A relative folder is taken from the current one.
  std::string target = File;
  if (!path.empty() && File.find('/') == std::string::npos) {
    std::string folder = path;
    if (folder.front() != '/') folder = host::IncludeTrailingPathDelimiter(host::GetCurrentDir()) + folder;
    if (!host::DirectoryExists(folder))
      return QorLoadStr(QUOR_ERR_LIB_PATH_NOT_FOUND) + " (" + path + "," + std::strerror(ENOENT) + ")";
    target = folder + File;
  }
  host::HMODULE module = host::LoadLibrary(target);
  if (!module) return QorLoadStr(QUOR_ERR_LIB_LOAD_FAILED) + " (" + File + "," + host::GetLastErrorText() + ")";

  DblibState().Handle = module;
  DblibState().LibraryPathInUse = path;
  return {};
}

void DblibUnload() {
  TDblibState& s = DblibState();
  if (!s.Handle) return;
  DblibUnbindProcs();
  host::FreeLibrary(s.Handle);
  s.Handle = nullptr;
  s.LibraryPathInUse.clear();
}

void DblibBindProcs() {
  TDblibState& s = DblibState();
  for (int i = 0; i < DblibEntryCount; ++i) {
    void* address = s.Handle ? host::GetProcAddress(s.Handle, kEntryNames[i]) : nullptr;
    QorProc fallback = DblibEntryOptional(i) ? nullptr : reinterpret_cast<QorProc>(&QorDummyProc);
    QorAssignProcAddress(s.Procs[static_cast<std::size_t>(i)], reinterpret_cast<QorProc>(address), fallback);
  }
}

void DblibUnbindProcs() { DblibState().Procs.fill(nullptr); }

TDblibSqlda DblibSingleSqlda(int16_t Type, int16_t Length, void* Data) {
  TDblibSqlda da(TDblib::alloc_sqlda(1));
  if (!da) throw host::EOutOfMemory("Out of memory");
  da->sqld = 1;
  da->sqlvar[0].sqltype = Type;
  da->sqlvar[0].sqllen = Length;
  da->sqlvar[0].sqldata = Data;
  return da;
}

void DblibDetectVersion() {
  // Every session detects the level as it takes its reference, while sessions on other threads
  // call through DblibVersion and DblibCallContext. The level is worked out aside and published
  // only when it differs, so that a running call never reads a level in between (a context
  // argument slipped in at level 7 or 8 shifts every argument of a dbpp_ call).
  uint8_t level = 4;
  if (TDblib::Bound(epDbVersionCheck)) {
    level = 5;
    for (unsigned check : {8u, 7u, 6u}) {
      if (TDblib::db_version_check(check) != 0) {
        level = static_cast<uint8_t>(check);
        break;
      }
    }
  }
  if (DblibVersion != level) DblibVersion = level;
  const int16_t* value = level <= 5 ? &kContextLevel4 : level == 6 ? &kContextLevel6 : nullptr;
  if (value && (DblibCallContext.Level1 != value || DblibCallContext.Level2 != value))
    DblibCallContext.Level1 = DblibCallContext.Level2 = value;
}

}  // namespace qor
