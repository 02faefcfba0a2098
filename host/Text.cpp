// String routines over the ANSI character set. Case mapping of Latin-1
// letters follows Windows-1252: 0xC0-0xDE (but 0xD7) pair with 0xE0-0xFE
// (but 0xF7); 0x8A/0x9A, 0x8C/0x9C, 0x8E/0x9E and 0x9F/0xFF pair too.
#include "host/Text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

unsigned char AnsiUpper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
  }
  return c;
}

unsigned char AnsiLower(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
  }
  return c;
}

unsigned char AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

template <class F>
std::string MapChars(std::string_view S, F f) {
  std::string r(S);
  for (char& c : r) c = static_cast<char>(f(static_cast<unsigned char>(c)));
  return r;
}

template <class F>
int CompareMapped(std::string_view A, std::string_view B, F f) {
  size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    int a = f(static_cast<unsigned char>(A[i]));
    int b = f(static_cast<unsigned char>(B[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

// Collation weight: letters of both cases and their accented forms sort
// together (the accented after the plain), other bytes by value.
int AnsiWeight(unsigned char c) {
  unsigned char u = AnsiUpper(c);
  static const char* const kBase =
      // 0xC0..0xDF mapped to their base letters
      "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTS";
  if (u >= 'A' && u <= 'Z') return u * 4;
  if (u >= 0xC0 && u <= 0xDF && kBase[u - 0xC0] != '*') return kBase[u - 0xC0] * 4 + 1;
  if (u == 0x8A) return 'S' * 4 + 2;
  if (u == 0x8E) return 'Z' * 4 + 2;
  if (u == 0x9F) return 'Y' * 4 + 2;
  if (u == 0x8C) return 'O' * 4 + 2;
  return u < 'A' ? u : 0x1000 + u;  // punctuation and digits before letters
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string UpperCase(std::string_view S) {
  return MapChars(S, [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; });
}
std::string LowerCase(std::string_view S) { return MapChars(S, AsciiLower); }
std::string AnsiUpperCase(std::string_view S) { return MapChars(S, AnsiUpper); }
std::string AnsiLowerCase(std::string_view S) { return MapChars(S, AnsiLower); }

int CompareStr(std::string_view A, std::string_view B) {
  return CompareMapped(A, B, [](unsigned char c) { return static_cast<int>(c); });
}
int CompareText(std::string_view A, std::string_view B) { return CompareMapped(A, B, AsciiLower); }

int AnsiCompareText(std::string_view A, std::string_view B) {
  int r = CompareMapped(A, B, AnsiWeight);
  return r;
}

int AnsiCompareStr(std::string_view A, std::string_view B) {
  int r = AnsiCompareText(A, B);
  if (r != 0) return r;
  // Same letters: lower case before upper case, as the host's collation does.
  return CompareMapped(A, B, [](unsigned char c) { return AnsiLower(c) == c ? 0 : 1; });
}

bool SameText(std::string_view A, std::string_view B) { return A.size() == B.size() && CompareText(A, B) == 0; }
bool AnsiSameText(std::string_view A, std::string_view B) {
  return A.size() == B.size() && CompareMapped(A, B, AnsiLower) == 0;
}

std::string Trim(std::string_view S) { return TrimRight(TrimLeft(S)); }
std::string TrimLeft(std::string_view S) {
  size_t i = 0;
  while (i < S.size() && IsBlank(S[i])) ++i;
  return std::string(S.substr(i));
}
std::string TrimRight(std::string_view S) {
  size_t n = S.size();
  while (n > 0 && IsBlank(S[n - 1])) --n;
  return std::string(S.substr(0, n));
}

std::string QuotedStr(std::string_view S, char Quote) {
  std::string r(1, Quote);
  for (char c : S) {
    r += c;
    if (c == Quote) r += c;
  }
  r += Quote;
  return r;
}

bool IsValidIdent(std::string_view S) {
  if (S.empty()) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(S[0])) return false;
  for (char c : S)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

std::string IntToStr(int64_t Value) { return std::to_string(Value); }

std::string IntToHex(uint64_t Value, int Digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llX", Digits < 0 ? 0 : (Digits > 16 ? 16 : Digits),
                static_cast<unsigned long long>(Value));
  return buf;
}

bool TryStrToInt64(std::string_view S, int64_t& Value) {
  std::string t = Trim(S);
  std::string_view v = t;
  if (v.empty()) return false;
  bool neg = false;
  if (v[0] == '-' || v[0] == '+') {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  if (!v.empty() && v[0] == '$') {
    base = 16;
    v.remove_prefix(1);
  } else if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  if (v.empty()) return false;
  uint64_t u = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), u, base);
  if (ec != std::errc() || p != v.data() + v.size()) return false;
  if (base == 16 && !neg) {
    Value = static_cast<int64_t>(u);  // hex spells the bit pattern
    return true;
  }
  if (neg) {
    if (u > uint64_t{1} << 63) return false;
    Value = static_cast<int64_t>(0 - u);
  } else {
    if (u > static_cast<uint64_t>(INT64_MAX)) return false;
    Value = static_cast<int64_t>(u);
  }
  return true;
}

bool TryStrToInt(std::string_view S, int32_t& Value) {
  int64_t v;
  if (!TryStrToInt64(S, v)) return false;
  bool hex = S.find('$') != std::string_view::npos || S.find("0x") != std::string_view::npos ||
             S.find("0X") != std::string_view::npos;
  if (hex && v >= 0 && v <= 0xFFFFFFFFLL) v = static_cast<int32_t>(static_cast<uint32_t>(v));
  if (v < INT32_MIN || v > INT32_MAX) return false;
  Value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToInt(std::string_view S) {
  int32_t v;
  if (!TryStrToInt(S, v)) throw EConvertError(Format("'%s' is not a valid integer value", S));
  return v;
}

int64_t StrToInt64(std::string_view S) {
  int64_t v;
  if (!TryStrToInt64(S, v)) throw EConvertError(Format("'%s' is not a valid integer value", S));
  return v;
}

int32_t StrToIntDef(std::string_view S, int32_t Default) {
  int32_t v;
  return TryStrToInt(S, v) ? v : Default;
}

namespace {

// The general format with the fewest digits from MinPrec up that reads back
// as the same value, with exponents written as the host does ("1E20").
template <class F>
std::string GeneralFloat(F Value, int MinPrec, int MaxPrec) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  char buf[64];
  for (int prec = MinPrec; prec <= MaxPrec; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*G", prec, static_cast<double>(Value));
    if (static_cast<F>(std::strtod(buf, nullptr)) == Value) break;
  }
  std::string s = buf;
  size_t e = s.find('E');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e), ex = s.substr(e + 1);
    bool neg = !ex.empty() && ex[0] == '-';
    if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.erase(0, 1);
    while (ex.size() > 1 && ex[0] == '0') ex.erase(0, 1);
    s = mant + "E" + (neg ? "-" : "") + ex;
  }
  return s;
}

}  // namespace

// The host shows 15 significant digits; more only when 15 would not read
// back to the same value.
std::string FloatToStr(double Value) { return GeneralFloat(Value, 15, 17); }
std::string SingleToStr(float Value) { return GeneralFloat(Value, 7, 9); }

bool TryStrToFloat(std::string_view S, double& Value) {
  std::string t = Trim(S);
  if (t.empty()) return false;
  // Only plain decimal forms: no hex floats, no "inf"/"nan" words.
  for (char c : t)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  double v;
  auto [p, ec] = std::from_chars(t.data() + (t[0] == '+' ? 1 : 0), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) return false;
  Value = v;
  return true;
}

double StrToFloat(std::string_view S) {
  double v;
  if (!TryStrToFloat(S, v)) throw EConvertError(Format("'%s' is not a valid floating point value", S));
  return v;
}

std::string BoolToStr(bool B, bool UseBoolStrs) {
  if (UseBoolStrs) return B ? "True" : "False";
  return B ? "-1" : "0";
}

bool TryStrToBool(std::string_view S, bool& Value) {
  std::string t = Trim(S);
  if (SameText(t, "True")) {
    Value = true;
    return true;
  }
  if (SameText(t, "False")) {
    Value = false;
    return true;
  }
  double d;
  if (TryStrToFloat(t, d)) {
    Value = d != 0;
    return true;
  }
  return false;
}

bool StrToBool(std::string_view S) {
  bool v;
  if (!TryStrToBool(S, v)) throw EConvertError(Format("'%s' is not a valid boolean value", S));
  return v;
}

namespace {

[[noreturn]] void BadFormat(std::string_view Fmt) {
  throw EConvertError(Format("Format '%s' invalid or incompatible with argument", std::string(Fmt).c_str()));
}

}  // namespace

std::string FormatArgs(std::string_view Fmt, const std::vector<TFormatArg>& Args) {
  std::string out;
  size_t next = 0;
  size_t i = 0;
  auto take = [&](size_t idx) -> const TFormatArg& {
    if (idx >= Args.size()) BadFormat(Fmt);
    return Args[idx];
  };
  while (i < Fmt.size()) {
    char c = Fmt[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i < Fmt.size() && Fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    auto number = [&](bool& present) -> int64_t {
      int64_t n = 0;
      present = false;
      if (i < Fmt.size() && Fmt[i] == '*') {
        ++i;
        present = true;
        const TFormatArg& a = take(next++);
        if (a.kind != TFormatArg::kInt && a.kind != TFormatArg::kUInt) BadFormat(Fmt);
        n = a.kind == TFormatArg::kInt ? a.i : static_cast<int64_t>(a.u);
        return n;
      }
      while (i < Fmt.size() && Fmt[i] >= '0' && Fmt[i] <= '9') {
        present = true;
        n = n * 10 + (Fmt[i++] - '0');
        if (n > 100000) BadFormat(Fmt);
      }
      return n;
    };
    // An argument index "n:" (digits only; '*' belongs to the width).
    size_t save = i;
    size_t index = 0;
    while (i < Fmt.size() && Fmt[i] >= '0' && Fmt[i] <= '9' && index < 100000) index = index * 10 + (Fmt[i++] - '0');
    if (i > save && i < Fmt.size() && Fmt[i] == ':') {
      next = index;
      ++i;
    } else {
      i = save;
    }
    bool left = false;
    if (i < Fmt.size() && Fmt[i] == '-') {
      left = true;
      ++i;
    }
    bool hasWidth, hasPrec = false;
    int64_t width = number(hasWidth);
    int64_t prec = -1;
    if (i < Fmt.size() && Fmt[i] == '.') {
      ++i;
      prec = number(hasPrec);
      if (prec < 0) prec = 0;
    }
    if (width < 0) {
      left = true;
      width = -width;
    }
    if (i >= Fmt.size()) BadFormat(Fmt);
    char conv = Fmt[i++];
    const TFormatArg& a = take(next++);
    std::string piece;
    char buf[512];
    bool isInt = a.kind == TFormatArg::kInt || a.kind == TFormatArg::kUInt;
    switch (conv) {
      case 'd':
      case 'D':
      case 'u':
      case 'U': {
        if (!isInt) BadFormat(Fmt);
        if (a.kind == TFormatArg::kInt)
          std::snprintf(buf, sizeof buf, "%.*lld", static_cast<int>(prec < 0 ? 1 : std::min<int64_t>(prec, 100)),
                        static_cast<long long>(a.i));
        else
          std::snprintf(buf, sizeof buf, "%.*llu", static_cast<int>(prec < 0 ? 1 : std::min<int64_t>(prec, 100)),
                        static_cast<unsigned long long>(a.u));
        piece = buf;
        break;
      }
      case 'x':
      case 'X': {
        if (!isInt) BadFormat(Fmt);
        unsigned long long v = a.kind == TFormatArg::kInt ? static_cast<unsigned long long>(a.i) : a.u;
        std::snprintf(buf, sizeof buf, conv == 'x' ? "%.*llx" : "%.*llX",
                      static_cast<int>(prec < 0 ? 1 : std::min<int64_t>(prec, 100)), v);
        piece = buf;
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'n':
      case 'N':
      case 'm':
      case 'M': {
        double v;
        if (a.kind == TFormatArg::kFloat)
          v = a.f;
        else if (a.kind == TFormatArg::kInt)
          v = static_cast<double>(a.i);
        else if (a.kind == TFormatArg::kUInt)
          v = static_cast<double>(a.u);
        else
          BadFormat(Fmt);
        int p = static_cast<int>(std::min<int64_t>(prec < 0 ? (conv == 'g' || conv == 'G' ? 15 : 2) : prec, 100));
        char lc = static_cast<char>(conv | 0x20);
        if (lc == 'g') {
          piece = prec < 0 ? FloatToStr(v) : (std::snprintf(buf, sizeof buf, "%.*G", p, v), std::string(buf));
        } else if (lc == 'e') {
          std::snprintf(buf, sizeof buf, "%.*E", prec < 0 ? 15 : p, v);
          piece = buf;
        } else {
          std::snprintf(buf, sizeof buf, "%.*f", p, v);
          piece = buf;
          if (lc == 'n' || lc == 'm') {
            // Thousands separated by ','.
            size_t dot = piece.find('.');
            size_t end = dot == std::string::npos ? piece.size() : dot;
            size_t start = (piece[0] == '-') ? 1 : 0;
            for (int64_t k = static_cast<int64_t>(end) - 3; k > static_cast<int64_t>(start); k -= 3)
              piece.insert(static_cast<size_t>(k), ",");
          }
        }
        break;
      }
      case 's':
      case 'S': {
        if (a.kind != TFormatArg::kString) BadFormat(Fmt);
        piece = std::string(a.s);
        if (prec >= 0 && static_cast<size_t>(prec) < piece.size()) piece.resize(static_cast<size_t>(prec));
        break;
      }
      case 'p':
      case 'P': {
        if (a.kind != TFormatArg::kPointer) BadFormat(Fmt);
        std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a.p)));
        piece = buf;
        break;
      }
      default: BadFormat(Fmt);
    }
    if (static_cast<int64_t>(piece.size()) < width) {
      std::string pad(static_cast<size_t>(width) - piece.size(), ' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

}  // namespace host
