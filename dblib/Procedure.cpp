// Procedure: recursive-descent parser of CREATE PROCEDURE / CREATE FUNCTION.
#include "dblib/Procedure.h"

#include <functional>

namespace dblib {

namespace {

// Turns the text of a CREATE PROCEDURE or CREATE FUNCTION into a ProcedureDef tree, and puts the
// arguments of a call in parameter order. parseProcedure lexes the text and run() moves one
// cursor, i_, forward over the tokens: header() first, then block(), which recurses through
// statements(), statement() and compound(). Expressions and SQL are not parsed further; they stay
// in the tree as tokens for the runner. A parse step that fails records error and returns false,
// which unwinds the recursion up to run().
class Parser {
 public:
  explicit Parser(Tokens toks) : t_(solid(toks)) {
    // "lbl:LOOP" lexes as a host variable; a label is a name, ':' and the keyword.
    for (size_t k = 1; k < t_.size(); ++k) {
      const SqlToken &v = t_[k];
      if (v.kind != TokKind::HostVar || v.text.size() < 2 || v.text[0] != ':') continue;
      // This is a copy because v refers to the element that is overwritten next and then shifted
      // by the insert. The two tokens `lbl` and `:LOOP` become `lbl`, `:` and `LOOP`, the sequence
      // statement() looks for.
      const SqlToken word{TokKind::Word, v.text.substr(1)};
      if (!(word.is("loop") || word.is("while") || word.is("begin"))) continue;
      t_[k] = word;
      t_.insert(t_.begin() + static_cast<long>(k), SqlToken{TokKind::Punct, ":"});
    }
  }

  // Unset until a step fails. run() copies it into the result, and while it is set the tree may be
  // only partly filled.
  SqlError error;

  bool atEnd() const { return i_ >= t_.size(); }
  // Gives a pointer into t_, or nullptr past the end. The pointer stays valid while parsing
  // because t_ does not change after the constructor.
  const SqlToken *peek(size_t ahead = 0) const { return i_ + ahead < t_.size() ? &t_[i_ + ahead] : nullptr; }
  bool peekWord(std::string_view w, size_t ahead = 0) const { return peek(ahead) && peek(ahead)->is(w); }
  bool peekPunct(std::string_view p) const { return peek() && peek()->punct(p); }

  // Keeps the first error. Callers often fail again while unwinding, as compound() does after
  // condition() has failed, and those later calls must not replace the message that names the real
  // place. It returns false so that a caller can write `return fail()`.
  bool fail(const std::string &what = {}) {
    if (!error) {
      std::string near = atEnd() ? "end of statement" : t_[i_].text;
      error = {SQLE_SYNTAX_ERROR, what.empty() ? "Syntax error near '" + near + "'" : what};
    }
    return false;
  }
  bool expectWord(std::string_view w) {
    if (!peekWord(w)) return fail();
    ++i_;
    return true;
  }
  bool expectPunct(std::string_view p) {
    if (!peekPunct(p)) return fail();
    ++i_;
    return true;
  }
  // Takes any word, keywords included, or a quoted name. The cursor moves only on success, so the
  // error message names the token that was refused.
  bool name(std::string &out) {
    const SqlToken *tk = peek();
    if (!tk || (tk->kind != TokKind::Word && tk->kind != TokKind::Quoted)) return fail();
    out = tk->name();
    ++i_;
    return true;
  }

  // A type: words, then an optional (n[,m]) group.
  bool type(std::string &out) {
    out.clear();
    // These words end a type: in `a INT DEFAULT 5` the type is `INT` and the cursor is left on
    // DEFAULT. One of them in first place means that the type is missing, which is an error.
    static const char *const stop[] = {"default",       "in",  "out", "inout", "begin", "result", "returns",
                                       "deterministic", "not", "no",  "on",    "sql"};
    while (peek() && peek()->kind == TokKind::Word) {
      bool isStop = false;
      for (const char *s : stop) isStop = isStop || peekWord(s);
      if (isStop && !out.empty()) break;
      if (isStop) return fail();
      if (!out.empty()) out += ' ';
      out += t_[i_++].text;
    }
    if (out.empty()) return fail();
    if (peekPunct("(")) {
      // The group is copied with both parentheses, so lengths and precisions stay part of the type
      // text, and the cursor moves past the closing one.
      size_t c = matchParen(t_, i_);
      if (c == std::string::npos) return fail();
      out += join(Tokens(t_.begin() + static_cast<long>(i_), t_.begin() + static_cast<long>(c) + 1));
      i_ = c + 1;
    }
    return true;
  }

