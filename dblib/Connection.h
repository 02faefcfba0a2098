/* Connection.h: one connection of the embedded engine, bound to a SQLCA.
 *
 * A Connection owns its sqlite3 handle, its prepared statements (by number),
 * its cursors (by name), its options and connection variables, and runs its
 * transactions in chained mode. Every SQL text enters the engine through
 * compile(), and every prepared statement runs through execute() or a cursor's
 * open(). Each connection owns its front end (the dialect session: lexer,
 * statement skeleton, rewrites, procedure interpreter), made on first use and
 * gone before the SQLite handle closes. Callbacks live per SQLCA (SqlcaState) and are reached
 * through the connection.
 */
#ifndef QOR_DBLIB_CONNECTION_H
#define QOR_DBLIB_CONNECTION_H

#include <sqlite3.h>
#include <strings.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dblib/Statement.h"
#include "dblib/Types.h"
#include "dblib/dblib.h"

namespace dblib {

class Cursor;
class Database;

struct CaseLess {
  bool operator()(const std::string &a, const std::string &b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

/* What the engine keeps per SQLCA: callbacks (registered before or after a
 * connect), the connection, the last message text and the request state. */
struct SqlcaState {
  SQLCA *ca = nullptr;
  SQL_CALLBACK callbacks[16] = {};
  std::shared_ptr<class Connection> conn;
  std::string message;                   // full text of the last error or warning
  int32_t messageCode = 0;               // the code that message belongs to
  bool dropped = false;                  // the engine dropped the connection: calls answer -308
  std::shared_ptr<class Backup> backup;  // a running db_backup
  std::atomic<bool> busy{false};         // a request runs on this SQLCA
};

struct ConnectionVariable {
  SqlType type;
  Value value;
  /* The bytes of a text or binary value when the dialect session holds them
   * (value then keeps the type, no bytes): a long value uploaded in chunks
   * lives in one buffer. */
  const std::string *bytes = nullptr;
  Cell cell() const {
    Cell c = value.cell();
    if (bytes) {
      c.p = bytes->data();
      c.n = static_cast<int>(bytes->size());
    }
    return c;
  }
};

struct Options {
  int isolation = 0;
  bool rowCounts = false;
  bool blocking = true;
  int blockingTimeout = 0;  // milliseconds; 0: the engine's default wait
  bool chained = true;
  std::map<std::string, std::string, CaseLess> values;  // every option as text
};

class DialectSession;

class Connection {
 public:
  Connection(SqlcaState &state, std::shared_ptr<Database> db, sqlite3 *handle, std::string user, std::string name);
  ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  sqlite3 *db() const { return db_; }
  SQLCA *sqlca() const { return state_.ca; }
  SqlcaState &state() { return state_; }
  const std::string &user() const { return user_; }
  /* The user's identity and authority, recorded at logon. */
  void setIdentity(int userId, bool dba);
  int userId() const { return userId_; }
  bool isDba() const { return dba_; }
  /* Reads the user's authority again (after GRANT/REVOKE DBA). */
  void refreshAuthority();
  void setAuthority(bool dba);
  const std::string &name() const { return name_; }
  Database &database() const { return *database_; }

  /* Every SQL text becomes a statement here. */
  std::unique_ptr<Statement> compile(const std::string &sql);

  /* Prepared statements by number; an offered number is reused. */
  int16_t addStatement(int16_t offered, std::unique_ptr<Statement> st);
  Statement &statement(int16_t number);
  void dropStatement(int16_t number);

  /* Cursors by name (case-insensitive). */
  Cursor &declareCursor(const std::string &name, int16_t statement, int options);
  Cursor &cursor(const std::string &name);
  void closeAllCursors();

  /* Every prepared statement runs here: rows changed, or *code = 100. */
  int64_t execute(Statement &st, const std::vector<Value> &in, std::vector<Value> *out, int32_t *code);
  /* The values of an input descriptor for st, DT_VARIABLE references
   * resolved; exactly one per host variable of st (-188 otherwise). */
  std::vector<Value> inputValues(const SQLDA *da, const Statement &st);

  /* Chained transactions: called before every statement runs. */
  void beforeStatement(bool readonly, bool ddl, bool temp);
  void afterStatement(bool ddl);
  void lockForWrite();
  /* Starts a transaction that keeps its read snapshot (chained mode only). */
  void beginReadTransaction();
  void commit();
  void rollback();
  /* Runs a schema change and the engine's bookkeeping for it as one
   * transaction: the work before it is committed first, as for every schema
   * change, and nothing of it stays when work throws. */
  void schemaChange(const std::function<void()> &work);
  bool inSchemaChange() const { return inSchemaChange_; }

  /* The authorizer records what a statement reads while it is prepared. */
  void beginPrepare();
  std::vector<std::pair<std::string, std::string>> endPrepare();

  void setOption(const std::string &name, const std::string &value);
  /* A permanent setting for a user (empty: this connection's user; PUBLIC: all). */
  void storeOption(const std::string &user, const std::string &name, const std::string &value);
  /* Applies the stored PUBLIC and own settings; called once after connecting. */
  void loadStoredOptions();
  /* The option's own name and its value in canonical form; throws for bad ones. */
  static std::pair<std::string, std::string> normalizeOption(const std::string &name, const std::string &value);
  std::string getOption(const std::string &name) const;
  const Options &options() const { return options_; }

  std::map<std::string, ConnectionVariable, CaseLess> &variables() { return variables_; }
  Value resolve(const Value &v) const;

  SQL_CALLBACK callback(int kind) const;
  void fireMessage(unsigned short type, int32_t code, const std::string &text);
  void fireDebug(const std::string &text);
  void setDebug(bool on) { debug_ = on; }

  /* Request control: cancellation and the wait callback. */
  void beginRequest();
  /* Called when a request succeeded: fails it when the write transaction it
   * found or began has vanished (SQLite rolled it back on an error that was
   * not reported), so that no later commit reports the lost work as done. */
  void endRequest();
  /* Called when a request fails. SQLite ends the whole transaction on some
   * errors (I/O, full disk); true when that has just happened: the connection
   * then refuses further work and commits until the client rolls back, so no
   * later commit can report the lost work as done. */
  bool requestFailed();
  void cancel();
  bool cancelled() const { return cancel_.load(); }
  bool dropped() const { return dropped_.load(); }
  void markDropped() { dropped_ = true; }

  /* The connection's front end; see DialectEngine.h. */
  std::unique_ptr<DialectSession> &sessionSlot() { return session_; }
  /* True while the front end's catalog could not be installed (retried later). */
  bool &sessionUninstalled() { return sessionUninstalled_; }

 private:
  static int authorize(void *self, int action, const char *a, const char *b, const char *dbname, const char *trigger);
  static int progress(void *self);
  static int busy(void *self, int count);
  void exec(const char *sql);
  void fireWait();
  void checkTransactionKept();

  SqlcaState &state_;
  std::shared_ptr<Database> database_;
  sqlite3 *db_;
  std::string user_, name_;
  int userId_ = 0;
  bool dba_ = false;
  unsigned dataVersion_ = 0;  // of the file when the authority was read
  std::map<int16_t, std::unique_ptr<Statement>> statements_;
  std::map<std::string, std::unique_ptr<Cursor>, CaseLess> cursors_;
  std::map<std::string, ConnectionVariable, CaseLess> variables_;
  Options options_;
  int16_t nextNumber_ = 1;
  bool preparing_ = false;
  bool engineSql_ = false;
  bool debug_ = false;
  std::vector<std::pair<std::string, std::string>> reads_;
  std::atomic<bool> cancel_{false};
  bool txnAtStart_ = false;    // a transaction was open when the request began
  bool writeAtStart_ = false;  // ... and it had written
  bool began_ = false;         // the request began a write transaction
  bool userTxn_ = false;       // user SQL ends transactions itself (COMMIT, RELEASE ...)
  bool endsTxn_ = false;       // the request commits or rolls back
  bool aborted_ = false;       // the transaction was rolled back by an error
  bool inSchemaChange_ = false;
  std::atomic<bool> dropped_{false};
  std::chrono::steady_clock::time_point lastWait_;
  std::unique_ptr<DialectSession> session_;
  bool sessionUninstalled_ = false;
};

}  // namespace dblib

#endif
