/* Connection.cpp: statements, cursors, chained transactions, options,
 * connection variables and callbacks of one connection. */
#include "dblib/Connection.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "dblib/Authorization.h"
#include "dblib/CreateDatabase.h"
#include "dblib/Cursor.h"
#include "dblib/DialectEngine.h"
#include "dblib/DialectSession.h"
#include "dblib/Engine.h"
#include "dblib/Errors.h"
#include "dblib/SqliteError.h"
#include "dblib/Users.h"

namespace dblib {
namespace {

constexpr int kDefaultWaitMs = 5000;  // lock wait when blocking_timeout is 0
constexpr int kWaitIntervalMs = 100;  // how often the wait callback fires

enum class OptKind { OnOff, Isolation, Count, Text };
struct OptionDef {
  const char *name;
  OptKind kind;
  const char *initial;
};

const OptionDef kOptions[] = {
    {"isolation_level", OptKind::Isolation, "0"},
    {"row_counts", OptKind::OnOff, "OFF"},
    {"blocking", OptKind::OnOff, "ON"},
    {"blocking_timeout", OptKind::Count, "0"},
    {"chained", OptKind::OnOff, "ON"},
    {"quoted_identifier", OptKind::OnOff, "ON"},
    {"ansinull", OptKind::OnOff, "ON"},
    {"ansi_blanks", OptKind::OnOff, "OFF"},
    {"close_on_endtrans", OptKind::OnOff, "OFF"},
    {"conversion_error", OptKind::OnOff, "ON"},
    {"escape_character", OptKind::OnOff, "ON"},
    {"wait_for_commit", OptKind::OnOff, "OFF"},
    {"date_format", OptKind::Text, "YYYY-MM-DD"},
    {"time_format", OptKind::Text, "HH:NN:SS.SSS"},
    {"timestamp_format", OptKind::Text, "YYYY-MM-DD HH:NN:SS.SSS"},
    {"date_order", OptKind::Text, "YMD"},
    {"precision", OptKind::Count, "30"},
    {"scale", OptKind::Count, "6"},
    {"max_cursor_count", OptKind::Count, "50"},
    {"max_statement_count", OptKind::Count, "50"},
    {"login_mode", OptKind::Text, "Standard"},
};

const OptionDef *findOption(const std::string &name) {
  for (const auto &o : kOptions)
    if (strcasecmp(o.name, name.c_str()) == 0) return &o;
  return nullptr;
}

constexpr const char *kAbortedText =
    "The transaction was rolled back after an earlier error; roll back before going on";

}  // namespace

Connection::Connection(SqlcaState &state, std::shared_ptr<Database> db, sqlite3 *handle, std::string user,
                       std::string name)
    : state_(state), database_(std::move(db)), db_(handle), user_(std::move(user)), name_(std::move(name)) {
  for (const auto &o : kOptions) options_.values[o.name] = o.initial;
  sqlite3_set_authorizer(db_, &Connection::authorize, this);
  sqlite3_progress_handler(db_, 1000, &Connection::progress, this);
  sqlite3_busy_handler(db_, &Connection::busy, this);
  engineSql_ = true;
  sqlite3_exec(db_, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
  engineSql_ = false;
  lastWait_ = std::chrono::steady_clock::now();
}

Connection::~Connection() {
  clearPrincipal(db_);
  cursors_.clear();
  statements_.clear();
  // The front end's statements and functions go before the handle they live on.
  session_.reset();
  if (db_ && !sqlite3_get_autocommit(db_)) {
    engineSql_ = true;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(db_);
}

void Connection::setIdentity(int userId, bool dba) {
  userId_ = userId;
  dba_ = dba;
  setPrincipal(db_, userId_, dba_);
}

void Connection::refreshAuthority() {
  bool dba = dba_;
  if (readUserIsDba(db_, userId_, dba)) setAuthority(dba);
}

void Connection::setAuthority(bool dba) {
  setIdentity(userId_, dba);
  if (session_) session_->setUser(userId_, dba_);
}

std::unique_ptr<Statement> Connection::compile(const std::string &sql) {
  if (sql.find('\0') != std::string::npos) fail(SQLE_INVALID_STATEMENT, "the statement text holds a NUL character");
  if (isUtilityConnection(*this)) return utilityStatement(*this, sql);
  if (std::unique_ptr<Statement> st = authorityStatement(*this, sql)) return st;
  try {
    std::string text = sql;
    if (std::unique_ptr<Statement> st = frontEnd(*this, text)) return st;
    bool blank = true;
    for (char c : text)
      if (!std::isspace(static_cast<unsigned char>(c))) blank = false;
    if (blank) fail(SQLE_INVALID_STATEMENT, "the statement text is empty");
    return makeSqliteStatement(*this, text);
  } catch (const SqlError &e) {
    // A GRANT carries a password: its error never shows it.
    const std::string masked = maskSecrets(sql, e.what());
    if (masked == e.what()) throw;
    throw SqlError(e.code, masked);
  }
}

int16_t Connection::addStatement(int16_t offered, std::unique_ptr<Statement> st) {
  int16_t number = offered;
  if (number <= 0) {
    for (int tries = 0; tries < 32767; ++tries) {
      int16_t candidate = nextNumber_;
      nextNumber_ = static_cast<int16_t>(nextNumber_ == 32767 ? 1 : nextNumber_ + 1);
      if (!statements_.count(candidate)) {
        number = candidate;
        break;
      }
    }
    if (number <= 0) fail(SQLE_MEMORY_ERROR, "too many prepared statements");
  }
  statements_[number] = std::move(st);
  return number;
}

Statement &Connection::statement(int16_t number) {
  auto it = statements_.find(number);
  if (it == statements_.end())
    fail(SQLE_STATEMENT_NOT_PREPARED, "statement " + std::to_string(number) + " is not prepared");
  return *it->second;
}

void Connection::dropStatement(int16_t number) {
  if (!statements_.erase(number))
    fail(SQLE_STATEMENT_NOT_PREPARED, "statement " + std::to_string(number) + " is not prepared");
}

Cursor &Connection::declareCursor(const std::string &name, int16_t statement, int options) {
  if (name.empty() || name.size() > 128) fail(SQLE_CURSOR_NOT_DECLARED, "invalid cursor name");
  this->statement(statement);
  auto it = cursors_.find(name);
  if (it != cursors_.end()) {
    it->second->redeclare(statement, options);
    return *it->second;
  }
  auto c = std::make_unique<Cursor>(*this, name, statement, options);
  Cursor &ref = *c;
  cursors_[name] = std::move(c);
  return ref;
}

Cursor &Connection::cursor(const std::string &name) {
  auto it = cursors_.find(name);
  if (it == cursors_.end()) fail(SQLE_CURSOR_NOT_DECLARED, name.substr(0, 128));
  return *it->second;
}

void Connection::closeAllCursors() {
  for (auto &kv : cursors_) kv.second->close();
}

int64_t Connection::execute(Statement &st, const std::vector<Value> &in, std::vector<Value> *out, int32_t *code) {
  return st.execute(in, out, code);
}

std::vector<Value> Connection::inputValues(const SQLDA *da, const Statement &st) {
  std::vector<Value> out;
  if (da) checkDescriptor(da);
  // Output-only markers of a CALL at the end need no value.
  const std::vector<ParamDesc> &params = st.params();
  const size_t markers = params.size();
  size_t needed = markers;
  while (needed > 0 && !(params[needed - 1].direction & kParamIn)) --needed;
  // A missing value would bind as NULL and a surplus one be ignored: both
  // would report a statement the caller did not mean as done.
  const size_t given = da ? static_cast<size_t>(da->sqld) : 0;
  if (given < needed)
    fail(SQLE_NOT_ENOUGH_HOST_VARS, std::to_string(needed) + " needed, " + std::to_string(given) + " given");
  if (given > markers)
    fail(SQLE_NOT_ENOUGH_HOST_VARS, "the descriptor holds " + std::to_string(given) + " values for " +
                                        std::to_string(markers) + " host variables");
  if (!da) return out;
  out.reserve(static_cast<size_t>(da->sqld));
  for (int i = 0; i < da->sqld; ++i) out.push_back(resolve(readVar(da->sqlvar[i])));
  return out;
}

Value Connection::resolve(const Value &v) const {
  if (v.kind != ValueKind::Variable) return v;
  auto it = variables_.find(v.s);
  if (it == variables_.end()) fail(SQLE_VARIABLE_NOT_FOUND, "'" + v.s.substr(0, 128) + "'");
  return it->second.value;
}

void Connection::exec(const char *sql) {
  engineSql_ = true;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  engineSql_ = false;
  if (rc != SQLITE_OK) throwSqlite(db_, rc);
}

void Connection::checkTransactionKept() {
  if (userTxn_ || endsTxn_ || (!writeAtStart_ && !began_) || !sqlite3_get_autocommit(db_)) return;
  writeAtStart_ = began_ = false;
  aborted_ = true;
  fail(SQLE_ERROR,
       "The transaction was rolled back after an error inside the engine; its work is lost. "
       "Roll back before going on");
}

void Connection::endRequest() { checkTransactionKept(); }

void Connection::beforeStatement(bool readonly, bool ddl, bool temp) {
  if (aborted_) fail(SQLE_ERROR, kAbortedText);
  checkTransactionKept();
  if (ddl && !temp) {
    if (inSchemaChange_) return;
    // Schema changes commit the work before them and commit themselves.
    if (!sqlite3_get_autocommit(db_)) exec("COMMIT");
    txnAtStart_ = writeAtStart_ = began_ = false;
    return;
  }
  if (!options_.chained || !sqlite3_get_autocommit(db_)) return;
  if (!readonly) {
    exec("BEGIN IMMEDIATE");
    began_ = true;
  } else if (options_.isolation >= 2) {
    exec("BEGIN");
  }
}

void Connection::afterStatement(bool) {}

void Connection::beginReadTransaction() {
  if (options_.chained && sqlite3_get_autocommit(db_)) exec("BEGIN");
}

void Connection::lockForWrite() {
  if (sqlite3_get_autocommit(db_)) {
    exec("BEGIN IMMEDIATE");
    began_ = true;
    return;
  }
  if (sqlite3_txn_state(db_, "main") != SQLITE_TXN_WRITE) {
    // A statement that writes takes the write lock even when it changes no row.
    std::string sql = std::string("UPDATE ") + kInfoTable + " SET value = value WHERE 0";
    exec(sql.c_str());
  }
}

void Connection::commit() {
  // Work written before this request whose transaction is gone is lost: never a commit.
  if (!aborted_ && !userTxn_ && writeAtStart_ && !began_ && sqlite3_get_autocommit(db_)) aborted_ = true;
  endsTxn_ = true;
  if (aborted_) {
    aborted_ = false;
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
    fail(SQLE_ERROR, kAbortedText);
  }
  if (!sqlite3_get_autocommit(db_)) exec("COMMIT");
}

void Connection::schemaChange(const std::function<void()> &work) {
  beforeStatement(false, true, false);
  exec("BEGIN IMMEDIATE");
  inSchemaChange_ = true;
  try {
    work();
    inSchemaChange_ = false;
    exec("COMMIT");
  } catch (...) {
    inSchemaChange_ = false;
    if (!sqlite3_get_autocommit(db_)) {
      engineSql_ = true;
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      engineSql_ = false;
    }
    throw;
  }
}

void Connection::rollback() {
  endsTxn_ = true;
  aborted_ = false;
  if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
}

void Connection::beginPrepare() {
  preparing_ = true;
  reads_.clear();
}

std::vector<std::pair<std::string, std::string>> Connection::endPrepare() {
  preparing_ = false;
  std::vector<std::pair<std::string, std::string>> out;
  out.swap(reads_);
  return out;
}

int Connection::authorize(void *self, int action, const char *a, const char *b, const char *, const char *inner) {
  auto *c = static_cast<Connection *>(self);
  const bool engine = c->engineSql_ || inEngineSql(c->db_);
  // A user's own COMMIT, ROLLBACK or RELEASE ends transactions the engine does not see end.
  if (!engine && (action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT)) c->userTxn_ = true;
  const int verdict = authorizeAction(c->dba_, engine, action, a, b, inner);
  if (verdict == SQLITE_OK && action == SQLITE_READ && !engine && c->preparing_ && a && b && !inner)
    c->reads_.emplace_back(a, b);
  return verdict;
}

void Connection::beginRequest() {
  // Another connection may have granted or revoked DBA: the authority is read
  // again whenever the file changed, so a revocation holds at once.
  unsigned version = 0;
  // Only between transactions: a read that fails inside one could take the
  // transaction with it. A failed read keeps the authority and is tried again.
  bool dba = dba_;
  if (sqlite3_get_autocommit(db_) &&
      sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK && version != dataVersion_ &&
      readUserIsDba(db_, userId_, dba)) {
    dataVersion_ = version;
    if (dba != dba_) setAuthority(dba);
  }
  cancel_ = false;
  lastWait_ = std::chrono::steady_clock::now();
  txnAtStart_ = !sqlite3_get_autocommit(db_);
  writeAtStart_ = sqlite3_txn_state(db_, "main") == SQLITE_TXN_WRITE;
  began_ = false;
  endsTxn_ = false;
}

bool Connection::requestFailed() {
  if (aborted_ || !txnAtStart_ || endsTxn_ || !sqlite3_get_autocommit(db_)) return false;
  aborted_ = true;
  return true;
}

void Connection::cancel() {
  cancel_ = true;
  sqlite3_interrupt(db_);
}

void Connection::fireWait() {
  SQL_CALLBACK fn = callback(DB_CALLBACK_WAIT);
  if (!fn) return;
  auto now = std::chrono::steady_clock::now();
  if (now - lastWait_ < std::chrono::milliseconds(kWaitIntervalMs)) return;
  lastWait_ = now;
  reinterpret_cast<void (*)(SQLCA *)>(fn)(state_.ca);
}

int Connection::progress(void *self) {
  auto *c = static_cast<Connection *>(self);
  if (c->cancel_.load() || c->dropped_.load()) return 1;
  c->fireWait();
  return c->cancel_.load() ? 1 : 0;
}

int Connection::busy(void *self, int count) {
  auto *c = static_cast<Connection *>(self);
  if (c->cancel_.load() || c->dropped_.load() || !c->options_.blocking) return 0;
  const int limit = c->options_.blockingTimeout > 0 ? c->options_.blockingTimeout : kDefaultWaitMs;
  const int step = count < 10 ? 1 : 10;
  const int waited = count < 10 ? count : 10 + (count - 10) * 10;
  if (waited >= limit) return 0;
  c->fireWait();
  std::this_thread::sleep_for(std::chrono::milliseconds(step));
  return c->cancel_.load() ? 0 : 1;
}

std::pair<std::string, std::string> Connection::normalizeOption(const std::string &name, const std::string &value) {
  const OptionDef *o = findOption(name);
  if (!o) fail(SQLE_INVALID_OPTION, "'" + name.substr(0, 128) + "'");
  std::string v = value;
  auto bad = [&]() { fail(SQLE_INVALID_OPTION_SETTING, "'" + std::string(o->name) + "'"); };
  switch (o->kind) {
    case OptKind::OnOff: {
      std::string u;
      for (char ch : v) u += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (u == "ON" || u == "YES" || u == "TRUE" || u == "1")
        v = "ON";
      else if (u == "OFF" || u == "NO" || u == "FALSE" || u == "0")
        v = "OFF";
      else
        bad();
      break;
    }
    case OptKind::Isolation:
      if (v.size() != 1 || v[0] < '0' || v[0] > '3') bad();
      break;
    case OptKind::Count:
      if (v.empty() || v.size() > 9 ||
          !std::all_of(v.begin(), v.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }))
        bad();
      break;
    case OptKind::Text:
      if (v.size() > 128) bad();
      break;
  }
  return {o->name, v};
}

void Connection::setOption(const std::string &name, const std::string &value) {
  const auto [n, v] = normalizeOption(name, value);
  options_.values[n] = v;
  if (n == "isolation_level")
    options_.isolation = v[0] - '0';
  else if (n == "row_counts")
    options_.rowCounts = v == "ON";
  else if (n == "blocking")
    options_.blocking = v == "ON";
  else if (n == "blocking_timeout")
    options_.blockingTimeout = std::stoi(v);
  else if (n == "chained") {
    options_.chained = v == "ON";
    if (!options_.chained) commit();  // leaving chained mode ends the open transaction
  }
}

void Connection::storeOption(const std::string &user, const std::string &name, const std::string &value) {
  const auto [n, v] = normalizeOption(name, value);
  const std::string who = user.empty() ? user_ : user;
  if (!dba_ && strcasecmp(who.c_str(), user_.c_str()) != 0)
    fail(SQLE_PERMISSION_DENIED, "only a DBA can set permanent options for another user or PUBLIC");
  // A permanent setting commits like a schema change and lasts beyond the connection.
  commit();
  exec((std::string("CREATE TABLE IF NOT EXISTS ") + kOptionTable +
        " (user TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE, value TEXT, PRIMARY KEY (user, name))")
           .c_str());
  engineSql_ = true;
  sqlite3_stmt *st = nullptr;
  const std::string sql = std::string("INSERT OR REPLACE INTO ") + kOptionTable + " VALUES (?, ?, ?)";
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(st, 1, who.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, n.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, v.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db_);
  }
  sqlite3_finalize(st);
  engineSql_ = false;
  if (rc != SQLITE_OK) throwSqlite(db_, rc);
  if (strcasecmp(who.c_str(), user_.c_str()) == 0 || strcasecmp(who.c_str(), "PUBLIC") == 0) setOption(n, v);
}

void Connection::loadStoredOptions() {
  engineSql_ = true;
  sqlite3_stmt *st = nullptr;
  // PUBLIC settings first, the user's own override them.
  const std::string sql = std::string("SELECT name, value FROM ") + kOptionTable +
                          " WHERE user = 'PUBLIC' OR user = ? ORDER BY user <> 'PUBLIC'";
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, user_.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::pair<std::string, std::string>> rows;
    while (sqlite3_step(st) == SQLITE_ROW)
      rows.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)),
                        reinterpret_cast<const char *>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    engineSql_ = false;
    for (const auto &r : rows) {
      try {
        setOption(r.first, r.second);
      } catch (const SqlError &) {
        // A setting an older engine stored and this one no longer knows.
      }
    }
  }
  engineSql_ = false;
}

std::string Connection::getOption(const std::string &name) const {
  const OptionDef *o = findOption(name);
  if (!o) fail(SQLE_INVALID_OPTION, "'" + name.substr(0, 128) + "'");
  return options_.values.at(o->name);
}

SQL_CALLBACK Connection::callback(int kind) const {
  if (kind < 0 || kind >= 16) return nullptr;
  return state_.callbacks[kind];
}

void Connection::fireMessage(unsigned short type, int32_t code, const std::string &text) {
  SQL_CALLBACK fn = callback(DB_CALLBACK_MESSAGE);
  if (!fn) return;
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back(0);
  const auto len = static_cast<unsigned short>(std::min<size_t>(text.size(), 65535));
  reinterpret_cast<void (*)(SQLCA *, unsigned short, int32_t, unsigned short, char *)>(fn)(state_.ca, type, code, len,
                                                                                           buf.data());
}

void Connection::fireDebug(const std::string &text) {
  SQL_CALLBACK fn = callback(DB_CALLBACK_DEBUG_MESSAGE);
  if (!fn || !debug_) return;
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back(0);
  reinterpret_cast<void (*)(SQLCA *, char *)>(fn)(state_.ca, buf.data());
}

}  // namespace dblib
