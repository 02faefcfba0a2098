// String routines of the host environment: case mapping and comparison over
// the ANSI (Windows-1252) character set, trimming, number <-> text with a fixed
// '.' decimal separator, and Format, a type-checked printf of the host's kind.
// Strings are bytes; nothing here depends on the process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "host/Exceptions.h"

namespace host {

// Line break used by TStrings::GetText and text files.
inline constexpr const char* sLineBreak = "\n";

std::string UpperCase(std::string_view S);  // ASCII letters only
std::string LowerCase(std::string_view S);
std::string AnsiUpperCase(std::string_view S);  // ASCII and Latin-1 letters
std::string AnsiLowerCase(std::string_view S);
int CompareStr(std::string_view A, std::string_view B);       // bytes; <0, 0, >0
int CompareText(std::string_view A, std::string_view B);      // ASCII case-insensitive
int AnsiCompareStr(std::string_view A, std::string_view B);   // ANSI collation, case-sensitive
int AnsiCompareText(std::string_view A, std::string_view B);  // ANSI collation, case-insensitive
bool SameText(std::string_view A, std::string_view B);
bool AnsiSameText(std::string_view A, std::string_view B);

std::string Trim(std::string_view S);  // removes bytes <= ' ' at both ends
std::string TrimLeft(std::string_view S);
std::string TrimRight(std::string_view S);
std::string QuotedStr(std::string_view S, char Quote = '\'');

// A valid identifier: a letter or '_' followed by letters, digits or '_'.
bool IsValidIdent(std::string_view S);

std::string IntToStr(int64_t Value);
std::string IntToHex(uint64_t Value, int Digits);
int32_t StrToInt(std::string_view S);  // EConvertError on bad text or overflow
int64_t StrToInt64(std::string_view S);
bool TryStrToInt(std::string_view S, int32_t& Value);
bool TryStrToInt64(std::string_view S, int64_t& Value);  // decimal, or hex with '$' / "0x"
int32_t StrToIntDef(std::string_view S, int32_t Default);
// Shortest text that reads back to the same double ("1.5", "1E20", "0.1").
std::string FloatToStr(double Value);
std::string SingleToStr(float Value);   // the shortest text of the single-precision value
double StrToFloat(std::string_view S);  // EConvertError on bad text
bool TryStrToFloat(std::string_view S, double& Value);
std::string BoolToStr(bool B, bool UseBoolStrs = true);  // "True"/"False" or "-1"/"0"
bool StrToBool(std::string_view S);
bool TryStrToBool(std::string_view S, bool& Value);

// One argument of Format: an integer, a float, a string or a pointer.
class TFormatArg {
 public:
  enum Kind { kInt, kUInt, kFloat, kString, kPointer };
  template <class T>
  requires std::is_integral_v<T> TFormatArg(T V) {
    if constexpr (std::is_same_v<T, bool>) {
      kind = kInt, i = V ? 1 : 0;
    } else if constexpr (std::is_signed_v<T>) {
      kind = kInt, i = V;
    } else {
      kind = kUInt, u = V;
    }
  }
  template <class T>
  requires std::is_enum_v<T> TFormatArg(T V) : TFormatArg(static_cast<std::underlying_type_t<T>>(V)) {}
  TFormatArg(double V) : kind(kFloat), f(V) {}
  TFormatArg(float V) : kind(kFloat), f(V) {}
  TFormatArg(const std::string& V) : kind(kString), s(V) {}
  TFormatArg(std::string_view V) : kind(kString), s(V) {}
  TFormatArg(const char* V) : kind(kString), s(V ? V : "") {}
  TFormatArg(const void* V) : kind(kPointer), p(V) {}

  Kind kind;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  std::string_view s;
  const void* p = nullptr;
};

// Format("%s = call %s(%s)", {a, b, c}). Directives: %[index:][-][width][.prec]
// then d u x X s f e g n m p, and %% for a percent sign; '*' takes width or
// precision from the arguments. A directive whose argument is missing or of the
// wrong kind raises EConvertError.
std::string FormatArgs(std::string_view Fmt, const std::vector<TFormatArg>& Args);

template <class... A>
std::string Format(std::string_view Fmt, const A&... Args) {
  return FormatArgs(Fmt, std::vector<TFormatArg>{TFormatArg(Args)...});
}

}  // namespace host
