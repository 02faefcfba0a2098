/* SqliteError.h: failed SQLite calls as the engine's errors.
 *
 * The one mapping from SQLite's result codes and messages to SQLCODEs, for
 * the statements the engine runs and for the front end's own statements. */
#ifndef QOR_DBLIB_SQLITEERROR_H
#define QOR_DBLIB_SQLITEERROR_H

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "dblib/Errors.h"

namespace dblib {

/* A statement of the engine's own, finalized when it goes out of scope. */
struct Stmt {
  Stmt() = default;
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;
  ~Stmt() { sqlite3_finalize(st); }
  sqlite3_stmt *st = nullptr;
};

/* A failed call of the engine's own statements: -300 with SQLite's text. */
inline SqlError sqliteError(sqlite3 *db) { return {SQLE_ERROR, sqlite3_errmsg(db)}; }

/* The SQLCODE of a failed SQLite call (db may be null). */
int32_t sqliteCode(sqlite3 *db, int rc);

/* The server's message for a failed SQLite call of code: its text with the
 * object SQLite names in msg, or the code's message with msg as its detail. */
std::string serverMessage(int32_t code, const std::string &msg);

/* Throws the SqlError that corresponds to a failed SQLite call: the code's
 * message with SQLite's text as its detail. */
[[noreturn]] void throwSqlite(sqlite3 *db, int rc);

}  // namespace dblib

#endif
