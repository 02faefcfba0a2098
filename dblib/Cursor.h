/* Cursor.h: named cursors over a prepared statement.
 *
 * Three kinds, chosen at open from the option bits:
 * - no-scroll (0x0004): rows stream straight from the row source; moving back
 *   runs the query again from the start;
 * - insensitive (0x0400), and scroll cursors over anything but one table's
 *   plain columns: a static copy of the result taken at open (one copy of the
 *   rows, then the SQLite statement is reset);
 * - scroll and fixed scroll over one table's plain columns, for update (0x1000)
 *   and unique (0x0800): the rows' keys are taken at open (a key a row) and
 *   every row is re-read by key, so committed changes of others show and rows
 *   deleted since are passed over (the rows of an array fetch are read in one
 *   statement, within the request); long values stay in the table until they
 *   are wanted. The positioned update, delete and insert work on for update and
 *   unique cursors (unless read-only 0x0002).
 * Positions: 0 before the first row, 1..n rows, n + 1 after the last. After an
 * array fetch the cursor stands on the last row it returned.
 */
#ifndef QOR_DBLIB_CURSOR_H
#define QOR_DBLIB_CURSOR_H

#include <memory>
#include <string>
#include <vector>

#include "dblib/Statement.h"
#include "dblib/dblib.h"

namespace dblib {

class Connection;

constexpr int kOpenReadOnly = 0x0002;
constexpr int kOpenNoScroll = 0x0004;
constexpr int kOpenIsolation = 0x0040;
constexpr int kOpenFixedScroll = 0x0080;
constexpr int kOpenInsensitive = 0x0400;
constexpr int kOpenUnique = 0x0800;
constexpr int kOpenForUpdate = 0x1000;
constexpr int kFetchAbsolute = 1;
constexpr int kFetchRelative = 2;
constexpr int kFetchLock = 8;

class Cursor {
 public:
  Cursor(Connection &conn, std::string name, int16_t statement, int options);
  ~Cursor();

  const std::string &name() const { return name_; }
  int16_t statementNumber() const { return statement_; }
  void redeclare(int16_t statement, int options);
  bool isOpen() const { return open_; }
  /* True when the last open ran a procedure that returned no result set. */
  bool procedureCompleted() const { return src_ && src_->procedureCompleted(); }

  /* Opens over the statement; returns the row count for SQLCOUNT (negative
   * when it is an estimate). */
  int64_t open(Statement &st, const std::vector<Value> &in, int options);
  /* The next result set of a procedure; false when none remains. */
  bool resume(int64_t &count);
  void close();

  const std::vector<ColumnDesc> &columns() const;
  std::string tableName() const;

  /* Moves and, with a descriptor, writes up to count rows into it. Returns
   * the SQLCODE (0 or 100); rows gets SQLCOUNT. */
  int32_t fetch(int kind, int32_t offset, SQLDA *da, int count, int options, int32_t &rows, bool &truncated);
  /* A piece of column col (0-based) of the current row from byte offset. */
  int32_t getData(int col, int64_t offset, SQLDA *da);
  void update(const SQLDA *values);
  void remove();
  /* Inserts a row; the stored row comes back into into (when given). */
  int32_t putInto(const SQLDA *values, SQLDA *into, int32_t &rows, bool &truncated);
  /* The bytes the cursor holds for its rows beyond SQLite's own: keys and marks
   * of a keyed cursor, the copy of a static one. */
  size_t heldBytes() const;

 private:
  enum class Kind { Stream, Static, Keyed };
  enum class Seek { Found, Outside, Vanished };
  Seek seek(int64_t k);
  int64_t count();
  int64_t openStream(Statement &st, const std::vector<Value> &in);
  static void refill(Value &v, const Cell &c);
  void cell(int col, Cell &c);
  void materialize(RowSource &src);
  void requireOpen() const;
  void requireUpdatable() const;
  int64_t currentKey() const;
  /* The values of a positioned change: views into held (the descriptor's own
   * values) or into the connection variables they name, without a copy. */
  void namedValues(const SQLDA *values, std::vector<Value> &held, std::vector<Cell> &cells,
                   std::vector<bool> &set) const;
  /* Column col of the keyed row for writing into v: of a long value left in
   * the table only the bytes v takes are read. */
  void keyedCell(int col, const sqlvar &v, Cell &c);
  void writeRow(SQLDA *da, int row, bool &truncated);

  Connection &conn_;
  std::string name_;
  int16_t statement_;
  int options_;
  bool open_ = false;
  bool updatable_ = false;
  Kind kind_ = Kind::Static;
  int64_t pos_ = 0;     // cursor position
  int64_t count_ = -1;  // rows, -1 while unknown
  std::vector<ColumnDesc> cols_;
  // stream
  std::unique_ptr<RowSource> src_;
  int64_t srcPos_ = 0;  // row the source stands on (0 before, count_+1 after)
  // the row read ahead at open (0: none), kept while the source stands beyond it
  int64_t aheadPos_ = 0;
  std::vector<Value> ahead_;
  // static copy: cells in fixed-size blocks and their bytes in chunks that
  // never move, so taking the copy copies every value exactly once
  struct Stored {
    ValueKind kind;
    int32_t n;
    union {
      int64_t i;
      double d;
      const char *p;
    };
  };
  static constexpr size_t kCellBlock = 1 << 14;
  static constexpr size_t kChunk = 1 << 20;
  std::vector<std::unique_ptr<Stored[]>> cells_;
  size_t cellCount_ = 0;
  std::vector<std::unique_ptr<char[]>> chunks_;
  char *current_ = nullptr;  // chunk being filled
  size_t chunkUsed_ = 0;
  size_t chunkBytes_ = 0;  // of all chunks
  const char *keep(const char *p, int n);
  // keyed
  std::unique_ptr<KeyedRows> keyed_;
  std::vector<Value> row_;  // current keyed row as read
  std::string piece_;       // the first bytes of a long value, read for one fetch
  int64_t rowKeyRead_ = -1;
  std::vector<bool> removed_;
};

}  // namespace dblib

#endif
