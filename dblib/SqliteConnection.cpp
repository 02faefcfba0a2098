/* SqliteConnection.cpp: chained transactions, requests, permanent options and
 * SQLite's handlers of a connection over SQLite. */
#include "dblib/SqliteConnection.h"

#include <cstring>
#include <map>
#include <thread>

#include "dblib/Authorization.h"
#include "dblib/CreateDatabase.h"
#include "dblib/Cursor.h"
#include "dblib/DialectEngine.h"
#include "dblib/DialectSession.h"
#include "dblib/Engine.h"
#include "dblib/Errors.h"
#include "dblib/SqliteError.h"
#include "dblib/SqliteStatement.h"
#include "dblib/Users.h"

namespace dblib {
namespace {

// Used by busy() as the limit on summed sleeps, not on elapsed time.
constexpr int kDefaultWaitMs = 5000;  // lock wait when blocking_timeout is 0
constexpr int kWaitIntervalMs = 100;  // how often the wait callback fires

constexpr const char *kAbortedText =
    "The transaction was rolled back after an earlier error; roll back before going on";

}  // namespace

// Takes over the handle, which the destructor closes. The handlers get this as their context
// pointer, so the object must stay at one address as long as the handle can call back.
SqliteConnection::SqliteConnection(SqlcaState &state, std::shared_ptr<Database> db, sqlite3 *handle, std::string user,
                                   std::string name)
    : Connection(state, std::move(db), std::move(user), std::move(name)), db_(handle) {
  sqlite3_set_authorizer(db_, &SqliteConnection::authorize, this);
  sqlite3_progress_handler(db_, 1000, &SqliteConnection::progress, this);
  sqlite3_busy_handler(db_, &SqliteConnection::busy, this);
  // A rollback can undo a schema change, so it moves localChanges_; planEpoch() then drops cached
  // plans and changeStamp() differs. The hook also fires when SQLite rolls back by itself.
  sqlite3_rollback_hook(db_, [](void *self) { ++static_cast<SqliteConnection *>(self)->localChanges_; }, this);
  // engineSql_ tells authorize() that the statement is the engine's own, not the user's.
  engineSql_ = true;
  sqlite3_exec(db_, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
  engineSql_ = false;
  lastWait_ = std::chrono::steady_clock::now();
}

// Whatever holds prepared statements goes first, then the session, then the open transaction, and
// the handle last.
SqliteConnection::~SqliteConnection() {
  clearPrincipal(db_);
  lastCursor_ = nullptr;
  cursors_.clear();
  statements_.clear();
  cache_.clear();
  // The front end's statements and functions go before the handle they live on.
  session_.reset();
  if (db_ && !sqlite3_get_autocommit(db_)) {
    engineSql_ = true;
    // Calls sqlite3_exec directly because exec() throws on an error, which a destructor must not
    // do.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(db_);
}

void SqliteConnection::setIdentity(int userId, bool dba) {
  userId_ = userId;
  dba_ = dba;
  setPrincipal(db_, userId_, dba_);
}

// When the read fails, the authority in force stays as it is.
void SqliteConnection::refreshAuthority() {
  bool dba = dba_;
  if (readUserIsDba(db_, userId_, dba)) setAuthority(dba);
}

// dba_ is part of the plan stamp, so a change here also retires cached plans at the next compile.
// The session may not exist yet.
void SqliteConnection::setAuthority(bool dba) {
  setIdentity(userId_, dba);
  if (session_) session_->setUser(userId_, dba_);
}

std::unique_ptr<Statement> SqliteConnection::compile(const std::string &sql) {
  // SQLite stops reading at a NUL, so the text behind it would be ignored without an error.
  if (sql.find('\0') != std::string::npos) fail(SQLE_INVALID_STATEMENT, "the statement text holds a NUL character");
  if (isUtilityConnection(*this)) return utilityStatement(*this, sql);
  if (std::unique_ptr<Statement> st = authorityStatement(*this, sql)) return st;
  // The epoch is read before compiling and used for the tag as well. If compiling itself moves the
  // stamp, the statement carries the older epoch and not one it was not compiled under.
  const uint64_t epoch = planEpoch();
  if (std::unique_ptr<Statement> st = cache_.take(sql, epoch)) return st;
  std::unique_ptr<Statement> st = compileText(sql);
  StatementCache::tag(*st, sql, epoch);
  return st;
}

// Compares all that a compiled plan depends on here: the session's generation, local schema
// changes and rollbacks, the user and the DBA right. If one differs from the last call, the epoch
// goes up by one and the cached statements are dropped.
uint64_t SqliteConnection::planEpoch() {
  const PlanStamp now{dialectSession(*this).planGeneration(), localChanges_, userId_, dba_};
  if (now != planStamp_) {
    planStamp_ = now;
    ++planEpoch_;
    cache_.clear();
  }
  return planEpoch_;
}

void SqliteConnection::retireStatement(std::unique_ptr<Statement> st) { cache_.keep(std::move(st)); }

std::unique_ptr<Statement> SqliteConnection::compileText(const std::string &sql) {
  try {
    std::string text = sql;
    // The front end works on a copy, so sql keeps the user's text for masking in the handler
    // below.
    if (std::unique_ptr<Statement> st = frontEnd(*this, text)) return st;
    // SQLite prepares a blank text to no statement without reporting an error, so it is refused
    // here.
    bool blank = true;
    for (char c : text)
      if (!std::isspace(static_cast<unsigned char>(c))) blank = false;
    if (blank) fail(SQLE_INVALID_STATEMENT, "the statement text is empty");
    return makeSqliteStatement(*this, text);
  } catch (const SqlError &e) {
    // A GRANT carries a password: its error never shows it.
    const std::string masked = maskSecrets(sql, e.what());
    // Rethrows the original exception when nothing was masked; otherwise a new one keeps its code.
    if (masked == e.what()) throw;
    throw SqlError(e.code, masked);
  }
}

// Clears engineSql_ rather than restoring it, before any throw. Code that sets the flag itself
// must do so after its last call to exec().
void SqliteConnection::exec(const char *sql) {
  engineSql_ = true;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  engineSql_ = false;
  if (rc != SQLITE_OK) throwSqlite(db_, rc);
}

// SQLite can roll back a whole transaction on its own, for example on a full disk, and is then in
// autocommit mode again. That counts as a loss only if the transaction held or was opened for
// writes and neither the user nor this request ended it. Later statements are then refused until
// commit() or rollback() clears aborted_.
void SqliteConnection::checkTransactionKept() {
  if (userTxn_ || endsTxn_ || (!writeAtStart_ && !began_) || !sqlite3_get_autocommit(db_)) return;
  writeAtStart_ = began_ = false;
  aborted_ = true;
  fail(SQLE_ERROR,
       "The transaction was rolled back after an error inside the engine; its work is lost. "
       "Roll back before going on");
}

// beforeStatement() finds a loss caused by the statement before it; this call covers the last
// statement of the request.
void SqliteConnection::endRequest() { checkTransactionKept(); }

// Must run before each statement, since it opens the transaction of chained mode. DDL on temporary
// objects moves localChanges_ but commits nothing and goes on to the chained rules.
void SqliteConnection::beforeStatement(bool readonly, bool ddl, bool temp) {
  if (aborted_) fail(SQLE_ERROR, kAbortedText);
  checkTransactionKept();
  if (ddl) ++localChanges_;
  if (ddl && !temp) {
    // schemaChange() already holds the transaction; a COMMIT here would end it halfway.
    if (inSchemaChange_) return;
    // Schema changes commit the work before them and commit themselves.
    if (!sqlite3_get_autocommit(db_)) exec("COMMIT");
    // With these left set, checkTransactionKept() would take the deliberate COMMIT for a lost
    // transaction.
    txnAtStart_ = writeAtStart_ = began_ = false;
    return;
  }
  if (!options_.chained || !sqlite3_get_autocommit(db_)) return;
  if (!readonly) {
    // Takes the write lock at once, so waiting happens here. Upgrading from a read lock later can
    // fail as busy without the busy handler being asked.
    exec("BEGIN IMMEDIATE");
    began_ = true;
  } else if (options_.isolation >= 2) {
    exec("BEGIN");
  }
}

void SqliteConnection::afterStatement(bool) {}

// Two equal stamps mean no change seen: the data version follows commits to the file, total
// changes count this connection's rows even before a commit, and localChanges_ adds DDL and
// rollbacks.
ChangeStamp SqliteConnection::changeStamp() const {
  ChangeStamp s;
  sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &s.dataVersion);
  s.changes = sqlite3_total_changes64(db_);
  s.local = localChanges_;
  return s;
}

void SqliteConnection::beginReadTransaction() {
  if (options_.chained && sqlite3_get_autocommit(db_)) exec("BEGIN");
}

// Opens a transaction even when chained mode is off. Inside a read transaction it upgrades the
// lock, and exec() throws if that is refused.
void SqliteConnection::lockForWrite() {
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

void SqliteConnection::commit() {
  // Work written before this request whose transaction is gone is lost: never a commit.
  if (!aborted_ && !userTxn_ && writeAtStart_ && !began_ && sqlite3_get_autocommit(db_)) aborted_ = true;
  // Marks the end as intended, so later checks in this request do not report a loss.
  endsTxn_ = true;
  // A commit of an aborted transaction rolls back what is left and fails, but clears the state, so
  // the next statement can run.
  if (aborted_) {
    aborted_ = false;
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
    fail(SQLE_ERROR, kAbortedText);
  }
  if (!sqlite3_get_autocommit(db_)) exec("COMMIT");
}

// Runs work in a transaction of its own, after beforeStatement() has committed what was open.
// Calls cannot nest: SQLite refuses a BEGIN inside a transaction.
void SqliteConnection::schemaChange(const std::function<void()> &work) {
  beforeStatement(false, true, false);
  exec("BEGIN IMMEDIATE");
  inSchemaChange_ = true;
  try {
    work();
    inSchemaChange_ = false;
    exec("COMMIT");
  } catch (...) {
    inSchemaChange_ = false;
    // SQLite may have rolled back already, and a second ROLLBACK would be an error. The direct
    // call keeps a failing rollback from replacing the exception being rethrown.
    if (!sqlite3_get_autocommit(db_)) {
      engineSql_ = true;
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      engineSql_ = false;
    }
    throw;
  }
}

// Clears aborted_ even when no transaction is left, which is the way back to work after a loss.
void SqliteConnection::rollback() {
  endsTxn_ = true;
  aborted_ = false;
  if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
}

// Between this call and endPrepare(), authorize() collects the table and column pairs the user's
// SQL reads.
void SqliteConnection::beginPrepare() {
  preparing_ = true;
  reads_.clear();
}

std::vector<std::pair<std::string, std::string>> SqliteConnection::endPrepare() {
  preparing_ = false;
  std::vector<std::pair<std::string, std::string>> out;
  out.swap(reads_);
  return out;
}

// SQLite calls this while preparing a statement, so userTxn_ is set at prepare time, before the
// statement runs.
int SqliteConnection::authorize(void *self, int action, const char *a, const char *b, const char *, const char *inner) {
  auto *c = static_cast<SqliteConnection *>(self);
  const bool engine = c->engineSql_ || inEngineSql(c->db_);
  // A user's own COMMIT, ROLLBACK or RELEASE ends transactions the engine does not see end.
  if (!engine && (action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT)) c->userTxn_ = true;
  const int verdict = authorizeAction(c->dba_, engine, action, a, b, inner);
  // inner names the view or trigger an access comes from; such reads are left out, so only columns
  // the statement names directly are kept. Repeated reads stay in the list.
  if (verdict == SQLITE_OK && action == SQLITE_READ && !engine && c->preparing_ && a && b && !inner)
    c->reads_.emplace_back(a, b);
  return verdict;
}

void SqliteConnection::beginRequest() {
  // Another connection may have granted or revoked DBA: the authority is read
  // again whenever the file changed, so a revocation holds at once.
  unsigned version = 0;
  // Only between transactions: a read that fails inside one could take the
  // transaction with it. A failed read keeps the authority and is tried again.
  bool dba = dba_;
  if (sqlite3_get_autocommit(db_) &&
      sqlite3_file_control(db_, "main", SQLITE_FCNTL_DATA_VERSION, &version) == SQLITE_OK && version != dataVersion_ &&
      readUserIsDba(db_, userId_, dba)) {
    // Stored only after a successful read, so a failed one leaves the versions different and the
    // next request tries again.
    dataVersion_ = version;
    if (dba != dba_) setAuthority(dba);
  }
  // A cancel left from an earlier request must not stop this one.
  cancel_ = false;
  lastWait_ = std::chrono::steady_clock::now();
  // These flags record the state at the start, against which checkTransactionKept(), commit() and
  // requestFailed() judge whether a transaction was lost.
  txnAtStart_ = !sqlite3_get_autocommit(db_);
  writeAtStart_ = sqlite3_txn_state(db_, "main") == SQLITE_TXN_WRITE;
  began_ = false;
  endsTxn_ = false;
}

// Returns true once, when a transaction open at the start has vanished without the request ending
// it. Unlike checkTransactionKept(), it also counts transactions that had only read.
bool SqliteConnection::requestFailed() {
  if (aborted_ || !txnAtStart_ || endsTxn_ || !sqlite3_get_autocommit(db_)) return false;
  aborted_ = true;
  return true;
}

void SqliteConnection::cancel() {
  Connection::cancel();
  // Stops statements already running on the handle; SQLite allows this call from another thread.
  sqlite3_interrupt(db_);
}

void SqliteConnection::drop() {
  Connection::drop();
  sqlite3_interrupt(db_);
}

// Reached from both progress() and busy(), possibly very often, so the callback is limited to one
// call per interval. beginRequest() resets lastWait_, so short requests never fire it.
void SqliteConnection::fireWait() {
  SQL_CALLBACK fn = callback(DB_CALLBACK_WAIT);
  if (!fn) return;
  auto now = std::chrono::steady_clock::now();
  if (now - lastWait_ < std::chrono::milliseconds(kWaitIntervalMs)) return;
  lastWait_ = now;
  reinterpret_cast<void (*)(SQLCA *)>(fn)(state_.ca);
}

// A nonzero result makes SQLite interrupt the statement. cancel_ is read again after fireWait()
// because the application's callback may have cancelled.
int SqliteConnection::progress(void *self) {
  auto *c = static_cast<SqliteConnection *>(self);
  if (c->cancel_.load() || c->dropped_.load()) return 1;
  c->fireWait();
  return c->cancel_.load() ? 1 : 0;
}

// Returning 0 makes SQLite give up with a busy error. The first ten retries sleep 1 ms each, later
// ones 10 ms. With the default limit, count 509 gives 10 + 499 * 10 = 5000 and ends the wait.
int SqliteConnection::busy(void *self, int count) {
  auto *c = static_cast<SqliteConnection *>(self);
  if (c->cancel_.load() || c->dropped_.load() || !c->options_.blocking) return 0;
  const int limit = c->options_.blockingTimeout > 0 ? c->options_.blockingTimeout : kDefaultWaitMs;
  const int step = count < 10 ? 1 : 10;
  const int waited = count < 10 ? count : 10 + (count - 10) * 10;
  if (waited >= limit) return 0;
  c->fireWait();
  std::this_thread::sleep_for(std::chrono::milliseconds(step));
  return c->cancel_.load() ? 0 : 1;
}

void SqliteConnection::storeOption(const std::string &user, const std::string &name, const std::string &value) {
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
    // The error code is taken before the statement is finalized.
    rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db_);
  }
  sqlite3_finalize(st);
  engineSql_ = false;
  if (rc != SQLITE_OK) throwSqlite(db_, rc);
  // A setting for some other user is only stored; one's own or a PUBLIC one also takes effect on
  // this connection now.
  if (strcasecmp(who.c_str(), user_.c_str()) == 0 || strcasecmp(who.c_str(), "PUBLIC") == 0) setOption(n, v);
}

void SqliteConnection::loadStoredOptions() {
  engineSql_ = true;
  sqlite3_stmt *st = nullptr;
  // PUBLIC settings first, the user's own override them.
  const std::string sql = std::string("SELECT name, value FROM ") + kOptionTable +
                          " WHERE user = 'PUBLIC' OR user = ? ORDER BY user <> 'PUBLIC'";
  // The prepare fails when the option table was never created; that simply means no stored
  // options.
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, user_.c_str(), -1, SQLITE_TRANSIENT);
    // Rows are collected first, so the statement is finalized and engineSql_ is off before
    // setOption() runs.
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

// Returns an empty SqlError on success. After an error while stepping, plan may hold part of the
// steps.
SqlError explainPlan(sqlite3 *db, const std::string &sql, std::string &plan) {
  sqlite3_stmt *st = nullptr;
  std::string text = "EXPLAIN QUERY PLAN " + sql;
  if (sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr) != SQLITE_OK) return {SQLE_ERROR, sqlite3_errmsg(db)};
  std::map<int, int> depth;  // step id -> depth
  plan.clear();
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    int id = sqlite3_column_int(st, 0), parent = sqlite3_column_int(st, 1);
    // Parent 0 marks a top step. If step 5 has parent 0 and step 7 has parent 5, their depths are
    // 0 and 1, so step 7 is indented by two spaces.
    int d = parent == 0 ? 0 : depth[parent] + 1;
    depth[id] = d;
    const unsigned char *detail = sqlite3_column_text(st, 3);
    if (!plan.empty()) plan += '\n';
    plan += std::string(static_cast<size_t>(2 * d), ' ') + (detail ? reinterpret_cast<const char *>(detail) : "");
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return {SQLE_ERROR, sqlite3_errmsg(db)};
  return {};
}

std::string SqliteConnection::explain(const Statement &st) {
  // A procedure call has no single SQLite statement to plan, so a fixed text stands in for the
  // plan.
  if (isProcedureCall(st)) return "PROCEDURE CALL (result sets computed at open)";
  std::string plan;
  if (SqlError e = explainPlan(db_, st.text(), plan)) throw e;
  return plan;
}

}  // namespace dblib
