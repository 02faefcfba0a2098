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

namespace dblib {

struct SqlValue {
  enum Kind { Null, Int, Real, Text, Blob };
  Kind kind = Null;
  int64_t i = 0;
  double d = 0;
  std::string s;  // text or bytes

  static SqlValue integer(int64_t v) {
    SqlValue r;
    r.kind = Int;
    r.i = v;
    return r;
  }
  static SqlValue real(double v) {
    SqlValue r;
    r.kind = Real;
    r.d = v;
    return r;
  }
  static SqlValue text(std::string v) {
    SqlValue r;
    r.kind = Text;
    r.s = std::move(v);
    return r;
  }
  static SqlValue blob(std::string v) {
    SqlValue r;
    r.kind = Blob;
    r.s = std::move(v);
    return r;
  }
  bool isNull() const { return kind == Null; }
  std::string asText() const;
  bool operator==(const SqlValue &o) const;
};

// Converts a value to what a variable of the declared type holds. Takes the
// value by value: a moved-in text or byte string of the right kind is kept, not copied.
SqlValue coerce(SqlValue v, std::string_view declaredType);

struct ResultSet {
  std::vector<std::string> names;
  std::vector<std::string> types;  // declared types, empty when unknown
  std::vector<std::vector<SqlValue>> rows;
};

class ProcedureHost {
 public:
  virtual ~ProcedureHost() = default;
  // Runs SQLite text with ?1..?n bound to args; collects the rows when rows is given.
  virtual DialectError execute(const std::string &sql, const std::vector<SqlValue> &args, ResultSet *rows) = 0;
  virtual void resultSet(ResultSet rs) = 0;
  virtual void message(int type, const std::string &text) = 0;
  // The procedure or function of that name; null when there is none.
  virtual std::shared_ptr<const ProcedureDef> procedure(const std::string &name) = 0;
  // SQLite text standing for a connection variable, when one has that name.
  virtual std::optional<std::string> connectionVariable(const std::string &name) = 0;
  // Assigns a connection variable; -260 when there is none.
  virtual DialectError setConnectionVariable(const std::string &name, const SqlValue &v) = 0;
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
  DialectError call(const ProcedureDef &def, std::vector<SqlValue> &args, SqlValue *ret);

  // Evaluates a CALL's argument texts (SQL Anywhere expressions) with no locals.
  DialectError evaluate(const std::string &expr, SqlValue &out);

  int depth() const { return depth_; }
  // Statements rewritten since the runner was made (each one costs a prepare).
  size_t rewrites() const { return rewrites_; }

 private:
  struct Local {
    std::string name, type;
    SqlValue value;
  };
  struct Frame;
  enum class Flow { Next, Return, Leave };

  DialectError run(const std::vector<ProcStmt> &body, Frame &f, Flow &flow);
  DialectError runOne(const ProcStmt &s, Frame &f, Flow &flow);
  // key names the statement's place in a procedure (the tokens' address):
  // its rewritten text is kept there for later iterations and calls.
  DialectError eval(const Tokens &expr, Frame &f, SqlValue &out, const void *key = nullptr);
  DialectError test(const Tokens &cond, Frame &f, bool &out);
  DialectError query(const Tokens &sql, Frame &f, ResultSet *rows, const void *key = nullptr);
  DialectError queryAs(const Tokens &sql, Frame &f, ResultSet *rows, const void *key, int use);
  DialectError evalAs(const Tokens &expr, Frame &f, SqlValue &out, const void *key, int use);
  DialectError assign(const std::string &name, const SqlValue &v, Frame &f);
  DialectError callStatement(const Classified &c, Frame &f);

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
