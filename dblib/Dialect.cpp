// Dialect: classification and rewriting of SQL Anywhere text into SQLite text.
#include "dblib/Dialect.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>

#include "dblib/Functions.h"
#include "dblib/Skeleton.h"

namespace dblib {

std::optional<std::string> DialectContext::variable(const std::string &) const { return std::nullopt; }
std::vector<std::pair<std::string, std::string>> DialectContext::keyJoin(const std::string &, const std::string &,
                                                                         const std::string &,
                                                                         const std::string &) const {
  return {};
}
bool DialectContext::isLocal(const std::string &) const { return false; }
std::optional<TableColumns> DialectContext::columns(const std::string &) const { return std::nullopt; }

namespace {

constexpr std::array<std::string_view, 4> kCatalogViews = {"systable", "syscolumn", "sysprocedure", "sysprocparm"};

// Words that end a table reference or cannot be an alias.
bool reservedWord(const SqlToken &t) {
  static const std::array<std::string_view, 40> words = {
      "where", "group",  "order",  "having", "limit", "union", "except", "intersect", "join", "on",
      "using", "left",   "right",  "full",   "inner", "outer", "cross",  "natural",   "key",  "window",
      "set",   "values", "select", "from",   "as",    "and",   "or",     "not",       "for",  "into",
      "with",  "offset", "then",   "else",   "when",  "end",   "in",     "is",        "like", "between"};
  if (t.kind != TokKind::Word) return false;
  for (auto w : words)
    if (t.is(w)) return true;
  return false;
}

SqlToken punctTok(const char *p) { return {TokKind::Punct, p}; }
SqlToken wordTok(std::string w) { return {TokKind::Word, std::move(w)}; }
SqlToken spaceTok() { return {TokKind::Space, " "}; }

bool nameTok(const SqlToken &t) { return t.kind == TokKind::Word || t.kind == TokKind::Quoted; }

std::string trim(std::string s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Token work a rewrite may spend on a statement of n tokens before it gives
// up: far more than any statement SQLite accepts needs.
size_t workBudget(size_t n) { return 1000 * n + 1000000; }

SqlError tooComplex() { return {SQLE_TOO_COMPLEX, "Statement size or complexity exceeds server limits"}; }

// ---- catalog names --------------------------------------------------------

// sys.<view> becomes the quoted name of the engine's catalog view; the
// skeleton and the key joins read the two parts as that one name.
void rewriteCatalogNames(const Tokens &t, Edits &edits) {
  for (size_t i = 0; i < t.size(); ++i) {
    size_t nm = catalogNameAt(t, i);
    if (nm == std::string::npos) continue;
    edits.replace(i, catalogViewName(toLower(t[nm].name())));
    for (size_t k = i + 1; k <= nm; ++k) edits.replace(k, "");
    i = nm;
  }
}

// ---- IF c THEN a ELSE b ENDIF ----------------------------------------------

// One pass with a stack of open IF and CASE expressions per parenthesis
// level: THEN and ELSE belong to the innermost open one; an IF pairs with the
// ENDIF (or END IF) that closes it at its own level; a ';' at that level or
// the close of its group leaves it unpaired. An IF becomes
// CASE ((c) <> 0) WHEN 1 THEN a WHEN 0 THEN b END, so that an unknown
// condition gives NULL, not the ELSE value. END CASE closes a CASE. The
// changes are edits: the tokens stay as written until the edits are applied.
void rewriteIfExpressions(const Tokens &t, Edits &edits) {
  struct Open {
    size_t at;
    bool isIf;
    size_t then = std::string::npos, otherwise = std::string::npos;
  };
  std::vector<std::vector<Open>> open(1);
  auto closeIf = [&](size_t end, size_t endIf) {
    Open o = open.back().back();
    open.back().pop_back();
    if (o.then == std::string::npos) return;
    edits.replace(o.at, "CASE ((");
    edits.replace(o.then, ") <> 0) WHEN 1 THEN");
    if (o.otherwise != std::string::npos) edits.replace(o.otherwise, "WHEN 0 THEN");
    edits.replace(end, "END");
    if (endIf != std::string::npos) edits.replace(endIf, "");
  };
  for (size_t j = 0; j < t.size(); ++j) {
    if (t[j].kind != TokKind::Word && t[j].kind != TokKind::Punct) continue;
    if (t[j].punct("(")) {
      open.emplace_back();
    } else if (t[j].punct(")")) {
      if (open.size() > 1)
        open.pop_back();
      else
        open.back().clear();
    } else if (t[j].is("if")) {
      open.back().push_back({j, true});
    } else if (t[j].is("case")) {
      open.back().push_back({j, false});
    } else if (t[j].is("then")) {
      if (!open.back().empty() && open.back().back().then == std::string::npos) open.back().back().then = j;
    } else if (t[j].is("else")) {
      if (!open.back().empty() && open.back().back().isIf) open.back().back().otherwise = j;
    } else if (t[j].is("endif")) {
      if (!open.back().empty() && open.back().back().isIf) closeIf(j, std::string::npos);
    } else if (t[j].is("end")) {
      if (open.back().empty()) continue;
      const size_t n = skipSpace(t, j + 1);
      const bool isIf = open.back().back().isIf;
      if (isIf && n < t.size() && t[n].is("if")) {
        closeIf(j, n);
        j = n;  // the IF of END IF opens nothing
      } else if (!isIf) {
        if (n < t.size() && t[n].is("case")) {
          edits.replace(n, "");
          j = n;  // nor does the CASE of END CASE
        }
        open.back().pop_back();
      }
    } else if (t[j].punct(";")) {
      open.back().clear();
    }
  }
}

// ---- built-in functions ------------------------------------------------------

// Words after which a name followed by '(' is a function call.
bool callContext(const SqlToken &p) {
  static const std::array<std::string_view, 30> words = {
      "select",  "where",    "and", "or",    "not",     "then",   "else",   "when", "by",     "return",
      "having",  "distinct", "all", "like",  "between", "is",     "case",   "if",   "elseif", "on",
      "default", "check",    "in",  "while", "until",   "escape", "exists", "any",  "some",   "message"};
  if (p.kind == TokKind::Punct) return !p.punct(".");
  if (p.kind != TokKind::Word) return p.kind != TokKind::Quoted;
  for (auto w : words)
    if (p.is(w)) return true;
  return false;
}

bool castTarget(const std::string &type) {
  static const std::array<std::string_view, 18> types = {
      "integer", "int",    "smallint", "tinyint", "bigint", "unsigned",  "numeric",  "decimal", "dec",
      "float",   "double", "real",     "date",    "time",   "timestamp", "datetime", "bit",     "money"};
  for (auto w : types)
    if (type == w) return true;
  return false;
}

// FOREIGN KEY role (cols) names the key; SQLite keeps the name as the
// constraint's, CONSTRAINT role FOREIGN KEY (cols), where key joins read it.
void rewriteRoleNames(Tokens &t) {
  for (size_t i = 0; i < t.size(); ++i) {
    if (!t[i].is("foreign")) continue;
    const size_t key = skipSpace(t, i + 1), role = skipSpace(t, key + 1), open = skipSpace(t, role + 1);
    if (open >= t.size() || !t[key].is("key") || !nameTok(t[role]) || !t[open].punct("(")) continue;
    const size_t before = prevSolid(t, i);
    if (before != std::string::npos && prevSolid(t, before) != std::string::npos &&
        t[prevSolid(t, before)].is("constraint"))
      continue;  // CONSTRAINT c FOREIGN KEY role (...): SQLite keeps one name only
    const SqlToken name = t[role];
    t[role] = spaceTok();
    const Tokens head = {wordTok("CONSTRAINT"), spaceTok(), name, spaceTok()};
    t.insert(t.begin() + static_cast<long>(i), head.begin(), head.end());
    i += head.size() + 2;
  }
}

// CONVERT(type, x) is CAST(x AS type). With a style, a string target prints a
// date or time in the style (qor_convert_style) and a date or time target
// reads one written in it (qor_convert_date); for other targets the style is
// ignored.
void rewriteConvert(Tokens &t) {
  for (size_t i = 0; i < t.size(); ++i) {
    if (!t[i].is("convert")) continue;
    const size_t open = skipSpace(t, i + 1);
    if (open >= t.size() || !t[open].punct("(")) continue;
    const size_t prev = prevSolid(t, i);
    if (prev != std::string::npos && !callContext(t[prev])) continue;
    const size_t close = matchParen(t, open);
    if (close == std::string::npos) continue;
    std::vector<size_t> commas;
    int depth = 0;
    for (size_t k = open + 1; k < close; ++k) {
      depth += t[k].punct("(") ? 1 : t[k].punct(")") ? -1 : 0;
      if (depth == 0 && t[k].punct(",")) commas.push_back(k);
    }
    if (commas.empty() || commas.size() > 2) continue;
    auto range = [&](size_t b, size_t e) {
      return Tokens(t.begin() + static_cast<long>(b), t.begin() + static_cast<long>(e));
    };
    const Tokens type = range(open + 1, commas[0]);
    const size_t first = skipSpace(type, 0);
    if (first >= type.size() || type[first].kind != TokKind::Word) continue;
    const std::string base = toLower(type[first].text);
    const bool text = base == "char" || base == "varchar" || base == "long" || base == "text" || base == "string" ||
                      base == "nchar" || base == "nvarchar" || base == "character";
    const bool temporal =
        base == "date" || base == "time" || base == "timestamp" || base == "datetime" || base == "smalldatetime";
    const Tokens expr = range(commas[0] + 1, commas.size() > 1 ? commas[1] : close);
    Tokens out;
    auto add = [&](const Tokens &part) { out.insert(out.end(), part.begin(), part.end()); };
    if (commas.size() == 2 && (text || temporal)) {
      add(lex(text ? "qor_convert_style(" : "qor_convert_date("));
      add(expr);
      out.push_back(punctTok(","));
      add(range(commas[1] + 1, close));
      add(lex(", " + quoteText(trim(join(type))) + ")"));
    } else {
      add(lex("CAST("));
      add(expr);
      add(lex(" AS "));
      add(type);
      out.push_back(punctTok(")"));
    }
    t.erase(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(close) + 1);
    t.insert(t.begin() + static_cast<long>(i), out.begin(), out.end());
  }
}

// Calls of the server's built-ins become calls of the engine's functions
// (qor_left ...): date parts become their names as text, (*) is dropped, and
// CAST to a number or date type converts with the server's errors. Every
// change is in place, token for token.
SqlError rewriteBuiltins(Tokens &t, bool ddl) {
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind != TokKind::Word) continue;
    if (t[i].is("current")) {
      // CURRENT DATE / TIME / TIMESTAMP: the engine's clock in expressions, SQLite's in definitions.
      const size_t n = skipSpace(t, i + 1);
      if (n >= t.size() || n != i + 2 || !(t[n].is("date") || t[n].is("time") || t[n].is("timestamp"))) continue;
      const std::string what = toLower(t[n].text);
      if (ddl) {
        t[i].text = "CURRENT_" + what;
        t[i + 1] = t[n] = {TokKind::Space, std::string()};
      } else {
        t[i] = wordTok(what == "date" ? "qor_today" : what == "time" ? "qor_current_time" : "qor_now");
        t[i + 1] = punctTok("(");
        t[n] = punctTok(")");
      }
      i = n;
      continue;
    }
    const size_t open = skipSpace(t, i + 1);
    if (open >= t.size() || !t[open].punct("(")) continue;
    const size_t prev = prevSolid(t, i);
    if (prev != std::string::npos && !callContext(t[prev])) continue;
    const std::string name = toLower(t[i].text);
    if (name == "cast") {
      const size_t close = matchParen(t, open);
      if (close == std::string::npos) continue;
      size_t as = std::string::npos;
      int depth = 0;
      for (size_t k = open + 1; k < close; ++k) {
        if (t[k].punct("("))
          ++depth;
        else if (t[k].punct(")"))
          --depth;
        else if (depth == 0 && t[k].is("as"))
          as = k;
      }
      if (as == std::string::npos) continue;
      const size_t ty = skipSpace(t, as + 1);
      if (ty >= close || !castTarget(toLower(t[ty].text))) continue;
      // CAST(qor_store(x, 'type') AS type) for numbers, so that the statement
      // still describes as the type; dates keep their text (a CAST to DATE in
      // SQLite would read '2024-06-02' as the number 2024).
      const std::string decl = trim(join(t, ty, close));
      const std::string base = toLower(t[ty].text);
      const bool temporal = base == "date" || base == "time" || base == "timestamp" || base == "datetime";
      if (temporal) {
        t[i].text = "qor_store";
        t[as] = punctTok(",");
        t[ty] = {TokKind::String, quoteText(decl)};
        for (size_t k = ty + 1; k < close; ++k) t[k] = {TokKind::Space, std::string()};
      } else {
        // The hidden parentheses are balanced within these two tokens.
        t[i].text = "CAST(qor_store";
        t[as].text = ", " + quoteText(decl) + ") AS";
      }
      i = as;
      continue;
    }
    if (!isBuiltinFunction(name)) continue;
    if (takesStar(name)) {
      const size_t star = skipSpace(t, open + 1);
      if (star < t.size() && t[star].punct("*")) {
        const size_t close = skipSpace(t, star + 1);
        // NUMBER(*) keeps its count with its one constant argument.
        if (close < t.size() && t[close].punct(")"))
          t[star] = name == "number" ? SqlToken{TokKind::Number, "0"} : SqlToken{TokKind::Space, std::string()};
      }
    }
    if (takesDatePart(name)) {
      const size_t part = skipSpace(t, open + 1);
      const size_t comma = skipSpace(t, part + 1);
      if (part < t.size() && t[part].kind == TokKind::Word && comma < t.size() && t[comma].punct(",")) {
        const std::string w = toLower(t[part].text);
        if (!isDatePart(w)) return {SQLE_SYNTAX_ERROR, "Syntax error near '" + t[part].text + "'"};
        t[part] = {TokKind::String, quoteText(w)};
      }
    }
    t[i].text = "qor_" + name;
  }
  return {};
}

// ---- date arithmetic and string '+' -------------------------------------------

// True when the operand starting at s is a date by its form: a date function,
// CURRENT DATE / TIMESTAMP, or a CAST to DATE or TIMESTAMP (already rewritten).
bool dateOperand(const Tokens &t, size_t s, size_t e) {
  if (s >= t.size()) return false;
  static const std::array<std::string_view, 12> fns = {
      "qor_date",    "qor_datetime",  "qor_ymd",        "qor_today",    "qor_now",           "qor_getdate",
      "qor_dateadd", "qor_date_plus", "qor_date_minus", "current_date", "current_timestamp", "qor_current_time"};
  if (t[s].kind == TokKind::Word) {
    for (auto f : fns)
      if (!f.empty() && t[s].is(f)) return true;
    if (t[s].is("qor_store")) {
      const std::string all = toLower(join(t, s, e));
      return all.find("'date'") != std::string::npos || all.find("'timestamp'") != std::string::npos ||
             all.find("'datetime'") != std::string::npos;
    }
    if (t[s].is("current")) {
      const size_t n = skipSpace(t, s + 1);
      return n < t.size() && (t[n].is("date") || t[n].is("timestamp"));
    }
  }
  return false;
}

size_t operandEnd(const Tokens &t, size_t s);
size_t operandStart(const Tokens &t, size_t e);

// Tokens around a binary operator that bind tighter than + and -.
bool tighter(const SqlToken &k) { return k.punct("*") || k.punct("/") || k.punct("%") || k.punct("||"); }

// What an operand of + or - is by its declared type: a column of a table of
// the statement (by its name, or alias.name) is a string or a date when its
// column is declared so; a string literal is a string.
enum class OperandKind { Other, String, Date };

class OperandKinds {
 public:
  OperandKinds(const Skeleton &sk, const DialectContext &ctx) : ctx_(ctx) {
    for (const QueryBlock &b : sk.blocks) {
      for (const FromItem &f : b.from)
        if (!f.table.empty()) from_.emplace_back(toLower(f.alias.empty() ? f.table : f.alias), f.table);
      if (!b.target.empty()) from_.emplace_back(toLower(b.target), b.target);
    }
  }

