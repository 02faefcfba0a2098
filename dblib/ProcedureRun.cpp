// ProcedureRun: executes parsed procedures through a ProcedureHost.
#include "dblib/ProcedureRun.h"

#include <cmath>
#include <cstdlib>
#include <functional>

namespace dblib {

// Walks a parsed procedure's statement tree and sends its SQL and expressions to a ProcedureHost.
// call() builds a Frame for one invocation, binds the parameters and hands the body to run(),
// which passes each statement to runOne(); nested bodies and CALL statements recurse through the
// same methods. A Flow value passed by reference carries LEAVE and RETURN outward through the
// levels. Expressions are evaluated as SELECT statements, with locals turned into numbered
// parameters. The rewritten text is kept in plans_ under the address of the tree node, so these
// nodes must stay in place while their plans exist.
struct ProcedureRunner::Frame {
  const ProcedureDef *def = nullptr;
  std::vector<std::vector<Local>> scopes;
  Value ret;
  int results = 0;
  std::string leaving;  // the label a LEAVE is going to

  // Searches from the innermost scope outward, so an inner declaration hides an outer one. The
  // pointer may dangle once another local is added to that scope, so it is for immediate use.
  Local *find(const std::string &name) {
    for (auto s = scopes.rbegin(); s != scopes.rend(); ++s)
      for (Local &l : *s)
        if (iequals(l.name, name)) return &l;
    return nullptr;
  }
};

namespace {

// Resolves names for the rewriter: locals become ?N parameters in order of use.
class ScopeContext : public DialectContext {
 public:
  using Finder = std::function<const Value *(const std::string &)>;
  ScopeContext(Finder find, ProcedureHost &host) : find_(std::move(find)), host_(host) {}

  // names_ and args_ grow together, entry k standing for ?k+1. A local used again gets its first
  // number: `x + y + x` becomes `?1 + ?2 + ?1` with two arguments. A name that is not a local is
  // left to the host as a connection variable.
  std::optional<std::string> variable(const std::string &name) const override {
    if (const Value *v = find_(name)) {
      for (size_t k = 0; k < names_.size(); ++k)
        if (iequals(names_[k], name)) return std::string("?").append(std::to_string(k + 1));
      names_.push_back(name);
      args_.push_back(*v);
      return std::string("?").append(std::to_string(args_.size()));
    }
    return host_.connectionVariable(name);
  }
  std::vector<std::pair<std::string, std::string>> keyJoin(const std::string &l, const std::string &r,
                                                           const std::string &ln,
                                                           const std::string &rn) const override {
    return host_.keyJoin(l, r, ln, rn);
  }
  // Parameters and locals win over columns of the same name (see Scope in Dialect.cpp).
  bool isLocal(const std::string &name) const override { return find_(name) != nullptr; }
  std::optional<TableColumns> columns(const std::string &table) const override { return host_.columns(table); }
  const std::vector<Value> &args() const { return args_; }
  // The locals in parameter order. A saved plan keeps these names instead of values, so that each
  // later run reads the current ones.
  const std::vector<std::string> &names() const { return names_; }

