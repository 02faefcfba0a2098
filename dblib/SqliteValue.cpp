// SqliteValue: the engine's values at the SQLite edge.
#include "dblib/SqliteValue.h"

namespace dblib {

// The cell only borrows SQLite's bytes, so the owned Value has to be made here, before SQLite
// changes or frees v.
Value valueOf(sqlite3_value *v) {
  Cell c;
  readCell(v, c);
  return Value::of(c);
}

int bindValue(sqlite3_stmt *st, int idx, const Value &v, bool copy) {
  // Matters to text and blobs only: numbers are passed by value and never depend on v's lifetime.
  const sqlite3_destructor_type keep = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
  switch (v.kind) {
    case ValueKind::Int: return sqlite3_bind_int64(st, idx, v.i);
    case ValueKind::Real: return sqlite3_bind_double(st, idx, v.d);
    // The length is given in bytes, so a zero byte inside the text does not end it.
    case ValueKind::Text: return sqlite3_bind_text64(st, idx, v.s.data(), v.s.size(), keep, SQLITE_UTF8);
    case ValueKind::Blob: return sqlite3_bind_blob64(st, idx, v.s.data(), v.s.size(), keep);
    default: return sqlite3_bind_null(st, idx);
  }
}

void resultValue(sqlite3_context *cx, const Value &v) {
  switch (v.kind) {
    case ValueKind::Int: sqlite3_result_int64(cx, v.i); break;
    case ValueKind::Real: sqlite3_result_double(cx, v.d); break;
    // Copied at once, since v may be gone when SQLite reads the result.
    case ValueKind::Text: sqlite3_result_text64(cx, v.s.data(), v.s.size(), SQLITE_TRANSIENT, SQLITE_UTF8); break;
    case ValueKind::Blob: sqlite3_result_blob64(cx, v.s.data(), v.s.size(), SQLITE_TRANSIENT); break;
    default: sqlite3_result_null(cx); break;
  }
}

}  // namespace dblib