  OperandKind of(const Tokens &t, size_t s, size_t e) {
    if (s == e && t[s].kind == TokKind::String) return OperandKind::String;
    std::string qualifier, name;
    if (s == e && nameTok(t[s]) && variableNameToken(t[s])) {
      name = t[s].name();
    } else {
      const size_t dot = skipSpace(t, s + 1), last = skipSpace(t, dot + 1);
      if (!(nameTok(t[s]) && dot < t.size() && t[dot].punct(".") && last == e && nameTok(t[e])))
        return OperandKind::Other;
      qualifier = toLower(t[s].name());
      name = t[e].name();
    }
    OperandKind found = OperandKind::Other;
    bool seen = false;
    for (const auto &[corr, table] : from_) {
      if (!qualifier.empty() && corr != qualifier) continue;
      for (const auto &[col, type] : columnsOf(table)) {
        if (!iequals(col, name)) continue;
        const OperandKind k = kindOfType(type);
        if (seen && k != found) return OperandKind::Other;  // ambiguous: left to SQLite
        found = k;
        seen = true;
      }
    }
    return found;
  }

 private:
  static OperandKind kindOfType(const std::string &declared) {
    const std::string d = toLower(declared);
    if (d.find("char") != std::string::npos || d.find("text") != std::string::npos) return OperandKind::String;
    if (d.rfind("date", 0) == 0 || d.rfind("timestamp", 0) == 0) return OperandKind::Date;
    return OperandKind::Other;
  }
  const TableColumns &columnsOf(const std::string &table) {
    for (const auto &[n, cols] : cache_)
      if (n == table) return cols;
    cache_.emplace_back(table, ctx_.columns(table).value_or(TableColumns{}));
    return cache_.back().second;
  }

