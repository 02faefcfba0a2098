// DialectSession: the dialect, the catalog and the procedure language of one
// connection, over its SQLite handle.
//
// The engine hands every SQL text to plan() before SQLite sees it. An ordinary
// statement comes back rewritten; a special one (CALL, connection variables,
// MESSAGE, CREATE/DROP PROCEDURE, GRANT CONNECT) comes back with a SQLite
// SELECT over its argument expressions, so that host variables bind and
// describe as usual, and the engine then calls runSpecial() with the values
// that SELECT produced. The session owns the connection variables and runs
// procedures; it reports messages, debug lines and user creation through hooks.
#ifndef QOR_DBLIB_DIALECTSESSION_H
#define QOR_DBLIB_DIALECTSESSION_H

#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dblib/Dialect.h"
#include "dblib/Procedure.h"
#include "dblib/ProcedureRun.h"
#include "dblib/ResultSpill.h"

namespace dblib {

// Direction bits of a CALL's bind variables in an input describe.
constexpr int kCallIn = 0x4000;
constexpr int kCallOut = 0x8000;

struct StatementPlan {
  Classified stmt;
  std::string sql;                                           // what SQLite prepares
  std::vector<int> directions;                               // per SQLite parameter (index 0 is ?1)
  std::vector<std::pair<std::string, std::string>> outputs;  // CALL: output values (name, declared type)
  std::vector<int> outputSource;                             // per output: parameter index, -1 for a function's value
  std::string source;                                        // the text as given
  std::shared_ptr<const ProcedureDef> proc;                  // CALL: the procedure
  bool variableResult = false;                               // CALL of a procedure that may return rows
  // SET v = v || <host variable>: `sql` yields only the host variable, which
  // runSpecial() appends to v's stored value in place.
  bool appendHostVariable = false;
  SqlError error;
  // True when the engine must call runSpecial() instead of stepping `sql` as a result.
  bool special() const { return stmt.kind != StmtKind::Sql && stmt.kind != StmtKind::CreateTable; }
};

// The declared type of a result-set column: SQLite's, else one that fits its values.
std::string declaredTypeOf(const ResultSet &rs, size_t col);

struct SpecialOutcome {
  SqlError error;
  std::vector<Value> outputs;      // in the order of StatementPlan::outputs
  std::vector<ResultSet> results;  // result sets of a procedure, in order
  bool warningNoResult = false;
  bool notFound = false;  // SELECT ... INTO found no row (warning 100)
};

class DialectSession : public ProcedureHost {
 public:
  explicit DialectSession(sqlite3 *db);
  ~DialectSession() override;
  DialectSession(const DialectSession &) = delete;
  DialectSession &operator=(const DialectSession &) = delete;

  // Catalog views and the session's SQL functions; call once after open.
  SqlError install();
  void setUser(int userId, bool isDba) {
    userId_ = userId;
    dba_ = isDba;
  }

  // Hooks set by the engine.
  std::function<void(int type, const std::string &text)> onMessage;  // MESSAGE ... TO CLIENT
  std::function<void(const std::string &line)> onDebug;              // null: no debug lines
  std::function<SqlError(const std::string &user, const std::string &password)> onGrantConnect;
  std::function<bool()> isCancelled;
  // After a connection variable was created, set, appended to or dropped:
  // value is null once it is gone; its first `kept` bytes are those it had before.
  std::function<void(const std::string &name, const std::string &type, const Value *value, size_t kept)> onVariable;

  StatementPlan plan(std::string_view sql);
  // Runs a special statement; columns are the values of the plan's SELECT.
  SpecialOutcome runSpecial(const StatementPlan &p, const std::vector<Value> &columns);
  // Bookkeeping after an ordinary statement succeeded (creators of new tables).
  SqlError afterExecute(const StatementPlan &p);
  // After SQLite refused a text with "no such function: f": registers f when
  // the catalog has it; true when the text should be prepared again.
  bool resolveMissingFunction(const char *sqliteMessage);

  // Connection variables.
  SqlError createVariable(const std::string &name, const std::string &type);
  SqlError setVariable(const std::string &name, const Value &v);
  SqlError dropVariable(const std::string &name, bool ifExists = false);
  // The same as SET name = name || tail, in amortised time proportional to the tail.
  SqlError appendVariable(const std::string &name, const Value &tail);
  const Value *variable(const std::string &name) const;

  // Connection variables in name order (name, declared type, value).
  template <class F>
  void forEachVariable(F f) const {
    for (const auto &[k, v] : vars_) f(v.name, v.type, v.value);
  }

  // ProcedureHost
  SqlError execute(const std::string &sql, const std::vector<Value> &args, ResultSet *rows) override;
  void resultSet(ResultSet rs) override;
  void message(int type, const std::string &text) override;
  std::shared_ptr<const ProcedureDef> procedure(const std::string &name) override;
  std::optional<std::string> connectionVariable(const std::string &name) override;
  SqlError setConnectionVariable(const std::string &name, const Value &v) override;
  std::vector<std::pair<std::string, std::string>> keyJoin(const std::string &l, const std::string &r,
                                                           const std::string &ln, const std::string &rn) override;
  std::optional<TableColumns> columns(const std::string &table) override;
  uint64_t planGeneration() override;
  bool cancelled() override { return isCancelled && isCancelled(); }

  sqlite3 *db() const { return db_; }
  // Statements this session has prepared on SQLite.
  size_t statementsPrepared() const { return prepared_; }
  ProcedureRunner &runner() { return runner_; }
  // How much of a result set stays in memory; the rest is spilled.
  void setResultBlock(ResultBlock b) { block_ = b; }
  // The most bytes one result set has held in memory so far.
  size_t peakResultBytes() const { return peakResultBytes_; }

 private:
  class Context;
  struct Var {
    std::string name, type;
    Value value;
  };
  struct LoadedProc {
    std::string source;
    std::shared_ptr<const ProcedureDef> def;
  };

  void registerFunction(const std::string &name);
  sqlite3_stmt *prepare(const std::string &sql, SqlError &error);
  void changed(const Var &v, size_t kept) const {
    if (onVariable) onVariable(v.name, v.type, &v.value, kept);
  }
  static void functionBridge(sqlite3_context *cx, int argc, sqlite3_value **argv);

  sqlite3 *db_;
  sqlite3_stmt *columnsQuery_ = nullptr;
  static constexpr size_t kMaxKeptStatements = 256;
  std::unordered_map<std::string, sqlite3_stmt *> statements_;  // kept statements of the procedure language
  size_t prepared_ = 0;
  sqlite3_stmt *schemaVersion_ = nullptr, *dataVersion_ = nullptr;
  int64_t seenSchema_ = -1, seenData_ = -1;
  uint64_t changes_ = 0, seenChanges_ = 0, generation_ = 0;
  int userId_ = 0;
  bool dba_ = false;
  std::map<std::string, Var> vars_;  // keyed by lower-case name
  // The largest buffer of a dropped variable, for the next one created (up to a bound).
  static constexpr size_t kMaxSpareBytes = size_t{64} << 20;
  std::string spare_;
  std::map<std::string, LoadedProc> procs_;
  std::vector<std::string> functions_;
  std::vector<ResultSet> *sink_ = nullptr;  // result sets of the running CALL
  ResultBlock block_;
  size_t peakResultBytes_ = 0;
  ProcedureRunner runner_;
};

}  // namespace dblib

#endif
