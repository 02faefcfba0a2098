/* Statement.cpp: statements run on SQLite, their row sources and keyed rows,
 * the description of result columns, and SQLite errors as SQLCODEs. */
#include "dblib/Statement.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>

#include "dblib/SqliteConnection.h"
#include "dblib/SqliteStatement.h"
#include "dblib/Errors.h"
#include "dblib/SqlText.h"
#include "dblib/SqliteError.h"
#include "dblib/SqliteValue.h"

namespace dblib {

bool RowSource::writeCells(sqlvar *vars, size_t n) {
  bool cut = false;
  Cell c;
  for (size_t i = 0; i < n; ++i) {
    cell(static_cast<int>(i), c);
    if (writeCell(c, vars[i])) cut = true;
  }
  return cut;
}

namespace {

/* A sqlite3_stmt shared between its statement and the row sources reading it. */
struct StmtHandle {
  sqlite3_stmt *st = nullptr;
  bool lent = false;
  ~StmtHandle() { sqlite3_finalize(st); }
};

struct Finalize {
  void operator()(sqlite3_stmt *st) const { sqlite3_finalize(st); }
};

/* Resets a kept statement when its use ends, so no finished read holds a snapshot. */
struct ResetAfter {
  sqlite3_stmt *st;
  ~ResetAfter() {
    if (!st) return;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
};

sqlite3_stmt *prepareRaw(sqlite3 *db, const std::string &sql, bool persistent = true) {
  sqlite3_stmt *st = nullptr;
  const char *tail = nullptr;
  int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), persistent ? SQLITE_PREPARE_PERSISTENT : 0,
                              &st, &tail);
  if (rc != SQLITE_OK) throwSqlite(db, rc);
  if (!st) fail(SQLE_INVALID_STATEMENT, "the text holds no statement");
  if (tail) {
    for (const Token &t : tokenize(tail)) {
      if (t.kind != Token::Semicolon) {
        sqlite3_finalize(st);
        fail(SQLE_SYNTAX_ERROR, "near '" + t.text.substr(0, 30) + "': only one statement may be given");
      }
    }
  }
  return st;
}

/* Binds in to the first count markers (the rest NULL). With copy false the
 * values must outlive the step: the caller clears the bindings before they go. */
void bindAll(sqlite3 *db, sqlite3_stmt *st, const std::vector<Value> &in, int count, bool copy = true) {
  const int n = std::min<int>(count, static_cast<int>(in.size()));
  if (n < count) sqlite3_clear_bindings(st);
  for (int i = 0; i < n; ++i) {
    int rc = bindValue(st, i + 1, in[i], copy);
    if (rc != SQLITE_OK) throwSqlite(db, rc);
  }
}

/* What a result looks like: made once per statement and shared with its row
 * sources, which outlive a statement dropped while its cursor reads. */
struct ResultShape {
  std::vector<ColumnDesc> cols;
  std::string table;  // the one table the result reads, else empty
};

class SqliteRowSource : public RowSource {
 public:
  SqliteRowSource(SqliteConnection &conn, std::shared_ptr<StmtHandle> h, std::shared_ptr<const ResultShape> shape,
                  const std::vector<Value> &in, int params)
      : conn_(conn), h_(std::move(h)), shape_(std::move(shape)) {
    bindAll(conn_.db(), h_->st, in, params);
  }
  ~SqliteRowSource() override {
    sqlite3_reset(h_->st);
    sqlite3_clear_bindings(h_->st);
    h_->lent = false;
  }
  const std::vector<ColumnDesc> &columns() const override { return shape_->cols; }
  bool next() override {
    if (done_) return false;
    int rc = sqlite3_step(h_->st);
    if (rc == SQLITE_ROW) return true;
    done_ = true;
    sqlite3_reset(h_->st);  // releases the read snapshot at once
    if (rc != SQLITE_DONE) throwSqlite(conn_.db(), rc);
    return false;
  }
  void cell(int col, Cell &out) override { readCell(h_->st, col, out); }
  bool writeCells(sqlvar *vars, size_t n) override {
    bool cut = false;
    Cell c;
    for (size_t i = 0; i < n; ++i) {
      readCell(h_->st, static_cast<int>(i), c);
      if (writeCell(c, vars[i])) cut = true;
    }
    return cut;
  }
  void rewind() override {
    sqlite3_reset(h_->st);
    done_ = false;
  }
  std::string tableName() const override { return shape_->table; }

 private:
  SqliteConnection &conn_;
  std::shared_ptr<StmtHandle> h_;
  std::shared_ptr<const ResultShape> shape_;
  bool done_ = false;
};

/* Statements the engine builds for its own reads and changes by key, kept
 * prepared by text with the statement whose cursors use them and shared with
 * those cursors (a cursor may outlive its statement). Every use binds, steps
 * and resets, so none stays busy between requests. */
class KeptStatements {
 public:
  explicit KeptStatements(sqlite3 *db) : db_(db) {}
  sqlite3_stmt *get(const std::string &sql) {
    auto it = byText_.find(sql);
    if (it != byText_.end()) return it->second.get();
    sqlite3_stmt *st = prepareRaw(db_, sql);
    byText_.emplace(sql, std::unique_ptr<sqlite3_stmt, Finalize>(st));
    return st;
  }