  const DialectContext &ctx_;
  std::vector<std::pair<std::string, std::string>> from_;  // correlation name, table
  std::vector<std::pair<std::string, TableColumns>> cache_;
};

// d - x and d + x where d is a date by its form or its column's type become
// qor_date_minus(d, x) / qor_date_plus(d, x) (days between two dates, or n
// days on); s1 + s2 of two strings is concatenation: '...' || '...' for two
// literals, qor_string_plus(s1, s2) (NULL with a NULL operand, as + gives)
// when a column stands there.
void rewriteDateArithmetic(Tokens &t, OperandKinds &kinds) {
  for (size_t k = 0; k < t.size(); ++k) {
    if (!t[k].punct("-") && !t[k].punct("+")) continue;
    const size_t le = prevSolid(t, k);
    if (le == std::string::npos) continue;
    size_t ls = operandStart(t, le);
    if (ls == std::string::npos) continue;
    if (t[ls].is("date") || t[ls].is("timestamp")) {
      const size_t c = prevSolid(t, ls);
      if (c != std::string::npos && t[c].is("current")) ls = c;
    }
    const size_t rs = skipSpace(t, k + 1);
    if (rs >= t.size() || t[rs].punct("-") || t[rs].punct("+")) continue;
    const size_t re = operandEnd(t, rs);
    if (re == std::string::npos) continue;
    const size_t before = prevSolid(t, ls), after = skipSpace(t, re);
    if ((before != std::string::npos && (tighter(t[before]) || t[before].punct("-") || t[before].punct("+"))) ||
        (after < t.size() && tighter(t[after])))
      continue;
    if (t[k].punct("+") && t[ls].kind == TokKind::String && le == ls && t[rs].kind == TokKind::String && re == rs + 1) {
      t[k].text = "||";
      continue;
    }
    const char *fn = nullptr;
    if (dateOperand(t, ls, le + 1) || kinds.of(t, ls, le) == OperandKind::Date)
      fn = t[k].punct("-") ? "qor_date_minus" : "qor_date_plus";
    else if (t[k].punct("+") && kinds.of(t, ls, le) == OperandKind::String &&
             kinds.of(t, rs, prevSolid(t, re)) == OperandKind::String)
      fn = "qor_string_plus";
    if (!fn) continue;
    t.insert(t.begin() + static_cast<long>(re), punctTok(")"));
    t[k] = punctTok(",");
    const Tokens head = {wordTok(fn), punctTok("(")};
    t.insert(t.begin() + static_cast<long>(ls), head.begin(), head.end());
    k = re + 2;
  }
}

// ---- SELECT TOP n [START AT m] ---------------------------------------------

// TOP and START AT limit their own query block: a block alone gets LIMIT
// at its end (where SQLite takes it); a member of a compound, where SQLite
// allows no LIMIT, becomes a derived table with its own. The work charged is
// the length of each limited block, so that degenerate texts (a SELECT TOP
// after another without end) still meet the budget.
// The SQLite text of a TOP or START AT count: constants are checked here,
// variables and expressions when the statement runs.
SqlError topCount(const QueryBlock &q, bool offset, const DialectContext &ctx, std::string &out) {
  std::string v = offset ? q.offset : q.limit;
  const bool word = offset ? q.offsetWord : q.limitWord;
  const int64_t least = offset ? 1 : 0;
  if (v == "-1" && !offset) {
    out = v;
    return {};
  }
  if (word) {
    std::optional<std::string> rep = ctx.variable(v);
    if (!rep) return {SQLE_VARIABLE_NOT_FOUND, "Variable '" + v + "' not found"};
    v = *rep;
  } else if (!v.empty() && std::isdigit(static_cast<unsigned char>(v[0]))) {
    char *end = nullptr;
    const long long n = std::strtoll(v.c_str(), &end, 10);
    if (end && !*end) {
      if (n < least) return {SQLE_OVERFLOW_ERROR, "Value " + v + " out of range for destination"};
      out = offset ? std::to_string(n - 1) : v;
      return {};
    }
  }
  out = "qor_topcheck(" + v + ", " + std::to_string(least) + ")";
  if (offset) out += " - 1";
  return {};
}

SqlError rewriteTop(Tokens &t, const Skeleton &sk, Edits &edits, bool &firstWrapped, const DialectContext &ctx) {
  const size_t budget = workBudget(t.size());
  size_t work = 0;
  for (size_t b = 0; b < sk.blocks.size(); ++b) {
    const QueryBlock &q = sk.blocks[b];
    if (q.kind != QueryBlock::Select || q.topBegin == kNone) continue;
    // The last member of a compound ends where the compound's ORDER BY / LIMIT begins.
    const size_t end = q.inCompound() && q.next < 0 && q.tail != kNone ? q.tail : q.end;
    work += end - q.begin + 1;
    if (work > budget) return tooComplex();
    for (size_t k = q.topBegin; k < q.topEnd; ++k) t[k] = {TokKind::Space, std::string()};
    std::string limit, offset;
    if (SqlError e = topCount(q, false, ctx, limit)) return e;
    std::string tail = " LIMIT " + limit;
    if (!q.offset.empty()) {
      if (SqlError e = topCount(q, true, ctx, offset)) return e;
      tail += " OFFSET " + offset;
    }
    if (q.inCompound()) {
      edits.before(q.begin, "SELECT * FROM (");
      edits.before(end, tail + ") ");
      if (q.prev < 0 && skipSpace(t, 0) == q.begin) firstWrapped = true;
    } else {
      edits.before(end, tail + " ");
    }
  }
  return {};
}

// ---- key joins ---------------------------------------------------------------

// SQLite joins at most 64 tables; past that it reports the statement itself.
constexpr size_t kMaxJoinTables = 64;

struct TableRef {
  std::string table;  // catalog name, empty for a subquery
  std::string ref;    // how columns are qualified
  std::string corr;   // correlation name: the alias, else the table's name
};

std::vector<std::pair<std::string, std::string>> catalogKeyJoin(const std::string &l, const std::string &r) {
  static const std::array<std::array<const char *, 3>, 2> links = {{
      {"sys.sysprocparm", "sys.sysprocedure", "proc_id"},
      {"sys.syscolumn", "sys.systable", "table_id"},
  }};
  for (const auto &k : links)
    if ((l == k[0] && r == k[1]) || (l == k[1] && r == k[0])) return {{k[2], k[2]}};
  return {};
}

// Parses one table reference at solid index i; returns the index after it.
size_t parseTableRef(const Tokens &t, size_t i, TableRef &out) {
  i = skipSpace(t, i);
  if (i >= t.size()) return i;
  size_t start = i;
  if (t[i].punct("(")) {
    size_t c = matchParen(t, i);
    if (c == std::string::npos) return t.size();
    i = c + 1;
  } else if (size_t nm = catalogNameAt(t, i); nm != std::string::npos) {
    out.table = "sys." + toLower(t[nm].name());
    out.ref = catalogViewName(toLower(t[nm].name()));
    i = nm + 1;
  } else if (nameTok(t[i]) && !reservedWord(t[i])) {
    out.table = t[i].name();
    size_t j = i + 1;
    for (;;) {
      size_t d = skipSpace(t, j);
      size_t n = skipSpace(t, d + 1);
      if (d < t.size() && t[d].punct(".") && n < t.size() && nameTok(t[n])) {
        out.table = t[n].name();
        j = n + 1;
      } else {
        break;
      }
    }
    out.ref = join(t, start, j);
    out.corr = out.table;
    i = j;
  } else {
    return i;
  }
  size_t a = skipSpace(t, i);
  if (a < t.size() && t[a].is("as")) a = skipSpace(t, a + 1);
  if (a < t.size() && nameTok(t[a]) && !reservedWord(t[a])) {
    out.ref = t[a].text;
    out.corr = t[a].name();
    i = a + 1;
  }
  if (out.table.empty()) out.ref.clear();
  return i;
}

// End (exclusive) of the ON condition starting at i: the next join, clause or
// set operator at its level, or the close of its group.
size_t onEnd(const Tokens &t, size_t i) {
  int depth = 0;
  for (; i < t.size(); ++i) {
    const SqlToken &k = t[i];
    if (k.punct("("))
      ++depth;
    else if (k.punct(")")) {
      if (--depth < 0) return i;
    } else if (depth == 0 &&
               (k.punct(",") || k.punct(";") || k.is("join") || k.is("left") || k.is("right") || k.is("inner") ||
                k.is("full") || k.is("cross") || k.is("natural") || k.is("key") || k.is("where") || k.is("group") ||
                k.is("order") || k.is("having") || k.is("union") || k.is("except") || k.is("intersect") ||
                k.is("limit") || k.is("window") || k.is("for") || k.is("into"))) {
      return i;
    }
  }
  return t.size();
}

SqlError rewriteKeyJoins(Tokens &t, const DialectContext &ctx, Edits &edits) {
  const size_t budget = workBudget(t.size());
  size_t work = 0;
  for (size_t f = 0; f < t.size(); ++f) {
    if (!t[f].is("from")) continue;
    std::vector<TableRef> refs;
    TableRef first;
    size_t i = parseTableRef(t, f + 1, first);
    refs.push_back(first);
    for (;;) {
      size_t k = skipSpace(t, i);
      if (k >= t.size() || refs.size() > kMaxJoinTables) break;
      if (t[k].punct(",")) {
        TableRef r;
        i = parseTableRef(t, k + 1, r);
        refs.push_back(r);
        continue;
      }
      bool natural = false, cross = false;
      size_t j = k, keyAt = std::string::npos;
      while (j < t.size() && (t[j].is("natural") || t[j].is("left") || t[j].is("right") || t[j].is("full") ||
                              t[j].is("outer") || t[j].is("inner") || t[j].is("cross") || t[j].is("key"))) {
        natural = natural || t[j].is("natural");
        cross = cross || t[j].is("cross");
        if (t[j].is("key")) keyAt = j;
        j = skipSpace(t, j + 1);
      }
      if (j >= t.size() || !t[j].is("join")) break;
      TableRef right;
      size_t after = parseTableRef(t, j + 1, right);
      size_t on = skipSpace(t, after);
      bool hasOn = on < t.size() && (t[on].is("on") || t[on].is("using"));
      const bool addOn = hasOn && t[on].is("on") && (keyAt != std::string::npos || natural);
      // The generated condition goes in front of an ON condition, which keeps its own parentheses.
      auto place = [&](const std::string &cond) {
        work += t.size() - after;
        if (addOn) {
          edits.before(on + 1, " " + cond + " AND (");
          edits.before(onEnd(t, on + 1), ") ");
        } else {
          edits.before(after, " ON " + cond);
        }
      };
      if (natural && !cross) {
        const std::optional<TableColumns> rc = right.table.empty() ? std::nullopt : ctx.columns(right.table);
        std::string cond;
        if (rc) {
          for (const auto &column : *rc) {
            const std::string &name = column.first;
            for (auto it = refs.rbegin(); it != refs.rend(); ++it) {
              if (it->table.empty()) continue;
              const std::optional<TableColumns> lc = ctx.columns(it->table);
              if (!lc) continue;
              const bool shared =
                  std::any_of(lc->begin(), lc->end(), [&](const auto &c) { return toLower(c.first) == toLower(name); });
              if (!shared) continue;
              if (!cond.empty()) cond += " AND ";
              cond += it->ref + "." + quoteName(name) + " = " + right.ref + "." + quoteName(name);
              break;
            }
          }
        }
        if (rc && cond.empty())
          return {SQLE_NO_JOIN, "There is no way to join '" + refs.back().table + "' to '" + right.table + "'"};
        if (!cond.empty()) {
          for (size_t n = k; n < j; ++n)
            if (t[n].is("natural")) t[n] = spaceTok();
          if (work > budget) return tooComplex();
          place(cond);
        }
      }
      if ((!hasOn || addOn) && !natural && !cross) {
        std::vector<std::pair<std::string, std::string>> cols;
        const TableRef *left = nullptr;
        for (auto it = refs.rbegin(); it != refs.rend() && cols.empty(); ++it) {
          if (it->table.empty() || right.table.empty()) continue;
          cols = catalogKeyJoin(toLower(it->table), toLower(right.table));
          if (cols.empty()) cols = ctx.keyJoin(it->table, right.table, it->corr, right.corr);
          if (!cols.empty()) left = &*it;
        }
        if (!left)
          return {SQLE_NO_JOIN, "There is no way to join '" + refs.back().table + "' to '" + right.table + "'"};
        if (isAmbiguousKeyJoin(cols))
          return {SQLE_AMBIGUOUS_JOIN,
                  "There is more than one way to join '" + left->table + "' to '" + right.table + "'"};
        std::string cond;
        for (const auto &[lc, rc] : cols) {
          if (!cond.empty()) cond += " AND ";
          cond += left->ref + "." + quoteName(lc) + " = " + right.ref + "." + quoteName(rc);
        }
        // Charged as the shift of the tail an insertion in place would cost.
        if (work + t.size() - after > budget) return tooComplex();
        place(cond);
      }
      if (keyAt != std::string::npos) {
        t[keyAt] = spaceTok();
      }
      refs.push_back(right);
      i = after;
      if (hasOn) break;  // the rest of this FROM has explicit conditions
    }
  }
  return {};
}

// ---- binary-safe || ----------------------------------------------------------

bool keywordBeforeParen(const SqlToken &t) {
  static const std::array<std::string_view, 24> words = {
      "select", "where", "and",  "or",     "not",    "on",  "in",   "values", "then", "else", "when", "by",
      "as",     "is",    "like", "exists", "return", "set", "from", "having", "case", "into", "join", "using"};
  for (auto w : words)
    if (t.is(w)) return true;
  return false;
}

size_t operandStart(const Tokens &t, size_t e) {
  if (e == std::string::npos) return e;
  size_t s = e;
  if (t[e].punct(")")) {
    int depth = 0;
    size_t j = e;
    for (;; --j) {
      if (t[j].punct(")"))
        ++depth;
      else if (t[j].punct("(") && --depth == 0)
        break;
      if (j == 0) return std::string::npos;
    }
    s = j;
    size_t p = prevSolid(t, s);
    if (p != std::string::npos && t[p].kind == TokKind::Word && !keywordBeforeParen(t[p])) s = p;
  } else if (t[e].is("end")) {
    int depth = 0;
    size_t j = e;
    for (;; --j) {
      if (t[j].is("end"))
        ++depth;
      else if (t[j].is("case") && --depth == 0)
        break;
      if (j == 0) return std::string::npos;
    }
    s = j;
  } else if (nameTok(t[e])) {
    for (;;) {
      size_t d = prevSolid(t, s);
      if (d == std::string::npos || !t[d].punct(".")) break;
      size_t n = prevSolid(t, d);
      if (n == std::string::npos || !nameTok(t[n])) break;
      s = n;
    }
  } else if (t[e].kind != TokKind::String && t[e].kind != TokKind::Number && t[e].kind != TokKind::HostVar) {
    return std::string::npos;
  }
  return s;
}

size_t operandEnd(const Tokens &t, size_t s) {
  // Leading signs, however many, are part of the operand.
  while (s < t.size() && (t[s].punct("-") || t[s].punct("+"))) s = skipSpace(t, s + 1);
  if (s >= t.size()) return std::string::npos;
  if (t[s].punct("(")) {
    size_t c = matchParen(t, s);
    return c == std::string::npos ? c : c + 1;
  }
  if (t[s].is("case")) {
    int depth = 0;
    for (size_t j = s; j < t.size(); ++j) {
      if (t[j].is("case"))
        ++depth;
      else if (t[j].is("end") && --depth == 0)
        return j + 1;
    }
    return std::string::npos;
  }
  if (nameTok(t[s])) {
    size_t n = skipSpace(t, s + 1);
    if (t[s].kind == TokKind::Word && n < t.size() && t[n].punct("(")) {
      size_t c = matchParen(t, n);
      return c == std::string::npos ? c : c + 1;
    }
    size_t e = s + 1;
    for (;;) {
      size_t d = skipSpace(t, e);
      size_t m = skipSpace(t, d + 1);
      if (d < t.size() && t[d].punct(".") && m < t.size() && nameTok(t[m]))
        e = m + 1;
      else
        break;
    }
    return e;
  }
  if (t[s].kind == TokKind::String || t[s].kind == TokKind::Number || t[s].kind == TokKind::HostVar) return s + 1;
  return std::string::npos;
}

// A chain a || b || c becomes one call qor_concat(a, b, c), recorded as
// edits on the skeleton's tokens: nested calls would exhaust SQLite's parser
// stack after a few dozen links, so a chain is one call of up to kMaxArgs
// arguments, each further call taking the one before as its first. An
// operand that cannot be found leaves SQLite's own ||. The operand searches
// are bounded by a work budget.
SqlError rewriteConcat(const Tokens &t, Edits &edits) {
  constexpr int kMaxArgs = 100;  // SQLite takes at most 127 arguments
  constexpr size_t npos = std::string::npos;
  const size_t budget = workBudget(t.size());
  size_t work = 0;
  // Arithmetic binds tighter than ||: an operand runs on across * / % + -
  // to either side (a sign without an operand before it stays the operand's).
  auto arithmetic = [](const SqlToken &k) {
    return k.punct("*") || k.punct("/") || k.punct("%") || k.punct("+") || k.punct("-");
  };
  auto rightOperand = [&](size_t op, size_t &end) {
    const size_t rs = skipSpace(t, op + 1);
    end = operandEnd(t, rs);
    work += end == npos ? t.size() - std::min(rs, t.size()) : end - rs;
    while (end != npos) {
      const size_t n = skipSpace(t, end);
      if (n >= t.size() || !arithmetic(t[n])) break;
      const size_t s2 = skipSpace(t, n + 1), e2 = operandEnd(t, s2);
      if (e2 == npos) break;
      work += e2 - s2;
      end = e2;
    }
    return end != npos;
  };
  auto leftOperand = [&](size_t le) {
    size_t ls = operandStart(t, le);
    if (le != npos) work += ls == npos ? le + 1 : le - ls + 1;
    while (ls != npos) {
      const size_t op = prevSolid(t, ls);
      if (op == npos || !arithmetic(t[op])) break;
      const size_t e2 = prevSolid(t, op), s2 = operandStart(t, e2);
      if (s2 == npos) break;
      work += e2 - s2 + 1;
      ls = s2;
    }
    return ls;
  };
  std::vector<char> linked(t.size(), 0);  // a || already made part of a call
  for (size_t k = 0; k < t.size(); ++k) {
    if (!t[k].punct("||") || linked[k]) continue;
    size_t end = npos;
    const bool right = rightOperand(k, end);
    const size_t ls = leftOperand(prevSolid(t, k));
    if (work > budget) return tooComplex();
    if (!right || ls == npos) continue;
    std::vector<std::pair<size_t, size_t>> links{{k, end}};  // each || and the end of its right operand
    for (;;) {
      const size_t n = skipSpace(t, end);
      size_t next = npos;
      if (n >= t.size() || !t[n].punct("||")) break;
      const bool found = rightOperand(n, next);
      if (work > budget) return tooComplex();
      if (!found) break;
      links.emplace_back(n, next);
      end = next;
    }
    int args = 1;
    for (size_t j = 0; j < links.size(); ++j) {
      linked[links[j].first] = 1;
      edits.replace(links[j].first, ",");
      if (++args == kMaxArgs || j + 1 == links.size()) {
        edits.wrap(ls, links[j].second - 1, "qor_concat(", ")");
        args = 1;  // the call is the first argument of the next
      }
    }
  }
  return {};
}

// ---- variable references -------------------------------------------------------

// True when a quoted-name token ends with its closing delimiter rather than
// with a doubled (escaped) one: the closing run of quotes is then odd.
bool closedQuote(const std::string &q) {
  if (q.size() < 2) return false;
  char close = q[0] == '[' ? ']' : q[0];
  if (q.back() != close) return false;
  if (close == ']') return true;
  size_t run = 0;
  for (size_t k = q.size() - 1; k > 0 && q[k] == close; --k) ++run;
  return run % 2 == 1;
}

bool hasAlias(const Tokens &t, size_t b, size_t e);

// Names resolve by scope: a select-list alias of the block, then a column of
// the tables of the block and of the blocks around it, then a connection
// variable. Procedure parameters and locals come first of all (the context
// says which names are those): they are the innermost scope, so that
// "WHERE id = id" in a procedure with a parameter id compares the column with
// the parameter; a column of the same name is reached by qualifying it.
class Scope {
 public:
  Scope(const Tokens &t, const Skeleton &sk, const DialectContext &ctx) : t_(t), sk_(sk), ctx_(ctx) {}

