// The process-wide DBLIB state of the driver: the loaded module, the table of its 47 entry
// points, the reference count of sessions holding it, the folder it came from, the interface
// level and the call context passed below level 7. This is the only place that loads DBLIB
// and looks its entry points up; TAsaSession drives it (load on first need, unload when the
// last session holding it is destroyed) and every DBLIB call of the driver goes through TDblib.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "asa/AsaErrors.h"
#include "asa/AsaTrace.h"
#include "base/QorTypes.h"
#include "dblib/dblib.h"

namespace qor {

// The driver's exception. ErrorCode is the SQLCODE (asa/AsaErrors.h; 0 for an error the
// driver detects itself) and SQLState the five-character SQLSTATE DBLIB reported with it
// (empty when there was none), so that a program branches on either without parsing Message.
class EAsaException : public EQuorException {
 public:
  EAsaException(const std::string& Message, int32_t AErrorCode, int32_t Reserved = 0, std::string ASQLState = {})
      : EQuorException(Message, AErrorCode, Reserved), SQLState(std::move(ASQLState)) {}

  std::string SQLState;
};

// The record whose address follows the SQLCA in every dbpp_ call below interface level 7.
// Byte layout (packed, 30 bytes): 0-13 zero; 14 and 22 two pointers to the same 16-bit
// value, 4 at levels 4 and 5, 6 at level 6. The pointers are 64-bit here, so the second
// sits at 22, not at 18 as in a 32-bit process; a DBLIB built for this platform reads it there.
#pragma pack(push, 1)
struct TDblibCallContext {
  uint8_t Reserved[14];
  const int16_t* Level1;
  const int16_t* Level2;
};
#pragma pack(pop)
static_assert(sizeof(TDblibCallContext) == 14 + 2 * sizeof(void*));

// Interface level 4 to 8; 0 until a session has been initialised.
extern uint8_t DblibVersion;
extern TDblibCallContext DblibCallContext;

// Entry points in table order.
enum TDblibEntry : int {
  epDbppCommit,
  epDbppRollback,
  epDbppPrepare,
  epDbppDropstmt,
  epDbppExecuteInto,
  epDbppExecuteImm,
  epDbppDescribe,
  epDbppDescribeCursor,
  epDbppDescribeNames,
  epDbppDeclare,
  epDbppOpen,
  epDbppExplain,
  epDbppFetch,
  epDbppFetchArray,
  epDbppGetData,
  epDbppPutInto,
  epDbppUpdate,
  epDbppDelete,
  epDbppResume,
  epDbppClose,
  epDbppSetoption,
  epDbppGetoption,
  epDbStringConnect,
  epDbStringDisconnect,
  epDbStartEngine,
  epDbStartDatabase,
  epDbStopEngine,
  epDbStopDatabase,
  epDbCancelRequest,
  epAllocSqldaNoind,
  epAllocSqlda,
  epFillSqlda,
  epFreeSqldaNoind,
  epFreeSqlda,
  epFreeFilledSqlda,
  epSqlNeedsQuotes,
  epSqlerrorMessage,
  epDbFindEngine,
  epDbConnectionInfo,
  epDbIsWorking,
  epDbInit,
  epDbFini,
  epDbBackup,
  epDbStringPingServer,
  epDbVersionCheck,
  epDbRegisterACallback,
  epDbLocateServers,
  DblibEntryCount
};
static_assert(DblibEntryCount == 47);

// The exported name of an entry point.
const char* DblibEntryName(int Entry);
// True for the three entry points a DBLIB may lack; they stay null when missing.
bool DblibEntryOptional(int Entry);

// Process-wide state. Touched only by TAsaSession's library hooks and by tests.
struct TDblibState {
  void* Handle = nullptr;  // host module handle, null while not loaded
  int32_t ReferenceCount = 0;
  std::string LibraryPathInUse;  // folder with a trailing "/", or empty
  std::array<QorProc, DblibEntryCount> Procs{};
};
TDblibState& DblibState();

// Finds and loads DBLIB: Path trimmed; when empty the loader's search path is searched for
// File, then the driver's own folder, and Path becomes the folder found. The file is loaded by its full path (a
// relative folder taken from the current directory); the current directory is never changed. Returns an empty text on
// success (Handle and LibraryPathInUse set), otherwise the error text to raise: the path-not-found or load-failed
// message with the system's reason.
std::string DblibLoad(const std::string& File, const std::string& Path);
// Forgets the entry points, frees the module, empties LibraryPathInUse.
void DblibUnload();
// Binds every entry point of the loaded module: a missing required one gets QorDummyProc,
// a missing optional one stays null.
void DblibBindProcs();
void DblibUnbindProcs();
// Sets the interface level with db_version_check (absent: 4; none accepted: 5) and points
// the call context at the level's value below 7.
void DblibDetectVersion();

// Calls into DBLIB through the table. Below level 7 the dbpp_ calls insert the address of
// DblibCallContext after the SQLCA. Prepare, open, execute and fetch report to the statement
// trace (AsaTrace.h) when the SQLCA is traced. A call of an entry point that is not bound (library not
// loaded) raises as QorDummyProc does; test the optional ones with Bound first.
class TDblib {
 private:
  static QorProc Proc(TDblibEntry E) {
    QorProc P = DblibState().Procs[E];
    return P ? P : reinterpret_cast<QorProc>(&QorDummyProc);
  }
  template <class Sig, class... A>
  static auto Plain(TDblibEntry E, A... Args) {
    return reinterpret_cast<Sig*>(Proc(E))(Args...);
  }
  template <class... A>
  static void Pp(TDblibEntry E, SQLCA* Ca, A... Args) {
    if (DblibVersion < 7)
      reinterpret_cast<void (*)(SQLCA*, void*, A...)>(Proc(E))(Ca, &DblibCallContext, Args...);
    else
      reinterpret_cast<void (*)(SQLCA*, A...)>(Proc(E))(Ca, Args...);
  }