 private:
  sqlite3 *db_;
  std::map<std::string, std::unique_ptr<sqlite3_stmt, Finalize>> byText_;
};

/* Values longer than this in a column of the table stay where they are stored
 * when a row is re-read: their bytes are read on demand, in the pieces asked for. */
constexpr int64_t kDeferBytes = 64 * 1024;

/* Binds c as a column of store type `type` keeps it. Bytes for long character
 * and binary columns (and untyped ones) are bound where they lie, without a
 * copy; other values are converted into keep, which must have room reserved
 * so that nothing bound moves before the step. */
int bindStored(sqlite3_stmt *st, int idx, const Cell &c, StoreType store, std::vector<Value> &keep) {
  const int16_t type = store.type;
  if ((c.kind == ValueKind::Text || c.kind == ValueKind::Blob) &&
      (type == 0 || type == DT_LONGVARCHAR || type == DT_LONGBINARY)) {
    const char *p = c.p ? c.p : "";
    const auto n = static_cast<sqlite3_uint64>(std::max(c.n, 0));
    const bool text = type == DT_LONGVARCHAR || (type == 0 && c.kind == ValueKind::Text);
    return text ? sqlite3_bind_text64(st, idx, p, n, SQLITE_STATIC, SQLITE_UTF8)
                : sqlite3_bind_blob64(st, idx, p, n, SQLITE_STATIC);
  }
  keep.push_back(storedValue(c, store));
  const Value &v = keep.back();
  switch (v.kind) {
    case ValueKind::Text: return sqlite3_bind_text64(st, idx, v.s.data(), v.s.size(), SQLITE_STATIC, SQLITE_UTF8);
    case ValueKind::Blob: return sqlite3_bind_blob64(st, idx, v.s.data(), v.s.size(), SQLITE_STATIC);
    default: return bindValue(st, idx, v);
  }
}

/* The items of a select list at top level, each as written (alias included):
 * [begin, end) token ranges; the index of the FROM that ends the list in from
 * (0 when there is none). */
std::vector<std::pair<size_t, size_t>> selectItems(const std::vector<Token> &t, size_t &from) {
  std::vector<std::pair<size_t, size_t>> out;
  from = 0;
  size_t i = 1;
  if (i < t.size() && t[i].is("ALL")) ++i;
  size_t start = i;
  int depth = 0;
  for (; i < t.size(); ++i) {
    if (t[i].kind == Token::LParen)
      ++depth;
    else if (t[i].kind == Token::RParen)
      --depth;
    else if (depth == 0 && t[i].kind == Token::Comma) {
      out.emplace_back(start, i);
      start = i + 1;
    } else if (depth == 0 && t[i].is("FROM")) {
      out.emplace_back(start, i);
      from = i;
      return out;
    }
  }
  return {};
}

class SqliteKeyedRows : public KeyedRows {
 public:
  SqliteKeyedRows(SqliteConnection &conn, std::shared_ptr<KeptStatements> kept, const std::string &sql,
                  const std::string &schema, const std::string &table, const std::vector<ColumnDesc> &cols,
                  const std::vector<Value> &in, int params)
      : conn_(conn), kept_(std::move(kept)), cols_(cols), schema_(schema), table_(table), in_(in), params_(params) {
    sqlite3 *db = conn_.db();
    const std::vector<Token> toks = tokenize(sql);
    const size_t afterSelect = toks[0].pos + 6;
    const std::string keySql = sql.substr(0, afterSelect) + " _rowid_ AS qor_key__," + sql.substr(afterSelect);
    {
      // Only the keys: the values (long ones too) are read when a row is visited.
      sqlite3_stmt *st = kept_->get("SELECT qor_key__ FROM (" + keySql + ")");
      ResetAfter done{st};
      bindAll(db, st, in, params);
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // A view answers NULL for _rowid_: its rows have no key.
        if (sqlite3_column_type(st, 0) == SQLITE_NULL) fail(SQLE_NOT_UPDATABLE_CURSOR, "the rows have no key");
        keys_.push_back(sqlite3_column_int64(st, 0));
      }
      if (rc != SQLITE_DONE) throwSqlite(db, rc);
    }
    keys_.shrink_to_fit();  // a key is all a row costs
    types_.assign(cols_.size(), StoreType{});
    for (size_t i = 0; i < cols_.size(); ++i) {
      const char *decl = nullptr;
      if (!cols_[i].origin.empty() && cols_[i].table == table_ &&
          sqlite3_table_column_metadata(db, schema_.c_str(), table_.c_str(), cols_[i].origin.c_str(), &decl, nullptr,
                                        nullptr, nullptr, nullptr) == SQLITE_OK)
        types_[i] = storeTypeOf(decl ? decl : "");
    }
    lengths_.assign(cols_.size(), -1);
    inner_ = deferringRead(sql, toks);
    if (!inner_.empty()) {
      // A text that neither this nor the plain read can prepare fails at the key read above.
      try {
        read_ = kept_->get(byKey(inner_));
      } catch (const SqlError &e) {
        if (e.code == SQLE_INTERRUPTED || e.code == SQLE_LOCKED) throw;
      }
    }
    if (!read_) {
      markers_.clear();
      inner_ = keySql;
      read_ = kept_->get(byKey(inner_));
    }
    keyIndex_ = sqlite3_bind_parameter_index(read_, "@qor_key__");
  }
  const std::vector<ColumnDesc> &columns() const override { return cols_; }
  const std::vector<int64_t> &keys() const override { return keys_; }
  std::string tableName() const override { return table_; }
  void appendKey(int64_t key) override { keys_.push_back(key); }

  bool read(int64_t key, std::vector<Value> &row) override {
    if (!asked_.empty() && std::find(asked_.begin(), asked_.end(), key) != asked_.end()) {
      // Read with its batch: a row the batch did not bring is gone (or no longer meets the condition).
      for (Batched &b : batch_) {
        if (b.key != key || b.taken) continue;
        b.taken = true;
        row.swap(b.row);
        lengths_.swap(b.lengths);
        key_ = key;
        return true;
      }
      if (std::none_of(batch_.begin(), batch_.end(), [&](const Batched &b) { return b.key == key; })) return false;
    }
    sqlite3 *db = conn_.db();
    conn_.beforeStatement(true, false, false);
    ResetAfter done{read_};
    bindAll(db, read_, in_, params_);
    sqlite3_bind_int64(read_, keyIndex_, key);
    int rc = sqlite3_step(read_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throwSqlite(db, rc);
    if (rc != SQLITE_ROW) return false;
    key_ = key;
    fill(read_, row, lengths_);
    return true;
  }

  void prefetch(const int64_t *keys, size_t n) override {
    asked_.clear();
    used_ = 0;
    for (Batched &b : batch_) b.key = 0, b.taken = true;
    if (n == 0) return;
    sqlite3 *db = conn_.db();
    conn_.beforeStatement(true, false, false);
    auto take = [&](sqlite3_stmt *st) {
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (used_ == batch_.size()) batch_.emplace_back();
        Batched &b = batch_[used_++];
        b.key = sqlite3_column_int64(st, 0);
        b.taken = false;
        fill(st, b.row, b.lengths);
      }
      if (rc != SQLITE_DONE) throwSqlite(db, rc);
    };
    // Keys in ascending order close to each other (a table read in its own
    // order) come with one range of rows; rows of the range that are not
    // asked for are not taken.
    bool ascending = true;
    for (size_t k = 1; k < n && ascending; ++k) ascending = keys[k] > keys[k - 1];
    if (ascending && keys[n - 1] - keys[0] < static_cast<int64_t>(4 * n)) {
      if (!range_) {
        range_ = kept_->get("SELECT * FROM (" + inner_ + ") WHERE qor_key__ BETWEEN @qor_lo__ AND @qor_hi__");
        low_ = sqlite3_bind_parameter_index(range_, "@qor_lo__");
      }
      sqlite3_stmt *st = range_;
      ResetAfter done{st};
      bindAll(db, st, in_, params_);
      sqlite3_bind_int64(st, low_, keys[0]);
      sqlite3_bind_int64(st, low_ + 1, keys[n - 1]);
      take(st);
      asked_.assign(keys, keys + n);
      return;
    }
    for (size_t at = 0; at < n; at += kBatchMax) {
      const size_t m = std::min(kBatchMax, n - at);
      // A few sizes of batch, so that a few texts are kept prepared; the rest of the list is NULL.
      size_t size = 4;
      while (size < m) size *= 4;
      std::string list;
      for (size_t k = 0; k < size; ++k) list += (k ? ", @qor_k" : "@qor_k") + std::to_string(k) + "__";
      sqlite3_stmt *st = kept_->get("SELECT * FROM (" + inner_ + ") WHERE qor_key__ IN (" + list + ")");
      ResetAfter done{st};
      bindAll(db, st, in_, params_);
      const int first = sqlite3_bind_parameter_index(st, "@qor_k0__");
      for (size_t k = 0; k < m; ++k) sqlite3_bind_int64(st, first + static_cast<int>(k), keys[at + k]);
      take(st);
    }
    asked_.assign(keys, keys + n);
  }

  int64_t deferredLength(int col) override {
    int64_t &n = lengths_[static_cast<size_t>(col)];
    if (n == kUnknown) {
      n = Blob(*this, col).bytes();
    }
    return n;
  }

