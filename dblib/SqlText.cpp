/* SqlText.cpp: the statement layer's view of the SQL lexer. */
#include "dblib/SqlText.h"

#include <cctype>

#include "dblib/DialectLexer.h"

namespace dblib {

std::string Token::upper() const {
  std::string s(text);
  for (auto &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool Token::is(const char *word) const {
  if (kind != Word) return false;
  size_t i = 0;
  for (; word[i]; ++i) {
    if (i >= text.size() || std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return i == text.size();
}

// The dialect's lexer is the one lexer of the engine; this view drops the
// blanks and comments and names the punctuation the statement layer reads.
std::vector<Token> tokenize(const std::string &s) {
  std::vector<Token> out;
  size_t pos = 0;
  for (SqlToken &t : lex(s)) {
    const size_t at = pos;
    pos += t.text.size();
    Token::Kind k;
    switch (t.kind) {
      case TokKind::Space: continue;
      case TokKind::Word: k = Token::Word; break;
      case TokKind::Quoted: k = Token::Quoted; break;
      case TokKind::String: k = Token::String; break;
      case TokKind::Number: k = Token::Number; break;
      case TokKind::HostVar: k = Token::Param; break;
      default:
        k = t.text == "("   ? Token::LParen
            : t.text == ")" ? Token::RParen
            : t.text == "," ? Token::Comma
            : t.text == ";" ? Token::Semicolon
                            : Token::Op;
        break;
    }
    out.push_back(Token{k, std::move(t.text), at});
  }
  return out;
}

std::string firstWord(const std::string &sql) {
  for (const Token &t : tokenize(sql)) {
    if (t.kind == Token::LParen) continue;
    return t.kind == Token::Word ? t.upper() : std::string();
  }
  return std::string();
}

std::string quoteIdent(const std::string &name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace dblib
