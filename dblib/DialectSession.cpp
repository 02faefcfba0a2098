// DialectSession: statement plans, special statements, connection variables
// and the SQLite side of the procedure language for one connection.
#include "dblib/DialectSession.h"
#include "dblib/Functions.h"
#include "dblib/SqliteError.h"
#include "dblib/SqliteValue.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>

#include "dblib/Catalog.h"
#include "dblib/CatalogCreators.h"
#include "dblib/Errors.h"
#include "dblib/ResultSpill.h"
#include "dblib/Types.h"

namespace dblib {

namespace {

// A failed SQLite call of the front end's own statements, with SQLite's text.
SqlError sqliteFailure(sqlite3 *db, int rc) { return {sqliteCode(db, rc), sqlite3_errmsg(db)}; }

// Variables and loaded procedures are stored under this lower-case form, so Total and TOTAL reach
// the same entry. Spellings shown to users come from the stored name, not from the key.
std::string key(const std::string &name) { return toLower(name); }

// qor_concat(a, b, ...): a chain of || in one call.
void concatFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  // The result's type depends on all operands together, so one pass classifies them before a
  // second pass copies bytes. ('a', NULL, 'b') gives 'ab', while (NULL, NULL) gives NULL.
  bool allNull = true, binary = false;
  for (int k = 0; k < argc; ++k) {
    int type = sqlite3_value_type(argv[k]);
    allNull = allNull && type == SQLITE_NULL;
    binary = binary || type == SQLITE_BLOB;
  }
  if (allNull) {
    sqlite3_result_null(cx);
    return;
  }
  // A NULL operand counts as empty; bytes stay bytes when any operand is binary.
  std::string r;
  for (int k = 0; k < argc; ++k) {
    sqlite3_value *v = argv[k];
    if (sqlite3_value_type(v) == SQLITE_NULL) continue;
    const void *p = binary ? sqlite3_value_blob(v) : static_cast<const void *>(sqlite3_value_text(v));
    // The length is read after the text or blob call because that call may convert the value, and
    // the byte count has to describe the converted form.
    int n = sqlite3_value_bytes(v);
    // SQLite returns a null pointer for a zero-length blob, which then adds nothing to the result.
    if (p) r.append(static_cast<const char *>(p), static_cast<size_t>(n));
  }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, since r is destroyed when this function returns.
  if (binary)
    sqlite3_result_blob64(cx, r.data(), r.size(), SQLITE_TRANSIENT);
  else
    sqlite3_result_text64(cx, r.data(), r.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Store types of the declarations a connection's statements name, looked up
// by the address of the declaration's text (a statement's constant keeps its
// address from one execution to the next) and checked against its bytes, so
// that a prepared statement works its column types out once, not per row.
class StoreTypes {
 public:
  // The reference points into the table, and a later call that lands on the same slot overwrites
  // the entry, so use it before looking up another declaration.
  const StoreType &of(const unsigned char *p, int n) {
    // A direct-mapped cache: the shifted address picks one of 61 slots. Address 4096 becomes 512,
    // and 512 % 61 is slot 24. Two declarations that share a slot evict each other, which costs a
    // new parse but not a wrong answer.
    Entry &e = entries_[(reinterpret_cast<uintptr_t>(p) >> 3) % entries_.size()];
    const size_t len = static_cast<size_t>(std::max(n, 0));
    // The address alone proves nothing, because freed memory can be reused for a different
    // declaration. Length and bytes must match too before the cached type is used.
    if (e.text != p || e.decl.size() != len || (len && std::memcmp(e.decl.data(), p, len) != 0)) {
      e.text = p;
      e.decl.assign(reinterpret_cast<const char *>(p), len);
      e.type = storeTypeOf(e.decl);
    }
    return e.type;
  }

 private:
  struct Entry {
    const unsigned char *text = nullptr;
    std::string decl;
    StoreType type;
  };
  std::array<Entry, 61> entries_;
};

// qor_store(value, 'declared type'): the value as its column keeps it, or
// the conversion error. Values already in the column's form go back as they
// came, without a copy of their bytes.
void storeFn(sqlite3_context *cx, int, sqlite3_value **argv) {
  const unsigned char *d = sqlite3_value_text(argv[1]);
  const StoreType &st = static_cast<StoreTypes *>(sqlite3_user_data(cx))->of(d, d ? sqlite3_value_bytes(argv[1]) : 0);
  sqlite3_value *v = argv[0];
  Cell c;
  readCell(v, c);
  if (keptAsIs(c, st)) {
    sqlite3_result_value(cx, v);
    return;
  }
  try {
    resultValue(cx, storedValue(c, st));
  } catch (const SqlError &e) {
    // The message goes first: sqlite3_result_error resets the code to SQLITE_ERROR, so setting the
    // code before it would lose the distinction between overflow and mismatch.
    sqlite3_result_error(cx, e.what(), -1);
    sqlite3_result_error_code(cx, e.code == SQLE_OVERFLOW_ERROR ? SQLITE_TOOBIG : SQLITE_MISMATCH);
  }
}

// User data of one registered SQL function. It holds the name rather than a definition, so
// functionBridge looks the procedure up on each call and a replaced body takes effect without
// registering again.
struct FnData {
  DialectSession *session;
  std::string name;
};

}  // namespace

// Expression columns have no declared type, so one is derived from the values in memory and in the
// spill. Leaving out the spilled rows could give a width too small for them. Text of width 12
// gives VARCHAR(12), and a width above 32767 gives LONG VARCHAR.
std::string declaredTypeOf(const ResultSet &rs, size_t col) {
  if (col < rs.types.size() && !rs.types[col].empty()) return rs.types[col];
  ValueGuess g;
  for (const auto &row : rs.rows) g.see(row[col].kind, row[col].s.size());
  if (rs.spill) g.see(rs.spill->guess(col));
  const ValueKind kind = g.kind;
  const size_t width = g.width;
  switch (kind) {
    case Value::Int: return "INTEGER";
    case Value::Real: return "DOUBLE";
    case Value::Blob: return "LONG BINARY";
    case Value::Text: return width <= 32767 ? "VARCHAR(" + std::to_string(width) + ")" : "LONG VARCHAR";
    default: return "VARCHAR(1)";
  }
}

namespace {}  // namespace

// Lets rewrite() ask the session about variables, columns and foreign keys. It keeps a plain
// reference, so it must not outlive the session. Its const methods can still call the session's
// non-const ones, such as columns(), which prepares its query on first use.
class DialectSession::Context : public DialectContext {
 public:
  explicit Context(DialectSession &s) : s_(s) {}
  std::optional<std::string> variable(const std::string &name) const override { return s_.connectionVariable(name); }
  std::vector<std::pair<std::string, std::string>> keyJoin(const std::string &l, const std::string &r,
                                                           const std::string &ln,
                                                           const std::string &rn) const override {
    return foreignKeyJoin(s_.db_, l, r, ln, rn);
  }
  std::optional<TableColumns> columns(const std::string &table) const override { return s_.columns(table); }

