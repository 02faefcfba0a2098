// DialectLexer: splits SQL text into tokens for the dialect rewriter.
//
// Every byte of the input belongs to exactly one token, so joining the token
// texts gives back the input. Literals, quoted names and comments are single
// tokens: the rewriter can never mistake their contents for SQL.
#ifndef QOR_DBLIB_DIALECTLEXER_H
#define QOR_DBLIB_DIALECTLEXER_H

#include <string>
#include <string_view>
#include <vector>

namespace dblib {

enum class TokKind {
  Space,   // blanks and comments
  Word,    // identifier or keyword
  Quoted,  // "name", [name] or `name`
  String,  // 'text' or x'hex'
  Number,
  HostVar,  // ?, ?NNN, :name, @name, $name
  Punct,    // operators and punctuation, multi-character ones joined
};

struct SqlToken {
  TokKind kind;
  std::string text;
  bool is(std::string_view word) const;  // Word equal ignoring case
  bool punct(std::string_view p) const { return kind == TokKind::Punct && text == p; }
  // The name a Word or Quoted token stands for (quotes removed).
  std::string name() const;
};

using Tokens = std::vector<SqlToken>;

// Unterminated literals and quoted names become one token up to the end of the
// text; SQLite reports them when it sees the rewritten text.
Tokens lex(std::string_view sql);

// Joins token texts.
std::string join(const Tokens &toks, size_t from = 0, size_t to = std::string::npos);

// Index of the next non-space token at or after i (toks.size() when none).
size_t skipSpace(const Tokens &toks, size_t i);
// Index of the previous non-space token before i (npos when none).
size_t prevSolid(const Tokens &toks, size_t i);
// Tokens without the spaces.
Tokens solid(const Tokens &toks);
// Solid tokens with one blank between each, ready to join into text again.
Tokens spaced(const Tokens &toks);

// Quotes a name for SQLite.
std::string quoteName(std::string_view name);
// Quotes a text literal for SQLite.
std::string quoteText(std::string_view text);

bool iequals(std::string_view a, std::string_view b);
std::string toLower(std::string_view s);

}  // namespace dblib

#endif
