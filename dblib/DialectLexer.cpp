// DialectLexer: the SQL tokenizer behind the dialect rewriter.
#include "dblib/DialectLexer.h"

#include <cctype>

namespace dblib {

// Turns SQL text into tokens and back, and gives the rewriter its helpers for walking, joining and
// quoting them. lex() scans once from left to right, choosing a branch from the current byte and
// the one after it, and each branch consumes at least one byte, so the scan always ends. Comments
// count as Space, which is why skipSpace(), prevSolid(), solid() and spaced() step over them just
// like blanks. Nothing here keeps state between calls or reports an error.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string toLower(std::string_view s) {
  std::string r(s);
  for (char &c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool SqlToken::is(std::string_view word) const { return kind == TokKind::Word && iequals(text, word); }

// Doubled closing quotes collapse to one: "a""b" gives a"b. Other kinds, and a lone opening quote,
// come back as they are.
std::string SqlToken::name() const {
  if (kind != TokKind::Quoted || text.size() < 2) return text;
  char close = text[0] == '[' ? ']' : text[0];
  std::string r;
  // An unterminated name has no closing quote to drop, so its text is kept to the end.
  size_t end = text.back() == close ? text.size() - 1 : text.size();
  for (size_t i = 1; i < end; ++i) {
    r += text[i];
    if (text[i] == close && i + 1 < end && text[i + 1] == close) ++i;
  }
  return r;
}

namespace {

// Bytes with the high bit set count as letters, so a UTF-8 name stays one word without being
// decoded.
bool wordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80); }
bool wordChar(char c) { return wordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$' || c == '#'; }

// End of a delimited run starting at i (the opening delimiter), doubling escapes.
size_t delimited(std::string_view s, size_t i, char close) {
  size_t j = i + 1;
  while (j < s.size()) {
    if (s[j] == close) {
      if (close != ']' && j + 1 < s.size() && s[j + 1] == close) {
        j += 2;
        continue;
      }
      return j + 1;
    }
    ++j;
  }
  return s.size();
}

}  // namespace

Tokens lex(std::string_view s) {
  Tokens out;
  size_t i = 0;
  // Takes the bytes from i up to end as one token and moves i there, so no byte is lost or used
  // twice.
  auto push = [&](TokKind k, size_t end) {
    out.push_back({k, std::string(s.substr(i, end - i))});
    i = end;
  };
  while (i < s.size()) {
    char c = s[i];
    char n = i + 1 < s.size() ? s[i + 1] : '\0';
    if (std::isspace(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
      push(TokKind::Space, j);
    } else if ((c == '-' && n == '-') || (c == '/' && n == '/')) {
      size_t j = s.find('\n', i);
      // The newline stays outside the comment and starts the next Space token.
      push(TokKind::Space, j == std::string_view::npos ? s.size() : j);
    } else if (c == '/' && n == '*') {
      size_t j = s.find("*/", i + 2);
      push(TokKind::Space, j == std::string_view::npos ? s.size() : j + 2);
    } else if (c == '\'') {
      push(TokKind::String, delimited(s, i, '\''));
    } else if ((c == 'x' || c == 'X') && n == '\'') {
      size_t save = i;
      ++i;
      size_t end = delimited(s, i, '\'');
      // delimited() had to start at the quote, but the token must include the x.
      i = save;
      push(TokKind::String, end);
    } else if (c == '"' || c == '`') {
      push(TokKind::Quoted, delimited(s, i, c));
    } else if (c == '[') {
      push(TokKind::Quoted, delimited(s, i, ']'));
    } else if (wordStart(c)) {
      size_t j = i;
      while (j < s.size() && wordChar(s[j])) ++j;
      push(TokKind::Word, j);
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && std::isdigit(static_cast<unsigned char>(n)))) {
      size_t j = i;
      if (c == '0' && (n == 'x' || n == 'X')) {
        j += 2;
        while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j]))) ++j;
      } else {
        while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
        if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
          size_t k = j + 1;
          if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
          // An exponent is taken only when a digit follows: 1e+5 is one number, while 1e+ gives 1,
          // e and +.
          if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
            j = k;
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
          }
        }
      }
      push(TokKind::Number, j);
    } else if (c == '?') {
      size_t j = i + 1;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      push(TokKind::HostVar, j);
    } else if ((c == ':' || c == '@' || c == '$') && wordStart(n)) {
      size_t j = i + 1;
      while (j < s.size() && wordChar(s[j])) ++j;
      push(TokKind::HostVar, j);
    } else {
      static const char *const two[] = {"||", "<=", ">=", "<>", "!=", "==", "<<", ">>", "->"};
      size_t len = 1;
      for (const char *t : two)
        if (c == t[0] && n == t[1]) len = 2;
      push(TokKind::Punct, i + len);
    }
  }
  return out;
}

std::string join(const Tokens &toks, size_t from, size_t to) {
  std::string r;
  // Also turns the default npos into the token count.
  if (to > toks.size()) to = toks.size();
  for (size_t i = from; i < to; ++i) r += toks[i].text;
  return r;
}

size_t skipSpace(const Tokens &toks, size_t i) {
  while (i < toks.size() && toks[i].kind == TokKind::Space) ++i;
  return i;
}

// The token at i itself is not looked at, so i may equal toks.size().
size_t prevSolid(const Tokens &toks, size_t i) {
  while (i > 0) {
    --i;
    if (toks[i].kind != TokKind::Space) return i;
  }
  return std::string::npos;
}

Tokens solid(const Tokens &toks) {
  Tokens r;
  for (const SqlToken &t : toks)
    if (t.kind != TokKind::Space) r.push_back(t);
  return r;
}

Tokens spaced(const Tokens &toks) {
  Tokens r;
  for (const SqlToken &t : toks) {
    if (t.kind == TokKind::Space) continue;
    if (!r.empty()) r.push_back({TokKind::Space, " "});
    r.push_back(t);
  }
  return r;
}

std::string quoteName(std::string_view name) {
  std::string r = "\"";
  for (char c : name) {
    // Doubling an embedded quote keeps it from ending the name early; name() undoes it.
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

std::string quoteText(std::string_view text) {
  std::string r = "'";
  for (char c : text) {
    if (c == '\'') r += '\'';
    r += c;
  }
  return r + "'";
}

}  // namespace dblib
