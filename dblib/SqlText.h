/* SqlText.h: the statement layer's view (select lists, evident types,
 * statement kinds) of the engine's one lexer (DialectLexer.h).
 * Literals and quoted names are single tokens, so nothing inside them is
 * ever taken for SQL.
 */
#ifndef QOR_DBLIB_SQLTEXT_H
#define QOR_DBLIB_SQLTEXT_H

#include <string>
#include <vector>

namespace dblib {

struct Token {
  enum Kind { Word, Number, String, Quoted, Param, Op, LParen, RParen, Comma, Semicolon } kind;
  std::string text;  // as written
  size_t pos = 0;    // offset in the source
  std::string upper() const;
  bool is(const char *word) const;  // case-insensitive word test
};

/* Tokens of text, comments dropped. Unterminated literals end the text. */
std::vector<Token> tokenize(const std::string &text);

/* The first word of a statement (skipping comments and parentheses), upper case. */
std::string firstWord(const std::string &sql);

/* Quotes an identifier for SQLite: "name" with "" for a quote. */
std::string quoteIdent(const std::string &name);

}  // namespace dblib

#endif