  bool isColumn(size_t i, const std::string &name) {
    const auto key = std::make_pair(sk_.owner[i], toLower(name));
    auto known = answers_.find(key);
    if (known != answers_.end()) return known->second;
    return answers_[key] = lookUp(i, name);
  }

 private:
  bool lookUp(size_t i, const std::string &name) {
    int guard = 0;
    for (int b = sk_.owner[i]; b >= 0 && guard < 64; b = sk_.blocks[static_cast<size_t>(b)].parent, ++guard) {
      if (aliasIn(b, name)) return true;
      if (sourcesHave(sk_.blocks[static_cast<size_t>(b)], name, 0)) return true;
    }
    return false;
  }

  // Each block's names are read once: a long select list with many references stays linear.
  bool aliasIn(int b, const std::string &name) {
    auto it = aliases_.find(b);
    if (it == aliases_.end()) {
      std::vector<std::string> names;
      const QueryBlock &q = sk_.blocks[static_cast<size_t>(b)];
      if (q.listBegin != kNone)
        for (const auto &[first, last] : itemsBetween(t_, q.listBegin, q.listEnd))
          if (hasAlias(t_, first, last + 1)) names.push_back(t_[last].name());
      it = aliases_.emplace(b, std::move(names)).first;
    }
    for (const std::string &n : it->second)
      if (iequals(n, name)) return true;
    return false;
  }
  const std::vector<std::string> &outputs(int b) {
    auto it = outputs_.find(b);
    if (it == outputs_.end()) it = outputs_.emplace(b, outputNames(t_, sk_.blocks[static_cast<size_t>(b)])).first;
    return it->second;
  }
  bool sourcesHave(const QueryBlock &q, const std::string &name, int depth) {
    if (depth > 16) return false;
    for (const FromItem &f : q.from) {
      if (f.subquery >= 0) {
        const QueryBlock &sub = sk_.blocks[static_cast<size_t>(f.subquery)];
        for (const std::string &n : outputs(f.subquery)) {
          if (iequals(n, name)) return true;
          if (n == "*" && sourcesHave(sub, name, depth + 1)) return true;
        }
      } else if (!f.table.empty() && tableHas(f.table, name)) {
        return true;
      }
    }
    return false;
  }
  bool tableHas(const std::string &table, const std::string &name) {
    auto it = cache_.find(toLower(table));
    if (it == cache_.end()) it = cache_.emplace(toLower(table), ctx_.columns(table)).first;
    if (!it->second) return false;
    for (const auto &c : *it->second)
      if (iequals(c.first, name)) return true;
    return false;
  }

