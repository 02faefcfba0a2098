// DialectEngine: the engine's SQL front end, procedure-call statements and
// their in-memory result sets.
#include "dblib/DialectEngine.h"

#include <chrono>
#include <optional>

#include "dblib/Authorization.h"
#include "dblib/CatalogCreators.h"
#include "dblib/Engine.h"
#include "dblib/Errors.h"
#include "dblib/ResultSpill.h"
#include "dblib/SqliteStatement.h"
#include "dblib/TableRebuild.h"
#include "dblib/Users.h"

namespace dblib {

namespace {

// The identity recorded at logon; a new password keeps it.
int userNumber(Connection &conn) { return conn.userId(); }

// Adds a user, or gives one a new password, on a handle of its own: the
// connection's authorizer keeps user SQL away from the engine's tables. A DBA
// may do either for anyone; any user may give itself a new password.
SqlError grantConnect(SqliteConnection &conn, const std::string &user, const std::string &password) {
  if (user.empty() || user.size() > 128) return {SQLE_INVALID_STATEMENT, "Invalid user name"};
  if (password.empty()) return {SQLE_INVALID_STATEMENT, "A password is required"};
  sqlite3 *db = nullptr;
  bool ok = sqlite3_open_v2(conn.database().file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  if (ok) {
    hardenHandle(db);
    sqlite3_busy_timeout(db, 5000);
    if (!conn.isDba() && dblib::userNumber(db, user) != conn.userId()) {
      sqlite3_close(db);
      return {SQLE_PERMISSION_DENIED, "Permission denied: only a DBA can grant connect to another user"};
    }
    conn.beforeStatement(false, true, false);
    ok = storeUser(db, user, password);
  }
  sqlite3_close(db);
  if (!ok) return {SQLE_ERROR, "The user could not be stored"};
  return {};
}

// The engine resolves DT_VARIABLE bindings from the connection's own table,
// which follows every change of the session's variables. Text and bytes stay
// in the session's value (the entry points at them), so a value uploaded in
// chunks grows in one buffer and is never copied into a second one.
void mirrorVariable(Connection &conn, const std::string &name, const std::string &type, const Value *v, size_t) {
  auto &vars = conn.variables();
  if (!v) {
    vars.erase(name);
    return;
  }
  if (v->hasBytes()) {
    ConnectionVariable &e = vars[name];
    e.type = typeOfDeclaration(type, false);
    e.value = Value();
    e.value.kind = v->kind;
    e.bytes = &v->s;
    return;
  }
  vars[name] = ConnectionVariable{typeOfDeclaration(type, false), *v, nullptr};
}

// Result sets of a procedure, read one after the other: each set's rows in
// memory, then those it spilled.
class MemoryRows : public RowSource {
 public:
  MemoryRows(std::shared_ptr<std::vector<ResultSet>> sets, size_t index) : sets_(std::move(sets)), index_(index) {
    const ResultSet &rs = (*sets_)[index_];
    for (size_t c = 0; c < rs.names.size(); ++c)
      cols_.push_back({rs.names[c], typeOfDeclaration(declaredTypeOf(rs, c), false), {}, {}});
  }
  const std::vector<ColumnDesc> &columns() const override { return cols_; }
  bool next() override {
    ResultSet &rs = (*sets_)[index_];
    if (row_ + 1 < static_cast<int64_t>(rs.rows.size())) {
      ++row_;
      return true;
    }
    row_ = static_cast<int64_t>(rs.rows.size());
    if (!rs.spill) return false;
    if (!spilled_) rs.spill->rewind();
    const int rc = rs.spill->next();
    spilled_ = rc == SQLITE_ROW;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw SqlError(SQLE_ERROR, rs.spill->errorText());
    return spilled_;
  }
  void cell(int col, Cell &out) override {
    const ResultSet &rs = (*sets_)[index_];
    if (spilled_) {
      if (!rs.spill->cell(col, out)) throw SqlError(SQLE_ERROR, rs.spill->errorText());
      return;
    }
    out = rs.rows.at(static_cast<size_t>(row_)).at(static_cast<size_t>(col)).cell();
  }
  void rewind() override {
    row_ = -1;
    spilled_ = false;
  }
  std::unique_ptr<RowSource> nextResultSet() override {
    if (index_ + 1 >= sets_->size()) return nullptr;
    auto next = std::make_unique<MemoryRows>(sets_, index_ + 1);
    // A set left behind is never read again: its memory and spill go now.
    (*sets_)[index_] = ResultSet{};
    return next;
  }

 private:
  std::shared_ptr<std::vector<ResultSet>> sets_;
  size_t index_;
  int64_t row_ = -1;
  bool spilled_ = false;  // standing on a row of the spill
  std::vector<ColumnDesc> cols_;
};

// A procedure that returned no result set: the server opens the cursor all the
// same, with warning 105; fetches find no row and CLOSE closes it.
// A SELECT ... INTO opened as a cursor runs and leaves it on no rows too.
class CompletedRows : public RowSource {
 public:
  explicit CompletedRows(bool procedure) : procedure_(procedure) {}
  const std::vector<ColumnDesc> &columns() const override { return cols_; }
  bool next() override { return false; }
  void cell(int, Cell &out) override { out = Cell{}; }
  void rewind() override {}
  bool procedureCompleted() const override { return procedure_; }

 private:
  bool procedure_;
  std::vector<ColumnDesc> cols_;
};

// A statement the engine does not hand to SQLite as it stands.
class SpecialStatement : public Statement {
 public:
  SpecialStatement(SqliteConnection &conn, DialectSession &s, StatementPlan p)
      : conn_(conn), s_(s), p_(std::move(p)), inner_(makeSqliteStatement(conn, p_.sql)) {
    params_ = inner_->params();
    for (size_t i = 0; i < params_.size() && i < p_.directions.size(); ++i)
      params_[i].direction = static_cast<uint16_t>(p_.directions[i]);
    for (const auto &[name, type] : p_.outputs) cols_.push_back({name, typeOfDeclaration(type, false), {}, {}});
  }
  const std::vector<ColumnDesc> &columns() const override { return cols_; }
  const std::vector<ParamDesc> &params() const override { return params_; }
  bool resultMayVary() const override { return p_.variableResult; }
  const std::string &text() const override { return p_.source; }
  void release() override { inner_->release(); }
  bool isCall() const { return p_.stmt.kind == StmtKind::Call; }

  int64_t execute(const std::vector<Value> &in, std::vector<Value> *out, int32_t *code) override {
    SpecialOutcome o = run(in);
    if (code && o.notFound) *code = SQLE_NOTFOUND;
    if (out) {
      *out = std::move(o.outputs);
    }
    return 0;
  }

  std::unique_ptr<RowSource> open(const std::vector<Value> &in) override {
    if (p_.stmt.kind == StmtKind::SelectInto) {
      run(in);
      return std::make_unique<CompletedRows>(false);
    }
    if (!isCall()) throw SqlError(SQLE_PROCEDURE_COMPLETE, messageOf(SQLE_PROCEDURE_COMPLETE));
    SpecialOutcome o = run(in);
    if (o.results.empty()) return std::make_unique<CompletedRows>(true);
    return std::make_unique<MemoryRows>(std::make_shared<std::vector<ResultSet>>(std::move(o.results)), 0);
  }

 private:
  SpecialOutcome run(const std::vector<Value> &in) {
    // SET v = v || ? with text or bytes: SQLite would hand the value back as it
    // came, after copying it twice, so it goes to the variable directly.
    if (p_.appendHostVariable && in.size() == 1 && (in[0].hasBytes() || in[0].isNull())) {
      conn_.beforeStatement(true, false, false);
      SpecialOutcome o = s_.runSpecial(p_, in);
      if (o.error.code < 0) throw o.error;
      return o;
    }
    // The argument expressions, evaluated by SQLite with the bound host variables.
    std::vector<Value> args;
    {
      std::unique_ptr<RowSource> src = inner_->open(in);
      if (src->next()) {
        for (size_t c = 0; c < src->columns().size(); ++c) {
          Cell cell;
          src->cell(static_cast<int>(c), cell);
          args.push_back(Value::of(cell));
        }
        if (p_.stmt.kind == StmtKind::SelectInto && src->next())
          throw SqlError(SQLE_TOO_MANY_ROWS, messageOf(SQLE_TOO_MANY_ROWS));
      }
    }
    switch (p_.stmt.kind) {
      case StmtKind::Call: conn_.beforeStatement(false, false, false); break;
      case StmtKind::CreateProcedure:
      case StmtKind::DropProcedure: conn_.beforeStatement(false, true, false); break;
      default: break;
    }
    SpecialOutcome o = s_.runSpecial(p_, args);
    if (o.error.code < 0) throw o.error;
    return o;
  }

  SqliteConnection &conn_;
  DialectSession &s_;
  StatementPlan p_;
  std::unique_ptr<Statement> inner_;
  std::vector<ParamDesc> params_;
  std::vector<ColumnDesc> cols_;
};

// CREATE, DROP or ALTER of a TABLE / VIEW: SQLite runs it and the creator is
// recorded, dropped or renamed with it, in one transaction, so that no table
// is left without its creator and no creator outlives its table.
class CreatorStatement : public Statement {
 public:
  CreatorStatement(SqliteConnection &conn, DialectSession &s, StatementPlan p, std::unique_ptr<Statement> inner)
      : conn_(conn), s_(s), p_(std::move(p)), inner_(std::move(inner)) {}
  const std::vector<ColumnDesc> &columns() const override { return inner_->columns(); }
  const std::vector<ParamDesc> &params() const override { return inner_->params(); }
  int64_t execute(const std::vector<Value> &in, std::vector<Value> *out, int32_t *code) override {
    int64_t n = 0;
    conn_.schemaChange([&] {
      dialectSession(conn_);  // retries a catalog install that failed before
      std::optional<CreatorFollower> follow;
      if (p_.stmt.kind != StmtKind::CreateTable) follow.emplace(conn_.db());
      n = inner_->execute(in, out, code);
      if (SqlError e = s_.afterExecute(p_)) throw e;
      if (follow)
        if (SqlError e = follow->apply()) throw e;
    });
    return n;
  }
  std::unique_ptr<RowSource> open(const std::vector<Value> &in) override { return inner_->open(in); }
  const std::string &text() const override { return inner_->text(); }
  void release() override { inner_->release(); }

 private:
  SqliteConnection &conn_;
  DialectSession &s_;
  StatementPlan p_;
  std::unique_ptr<Statement> inner_;
};

// COMMIT and ROLLBACK [WORK | TRAN | TRANSACTION] end the transaction as the
// client's own commit and rollback do: with nothing to commit or undo they
// succeed (SQLite refuses them outside a transaction).
class EndTransactionStatement : public Statement {
 public:
  EndTransactionStatement(SqliteConnection &conn, bool commit, std::string text)
      : conn_(conn), commit_(commit), text_(std::move(text)) {}
  const std::vector<ColumnDesc> &columns() const override { return none_; }
  const std::vector<ParamDesc> &params() const override { return noParams_; }
  int64_t execute(const std::vector<Value> &, std::vector<Value> *out, int32_t *) override {
    if (out) out->clear();
    if (commit_)
      conn_.commit();
    else
      conn_.rollback();
    return 0;
  }
  std::unique_ptr<RowSource> open(const std::vector<Value> &) override {
    fail(SQLE_INVALID_STATEMENT, "the statement returns no result set");
  }
  const std::string &text() const override { return text_; }

  // COMMIT or ROLLBACK as the whole statement (not ROLLBACK TO SAVEPOINT).
  static std::optional<bool> endsTransaction(const std::string &sql) {
    Tokens t = solid(lex(sql));
    if (!t.empty() && t.back().punct(";")) t.pop_back();
    if (t.empty() || t.size() > 2 || !(t[0].is("commit") || t[0].is("rollback"))) return std::nullopt;
    if (t.size() == 2 && !(t[1].is("work") || t[1].is("tran") || t[1].is("transaction"))) return std::nullopt;
    return t[0].is("commit");
  }

 private:
  SqliteConnection &conn_;
  bool commit_;
  std::string text_;
  std::vector<ColumnDesc> none_;
  std::vector<ParamDesc> noParams_;
};

std::unique_ptr<Statement> compileSqlite(DialectSession &s, SqliteConnection &conn, const std::string &sql) {
  try {
    return makeSqliteStatement(conn, sql);
  } catch (const SqlError &e) {
    // A function another connection created since this one started.
    if (!s.resolveMissingFunction(e.what())) throw;
    return makeSqliteStatement(conn, sql);
  }
}

}  // namespace

std::unique_ptr<Statement> frontEnd(SqliteConnection &conn, std::string &sql) {
  if (std::optional<bool> commit = EndTransactionStatement::endsTransaction(sql))
    return std::make_unique<EndTransactionStatement>(conn, *commit, sql);
  if (std::unique_ptr<Statement> st = addForeignKeyStatement(conn, sql)) return st;
  DialectSession &s = dialectSession(conn);
  StatementPlan p = s.plan(sql);
  if (p.error) throw p.error;
  if (p.special()) return std::make_unique<SpecialStatement>(conn, s, std::move(p));
  std::unique_ptr<Statement> st = compileSqlite(s, conn, p.sql);
  if (p.stmt.kind == StmtKind::CreateTable || (p.stmt.kind == StmtKind::Sql && dropsOrAltersTable(p.source)))
    return std::make_unique<CreatorStatement>(conn, s, std::move(p), std::move(st));
  return st;
}

DialectSession &dialectSession(SqliteConnection &conn) {
  std::unique_ptr<DialectSession> &slot = conn.sessionSlot();
  if (slot) {
    // A catalog that could not be installed (an I/O error, say) is retried
    // before later statements, so that one failure does not leave the
    // connection without catalog views and its new tables without their
    // creator; outside the caller's transaction only (a schema change runs in its own).
    if (conn.sessionUninstalled() && (sqlite3_get_autocommit(conn.db()) || conn.inSchemaChange())) {
      EngineSql engine(conn.db());
      if (!slot->install()) conn.sessionUninstalled() = false;
    }
    return *slot;
  }
  auto s = std::make_unique<DialectSession>(conn.db());
  int id = userNumber(conn);
  s->setUser(id, conn.isDba());
  s->onMessage = [&conn](int type, const std::string &text) {
    conn.fireMessage(static_cast<unsigned short>(type), 0, text);
  };
  s->onDebug = [&conn](const std::string &line) { conn.fireDebug(line); };
  // Procedure loops run many short statements that never reach SQLite's
  // progress handler, so the interpreter gives the wait callback its turns.
  s->isCancelled = [&conn, last = std::chrono::steady_clock::now()]() mutable {
    auto now = std::chrono::steady_clock::now();
    if (now - last >= std::chrono::milliseconds(100)) {
      last = now;
      if (SQL_CALLBACK fn = conn.callback(DB_CALLBACK_WAIT)) reinterpret_cast<void (*)(SQLCA *)>(fn)(conn.sqlca());
    }
    return conn.cancelled();
  };
  s->onVariable = [&conn](const std::string &name, const std::string &type, const Value *v, size_t kept) {
    mirrorVariable(conn, name, type, v, kept);
  };
  s->onGrantConnect = [&conn](const std::string &u, const std::string &pw) { return grantConnect(conn, u, pw); };
  SqlError installed;
  {
    EngineSql engine(conn.db());
    installed = s->install();
  }
  if (installed) conn.fireDebug("catalog views unavailable: " + installed.message);
  conn.sessionUninstalled() = static_cast<bool>(installed);
  slot = std::move(s);
  return *slot;
}

bool isProcedureCall(const Statement &st) {
  auto *sp = dynamic_cast<const SpecialStatement *>(&st);
  return sp && sp->isCall();
}

bool isDba(const Connection &conn) { return conn.isDba(); }

}  // namespace dblib
