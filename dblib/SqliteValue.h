/* SqliteValue.h: the engine's values at the SQLite edge.
 *
 * The one place where a ValueKind meets SQLite's fundamental types: reading a
 * column or function argument into a Cell or Value, binding a Value to a
 * parameter, and returning one from a SQL function.
 */
#ifndef QOR_DBLIB_SQLITEVALUE_H
#define QOR_DBLIB_SQLITEVALUE_H

#include <sqlite3.h>

#include "dblib/Types.h"

namespace dblib {

/* The kind of a SQLite value. */
inline ValueKind kindOf(sqlite3_value *v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return ValueKind::Int;
    case SQLITE_FLOAT: return ValueKind::Real;
    case SQLITE_TEXT: return ValueKind::Text;
    case SQLITE_BLOB: return ValueKind::Blob;
    default: return ValueKind::Null;
  }
}

/* Reads a SQLite value into a cell (bytes borrowed from SQLite). */
inline void readCell(sqlite3_value *v, Cell &c) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      c.kind = ValueKind::Int;
      c.i = sqlite3_value_int64(v);
      break;
    case SQLITE_FLOAT:
      c.kind = ValueKind::Real;
      c.d = sqlite3_value_double(v);
      break;
    case SQLITE_TEXT:
      c.kind = ValueKind::Text;
      c.p = reinterpret_cast<const char *>(sqlite3_value_text(v));
      c.n = sqlite3_value_bytes(v);
      break;
    case SQLITE_BLOB:
      c.kind = ValueKind::Blob;
      c.p = static_cast<const char *>(sqlite3_value_blob(v));
      c.n = sqlite3_value_bytes(v);
      break;
    default: c.kind = ValueKind::Null; break;
  }
}

/* Reads column col of the row a SQLite statement stands on. The engine opens
 * its handles without SQLite's mutexes (one request at a time per connection),
 * and there the value of sqlite3_column_value may be read with sqlite3_value_*,
 * which costs one call per cell less than the sqlite3_column_* family. */
inline void readCell(sqlite3_stmt *st, int col, Cell &c) { readCell(sqlite3_column_value(st, col), c); }

/* A SQLite value as an owned Value. */
Value valueOf(sqlite3_value *v);
inline Value columnValue(sqlite3_stmt *st, int col) { return valueOf(sqlite3_column_value(st, col)); }

/* Binds a value to parameter idx (1-based) of a statement; SQLite's result
 * code. With copy false SQLite reads v's bytes where they lie, so v must
 * outlive the statement's use of the binding. */
int bindValue(sqlite3_stmt *st, int idx, const Value &v, bool copy = true);

/* Sets a SQL function's result to v. */
void resultValue(sqlite3_context *cx, const Value &v);

}  // namespace dblib

#endif