  // Tokens up to a top-level ',' or ')' (a parameter default).
  Tokens expressionUntilListEnd() {
    // The test for the end comes before the counting, so the ')' that closes the parameter list is
    // left for params() and depth never drops below 0. In `DEFAULT f(1, 2), b INT` the first comma
    // is at depth 1 and is kept; the second ends the default.
    Tokens r;
    int depth = 0;
    while (!atEnd()) {
      if (depth == 0 && (peekPunct(",") || peekPunct(")"))) break;
      if (peekPunct("(")) ++depth;
      if (peekPunct(")")) --depth;
      r.push_back(t_[i_++]);
    }
    return r;
  }

  // Reads a parameter list when modes is true and the columns of a RESULT clause when it is false;
  // columns keep the defaults of ProcParam, in and not out. A missing list and an empty `()` both
  // succeed with nothing added.
  bool params(std::vector<ProcParam> &out, bool modes) {
    if (!peekPunct("(")) return true;
    ++i_;
    if (peekPunct(")")) {
      ++i_;
      return true;
    }
    for (;;) {
      ProcParam p;
      if (modes) {
        // A parameter without a mode is INOUT, except a function's, which are IN only.
        if (peekWord("in")) {
          ++i_;
        } else if (peekWord("out")) {
          p.in = false;
          p.out = true;
          ++i_;
        } else if (peekWord("inout")) {
          p.out = true;
          ++i_;
        } else
          p.out = !function_;
      }
      if (!name(p.name) || !type(p.type)) return false;
      if (peekWord("default") || peekPunct("=")) {
        ++i_;
        p.defaultExpr = expressionUntilListEnd();
        if (p.defaultExpr.empty()) return fail();
      }
      // Names must differ without regard to case, because the runner looks locals up the same way
      // and would find only the first of two.
      for (const ProcParam &q : out)
        if (iequals(q.name, p.name)) return fail("Item '" + p.name + "' already exists");
      out.push_back(std::move(p));
      if (peekPunct(",")) {
        ++i_;
        continue;
      }
      return expectPunct(")");
    }
  }

  bool header(ProcedureDef &d) {
    if (!expectWord("create")) return false;
    if (peekWord("or")) {
      ++i_;
      if (!expectWord("replace")) return false;
    }
    if (peekWord("function"))
      d.function = true;
    else if (!peekWord("procedure"))
      return fail();
    // Must be set before params() runs, which uses it to choose the mode of a parameter that names
    // none.
    function_ = d.function;
    ++i_;
    if (!name(d.name)) return false;
    // Only the last part is kept: for `owner.p` the second call overwrites `owner` with `p`.
    if (peekPunct(".")) {  // owner.name
      ++i_;
      if (!name(d.name)) return false;
    }
    if (!params(d.params, true)) return false;
    if (d.function) {
      // A function's parameter gets here with out set only when OUT or INOUT was written, since
      // the default mode of a function is IN.
      for (const ProcParam &p : d.params)
        if (p.out) return fail("Function parameters are input only: '" + p.name + "'");
      if (!expectWord("returns") || !type(d.returns)) return false;
      // Both forms are accepted and dropped; nothing in the definition records them.
      while (peekWord("deterministic") || (peekWord("not") && peekWord("deterministic", 1)))
        i_ += peekWord("not") ? 2 : 1;
    } else {
      if (peekWord("result")) {
        ++i_;
        // params() treats a list as optional, so the parenthesis that RESULT requires is checked
        // here first.
        if (!peekPunct("(")) return fail();
        if (!params(d.result, false)) return false;
      } else if (peekWord("no") && peekWord("result", 1) && peekWord("set", 2)) {
        i_ += 3;
      }
    }
    return true;
  }