 public:
  static bool Bound(TDblibEntry E) { return DblibState().Procs[E] != nullptr; }

  static unsigned short db_init(SQLCA* Ca) { return Plain<unsigned short(SQLCA*)>(epDbInit, Ca); }
  static unsigned short db_fini(SQLCA* Ca) { return Plain<unsigned short(SQLCA*)>(epDbFini, Ca); }
  static unsigned short db_version_check(unsigned int Level) {
    return Plain<unsigned short(unsigned int)>(epDbVersionCheck, Level);
  }
  static void db_string_connect(SQLCA* Ca, const char* S) {
    Plain<void(SQLCA*, const char*)>(epDbStringConnect, Ca, S);
  }
  static void db_string_disconnect(SQLCA* Ca, const char* S) {
    Plain<void(SQLCA*, const char*)>(epDbStringDisconnect, Ca, S);
  }
  static void db_start_engine(SQLCA* Ca, const char* S) { Plain<void(SQLCA*, const char*)>(epDbStartEngine, Ca, S); }
  static void db_start_database(SQLCA* Ca, const char* S) {
    Plain<void(SQLCA*, const char*)>(epDbStartDatabase, Ca, S);
  }
  static void db_stop_engine(SQLCA* Ca, const char* S) { Plain<void(SQLCA*, const char*)>(epDbStopEngine, Ca, S); }
  static void db_stop_database(SQLCA* Ca, const char* S) { Plain<void(SQLCA*, const char*)>(epDbStopDatabase, Ca, S); }
  static void db_find_engine(SQLCA* Ca, const char* S) { Plain<void(SQLCA*, const char*)>(epDbFindEngine, Ca, S); }
  static void db_string_ping_server(SQLCA* Ca, const char* S, int Flags) {
    Plain<void(SQLCA*, const char*, int)>(epDbStringPingServer, Ca, S, Flags);
  }
  static void db_locate_servers(SQLCA* Ca, SQL_LOCATE_CALLBACK Cb, void* User) {
    Plain<void(SQLCA*, SQL_LOCATE_CALLBACK, void*)>(epDbLocateServers, Ca, Cb, User);
  }
  static unsigned short db_is_working(SQLCA* Ca) { return Plain<unsigned short(SQLCA*)>(epDbIsWorking, Ca); }
  static void db_cancel_request(SQLCA* Ca) { Plain<void(SQLCA*)>(epDbCancelRequest, Ca); }
  static unsigned short db_connection_info(SQLCA* Ca, int Kind, SQLDA* Da) {
    return Plain<unsigned short(SQLCA*, int, SQLDA*)>(epDbConnectionInfo, Ca, Kind, Da);
  }
  static void db_backup(SQLCA* Ca, int Op, int File, uint32_t Page, SQLDA* Da) {
    Plain<void(SQLCA*, int, int, uint32_t, SQLDA*)>(epDbBackup, Ca, Op, File, Page, Da);
  }
  static void db_register_a_callback(SQLCA* Ca, int Kind, SQL_CALLBACK Fn) {
    Plain<void(SQLCA*, int, SQL_CALLBACK)>(epDbRegisterACallback, Ca, Kind, Fn);
  }
  static void sqlerror_message(SQLCA* Ca, char* Buffer, int Size) {
    Plain<void(SQLCA*, char*, int)>(epSqlerrorMessage, Ca, Buffer, Size);
  }
  static void sql_needs_quotes(SQLCA* Ca, const char* Ident) {
    Plain<void(SQLCA*, const char*)>(epSqlNeedsQuotes, Ca, Ident);
  }
  static SQLDA* alloc_sqlda(unsigned Count) { return Plain<SQLDA*(unsigned)>(epAllocSqlda, Count); }
  static SQLDA* alloc_sqlda_noind(unsigned Count) { return Plain<SQLDA*(unsigned)>(epAllocSqldaNoind, Count); }
  static SQLDA* fill_sqlda(SQLDA* Da) { return Plain<SQLDA*(SQLDA*)>(epFillSqlda, Da); }
  static void free_sqlda(SQLDA* Da) { Plain<void(SQLDA*)>(epFreeSqlda, Da); }
  static void free_sqlda_noind(SQLDA* Da) { Plain<void(SQLDA*)>(epFreeSqldaNoind, Da); }
  static void free_filled_sqlda(SQLDA* Da) { Plain<void(SQLDA*)>(epFreeFilledSqlda, Da); }

