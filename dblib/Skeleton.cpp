// Skeleton: one pass over the tokens with a stack of parenthesis levels.
#include "dblib/Skeleton.h"

#include "dblib/Dialect.h"

#include <algorithm>
#include <array>

namespace dblib {

namespace {

// Finds the query blocks of a token list in a single pass, without building a syntax tree. step()
// looks at the tokens in turn, pushes a Level for an opening parenthesis, opens or closes
// QueryBlocks in the current level and records in owner which block a token belongs to. Blocks
// refer to tokens by index, so a Skeleton fits only the list it was read from. itemsBetween() and
// outputNames() work on such index ranges, and Edits::apply() rewrites the tokens, which makes
// earlier indexes stale.
bool nameTok(const SqlToken &t) { return t.kind == TokKind::Word || t.kind == TokKind::Quoted; }

bool anyOf(const SqlToken &t, std::initializer_list<std::string_view> words) {
  // A quoted name spelled like a keyword is a name, not the keyword.
  if (t.kind != TokKind::Word) return false;
  for (auto w : words)
    if (t.is(w)) return true;
  return false;
}

// Words that end a table reference or cannot be an alias.
bool notAlias(const SqlToken &t) {
  // Without this list, the "where" in "FROM t WHERE x" would be read as the alias of t.
  return anyOf(
      t, {"where",  "group", "order", "having", "limit", "union", "except",  "intersect", "join",   "on",     "using",
          "left",   "right", "full",  "inner",  "outer", "cross", "natural", "key",       "window", "set",    "values",
          "select", "from",  "as",    "and",    "or",    "not",   "for",     "into",      "with",   "offset", "then",
          "else",   "when",  "end",   "in",     "is",    "like",  "between", "returning", "default", "if",
          "endif"});
}

bool clauseWord(const SqlToken &t) {
  // The first of these at the block's own level ends its select list. A set operator, FOR, a
  // closing parenthesis or a semicolon closes the block instead, and close() sets the list's end.
  return anyOf(t, {"into", "from", "where", "group", "having", "order", "limit", "window", "returning"});
}

// One parenthesis level; the bottom one is the text outside all parentheses. Several blocks can be
// open in one level: in "INSERT INTO t SELECT a" the SELECT lies above the INSERT.
struct Level {
  std::vector<int> open;  // blocks open at this level, innermost last
  int compoundPrev = -1;  // the block a set operator just ended
  bool afterSetOp = false;
  int fromBlock = -1;  // the paren opens a derived table of this block
  size_t fromItem = 0;
  int outer = -1;  // the innermost block open around this level
};

class Reader {
 public:
  explicit Reader(const Tokens &t) : t_(t) {
    sk_.owner.assign(t.size(), -1);
    // The bottom level stays until read() finishes, so levels_.back() is valid throughout step().
    levels_.emplace_back();
  }

  Skeleton read() {
    for (size_t i = 0; i < t_.size(); ++i) step(i);
    endDoUpdate(t_.size());
    // Groups that were never closed end at the end of the text.
    while (!levels_.empty()) {
      closeLevel(t_.size());
      levels_.pop_back();
    }
    return std::move(sk_);
  }

 private:
  // Reading progress of a block: inFrom holds from FROM to the clause after it, expectRef while
  // the next name or parenthesis would be a table reference.
  struct State {
    bool inFrom = false;
    bool expectRef = false;
    size_t listDone = 0;
  };

  size_t next(size_t i) const { return skipSpace(t_, i + 1); }
  bool at(size_t i, std::string_view w) const { return i < t_.size() && t_[i].is(w); }

  // Constant time: a text of many unclosed groups must not make the pass quadratic.
  int innermost() const {
    const Level &l = levels_.back();
    return l.open.empty() ? l.outer : l.open.back();
  }
  // The block open at the top level, if any.
  int here() const { return levels_.back().open.empty() ? -1 : levels_.back().open.back(); }

  // Sets the ends that step() has not found by now; end is one past the block's last token.
  void close(int b, size_t end) {
    QueryBlock &q = sk_.blocks[static_cast<size_t>(b)];
    q.end = end;
    if (q.listBegin != kNone && q.listEnd == kNone) q.listEnd = end;
    if (q.set != kNone && q.setEnd == kNone) q.setEnd = end;
  }
  void closeLevel(size_t end) {
    Level &l = levels_.back();
    while (!l.open.empty()) {
      close(l.open.back(), end);
      l.open.pop_back();
    }
  }