  const Tokens &t_;
  const Skeleton &sk_;
  const DialectContext &ctx_;
  std::map<std::string, std::optional<TableColumns>> cache_;
  std::map<int, std::vector<std::string>> aliases_, outputs_;
  std::map<std::pair<int, std::string>, bool> answers_;
};

void rewriteVariables(Tokens &t, const Skeleton &sk, const DialectContext &ctx) {
  size_t first = skipSpace(t, 0);
  bool update = first < t.size() && t[first].is("update");
  bool insert = first < t.size() && (t[first].is("insert") || t[first].is("replace"));
  int depth = 0;
  size_t skipUntil = 0;  // end of an INSERT column list
  Scope scope(t, sk, ctx);
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].punct("(")) ++depth;
    if (t[i].punct(")")) --depth;
    if (i < skipUntil || !variableNameToken(t[i])) continue;
    size_t p = prevSolid(t, i), n = skipSpace(t, i + 1);
    const SqlToken *pt = p == std::string::npos ? nullptr : &t[p];
    const SqlToken *nt = n < t.size() ? &t[n] : nullptr;
    if (pt && (pt->punct(".") || pt->is("as") || pt->is("from") || pt->is("join") || pt->is("into") ||
               pt->is("update") || pt->is("table") || pt->is("call"))) {
      // An INSERT's column list follows its table name.
      if (insert && pt->is("into") && nt && nt->punct("(")) skipUntil = matchParen(t, n);
      continue;
    }
    if (nt && (nt->punct(".") || nt->punct("("))) continue;
    if (update && depth == 0 && nt && nt->punct("=") && pt && (pt->is("set") || pt->punct(","))) continue;
    const std::string name = t[i].name();
    std::optional<std::string> rep = ctx.variable(name);
    if (!rep) continue;
    if (!ctx.isLocal(name) && scope.isColumn(i, name)) continue;
    t[i] = {TokKind::Word, *rep};
  }
}

// ---- strict values -------------------------------------------------------------

// Every value an INSERT (VALUES or SELECT), an UPDATE ... SET or an upsert's
// DO UPDATE SET writes passes through qor_store(value, 'declared type'), which
// converts it to the column's form or refuses it (-157): literals, host
// variables, procedure locals and expressions alike, in trigger bodies too.
class StoreWrapper {
 public:
  StoreWrapper(const Tokens &t, const Skeleton &sk, Edits &edits) : t_(t), sk_(sk), edits_(edits) {}

  void block(const QueryBlock &q, const TableColumns &cols) {
    cols_ = &cols;
    if (q.kind == QueryBlock::Update && q.set != kNone) assignments(q.set + 1, q.setEnd);
    if (q.kind != QueryBlock::Insert) return;
    for (const auto &[set, end] : q.doUpdate) assignments(set + 1, end);
    std::vector<const std::string *> decls;
    if (q.columnList != kNone) {
      const size_t close = matchParen(t_, q.columnList);
      if (close == std::string::npos) return;
      for (const auto &[first, last] : itemsBetween(t_, q.columnList + 1, close))
        decls.push_back(first == last && variableNameToken(t_[first]) ? declOf(t_[first].name()) : nullptr);
    } else {
      for (const auto &c : cols) decls.push_back(&c.second);
    }
    if (q.values != kNone) rows(q, decls);
    if (q.source >= 0 && !starSource(q, decls)) selected(q.source, decls);
  }

 private:
  const std::string *declOf(const std::string &col) const {
    for (const auto &c : *cols_)
      if (iequals(c.first, col)) return &c.second;
    return nullptr;
  }
  void wrap(size_t first, size_t last, const std::string *decl) {
    if (!decl || decl->empty()) return;
    edits_.wrap(first, last, "qor_store(", ", " + quoteText(*decl) + ")");
  }

