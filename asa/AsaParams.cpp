// Connection and parameter string pieces; see AsaParams.h.
#include "asa/AsaParams.h"

#include <cctype>
#include <vector>

namespace qor {

namespace {

// Only ASCII-style folding through tolower in the current C locale. The cast to unsigned char is
// needed because tolower is undefined for negative char values, which bytes above 127 can be.
bool SameKey(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i]))) return false;
  return true;
}

// Offsets into the string given to Pieces, with End exclusive. For "uid=dba;pwd=x" the second
// piece has Start 8, ValueStart 12 and End 13.
struct TPiece {
  std::size_t Start, End;  // the whole piece
  std::size_t ValueStart;  // just after "=", npos without one
};

// Splits at ";" outside double quotes ("" inside quotes is a quote).
std::vector<TPiece> Pieces(std::string_view S) {
  std::vector<TPiece> out;
  std::size_t start = 0, eq = std::string_view::npos;
  bool quoted = false;
  for (std::size_t i = 0; i <= S.size(); ++i) {
    // The loop runs one step past the text so that the last piece is closed too. Empty input gives
    // one empty piece, and an unclosed quote makes the rest of the text one piece.
    if (i == S.size() || (!quoted && S[i] == ';')) {
      out.push_back({start, i, eq});
      start = i + 1;
      eq = std::string_view::npos;
      continue;
    }
    char c = S[i];
    // Only the first "=" splits key from value, so "a=b=c" has the value "b=c". Quotes count only
    // after it.
    if (c == '=' && eq == std::string_view::npos && !quoted) {
      eq = i + 1;
    } else if (c == '"' && eq != std::string_view::npos) {
      if (quoted && i + 1 < S.size() && S[i + 1] == '"')
        ++i;
      else
        quoted = !quoted;
    }
  }
  return out;
}

std::string Unquote(std::string_view V) {
  if (V.size() < 2 || V.front() != '"' || V.back() != '"') return std::string(V);
  std::string out;
  for (std::size_t i = 1; i + 1 < V.size(); ++i) {
    out += V[i];
    // Skips the second of two quotes: "a""b" in its enclosing quotes becomes a"b.
    if (V[i] == '"' && i + 2 < V.size() && V[i + 1] == '"') ++i;
  }
  return out;
}

}  // namespace

std::string AsaTrim(std::string_view Text) {
  const char* blanks = " \t\r\n";
  std::size_t b = Text.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return std::string(Text.substr(b, Text.find_last_not_of(blanks) - b + 1));
}

std::string AsaJoinParams(std::initializer_list<std::string> Pieces) {
  std::string out;
  for (const std::string& piece : Pieces) {
    // Skipping empty pieces lets callers pass optional parts without leaving stray semicolons.
    if (piece.empty()) continue;
    if (!out.empty()) out += ';';
    out += piece;
  }
  return out;
}

std::string AsaQuoteParamValue(std::string_view Value) {
  if (Value.find_first_of(";\"") == std::string_view::npos) return std::string(Value);
  std::string out = "\"";
  for (char c : Value) {
    // Doubling is what Pieces and Unquote undo: a;b"c is written as "a;b""c".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string AsaParam(std::string_view Key, std::string_view Value) {
  return std::string(Key) + "=" + AsaQuoteParamValue(Value);
}

std::string AsaFileNamePart(std::string_view Path) {
  std::size_t sep = Path.find_last_of("\\/:");
  return std::string(sep == std::string_view::npos ? Path : Path.substr(sep + 1));
}

std::string AsaDatabaseName(std::string_view LoginDatabase) {
  std::string name = AsaFileNamePart(LoginDatabase);
  // Only the last extension goes: demo.v2.db gives demo.v2.
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string AsaFindParam(std::string_view Params, std::string_view Key) {
  for (const TPiece& p : Pieces(Params)) {
    if (p.ValueStart == std::string_view::npos) continue;
    std::string_view key = Params.substr(p.Start, p.ValueStart - 1 - p.Start);
    while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    // The first matching piece wins. Blanks around the key are ignored, blanks in the value are
    // kept.
    if (SameKey(key, Key)) return Unquote(Params.substr(p.ValueStart, p.End - p.ValueStart));
  }
  return {};
}

std::string AsaMaskPassword(std::string_view Params) {
  std::string out;
  std::size_t last = 0;
  for (const TPiece& p : Pieces(Params)) {
    if (p.ValueStart == std::string_view::npos) continue;
    std::string_view key = Params.substr(p.Start, p.ValueStart - 1 - p.Start);
    while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    if (!SameKey(key, "pwd") && !SameKey(key, "password")) continue;
    // Copies everything since the last masked value up to and including "=", then skips the value.
    // "uid=dba;pwd=x;eng=s" becomes "uid=dba;pwd=***;eng=s", and the tail after the last match is
    // added below.
    out.append(Params.substr(last, p.ValueStart - last));
    out += "***";
    last = p.End;
  }
  out.append(Params.substr(last));
  return out;
}

}  // namespace qor