  void readDeferred(int col, int64_t offset, int64_t n, std::string &out) override {
    Blob b(*this, col);
    const int64_t size = b.bytes();
    lengths_[static_cast<size_t>(col)] = size;
    const int64_t m = std::max<int64_t>(0, std::min(n, size - offset));
    out.resize(static_cast<size_t>(m));
    if (m == 0) return;
    const int rc = sqlite3_blob_read(b.h, out.data(), static_cast<int>(m), static_cast<int>(offset));
    if (rc != SQLITE_OK) throwSqlite(conn_.db(), rc);
  }

  void load(int col, Value &v) override {
    if (deferredLength(col) < 0) return;
    readDeferred(col, 0, INT64_MAX, v.s);
    lengths_[static_cast<size_t>(col)] = -1;
  }

  bool readStored(int64_t key, std::vector<Value> &row) override {
    if (storedSql_.empty()) {
      std::string list;
      for (size_t i = 0; i < cols_.size(); ++i) {
        if (cols_[i].origin.empty() || cols_[i].table != table_) continue;
        if (!stored_.empty()) list += ", ";
        list += quoteIdent(cols_[i].origin);
        stored_.push_back(i);
      }
      if (stored_.empty()) return false;
      storedSql_ = "SELECT " + list + " FROM " + target() + " WHERE _rowid_ = ?";
    }
    sqlite3 *db = conn_.db();
    conn_.beforeStatement(true, false, false);
    sqlite3_stmt *st = kept_->get(storedSql_);
    ResetAfter done{st};
    sqlite3_bind_int64(st, 1, key);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      row.resize(cols_.size());
      Cell c;
      for (size_t k = 0; k < stored_.size(); ++k) {
        readCell(st, static_cast<int>(k), c);
        row[stored_[k]] = Value::of(c);
      }
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throwSqlite(db, rc);
    return rc == SQLITE_ROW;
  }

  void update(int64_t key, const std::vector<Cell> &values, const std::vector<bool> &set) override {
    std::string sql = "UPDATE " + target() + " SET ";
    std::vector<size_t> which;
    for (size_t i = 0; i < cols_.size() && i < set.size(); ++i) {
      if (!set[i]) continue;
      if (!which.empty()) sql += ", ";
      sql += quoteIdent(origin(i)) + " = ?";
      which.push_back(i);
    }
    if (which.empty()) return;
    sql += " WHERE _rowid_ = ?";
    if (run(sql, values, which, key) == 0) fail(SQLE_NO_CURRENT_ROW);
  }

  void remove(int64_t key) override {
    if (run("DELETE FROM " + target() + " WHERE _rowid_ = ?", {}, {}, key) == 0) fail(SQLE_NO_CURRENT_ROW);
  }

  int64_t insert(const std::vector<Cell> &values, const std::vector<bool> &set) override {
    std::string names, marks;
    std::vector<size_t> which;
    for (size_t i = 0; i < cols_.size() && i < set.size(); ++i) {
      if (!set[i]) continue;
      if (!which.empty()) names += ", ", marks += ", ";
      names += quoteIdent(origin(i));
      marks += "?";
      which.push_back(i);
    }
    std::string sql = which.empty() ? "INSERT INTO " + target() + " DEFAULT VALUES"
                                    : "INSERT INTO " + target() + " (" + names + ") VALUES (" + marks + ")";
    run(sql, values, which, std::nullopt);
    return sqlite3_last_insert_rowid(conn_.db());
  }

 private:
  static constexpr int64_t kUnknown = -2;  // a long text whose length is not read yet
  static constexpr size_t kBatchMax = 64;

  /* A row read with a batch, waiting for its read. */
  struct Batched {
    int64_t key = 0;
    bool taken = true;
    std::vector<Value> row;
    std::vector<int64_t> lengths;
  };

  /* The row st stands on (key in column 0) into row; lengths as lengths_. */
  void fill(sqlite3_stmt *st, std::vector<Value> &row, std::vector<int64_t> &lengths) {
    row.resize(cols_.size());
    lengths.assign(cols_.size(), -1);
    for (const auto &[col, at] : markers_) {
      sqlite3_value *m = sqlite3_column_value(st, at);
      if (sqlite3_value_type(m) == SQLITE_NULL) continue;
      const int64_t n = sqlite3_value_int64(m);
      lengths[col] = n < 0 ? kUnknown : n;
      Value &v = row[col];
      v.kind = n < 0 ? ValueKind::Text : ValueKind::Blob;
      v.i = 0;
      v.d = 0;
      v.s.clear();
    }
    Cell c;
    for (size_t i = 0; i < cols_.size(); ++i) {
      if (lengths[i] != -1) continue;
      readCell(st, static_cast<int>(i) + 1, c);
      // Rows are read again on every seek: refill the cell's own buffer so a
      // value does not cost a fresh allocation each time.
      Value &v = row[i];
      v.kind = c.kind;
      v.i = c.i;
      v.d = c.d;
      if (v.hasBytes())
        v.s.assign(c.p ? c.p : "", static_cast<size_t>(c.n));
      else
        v.s.clear();
    }
  }

  /* A handle on the stored value of column col of the row read last, for one call. */
  struct Blob {
    sqlite3_blob *h = nullptr;
    Blob(SqliteKeyedRows &k, int col) {
      sqlite3 *db = k.conn_.db();
      k.conn_.beforeStatement(true, false, false);
      const int rc = sqlite3_blob_open(db, k.schema_.c_str(), k.table_.c_str(),
                                       k.cols_[static_cast<size_t>(col)].origin.c_str(), k.key_, 0, &h);
      if (rc == SQLITE_OK) return;
      sqlite3_blob_close(h);
      h = nullptr;
      if ((rc & 0xff) != SQLITE_ERROR) throwSqlite(db, rc);
      // Since it was read the row is gone, or its value is no longer text or bytes (then it reads as empty).
      if (std::strstr(sqlite3_errmsg(db), "no such rowid")) fail(SQLE_NO_CURRENT_ROW);
    }
    ~Blob() { sqlite3_blob_close(h); }
    int64_t bytes() const { return h ? sqlite3_blob_bytes(h) : 0; }
  };

