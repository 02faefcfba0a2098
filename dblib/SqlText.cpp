/* SqlText.cpp: the SQL tokenizer. */
#include "dblib/SqlText.h"

#include <cctype>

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

std::vector<Token> tokenize(const std::string &s) {
  std::vector<Token> out;
  const size_t n = s.size();
  size_t i = 0;
  auto push = [&](Token::Kind k, size_t b, size_t e) { out.push_back(Token{k, s.substr(b, e - b), b}); };
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) { ++i; continue; }
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      while (i < n && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t e = s.find("*/", i + 2);
      i = e == std::string::npos ? n : e + 2;
      continue;
    }
    size_t b = i;
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      char close = c == '[' ? ']' : static_cast<char>(c);
      ++i;
      while (i < n) {
        if (s[i] == close) {
          if (close != ']' && i + 1 < n && s[i + 1] == close) { i += 2; continue; }
          ++i;
          break;
        }
        ++i;
      }
      push(c == '\'' ? Token::String : Token::Quoted, b, i);
      continue;
    }
    if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.' ||
                       ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
        ++i;
      push(Token::Number, b, i);
      continue;
    }
    if (std::isalpha(c) || c == '_' || c >= 0x80 || c == '#' || c == '@' || c == '$') {
      if ((c == '@' || c == '$') && i + 1 < n && std::isalnum(static_cast<unsigned char>(s[i + 1]))) {
        ++i;
        while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
        push(Token::Param, b, i);
        continue;
      }
      while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '$' ||
                       s[i] == '#' || s[i] == '@' || static_cast<unsigned char>(s[i]) >= 0x80))
        ++i;
      push(Token::Word, b, i);
      continue;
    }
    if (c == '?' || (c == ':' && i + 1 < n && (std::isalpha(static_cast<unsigned char>(s[i + 1])) || s[i + 1] == '_'))) {
      ++i;
      while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
      push(Token::Param, b, i);
      continue;
    }
    if (c == '(') { ++i; push(Token::LParen, b, i); continue; }
    if (c == ')') { ++i; push(Token::RParen, b, i); continue; }
    if (c == ',') { ++i; push(Token::Comma, b, i); continue; }
    if (c == ';') { ++i; push(Token::Semicolon, b, i); continue; }
    static const char *kTwo[] = {"||", "<=", ">=", "<>", "!=", "==", "<<", ">>"};
    bool two = false;
    for (const char *t : kTwo)
      if (i + 1 < n && s[i] == t[0] && s[i + 1] == t[1]) two = true;
    i += two ? 2 : 1;
    push(Token::Op, b, i);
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
