/* Connection.h: one connection of the engine, bound to a SQLCA, as the client
 * part sees it.
 *
 * This is the engine interface behind the entry points: a Connection owns its
 * prepared statements (by number), its cursors (by name), its options and
 * connection variables, and reaches the callbacks of its SQLCA; how SQL text
 * becomes a statement, how transactions run and how requests are interrupted
 * is the backend's (SqliteConnection.h for the engine over SQLite). Nothing
 * here names SQLite: another backend could stand behind the same entry points.
 */
#ifndef QOR_DBLIB_CONNECTION_H
#define QOR_DBLIB_CONNECTION_H

#include <strings.h>

#include <atomic>
#include <map>
#include <memory>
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
  bool closeOnEndTrans = false;
  bool blocking = true;
  int blockingTimeout = 0;  // milliseconds; 0: the engine's default wait
  bool chained = true;
  std::map<std::string, std::string, CaseLess> values;  // every option as text
};

class Connection {
 public:
  Connection(SqlcaState &state, std::shared_ptr<Database> db, std::string user, std::string name);
  virtual ~Connection();
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;

  SQLCA *sqlca() const { return state_.ca; }
  SqlcaState &state() { return state_; }
  const std::string &user() const { return user_; }
  int userId() const { return userId_; }
  bool isDba() const { return dba_; }
  const std::string &name() const { return name_; }
  Database &database() const { return *database_; }

  /* Every SQL text becomes a statement here. */
  virtual std::unique_ptr<Statement> compile(const std::string &sql) = 0;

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

  /* Chained transactions. */
  virtual void lockForWrite() = 0;
  /* Starts a transaction that keeps its read snapshot (chained mode only). */
  virtual void beginReadTransaction() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;

  void setOption(const std::string &name, const std::string &value);
  /* A permanent setting for a user (empty: this connection's user; PUBLIC: all). */
  virtual void storeOption(const std::string &user, const std::string &name, const std::string &value) = 0;
  /* The option's own name and its value in canonical form; throws for bad ones. */
  static std::pair<std::string, std::string> normalizeOption(const std::string &name, const std::string &value);
  std::string getOption(const std::string &name) const;
  const Options &options() const { return options_; }

  std::map<std::string, ConnectionVariable, CaseLess> &variables() { return variables_; }
  Value resolve(const Value &v) const;

  /* The plan of a cursor's statement as text (dbpp_explain). */
  virtual std::string explain(const Statement &st) = 0;

  SQL_CALLBACK callback(int kind) const;
  void fireMessage(unsigned short type, int32_t code, const std::string &text);
  void fireDebug(const std::string &text);
  void setDebug(bool on) { debug_ = on; }

  /* Request control: cancellation and the wait callback. */
  virtual void beginRequest() = 0;
  /* Called when a request succeeded: fails it when the write transaction it
   * found or began has vanished (the backend rolled it back on an error that
   * was not reported), so that no later commit reports the lost work as done. */
  virtual void endRequest() = 0;
  /* Called when a request fails. A backend may end the whole transaction on
   * some errors (I/O, full disk); true when that has just happened: the
   * connection then refuses further work and commits until the client rolls
   * back, so no later commit can report the lost work as done. */
  virtual bool requestFailed() = 0;
  /* Ends the running request with -299. */
  virtual void cancel() { cancel_ = true; }
  bool cancelled() const { return cancel_.load(); }
  bool dropped() const { return dropped_.load(); }
  /* The engine drops the connection: a running request ends, later ones answer -308. */
  virtual void drop() { dropped_ = true; }

 protected:
  /* A statement the client dropped (or replaced by number): a backend may keep
   * it for a later compile of the same text; the base destroys it. */
  virtual void retireStatement(std::unique_ptr<Statement>) {}

  SqlcaState &state_;
  std::shared_ptr<Database> database_;
  std::string user_, name_;
  int userId_ = 0;
  bool dba_ = false;
  std::map<int16_t, std::unique_ptr<Statement>> statements_;
  std::map<std::string, std::unique_ptr<Cursor>, CaseLess> cursors_;
  Cursor *lastCursor_ = nullptr;  // the cursor found last (cursors are never removed)
  std::map<std::string, ConnectionVariable, CaseLess> variables_;
  Options options_;
  bool debug_ = false;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> dropped_{false};

 private:
  Cursor *findCursor(const std::string &name);
  int16_t nextNumber_ = 1;
};

}  // namespace dblib

#endif