  /* The re-read by key with long values of the table's long character and
   * binary columns (and untyped ones) left in the table: each such column
   * reads as NULL when long and gets a marker column, its length (a text,
   * whose byte length SQLite only tells by reading it, -1). SQLite answers
   * typeof and the length of bytes from the record header alone. Empty when
   * no column qualifies or the list cannot be taken apart. */
  std::string deferringRead(const std::string &sql, const std::vector<Token> &toks) {
    size_t from = 0;
    const auto items = selectItems(toks, from);
    if (from == 0 || items.size() != cols_.size()) return std::string();
    auto text = [&](size_t b, size_t e) { return sql.substr(toks[b].pos, toks[e - 1].pos + toks[e - 1].text.size() - toks[b].pos); };
    auto nameOf = [](const Token &t) { return t.kind == Token::Quoted ? t.text.substr(1, t.text.size() - 2) : t.text; };
    std::string list, marks;
    const std::string limit = std::to_string(kDeferBytes);
    for (size_t i = 0; i < items.size(); ++i) {
      auto [b, e] = items[i];
      if (!list.empty()) list += ", ";
      const int16_t type = types_[i].type;
      const bool candidate = !cols_[i].origin.empty() && cols_[i].table == table_ &&
                             (type == 0 || type == DT_LONGVARCHAR || type == DT_LONGBINARY);
      // A plain column reference, qualified or not, with or without an alias.
      size_t ref = b;
      if (ref < e && (toks[ref].kind == Token::Word || toks[ref].kind == Token::Quoted)) ++ref;
      while (ref + 1 < e && toks[ref].text == "." && (toks[ref + 1].kind == Token::Word || toks[ref + 1].kind == Token::Quoted))
        ref += 2;
      const size_t aliasAt = ref < e && toks[ref].is("AS") ? ref + 1 : ref;
      bool plain = candidate && ref > b && (aliasAt == e || (aliasAt + 1 == e && (toks[aliasAt].kind == Token::Word ||
                                                                                  toks[aliasAt].kind == Token::Quoted)));
      // An alias the rest of the query names keeps its item as written.
      if (plain && aliasAt < e) {
        const std::string alias = nameOf(toks[aliasAt]);
        for (size_t k = from; k < toks.size() && plain; ++k)
          if ((toks[k].kind == Token::Word || toks[k].kind == Token::Quoted) && strcasecmp(nameOf(toks[k]).c_str(), alias.c_str()) == 0)
            plain = false;
      }
      if (!plain) {
        list += text(b, e);
        continue;
      }
      const std::string r = text(b, ref);
      const std::string longBytes = "typeof(" + r + ") = 'blob' AND length(" + r + ") > " + limit;
      const std::string longText = type == DT_LONGVARCHAR ? "typeof(" + r + ") = 'text'" : std::string();
      list += "CASE WHEN " + longBytes + (longText.empty() ? "" : " OR " + longText) + " THEN NULL ELSE " + r + " END";
      marks += ", CASE WHEN " + longBytes + " THEN length(" + r + ")" + (longText.empty() ? "" : " WHEN " + longText + " THEN -1") + " END";
      markers_.emplace_back(i, 0);
    }
    if (markers_.empty()) return std::string();
    for (size_t k = 0; k < markers_.size(); ++k) markers_[k].second = static_cast<int>(1 + cols_.size() + k);
    return "SELECT _rowid_ AS qor_key__, " + list + marks + " " + sql.substr(toks[from].pos);
  }
  static std::string byKey(const std::string &inner) {
    return "SELECT * FROM (" + inner + ") WHERE qor_key__ = @qor_key__";
  }

  std::string target() const { return quoteIdent(schema_) + "." + quoteIdent(table_); }
  const std::string &origin(size_t i) const {
    if (cols_[i].origin.empty() || cols_[i].table != table_)
      fail(SQLE_NOT_UPDATABLE_CURSOR, "column '" + cols_[i].name + "' is no column of " + table_);
    return cols_[i].origin;
  }
  /* Runs a kept change with the values of the columns which, then the key. */
  int64_t run(const std::string &sql, const std::vector<Cell> &values, const std::vector<size_t> &which,
              std::optional<int64_t> key) {
    sqlite3 *db = conn_.db();
    conn_.beforeStatement(false, false, false);
    sqlite3_stmt *st = kept_->get(sql);
    ResetAfter done{st};
    std::vector<Value> keep;
    keep.reserve(which.size());
    int idx = 1;
    for (size_t i : which) {
      const int rc = bindStored(st, idx++, values[i], types_[i], keep);
      if (rc != SQLITE_OK) throwSqlite(db, rc);
    }
    if (key) sqlite3_bind_int64(st, idx, *key);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) throwSqlite(db, rc);
    return sqlite3_changes(db);
  }

  SqliteConnection &conn_;
  std::shared_ptr<KeptStatements> kept_;
  std::vector<ColumnDesc> cols_;
  std::string schema_, table_;
  std::vector<Value> in_;
  int params_;
  std::vector<int64_t> keys_;
  std::vector<StoreType> types_;  // per column: the store type of its base table column (none: as it comes)
  std::string inner_;             // the query with the key first (and long values left out)
  sqlite3_stmt *read_ = nullptr;  // kept
  sqlite3_stmt *range_ = nullptr;  // kept: the rows of a range of keys
  int low_ = 0;                    // its first key's parameter (the last follows)
  std::vector<int64_t> asked_;    // the keys of the batch being read
  std::vector<Batched> batch_;
  size_t used_ = 0;
  int keyIndex_ = 0;
  std::vector<std::pair<size_t, int>> markers_;  // column that may be left in the table, its marker column
  std::vector<int64_t> lengths_;                 // per column of the row read last: -1 read, else left (kUnknown)
  int64_t key_ = 0;                              // the row read last
  std::string storedSql_;
  std::vector<size_t> stored_;  // the columns storedSql_ reads
};

/* A host variable the text stores straight into a column. */
struct MarkerStore {
  size_t ordinal;    // among the text's markers
  std::string decl;  // the column's declared type
};

/* The text with each qor_store(marker, 'declared type') around a lone host
 * variable replaced by the marker, which the statement then converts itself
 * when it binds the value: once per execute in the engine instead of a call
 * into the store function per row (and none where the value already is in
 * the column's form). A named marker written more than once keeps its calls. */
std::string unwrapMarkerStores(const std::string &sql, std::vector<MarkerStore> &out) {
  if (sql.find("qor_store") == std::string::npos) return sql;
  const std::vector<Token> toks = tokenize(sql);
  std::vector<std::string> named;
  for (const Token &t : toks)
    if (t.kind == Token::Param && t.text != "?") named.push_back(t.text);
  std::sort(named.begin(), named.end());
  std::string result;
  size_t copied = 0, ordinal = 0;
  for (size_t k = 0; k < toks.size(); ++k) {
    if (toks[k].kind != Token::Param) continue;
    const size_t at = ordinal++;
    if (k < 2 || k + 3 >= toks.size() || toks[k - 1].kind != Token::LParen || !toks[k - 2].is("QOR_STORE") ||
        toks[k + 1].kind != Token::Comma || toks[k + 2].kind != Token::String || toks[k + 3].kind != Token::RParen)
      continue;
    if (toks[k].text != "?") {
      auto range = std::equal_range(named.begin(), named.end(), toks[k].text);
      if (range.second - range.first > 1) continue;
    }
    std::string decl = toks[k + 2].text.substr(1, toks[k + 2].text.size() - 2);
    for (size_t q = decl.find("''"); q != std::string::npos; q = decl.find("''", q + 1)) decl.erase(q, 1);
    out.push_back({at, std::move(decl)});
    result.append(sql, copied, toks[k - 2].pos - copied);
    result += toks[k].text;
    copied = toks[k + 3].pos + 1;
  }
  if (out.empty()) return sql;
  result.append(sql, copied, std::string::npos);
  return result;
}