  // Statements up to (not including) one of the stop words at block level.
  bool statements(std::vector<ProcStmt> &out, const std::function<bool()> &stop) {
    // The stop word is left for the caller to consume. Running out of tokens also ends the loop
    // with success; the caller then expects its END and reports the error there.
    while (!atEnd() && !stop()) {
      if (peekPunct(";")) {
        ++i_;
        continue;
      }
      ProcStmt s;
      if (!statement(s)) return false;
      out.push_back(std::move(s));
    }
    return true;
  }

  // Appends to out and leaves the cursor just after END. A label or ';' that follows is handled by
  // statement(), statements() or run().
  bool block(std::vector<ProcStmt> &out) {
    if (!expectWord("begin")) return false;
    if (!statements(out, [&] { return peekWord("end"); })) return false;
    return expectWord("end");
  }

  // Consumes the end of an IF or a loop. Callers pass "loop" for WHILE as well, so END LOOP and
  // END WHILE each close either kind of loop.
  bool endOf(std::string_view word) {
    // END IF / ENDIF, END LOOP / END WHILE
    if (word == "if" && peekWord("endif")) {
      ++i_;
      return true;
    }
    if (!expectWord("end")) return false;
    if (word == "loop" && peekWord("while")) {
      ++i_;
      return true;
    }
    return expectWord(word);
  }

  // Tokens of one simple statement: up to ';' or a block word at level 0.
  Tokens simple() {
    Tokens r;
    // Three counters tell a word that ends the statement from the same word inside an expression.
    // In `SET x = CASE WHEN a THEN 1 ELSE 2 END` the ELSE and END are met while cases is 1, so
    // both are kept; an END after that finds cases at 0 and closes the enclosing block. The ';' is
    // not consumed; terminator() does that.
    int depth = 0, cases = 0, ifs = 0;
    bool leadingIf = false;
    while (!atEnd()) {
      const SqlToken &tk = t_[i_];
      if (depth == 0 && tk.punct(";")) break;
      if (depth == 0 && cases == 0 && ifs == 0 &&
          (tk.is("end") || tk.is("else") || tk.is("elseif") || tk.is("endif")) && !r.empty())
        break;
      if (tk.punct("(")) ++depth;
      if (tk.punct(")")) --depth;
      if (tk.is("case")) ++cases;
      if (tk.is("end") && cases > 0) --cases;
      if (tk.is("if") && !leadingIf) ++ifs;
      if (tk.is("endif") && ifs > 0) --ifs;
      r.push_back(tk);
      ++i_;
    }
    return r;
  }

  // Blocks, IFs and loops nest at most this deep; the parser, the interpreter
  // and the statement tree all recurse once per level, so unbounded nesting
  // would overflow the stack.
  static constexpr int kMaxNesting = 100;

  bool loopWord(size_t ahead) const {
    return peekWord("begin", ahead) || peekWord("while", ahead) || peekWord("loop", ahead);
  }

  bool statement(ProcStmt &s) {
    // label: LOOP / WHILE / BEGIN
    std::string label;
    // The keyword is checked along with the name and ':', so a label is recognised only in front
    // of a loop or a block, and an IF always has an empty one.
    if (peek() && (peek()->kind == TokKind::Word || peek()->kind == TokKind::Quoted) && peek(1) &&
        peek(1)->punct(":") && loopWord(2)) {
      label = peek()->name();
      i_ += 2;
    }
    if (peekWord("begin") || peekWord("if") || peekWord("while") || peekWord("loop")) {
      // Checked before recursing. When 100 compound statements are already open, the next one
      // fails with its own code instead of a syntax error.
      if (nesting_ >= kMaxNesting) {
        if (!error) error = {SQLE_TOO_COMPLEX, "Statement size or complexity exceeds server limits"};
        return false;
      }
      ++nesting_;
      // Pushed even when empty, so that each push has its pop. The label has to be on the stack
      // before the body is parsed, because LEAVE looks it up there.
      labels_.push_back(label);
      s.label = label;
      bool ok = compound(s);
      labels_.pop_back();
      --nesting_;
      // END LOOP label / END label must name the statement's own label: a lone
      // name there (before ';' or the end of the enclosing block) is one.
      const bool loneName = s.kind != ProcStmt::If && peek() &&
                            (peek()->kind == TokKind::Word || peek()->kind == TokKind::Quoted) && !peekWord("end") &&
                            !peekWord("return") && !peekWord("leave") && !peekWord("commit") && !peekWord("rollback") &&
                            (!peek(1) || peek(1)->punct(";") || peekWord("end", 1));
      if (ok && loneName) {
        // A trailing label is optional, but one given after an unlabelled statement, or one that
        // differs from the leading label, is an error.
        if (label.empty() || !iequals(peek()->name(), label)) return fail();
        ++i_;
      }
      return ok;
    }
    return simpleStatement(s);
  }

