// Procedure: the stored procedure language, parsed into statements.
//
// CREATE [OR REPLACE] PROCEDURE p([IN|OUT|INOUT] a type [DEFAULT e], ...)
//   [RESULT (col type, ...)] BEGIN ... END
// CREATE [OR REPLACE] FUNCTION f(...) RETURNS type BEGIN ... END
// Body statements: DECLARE, SET, SELECT ... INTO, SELECT (a result set), DML
// and other SQL, MESSAGE, CALL, IF/ELSEIF/ELSE/END IF, WHILE ... LOOP ... END
// LOOP, [label:] LOOP ... END LOOP [label] with LEAVE label, RETURN, nested
// BEGIN ... END, v = CALL p(...). ProcedureRun executes the tree.
#ifndef QOR_DBLIB_PROCEDURE_H
#define QOR_DBLIB_PROCEDURE_H

#include <string>
#include <string_view>
#include <vector>

#include "dblib/Dialect.h"
#include "dblib/DialectLexer.h"

namespace dblib {

struct ProcParam {
  std::string name;
  std::string type;  // declared type, as written
  bool in = true;
  bool out = false;
  Tokens defaultExpr;  // empty: NULL
};

struct ProcStmt {
  enum Kind { Declare, Set, SelectInto, Query, Exec, Message, Call, If, While, Loop, Leave, Return, Block };
  Kind kind = Exec;
  std::string name;               // Declare/Set target; Leave label
  std::string label;              // While / Loop / Block: its label, empty when none
  std::string type;               // Declare type
  Tokens expr;                    // Declare default, Set value, Return value, While condition
  Tokens sql;                     // Query / Exec / SelectInto (without its INTO clause)
  std::vector<std::string> into;  // SelectInto targets
  Classified special;             // Message / Call
  struct Branch {
    Tokens cond;  // empty for ELSE
    std::vector<ProcStmt> body;
  };
  std::vector<Branch> branches;  // If
  std::vector<ProcStmt> body;    // While / Block
};

struct ProcedureDef {
  std::string name;
  bool function = false;
  std::vector<ProcParam> params;
  std::vector<ProcParam> result;  // RESULT clause columns
  std::string returns;            // FUNCTION result type
  std::vector<ProcStmt> body;
  std::string source;          // the CREATE text as given
  bool mayReturnRows() const;  // a RESULT clause or a result-set SELECT anywhere
  // True when a call may pass n arguments: no more than the parameters, and
  // every parameter left out has a DEFAULT.
  bool acceptsArguments(size_t n) const;
};

// Puts the arguments of a call in parameter order: positional ones first, then
// `name = expr` ones in their parameters' places; a parameter left out takes
// its DEFAULT text. -154 for an unknown or repeated name or a parameter left
// out without a default. named is false (and out a copy) when none is named.
SqlError arrangeArguments(const ProcedureDef &def, const std::vector<std::string> &given, std::vector<std::string> &out,
                          bool &named);

struct ParsedProcedure {
  ProcedureDef def;
  SqlError error;
};

ParsedProcedure parseProcedure(std::string_view createText);

}  // namespace dblib

#endif