 private:
  DialectSession &s_;
};

// The handle is borrowed: the destructor finalizes statements but does not close it. runner_ is
// declared last in the class, so the other members already exist when it receives *this.
DialectSession::DialectSession(sqlite3 *db) : db_(db), runner_(*this) {}

// Runs before the connection closes its handle.
DialectSession::~DialectSession() {
  // A connection with unfinalized statements cannot close normally, hence the order relative to
  // the close. Finalizing a null pointer does nothing, so the lazily prepared statements below
  // need no check.
  for (auto &[text, st] : statements_) sqlite3_finalize(st);
  sqlite3_finalize(columnsQuery_);
  sqlite3_finalize(schemaVersion_);
  sqlite3_finalize(dataVersion_);
}

// Gives a table's columns as name and declared type, through one query that is prepared on first
// use and kept. A query that cannot be prepared and a table without columns both give nullopt.
std::optional<TableColumns> DialectSession::columns(const std::string &table) {
  if (!columnsQuery_ && sqlite3_prepare_v3(db_, "SELECT name, type FROM pragma_table_info(?1)", -1,
                                           SQLITE_PREPARE_PERSISTENT, &columnsQuery_, nullptr) != SQLITE_OK)
    return std::nullopt;
  sqlite3_bind_text(columnsQuery_, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  TableColumns cols;
  while (sqlite3_step(columnsQuery_) == SQLITE_ROW) {
    auto text = [&](int c) {
      const unsigned char *p = sqlite3_column_text(columnsQuery_, c);
      return std::string(p ? reinterpret_cast<const char *>(p) : "");
    };
    cols.emplace_back(text(0), text(1));
  }
  // Reset must come before the next bind, which SQLite refuses on a statement that has been
  // stepped and not reset. It also ends the statement's hold on the database.
  sqlite3_reset(columnsQuery_);
  sqlite3_clear_bindings(columnsQuery_);
  if (cols.empty()) return std::nullopt;
  return cols;
}

// Registers the built-in functions first, then installs the catalog, and last registers the stored
// functions, whose names are read from that catalog.
SqlError DialectSession::install() {
  // Deterministic lets SQLite evaluate a call with constant arguments once per statement. Only
  // functions whose result depends on nothing but their arguments may carry this flag.
  const int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  sqlite3_create_function(db_, "qor_concat", -1, pure, nullptr, concatFn, nullptr, nullptr);
  installFunctions(db_);
  // The cache belongs to the registration: SQLite calls the deleter when the function is replaced
  // or the connection closes.
  sqlite3_create_function_v2(db_, "qor_store", 2, pure, new StoreTypes, storeFn, nullptr, nullptr,
                             [](void *p) { delete static_cast<StoreTypes *>(p); });
  // Not flagged deterministic, since the same name gives another value after a SET. The plan holds
  // the call and the value is read when it runs.
  sqlite3_create_function(
      db_, "qor_var", 1, SQLITE_UTF8, this,
      [](sqlite3_context *cx, int, sqlite3_value **argv) {
        auto *self = static_cast<DialectSession *>(sqlite3_user_data(cx));
        const unsigned char *n = sqlite3_value_text(argv[0]);
        const Value *v = self->variable(n ? reinterpret_cast<const char *>(n) : "");
        if (!v) {
          sqlite3_result_error(cx, "Variable not found", -1);
          return;
        }
        resultValue(cx, *v);
      },
      nullptr, nullptr);
  if (SqlError e = installCatalog(db_)) return e;
  Stmt s;
  // Functions missed here, for example those another connection creates later, are picked up on
  // demand by resolveMissingFunction().
  if (sqlite3_prepare_v2(db_, "SELECT proc_name FROM main.qor_catalog_procedure WHERE is_function <> 0", -1, &s.st,
                         nullptr) == SQLITE_OK)
    while (sqlite3_step(s.st) == SQLITE_ROW)
      registerFunction(reinterpret_cast<const char *>(sqlite3_column_text(s.st, 0)));
  return {};
}

// Names are compared without regard to case, and a second registration is skipped. The argument
// count of -1 accepts any number. SQLite owns the FnData and runs the deleter even when the
// registration itself fails.
void DialectSession::registerFunction(const std::string &name) {
  for (const std::string &f : functions_)
    if (iequals(f, name)) return;
  functions_.push_back(name);
  sqlite3_create_function_v2(db_, name.c_str(), -1, SQLITE_UTF8, new FnData{this, name}, functionBridge, nullptr,
                             nullptr, [](void *p) { delete static_cast<FnData *>(p); });
}

// Entry point for stored functions called from SQL: finds the current definition, copies the
// arguments, runs the body and hands back its return value or error.
void DialectSession::functionBridge(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  auto *fd = static_cast<FnData *>(sqlite3_user_data(cx));
  // The shared pointer keeps this definition alive for the whole call, even if the body causes the
  // cached one to be replaced.
  std::shared_ptr<const ProcedureDef> def = fd->session->procedure(fd->name);
  // A registration outlasts its procedure, so the name may since have been dropped or redefined as
  // something other than a function.
  if (!def || !def->function) {
    sqlite3_result_error(cx, ("Procedure '" + fd->name + "' not found").c_str(), -1);
    return;
  }
  std::vector<Value> args;
  for (int k = 0; k < argc; ++k) args.push_back(valueOf(argv[k]));
  // A function's own result sets go nowhere.
  std::vector<ResultSet> *saved = fd->session->sink_;
  // With a null sink resultSet() discards what it gets. The old sink is put back afterwards,
  // because the call may be nested in a CALL that is still collecting results.
  fd->session->sink_ = nullptr;
  Value ret;
  SqlError e = fd->session->runner_.call(*def, args, &ret);
  fd->session->sink_ = saved;
  if (e) {
    // An interruption keeps its own code, so the outer statement ends as interrupted and not as an
    // ordinary function error.
    if (e.code == SQLE_INTERRUPTED)
      sqlite3_result_error_code(cx, SQLITE_INTERRUPT);
    else
      sqlite3_result_error(cx, e.message.c_str(), -1);
    return;
  }
  resultValue(cx, ret);
}

// Takes the name out of SQLite's message: "no such function: net_price" gives net_price. It
// returns true only after a new registration, so a caller that prepares again on true cannot loop
// on the same name.
bool DialectSession::resolveMissingFunction(const char *msg) {
  static const char prefix[] = "no such function: ";
  const char *at = msg ? std::strstr(msg, prefix) : nullptr;
  if (!at) return false;
  std::string name;
  for (const char *p = at + sizeof prefix - 1;
       *p && (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '$' || *p == '#'); ++p)
    name += *p;
  // If the name is already registered, preparing again would fail the same way.
  for (const std::string &f : functions_)
    if (iequals(f, name)) return false;
  std::string src;
  bool isFunction = false;
  if (!procedureSource(db_, name, src, &isFunction) || !isFunction) return false;
  registerFunction(name);
  return true;
}

// ---- values --------------------------------------------------------------------

// ---- connection variables --------------------------------------------------------

SqlError DialectSession::createVariable(const std::string &name, const std::string &type) {
  if (vars_.count(key(name))) return {SQLE_VARIABLE_EXISTS, "There is already a variable named '" + name + "'"};
  Var &var = vars_[key(name)] = {name, type, Value{}};
  // The bytes of a variable dropped before start in its buffer: a long value
  // uploaded again grows without reallocating or touching fresh pages.
  var.value.s = std::move(spare_);
  var.value.s.clear();
  spare_ = std::string();
  // Plans made before this point took the name for something else, a column for instance. The
  // counter makes planGeneration() report them as outdated.
  ++changes_;
  changed(var, 0);
  return {};
}

// Converts the value to the variable's declared type and stores it. changes_ stays as it is,
// because plans refer to the variable by name through qor_var and remain valid when its value
// changes.
SqlError DialectSession::setVariable(const std::string &name, const Value &v) {
  auto it = vars_.find(key(name));
  if (it == vars_.end()) return {SQLE_VARIABLE_NOT_FOUND, "Variable '" + name + "' not found"};
  Value c = coerce(v, it->second.type);
  // A new text or bytes value keeps the buffer the variable has (see createVariable).
  if (c.hasBytes() && c.s.size() <= it->second.value.s.capacity()) {
    it->second.value.s.assign(c.s);
    c.s = std::move(it->second.value.s);
  }
  it->second.value = std::move(c);
  changed(it->second, 0);
  return {};
}

// Text, bytes and NULL are appended in the variable's own buffer. Other kinds take the slower
// route through SQL.
SqlError DialectSession::appendVariable(const std::string &name, const Value &tail) {
  auto it = vars_.find(key(name));
  if (it == vars_.end()) return {SQLE_VARIABLE_NOT_FOUND, "Variable '" + name + "' not found"};
  Var &var = it->second;
  auto bytesOrNull = [](const Value &v) {
    return v.kind == Value::Null || v.kind == Value::Text || v.kind == Value::Blob;
  };
  // A variable holding the integer 5 with the tail 'a' must give '5a', and the number's text form
  // is SQLite's to produce.
  if (!bytesOrNull(var.value) || !bytesOrNull(tail)) {
    // Numbers concatenate in SQLite's spelling of them: the general expression does it.
    ResultSet rs;
    if (SqlError e = execute("SELECT qor_concat(qor_var(?1), ?2)", {Value::text(var.name), tail}, &rs)) return e;
    return setVariable(name, rs.rows.empty() ? Value{} : rs.rows[0][0]);
  }
  // As qor_concat: NULL || NULL is NULL, a NULL operand counts as empty,
  // and the result is bytes when either side is.
  if (var.value.isNull() && tail.isNull()) return {};
  // A NULL variable may still hold a buffer; clearing its contents makes the append start at byte
  // zero.
  if (var.value.isNull()) var.value.s.clear();
  // Taken before the append, so the hook can tell old bytes from new: 'abc' followed by 'de'
  // reports 3.
  size_t kept = var.value.s.size();
  var.value.kind = var.value.kind == Value::Blob || tail.kind == Value::Blob ? Value::Blob : Value::Text;
  var.value.s.append(tail.s);
  var.value = coerce(std::move(var.value), var.type);
  changed(var, kept);
  return {};
}

SqlError DialectSession::dropVariable(const std::string &name, bool ifExists) {
  auto it = vars_.find(key(name));
  if (it == vars_.end()) {
    if (ifExists) return {};
    return {SQLE_VARIABLE_NOT_FOUND, "Variable '" + name + "' not found"};
  }
  // The hook runs after the erase, when the entry is gone, so name and type are copied first.
  std::string was = it->second.name, type = it->second.type;
  std::string &bytes = it->second.value.s;
  // Only a larger buffer replaces the spare, and only up to 64 MiB. With a 2 MB spare, dropping a
  // 10 MB variable keeps the 10 MB, while a 100 MB buffer is freed with its entry.
  if (bytes.capacity() > spare_.capacity() && bytes.capacity() <= kMaxSpareBytes) spare_ = std::move(bytes);
  vars_.erase(it);
  ++changes_;
  if (onVariable) onVariable(was, type, nullptr, 0);
  return {};
}

// The pointer leads into the map entry. It survives changes to other variables, but not the
// dropping of this one.
const Value *DialectSession::variable(const std::string &name) const {
  auto it = vars_.find(key(name));
  return it == vars_.end() ? nullptr : &it->second.value;
}

// Returns an SQL expression that reads the variable, not its value, so one rewritten statement
// serves later values too. nullopt means that the name is not a connection variable.
std::optional<std::string> DialectSession::connectionVariable(const std::string &name) {
  if (!vars_.count(key(name))) return std::nullopt;
  return "qor_var(" + quoteText(name) + ")";
}

SqlError DialectSession::setConnectionVariable(const std::string &name, const Value &v) { return setVariable(name, v); }

std::vector<std::pair<std::string, std::string>> DialectSession::keyJoin(const std::string &l, const std::string &r,
                                                                         const std::string &ln, const std::string &rn) {
  return foreignKeyJoin(db_, l, r, ln, rn);
}

// ---- procedures ------------------------------------------------------------------

std::shared_ptr<const ProcedureDef> DialectSession::procedure(const std::string &name) {
  // The source is read from the catalog on each call, which is how changes by other connections
  // are noticed. Parsing is repeated only when the text differs from the cached one.
  std::string src;
  if (!procedureSource(db_, name, src)) {
    procs_.erase(key(name));
    return nullptr;
  }
  LoadedProc &lp = procs_[key(name)];
  if (!lp.def || lp.source != src) {
    ParsedProcedure p = parseProcedure(src);
    if (p.error) return nullptr;
    // Plans hold the old definition, so a newly loaded body has to start a new plan generation.
    ++changes_;
    lp.source = src;
    // A fresh object is made instead of changing the old one, which callers may still be running.
    lp.def = std::make_shared<ProcedureDef>(std::move(p.def));
  }
  return lp.def;
}

sqlite3_stmt *DialectSession::prepare(const std::string &sql, SqlError &error) {
  // May return null without an error, when the text holds no statement. A missing stored function
  // is registered and the text prepared once more; prepared_ counts both attempts.
  sqlite3_stmt *st = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  ++prepared_;
  if (rc == SQLITE_OK) return st;
  // Looking the function up runs statements of its own, which replace the
  // handle's error: it is taken first.
  error = sqliteFailure(db_, rc);
  if (resolveMissingFunction(error.message.c_str())) {
    rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    ++prepared_;
    error = rc == SQLITE_OK ? SqlError() : sqliteFailure(db_, rc);
  }
  return st;
}

SqlError DialectSession::execute(const std::string &sql, const std::vector<Value> &args, ResultSet *rows) {
  // The procedure language runs the same texts again and again: their SQLite
  // statements are kept. One still stepping (a function calling itself) is
  // not taken twice; the nested use gets a statement of its own.
  Stmt own;
  sqlite3_stmt *st = nullptr;
  auto it = statements_.find(sql);
  // Busy means stepped but neither finished nor reset. Resetting such a statement here would
  // restart the loop of the outer execute() that is still reading from it.
  if (it != statements_.end() && !sqlite3_stmt_busy(it->second)) {
    st = it->second;
  } else {
    SqlError failed;
    sqlite3_stmt *made = prepare(sql, failed);
    if (failed) {
      sqlite3_finalize(made);
      return failed;
    }
    if (!made) return {};  // only a comment
    // A new statement is kept only if its text has no entry yet and there are fewer than 256
    // entries. Otherwise own holds it for this call alone.
    if (it == statements_.end() && statements_.size() < kMaxKeptStatements)
      statements_.emplace(sql, made);
    else
      own.st = made;
    st = made;
  }
  // Runs on each way out, spill errors included; a kept statement left unreset would look busy and
  // go on holding its read transaction. It is declared after own, so it is destroyed first and
  // does not touch a finalized statement.
  struct Reset {
    sqlite3_stmt *st;
    ~Reset() {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
    }
  } reset{st};
  for (size_t k = 0; k < args.size(); ++k) bindValue(st, static_cast<int>(k + 1), args[k]);
  // A procedure's DDL keeps the creators in step as a statement of its own would.
  std::optional<CreatorFollower> follow;
  std::string created;
  if (!sqlite3_stmt_readonly(st)) {
    // The follower is built before the statement runs and applied only after it has finished, so a
    // failed DROP or ALTER leaves the creators alone.
    if (dropsOrAltersTable(sql)) follow.emplace(db_);
    else created = createdTable(sql);
  }
  int n = sqlite3_column_count(st);
  if (rows) {
    for (int c = 0; c < n; ++c) {
      rows->names.emplace_back(sqlite3_column_name(st, c));
      // SQLite gives no declared type for an expression. The empty string recorded for it tells
      // declaredTypeOf() to judge by the values.
      const char *d = sqlite3_column_decltype(st, c);
      rows->types.emplace_back(d ? d : "");
    }
  }
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    // Without a receiver the rows are dropped, but stepping goes on so that the statement runs to
    // completion.
    if (!rows) continue;
    // Rows past the block go to a spill, so a large result costs one block of memory.
    if (!rows->spill && (rows->rows.size() >= block_.rows || rows->bytes >= block_.bytes)) {
      SqlError e;
      rows->spill = ResultSpill::make(static_cast<size_t>(n), e);
      if (e) return e;
    }
    if (rows->spill) {
      if (SqlError e = rows->spill->append(st)) return e;
      continue;
    }
    std::vector<Value> row;
    row.reserve(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c) {
      row.push_back(columnValue(st, c));
      rows->bytes += bytesHeld(row.back());
    }
    rows->rows.push_back(std::move(row));
    peakResultBytes_ = std::max(peakResultBytes_, rows->bytes);
  }
  // The error is read while building the return value, before Reset touches the statement.
  if (rc != SQLITE_DONE) return sqliteFailure(db_, rc);
  if (follow) return follow->apply();
  if (!created.empty()) return recordCreator(db_, created, userId_);
  return {};
}

// Returns a number that stays the same while existing plans remain usable. The first call moves it
// from 0 to 1; later calls raise it only when something below has changed or could not be read.
uint64_t DialectSession::planGeneration() {
  auto pragma = [this](sqlite3_stmt *&st, const char *sql) -> int64_t {
    if (!st && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) return -1;
    int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_reset(st);
    return v;
  };
  // The schema (this connection's or another's), others' commits (their
  // procedures), and this connection's own procedures and variables.
  const int64_t schema = pragma(schemaVersion_, "PRAGMA schema_version");
  const int64_t data = pragma(dataVersion_, "PRAGMA data_version");
  if (schema != seenSchema_ || data != seenData_ || schema < 0 || data < 0 || changes_ != seenChanges_) {
    seenSchema_ = schema;
    seenData_ = data;
    seenChanges_ = changes_;
    ++generation_;
    // Statements of texts no longer produced would only take room.
    for (auto &[text, st] : statements_)
      if (!sqlite3_stmt_busy(st)) sqlite3_finalize(st), st = nullptr;
    for (auto i = statements_.begin(); i != statements_.end();) i = i->second ? std::next(i) : statements_.erase(i);
  }
  return generation_;
}

void DialectSession::resultSet(ResultSet rs) {
  if (sink_) sink_->push_back(std::move(rs));
}

void DialectSession::message(int type, const std::string &text) {
  if (onMessage) onMessage(type, text);
}

// ---- plans -----------------------------------------------------------------------

StatementPlan DialectSession::plan(std::string_view sql) {
  // Nothing is run here. A failure is left in p.error, and the rest of the plan tells the engine
  // what to prepare and runSpecial() what to do with the values.
  StatementPlan p;
  p.source = std::string(sql);
  p.stmt = classify(sql);
  // Statements can carry passwords, as GRANT CONNECT does, so the text is redacted before it
  // reaches the debug hook.
  if (onDebug) onDebug("PREPARE " + redactSecrets(sql));
  if (p.stmt.error) {
    p.error = p.stmt.error;
    return p;
  }
  Context ctx(*this);
  // Items a and b become SELECT a, b. An empty list becomes SELECT NULL, so a statement without
  // expressions still has something for SQLite to prepare.
  auto selectOf = [&](const std::vector<std::string> &items) {
    std::string text = "SELECT ";
    for (size_t k = 0; k < items.size(); ++k) text += (k ? ", " : "") + items[k];
    if (items.empty()) text += "NULL";
    Rewritten r = rewrite(text, ctx);
    p.sql = r.sql;
    if (r.error) p.error = r.error;
  };
  switch (p.stmt.kind) {
    case StmtKind::Sql:
    case StmtKind::CreateTable: {
      Rewritten r = rewrite(sql, ctx);
      p.sql = std::move(r.sql);
      p.error = r.error;
      if (p.error.code == SQLE_NO_JOIN) {
        // A missing table says more than a missing foreign key.
        sqlite3_stmt *st = nullptr;
        int rc = sqlite3_prepare_v2(db_, std::string(sql).c_str(), -1, &st, nullptr);
        if (rc != SQLITE_OK && std::strstr(sqlite3_errmsg(db_), "no such table")) p.error = sqliteFailure(db_, rc);
        sqlite3_finalize(st);
      }
      return p;
    }
    case StmtKind::Call: {
      p.proc = procedure(p.stmt.name);
      if (!p.proc) {
        p.error = {SQLE_PROCEDURE_NOT_FOUND, "Procedure '" + p.stmt.name + "' not found"};
        return p;
      }
      {
        std::vector<std::string> order;
        bool named = false;
        if (SqlError e = arrangeArguments(*p.proc, p.stmt.args, order, named)) {
          p.error = e;
          return p;
        }
        // Named arguments are put into declaration order, because the code below pairs argument k
        // with parameter k.
        if (named) p.stmt.args = std::move(order);
      }
      if (!p.proc->acceptsArguments(p.stmt.args.size())) {
        p.error = {SQLE_WRONG_PARAMETER_COUNT, "Wrong number of parameters to function '" + p.stmt.name + "'"};
        return p;
      }
      std::vector<std::string> items;
      std::vector<std::string> seen;
      // Direction bits follow SQLite's numbering: one slot per distinct host variable, in order.
      auto noteHostVars = [&](const std::string &text, int bits, const std::string &outName, int outSource,
                              const std::string &outType) {
        Tokens a = solid(lex(text));
        // Only an argument that is a host variable and nothing else can receive a value. In :a + 1
        // the variable is input, whatever the parameter's direction.
        bool single = a.size() == 1 && a[0].kind == TokKind::HostVar;
        for (const SqlToken &tk : a) {
          if (tk.kind != TokKind::HostVar) continue;
          bool named = tk.text != "?";
          // A repeated named variable shares one slot and its bits are combined: :a used for an IN
          // and for an OUT parameter gives 0x4000 | 0x8000 = 0xC000. Each plain ? takes a new
          // slot, recorded as an empty name.
          auto it = named ? std::find(seen.begin(), seen.end(), tk.text) : seen.end();
          if (it == seen.end()) {
            seen.push_back(named ? tk.text : std::string());
            p.directions.push_back(single ? bits : kCallIn);
          } else {
            p.directions[static_cast<size_t>(it - seen.begin())] |= single ? bits : kCallIn;
          }
        }
        if (single && (bits & kCallOut)) {
          std::string n = a[0].text == "?" ? outName : a[0].text.substr(1);
          p.outputs.emplace_back(n, outType);
          p.outputSource.push_back(outSource);
        }
      };
      if (!p.stmt.resultVar.empty() && solid(lex(p.stmt.resultVar))[0].kind != TokKind::HostVar) {
        // v = CALL p(...) with a connection variable: assigned when the call is done.
        items.push_back("NULL");
      } else if (!p.stmt.resultVar.empty()) {
        items.push_back(p.stmt.resultVar);
        // Source -1 marks the return value, which has no argument index. A procedure that is not a
        // function reports it as INTEGER.
        noteHostVars(p.stmt.resultVar, kCallOut, p.proc->name, -1, p.proc->function ? p.proc->returns : "INTEGER");
      }
      for (size_t k = 0; k < p.stmt.args.size(); ++k) {
        const ProcParam &pp = p.proc->params[k];
        items.push_back(p.stmt.args[k]);
        int bits = (pp.in ? kCallIn : 0) | (pp.out ? kCallOut : 0);
        noteHostVars(p.stmt.args[k], bits, pp.name, static_cast<int>(k), pp.type);
      }
      selectOf(items);
      p.variableResult = p.proc->mayReturnRows();
      return p;
    }
    case StmtKind::SetVariable: {
      // The driver uploads long values in chunks with SET v = v || ?: copying
      // the growing value for every chunk would be quadratic.
      Tokens e = solid(lex(p.stmt.expr));
      // Only the exact form v = v || host variable qualifies, with v compared without regard to
      // case and already existing. Other expressions are evaluated in full below.
      if (e.size() == 3 && variableNameToken(e[0]) && key(e[0].name()) == key(p.stmt.name) && e[1].punct("||") &&
          e[2].kind == TokKind::HostVar && vars_.count(key(p.stmt.name))) {
        p.appendHostVariable = true;
        // The SELECT yields just the new chunk; appendVariable() joins it to the stored value.
        selectOf({e[2].text});
        return p;
      }
      selectOf({p.stmt.expr});
      return p;
    }
    case StmtKind::Message: selectOf(p.stmt.args); return p;
    case StmtKind::SelectInto: {
      Rewritten r = rewrite(p.stmt.expr, ctx);
      p.sql = std::move(r.sql);
      p.error = r.error;
      return p;
    }
    default: selectOf({}); return p;
  }
}

SpecialOutcome DialectSession::runSpecial(const StatementPlan &p, const std::vector<Value> &columns) {
  // Takes the values of the plan's SELECT and performs the statement's real effect. Failures come
  // back in o.error.
  SpecialOutcome o;
  const Classified &c = p.stmt;
  if (onDebug) onDebug("EXECUTE " + redactSecrets(p.source));
  switch (c.kind) {
    case StmtKind::Call: {
      if (!p.proc) {
        o.error = {SQLE_PROCEDURE_NOT_FOUND, "Procedure '" + c.name + "' not found"};
        return o;
      }
      size_t first = c.resultVar.empty() ? 0 : 1;
      std::vector<Value> args;
      for (size_t k = first; k < columns.size(); ++k) args.push_back(columns[k]);
      // Removes the placeholder column: a CALL without arguments is planned as SELECT NULL, which
      // yields one value although the procedure was given none.
      args.resize(std::min(args.size(), c.args.size()));
      Value ret;
      std::vector<ResultSet> *saved = sink_;
      // Result sets of this CALL go to o.results. The previous sink returns even after an error,
      // so that nested calls do not mix their results.
      sink_ = &o.results;
      o.error = runner_.call(*p.proc, args, &ret);
      sink_ = saved;
      if (o.error) return o;
      // The runner writes OUT values back into args, so outputs are read only after the call. A
      // source of -1 takes the return value instead.
      for (int src : p.outputSource) o.outputs.push_back(src < 0 ? ret : args[static_cast<size_t>(src)]);
      // OUT arguments naming a connection variable receive their values too.
      for (size_t k = 0; k < c.args.size() && k < p.proc->params.size(); ++k) {
        if (!p.proc->params[k].out) continue;
        Tokens a = solid(lex(c.args[k]));
        if (a.size() == 1 && variableNameToken(a[0]) && variable(a[0].name())) setVariable(a[0].name(), args[k]);
      }
      if (!c.resultVar.empty()) {
        const Tokens r = solid(lex(c.resultVar));
        if (r.size() == 1 && variableNameToken(r[0])) o.error = setVariable(r[0].name(), ret);
      }
      o.warningNoResult = o.results.empty();
      return o;
    }
    case StmtKind::SelectInto:
      // No row: warning 100, and the variables keep their values.
      if (columns.empty()) {
        o.notFound = true;
        return o;
      }
      // The count is checked before the first assignment, so a mismatch leaves the variables
      // untouched.
      if (columns.size() != c.args.size()) {
        o.error = {SQLE_WRONG_NUM_OF_INTO_VARIABLES, "Wrong number of variables in FETCH"};
        return o;
      }
      for (size_t k = 0; k < c.args.size() && !o.error; ++k) o.error = setVariable(c.args[k], columns[k]);
      return o;
    case StmtKind::CreateVariable: o.error = createVariable(c.name, c.type); return o;
    case StmtKind::DropVariable: o.error = dropVariable(c.name, c.ifExists); return o;
    case StmtKind::SetVariable: {
      const Value none;
      const Value &v = columns.empty() ? none : columns[0];
      o.error = p.appendHostVariable ? appendVariable(c.name, v) : setVariable(c.name, v);
      return o;
    }
    case StmtKind::Message: {
      std::string text;
      for (const Value &v : columns) text += v.asText();
      if (c.toClient) message(c.messageType, text);
      return o;
    }
    case StmtKind::CreateProcedure: {
      // Parses the text as given, since CREATE PROCEDURE was planned with a placeholder SELECT and
      // p.sql holds nothing of the body.
      ParsedProcedure parsed = parseProcedure(p.source);
      if (parsed.error) {
        o.error = parsed.error;
        return o;
      }
      o.error = storeProcedure(db_, parsed.def, userId_, c.replace);
      // Dropping the cached definition makes the next procedure() call load the body from the
      // catalog again.
      procs_.erase(key(parsed.def.name));
      ++changes_;
      // Registered at once, so that the next statement can use the function without first failing
      // to prepare.
      if (!o.error && parsed.def.function) registerFunction(parsed.def.name);
      return o;
    }
    case StmtKind::DropProcedure:
      o.error = dropProcedure(db_, c.name, c.ifExists);
      // A dropped function stays registered with SQLite; a call to it then ends in
      // functionBridge's "not found" error.
      procs_.erase(key(c.name));
      ++changes_;
      return o;
    case StmtKind::GrantConnect:
      // Who may grant to whom is the engine's to decide (a user may change its own password).
      if (!onGrantConnect)
        o.error = {SQLE_PERMISSION_DENIED, "Permission denied: users cannot be added here"};
      else
        o.error = onGrantConnect(c.name, c.password);
      return o;
    default: return o;
  }
}

SqlError DialectSession::afterExecute(const StatementPlan &p) {
  // For tables the engine creates by stepping the plan itself. A CREATE TABLE inside a procedure
  // goes through execute(), which records the creator on its own.
  if (p.stmt.kind == StmtKind::CreateTable) return recordCreator(db_, p.stmt.name, userId_);
  return {};
}

}  // namespace dblib
