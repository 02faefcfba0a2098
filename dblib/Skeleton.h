// Skeleton: the query blocks of a statement, read once from its tokens.
//
// A query block is a SELECT (or the INSERT, UPDATE or DELETE around one) with
// its select list, FROM items (tables, aliases, derived tables), clauses and
// its neighbours in a compound (UNION, EXCEPT, INTERSECT). Blocks nest by
// parentheses; each token knows its innermost block. The rewrites read the
// skeleton instead of finding a statement's structure again from neighbouring
// tokens, and record their changes as Edits, so that every index stays valid
// until the edits are applied at once.
#ifndef QOR_DBLIB_SKELETON_H
#define QOR_DBLIB_SKELETON_H

#include <string>
#include <utility>
#include <vector>

#include "dblib/DialectLexer.h"

namespace dblib {

constexpr size_t kNone = std::string::npos;

struct FromItem {
  std::string table;  // last part of the table name; empty for a derived table
  std::string alias;  // correlation name; empty when none
  int subquery = -1;  // block of a derived table
};

struct QueryBlock {
  enum Kind { Select, Insert, Update, Delete };
  Kind kind = Select;
  size_t begin = 0;  // its first keyword
  size_t end = 0;    // exclusive: set operator, closing ')', ';', FOR, or the end of the text
  int parent = -1;   // enclosing block
  int prev = -1;     // the block before it in a compound
  int next = -1;     // the block after it in a compound
  // SELECT [DISTINCT] TOP n [START AT m] / FIRST: the tokens to drop and the values.
  size_t topBegin = kNone, topEnd = kNone;
  std::string limit, offset;
  bool limitWord = false, offsetWord = false;  // the count is a variable's name (or ALL)
  size_t listBegin = kNone, listEnd = kNone;   // the select list
  size_t tail = kNone;                         // ORDER BY or LIMIT at the block's level
  std::vector<FromItem> from;
  // INSERT / UPDATE / DELETE
  std::string target;         // the table written
  size_t columnList = kNone;  // INSERT: '(' of its column list
  size_t values = kNone;      // INSERT: the VALUES keyword
  size_t set = kNone;         // UPDATE: the SET keyword
  size_t setEnd = kNone;      // UPDATE: end of the assignments
  int source = -1;            // INSERT: the first block of the SELECT it inserts
  // INSERT: [SET, end) of the assignments of each ON CONFLICT ... DO UPDATE
  std::vector<std::pair<size_t, size_t>> doUpdate;
  bool inCompound() const { return prev >= 0 || next >= 0; }
};

struct Skeleton {
  std::vector<QueryBlock> blocks;
  std::vector<int> owner;  // per token: its innermost block, -1 outside any
};

Skeleton readSkeleton(const Tokens &t);

// Names of the select-list items of a block: the alias, else the column a
// plain (qualified) name stands for; empty for other expressions; "*" for a star.
std::vector<std::string> outputNames(const Tokens &t, const QueryBlock &b);

// Token ranges [first, last] (solid tokens) of the items between open and its
// matching ')' or, with close given, up to close; split at top-level commas.
std::vector<std::pair<size_t, size_t>> itemsBetween(const Tokens &t, size_t from, size_t to);

// Changes at token positions, applied at once: texts inserted before a token,
// tokens replaced, and wraps of a token range. Where several meet at one
// position the text reads: the closes of wraps ending there (inner first),
// the insertions (as recorded), the opens of wraps starting there (outer
// first), then the token or its replacement. A wrap recorded later encloses
// the ones recorded before it that share a bound.
class Edits {
 public:
  void before(size_t at, std::string text) { edits_.push_back({at, kInsert, seq_++, std::move(text)}); }
  // The token at `at` becomes the tokens of text (none for an empty text).
  void replace(size_t at, std::string text) { edits_.push_back({at, kReplace, seq_++, std::move(text)}); }
  void wrap(size_t first, size_t last, std::string open, std::string close) {
    edits_.push_back({first, kOpen, seq_, std::move(open)});
    edits_.push_back({last + 1, kClose, seq_++, std::move(close)});
  }
  bool empty() const { return edits_.empty(); }
  // The tokens with the edits lexed in place; the list is emptied.
  void apply(Tokens &t);

 private:
  enum Kind { kClose, kInsert, kOpen, kReplace };
  struct Edit {
    size_t at;
    Kind kind;
    long seq;
    std::string text;
  };
  std::vector<Edit> edits_;
  long seq_ = 0;
};

}  // namespace dblib

#endif