  // BEGIN ... END, IF ... END IF, WHILE ... END LOOP.
  bool compound(ProcStmt &s) {
    if (peekWord("begin")) {
      s.kind = ProcStmt::Block;
      return block(s.body);
    }
    if (peekWord("if")) {
      ++i_;
      s.kind = ProcStmt::If;
      // Each turn reads one condition and its body. ELSE IF counts as ELSEIF and continues the
      // same statement, so `IF a THEN ... ELSE IF b THEN ... END IF` has two branches and a single
      // END IF.
      for (;;) {
        ProcStmt::Branch b;
        b.cond = condition("then");
        if (b.cond.empty()) return fail();
        ++i_;  // THEN
        if (!statements(b.body,
                        [&] { return peekWord("elseif") || peekWord("else") || peekWord("end") || peekWord("endif"); }))
          return false;
        s.branches.push_back(std::move(b));
        if (peekWord("elseif")) {
          ++i_;
          continue;
        }
        if (peekWord("else") && peekWord("if", 1)) {
          i_ += 2;
          continue;
        }
        break;
      }
      if (peekWord("else")) {
        ++i_;
        // ELSE is stored as a last branch with an empty condition, which the runner takes whenever
        // it reaches it. That is why an empty condition after IF or ELSEIF has to be refused
        // above.
        ProcStmt::Branch b;
        if (!statements(b.body, [&] { return peekWord("end") || peekWord("endif"); })) return false;
        s.branches.push_back(std::move(b));
      }
      return endOf("if");
    }
    if (peekWord("loop")) {
      ++i_;
      s.kind = ProcStmt::Loop;
      if (!statements(s.body, [&] { return peekWord("end"); })) return false;
      return endOf("loop");
    }
    if (peekWord("while")) {
      ++i_;
      s.kind = ProcStmt::While;
      s.expr = condition("loop");
      if (s.expr.empty()) return fail();
      ++i_;
      if (!statements(s.body, [&] { return peekWord("end"); })) return false;
      return endOf("loop");
    }
    return fail();
  }