  static void dbpp_commit(SQLCA* Ca, int A) { Pp(epDbppCommit, Ca, A); }
  static void dbpp_rollback(SQLCA* Ca, int A) { Pp(epDbppRollback, Ca, A); }
  static void dbpp_setoption(SQLCA* Ca, int Temporary, const char* User, const char* Option, SQLDA* Da) {
    Pp(epDbppSetoption, Ca, Temporary, User, Option, Da);
  }
  static void dbpp_getoption(SQLCA* Ca, int A, const char* User, const char* Option, SQLDA* Da) {
    Pp(epDbppGetoption, Ca, A, User, Option, Da);
  }
  static void dbpp_prepare(SQLCA* Ca, const char* Name, const char* Module, int16_t* Stmt, const char* Sql,
                           SQLDA* Descr, int Opts) {
    if (!AsaTracing()) return Pp(epDbppPrepare, Ca, Name, Module, Stmt, Sql, Descr, Opts);
    TAsaTraceCall t(Ca);
    Pp(epDbppPrepare, Ca, Name, Module, Stmt, Sql, Descr, Opts);
    t.Prepare(Stmt, Sql);
  }
  static void dbpp_describe(SQLCA* Ca, const char* Name, const char* Module, int16_t* Stmt, SQLDA* Da, int What) {
    Pp(epDbppDescribe, Ca, Name, Module, Stmt, Da, What);
  }
  static void dbpp_describe_names(SQLCA* Ca, const char* Name, const char* Module, int16_t* Stmt, const char* Cursor,
                                  SQLDA* Da, int What, int Kind) {
    Pp(epDbppDescribeNames, Ca, Name, Module, Stmt, Cursor, Da, What, Kind);
  }
  static void dbpp_describe_cursor(SQLCA* Ca, const char* Cursor, SQLDA* Da, int What) {
    Pp(epDbppDescribeCursor, Ca, Cursor, Da, What);
  }
  static void dbpp_dropstmt(SQLCA* Ca, const char* Name, const char* Module, int16_t* Stmt) {
    if (AsaTracing() && Stmt) TAsaTraceCall(Ca).Drop(*Stmt);
    Pp(epDbppDropstmt, Ca, Name, Module, Stmt);
  }
  static void dbpp_execute_into(SQLCA* Ca, const char* Name, const char* Module, int16_t* Stmt, SQLDA* In, SQLDA* Out) {
    if (!AsaTracing()) return Pp(epDbppExecuteInto, Ca, Name, Module, Stmt, In, Out);
    TAsaTraceCall t(Ca);
    Pp(epDbppExecuteInto, Ca, Name, Module, Stmt, In, Out);
    t.Execute(Stmt, In);
  }
  static void dbpp_execute_imm(SQLCA* Ca, const char* Sql, int Kind) {
    if (!AsaTracing()) return Pp(epDbppExecuteImm, Ca, Sql, Kind);
    TAsaTraceCall t(Ca);
    Pp(epDbppExecuteImm, Ca, Sql, Kind);
    t.ExecuteImmediate(Sql);
  }
  static void dbpp_declare(SQLCA* Ca, const char* Cursor, const char* Name, const char* Module, int16_t* Stmt,
                           int Opts) {
    if (!AsaTracing()) return Pp(epDbppDeclare, Ca, Cursor, Name, Module, Stmt, Opts);
    TAsaTraceCall t(Ca);
    Pp(epDbppDeclare, Ca, Cursor, Name, Module, Stmt, Opts);
    t.Declare(Cursor, Stmt);
  }
  static void dbpp_open(SQLCA* Ca, const char* Cursor, const char* Name, const char* Module, int16_t* Stmt, SQLDA* In,
                        void* Reserved, int Isolation, int Opts) {
    if (!AsaTracing()) return Pp(epDbppOpen, Ca, Cursor, Name, Module, Stmt, In, Reserved, Isolation, Opts);
    TAsaTraceCall t(Ca);
    Pp(epDbppOpen, Ca, Cursor, Name, Module, Stmt, In, Reserved, Isolation, Opts);
    t.Open(Cursor, Stmt, In);
  }
  static void dbpp_fetch(SQLCA* Ca, const char* Cursor, int Kind, int32_t Offset, SQLDA* Da, void* Reserved, int Opts) {
    if (!AsaTracing()) return Pp(epDbppFetch, Ca, Cursor, Kind, Offset, Da, Reserved, Opts);
    TAsaTraceCall t(Ca);
    Pp(epDbppFetch, Ca, Cursor, Kind, Offset, Da, Reserved, Opts);
    t.Fetch(Cursor, 1);
  }
  static void dbpp_fetch_array(SQLCA* Ca, const char* Cursor, int Kind, int32_t Offset, SQLDA* Da, void* Reserved,
                               int Opts, uint16_t Count) {
    if (!AsaTracing()) return Pp(epDbppFetchArray, Ca, Cursor, Kind, Offset, Da, Reserved, Opts, Count);
    TAsaTraceCall t(Ca);
    Pp(epDbppFetchArray, Ca, Cursor, Kind, Offset, Da, Reserved, Opts, Count);
    t.Fetch(Cursor, Count);
  }
  static void dbpp_get_data(SQLCA* Ca, const char* Cursor, int Column, int32_t Offset, SQLDA* Da, int Reserved) {
    Pp(epDbppGetData, Ca, Cursor, Column, Offset, Da, Reserved);
  }
  static void dbpp_put_into(SQLCA* Ca, const char* Cursor, SQLDA* Values, SQLDA* Into) {
    Pp(epDbppPutInto, Ca, Cursor, Values, Into);
  }
  static void dbpp_update(SQLCA* Ca, const char* Cursor, SQLDA* Da) { Pp(epDbppUpdate, Ca, Cursor, Da); }
  static void dbpp_delete(SQLCA* Ca, const char* Cursor, const char* Reserved, int Opts) {
    Pp(epDbppDelete, Ca, Cursor, Reserved, Opts);
  }
  static void dbpp_resume(SQLCA* Ca, const char* Cursor) {
    if (!AsaTracing()) return Pp(epDbppResume, Ca, Cursor);
    TAsaTraceCall t(Ca);
    Pp(epDbppResume, Ca, Cursor);
    t.Resume(Cursor);
  }
  static void dbpp_close(SQLCA* Ca, const char* Cursor) {
    if (AsaTracing()) TAsaTraceCall(Ca).Close(Cursor);
    Pp(epDbppClose, Ca, Cursor);
  }
  static void dbpp_explain(SQLCA* Ca, const char* Cursor, void* Reserved, SQLDA* Da) {
    Pp(epDbppExplain, Ca, Cursor, Reserved, Da);
  }
};

// A SQLDA from alloc_sqlda, released with free_sqlda on every path.
struct TDblibSqldaFree {
  void operator()(SQLDA* Da) const { TDblib::free_sqlda(Da); }
};
using TDblibSqlda = std::unique_ptr<SQLDA, TDblibSqldaFree>;

// A SQLDA of one variable in use (type, length, data); raises EOutOfMemory when DBLIB has no room.
TDblibSqlda DblibSingleSqlda(int16_t Type, int16_t Length, void* Data);

}  // namespace qor
