// ServicesEngine: db_backup and dbpp_explain as the entry points serve them.
#include <cstring>
#include <memory>

#include "dblib/Api.h"
#include "dblib/Cursor.h"
#include "dblib/Engine.h"
#include "dblib/Errors.h"
#include "dblib/Services.h"

// The entry points reach the engine only through its interface.
#ifdef SQLITE_VERSION
#error "the entry points must not depend on SQLite"
#endif

namespace dblib {

namespace {

// One running backup per SQLCA, kept with the SQLCA's state.
Backup &backupOf(SqlcaState &s) {
  // Made on first use, whatever the operation. Opening or reading before a start thus meets a
  // Backup that is not started and gets its error.
  if (!s.backup) s.backup = std::make_shared<Backup>();
  return *s.backup;
}

// Errors are thrown; warnings (100) are stored.
void check(SqlcaState &s, const SqlError &e) {
  if (e.code < 0) throw e;
  // The caller goes on after a warning: a read past the last page stores 100 and the request ends
  // normally.
  if (e.code > 0) setCode(s, e.code, e.message);
}

}  // namespace

void serveBackup(SQLCA *ca, int op, int file, uint32_t page, SQLDA *da) {
  runRequest(ca, true, [&](SqlcaState &s, Connection *c) {
    // Ending needs no DBA rights, so the temporary copies can still be removed.
    if (op != kBackupEnd && !c->isDba()) fail(SQLE_PERMISSION_DENIED, "only a DBA may back up the database");
    Backup &b = backupOf(s);
    switch (op) {
      case kBackupStart: {
        int pageSize = 0;
        check(s, b.start(c->database().file, pageSize));
        setCount(s.ca, pageSize);
        return;
      }
      case kBackupOpenFile: {
        int32_t pages = 0;
        std::string name;
        check(s, b.open(file, pages, name));
        setCount(s.ca, pages);
        // The file name travels in sqlerrmc.
        std::memset(s.ca->sqlerrmc, 0, sizeof s.ca->sqlerrmc);
        // A long name is cut to the field and may fill it without a null; sqlerrml carries the
        // length.
        size_t n = std::min(name.size(), sizeof s.ca->sqlerrmc);
        std::memcpy(s.ca->sqlerrmc, name.data(), n);
        s.ca->sqlerrml = static_cast<int16_t>(n);
        return;
      }
      case kBackupReadPage:
      case kBackupReadRenameLog: check(s, b.read(file, page, da, op == kBackupReadRenameLog)); return;
      case kBackupCloseFile: b.close(file); return;
      // Releasing the Backup runs its destructor, which deletes the copies; a later operation gets
      // a new one.
      case kBackupEnd: s.backup.reset(); return;
      default: fail(SQLE_INVALID_STATEMENT, "unknown backup operation " + std::to_string(op));
    }
  });
}

void serveExplain(SQLCA *ca, const char *cursor, void *, SQLDA *da) {
  runRequest(ca, true, [&](SqlcaState &, Connection *c) {
    if (!cursor) fail(SQLE_CURSOR_NOT_DECLARED, "no cursor name");
    Cursor &cur = c->cursor(cursor);
    if (!cur.isOpen()) fail(SQLE_CURSOR_NOT_OPEN, cursor);
    if (!da || da->sqld < 1) fail(SQLE_INVALID_SQLDA, "the descriptor has no variable for the plan");
    Statement &st = c->statement(cur.statementNumber());
    const std::string plan = c->explain(st);
    sqlvar &v = da->sqlvar[0];
    if (SqlError e = writeText(v, plan)) throw e;
    // writeText() cuts silently, so the cut is detected here. A plan of 100 characters needs a
    // DT_STRING of 101 bytes; with 100 it loses its last character and both flags are set.
    if (plan.size() + 1 > static_cast<size_t>(v.sqllen)) {
      ca->sqlwarn[0] = 'W';
      ca->sqlwarn[1] = 'W';
    }
  });
}

}  // namespace dblib