  // col = value, ... and (col, ...) = (value, ...) or = (SELECT ...).
  void assignments(size_t from, size_t to) {
    for (const auto &[first, last] : itemsBetween(t_, from, to)) {
      if (t_[first].punct("(")) {
        rowAssignment(first, last);
        continue;
      }
      const size_t eq = skipSpace(t_, first + 1);
      if (!variableNameToken(t_[first]) || eq >= last || !t_[eq].punct("=")) continue;
      const size_t e = skipSpace(t_, eq + 1);
      if (e <= last) wrap(e, last, declOf(t_[first].name()));
    }
  }
  void rowAssignment(size_t open, size_t last) {
    const size_t close = matchParen(t_, open);
    if (close == std::string::npos || close >= last) return;
    std::vector<const std::string *> decls;
    for (const auto &[first, end] : itemsBetween(t_, open + 1, close)) {
      if (first != end || !variableNameToken(t_[first])) return;
      decls.push_back(declOf(t_[first].name()));
    }
    const size_t eq = skipSpace(t_, close + 1), rhs = skipSpace(t_, eq + 1);
    if (eq >= last || !t_[eq].punct("=") || rhs > last || !t_[rhs].punct("(") || matchParen(t_, rhs) != last) return;
    const size_t inner = skipSpace(t_, rhs + 1);
    if (inner < last && t_[inner].is("select") && sk_.owner[inner] >= 0) {
      selected(sk_.owner[inner], decls);
      return;
    }
    const auto items = itemsBetween(t_, rhs + 1, last);
    if (items.size() == decls.size())
      for (size_t k = 0; k < items.size(); ++k) wrap(items[k].first, items[k].second, decls[k]);
  }
  // VALUES (...), (...): each row's items.
  void rows(const QueryBlock &q, const std::vector<const std::string *> &decls) {
    size_t p = skipSpace(t_, q.values + 1);
    while (p < q.end && t_[p].punct("(")) {
      const size_t close = matchParen(t_, p);
      if (close == std::string::npos || close > q.end) break;
      const auto items = itemsBetween(t_, p + 1, close);
      if (items.size() == decls.size())
        for (size_t k = 0; k < items.size(); ++k) wrap(items[k].first, items[k].second, decls[k]);
      p = skipSpace(t_, close + 1);
      if (p >= q.end || !t_[p].punct(",")) break;
      p = skipSpace(t_, p + 1);
    }
  }
  // The select lists of a SELECT and the blocks of its compound: each item's
  // expression, its alias left outside. A plain name of the first block keeps
  // naming its column, for an ORDER BY of the compound.
  void selected(int first, const std::vector<const std::string *> &decls) {
    for (int b = first; b >= 0; b = sk_.blocks[static_cast<size_t>(b)].next) {
      const QueryBlock &q = sk_.blocks[static_cast<size_t>(b)];
      if (q.listBegin == kNone) return;
      const auto items = itemsBetween(t_, q.listBegin, q.listEnd);
      if (items.size() != decls.size()) return;
      for (size_t k = 0; k < items.size(); ++k) {
        auto [from, last] = items[k];
        if (t_[last].punct("*")) return;  // a star's columns are not known here
        if (!decls[k] || decls[k]->empty()) continue;
        if (hasAlias(t_, from, last + 1)) {
          last = prevSolid(t_, last);
          if (t_[last].is("as")) last = prevSolid(t_, last);
        } else if (b == first && q.next >= 0 && plainName(t_[last]) &&
                   (from == last || t_[prevSolid(t_, last)].punct("."))) {
          wrap(from, last, decls[k]);
          edits_.before(last + 1, " AS " + t_[last].text);
          continue;
        }
        wrap(from, last, decls[k]);
      }
    }
  }

  // INSERT ... SELECT with a star in a select list: the star's columns are not
  // known here, so the whole SELECT becomes a common table expression with
  // column names of its own, and each of them passes through the store. Too
  // many or too few columns then fail as the INSERT's own count would (-207).
  // Left as written when the SELECT has its own WITH, a TOP or an upsert.
  bool starSource(const QueryBlock &ins, const std::vector<const std::string *> &decls) {
    if (decls.empty() || !ins.doUpdate.empty()) return false;
    const int first = ins.source;
    int last = first;
    bool star = false;
    for (int b = first; b >= 0; b = sk_.blocks[static_cast<size_t>(b)].next) {
      const QueryBlock &q = sk_.blocks[static_cast<size_t>(b)];
      if (q.listBegin == kNone || q.topBegin != kNone) return false;
      for (const auto &item : itemsBetween(t_, q.listBegin, q.listEnd)) star = star || t_[item.second].punct("*");
      last = b;
    }
    if (!star) return false;
    const QueryBlock &head = sk_.blocks[static_cast<size_t>(first)];
    const size_t before = prevSolid(t_, head.begin);
    if (before == kNone || t_[before].is("with") || (!t_[before].punct(")") && !variableNameToken(t_[before])))
      return false;
    const size_t end = prevSolid(t_, sk_.blocks[static_cast<size_t>(last)].end);
    if (end == kNone || end < head.begin) return false;
    std::string names, list;
    for (size_t k = 0; k < decls.size(); ++k) {
      const std::string name = "qor_c" + std::to_string(k + 1);
      names += (k ? ", " : "") + name;
      const bool typed = decls[k] && !decls[k]->empty();
      list += (k ? ", " : "") + (typed ? "qor_store(" + name + ", " + quoteText(*decls[k]) + ")" : name);
    }
    edits_.wrap(head.begin, end, "WITH qor_src (" + names + ") AS (", ") SELECT " + list + " FROM qor_src");
    return true;
  }

  // A name as the user wrote it (not a variable the rewrite already replaced).
  static bool plainName(const SqlToken &k) {
    if (k.kind == TokKind::Quoted) return closedQuote(k.text);
    return k.kind == TokKind::Word && !reservedWord(k) &&
           std::all_of(k.text.begin(), k.text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
  }

  const Tokens &t_;
  const Skeleton &sk_;
  Edits &edits_;
  const TableColumns *cols_ = nullptr;
};

void wrapStores(const Tokens &t, const Skeleton &sk, const DialectContext &ctx, Edits &edits) {
  StoreWrapper w(t, sk, edits);
  for (const QueryBlock &q : sk.blocks) {
    if (q.target.empty() || (q.kind != QueryBlock::Insert && q.kind != QueryBlock::Update)) continue;
    const std::optional<TableColumns> cols = ctx.columns(q.target);
    if (cols && !cols->empty()) w.block(q, *cols);
  }
}

// ---- names of result columns ----------------------------------------------

// Token ranges [b, e) of the top-level select-list items of a statement that
// starts with SELECT (a leading DISTINCT, FIRST or TOP n [START AT m] is not
// part of them); empty for any other statement.
std::vector<std::pair<size_t, size_t>> selectItems(const Tokens &t, size_t from = 0) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t i = skipSpace(t, from);
  if (i >= t.size() || !t[i].is("select")) return out;
  i = skipSpace(t, i + 1);
  if (i < t.size() && (t[i].is("distinct") || t[i].is("all"))) i = skipSpace(t, i + 1);
  if (i < t.size() && t[i].is("first")) {
    i = skipSpace(t, i + 1);
  } else if (i < t.size() && t[i].is("top")) {
    i = skipSpace(t, skipSpace(t, i + 1) + 1);
    if (i < t.size() && t[i].is("start")) {
      size_t at = skipSpace(t, i + 1);
      if (at < t.size() && t[at].is("at")) i = skipSpace(t, skipSpace(t, at + 1) + 1);
    }
  }
  // A TOP or START AT at the very end leaves nothing: the list is empty there.
  i = std::min(i, t.size());
  int depth = 0;
  size_t start = i;
  for (; i < t.size(); ++i) {
    const SqlToken &k = t[i];
    if (k.punct("(")) {
      ++depth;
    } else if (k.punct(")")) {
      if (--depth < 0) break;
    } else if (depth == 0) {
      if (k.punct(",")) {
        out.emplace_back(start, i);
        start = i + 1;
      } else if (k.punct(";") || k.is("from") || k.is("into") || k.is("where") || k.is("group") || k.is("order") ||
                 k.is("having") || k.is("limit") || k.is("union") || k.is("except") || k.is("intersect") ||
                 k.is("window") || k.is("for")) {
        break;
      }
    }
  }
  out.emplace_back(start, i);
  return out;
}

// True when the item ends in an alias ("expr AS name" or "expr name").
bool hasAlias(const Tokens &t, size_t b, size_t e) {
  const size_t last = prevSolid(t, e);
  if (last == std::string::npos || last < b) return false;
  const size_t before = prevSolid(t, last);
  if (before == std::string::npos || before < b) return false;
  if (t[before].is("as")) return true;
  const SqlToken &n = t[last], &p = t[before];
  if (!nameTok(n) || reservedWord(n) || n.is("null") || n.is("true") || n.is("false") || n.is("endif")) return false;
  if (p.kind == TokKind::Punct) return p.punct(")");
  return !reservedWord(p) && !p.is("current") && !p.is("collate") && !p.is("distinct");
}

// Unaliased items the rewrite changed (variables, procedure parameters, ||,
// IF expressions) keep the name the user wrote: the expression as written, or
// the name a lone identifier stands for.
void keepColumnNames(const Tokens &original, Tokens &rewritten, bool firstWrapped) {
  const auto before = selectItems(original);
  // A first block made a derived table names the columns from inside: SELECT * FROM ( SELECT ...
  size_t from = 0;
  if (firstWrapped)
    for (int k = 0; k < 5; ++k) from = skipSpace(rewritten, k ? from + 1 : 0);
  const auto after = selectItems(rewritten, from);
  if (before.empty() || before.size() != after.size()) return;
  // Applied at once: inserting each alias in place would shift the tail for every item.
  Edits aliases;
  for (size_t k = before.size(); k-- > 0;) {
    const auto [ob, oe] = before[k];
    const auto [nb, ne] = after[k];
    if (hasAlias(original, ob, oe)) continue;
    const std::string was = trim(join(original, ob, oe)), now = trim(join(rewritten, nb, ne));
    if (was.empty() || was == now) continue;
    const size_t first = skipSpace(original, ob);
    const bool lone = prevSolid(original, oe) == first && nameTok(original[first]);
    const size_t end = prevSolid(rewritten, ne) + 1;
    aliases.before(end, " AS " + quoteName(lone ? original[first].name() : was));
  }
  aliases.apply(rewritten);
}

bool startsWith(const Tokens &s, std::initializer_list<std::string_view> words) {
  size_t i = 0;
  for (auto w : words) {
    if (i >= s.size() || !s[i].is(w)) return false;
    ++i;
  }
  return true;
}

}  // namespace

// A quoted name is an identifier like a bare one; an unclosed one is left for SQLite to refuse.
bool variableNameToken(const SqlToken &t) {
  if (t.kind == TokKind::Quoted) return closedQuote(t.text);
  return t.kind == TokKind::Word && !reservedWord(t);
}