class SqliteStatement : public Statement {
 public:
  SqliteStatement(SqliteConnection &conn, const std::string &sql) : conn_(conn) {
    sql_ = unwrapMarkerStores(sql, markerStores_);
    sqlite3 *db = conn_.db();
    conn_.beginPrepare();
    try {
      main_ = std::make_shared<StmtHandle>();
      main_->st = prepareRaw(db, sql_);
    } catch (...) {
      conn_.endPrepare();
      throw;
    }
    reads_ = conn_.endPrepare();
    sqlite3_stmt *st = main_->st;
    readonly_ = sqlite3_stmt_readonly(st) != 0;
    const std::vector<Token> toks = tokenize(sql_);
    std::string first = toks.empty() || toks[0].kind != Token::Word ? "" : toks[0].upper();
    if (first == "CREATE" || first == "ALTER" || first == "DROP") {
      ddl_ = true;
      temp_ = toks.size() > 1 && (toks[1].is("TEMP") || toks[1].is("TEMPORARY"));
    }
    describeColumns(db, st);
    const int np = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= np; ++i) {
      ParamDesc p;
      const char *nm = sqlite3_bind_parameter_name(st, i);
      if (nm && (nm[0] == ':' || nm[0] == '@' || nm[0] == '$')) p.name = nm + 1;
      params_.push_back(p);
    }
    typeParams(db, st, toks);
    storeMarkers(st, toks);
    shape_ = std::make_shared<const ResultShape>(ResultShape{cols_, singleTable()});
  }

  const std::vector<ColumnDesc> &columns() const override { return cols_; }
  const std::vector<ParamDesc> &params() const override { return params_; }
  const std::string &text() const override { return sql_; }
  void release() override {
    count_.reset();
    estimate_.reset();
    estimated_ = false;
    kept_.reset();
  }

  int64_t execute(const std::vector<Value> &in, std::vector<Value> *out, int32_t *code) override {
    sqlite3 *db = conn_.db();
    std::shared_ptr<StmtHandle> h = borrow();
    struct Release {
      StmtHandle &h;
      ~Release() {
        sqlite3_reset(h.st);
        sqlite3_clear_bindings(h.st);
        h.lent = false;
      }
    } release{*h};
    // The values outlive the step, and the release clears the bindings: SQLite need not copy them.
    std::vector<Value> scratch;
    bindAll(db, h->st, adapt(in, scratch), static_cast<int>(params_.size()), false);
    conn_.beforeStatement(readonly_, ddl_, temp_);
    const int64_t before = sqlite3_total_changes64(db);
    int rc = sqlite3_step(h->st);
    if (rc == SQLITE_ROW && out) {
      out->resize(cols_.size());
      Cell c;
      for (size_t i = 0; i < cols_.size(); ++i) {
        readCell(h->st, static_cast<int>(i), c);
        (*out)[i] = Value::of(c);
      }
    } else {
      while (rc == SQLITE_ROW) rc = sqlite3_step(h->st);
      if (rc != SQLITE_DONE) throwSqlite(db, rc);
      if (out && !cols_.empty() && code) *code = SQLE_NOTFOUND;
    }
    conn_.afterStatement(ddl_);
    return sqlite3_total_changes64(db) > before ? sqlite3_changes64(db) : 0;
  }

  std::unique_ptr<RowSource> open(const std::vector<Value> &in) override {
    if (cols_.empty()) fail(SQLE_INVALID_STATEMENT, "the statement returns no result set");
    conn_.beforeStatement(true, false, false);
    std::vector<Value> scratch;
    return std::make_unique<SqliteRowSource>(conn_, borrow(), shape_, adapt(in, scratch),
                                             static_cast<int>(params_.size()));
  }

  std::unique_ptr<KeyedRows> openKeyed(const std::vector<Value> &in) override {
    std::string table = singleTable();
    if (table.empty() || !readonly_) return nullptr;
    // The query must be a plain select of one table: then _rowid_ names its rows.
    std::vector<Token> toks = tokenize(sql_);
    if (toks.empty() || !toks[0].is("SELECT")) return nullptr;
    int depth = 0;
    for (const Token &t : toks) {
      if (t.kind == Token::LParen)
        ++depth;
      else if (t.kind == Token::RParen)
        --depth;
      else if (depth == 0 && (t.is("DISTINCT") || t.is("GROUP") || t.is("UNION") || t.is("EXCEPT") ||
                              t.is("INTERSECT") || t.is("JOIN") || t.is("HAVING") || t.is("WINDOW")))
        return nullptr;
    }
    for (const auto &c : cols_)
      if (!c.table.empty() && c.table != table) return nullptr;
    conn_.beforeStatement(true, false, false);
    try {
      std::vector<Value> scratch;
      if (!kept_) kept_ = std::make_shared<KeptStatements>(conn_.db());
      return std::make_unique<SqliteKeyedRows>(conn_, kept_, sql_, schema_, table, cols_, adapt(in, scratch),
                                               static_cast<int>(params_.size()));
    } catch (const SqlError &e) {
      if (e.code == SQLE_INTERRUPTED || e.code == SQLE_LOCKED) throw;
      return nullptr;  // e.g. a table without rowid: the cursor keeps a static copy instead
    }
  }

  int64_t countRows(const std::vector<Value> &in) override {
    sqlite3 *db = conn_.db();
    // Kept prepared with the statement: SQLite re-prepares it after a schema change.
    if (!count_) count_.reset(prepareRaw(db, "SELECT count(*) FROM (" + sql_ + ")"));
    sqlite3_stmt *st = count_.get();
    ResetAfter done{st};
    std::vector<Value> scratch;
    bindAll(db, st, adapt(in, scratch), static_cast<int>(params_.size()));
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW) throwSqlite(db, rc);
    return sqlite3_column_int64(st, 0);
  }

  int64_t estimateRows() override {
    const std::string &table = shape_->table;
    if (table.empty()) return 1;
    // An estimate holds while nothing the connection could read has changed.
    const ChangeStamp now = conn_.changeStamp();
    if (estimated_ && now == estimateStamp_) return estimateValue_;
    estimated_ = false;
    if (!estimate_) {
      std::string sql = "SELECT max(_rowid_) FROM " + quoteIdent(schema_) + "." + quoteIdent(table);
      sqlite3_stmt *st = nullptr;
      // No estimate is no error (e.g. a table without rowid): it is tried again at the next open.
      if (sqlite3_prepare_v3(conn_.db(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return 1;
      }
      estimate_.reset(st);
    }
    sqlite3_stmt *st = estimate_.get();
    ResetAfter done{st};
    int64_t n = 1;
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
      n = std::max<int64_t>(1, sqlite3_column_int64(st, 0));
    else if ((rc & 0xff) == SQLITE_ERROR || (rc & 0xff) == SQLITE_SCHEMA) {
      // The table changed beyond re-preparing: no estimate now, the open reports what is wrong.
      done.st = nullptr;
      estimate_.reset();
      return 1;
    }
    // A failed read (I/O) may have ended the transaction.
    else if (rc != SQLITE_DONE)
      throwSqlite(conn_.db(), rc);
    estimated_ = true;
    estimateStamp_ = now;
    estimateValue_ = n;
    return n;
  }

 private:
  std::shared_ptr<StmtHandle> borrow() {
    if (!main_->lent) {
      main_->lent = true;
      return main_;
    }
    auto h = std::make_shared<StmtHandle>();
    h->st = prepareRaw(conn_.db(), sql_, false);
    h->lent = true;
    return h;
  }

  /* Values bound to a column are stored in the column's own form: text in
   * character columns, bytes in binary ones, dates and times as SQL text
   * stores them, so that they compare equal to literals and read back as such.
   * Values stored straight into a column are converted as the column keeps
   * them (-157 or -158 when they do not convert). The caller's values are
   * copied only when one of them changes. */
  const std::vector<Value> &adapt(const std::vector<Value> &in, std::vector<Value> &scratch) const {
    if (forms_.empty() && stores_.empty()) return in;
    const std::vector<Value> *cur = &in;
    auto own = [&]() -> std::vector<Value> & {
      if (cur != &scratch) {
        scratch = in;
        cur = &scratch;
      }
      return scratch;
    };
    for (size_t i = 0; i < in.size(); ++i) {
      if (i < stores_.size() && stores_[i].type != 0) {
        const Cell c = in[i].cell();
        if (!keptAsIs(c, stores_[i])) own()[i] = storedValue(c, stores_[i]);
      } else if (i < forms_.size() && changesInForm(in[i], forms_[i])) {
        fitToColumn(own()[i], forms_[i]);
      }
    }
    return *cur;
  }
  static bool changesInForm(const Value &v, ColumnForm form) {
    switch (form) {
      case ColumnForm::Any: return false;
      case ColumnForm::Text: return v.kind == ValueKind::Blob;
      default: return v.hasBytes();
    }
  }

  /* The host variables unwrapMarkerStores took out of their store calls:
   * described with the column's type, converted to its form at binding. */
  void storeMarkers(sqlite3_stmt *st, const std::vector<Token> &toks) {
    if (markerStores_.empty()) return;
    std::vector<int> index;  // per marker of the text
    int maxIdx = 0;
    for (const Token &t : toks) {
      if (t.kind != Token::Param) continue;
      const int idx = t.text == "?"      ? maxIdx + 1
                      : t.text[0] == '?' ? std::atoi(t.text.c_str() + 1)
                                         : sqlite3_bind_parameter_index(st, t.text.c_str());
      maxIdx = std::max(maxIdx, idx);
      index.push_back(idx);
    }
    for (const MarkerStore &m : markerStores_) {
      if (m.ordinal >= index.size()) continue;
      const int idx = index[m.ordinal];
      if (idx < 1 || idx > static_cast<int>(params_.size())) continue;
      const size_t i = static_cast<size_t>(idx - 1);
      params_[i].type = typeOfDeclaration(m.decl, false);
      stores_.resize(params_.size());
      stores_[i] = storeTypeOf(m.decl);
    }
  }

  /* Gives each host variable the type of the column it is compared with or
   * assigned to: "col = ?", "SET col = ?", "INSERT INTO t (cols) VALUES (?, ...)". */
  void typeParams(sqlite3 *db, sqlite3_stmt *st, const std::vector<Token> &toks) {
    if (params_.empty()) return;
    std::vector<std::string> tables;
    for (const auto &r : reads_)
      if (std::find(tables.begin(), tables.end(), r.first) == tables.end()) tables.push_back(r.first);
    auto unquote = [](const Token &t) {
      return t.kind == Token::Quoted ? t.text.substr(1, t.text.size() - 2) : t.text;
    };
    std::vector<std::string> insertCols;
    size_t values = std::string::npos;
    for (size_t k = 0; k + 1 < toks.size(); ++k) {
      if ((toks[k].is("INTO") || (k == 0 && toks[k].is("UPDATE"))) &&
          (toks[k + 1].kind == Token::Word || toks[k + 1].kind == Token::Quoted)) {
        size_t n = k + 1;
        if (n + 2 < toks.size() && toks[n + 1].text == ".") n += 2;  // schema.table
        tables.push_back(unquote(toks[n]));
        if (toks[k].is("INTO")) {
          size_t j = n + 1;
          if (j < toks.size() && toks[j].kind == Token::LParen) {
            for (++j; j < toks.size() && toks[j].kind != Token::RParen; ++j)
              if (toks[j].kind == Token::Word || toks[j].kind == Token::Quoted) insertCols.push_back(unquote(toks[j]));
          }
          for (; j < toks.size(); ++j)
            if (toks[j].is("VALUES")) {
              values = j;
              break;
            }
          if (insertCols.empty() && values != std::string::npos) {
            sqlite3_stmt *info = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info(?)", -1, &info, nullptr) == SQLITE_OK) {
              sqlite3_bind_text(info, 1, tables.back().c_str(), -1, SQLITE_TRANSIENT);
              while (sqlite3_step(info) == SQLITE_ROW)
                insertCols.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(info, 0)));
            }
            sqlite3_finalize(info);
          }
        }
        break;
      }
    }
    auto declOf = [&](const std::string &col, SqlType &out, ColumnForm &form) {
      for (const auto &t : tables) {
        const char *decl = nullptr;
        if (sqlite3_table_column_metadata(db, nullptr, t.c_str(), col.c_str(), &decl, nullptr, nullptr, nullptr,
                                          nullptr) == SQLITE_OK &&
            decl) {
          out = typeOfDeclaration(decl, false);
          form = formOfDeclaration(decl);
          return true;
        }
      }
      return false;
    };
    auto isCompare = [](const Token &t) {
      return t.kind == Token::Op && (t.text == "=" || t.text == "<" || t.text == ">" || t.text == "<=" ||
                                     t.text == ">=" || t.text == "<>" || t.text == "!=" || t.text == "==");
    };
    int maxIdx = 0, depth = 0, groupDepth = -1, pos = 0;
    for (size_t k = 0; k < toks.size(); ++k) {
      const Token &t = toks[k];
      if (t.kind == Token::LParen) {
        ++depth;
        if (values != std::string::npos && k > values && groupDepth < 0) groupDepth = depth, pos = 0;
        continue;
      }
      if (t.kind == Token::RParen) {
        if (depth == groupDepth) groupDepth = -1;
        --depth;
        continue;
      }
      if (t.kind == Token::Comma && depth == groupDepth) ++pos;
      if (t.kind != Token::Param) continue;
      int idx = t.text == "?"      ? maxIdx + 1
                : t.text[0] == '?' ? std::atoi(t.text.c_str() + 1)
                                   : sqlite3_bind_parameter_index(st, t.text.c_str());
      maxIdx = std::max(maxIdx, idx);
      if (idx < 1 || idx > static_cast<int>(params_.size())) continue;
      // A value stored through qor_store(?, 'declared type') has the column's type.
      if (k >= 2 && k + 3 < toks.size() && toks[k - 1].kind == Token::LParen && toks[k - 2].is("QOR_STORE") &&
          toks[k + 1].kind == Token::Comma && toks[k + 2].kind == Token::String && toks[k + 3].kind == Token::RParen) {
        std::string decl = toks[k + 2].text.substr(1, toks[k + 2].text.size() - 2);
        for (size_t q = decl.find("''"); q != std::string::npos; q = decl.find("''", q + 1)) decl.erase(q, 1);
        params_[static_cast<size_t>(idx - 1)].type = typeOfDeclaration(decl, false);
        const ColumnForm form = formOfDeclaration(decl.c_str());
        if (form != ColumnForm::Any) {
          forms_.resize(params_.size(), ColumnForm::Any);
          forms_[static_cast<size_t>(idx - 1)] = form;
        }
        continue;
      }
      std::string col;
      if (depth == groupDepth && groupDepth > 0 && pos < static_cast<int>(insertCols.size()))
        col = insertCols[static_cast<size_t>(pos)];
      else if (k >= 2 && isCompare(toks[k - 1]) &&
               (toks[k - 2].kind == Token::Word || toks[k - 2].kind == Token::Quoted))
        col = unquote(toks[k - 2]);
      else if (k + 2 < toks.size() && isCompare(toks[k + 1]) &&
               (toks[k + 2].kind == Token::Word || toks[k + 2].kind == Token::Quoted))
        col = unquote(toks[k + 2]);
      SqlType type;
      ColumnForm form = ColumnForm::Any;
      if (col.empty() || !declOf(col, type, form)) continue;
      params_[static_cast<size_t>(idx - 1)].type = type;
      if (form != ColumnForm::Any) {
        forms_.resize(params_.size(), ColumnForm::Any);
        forms_[static_cast<size_t>(idx - 1)] = form;
      }
    }
  }

  /* The one table all result columns come from, when the query reads one table. */
  std::string singleTable() const {
    std::string t;
    for (const auto &r : reads_) {
      if (t.empty())
        t = r.first;
      else if (r.first != t)
        return std::string();
    }
    return t;
  }

  void describeColumns(sqlite3 *db, sqlite3_stmt *st) {
    const int n = sqlite3_column_count(st);
    std::vector<std::string> items;
    bool itemsDone = false;
    std::vector<std::pair<std::string, SqlType>> known;
    bool knownDone = false;
    for (int i = 0; i < n; ++i) {
      ColumnDesc c;
      const char *nm = sqlite3_column_name(st, i);
      c.name = nm ? nm : "";
      const char *decl = sqlite3_column_decltype(st, i);
      const char *table = sqlite3_column_table_name(st, i);
      const char *origin = sqlite3_column_origin_name(st, i);
      const char *dbn = sqlite3_column_database_name(st, i);
      if (table && origin) {
        c.table = table;
        c.origin = origin;
        if (dbn) schema_ = dbn;
      }
      if (decl) {
        int notNull = 0, pk = 0, autoinc = 0;
        if (table && origin)
          sqlite3_table_column_metadata(db, dbn, table, origin, nullptr, nullptr, &notNull, &pk, &autoinc);
        c.type = typeOfDeclaration(decl, notNull != 0 || pk != 0);
      } else {
        if (!itemsDone) {
          items = selectListItems(sql_);
          itemsDone = true;
        }
        if (!knownDone) {
          for (const auto &r : reads_) {
            const char *d = nullptr;
            int notNull = 0;
            if (sqlite3_table_column_metadata(db, nullptr, r.first.c_str(), r.second.c_str(), &d, nullptr, &notNull,
                                              nullptr, nullptr) == SQLITE_OK &&
                d)
              known.emplace_back(r.second, typeOfDeclaration(d, notNull != 0));
          }
          knownDone = true;
        }
        const std::string expr = items.size() == static_cast<size_t>(n) ? items[static_cast<size_t>(i)] : c.name;
        c.type = evidentType(expr, known);
      }
      cols_.push_back(c);
    }
    if (schema_.empty()) schema_ = "main";
  }

  SqliteConnection &conn_;
  std::string sql_;
  std::shared_ptr<StmtHandle> main_;
  // The engine's own helper statements for cursor opens, prepared once.
  std::unique_ptr<sqlite3_stmt, Finalize> count_, estimate_;
  bool estimated_ = false;  // estimateValue_ holds for estimateStamp_
  ChangeStamp estimateStamp_;
  int64_t estimateValue_ = 1;
  std::shared_ptr<KeptStatements> kept_;  // of its keyed cursors
  std::vector<std::pair<std::string, std::string>> reads_;
  std::vector<ColumnDesc> cols_;
  std::shared_ptr<const ResultShape> shape_;
  std::vector<ParamDesc> params_;
  std::string schema_;
  std::vector<ColumnForm> forms_;  // per host variable; empty when none has a column's form
  std::vector<MarkerStore> markerStores_;
  std::vector<StoreType> stores_;  // per host variable stored straight into a column; empty when none
  bool readonly_ = true, ddl_ = false, temp_ = false;
};

