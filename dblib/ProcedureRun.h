// ProcedureRun: the interpreter of the stored procedure language.
//
// It knows nothing of SQLite or of connections: every statement goes through
// ProcedureHost, which runs SQLite text with numbered parameters (?1 ...),
// takes the result sets and messages a procedure produces, and finds other
// procedures. Local variables and parameters become numbered parameters of the
// statements that use them, so their values never become SQL text.
#ifndef QOR_DBLIB_PROCEDURERUN_H
#define QOR_DBLIB_PROCEDURERUN_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dblib/Dialect.h"
#include "dblib/Procedure.h"
#include "dblib/Types.h"

namespace dblib {

class ResultSpill;

struct ResultSet {
  std::vector<std::string> names;
  std::vector<std::string> types;  // declared types, empty when unknown
  std::vector<std::vector<Value>> rows;
  size_t bytes = 0;                    // what rows take in memory
  std::shared_ptr<ResultSpill> spill;  // the rows after those, past the host's bound
};

class ProcedureHost {
 public:
  virtual ~ProcedureHost() = default;
  // Runs SQLite text with ?1..?n bound to args; collects the rows when rows is given.
  virtual SqlError execute(const std::string &sql, const std::vector<Value> &args, ResultSet *rows) = 0;
  virtual void resultSet(ResultSet rs) = 0;
  virtual void message(int type, const std::string &text) = 0;
  // The procedure or function of that name; null when there is none.
  virtual std::shared_ptr<const ProcedureDef> procedure(const std::string &name) = 0;
  // SQLite text standing for a connection variable, when one has that name.
  virtual std::optional<std::string> connectionVariable(const std::string &name) = 0;
  // Assigns a connection variable; -260 when there is none.
  virtual SqlError setConnectionVariable(const std::string &name, const Value &v) = 0;
  virtual std::vector<std::pair<std::string, std::string>> keyJoin(const std::string &left, const std::string &right,
                                                                   const std::string &leftName,
                                                                   const std::string &rightName) = 0;
  // The columns of a table (name, declared type); nullopt when there is none.
  virtual std::optional<TableColumns> columns(const std::string &) { return std::nullopt; }
  // True once the running request was cancelled.
  virtual bool cancelled() { return false; }
  // Changes whenever a rewritten statement may read differently: the schema,
  // procedures or the set of connection variables changed.
  virtual uint64_t planGeneration() { return 0; }
};

class ProcedureRunner {
 public:
  static constexpr int kMaxDepth = 32;
  explicit ProcedureRunner(ProcedureHost &host) : host_(host) {}

  // Runs def with args, one per parameter (missing trailing ones take their
  // defaults). OUT and INOUT entries receive the final values; a function's
  // value goes to *ret when given.
  SqlError call(const ProcedureDef &def, std::vector<Value> &args, Value *ret);

  // Evaluates a CALL's argument texts (SQL Anywhere expressions) with no locals.
  SqlError evaluate(const std::string &expr, Value &out);

  int depth() const { return depth_; }
  // Statements rewritten since the runner was made (each one costs a prepare).
  size_t rewrites() const { return rewrites_; }

 private:
  struct Local {
    std::string name, type;
    Value value;
  };
  struct Frame;
  enum class Flow { Next, Return, Leave };

  SqlError run(const std::vector<ProcStmt> &body, Frame &f, Flow &flow);
  SqlError runOne(const ProcStmt &s, Frame &f, Flow &flow);
  // key names the statement's place in a procedure (the tokens' address):
  // its rewritten text is kept there for later iterations and calls.
  SqlError eval(const Tokens &expr, Frame &f, Value &out, const void *key = nullptr);
  SqlError test(const Tokens &cond, Frame &f, bool &out);
  SqlError query(const Tokens &sql, Frame &f, ResultSet *rows, const void *key = nullptr);
  SqlError queryAs(const Tokens &sql, Frame &f, ResultSet *rows, const void *key, int use);
  SqlError evalAs(const Tokens &expr, Frame &f, Value &out, const void *key, int use);
  SqlError assign(const std::string &name, const Value &v, Frame &f);
  SqlError callStatement(const Classified &c, Frame &f);

  // A statement rewritten once: its SQLite text and the locals bound as ?1, ?2 ...
  struct Plan {
    std::string sql;
    std::vector<std::string> locals;
  };
  struct PlanKey {
    const void *at;
    int use;  // 0 query, 1 expression, 2 condition
    bool operator==(const PlanKey &o) const { return at == o.at && use == o.use; }
  };
  struct PlanHash {
    size_t operator()(const PlanKey &k) const {
      return std::hash<const void *>()(k.at) * 3 + static_cast<size_t>(k.use);
    }
  };

  ProcedureHost &host_;
  int depth_ = 0;
  size_t rewrites_ = 0;
  uint64_t generation_ = 0;
  std::unordered_map<PlanKey, Plan, PlanHash> plans_;
  // CALLs with named arguments, their argument texts in parameter order; kept
  // (and dropped) with the plans, whose keys are these texts' addresses.
  std::unordered_map<const Classified *, std::vector<std::string>> arranged_;
};

}  // namespace dblib

#endif
