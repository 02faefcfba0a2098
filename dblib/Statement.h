/* Statement.h: prepared statements and the result sets they produce, as the
 * client part and the cursors see them.
 *
 * Connection::compile turns SQL text into a Statement: for the engine over
 * SQLite normally a SqliteStatement (SqliteStatement.h), but the dialect layer
 * may return a Statement of its own for texts SQLite cannot run (CALL,
 * variables ...). The cursor layer reads results only through RowSource and
 * KeyedRows, so a result set may come from any backend that yields rows.
 */
#ifndef QOR_DBLIB_STATEMENT_H
#define QOR_DBLIB_STATEMENT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dblib/Types.h"

namespace dblib {

class Connection;

/* Direction bits reported in the indicator of an input describe. */
constexpr uint16_t kParamIn = 0x4000;
constexpr uint16_t kParamOut = 0x8000;

struct ParamDesc {
  std::string name;  // without ':'; empty for '?'
  SqlType type{static_cast<int16_t>(DT_STRING | DT_NULLS_ALLOWED), 32767};
  uint16_t direction = kParamIn;
};

/* One result set being read, row after row. */
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual const std::vector<ColumnDesc> &columns() const = 0;
  /* Steps to the next row; false at the end (the source then holds no backend
   * statement open, so it pins nothing in the write-ahead log). */
  virtual bool next() = 0;
  /* Column col of the row next() stood on last. Valid until the next step. */
  virtual void cell(int col, Cell &out) = 0;
  /* Writes the first n cells of that row into the host variables vars, as
   * writeCell does; true when a value had to be cut. One call per row, so a
   * source reads its own cells without a virtual call for each. */
  virtual bool writeCells(sqlvar *vars, size_t n);
  /* Back before the first row (runs the query again). */
  virtual void rewind() = 0;
  /* The following result set of a procedure (dbpp_resume); null when none. */
  virtual std::unique_ptr<RowSource> nextResultSet() { return nullptr; }
  /* Table name reported for the result (dbpp_describe_names kind 2). */
  virtual std::string tableName() const { return std::string(); }
  /* True for the rows of a procedure that ran to its end without a result
   * set: the cursor opens on no rows with warning 105. */
  virtual bool procedureCompleted() const { return false; }
};

/* Row access by key for cursors that re-read rows (scroll cursors over one
 * table, for update, unique). */
class KeyedRows {
 public:
  virtual ~KeyedRows() = default;
  virtual const std::vector<ColumnDesc> &columns() const = 0;
  virtual const std::vector<int64_t> &keys() const = 0;
  /* Reads the row with the key into cells; false when it is gone. A long value
   * of a column of the table stays where it is stored: its Value keeps only the
   * type (no bytes) and deferredLength tells its length. */
  virtual bool read(int64_t key, std::vector<Value> &row) = 0;
  /* Length in bytes of column col of the row read last when its value was left
   * in the table, else -1. */
  virtual int64_t deferredLength(int) { return -1; }
  /* Up to n bytes of that value from offset into out (the row may have changed
   * since it was read: the length is taken again, and deferredLength tells it). */
  virtual void readDeferred(int, int64_t, int64_t, std::string &out) { out.clear(); }
  /* Reads the rows of keys[0..n) at once for the reads of them that follow
   * (an array fetch): one statement for many rows. n == 0 ends the batch. */
  virtual void prefetch(const int64_t *, size_t) {}
  /* Reads the whole of that value into v; the column then counts as read. */
  virtual void load(int, Value &) {}
  /* Positioned changes on the base table. values[i] for column i (views the
   * caller keeps alive for the call); only the columns with set[i] are written. */
  virtual void update(int64_t key, const std::vector<Cell> &values, const std::vector<bool> &set) = 0;
  virtual void remove(int64_t key) = 0;
  /* Reads the row with the key from the base table whatever the cursor's
   * condition says: columns of the table get their stored values, the others
   * keep what row holds. False when the row does not exist. */
  virtual bool readStored(int64_t key, std::vector<Value> &row) = 0;
  /* Inserts a row and returns its key. */
  virtual int64_t insert(const std::vector<Cell> &values, const std::vector<bool> &set) = 0;
  virtual void appendKey(int64_t key) = 0;
  virtual std::string tableName() const = 0;
};

class Statement {
 public:
  virtual ~Statement() = default;
  virtual const std::vector<ColumnDesc> &columns() const = 0;
  virtual const std::vector<ParamDesc> &params() const = 0;
  /* True when the result set is only known at open (procedure calls). */
  virtual bool resultMayVary() const { return false; }
  /* Runs the statement. Output columns of the first row go to out when given
   * (out is null when the caller wants none). Returns rows changed. Throws
   * SqlError; returns SQLE_NOTFOUND through *code when a wanted row is missing. */
  virtual int64_t execute(const std::vector<Value> &in, std::vector<Value> *out, int32_t *code) = 0;
  /* Opens the result set. */
  virtual std::unique_ptr<RowSource> open(const std::vector<Value> &in) = 0;
  /* Opens the rows by key; null when the result is not one table's rows. */
  virtual std::unique_ptr<KeyedRows> openKeyed(const std::vector<Value> &) { return nullptr; }
  /* Rows of the result counted exactly (row_counts ON); -1 when unknown. */
  virtual int64_t countRows(const std::vector<Value> &) { return -1; }
  /* A cheap estimate of the rows of the result (row_counts OFF). */
  virtual int64_t estimateRows() { return 1; }
  virtual const std::string &text() const = 0;
  /* The client dropped the statement and the backend keeps it for a later
   * compile of its text: it lets go of what it holds besides that (helper
   * statements), as a dropped statement does. */
  virtual void release() {}

  /* Set by a backend that may hand this statement out again when the same text
   * is compiled while nothing it was planned on has changed (StatementCache.h). */
  struct Reuse {
    std::string text;   // as given to compile()
    uint64_t epoch = 0;  // the backend's stamp of what the plan read
    bool allowed = false;
  };
  Reuse reuse;
};

/* The select-list items of a query text at top level ("a, f(b, c) AS x"); empty
 * when the text is no SELECT. Used to describe expressions by their evident type. */
std::vector<std::string> selectListItems(const std::string &sql);
/* Evident type of an expression; lookup gives the type of a column name. */
SqlType evidentType(const std::string &expr, const std::vector<std::pair<std::string, SqlType>> &columns);

}  // namespace dblib

#endif
