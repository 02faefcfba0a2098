// ResultSpill: a private temporary database holding the rows past a block.
#include "dblib/ResultSpill.h"

#include <algorithm>

namespace dblib {

// Keeps the rows that overflow a result set's memory block in an SQLite table and hands them back
// in the order they came. make() opens the database, creates the table and prepares one insert and
// one select; append() copies the row a statement stands on and feeds the kind of each value into
// its column's guess; rewind(), next() and cell() read the rows back through the select.
// ValueGuess ignores nulls, so a column of nulls alone stays Null.
void ValueGuess::see(ValueKind valueKind, size_t bytes) {
  if (valueKind == ValueKind::Null) return;
  if (kind == ValueKind::Null)
    kind = valueKind;
  else if (kind != valueKind) {
    // Int mixed with Real becomes Real; another mixture becomes Text and stays so. Int, Null, Real
    // gives Real, and a Text after that gives Text.
    const bool numbers = (kind == ValueKind::Int || kind == ValueKind::Real) &&
                         (valueKind == ValueKind::Int || valueKind == ValueKind::Real);
    kind = numbers ? ValueKind::Real : ValueKind::Text;
  }
  if (valueKind == ValueKind::Text) width = std::max(width, bytes);
}

size_t bytesHeld(const Value &v) { return sizeof(Value) + v.s.size(); }

ResultSpill::~ResultSpill() {
  // Statements go first: sqlite3_close refuses a handle that still has some. Null handles are
  // no-ops, so a half-made spill can be destroyed too.
  sqlite3_finalize(insert_);
  sqlite3_finalize(read_);
  sqlite3_close(db_);
}

std::unique_ptr<ResultSpill> ResultSpill::make(size_t columns, SqlError &err) {
  std::unique_ptr<ResultSpill> s(new ResultSpill());
  s->columns_ = columns;
  s->guesses_.resize(columns);
  // An empty name is a temporary file SQLite deletes on close; its pages
  // stay in a small cache and go to the file past it.
  int rc = sqlite3_open_v2("", &s->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // Two columns give "CREATE TABLE r(c0, c1)" and "INSERT INTO r VALUES (?, ?)". Columns without a
  // type have no affinity, so values are stored unconverted.
  std::string table = "CREATE TABLE r(", values = "INSERT INTO r VALUES (";
  for (size_t c = 0; c < columns; ++c) {
    table += (c ? ", c" : "c") + std::to_string(c);
    values += c ? ", ?" : "?";
  }
  table += ")";
  values += ")";
  const std::string setup = "PRAGMA cache_size = -256; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; " +
                            table + "; BEGIN";
  if (rc == SQLITE_OK) rc = sqlite3_exec(s->db_, setup.c_str(), nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(s->db_, values.c_str(), -1, &s->insert_, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(s->db_, "SELECT * FROM r ORDER BY rowid", -1, &s->read_, nullptr);
  if (rc != SQLITE_OK) {
    err = {SQLE_ERROR, std::string("Cannot keep the rows of a result set: ") +
                           (s->db_ ? sqlite3_errmsg(s->db_) : "out of memory")};
    return nullptr;
  }
  return s;
}

SqlError ResultSpill::append(sqlite3_stmt *from) {
  for (size_t c = 0; c < columns_; ++c) {
    sqlite3_value *v = sqlite3_column_value(from, static_cast<int>(c));
    const ValueKind kind = kindOf(v);
    guesses_[c].see(kind, kind == ValueKind::Text ? static_cast<size_t>(sqlite3_value_bytes(v)) : 0);
    if (sqlite3_bind_value(insert_, static_cast<int>(c + 1), v) != SQLITE_OK) {
      sqlite3_clear_bindings(insert_);
      return {SQLE_ERROR, std::string("Cannot keep the rows of a result set: ") + sqlite3_errmsg(db_)};
    }
  }
  const int rc = sqlite3_step(insert_);
  if (rc != SQLITE_DONE) error_ = sqlite3_errmsg(db_);
  // Reset after a failure as well, or the next append could not bind its values.
  sqlite3_reset(insert_);
  if (rc != SQLITE_DONE) return {SQLE_ERROR, "Cannot keep the rows of a result set: " + error_};
  ++rows_;
  return {};
}

void ResultSpill::rewind() { sqlite3_reset(read_); }

bool ResultSpill::cell(int col, Cell &out) {
  readCell(read_, col, out);
  // A text SQLite could not hand out (no memory for its copy) reads as a null pointer.
  if (out.kind == ValueKind::Text && !out.p) {
    error_ = "out of memory reading the rows of a result set";
    return false;
  }
  return true;
}

int ResultSpill::next() {
  const int rc = sqlite3_step(read_);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) error_ = sqlite3_errmsg(db_);
  // Resets at the end and on errors, so a further next() starts again at the first row.
  if (rc != SQLITE_ROW) sqlite3_reset(read_);
  return rc;
}

}  // namespace dblib