/* ---- evident types of expressions ---- */

std::string joinTokens(const std::vector<Token> &t, size_t b, size_t e) {
  std::string s;
  for (size_t i = b; i < e; ++i) {
    if (!s.empty()) s += ' ';
    s += t[i].text;
  }
  return s;
}

bool isCharType(const SqlType &t) {
  int k = t.sqltype & DT_TYPES;
  return k == DT_VARCHAR || k == DT_FIXCHAR || k == DT_LONGVARCHAR || k == DT_STRING;
}

SqlType make(int type, int len, bool nullable = true) {
  SqlType t;
  t.sqltype = static_cast<int16_t>(type | (nullable ? DT_NULLS_ALLOWED : 0));
  t.sqllen = static_cast<int16_t>(len);
  return t;
}

SqlType typeOfTokens(const std::vector<Token> &t, size_t b, size_t e,
                     const std::vector<std::pair<std::string, SqlType>> &cols);

/* Splits [b, e) at top-level commas. */
std::vector<std::pair<size_t, size_t>> splitArgs(const std::vector<Token> &t, size_t b, size_t e) {
  std::vector<std::pair<size_t, size_t>> out;
  int depth = 0;
  size_t start = b;
  for (size_t i = b; i < e; ++i) {
    if (t[i].kind == Token::LParen)
      ++depth;
    else if (t[i].kind == Token::RParen)
      --depth;
    else if (t[i].kind == Token::Comma && depth == 0) {
      out.emplace_back(start, i);
      start = i + 1;
    }
  }
  if (start < e) out.emplace_back(start, e);
  return out;
}

