/* Statement.cpp: statements run on SQLite, their row sources and keyed rows,
 * the description of result columns, and SQLite errors as SQLCODEs. */
#include "dblib/Statement.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstring>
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

class SqliteKeyedRows : public KeyedRows {
 public:
  SqliteKeyedRows(SqliteConnection &conn, const std::string &keySql, const std::string &schema, const std::string &table,
                  const std::vector<ColumnDesc> &cols, const std::vector<Value> &in, int params)
      : conn_(conn), cols_(cols), schema_(schema), table_(table), in_(in), params_(params) {
    sqlite3 *db = conn_.db();
    sqlite3_stmt *st = prepareRaw(db, keySql, false);
    try {
      bindAll(db, st, in, params);
      int rc;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) keys_.push_back(sqlite3_column_int64(st, 0));
      if (rc != SQLITE_DONE) throwSqlite(db, rc);
    } catch (...) {
      sqlite3_finalize(st);
      throw;
    }
    sqlite3_finalize(st);
    read_ = prepareRaw(db, "SELECT * FROM (" + keySql + ") WHERE qor_key__ = @qor_key__");
    keyIndex_ = sqlite3_bind_parameter_index(read_, "@qor_key__");
    types_.assign(cols_.size(), StoreType{});
    for (size_t i = 0; i < cols_.size(); ++i) {
      const char *decl = nullptr;
      if (!cols_[i].origin.empty() && cols_[i].table == table_ &&
          sqlite3_table_column_metadata(db, schema_.c_str(), table_.c_str(), cols_[i].origin.c_str(), &decl, nullptr,
                                        nullptr, nullptr, nullptr) == SQLITE_OK)
        types_[i] = storeTypeOf(decl ? decl : "");
    }
  }
  ~SqliteKeyedRows() override { sqlite3_finalize(read_); }
  const std::vector<ColumnDesc> &columns() const override { return cols_; }
  const std::vector<int64_t> &keys() const override { return keys_; }
  std::string tableName() const override { return table_; }
  void appendKey(int64_t key) override { keys_.push_back(key); }

  bool read(int64_t key, std::vector<Value> &row) override {
    sqlite3 *db = conn_.db();
    conn_.beforeStatement(true, false, false);
    bindAll(db, read_, in_, params_);
    sqlite3_bind_int64(read_, keyIndex_, key);
    int rc = sqlite3_step(read_);
    bool found = rc == SQLITE_ROW;
    if (found) {
      row.resize(cols_.size());
      Cell c;
      for (size_t i = 0; i < cols_.size(); ++i) {
        readCell(read_, static_cast<int>(i) + 1, c);
        // Rows are read again on every seek: refill the cell's own buffer so a
        // long value does not cost a fresh allocation (and its page faults) each time.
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
    sqlite3_reset(read_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throwSqlite(db, rc);
    return found;
  }

  bool readStored(int64_t key, std::vector<Value> &row) override {
    std::string list;
    std::vector<size_t> which;
    for (size_t i = 0; i < cols_.size(); ++i) {
      if (cols_[i].origin.empty() || cols_[i].table != table_) continue;
      if (!which.empty()) list += ", ";
      list += quoteIdent(cols_[i].origin);
      which.push_back(i);
    }
    if (which.empty()) return false;
    sqlite3 *db = conn_.db();
    conn_.beforeStatement(true, false, false);
    sqlite3_stmt *st = prepareRaw(db, "SELECT " + list + " FROM " + target() + " WHERE _rowid_ = ?", false);
    sqlite3_bind_int64(st, 1, key);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      row.resize(cols_.size());
      Cell c;
      for (size_t k = 0; k < which.size(); ++k) {
        readCell(st, static_cast<int>(k), c);
        row[which[k]] = Value::of(c);
      }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throwSqlite(db, rc);
    return rc == SQLITE_ROW;
  }

  void update(int64_t key, const std::vector<Value> &values, const std::vector<bool> &set) override {
    std::string sql = "UPDATE " + target() + " SET ";
    std::vector<Value> bound;
    for (size_t i = 0; i < cols_.size() && i < set.size(); ++i) {
      if (!set[i]) continue;
      if (!bound.empty()) sql += ", ";
      sql += quoteIdent(origin(i)) + " = ?";
      bound.push_back(stored(i, values[i]));
    }
    if (bound.empty()) return;
    sql += " WHERE _rowid_ = ?";
    if (run(sql, bound, key) == 0) fail(SQLE_NO_CURRENT_ROW);
  }

  void remove(int64_t key) override {
    if (run("DELETE FROM " + target() + " WHERE _rowid_ = ?", {}, key) == 0) fail(SQLE_NO_CURRENT_ROW);
  }

  int64_t insert(const std::vector<Value> &values, const std::vector<bool> &set) override {
    std::string names, marks;
    std::vector<Value> bound;
    for (size_t i = 0; i < cols_.size() && i < set.size(); ++i) {
      if (!set[i]) continue;
      if (!bound.empty()) names += ", ", marks += ", ";
      names += quoteIdent(origin(i));
      marks += "?";
      bound.push_back(stored(i, values[i]));
    }
    std::string sql = bound.empty() ? "INSERT INTO " + target() + " DEFAULT VALUES"
                                    : "INSERT INTO " + target() + " (" + names + ") VALUES (" + marks + ")";
    run(sql, bound, std::nullopt);
    return sqlite3_last_insert_rowid(conn_.db());
  }

 private:
  std::string target() const { return quoteIdent(schema_) + "." + quoteIdent(table_); }
  const std::string &origin(size_t i) const {
    if (cols_[i].origin.empty() || cols_[i].table != table_)
      fail(SQLE_NOT_UPDATABLE_CURSOR, "column '" + cols_[i].name + "' is no column of " + table_);
    return cols_[i].origin;
  }
  /* Value v as column i stores it; -157 when it does not convert. */
  Value stored(size_t i, const Value &v) const { return storedValue(v.cell(), types_[i]); }
  int64_t run(const std::string &sql, const std::vector<Value> &vals, std::optional<int64_t> key) {
    sqlite3 *db = conn_.db();
    conn_.beforeStatement(false, false, false);
    sqlite3_stmt *st = prepareRaw(db, sql, false);
    int idx = 1;
    for (const Value &v : vals) bindValue(st, idx++, v);
    if (key) sqlite3_bind_int64(st, idx, *key);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throwSqlite(db, rc);
    return sqlite3_changes(db);
  }

  SqliteConnection &conn_;
  std::vector<ColumnDesc> cols_;
  std::string schema_, table_;
  std::vector<Value> in_;
  int params_;
  std::vector<int64_t> keys_;
  std::vector<StoreType> types_;  // per column: the store type of its base table column (0: as it comes)
  sqlite3_stmt *read_ = nullptr;
  int keyIndex_ = 0;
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
    std::string keySql = sql_.substr(0, toks[0].pos + 6) + " _rowid_ AS qor_key__," + sql_.substr(toks[0].pos + 6);
    conn_.beforeStatement(true, false, false);
    try {
      std::vector<Value> scratch;
      return std::make_unique<SqliteKeyedRows>(conn_, keySql, schema_, table, cols_, adapt(in, scratch),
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
