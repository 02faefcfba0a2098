// SQL text utilities: the tokenizer, its three analyses and the string routines.
// The tokenizer works on a zero-terminated text and never reads past its end;
// every loop below stops at the terminating zero.
#include "base/QorUtil.h"

#include <cstring>

#include "host/Text.h"

namespace qor {

bool QorSameText(const std::string& A, const std::string& B) { return host::AnsiSameText(A, B); }

namespace sqltoken {

namespace {

bool IsDelimiter(char C) { return C == '\0' || C == '\n' || C == '\r' || C == ' ' || C == ','; }
bool IsQuote(char C) { return C == '"' || C == '\'' || C == '`'; }
bool IsPredicateChar(char C) { return C == '<' || C == '=' || C == '>'; }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// Text between the enclosing quotes Q, doubled quotes read as one; a text that
// does not begin with Q has no quoted part and gives the empty text.
std::string ExtractQuoted(const std::string& Text, char Q) {
  std::string Result;
  if (Text.empty() || Text[0] != Q) return Result;
  for (size_t I = 1; I < Text.size(); ++I) {
    if (Text[I] == Q) {
      if (I + 1 < Text.size() && Text[I + 1] == Q) {
        Result += Q;
        ++I;
        continue;
      }
      break;
    }
    Result += Text[I];
  }
  return Result;
}

// One tokenizer call. Classify is false for look-ahead reads, which only
// compare the text of the next token: classifying there would recurse once per
// keyword in a row and could exhaust the stack on long texts.
TSqlTokenKind ReadToken(const char*& P, std::string& Token, TSqlTokenKind Section, bool Classify);

// When the next token is Word: append a space and its text to Token, move P
// past it and answer true; otherwise change nothing.
bool NextTokenIs(const char*& P, std::string& Token, TSqlTokenKind Section, const char* Word) {
  const char* Q = P;
  std::string Next;
  ReadToken(Q, Next, Section, false);
  if (!QorSameText(Next, Word)) return false;
  Token += ' ';
  Token += Next;
  P = Q;
  return true;
}

TSqlTokenKind ClassifySqlWord(const char*& P, std::string& Token, TSqlTokenKind Section, bool DotStart) {
  if (Token.empty()) return skEnd;
  if (Section == skSelect && Token == "*") return skAllFields;
  if (DotStart) return skFieldName;
  if (Section == skSelect && QorSameText(Token, "DISTINCT")) return skDistinct;
  if (QorSameText(Token, "ASC") || QorSameText(Token, "ASCENDING")) return skAscending;
  if (QorSameText(Token, "DESC") || QorSameText(Token, "DESCENDING")) return skDescending;
  if (QorSameText(Token, "SELECT")) return skSelect;
  if (QorSameText(Token, "AND")) return skAnd;
  if (QorSameText(Token, "OR")) return skOr;
  if (QorSameText(Token, "LIKE")) return skLike;
  if (QorSameText(Token, "IS")) {
    if (NextTokenIs(P, Token, Section, "NULL")) return skIsNull;
    const char* SavedP = P;
    std::string SavedToken = Token;
    if (NextTokenIs(P, Token, Section, "NOT") && NextTokenIs(P, Token, Section, "NULL")) return skIsNotNull;
    P = SavedP;
    Token = SavedToken;
    return skValue;
  }
  if (QorSameText(Token, "FROM")) return skFrom;
  if (QorSameText(Token, "WHERE")) return skWhere;
  if (QorSameText(Token, "GROUP") && NextTokenIs(P, Token, Section, "BY")) return skGroupBy;
  if (QorSameText(Token, "HAVING")) return skHaving;
  if (QorSameText(Token, "UNION")) return skUnion;
  if (QorSameText(Token, "PLAN")) return skPlan;
  if (QorSameText(Token, "FOR") && NextTokenIs(P, Token, Section, "UPDATE")) return skForUpdate;
  if (QorSameText(Token, "ORDER") && NextTokenIs(P, Token, Section, "BY")) return skOrderBy;
  if (QorSameText(Token, "NULL")) return skValue;
  if (Section == skFrom) return skTableName;
  return skFieldName;
}

TSqlTokenKind ReadToken(const char*& P, std::string& Token, TSqlTokenKind Section, bool Classify) {
  const char* Start = nullptr;
  bool DotStart = false;
  Token.clear();
  auto StartToken = [&] {
    if (!Start) Start = P;
  };
  for (;;) {
    const char C = *P;
    if (IsDelimiter(C)) {
      if (Start) {
        Token.assign(Start, P);
        return Classify ? ClassifySqlWord(P, Token, Section, DotStart) : skUnknown;
      }
      if (C == '\0') return skEnd;
      while (*P != '\0' && IsDelimiter(*P)) ++P;
      continue;
    }
    if (IsQuote(C)) {
      StartToken();
      const char* Close = std::strchr(P + 1, C);
      if (!Close) {
        ++P;  // unterminated: the quote is an ordinary character
        continue;
      }
      P = Close + 1;
      Token = ExtractQuoted(std::string(Start, P), C);
      if (DotStart) return skFieldName;
      return *P == '.' ? skTableName : skValue;
    }
    if (C == '.') {
      if (Start) {
        Token.assign(Start, P);
        return skTableName;
      }
      DotStart = true;
      ++P;
      continue;
    }
    if (C == '/') {
      StartToken();
      ++P;
      if (*P == '*') {
        // Scanned by hand: the comment ends at the first "*/" or at the zero.
        ++P;
        while (*P != '\0' && !(*P == '*' && P[1] == '/')) ++P;
        if (*P != '\0') P += 2;
        Token.assign(Start, P);
        return skComment;
      }
      if (*P == '/') {
        while (*P != '\0' && *P != '\n' && *P != '\r') ++P;
        Token.assign(Start, P);
        return skComment;
      }
      continue;
    }
    if (C == ':') {
      StartToken();
      ++P;
      if (*P == '=') {
        ++P;
        Token.assign(Start, P);
        return skAssign;
      }
      continue;
    }
    if (IsPredicateChar(C)) {
      if (Start) {
        ++P;
        continue;
      }
      Start = P;
      while (IsPredicateChar(*P)) ++P;
      Token.assign(Start, P);
      return skPredicate;
    }
    if (IsDigit(C)) {
      if (Start) {
        ++P;
        continue;
      }
      Start = P;
      while (IsDigit(*P) || *P == '.') ++P;
      Token.assign(Start, P);
      return skNumber;
    }
    StartToken();
    ++P;
  }
}

}  // namespace

TSqlTokenKind NextSqlToken(const char*& P, std::string& Token, TSqlTokenKind Section) {
  return ReadToken(P, Token, Section, true);
}

}  // namespace sqltoken

using namespace sqltoken;

namespace {

// Walks a text token by token, keeping the section in force.
class SqlWalker {
 public:
  explicit SqlWalker(const std::string& SQL) : Text(SQL), P(Text.c_str()) {}