size_t catalogNameAt(const Tokens &t, size_t i) {
  if (i >= t.size() || !t[i].is("sys")) return std::string::npos;
  const size_t prev = prevSolid(t, i);
  if (prev != std::string::npos && t[prev].punct(".")) return std::string::npos;
  const size_t dot = skipSpace(t, i + 1);
  if (dot >= t.size() || !t[dot].punct(".")) return std::string::npos;
  const size_t nm = skipSpace(t, dot + 1);
  if (nm >= t.size() || !nameTok(t[nm]) || !isCatalogView(toLower(t[nm].name()))) return std::string::npos;
  return nm;
}

bool isCatalogView(std::string_view name) {
  return std::find(kCatalogViews.begin(), kCatalogViews.end(), name) != kCatalogViews.end();
}

std::string catalogViewName(std::string_view name) { return quoteName("sys." + std::string(name)); }

size_t matchParen(const Tokens &t, size_t open) {
  int depth = 0;
  for (size_t j = open; j < t.size(); ++j) {
    if (t[j].punct("("))
      ++depth;
    else if (t[j].punct(")") && --depth == 0)
      return j;
  }
  return std::string::npos;
}

std::vector<Tokens> splitTopLevel(const Tokens &toks, std::string_view sep) {
  std::vector<Tokens> parts(1);
  int depth = 0;
  for (const SqlToken &tk : toks) {
    if (tk.punct("(")) ++depth;
    if (tk.punct(")")) --depth;
    if (depth == 0 && tk.punct(sep)) {
      parts.emplace_back();
      continue;
    }
    parts.back().push_back(tk);
  }
  return parts;
}

// NUMBER(*) numbers the rows in the order the query returns them, after its
// ORDER BY, so in an ordered block it becomes row_number() over that order
// (positions and select-list aliases in the ORDER BY stand for their
// expressions there), and the row number breaks ties of the final sort, so
// that rows come out numbered 1, 2, 3 ... Runs on the finished SQLite text.
void numberAfterOrder(Tokens &t) {
  bool any = false;
  for (const SqlToken &k : t) any = any || k.is("qor_number");
  if (!any) return;
  const Skeleton sk = readSkeleton(t);
  Edits edits;
  for (size_t bi = 0; bi < sk.blocks.size(); ++bi) {
    const QueryBlock &b = sk.blocks[bi];
    if (b.kind != QueryBlock::Select || b.tail == kNone || !t[b.tail].is("order") || b.listBegin == kNone ||
        b.inCompound())
      continue;
    // The select-list items [begin, end) and each one's expression without its alias.
    std::vector<std::pair<size_t, size_t>> items;
    int depth = 0;
    size_t start = b.listBegin;
    for (size_t i = b.listBegin; i <= b.listEnd && i <= t.size(); ++i) {
      if (i == b.listEnd || i == t.size() || (depth == 0 && t[i].punct(","))) {
        items.emplace_back(start, i);
        start = i + 1;
        continue;
      }
      depth += t[i].punct("(") ? 1 : t[i].punct(")") ? -1 : 0;
    }
    auto expression = [&](size_t k) {
      auto [ib, ie] = items[k];
      if (hasAlias(t, ib, ie)) {
        ie = prevSolid(t, ie);
        const size_t before = prevSolid(t, ie);
        if (before != std::string::npos && t[before].is("as")) ie = before;
      }
      return trim(join(Tokens(t.begin() + static_cast<long>(ib), t.begin() + static_cast<long>(ie))));
    };
    auto aliasOf = [&](size_t k) {
      auto [ib, ie] = items[k];
      return hasAlias(t, ib, ie) ? t[prevSolid(t, ie)].name() : std::string();
    };
    // The ORDER BY terms, up to a LIMIT at the block's level or its end.
    const size_t by = skipSpace(t, b.tail + 1);
    if (by >= b.end || !t[by].is("by")) continue;
    size_t orderEnd = b.end;
    depth = 0;
    for (size_t i = by + 1; i < b.end; ++i) {
      depth += t[i].punct("(") ? 1 : t[i].punct(")") ? -1 : 0;
      if (depth == 0 && t[i].is("limit")) {
        orderEnd = i;
        break;
      }
    }
    std::string order;
    bool usable = true;
    depth = 0;
    start = by + 1;
    for (size_t i = by + 1; i <= orderEnd && usable; ++i) {
      if (i < orderEnd && !(depth == 0 && t[i].punct(","))) {
        depth += t[i].punct("(") ? 1 : t[i].punct(")") ? -1 : 0;
        continue;
      }
      const size_t first = skipSpace(t, start);
      const size_t second = first < i ? skipSpace(t, first + 1) : i;
      const bool lone = first < i && (second >= i || t[second].is("asc") || t[second].is("desc") ||
                                      t[second].is("nulls") || t[second].is("collate"));
      std::string term = trim(join(Tokens(t.begin() + static_cast<long>(start), t.begin() + static_cast<long>(i))));
      if (lone && t[first].kind == TokKind::Number) {
        const size_t k = static_cast<size_t>(std::strtoul(t[first].text.c_str(), nullptr, 10));
        if (k < 1 || k > items.size()) {
          usable = false;
          break;
        }
        term = expression(k - 1) +
               join(Tokens(t.begin() + static_cast<long>(first) + 1, t.begin() + static_cast<long>(i)));
      } else if (lone && nameTok(t[first])) {
        for (size_t k = 0; k < items.size(); ++k)
          if (iequals(aliasOf(k), t[first].name())) {
            term = expression(k) +
                   join(Tokens(t.begin() + static_cast<long>(first) + 1, t.begin() + static_cast<long>(i)));
            break;
          }
      }
      if (term.find("qor_number") != std::string::npos) usable = false;
      order += (order.empty() ? "" : ", ") + term;
      start = i + 1;
    }
    if (!usable || order.empty()) continue;
    size_t numbered = 0;
    for (size_t k = 0; k < items.size(); ++k)
      for (size_t i = items[k].first; i < items[k].second; ++i) {
        if (!t[i].is("qor_number") || sk.owner[i] != static_cast<int>(bi)) continue;
        const size_t open = skipSpace(t, i + 1);
        const size_t close = open < t.size() && t[open].punct("(") ? matchParen(t, open) : std::string::npos;
        if (close == std::string::npos || close >= items[k].second) continue;
        t[i].text = "row_number() OVER (ORDER BY " + order + ")";
        for (size_t c = open; c <= close; ++c) t[c] = {TokKind::Space, std::string()};
        if (!numbered) numbered = k + 1;
      }
    if (numbered) edits.before(orderEnd, ", " + std::to_string(numbered) + " ");
  }
  edits.apply(t);
}

Rewritten rewriteTokens(Tokens t, const DialectContext &ctx) {
  Rewritten r;
  Tokens s = solid(t);
  // Only a query names result columns; other texts (long INSERTs) are not copied.
  const Tokens original = !s.empty() && s[0].is("select") ? t : Tokens{};
  // Data definition names columns and tables only: a variable of the same name never stands in.
  bool ddl = !s.empty() && (s[0].is("create") || s[0].is("alter") || s[0].is("drop"));
  // A trigger's body writes rows like any statement: its values are stored strictly.
  const bool trigger = ddl && s.size() > 2 && s[0].is("create") &&
                       (s[1].is("trigger") || ((s[1].is("temp") || s[1].is("temporary")) && s[2].is("trigger")));
  // The rewrites before the skeleton keep every token in place (role names,
  // CONVERT and builtins rename in place, catalog names and IF are edits), so
  // the skeleton read after them stays valid until the edits are applied.
  Edits edits;
  rewriteCatalogNames(t, edits);
  if (ddl) rewriteRoleNames(t);
  rewriteConvert(t);
  r.error = rewriteBuiltins(t, ddl);
  if (r.error) return r;
  rewriteIfExpressions(t, edits);
  const Skeleton sk = readSkeleton(t);
  bool firstWrapped = false;
  r.error = rewriteTop(t, sk, edits, firstWrapped, ctx);
  if (r.error) return r;
  r.error = rewriteKeyJoins(t, ctx, edits);
  if (r.error) return r;
  if (!ddl) {
    rewriteVariables(t, sk, ctx);
    // Before the stores: a store recorded later encloses the call where they share a bound.
    r.error = rewriteConcat(t, edits);
    if (r.error) return r;
  }
  if (!ddl || trigger) wrapStores(t, sk, ctx, edits);
  OperandKinds kinds(sk, ctx);
  edits.apply(t);
  if (!ddl) {
    rewriteDateArithmetic(t, kinds);
    numberAfterOrder(t);
    if (!original.empty()) keepColumnNames(original, t, firstWrapped);
  }
  r.sql = join(t);
  return r;
}

Rewritten rewrite(std::string_view sql, const DialectContext &ctx) { return rewriteTokens(lex(sql), ctx); }