  bool simpleStatement(ProcStmt &s) {
    if (peekWord("declare")) {
      ++i_;
      s.kind = ProcStmt::Declare;
      if (!name(s.name) || !type(s.type)) return false;
      if (peekWord("default") || peekPunct("=")) {
        ++i_;
        s.expr = simple();
        if (s.expr.empty()) return fail();
      }
      return terminator();
    }
    // Only `SET name =` is an assignment. In `SET OPTION a = 1` the third token is `a`, so the
    // statement falls through and is kept as plain SQL.
    if (peekWord("set") && peek(1) && peek(2) && peek(2)->punct("=")) {
      ++i_;
      s.kind = ProcStmt::Set;
      if (!name(s.name)) return false;
      ++i_;
      s.expr = simple();
      if (s.expr.empty()) return fail();
      return terminator();
    }
    if (peekWord("leave")) {
      ++i_;
      s.kind = ProcStmt::Leave;
      if (!name(s.name)) return false;
      bool known = false;
      // Searches every enclosing loop and block, not just the nearest, so LEAVE can go out through
      // several levels. Empty entries belong to unlabelled statements and never match.
      for (const std::string &l : labels_) known = known || (!l.empty() && iequals(l, s.name));
      if (!known) {
        error = {SQLE_LABEL_NOT_FOUND, "Label '" + s.name + "' not found"};
        return false;
      }
      return terminator();
    }
    if (peekWord("return")) {
      ++i_;
      s.kind = ProcStmt::Return;
      // May be empty: a bare RETURN is valid and leaves the frame's return value as it was.
      s.expr = simple();
      return terminator();
    }
    Tokens body = simple();
    if (body.empty()) return fail();
    // v = CALL p(...)
    const bool assignedCall = body.size() > 2 && (body[0].kind == TokKind::Word || body[0].kind == TokKind::Quoted) &&
                              body[1].punct("=") && body[2].is("call");
    if (body[0].is("message") || body[0].is("call") || assignedCall) {
      // The tokens are joined back into text because classify works on a string. It supplies the
      // name and arguments that the runner reads from special, and an error it finds becomes the
      // parser's.
      s.special = classify(join(spaced(body)));
      if (s.special.error) {
        error = s.special.error;
        return false;
      }
      if (assignedCall) s.special.resultVar = body[0].name();
      s.kind = body[0].is("message") ? ProcStmt::Message : ProcStmt::Call;
      return terminator();
    }
    if (body[0].is("select") || body[0].is("with")) {
      if (!selectInto(body, s)) return false;
      return terminator();
    }
    s.kind = ProcStmt::Exec;
    s.sql = std::move(body);
    return terminator();
  }

  // The condition tokens up to the given word at level 0 (IF ... ENDIF inside allowed).
  Tokens condition(std::string_view until) {
    // On success the cursor is left on the until word, which the caller skips. A ';' or the end of
    // the input before that word records an error. An empty result without an error means that
    // nothing preceded the word, and callers reject that too.
    Tokens r;
    int depth = 0, ifs = 0;
    while (!atEnd()) {
      const SqlToken &tk = t_[i_];
      if (depth == 0 && ifs == 0 && tk.is(until)) return r;
      if (tk.punct(";")) break;
      if (tk.punct("(")) ++depth;
      if (tk.punct(")")) --depth;
      if (tk.is("if")) ++ifs;
      if (tk.is("endif")) --ifs;
      r.push_back(tk);
      ++i_;
    }
    fail();
    return {};
  }

  // The ';' is optional because simple() also stops in front of END, ELSE, ELSEIF and ENDIF.
  bool terminator() {
    if (peekPunct(";")) ++i_;
    return true;
  }

  // Splits SELECT ... INTO a, b FROM ... into the query and its targets.
  bool selectInto(Tokens body, ProcStmt &s) {
    int depth = 0;
    for (size_t k = 0; k < body.size(); ++k) {
      if (body[k].punct("(")) ++depth;
      if (body[k].punct(")")) --depth;
      // An INTO inside parentheses belongs to a subquery and is passed over.
      if (depth != 0 || !body[k].is("into")) continue;
      size_t e = k + 1;
      for (;;) {
        // A keyword where a target is expected means a missing name, as in `INTO FROM t` or `INTO
        // a, FROM t`. Without this test FROM would be taken as a variable.
        bool keyword = e < body.size() && (body[e].is("from") || body[e].is("where") || body[e].is("group") ||
                                           body[e].is("order") || body[e].is("union") || body[e].is("having"));
        if (e >= body.size() || keyword || (body[e].kind != TokKind::Word && body[e].kind != TokKind::Quoted))
          return fail("Syntax error near 'INTO'");
        s.into.push_back(body[e].name());
        ++e;
        if (e < body.size() && body[e].punct(",")) {
          ++e;
          continue;
        }
        break;
      }
      s.kind = ProcStmt::SelectInto;
      // Removes INTO and its targets: `SELECT a, b INTO x, y FROM t` leaves `SELECT a, b FROM t`
      // in sql and x, y in into.
      body.erase(body.begin() + static_cast<long>(k), body.begin() + static_cast<long>(e));
      s.sql = std::move(body);
      return true;
    }
    s.kind = ProcStmt::Query;
    s.sql = std::move(body);
    return true;
  }