  TSqlTokenKind Next() {
    Kind = NextSqlToken(P, Token, Section);
    if (IsSectionKind(Kind)) Section = Kind;
    return Kind;
  }
  // Advances until a token of kind Wanted (true) or the end (false).
  bool SkipTo(TSqlTokenKind Wanted) {
    while (Next() != Wanted)
      if (Kind == skEnd) return false;
    return true;
  }

  TSqlTokenKind Kind = skUnknown;
  TSqlTokenKind Section = skUnknown;
  std::string Token;

 private:
  std::string Text;  // owned copy: P points into it
  const char* P;
};

}  // namespace

std::string QorGetTableNameFromSQL(const std::string& SQL) {
  std::string Result;
  SqlWalker W(SQL);
  if (!W.SkipTo(skFrom)) return Result;
  do {
    W.Next();
    if (W.Kind == skTableName || W.Kind == skValue) {
      Result = W.Token;
      if (W.Next() == skFieldName) Result = W.Token;
      return Result;
    }
  } while (W.Section == skFrom && W.Kind != skEnd);
  return Result;
}

std::string QorGetOrderByFromSQL(const std::string& SQL, std::string& Directions) {
  std::string Result;
  Directions.clear();
  SqlWalker W(SQL);
  if (!W.SkipTo(skOrderBy)) return Result;
  bool Pending = false;
  do {
    W.Next();
    if (W.Kind == skFieldName || W.Kind == skNumber) {
      if (Pending) QorConcateEmptyField(Directions, ";", "ASC");
      QorConcateEmptyField(Result, ";", W.Token);
      Pending = true;
    } else if (W.Kind == skDescending) {
      QorConcateEmptyField(Directions, ";", "DESC");
      Pending = false;
    }
  } while (W.Section == skOrderBy && W.Kind != skEnd);
  if (Pending) QorConcateEmptyField(Directions, ";", "ASC");
  return Result;
}

std::string QorGetParamsFromSQL(const std::string& SQL) {
  std::string Result;
  SqlWalker W(SQL);
  while (W.Next() != skEnd) {
    if (W.Kind != skFieldName) continue;
    const size_t Colon = W.Token.find(':');
    if (Colon == std::string::npos || Colon + 1 == W.Token.size()) continue;
    const size_t End = W.Token.find_first_of(" ),", Colon + 1);
    QorConcateEmptyField(Result, ";", W.Token.substr(Colon + 1, End == std::string::npos ? End : End - Colon - 1));
  }
  return Result;
}

namespace {

// Length of Text[0..Length) without its trailing characters of code 32 or below.
size_t TrimmedLength(const char* Text, size_t Length) {
  while (Length > 0 && static_cast<unsigned char>(Text[Length - 1]) <= 32) --Length;
  return Length;
}

}  // namespace

char* QorTrimTrailBlanks(char* Text) {
  if (Text && *Text) Text[TrimmedLength(Text, std::strlen(Text))] = '\0';
  return Text;
}

std::string& QorTrimTrailBlanks(std::string& Text) {
  Text.resize(TrimmedLength(Text.data(), Text.size()));
  return Text;
}

std::string QorExtractFilePrefix(const std::string& FileName) {
  const size_t Pos = FileName.find_last_of(".\\/:");
  if (Pos != std::string::npos && FileName[Pos] == '.') return FileName.substr(0, Pos);
  return FileName;
}

void QorConcateField(std::string& S, const std::string& Separator, const std::string& Value) {
  if (!S.empty()) S += Separator;
  S += Value;
}

void QorConcateEmptyField(std::string& S, const std::string& Separator, const std::string& Value) {
  if (!S.empty() && !Value.empty()) S += Separator;
  S += Value;
}

}  // namespace qor
