// SqliteError: failed SQLite calls as the engine's errors.
#include "dblib/SqliteError.h"

#include <string>

namespace dblib {

int32_t sqliteCode(sqlite3 *db, int rc) {
  const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const int ext = db ? sqlite3_extended_errcode(db) : rc;
  switch (rc & 0xff) {
    case SQLITE_INTERRUPT: return SQLE_INTERRUPTED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return SQLE_LOCKED;
    case SQLITE_NOMEM: return SQLE_MEMORY_ERROR;
    case SQLITE_AUTH: return SQLE_PERMISSION_DENIED;
    case SQLITE_TOOBIG: return SQLE_OVERFLOW_ERROR;
    case SQLITE_MISMATCH: return SQLE_CONVERSION_ERROR;
    case SQLITE_CONSTRAINT:
      switch (ext) {
        case SQLITE_CONSTRAINT_PRIMARYKEY: return SQLE_PRIMARY_KEY_NOT_UNIQUE;
        case SQLITE_CONSTRAINT_UNIQUE: return SQLE_INDEX_NOT_UNIQUE;
        case SQLITE_CONSTRAINT_NOTNULL: return SQLE_COLUMN_CANNOT_BE_NULL;
        case SQLITE_CONSTRAINT_FOREIGNKEY: return SQLE_INVALID_FOREIGN_KEY;
        default: return SQLE_INVALID_COLUMN_VALUE;
      }
    default: break;
  }
  auto has = [&](const char *w) { return msg.find(w) != std::string::npos; };
  if (has("no such table") || has("no such view")) return SQLE_TABLE_NOT_FOUND;
  if (has("no such column")) return SQLE_COLUMN_NOT_FOUND;
  if (has("syntax error") || has("incomplete input") || has("unrecognized token") || has("Syntax error near"))
    return SQLE_SYNTAX_ERROR;
  if (msg == "Division by zero") return SQLE_DIVISION_BY_ZERO;
  if (has("no such function")) return SQLE_PROCEDURE_NOT_FOUND;
  // Raised by a procedure function called with arguments it cannot take.
  if (has("Wrong number of parameters to function")) return SQLE_WRONG_PARAMETER_COUNT;
  // Raised by a function that calls itself without end, however deep inside SQLite it stands.
  if (has("nested too deeply")) return SQLE_NESTED_TOO_DEEP;
  if (has("already exists")) return SQLE_NAME_NOT_UNIQUE;
  return SQLE_ERROR;
}

void throwSqlite(sqlite3 *db, int rc) {
  const int32_t code = sqliteCode(db, rc);
  // Interruptions and memory failures say nothing more than their code does.
  if (code == SQLE_INTERRUPTED || code == SQLE_MEMORY_ERROR) fail(code);
  fail(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

}  // namespace dblib
