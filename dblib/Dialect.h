// Dialect: what the engine understands of SQL Anywhere's dialect on top of SQLite.
//
// classify() recognises the statements the engine runs itself (CALL, connection
// variables, MESSAGE, procedures, GRANT CONNECT); rewrite() turns the text of an
// ordinary statement into SQLite text: IF ... ENDIF expressions, SELECT TOP n,
// the sys.* catalog views, key joins, binary-safe `||` and variable references.
// Literals, quoted names and comments pass through untouched.
#ifndef QOR_DBLIB_DIALECT_H
#define QOR_DBLIB_DIALECT_H

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dblib/DialectLexer.h"
#include "dblib/Errors.h"

namespace dblib {

using KeyJoinColumns = std::vector<std::pair<std::string, std::string>>;
// Columns of a table in order: (name, declared type).
using TableColumns = std::vector<std::pair<std::string, std::string>>;

// keyJoin()'s answer when more than one foreign key relates the two tables:
// one pair of empty names, which no real key has.
inline KeyJoinColumns ambiguousKeyJoin() { return {{std::string(), std::string()}}; }
inline bool isAmbiguousKeyJoin(const KeyJoinColumns &cols) {
  return cols.size() == 1 && cols[0].first.empty() && cols[0].second.empty();
}

// What the rewriter asks of the engine.
class DialectContext {
 public:
  virtual ~DialectContext() = default;
  // SQLite text that stands for a bare identifier naming a variable, if it does.
  virtual std::optional<std::string> variable(const std::string &name) const;
  // Column pairs (left column, right column) joining the two tables by a
  // declared foreign key in either direction; empty when there is none,
  // ambiguousKeyJoin() when no single one is chosen. The correlation names
  // (alias, else the table's name) choose among several keys by role name.
  virtual std::vector<std::pair<std::string, std::string>> keyJoin(const std::string &left, const std::string &right,
                                                                   const std::string &leftName,
                                                                   const std::string &rightName) const;
  // True when the name is a procedure parameter or local: those win over
  // columns, connection variables lose to them.
  virtual bool isLocal(const std::string &name) const;
  // The columns of a table or view; nullopt when there is none of that name.
  virtual std::optional<TableColumns> columns(const std::string &table) const;
};

enum class StmtKind {
  Sql,   // ordinary statement: rewrite and run
  Call,  // [:r =] CALL p(args)
  CreateVariable,
  SetVariable,
  DropVariable,
  Message,          // MESSAGE expr [TYPE t] [TO CLIENT]
  CreateProcedure,  // CREATE [OR REPLACE] PROCEDURE / FUNCTION (whole text)
  DropProcedure,
  GrantConnect,
  CreateTable,  // CREATE TABLE / VIEW: the engine records the creator
  SelectInto,   // SELECT ... INTO v, ... of connection variables: args the targets, expr the query
};

struct Classified {
  StmtKind kind = StmtKind::Sql;
  std::string name;               // procedure, variable, user or table
  std::string resultVar;          // CALL: host variable text receiving a function result
  std::vector<std::string> args;  // CALL arguments; MESSAGE expressions
  std::string type;               // CREATE VARIABLE: declared type
  std::string expr;               // SET: the expression
  int messageType = 0;            // 0 info, 1 warning, 2 action, 3 status
  bool toClient = false;
  bool ifExists = false;  // DROP ... IF EXISTS
  bool replace = false;   // CREATE OR REPLACE / ALTER PROCEDURE
  std::string password;   // GRANT CONNECT ... IDENTIFIED BY
  SqlError error;     // malformed special statement
};

Classified classify(std::string_view sql);

struct Rewritten {
  std::string sql;
  SqlError error;
};

Rewritten rewrite(std::string_view sql, const DialectContext &ctx);
// The same on tokens already lexed; used by the procedure language.
Rewritten rewriteTokens(Tokens toks, const DialectContext &ctx);

// True when the token may name a variable in an expression: a word that is no
// keyword of the rewriter, or a closed quoted name.
bool variableNameToken(const SqlToken &t);

// Splits tokens at top-level commas (outside parentheses).
std::vector<Tokens> splitTopLevel(const Tokens &toks, std::string_view sep = ",");
// Index of the token closing the group opened at i ('(' -> ')'); npos when unbalanced.
size_t matchParen(const Tokens &toks, size_t open);

// The catalog view names that `sys.NAME` may refer to.
bool isCatalogView(std::string_view name);
/* The token of <view> when tokens i.. spell sys.<view> for a catalog view (and
 * i is not itself the part of a longer name); npos otherwise. */
size_t catalogNameAt(const Tokens &t, size_t i);
// The SQLite name the engine gives catalog view NAME ("sys.NAME", quoted).
std::string catalogViewName(std::string_view name);

// Replaces a password in GRANT ... IDENTIFIED BY with *** for logs and debug output.
std::string redactSecrets(std::string_view sql);

}  // namespace dblib

#endif