  int open(QueryBlock::Kind kind, size_t i) {
    QueryBlock q;
    q.kind = kind;
    q.begin = i;
    Level &l = levels_.back();
    // After a set operator the new block is a sibling, not a child. "SELECT 1 UNION SELECT 2"
    // gives blocks 0 and 1, linked by next and prev, with the same parent.
    if (l.afterSetOp && l.compoundPrev >= 0) {
      q.prev = l.compoundPrev;
      q.parent = sk_.blocks[static_cast<size_t>(l.compoundPrev)].parent;
    } else {
      q.parent = innermost();
    }
    l.afterSetOp = false;
    const int id = static_cast<int>(sk_.blocks.size());
    if (q.prev >= 0) sk_.blocks[static_cast<size_t>(q.prev)].next = id;
    // The first SELECT beside an open INSERT is its source. Later arms of a compound have a prev
    // and are reached through next.
    if (kind == QueryBlock::Select && q.prev < 0 && !l.open.empty()) {
      QueryBlock &ins = sk_.blocks[static_cast<size_t>(l.open.back())];
      if (ins.kind == QueryBlock::Insert && ins.values == kNone && ins.source < 0) ins.source = id;
    }
    // Only the first block directly inside the parenthesis becomes the derived table's subquery.
    if (l.fromBlock >= 0 && l.open.empty() && q.prev < 0) {
      auto &items = sk_.blocks[static_cast<size_t>(l.fromBlock)].from;
      if (l.fromItem < items.size()) items[l.fromItem].subquery = id;
    }
    // This can move the blocks, so references taken before open() are invalid afterwards. states_
    // grows with it to keep the indexes equal.
    sk_.blocks.push_back(std::move(q));
    states_.emplace_back();
    l.open.push_back(id);
    return id;
  }

  // SELECT [DISTINCT|ALL] [FIRST | TOP n [START AT m]]
  void selectHead(QueryBlock &q, size_t i) {
    // "SELECT DISTINCT TOP 5 START AT 3 a" gives limit "5" and offset "3"; topBegin to topEnd
    // covers TOP up to the 3, and the list begins at a.
    size_t k = next(i);
    if (at(k, "distinct") || at(k, "all")) k = next(k);
    q.listBegin = k;
    if (k >= t_.size()) return;
    if (t_[k].is("first")) {
      q.topBegin = k;
      q.topEnd = k + 1;
      q.limit.assign(1, '1');  // assign, not = "1": GCC 12 reports a false -Wrestrict on it
      q.listBegin = next(k);
      return;
    }
    if (!t_[k].is("top")) return;
    size_t n = next(k), nEnd = kNone;
    // With no count after it, as in "SELECT top FROM t", TOP is an ordinary column and the list
    // begins there.
    if (!topOperand(n, nEnd, true)) return;
    q.topBegin = k;
    q.topEnd = nEnd;
    q.limit = operandText(n, nEnd);
    q.limitWord = t_[n].kind == TokKind::Word;
    // Steps from the operand's last token to the next one that is not a space.
    size_t s = next(nEnd - 1);
    if (at(s, "start")) {
      size_t a = next(s), m = next(a), mEnd = kNone;
      if (at(a, "at") && topOperand(m, mEnd, false)) {
        q.offset = operandText(m, mEnd);
        q.offsetWord = t_[m].kind == TokKind::Word;
        q.topEnd = mEnd;
      }
    }
    q.listBegin = skipSpace(t_, q.topEnd);
  }

  // The count of TOP or START AT at i: a number, a host or other variable, ALL
  // (for TOP) or a parenthesised expression; end is set past it.
  bool topOperand(size_t i, size_t &end, bool allowAll) const {
    if (i >= t_.size()) return false;
    const SqlToken &k = t_[i];
    if (k.kind == TokKind::Number || k.kind == TokKind::HostVar) {
      end = i + 1;
      return true;
    }
    if (k.punct("(")) {
      // Counts nesting so that the end is the matching parenthesis; an unclosed group is no
      // operand.
      int depth = 0;
      for (size_t j = i; j < t_.size(); ++j) {
        if (t_[j].punct("("))
          ++depth;
        else if (t_[j].punct(")") && --depth == 0) {
          end = j + 1;
          return true;
        }
      }
      return false;
    }
    if (k.kind == TokKind::Word && (allowAll ? true : !k.is("all")) && !notAlias(k) && !k.is("distinct")) {
      end = i + 1;
      return true;
    }
    return false;
  }
  std::string operandText(size_t i, size_t end) const {
    // A negative LIMIT means no limit in SQLite, so TOP ALL becomes -1.
    if (t_[i].is("all") && end == i + 1) return "-1";
    std::string r;
    for (size_t j = i; j < end; ++j) r += t_[j].text;
    return r;
  }