namespace {

Classified syntaxError(const SqlToken *near) {
  Classified c;
  c.error = {SQLE_SYNTAX_ERROR, "Syntax error near '" + (near ? near->text : std::string("end of statement")) + "'"};
  return c;
}

// Name at s[i], optionally owner-qualified; the owner is dropped.
bool qualifiedName(const Tokens &s, size_t &i, std::string &name) {
  if (i >= s.size() || !nameTok(s[i])) return false;
  name = s[i].name();
  ++i;
  if (i + 1 < s.size() && s[i].punct(".") && nameTok(s[i + 1])) {
    name = s[i + 1].name();
    i += 2;
  }
  return true;
}

// Text of the tokens between solid tokens, rebuilt with single blanks.
std::string text(const Tokens &s, size_t from, size_t to) {
  std::string r;
  for (size_t i = from; i < to && i < s.size(); ++i) {
    if (!r.empty()) r += ' ';
    r += s[i].text;
  }
  return r;
}

Classified classifyCall(const Tokens &s, size_t i, std::string resultVar) {
  Classified c;
  c.kind = StmtKind::Call;
  c.resultVar = std::move(resultVar);
  if (!qualifiedName(s, i, c.name)) return syntaxError(i < s.size() ? &s[i] : nullptr);
  if (i < s.size() && s[i].punct("(")) {
    size_t close = matchParen(s, i);
    if (close == std::string::npos) return syntaxError(nullptr);
    Tokens inner(s.begin() + static_cast<long>(i) + 1, s.begin() + static_cast<long>(close));
    if (!inner.empty())
      for (const Tokens &a : splitTopLevel(inner)) {
        if (a.empty()) return syntaxError(&s[i]);
        c.args.push_back(text(a, 0, a.size()));
      }
    i = close + 1;
  }
  if (i < s.size() && s[i].punct(";")) ++i;
  if (i < s.size()) return syntaxError(&s[i]);
  return c;
}

Classified classifyMessage(const Tokens &s) {
  Classified c;
  c.kind = StmtKind::Message;
  size_t end = s.size();
  if (end > 0 && s[end - 1].punct(";")) --end;
  // Trailing clauses: [TYPE t] [TO CLIENT|CONSOLE|LOG] [DEBUG ONLY]
  size_t exprEnd = end;
  int depth = 0;  // the clauses count only at top level
  for (size_t i = 1; i < end; ++i) {
    if (depth == 0 && (s[i].is("type") || s[i].is("to") || s[i].is("debug"))) {
      exprEnd = i;
      break;
    }
    depth += s[i].punct("(") ? 1 : s[i].punct(")") ? -1 : 0;
  }
  for (size_t i = exprEnd; i < end; ++i) {
    if (s[i].is("type") && i + 1 < end) {
      static const std::array<std::string_view, 4> types = {"info", "warning", "action", "status"};
      auto it = std::find_if(types.begin(), types.end(), [&](auto w) { return s[i + 1].is(w); });
      if (it == types.end()) return syntaxError(&s[i + 1]);
      c.messageType = static_cast<int>(it - types.begin());
      ++i;
    } else if (s[i].is("to") && i + 1 < end) {
      c.toClient = s[i + 1].is("client");
      ++i;
    } else if (s[i].is("debug") && i + 1 < end && s[i + 1].is("only")) {
      ++i;
    } else {
      return syntaxError(&s[i]);
    }
  }
  Tokens exprs(s.begin() + 1, s.begin() + static_cast<long>(exprEnd));
  if (exprs.empty()) return syntaxError(nullptr);
  for (const Tokens &e : splitTopLevel(exprs)) {
    if (e.empty()) return syntaxError(nullptr);
    c.args.push_back(text(e, 0, e.size()));
  }
  return c;
}

// SELECT e, ... INTO v, ... FROM ...: the INTO list of the outermost block names
// connection variables (host variables there are left to SQLite to refuse).
Classified classifySelectInto(std::string_view sql) {
  Classified c;
  Tokens all = lex(sql);
  int depth = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const SqlToken &k = all[i];
    depth += k.punct("(") ? 1 : k.punct(")") ? -1 : 0;
    if (depth != 0) continue;
    if (k.is("from") || k.is("union") || k.is("except") || k.is("intersect")) return c;
    if (!k.is("into")) continue;
    size_t e = skipSpace(all, i + 1);
    std::vector<std::string> targets;
    for (;;) {
      if (e >= all.size() || !variableNameToken(all[e]) || all[e].is("from"))
        return syntaxError(e < all.size() ? &all[e] : nullptr);
      targets.push_back(all[e].name());
      const size_t n = skipSpace(all, e + 1);
      if (n < all.size() && all[n].punct(",")) {
        e = skipSpace(all, n + 1);
        continue;
      }
      e = n;
      break;
    }
    c.kind = StmtKind::SelectInto;
    c.args = std::move(targets);
    c.expr = trim(join(all, 0, i) + " " + join(all, e));
    return c;
  }
  return c;
}

}  // namespace

Classified classify(std::string_view sql) {
  Tokens s = solid(lex(sql));
  Classified c;
  if (s.empty()) return c;
  size_t end = s.size();
  if (s[end - 1].punct(";")) --end;
  if (s[0].is("call")) return classifyCall(s, 1, {});
  // :r = call f(...)
  if ((s[0].kind == TokKind::HostVar || nameTok(s[0])) && s.size() > 2 && s[1].punct("=") && s[2].is("call"))
    return classifyCall(s, 3, s[0].text);
  if (s[0].is("message")) return classifyMessage(s);
  if (s[0].is("select")) return classifySelectInto(sql);
  if (startsWith(s, {"create", "variable"}) || startsWith(s, {"drop", "variable"})) {
    bool create = s[0].is("create");
    size_t i = 2;
    if (!create && i + 1 < end && s[i].is("if") && s[i + 1].is("exists")) {
      c.ifExists = true;
      i += 2;
    }
    if (i >= end || !nameTok(s[i])) return syntaxError(i < end ? &s[i] : nullptr);
    c.kind = create ? StmtKind::CreateVariable : StmtKind::DropVariable;
    c.name = s[i].name();
    if (create) {
      c.type = text(s, i + 1, end);
      if (c.type.empty()) return syntaxError(nullptr);
    } else if (i + 1 != end) {
      return syntaxError(&s[i + 1]);
    }
    return c;
  }
  if (s[0].is("set") && s.size() > 1 && !s[1].is("option") && !s[1].is("temporary")) {
    if (s.size() < 3 || !nameTok(s[1]) || !s[2].punct("=")) return syntaxError(s.size() > 2 ? &s[2] : nullptr);
    if (end <= 3) return syntaxError(nullptr);
    c.kind = StmtKind::SetVariable;
    c.name = s[1].name();
    // The expression keeps its own tokens and spacing.
    Tokens all = lex(sql);
    size_t seen = 0, at = 0;
    for (; at < all.size(); ++at)
      if (all[at].kind != TokKind::Space && ++seen == 3) break;
    c.expr = trim(join(all, at + 1));
    if (!c.expr.empty() && c.expr.back() == ';') c.expr = trim(c.expr.substr(0, c.expr.size() - 1));
    return c;
  }
  size_t k = 1;
  if (s[0].is("create") || s[0].is("alter")) {
    if (k + 1 < end && s[k].is("or") && s[k + 1].is("replace")) {
      k += 2;
      c.replace = true;
    }
    if (k < end && (s[k].is("procedure") || s[k].is("function"))) {
      c.kind = StmtKind::CreateProcedure;
      c.replace = c.replace || s[0].is("alter");
      size_t i = k + 1;
      if (!qualifiedName(s, i, c.name)) return syntaxError(i < s.size() ? &s[i] : nullptr);
      return c;
    }
    size_t t = 1;
    if (t < end && (s[t].is("temporary") || s[t].is("temp") || s[t].is("global") || s[t].is("local"))) {
      return c;  // temporary objects are nobody's catalog entries
    }
    if (s[0].is("create") && t < end && (s[t].is("table") || s[t].is("view"))) {
      size_t i = t + 1;
      if (i + 2 < end && s[i].is("if") && s[i + 1].is("not") && s[i + 2].is("exists")) i += 3;
      if (!qualifiedName(s, i, c.name)) return syntaxError(i < s.size() ? &s[i] : nullptr);
      c.kind = StmtKind::CreateTable;
      return c;
    }
  }
  if (s[0].is("drop") && end > 2 && (s[1].is("procedure") || s[1].is("function"))) {
    size_t i = 2;
    if (i + 1 < end && s[i].is("if") && s[i + 1].is("exists")) {
      c.ifExists = true;
      i += 2;
    }
    if (!qualifiedName(s, i, c.name)) return syntaxError(i < s.size() ? &s[i] : nullptr);
    if (i != end) return syntaxError(&s[i]);
    c.kind = StmtKind::DropProcedure;
    return c;
  }
  if (startsWith(s, {"grant", "connect", "to"})) {
    if (end != 7 || !nameTok(s[3]) || !s[4].is("identified") || !s[5].is("by"))
      return syntaxError(end > 4 ? &s[4] : nullptr);
    c.kind = StmtKind::GrantConnect;
    c.name = s[3].name();
    c.password = s[6].kind == TokKind::String ? SqlToken{TokKind::Quoted, s[6].text}.name() : s[6].name();
    return c;
  }
  return c;
}

std::string redactSecrets(std::string_view sql) {
  Tokens t = lex(sql);
  // GRANT CONNECT TO u 'pw' gives the password as a plain literal.
  const size_t first = skipSpace(t, 0);
  const bool grant = first < t.size() && t[first].is("grant");
  for (size_t i = 0; i < t.size(); ++i) {
    if (grant && t[i].kind == TokKind::String) t[i].text = "'***'";
    if (!t[i].is("identified")) continue;
    size_t by = skipSpace(t, i + 1);
    size_t pw = skipSpace(t, by + 1);
    if (by < t.size() && t[by].is("by") && pw < t.size()) t[pw].text = "***";
  }
  return join(t);
}

}  // namespace dblib