SqlType typeOfTokens(const std::vector<Token> &t, size_t b, size_t e,
                     const std::vector<std::pair<std::string, SqlType>> &cols) {
  const SqlType unknown = make(DT_LONGVARCHAR, 32767);
  if (b >= e) return unknown;
  // Whole expression in parentheses.
  if (t[b].kind == Token::LParen && t[e - 1].kind == Token::RParen) {
    int depth = 0;
    bool whole = true;
    for (size_t i = b; i < e; ++i) {
      if (t[i].kind == Token::LParen)
        ++depth;
      else if (t[i].kind == Token::RParen && --depth == 0 && i != e - 1)
        whole = false;
    }
    if (whole) {
      if (b + 1 < e && t[b + 1].is("SELECT")) return unknown;
      return typeOfTokens(t, b + 1, e - 1, cols);
    }
  }
  if (e - b == 1) {
    const Token &k = t[b];
    if (k.kind == Token::Number) {
      if (k.text.find_first_of(".eE") != std::string::npos) return make(DT_DOUBLE, 8, false);
      return k.text.size() > 9 ? make(DT_BIGINT, 8, false) : make(DT_INT, 4, false);
    }
    if (k.kind == Token::String) return make(DT_VARCHAR, std::max<int>(1, static_cast<int>(k.text.size()) - 2), false);
    if (k.is("NULL")) return make(DT_VARCHAR, 1);
    if (k.is("CURRENT_TIMESTAMP")) return make(DT_TIMESTAMP, 26);
    if (k.is("CURRENT_DATE")) return make(DT_DATE, 10);
    if (k.is("CURRENT_TIME")) return make(DT_TIME, 15);
    if (k.kind == Token::Word || k.kind == Token::Quoted) {
      std::string name = k.kind == Token::Quoted ? k.text.substr(1, k.text.size() - 2) : k.text;
      for (const auto &c : cols)
        if (strcasecmp(c.first.c_str(), name.c_str()) == 0) return c.second;
    }
    return unknown;
  }
  if (e - b == 2 && t[b].is("CURRENT")) {
    if (t[b + 1].is("TIMESTAMP")) return make(DT_TIMESTAMP, 26);
    if (t[b + 1].is("DATE")) return make(DT_DATE, 10);
    if (t[b + 1].is("TIME")) return make(DT_TIME, 15);
  }
  // Qualified column a.b
  if (e - b == 3 && t[b + 1].text == "." && (t[b + 2].kind == Token::Word || t[b + 2].kind == Token::Quoted))
    return typeOfTokens(t, b + 2, e, cols);
  // Top-level operators.
  int depth = 0;
  bool concat = false, compare = false, arith = false;
  std::vector<std::pair<size_t, size_t>> operands;
  size_t start = b;
  for (size_t i = b; i < e; ++i) {
    const Token &k = t[i];
    if (k.kind == Token::LParen) {
      ++depth;
      continue;
    }
    if (k.kind == Token::RParen) {
      --depth;
      continue;
    }
    if (depth != 0) continue;
    if (k.is("CASE")) break;
    if (k.kind == Token::Op) {
      if (k.text == "||")
        concat = true;
      else if (k.text == "+" || k.text == "-" || k.text == "*" || k.text == "/" || k.text == "%") {
        arith = true;
        if (i > start) operands.emplace_back(start, i);
        start = i + 1;
      } else if (k.text != ".")
        compare = true;
    } else if (k.is("AND") || k.is("OR") || k.is("NOT") || k.is("IS") || k.is("LIKE") || k.is("IN") ||
               k.is("BETWEEN") || k.is("EXISTS") || k.is("GLOB") || k.is("REGEXP")) {
      compare = true;
    }
  }
  if (depth == 0) {
    if (concat) return unknown;
    if (compare) return make(DT_INT, 4);
    if (arith) {
      if (start < e) operands.emplace_back(start, e);
      bool big = false;
      for (const auto &o : operands) {
        SqlType s = typeOfTokens(t, o.first, o.second, cols);
        int k = s.sqltype & DT_TYPES;
        if (k == DT_BIGINT)
          big = true;
        else if (k != DT_INT && k != DT_SMALLINT && k != DT_TINYINT && k != DT_BIT)
          return make(DT_DOUBLE, 8);
      }
      return big ? make(DT_BIGINT, 8) : make(DT_INT, 4);
    }
  }
  if (t[b].is("CASE")) {
    for (size_t i = b + 1; i < e; ++i) {
      if (!t[i].is("THEN")) continue;
      size_t j = i + 1;
      int d = 0;
      for (; j < e; ++j) {
        if (t[j].kind == Token::LParen)
          ++d;
        else if (t[j].kind == Token::RParen)
          --d;
        else if (d == 0 && (t[j].is("WHEN") || t[j].is("ELSE") || t[j].is("END")))
          break;
      }
      SqlType s = typeOfTokens(t, i + 1, j, cols);
      s.sqltype = static_cast<int16_t>(s.sqltype | DT_NULLS_ALLOWED);
      return s;
    }
    return unknown;
  }
  // Function call spanning the whole expression.
  if (t[b].kind == Token::Word && b + 1 < e && t[b + 1].kind == Token::LParen && t[e - 1].kind == Token::RParen) {
    const std::string f = t[b].upper();
    auto args = splitArgs(t, b + 2, e - 1);
    auto arg0 = [&]() { return args.empty() ? unknown : typeOfTokens(t, args[0].first, args[0].second, cols); };
    if (f == "CAST" || f == "CONVERT") {
      // CAST(x AS type)
      for (size_t i = e - 2; i > b + 1; --i) {
        if (t[i].is("AS")) return typeOfDeclaration(joinTokens(t, i + 1, e - 1), false);
      }
      if (f == "CONVERT" && !args.empty())
        return typeOfDeclaration(joinTokens(t, args[0].first, args[0].second), false);
      return unknown;
    }
    if (f == "COUNT") return make(DT_INT, 4, false);
    if (f == "SUM" || f == "AVG" || f == "TOTAL" || f == "ROUND" || f == "POWER" || f == "SQRT" || f == "EXP" ||
        f == "LOG" || f == "LN" || f == "PI" || f == "RAND")
      return make(DT_DOUBLE, 8);
    if (f == "LENGTH" || f == "CHAR_LENGTH" || f == "INSTR" || f == "LOCATE" || f == "YEAR" || f == "MONTH" ||
        f == "DAY" || f == "HOUR" || f == "MINUTE" || f == "SECOND" || f == "SIGN" || f == "UNICODE" ||
        f == "DATEDIFF" || f == "DOW" || f == "BYTE_LENGTH")
      return make(DT_INT, 4);
    if (f == "MIN" || f == "MAX" || f == "ABS" || f == "COALESCE" || f == "IFNULL" || f == "ISNULL" || f == "NULLIF") {
      SqlType s = arg0();
      s.sqltype = static_cast<int16_t>(s.sqltype | DT_NULLS_ALLOWED);
      return s;
    }
    if (f == "UPPER" || f == "LOWER" || f == "UCASE" || f == "LCASE" || f == "TRIM" || f == "LTRIM" || f == "RTRIM" ||
        f == "SUBSTR" || f == "SUBSTRING" || f == "LEFT" || f == "RIGHT" || f == "REPLACE") {
      SqlType s = arg0();
      if (!isCharType(s)) return unknown;
      s.sqltype = static_cast<int16_t>(s.sqltype | DT_NULLS_ALLOWED);
      return s;
    }
    if (f == "DATE") return make(DT_DATE, 10);
    if (f == "TIME") return make(DT_TIME, 15);
    if (f == "DATETIME" || f == "NOW" || f == "GETDATE" || f == "TODAY") return make(DT_TIMESTAMP, 26);
    return unknown;
  }
  return unknown;
}

}  // namespace