  // name[.name...] at i; returns the last part and sets i past it. A
  // catalog view's sys.<view> is the one name "sys.<view>".
  std::string tableName(size_t &i) const {
    if (const size_t nm = catalogNameAt(t_, i); nm != kNone) {
      i = nm + 1;
      return "sys." + toLower(t_[nm].name());
    }
    std::string name = t_[i].name();
    size_t j = i + 1;
    for (;;) {
      // Spaces around the dots are allowed: "dba . orders o" yields "orders", with i left just
      // after that token.
      size_t d = skipSpace(t_, j), n = skipSpace(t_, d + 1);
      if (d < t_.size() && t_[d].punct(".") && n < t_.size() && nameTok(t_[n])) {
        name = t_[n].name();
        j = n + 1;
      } else {
        break;
      }
    }
    i = j;
    return name;
  }
  std::string aliasAt(size_t i) const {
    // Returns the o of "orders AS o" or "orders o", and an empty string for "orders WHERE". The
    // caller's position does not move.
    size_t a = skipSpace(t_, i);
    if (at(a, "as")) a = next(a);
    if (a < t_.size() && nameTok(t_[a]) && !notAlias(t_[a])) return t_[a].name();
    return {};
  }

  // DML target: [OR word] [INTO|FROM] name
  void dmlHead(QueryBlock &q, size_t i) {
    size_t k = next(i);
    // Skips OR and the word after it, as in INSERT OR REPLACE.
    if (at(k, "or")) k = next(next(k));
    if (q.kind == QueryBlock::Insert && at(k, "into")) k = next(k);
    if (q.kind == QueryBlock::Delete && at(k, "from")) k = next(k);
    if (at(k, "of") || at(k, "on")) return;  // a trigger's event: UPDATE OF c ON t, INSERT ON t
    if (k >= t_.size() || !nameTok(t_[k]) || notAlias(t_[k])) return;
    size_t after = k;
    q.target = tableName(after);
    if (q.kind != QueryBlock::Insert) {
      // An UPDATE or DELETE gets its target as the one entry in from; other tables are collected
      // for SELECT blocks only.
      q.from.push_back({q.target, aliasAt(after), -1});
    } else {
      size_t p = skipSpace(t_, after);
      if (p < t_.size() && t_[p].punct("(")) {
        // A parenthesis after the target is a column list unless it holds a query.
        size_t s = next(p);
        if (!at(s, "select") && !at(s, "with")) q.columnList = p;
      }
    }
  }

  // SET after DO UPDATE: the assignments of an upsert, for the INSERT around it.
  bool doUpdateAt(size_t i) {
    const size_t u = prevSolid(t_, i);
    const size_t d = u == kNone ? kNone : prevSolid(t_, u);
    if (d == kNone || !t_[u].is("update") || !t_[d].is("do")) return false;
    // In "INSERT ... SELECT ... DO UPDATE SET" the open block is the SELECT, so the search climbs
    // through the parents to the INSERT.
    int b = here();
    while (b >= 0 && sk_.blocks[static_cast<size_t>(b)].kind != QueryBlock::Insert)
      b = sk_.blocks[static_cast<size_t>(b)].parent;
    if (b < 0) return false;
    // An INSERT may have several DO UPDATE clauses; the earlier range must end before the next is
    // added, because endDoUpdate() fills in the last entry.
    endDoUpdate(i);
    sk_.owner[i] = here();
    sk_.blocks[static_cast<size_t>(b)].doUpdate.emplace_back(i, kNone);
    doUpdate_ = b;
    return true;
  }
  void endDoUpdate(size_t end) {
    if (doUpdate_ < 0) return;
    sk_.blocks[static_cast<size_t>(doUpdate_)].doUpdate.back().second = end;
    doUpdate_ = -1;
  }

