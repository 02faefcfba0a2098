/* SqliteConnection.h: a connection of the engine over SQLite.
 *
 * It owns its sqlite3 handle and runs its transactions in chained mode.
 * Every SQL text enters the engine through compile(), and every prepared
 * statement runs through execute() or a cursor's open(). Each connection owns
 * its front end (the dialect session: lexer, statement skeleton, rewrites,
 * procedure interpreter), made on first use and gone before the SQLite handle
 * closes. SQLite's authorizer, progress and busy handlers report here.
 */
#ifndef QOR_DBLIB_SQLITECONNECTION_H
#define QOR_DBLIB_SQLITECONNECTION_H

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dblib/Connection.h"
#include "dblib/Errors.h"
#include "dblib/StatementCache.h"

namespace dblib {

class DialectSession;

/* EXPLAIN QUERY PLAN of SQLite text, one line per plan step, indented by depth. */
SqlError explainPlan(sqlite3 *db, const std::string &sql, std::string &plan);

/* What a read of the connection could see has not changed while its stamp is
 * the same: no other connection committed to the file, this one changed no
 * row, rolled nothing back and changed no schema. */
struct ChangeStamp {
  unsigned dataVersion = 0;
  int64_t changes = -1;
  uint64_t local = 0;
  bool operator==(const ChangeStamp &) const = default;
};

class SqliteConnection : public Connection {
 public:
  SqliteConnection(SqlcaState &state, std::shared_ptr<Database> db, sqlite3 *handle, std::string user,
                   std::string name);
  ~SqliteConnection() override;

  sqlite3 *db() const { return db_; }
  /* The user's identity and authority, recorded at logon. */
  void setIdentity(int userId, bool dba);
  /* Reads the user's authority again (after GRANT/REVOKE DBA). */
  void refreshAuthority();
  void setAuthority(bool dba);

  std::unique_ptr<Statement> compile(const std::string &sql) override;
  /* Statements kept for a later compile of their text (StatementCache.h). */
  const StatementCache &statementCache() const { return cache_; }

  /* Chained transactions: called before every statement runs. */
  void beforeStatement(bool readonly, bool ddl, bool temp);
  void afterStatement(bool ddl);
  /* See ChangeStamp: lets the engine keep answers (row estimates) while they hold. */
  ChangeStamp changeStamp() const;
  void lockForWrite() override;
  void beginReadTransaction() override;
  void commit() override;
  void rollback() override;
  /* Runs a schema change and the engine's bookkeeping for it as one
   * transaction: the work before it is committed first, as for every schema
   * change, and nothing of it stays when work throws. */
  void schemaChange(const std::function<void()> &work);
  bool inSchemaChange() const { return inSchemaChange_; }

  /* The authorizer records what a statement reads while it is prepared. */
  void beginPrepare();
  std::vector<std::pair<std::string, std::string>> endPrepare();

  void storeOption(const std::string &user, const std::string &name, const std::string &value) override;
  /* Applies the stored PUBLIC and own settings; called once after connecting. */
  void loadStoredOptions();

  std::string explain(const Statement &st) override;

  void beginRequest() override;
  void endRequest() override;
  bool requestFailed() override;
  void cancel() override;
  void drop() override;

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
  void retireStatement(std::unique_ptr<Statement> st) override;
  /* The epoch of what plans read now; a new one empties the cache. */
  uint64_t planEpoch();
  std::unique_ptr<Statement> compileText(const std::string &sql);

  sqlite3 *db_;
  unsigned dataVersion_ = 0;  // of the file when the authority was read
  bool preparing_ = false;
  bool engineSql_ = false;
  std::vector<std::pair<std::string, std::string>> reads_;
  bool txnAtStart_ = false;    // a transaction was open when the request began
  bool writeAtStart_ = false;  // ... and it had written
  bool began_ = false;         // the request began a write transaction
  bool userTxn_ = false;       // user SQL ends transactions itself (COMMIT, RELEASE ...)
  bool endsTxn_ = false;       // the request commits or rolls back
  bool aborted_ = false;       // the transaction was rolled back by an error
  bool inSchemaChange_ = false;
  std::chrono::steady_clock::time_point lastWait_;
  std::unique_ptr<DialectSession> session_;
  bool sessionUninstalled_ = false;
  uint64_t localChanges_ = 0;  // rollbacks and schema changes of this connection
  struct PlanStamp {
    uint64_t generation = 0, local = 0;
    int userId = 0;
    bool dba = false;
    bool operator==(const PlanStamp &) const = default;
  };
  PlanStamp planStamp_;
  uint64_t planEpoch_ = 0;
  StatementCache cache_;
};

}  // namespace dblib

#endif