std::vector<std::string> selectListItems(const std::string &sql) {
  std::vector<std::string> out;
  std::vector<Token> t = tokenize(sql);
  if (t.empty() || !t[0].is("SELECT")) return out;
  size_t i = 1;
  while (i < t.size() && (t[i].is("DISTINCT") || t[i].is("ALL"))) ++i;
  size_t end = i;
  int depth = 0;
  for (; end < t.size(); ++end) {
    if (t[end].kind == Token::LParen)
      ++depth;
    else if (t[end].kind == Token::RParen)
      --depth;
    else if (depth == 0 &&
             (t[end].is("FROM") || t[end].is("WHERE") || t[end].is("GROUP") || t[end].is("ORDER") ||
              t[end].is("LIMIT") || t[end].is("UNION") || t[end].is("INTO") || t[end].is("HAVING") ||
              t[end].is("WINDOW") || t[end].is("EXCEPT") || t[end].is("INTERSECT") || t[end].kind == Token::Semicolon))
      break;
  }
  for (auto [b, e] : splitArgs(t, i, end)) {
    // Drop an alias: "expr AS name" or "expr name".
    if (e - b >= 3 && t[e - 2].is("AS"))
      e -= 2;
    else if (e - b >= 2 && (t[e - 1].kind == Token::Word || t[e - 1].kind == Token::Quoted) && !t[e - 1].is("END") &&
             !t[e - 1].is("NULL") && t[e - 2].kind != Token::Op)
      e -= 1;
    out.push_back(sql.substr(t[b].pos, t[e - 1].pos + t[e - 1].text.size() - t[b].pos));
  }
  return out;
}

SqlType evidentType(const std::string &expr, const std::vector<std::pair<std::string, SqlType>> &columns) {
  std::vector<Token> t = tokenize(expr);
  return typeOfTokens(t, 0, t.size(), columns);
}

std::unique_ptr<Statement> makeSqliteStatement(SqliteConnection &conn, const std::string &sql) {
  return std::make_unique<SqliteStatement>(conn, sql);
}

}  // namespace dblib