  // The order of the tests matters: parentheses and separators change the level before here() is
  // asked for the current block, and new blocks are opened before clause words are read.
  void step(size_t i) {
    const SqlToken &tk = t_[i];
    if (tk.kind == TokKind::Space) {
      sk_.owner[i] = innermost();
      return;
    }
    if (tk.punct("(")) {
      // Both parentheses of a group belong to the block around it, so the owner is set before the
      // push here and after the pop at the closing one.
      sk_.owner[i] = innermost();
      Level l;
      l.outer = innermost();
      const int b = here();
      // A parenthesis where a table is expected gets an empty from entry. open() fills in its
      // subquery, and the closing parenthesis its alias.
      if (b >= 0 && states_[static_cast<size_t>(b)].expectRef) {
        auto &q = sk_.blocks[static_cast<size_t>(b)];
        q.from.push_back({});
        l.fromBlock = b;
        l.fromItem = q.from.size() - 1;
        states_[static_cast<size_t>(b)].expectRef = false;
      }
      levels_.push_back(std::move(l));
      return;
    }
    if (tk.punct(")")) {
      closeLevel(i);
      // An unmatched closing parenthesis closes the open blocks but must not remove the bottom
      // level.
      if (levels_.size() > 1) {
        const Level done = levels_.back();
        levels_.pop_back();
        if (done.fromBlock >= 0) {
          auto &q = sk_.blocks[static_cast<size_t>(done.fromBlock)];
          q.from[done.fromItem].alias = aliasAt(i + 1);
        }
      }
      sk_.owner[i] = innermost();
      return;
    }
    if (tk.punct(";") || (tk.is("begin") && levels_.size() == 1)) {
      // BEGIN at the top level opens a trigger's body: its statements are blocks of their own.
      endDoUpdate(i);
      closeLevel(i);
      // Inside a parenthesis the level is kept, since its fromBlock and outer are still needed at
      // the closing one.
      if (levels_.size() == 1)
        levels_.back() = Level{};
      else
        levels_.back().afterSetOp = false;
      sk_.owner[i] = innermost();
      return;
    }
    const int b = here();
    if (tk.is("select")) {
      const int id = open(QueryBlock::Select, i);
      selectHead(sk_.blocks[static_cast<size_t>(id)], i);
      sk_.owner[i] = id;
      return;
    }
    // Only with no block open does such a word start a statement. The function replace() in a
    // select list and the UPDATE of DO UPDATE meet an open block and do not.
    if (b < 0 && levels_.size() == 1 && anyOf(tk, {"insert", "replace", "update", "delete"})) {
      const auto kind = tk.is("update")   ? QueryBlock::Update
                        : tk.is("delete") ? QueryBlock::Delete
                                          : QueryBlock::Insert;
      const int id = open(kind, i);
      dmlHead(sk_.blocks[static_cast<size_t>(id)], i);
      sk_.owner[i] = id;
      return;
    }
    if (b >= 0 && levels_.size() == 1) {
      if (tk.is("set") && doUpdateAt(i)) return;
      if (doUpdate_ >= 0 && anyOf(tk, {"where", "on", "returning"})) endDoUpdate(i);
    }
    if (b >= 0) {
      QueryBlock &q = sk_.blocks[static_cast<size_t>(b)];
      State &s = states_[static_cast<size_t>(b)];
      if (anyOf(tk, {"union", "except", "intersect"}) && q.kind == QueryBlock::Select) {
        close(b, i);
        Level &l = levels_.back();
        // Taken off the stack so that the next SELECT is linked to this block by open() instead of
        // nested in it.
        l.open.pop_back();
        l.compoundPrev = b;
        l.afterSetOp = true;
        sk_.owner[i] = innermost();
        return;
      }
      if (tk.is("for") && q.kind == QueryBlock::Select) {
        // FOR UPDATE / FOR READ ONLY ends the query.
        closeLevel(i);
        sk_.owner[i] = innermost();
        return;
      }
      sk_.owner[i] = b;
      // Tokens inside parentheses do not get here, as their level has no such open block: a FROM
      // within a function's arguments does not end the list.
      if (q.kind == QueryBlock::Select && q.listEnd == kNone && q.listBegin != kNone && i >= q.listBegin &&
          clauseWord(tk))
        q.listEnd = i;
      // selectHead() has already read these tokens.
      if (q.kind == QueryBlock::Select && q.topBegin != kNone && i >= q.topBegin && i < q.topEnd) return;
      if (tk.is("from") && q.kind == QueryBlock::Select) {
        s.inFrom = s.expectRef = true;
        return;
      }
      if (q.kind == QueryBlock::Insert && tk.is("values") && q.values == kNone) {
        q.values = i;
        return;
      }
      if (q.kind == QueryBlock::Update && tk.is("set") && q.set == kNone) {
        q.set = i;
        return;
      }
      if (q.kind == QueryBlock::Update && q.set != kNone && q.setEnd == kNone &&
          anyOf(tk, {"from", "where", "returning", "order", "limit"}))
        q.setEnd = i;
      // Marks the first ORDER or LIMIT at the block's own level; an ORDER BY inside OVER (...) is
      // not seen.
      if (anyOf(tk, {"order", "limit"}) && q.tail == kNone) q.tail = i;
      if (s.inFrom) {
        if (anyOf(tk, {"where", "group", "having", "order", "limit", "window"})) {
          s.inFrom = s.expectRef = false;
        } else if (tk.punct(",") || tk.is("join")) {
          // Another table follows a comma or JOIN, also after a join condition: in "a JOIN b ON x
          // = y, c" the comma makes c a reference.
          s.expectRef = true;
        } else if (tk.is("on") || tk.is("using")) {
          s.expectRef = false;
        } else if (s.expectRef && nameTok(tk) && !notAlias(tk)) {
          // Works on a copy of i. step() still visits the rest of the name and the alias, and
          // ignores them because expectRef is off.
          size_t after = i;
          std::string name = tableName(after);
          q.from.push_back({name, aliasAt(after), -1});
          s.expectRef = false;
        }
      }
      return;
    }
    // Tokens such as function arguments belong to the nearest block outside their parentheses.
    sk_.owner[i] = innermost();
  }