  ParsedProcedure run(std::string_view text) {
    ParsedProcedure p;
    p.def.source = std::string(text);
    if (header(p.def)) {
      if (peekWord("begin")) {
        // One ';' may follow the outermost END; any token after it is an error, so the text holds
        // a single definition.
        if (block(p.def.body) && peekPunct(";")) ++i_;
        if (!error && !atEnd()) fail();
      } else {
        fail();
      }
    }
    p.error = error;
    return p;
  }

 private:
  Tokens t_;
  size_t i_ = 0;
  bool function_ = false;  // parsing a CREATE FUNCTION
  int nesting_ = 0;
  std::vector<std::string> labels_;  // of the enclosing loops and blocks (empty: none)
};

// CALL counts as a query because the called procedure may hand out result sets of its own. The
// answer is therefore "may", not "will".
bool anyQuery(const std::vector<ProcStmt> &body) {
  for (const ProcStmt &s : body) {
    if (s.kind == ProcStmt::Query || s.kind == ProcStmt::Call) return true;
    if (anyQuery(s.body)) return true;
    for (const auto &b : s.branches)
      if (anyQuery(b.body)) return true;
  }
  return false;
}

}  // namespace

bool ProcedureDef::mayReturnRows() const { return !function && (!result.empty() || anyQuery(body)); }

bool ProcedureDef::acceptsArguments(size_t n) const {
  // Arguments fill the parameters from the left, so only those from n on need a default. With (a,
  // b DEFAULT 1), one argument is accepted and none is not.
  if (n > params.size()) return false;
  for (size_t k = n; k < params.size(); ++k)
    if (params[k].defaultExpr.empty()) return false;
  return true;
}

SqlError arrangeArguments(const ProcedureDef &def, const std::vector<std::string> &given, std::vector<std::string> &out,
                          bool &named) {
  named = false;
  out.clear();
  // Runs parallel to out and marks the places that were given, which tells a gap from an argument
  // whose text is empty and catches a parameter named twice.
  std::vector<bool> set;
  const SqlError wrong = {SQLE_WRONG_PARAMETER_COUNT, "Wrong number of parameters to function '" + def.name + "'"};
  for (const std::string &a : given) {
    const Tokens t = solid(lex(a));
    const bool isNamed =
        t.size() > 2 && (t[0].kind == TokKind::Word || t[0].kind == TokKind::Quoted) && t[1].punct("=");
    // A positional argument goes to the next free place. Too many of them are not refused here;
    // acceptsArguments does that when the call is made.
    size_t at = out.size();
    if (isNamed) {
      named = true;
      at = def.params.size();
      for (size_t k = 0; k < def.params.size(); ++k)
        if (iequals(def.params[k].name, t[0].name())) at = k;
      if (at == def.params.size() || (at < set.size() && set[at])) return wrong;
    } else if (named) {
      return {SQLE_SYNTAX_ERROR, "Syntax error near '" + a.substr(0, 60) + "'"};
    }
    if (at >= out.size()) {
      out.resize(at + 1);
      set.resize(at + 1, false);
    }
    if (isNamed) {
      // The expression after "name =", as written.
      const size_t eq = a.find('=', a.find(t[0].text) + t[0].text.size());
      out[at] = a.substr(eq + 1);
    } else {
      out[at] = a;
    }
    set[at] = true;
  }
  // Fills only the gaps below the highest place given. With (a, b DEFAULT 2, c) and the arguments
  // `1` and `c = 3`, place 1 is empty and takes `2`. Parameters after the last one given stay out
  // of the list, and call() evaluates their defaults.
  for (size_t k = 0; k < out.size(); ++k) {
    if (set[k]) continue;
    if (k >= def.params.size() || def.params[k].defaultExpr.empty()) return wrong;
    out[k] = join(spaced(def.params[k].defaultExpr));
  }
  return {};
}

ParsedProcedure parseProcedure(std::string_view createText) {
  Parser p(lex(createText));
  return p.run(createText);
}

}  // namespace dblib
