// ResultSpill: the rows of a procedure's result set past its in-memory block.
//
// A procedure runs to its end before its caller reads a row, so its result
// sets are kept until then. The first rows stay in memory (ResultSet::rows);
// past a bound of rows or bytes the rest go to a private temporary SQLite
// database of their own (deleted when the spill goes), whose small page cache
// is all the memory they take. It shares nothing with the connection: the
// user's transaction, triggers and authorizer never see it.
#ifndef QOR_DBLIB_RESULTSPILL_H
#define QOR_DBLIB_RESULTSPILL_H

#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dblib/ProcedureRun.h"
#include "dblib/SqliteValue.h"
#include "dblib/Types.h"

namespace dblib {

// What the values of a result column look like, for describing a result set
// whose columns have no declared type.
struct ValueGuess {
  ValueKind kind = ValueKind::Null;
  size_t width = 1;  // widest text seen
  void see(ValueKind valueKind, size_t bytes);
  void see(const ValueGuess &o) { see(o.kind, o.width); }
};

// How much of a result set stays in memory.
struct ResultBlock {
  size_t rows = 4096;
  size_t bytes = 1 << 20;
};

// Bytes a value takes in memory, for ResultSet::bytes.
size_t bytesHeld(const Value &v);

class ResultSpill {
 public:
  ~ResultSpill();
  ResultSpill(const ResultSpill &) = delete;
  ResultSpill &operator=(const ResultSpill &) = delete;

  // A spill for rows of `columns` values; null with err set when it cannot be made.
  static std::unique_ptr<ResultSpill> make(size_t columns, SqlError &err);

  // Appends the row `from` stands on.
  SqlError append(sqlite3_stmt *from);
  size_t rows() const { return rows_; }
  const ValueGuess &guess(size_t col) const { return guesses_.at(col); }

  // Reads the rows in the order appended: rewind(), then next() until it is
  // not SQLITE_ROW (SQLITE_DONE at the end, else an error of errorText()).
  void rewind();
  int next();
  // Column col of the row next() stood on; false when it could not be read.
  bool cell(int col, Cell &out);
  const std::string &errorText() const { return error_; }

 private:
  ResultSpill() = default;
  sqlite3 *db_ = nullptr;
  sqlite3_stmt *insert_ = nullptr, *read_ = nullptr;
  size_t columns_ = 0, rows_ = 0;
  std::vector<ValueGuess> guesses_;
  std::string error_;
};

}  // namespace dblib

#endif