  const Tokens &t_;
  Skeleton sk_;
  std::vector<Level> levels_;
  std::vector<State> states_;
  int doUpdate_ = -1;  // the INSERT whose DO UPDATE assignments are being read
};

}  // namespace

Skeleton readSkeleton(const Tokens &t) { return Reader(t).read(); }

std::vector<std::pair<size_t, size_t>> itemsBetween(const Tokens &t, size_t from, size_t to) {
  // Each pair holds the first and last token of an item, both inclusive and without outer spaces.
  // "a, f(b, c), d" gives three items, as commas inside parentheses do not split; empty items are
  // left out.
  std::vector<std::pair<size_t, size_t>> out;
  int depth = 0;
  size_t first = kNone, last = kNone;
  for (size_t i = from; i < to && i < t.size(); ++i) {
    const SqlToken &k = t[i];
    if (k.kind == TokKind::Space) continue;
    if (k.punct("(")) ++depth;
    if (k.punct(")")) --depth;
    if (depth == 0 && k.punct(",")) {
      if (first != kNone) out.emplace_back(first, last);
      first = last = kNone;
      continue;
    }
    if (first == kNone) first = i;
    last = i;
  }
  if (first != kNone) out.emplace_back(first, last);
  return out;
}

std::vector<std::string> outputNames(const Tokens &t, const QueryBlock &b) {
  std::vector<std::string> names;
  if (b.listBegin == kNone) return names;
  for (const auto &[first, last] : itemsBetween(t, b.listBegin, b.listEnd)) {
    const SqlToken &l = t[last];
    if (l.punct("*")) {
      names.emplace_back("*");
      continue;
    }
    const size_t before = prevSolid(t, last);
    // The last token names the column when it stands alone or follows a dot, AS, a closing
    // parenthesis or another name: "t.a" gives a, "f(x) n" gives n. "a + b" gives an empty name,
    // which keeps the later names in position.
    const bool named = nameTok(l) && !notAlias(l);
    if (named &&
        (last == first || (before != kNone && before >= first &&
                           (t[before].punct(".") || t[before].is("as") || t[before].punct(")") || nameTok(t[before])))))
      names.push_back(l.name());
    else
      names.emplace_back();
  }
  return names;
}

void Edits::apply(Tokens &t) {
  if (edits_.empty()) return;
  // At one position edits go by kind, then by seq. kOpen runs backwards, so opens with seq 1 and 2
  // come out as 2, 1.
  std::sort(edits_.begin(), edits_.end(), [](const Edit &a, const Edit &b) {
    if (a.at != b.at) return a.at < b.at;
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.kind == kOpen ? a.seq > b.seq : a.seq < b.seq;
  });
  Tokens out;
  out.reserve(t.size() + edits_.size() * 4);
  auto add = [&out](const std::string &text) {
    Tokens more = lex(text);
    out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  size_t e = 0;
  // Runs one step past the last token so that edits at or beyond the end are still applied; a
  // replacement there has no token and is dropped.
  for (size_t i = 0; i <= t.size(); ++i) {
    bool replaced = false;
    for (; e < edits_.size() && (edits_[e].at == i || (i == t.size() && edits_[e].at > i)); ++e) {
      if (edits_[e].kind == kReplace) {
        // A token replaced twice takes the first text.
        if (!replaced && i < t.size()) add(edits_[e].text);
        replaced = true;
      } else {
        add(edits_[e].text);
      }
    }
    // Tokens are moved out, so t is unusable until the new list is assigned below.
    if (i < t.size() && !replaced) out.push_back(std::move(t[i]));
  }
  t = std::move(out);
  // The edits refer to the old positions, so they must not be applied to the new list.
  edits_.clear();
}

}  // namespace dblib