 private:
  Finder find_;
  ProcedureHost &host_;
  mutable std::vector<std::string> names_;
  mutable std::vector<Value> args_;
};

SqlError notFound(const std::string &what, const std::string &name, int code) {
  return {code, what + " '" + name + "' not found"};
}

}  // namespace

// The use number keeps plans with the same key address apart by the form of their SQL: 0 for a
// statement as written, 1 for an expression after SELECT, 2 for a condition inside CASE.
SqlError ProcedureRunner::query(const Tokens &sql, Frame &f, ResultSet *rows, const void *key) {
  return queryAs(sql, f, rows, key, 0);
}

SqlError ProcedureRunner::queryAs(const Tokens &sql, Frame &f, ResultSet *rows, const void *key, int use) {
  // A statement at the same place reads the same locals every time (they are
  // declared lexically), so its rewritten text is kept until the schema, the
  // procedures or the set of connection variables change.
  if (key) {
    auto it = plans_.find({key, use});
    if (it != plans_.end()) {
      std::vector<Value> args;
      args.reserve(it->second.locals.size());
      bool ok = true;
      // Values are read afresh in the order of the saved parameters; only the text is reused.
      for (const std::string &n : it->second.locals) {
        Local *l = f.find(n);
        if (!l) {
          ok = false;
          break;
        }
        args.push_back(l->value);
      }
      if (ok) return host_.execute(it->second.sql, args, rows);
      plans_.erase(it);
    }
  }
  ScopeContext ctx(
      [&](const std::string &n) -> const Value * {
        Local *l = f.find(n);
        return l ? &l->value : nullptr;
      },
      host_);
  Rewritten r = rewriteTokens(spaced(sql), ctx);
  ++rewrites_;
  if (r.error) return r.error;
  if (key) plans_[{key, use}] = Plan{r.sql, ctx.names()};
  return host_.execute(r.sql, ctx.args(), rows);
}

SqlError ProcedureRunner::eval(const Tokens &expr, Frame &f, Value &out, const void *key) {
  return evalAs(expr, f, out, key, 1);
}

SqlError ProcedureRunner::evalAs(const Tokens &expr, Frame &f, Value &out, const void *key, int use) {
  Tokens sql = {{TokKind::Word, "SELECT"}};
  // The tokens are copied only when no plan is saved under this key and use, since a saved plan
  // already holds the rewritten text.
  if (!key || !plans_.count({key, use})) sql.insert(sql.end(), expr.begin(), expr.end());
  ResultSet rs;
  if (SqlError e = queryAs(sql, f, &rs, key, use)) return e;
  // The first column of the first row is the value; a result without rows or columns gives a
  // default Value.
  out = rs.rows.empty() || rs.rows[0].empty() ? Value{} : rs.rows[0][0];
  return {};
}

SqlError ProcedureRunner::test(const Tokens &cond, Frame &f, bool &out) {
  // Unknown (NULL) counts as false, as in SQL.
  Tokens sql;
  if (!plans_.count({&cond, 2})) {
    // Token 3, the `1`, is a placeholder that the condition replaces: `x > 3` becomes `CASE WHEN (
    // x > 3 ) THEN 1 ELSE 0 END`. The parentheses keep the condition whole, and a NULL condition
    // takes the ELSE and yields 0.
    sql = solid(lex("CASE WHEN ( 1 ) THEN 1 ELSE 0 END"));
    sql.erase(sql.begin() + 3);
    sql.insert(sql.begin() + 3, cond.begin(), cond.end());
  }
  Value v;
  if (SqlError e = evalAs(sql, f, v, &cond, 2)) return e;
  out = v.kind == Value::Int && v.i == 1;
  return {};
}

SqlError ProcedureRunner::evaluate(const std::string &expr, Value &out) {
  // The frame has no scopes, so names can only be connection variables. No key is passed because
  // the tokens are temporary and their address could later belong to something else.
  Frame f;
  return eval(solid(lex(expr)), f, out);
}

// A local takes the value converted to its declared type. Any other name goes to the host, whose
// error, if any, is returned.
SqlError ProcedureRunner::assign(const std::string &name, const Value &v, Frame &f) {
  if (Local *l = f.find(name)) {
    l->value = coerce(v, l->type);
    return {};
  }
  return host_.setConnectionVariable(name, v);
}

// args serves both ways: it brings in the values and, after success, holds one entry per parameter
// with the OUT and INOUT results. If the body fails, args is left unchanged.
SqlError ProcedureRunner::call(const ProcedureDef &def, std::vector<Value> &args, Value *ret) {
  if (!def.acceptsArguments(args.size()))
    return {SQLE_WRONG_PARAMETER_COUNT, "Wrong number of parameters to function '" + def.name + "'"};
  if (depth_ >= kMaxDepth) return {SQLE_NESTED_TOO_DEEP, "Procedure or trigger calls have nested too deeply"};
  // The saved texts are dropped only at the outermost call. Further in, callStatement() still
  // holds a reference to an entry of arranged_ while the called procedure runs, and clearing the
  // map would destroy it.
  if (depth_ == 0) {
    const uint64_t g = host_.planGeneration();
    if (g != generation_) {
      plans_.clear();
      arranged_.clear();
      generation_ = g;
    }
  }
  // Restores the depth on each way out, including the early returns on errors.
  struct DepthGuard {
    int &d;
    explicit DepthGuard(int &x) : d(x) { ++d; }
    ~DepthGuard() { --d; }
  } guard(depth_);

  Frame f;
  f.def = &def;
  f.scopes.emplace_back();
  // Parameters are added one at a time, so a default can refer to those before it. The value
  // passed for an OUT parameter is ignored, and the local starts from a default Value.
  for (size_t k = 0; k < def.params.size(); ++k) {
    const ProcParam &p = def.params[k];
    Value v;
    if (k < args.size()) {
      if (p.in) v = args[k];
    } else if (!p.defaultExpr.empty()) {
      if (SqlError e = eval(p.defaultExpr, f, v, &p.defaultExpr)) return e;
    }
    f.scopes.back().push_back({p.name, p.type, coerce(v, p.type)});
  }
  Flow flow = Flow::Next;
  if (SqlError e = run(def.body, f, flow)) return e;
  // The body runs in the same scope as the parameters, and its own DECLAREs are appended after
  // them, so parameter k is still entry k of the front scope.
  args.resize(def.params.size());
  for (size_t k = 0; k < def.params.size(); ++k)
    if (def.params[k].out) args[k] = f.scopes.front()[k].value;
  // A procedure's status is an integer, 0 unless RETURN gave another.
  if (ret)
    *ret = def.function ? coerce(f.ret, def.returns) : f.ret.isNull() ? Value::integer(0) : coerce(f.ret, "INTEGER");
  return {};
}

SqlError ProcedureRunner::run(const std::vector<ProcStmt> &body, Frame &f, Flow &flow) {
  for (const ProcStmt &s : body) {
    if (host_.cancelled()) return {SQLE_INTERRUPTED, "Statement interrupted by user"};
    if (SqlError e = runOne(s, f, flow)) return e;
    // LEAVE or RETURN ends this list; flow stays set so that the enclosing statement can decide
    // whether it stops there.
    if (flow != Flow::Next) break;
  }
  return {};
}

SqlError ProcedureRunner::callStatement(const Classified &c, Frame &f) {
  // The shared pointer keeps the definition alive until the call is over, even if the host
  // replaces or drops it meanwhile.
  std::shared_ptr<const ProcedureDef> def = host_.procedure(c.name);
  if (!def) return notFound("Procedure", c.name, SQLE_PROCEDURE_NOT_FOUND);
  const std::vector<std::string> *texts = &c.args;
  auto at = arranged_.find(&c);
  if (at != arranged_.end()) {
    texts = &at->second;
  } else {
    std::vector<std::string> order;
    bool named = false;
    if (SqlError e = arrangeArguments(*def, c.args, order, named)) return e;
    // A reordered list is stored because the addresses of its strings serve as plan keys; those of
    // the local vector would not outlast this call. Purely positional calls use the texts in the
    // tree directly.
    if (named) texts = &(arranged_[&c] = std::move(order));
  }
  const std::vector<std::string> &argTexts = *texts;
  std::vector<Value> args(argTexts.size());
  for (size_t k = 0; k < argTexts.size(); ++k)
    if (SqlError e =
            eval(plans_.count({&argTexts[k], 1}) ? Tokens{} : solid(lex(argTexts[k])), f, args[k], &argTexts[k]))
      return e;
  Value ret;
  if (SqlError e = call(*def, args, &ret)) return e;
  // OUT and INOUT arguments that name a variable receive the values.
  for (size_t k = 0; k < argTexts.size() && k < def->params.size(); ++k) {
    if (!def->params[k].out) continue;
    // Only a lone name can receive a value. An argument such as `x + 1` lexes to several tokens,
    // and its result is dropped.
    Tokens a = solid(lex(argTexts[k]));
    if (a.size() == 1 && (a[0].kind == TokKind::Word || a[0].kind == TokKind::Quoted))
      if (SqlError e = assign(a[0].name(), args[k], f)) return e;
  }
  if (!c.resultVar.empty())
    if (SqlError e = assign(c.resultVar, ret, f)) return e;
  return {};
}

SqlError ProcedureRunner::runOne(const ProcStmt &s, Frame &f, Flow &flow) {
  switch (s.kind) {
    case ProcStmt::Declare: {
      // Only the innermost scope is checked, so a nested block may redeclare an outer name. At the
      // top level that scope includes the parameters.
      for (const Local &l : f.scopes.back())
        if (iequals(l.name, s.name)) return {SQLE_NAME_NOT_UNIQUE, "Item '" + s.name + "' already exists"};
      Value v;
      if (!s.expr.empty())
        if (SqlError e = eval(s.expr, f, v, &s.expr)) return e;
      // Added after the default has been evaluated, so in `DECLARE x INT DEFAULT x` the second x
      // still means an outer one.
      f.scopes.back().push_back({s.name, s.type, coerce(v, s.type)});
      return {};
    }
    case ProcStmt::Set: {
      Value v;
      if (SqlError e = eval(s.expr, f, v, &s.expr)) return e;
      return assign(s.name, v, f);
    }
    case ProcStmt::SelectInto: {
      ResultSet rs;
      if (SqlError e = query(s.sql, f, &rs, &s.sql)) return e;
      // Checked before looking for rows, so a wrong number of targets fails even when the query
      // finds nothing. When there are several rows, the first one is used.
      if (rs.names.size() != s.into.size())
        return {SQLE_WRONG_NUM_OF_INTO_VARIABLES, "Wrong number of variables in FETCH"};
      if (rs.rows.empty()) return {};  // row not found: the variables keep their values
      for (size_t k = 0; k < s.into.size(); ++k)
        if (SqlError e = assign(s.into[k], rs.rows[0][k], f)) return e;
      return {};
    }
    case ProcStmt::Query: {
      ResultSet rs;
      if (SqlError e = query(s.sql, f, &rs, &s.sql)) return e;
      // The RESULT clause names and types the procedure's result sets.
      if (f.def && f.def->result.size() == rs.names.size())
        for (size_t k = 0; k < rs.names.size(); ++k) {
          rs.names[k] = f.def->result[k].name;
          rs.types[k] = f.def->result[k].type;
        }
      ++f.results;
      host_.resultSet(std::move(rs));
      return {};
    }
    case ProcStmt::Exec: return query(s.sql, f, nullptr, &s.sql);
    case ProcStmt::Message: {
      std::string text;
      // The arguments are evaluated in order and their texts joined without a separator. They are
      // evaluated even when the message is not meant for the client, so an error in one still
      // surfaces.
      for (const std::string &a : s.special.args) {
        Value v;
        if (SqlError e = eval(plans_.count({&a, 1}) ? Tokens{} : solid(lex(a)), f, v, &a)) return e;
        text += v.asText();
      }
      if (s.special.toClient) host_.message(s.special.messageType, text);
      return {};
    }
    case ProcStmt::Call: return callStatement(s.special, f);
    case ProcStmt::If: {
      for (const ProcStmt::Branch &b : s.branches) {
        bool take = b.cond.empty();
        if (!take) {
          if (SqlError e = test(b.cond, f, take)) return e;
        }
        if (take) {
          // Each branch body has its own scope, which is removed before the error is looked at, so
          // the scopes stay balanced when the body fails.
          f.scopes.emplace_back();
          SqlError e = run(b.body, f, flow);
          f.scopes.pop_back();
          return e;
        }
      }
      return {};
    }
    case ProcStmt::While:
    case ProcStmt::Loop: {
      for (;;) {
        if (s.kind == ProcStmt::While) {
          bool go = false;
          if (SqlError e = test(s.expr, f, go)) return e;
          if (!go) return {};
        }
        // run() checks for cancellation only before a statement, so without this test a loop with
        // an empty body could not be interrupted.
        if (host_.cancelled()) return {SQLE_INTERRUPTED, "Statement interrupted by user"};
        // A new scope for each pass lets a DECLARE in the body run again without being reported as
        // a duplicate.
        f.scopes.emplace_back();
        SqlError e = run(s.body, f, flow);
        f.scopes.pop_back();
        if (e) return e;
        // A LEAVE naming this loop stops here and execution goes on after it. With another label,
        // or for RETURN, flow is passed outward: `LEAVE outer` inside `inner` ends both loops.
        if (flow == Flow::Leave && !s.label.empty() && iequals(f.leaving, s.label)) {
          flow = Flow::Next;
          return {};
        }
        if (flow != Flow::Next) return {};
      }
    }
    case ProcStmt::Leave:
      f.leaving = s.name;
      flow = Flow::Leave;
      return {};
    case ProcStmt::Return: {
      // A bare RETURN leaves f.ret untouched, which call() turns into status 0 for a procedure.
      if (!s.expr.empty())
        if (SqlError e = eval(s.expr, f, f.ret, &s.expr)) return e;
      flow = Flow::Return;
      return {};
    }
    case ProcStmt::Block: {
      f.scopes.emplace_back();
      SqlError e = run(s.body, f, flow);
      f.scopes.pop_back();
      // A labelled block can be the target of LEAVE just as a loop can; the statements after it
      // then run normally.
      if (!e && flow == Flow::Leave && !s.label.empty() && iequals(f.leaving, s.label)) flow = Flow::Next;
      return e;
    }
  }
  return {};
}

}  // namespace dblib
