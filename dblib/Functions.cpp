// Functions: the server's string, numeric, date and NULL-handling built-ins.
#include "dblib/Functions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace dblib {
namespace {

// ---- results and errors -------------------------------------------------------

void conversionError(sqlite3_context *cx, sqlite3_value *v, const char *type) {
  // The text pointer is null for a NULL value, so the shown text is then empty. Long values are
  // cut to 100 bytes to keep the message short.
  const unsigned char *t = sqlite3_value_text(v);
  std::string shown(t ? reinterpret_cast<const char *>(t) : "", t ? std::min<size_t>(sqlite3_value_bytes(v), 100) : 0);
  const std::string msg = "Cannot convert '" + shown + "' to a " + type;
  sqlite3_result_error(cx, msg.c_str(), -1);
  // Must follow sqlite3_result_error, which sets the code to SQLITE_ERROR; in the other order
  // SQLITE_MISMATCH would be lost.
  sqlite3_result_error_code(cx, SQLITE_MISMATCH);
}

// The argument fills the middle of the sentence, so callers pass a number or a phrase: "of YMD"
// gives "Value of YMD out of range for destination". As above, the code is set after the text.
void rangeError(sqlite3_context *cx, const std::string &what) {
  const std::string msg = "Value " + what + " out of range for destination";
  sqlite3_result_error(cx, msg.c_str(), -1);
  sqlite3_result_error_code(cx, SQLITE_TOOBIG);
}

// Leaves the general code SQLITE_ERROR in place, so only the text tells this error from others.
void divisionByZero(sqlite3_context *cx) { sqlite3_result_error(cx, "Division by zero", -1); }

// SQLITE_TRANSIENT makes SQLite copy the bytes at once; the strings passed here are mostly locals
// that die when the function returns.
void resultText(sqlite3_context *cx, const std::string &s) {
  sqlite3_result_text64(cx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Functions that test this first simply return when it is true: a function that sets no result
// yields NULL in SQLite.
bool anyNull(int argc, sqlite3_value **argv) {
  for (int k = 0; k < argc; ++k)
    if (sqlite3_value_type(argv[k]) == SQLITE_NULL) return true;
  return false;
}

// sqlite3_value_text comes before sqlite3_value_bytes because it may convert the value, and the
// byte count must be that of the converted text. Using the length also keeps any zero bytes inside
// the text.
std::string textOf(sqlite3_value *v) {
  const unsigned char *t = sqlite3_value_text(v);
  return t ? std::string(reinterpret_cast<const char *>(t), static_cast<size_t>(sqlite3_value_bytes(v)))
           : std::string();
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 0x7F are where char is signed.
std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An integer argument: numbers as they are (fractions cut), numeric text read; false
// (with -157 reported) for anything else.
bool intArg(sqlite3_context *cx, sqlite3_value *v, int64_t &out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: out = sqlite3_value_int64(v); return true;
    case SQLITE_FLOAT: {
      const double d = sqlite3_value_double(v);
      // Written as a negated comparison so that NaN is refused too. The limit lies just under
      // 2^63, about 9.22e18, so the cast below stays in range.
      if (!(std::fabs(d) < 9.2e18)) {
        rangeError(cx, textOf(v));
        return false;
      }
      out = static_cast<int64_t>(d);
      return true;
    }
    case SQLITE_TEXT: {
      const std::string s = textOf(v);
      char *end = nullptr;
      // Read as a double, so '12.9' gives 12 and '1e3' gives 1000.
      const double d = std::strtod(s.c_str(), &end);
      while (end && *end == ' ') ++end;
      // Blanks after the number are allowed, any other remainder is not. The search for a
      // non-blank catches text of blanks only, from which strtod reads nothing.
      if (s.empty() || !end || *end || s.find_first_not_of(" ") == std::string::npos || !(std::fabs(d) < 9.2e18)) {
        conversionError(cx, v, "integer");
        return false;
      }
      out = static_cast<int64_t>(d);
      return true;
    }
    default: conversionError(cx, v, "integer"); return false;
  }
}

// ---- characters ------------------------------------------------------------------

// Byte offsets of the characters of UTF-8 text, with the end as the last entry.
std::vector<size_t> charStarts(const std::string &s) {
  std::vector<size_t> r;
  r.reserve(s.size() + 1);
  // Bytes of the form 10xxxxxx continue a UTF-8 character; every other byte starts one. For 'aé',
  // bytes 61 C3 A9, the result is 0, 1, 3: two starts and the end.
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) r.push_back(i);
  r.push_back(s.size());
  return r;
}

// For text that passes, byte and character positions are the same, which lets chars and charLength
// skip the offset table.
bool ascii(const std::string &s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Characters [from, from + n) of s (0-based, clipped).
std::string chars(const std::string &s, int64_t from, int64_t n) {
  if (ascii(s)) {
    const int64_t len = static_cast<int64_t>(s.size());
    // The start is clipped first, so len - from cannot be negative and the count then ends within
    // the text. Callers rely on this and pass generous counts, such as the whole length for "the
    // rest".
    from = std::clamp<int64_t>(from, 0, len);
    n = std::clamp<int64_t>(n, 0, len - from);
    return s.substr(static_cast<size_t>(from), static_cast<size_t>(n));
  }
  const std::vector<size_t> st = charStarts(s);
  const int64_t len = static_cast<int64_t>(st.size()) - 1;
  from = std::clamp<int64_t>(from, 0, len);
  n = std::clamp<int64_t>(n, 0, len - from);
  // The table has len + 1 entries, so the index from + n is valid even when the piece reaches the
  // end of the text.
  return s.substr(st[static_cast<size_t>(from)], st[static_cast<size_t>(from + n)] - st[static_cast<size_t>(from)]);
}

// One less than the table size, because the last entry is the end and not a character.
int64_t charLength(const std::string &s) {
  if (ascii(s)) return static_cast<int64_t>(s.size());
  return static_cast<int64_t>(charStarts(s).size()) - 1;
}

// Character position (1-based) of byte offset b.
int64_t charPos(const std::string &s, size_t b) {
  int64_t n = 0;
  // Counts the characters that start before b. In 'éa' the 'a' is at byte 2, one start lies before
  // it, and the result is 2.
  for (size_t i = 0; i < b && i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
  return n + 1;
}

// Case-insensitive search, as the default collation compares (ASCII letters).
size_t findNoCase(const std::string &hay, const std::string &needle, size_t from) {
  // An empty needle matches at the starting point itself, as long as that lies within the text or
  // at its end.
  if (needle.empty()) return from <= hay.size() ? from : std::string::npos;
  // The sum is compared instead of subtracting the sizes, which are unsigned and would wrap when
  // the needle is longer than the text.
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() &&
           std::tolower(static_cast<unsigned char>(hay[i + k])) == std::tolower(static_cast<unsigned char>(needle[k])))
      ++k;
    if (k == needle.size()) return i;
  }
  return std::string::npos;
}

using Fn = void (*)(sqlite3_context *, int, sqlite3_value **);

// Declared ahead because the functions below need their table row's data, while Registration and
// the table can be defined only after the functions.
intptr_t regData(sqlite3_context *cx);

// ---- string functions ---------------------------------------------------------

void leftFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  int64_t n;
  if (!intArg(cx, argv[1], n)) return;
  // A negative count is an error here, not an empty result.
  if (n < 0) return rangeError(cx, std::to_string(n));
  const unsigned char *p = sqlite3_value_text(argv[0]);
  const size_t len = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
  // Walks the bytes until the cut, the end or the first non-ASCII byte. LEFT('abcdef', 3) stops at
  // k = 3 and returns those bytes without building a string; only text with a non-ASCII byte
  // before the cut takes the slower path by characters.
  size_t k = 0;
  while (k < len && k < static_cast<uint64_t>(n) && p[k] < 0x80) ++k;
  if (k == len || k == static_cast<uint64_t>(n))  // plain ASCII up to the cut
    return sqlite3_result_text64(cx, reinterpret_cast<const char *>(p), k, SQLITE_TRANSIENT, SQLITE_UTF8);
  resultText(cx, chars(textOf(argv[0]), 0, n));
}

void rightFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  int64_t n;
  if (!intArg(cx, argv[1], n)) return;
  if (n < 0) return rangeError(cx, std::to_string(n));
  const std::string s = textOf(argv[0]);
  // With length 5 and n = 2 the piece starts at 3. An n above the length would give a negative
  // start, which max turns into 0, so the whole text comes back.
  const int64_t len = charLength(s);
  resultText(cx, chars(s, std::max<int64_t>(0, len - n), n));
}

void caseFn(sqlite3_context *cx, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  std::string s = textOf(argv[0]);
  // One function serves UCASE and LCASE; the table row's data is 1 for upper case and 0 for lower.
  // In the C locale the bytes of non-ASCII characters pass through unchanged.
  const bool upper = regData(cx) != 0;
  for (char &c : s)
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
  resultText(cx, s);
}

// LOCATE(s, find [, start]): the haystack first; a negative start finds the last one.
void locateFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  const std::string s = textOf(argv[0]), find = textOf(argv[1]);
  // A search text longer than 255 bytes gives NULL, as no result is set.
  if (find.size() > 255) return;
  int64_t start = 1;
  if (argc == 3 && !intArg(cx, argv[2], start)) return;
  const std::vector<size_t> st = charStarts(s);
  const int64_t len = static_cast<int64_t>(st.size()) - 1;
  if (start < 0) {
    // The last occurrence ending within the first len - (-start - 1) characters.
    const int64_t limit = len - (-start - 1);
    if (limit < 0) return sqlite3_result_int(cx, 0);
    // LOCATE('abcabc', 'abc', -1) has limit 6, so the matches at bytes 0 and 3 both count and the
    // last gives 4. With -2 the limit is 5, the second match ends beyond it, and the result is 1.
    const size_t endByte = st[static_cast<size_t>(limit)];
    size_t at = std::string::npos;
    // Each search resumes one byte after the previous hit, not after its end, so overlapping
    // occurrences are seen as well.
    for (size_t p = findNoCase(s, find, 0); p != std::string::npos && p + find.size() <= endByte;
         p = findNoCase(s, find, p + 1))
      at = p;
    sqlite3_result_int64(cx, at == std::string::npos ? 0 : charPos(s, at));
    return;
  }
  if (start == 0) start = 1;
  // A start of len + 1 is still allowed: it selects the end entry of the table, where only an
  // empty search text is found.
  if (start > len + 1) return sqlite3_result_int(cx, 0);
  const size_t p = findNoCase(s, find, st[static_cast<size_t>(start - 1)]);
  sqlite3_result_int64(cx, p == std::string::npos ? 0 : charPos(s, p));
}

void charindexFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  // The search text is the first argument here, the reverse of LOCATE. An absent text gives 0.
  const std::string find = textOf(argv[0]), s = textOf(argv[1]);
  const size_t p = findNoCase(s, find, 0);
  sqlite3_result_int64(cx, p == std::string::npos ? 0 : charPos(s, p));
}

// Matches pattern p (LIKE wildcards with [set]) against all of s, case-insensitively.
bool likeMatch(const char *p, const char *pe, const char *s, const char *se) {
  while (p < pe) {
    if (*p == '%') {
      while (p < pe && *p == '%') ++p;
      // A % at the end of the pattern takes whatever is left. Otherwise the remaining pattern is
      // tried at each later position, the end of the text included, since that pattern may match
      // nothing.
      if (p == pe) return true;
      for (const char *k = s; k <= se; ++k)
        if (likeMatch(p, pe, k, se)) return true;
      return false;
    }
    // The pattern still wants a character and the text has none left.
    if (s == se) return false;
    if (*p == '_') {
      ++p;
      ++s;
    } else if (*p == '[') {
      const char *q = p + 1;
      bool neg = q < pe && *q == '^';
      if (neg) ++q;
      bool hit = false;
      const unsigned char c = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(*s)));
      while (q < pe && *q != ']') {
        unsigned char a = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(*q)));
        // A dash makes a range only with a character on both sides; in [a-] it stands for itself.
        // Both ends are lowered like the text character, so [A-F] also accepts 'c'.
        if (q + 2 < pe && q[1] == '-' && q[2] != ']') {
          unsigned char b = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(q[2])));
          hit = hit || (c >= a && c <= b);
          q += 3;
        } else {
          hit = hit || c == a;
          ++q;
        }
      }
      // A set without its closing bracket matches nothing. Otherwise hit must differ from neg: for
      // [^a] and the text 'a' both are true, so the match fails.
      if (q >= pe || hit == neg) return false;
      p = q + 1;
      ++s;
    } else {
      if (std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*s))) return false;
      ++p;
      ++s;
    }
  }
  // The pattern is used up, so the match holds only if the text is too.
  return s == se;
}

void patindexFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  // NULL arguments give 0 here, where most string functions give NULL.
  if (anyNull(argc, argv)) return sqlite3_result_int(cx, 0);
  const std::string pat = textOf(argv[0]), s = textOf(argv[1]);
  // A pattern longer than 126 bytes gives NULL; an empty one matches at position 1.
  if (pat.size() > 126) return;
  if (pat.empty()) return sqlite3_result_int(cx, 1);
  // A leading % lets the match start anywhere; the rest must match from there on.
  const bool floating = pat[0] == '%';
  // PATINDEX('%cd%', 'abcde') searches with 'cd%' from each position; it fits at byte 2, so the
  // result is 3.
  const char *pb = pat.data() + (floating ? 1 : 0), *pe = pat.data() + pat.size();
  const bool open = pat.size() > 1 && pat.back() == '%';
  const char *se = s.data() + s.size();
  // Runs one step past the last byte so that a pattern able to match nothing can still succeed at
  // the end.
  for (size_t i = 0; i <= s.size(); ++i) {
    // A match may begin only at the start of a character, so continuation bytes are passed over.
    // The index is guarded for the last step, where i equals the size.
    if ((static_cast<unsigned char>(s[i < s.size() ? i : 0]) & 0xC0) == 0x80 && i < s.size()) continue;
    // The pattern after the leading % must match a stretch starting at i.
    bool hit = false;
    if (open) {
      hit = likeMatch(pb, pe, s.data() + i, se);
    } else {
      hit = likeMatch(pb, pe, s.data() + i, se);
    }
    if (hit) return sqlite3_result_int64(cx, charPos(s, i));
    // Without a leading % only position 0 counts, so a single try is enough.
    if (!floating) break;
  }
  sqlite3_result_int(cx, 0);
}

// SUBSTR(s, start [, len]) with the server's rules for 0 and negative values.
void substrFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  const std::string s = textOf(argv[0]);
  int64_t start, n = 0;
  if (!intArg(cx, argv[1], start)) return;
  if (argc == 3 && !intArg(cx, argv[2], n)) return;
  const int64_t len = charLength(s);
  // Turns the start into a 1-based position from the left. With length 5, -2 becomes 4; a start
  // before the first character becomes 1.
  if (start == 0) start = 1;
  if (start < 0) start = std::max<int64_t>(1, len + start + 1);
  // The full length is passed as the count; chars clips it to what remains.
  if (argc == 2) return resultText(cx, chars(s, start - 1, len));
  if (n >= 0) return resultText(cx, chars(s, start - 1, n));
  // The |n| characters ending at start.
  const int64_t last = std::min(start, len);
  // SUBSTR('abcdef', 4, -2) has last 4 and first 3 and gives 'cd'. A start beyond the end leaves
  // last at the length, so the piece may come out shorter than asked or empty.
  const int64_t first = std::max<int64_t>(1, start + n + 1);
  resultText(cx, last < first ? std::string() : chars(s, first - 1, last - first + 1));
}

// The longest text the connection's SQLite takes: longer results are refused
// before they are built.
size_t maxString(sqlite3_context *cx) {
  // The value -1 asks sqlite3_limit for the current limit without changing it.
  const int n = sqlite3_limit(sqlite3_context_db_handle(cx), SQLITE_LIMIT_LENGTH, -1);
  return n > 0 ? static_cast<size_t>(n) : 1000000000;
}

void repeatFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  const std::string s = textOf(argv[0]);
  int64_t n;
  if (!intArg(cx, argv[1], n)) return;
  // Also keeps the division on the next line from dividing by zero for an empty text.
  if (n <= 0 || s.empty()) return resultText(cx, std::string());
  // Dividing the limit avoids multiplying first, which could wrap. With a limit of 1000 and a text
  // of 3 bytes, 333 repetitions pass and 334 are refused.
  if (static_cast<uint64_t>(n) > maxString(cx) / s.size()) return rangeError(cx, std::to_string(n));
  std::string r;
  r.reserve(s.size() * static_cast<size_t>(n));
  for (int64_t k = 0; k < n; ++k) r += s;
  resultText(cx, r);
}

void spaceFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  int64_t n;
  if (!intArg(cx, argv[0], n)) return;
  // Checked before the string is allocated. A negative count is no error and gives an empty text.
  if (n > static_cast<int64_t>(maxString(cx))) return rangeError(cx, std::to_string(n));
  resultText(cx, std::string(static_cast<size_t>(std::max<int64_t>(0, n)), ' '));
}

// STRING(e1, ...): NULLs count as ''.
void stringFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  std::string r;
  for (int k = 0; k < argc; ++k)
    if (sqlite3_value_type(argv[k]) != SQLITE_NULL) r += textOf(argv[k]);
  resultText(cx, r);
}

void reverseFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  const std::string s = textOf(argv[0]);
  const std::vector<size_t> st = charStarts(s);
  std::string r;
  // Moves whole characters, so the bytes within each keep their order. The test k-- > 0 is made
  // before the decrement, which lets an unsigned counter reach 0 and stop; for empty text st has
  // one entry and the loop does not run.
  for (size_t k = st.size() - 1; k-- > 0;) r += s.substr(st[k], st[k + 1] - st[k]);
  resultText(cx, r);
}

void insertstrFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  int64_t pos;
  if (!intArg(cx, argv[0], pos)) return;
  // The position is the number of characters kept in front: INSERTSTR(2, 'abcd', 'X') gives
  // 'abXcd' and 0 puts the text first. A position beyond the end appends, because chars clips both
  // pieces.
  if (pos < 0) return rangeError(cx, std::to_string(pos));
  const std::string s = textOf(argv[1]);
  resultText(cx, chars(s, 0, pos) + textOf(argv[2]) + chars(s, pos, charLength(s)));
}

void stuffFn(sqlite3_context *cx, int, sqlite3_value **argv) {
  // Only the first three arguments make the result NULL; a NULL replacement counts as empty text
  // and so just deletes.
  for (int k = 0; k < 3; ++k)
    if (sqlite3_value_type(argv[k]) == SQLITE_NULL) return;
  int64_t start, n;
  if (!intArg(cx, argv[1], start) || !intArg(cx, argv[2], n)) return;
  const std::string s = textOf(argv[0]);
  const int64_t len = charLength(s);
  // A start outside the text or a negative length gives NULL, not an error.
  if (start < 1 || start > len || n < 0) return;
  const std::string ins = sqlite3_value_type(argv[3]) == SQLITE_NULL ? std::string() : textOf(argv[3]);
  // STUFF('abcdef', 2, 3, 'X') joins 'a', 'X' and the characters from offset 4, giving 'aXef'. A
  // length beyond the end removes the rest.
  resultText(cx, chars(s, 0, start - 1) + ins + chars(s, start - 1 + n, len));
}

// HEXTOINT(s): hexadecimal digits, with an optional 0x, as an integer; more
// than 8 digits read as a BIGINT, exactly 8 as a signed INT (FFFFFFFF is -1).
void hextointFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  std::string s = textOf(argv[0]);
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  // The prefix goes only if a digit can follow it, then leading zeros down to a last one. The
  // digit count tested below thus reflects the value: '00000000FF' counts as two digits.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.erase(0, 2);
  while (s.size() > 1 && s[0] == '0') s.erase(0, 1);
  // Checking digits and length first keeps std::stoull from throwing: up to 16 hexadecimal digits
  // fit in 64 bits.
  if (s.empty() || s.size() > 16 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return conversionError(cx, argv[0], "integer");
  const uint64_t v = std::stoull(s, nullptr, 16);
  // The step through 32 bits gives the sign: 80000000 becomes -2147483648, while 100000000 has
  // nine digits and stays 4294967296.
  if (s.size() <= 8) return sqlite3_result_int64(cx, static_cast<int32_t>(static_cast<uint32_t>(v)));
  sqlite3_result_int64(cx, static_cast<int64_t>(v));
}

// INTTOHEX(n): zero-padded to 8 digits, 16 when the value needs more than 32 bits.
void inttohexFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  int64_t n;
  if (!intArg(cx, argv[0], n)) return;
  char buf[24];
  // Values from the signed or the unsigned 32-bit range take 8 digits, so -1 and 4294967295 both
  // print FFFFFFFF. 4294967296 is the first to need 16.
  if (n >= INT32_MIN && n <= static_cast<int64_t>(UINT32_MAX))
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(static_cast<uint32_t>(n)));
  else
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(n));
  resultText(cx, buf);
}

void byteLengthFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  // Counts bytes and not characters: 'é' in UTF-8 gives 2.
  sqlite3_result_int64(cx, static_cast<int64_t>(textOf(argv[0]).size()));
}

// ---- NULL handling --------------------------------------------------------------

void isnullFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  // Returns the first argument that is not NULL with its type unchanged. If all are NULL no result
  // is set, which is NULL.
  for (int k = 0; k < argc; ++k)
    if (sqlite3_value_type(argv[k]) != SQLITE_NULL) return sqlite3_result_value(cx, argv[k]);
}

// IFNULL(e1, e2 [, e3]): e2 when e1 is NULL, else e3 (NULL with two arguments).
void ifnullFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_value(cx, argv[1]);
  if (argc == 3) sqlite3_result_value(cx, argv[2]);
}

void argnFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  int64_t n;
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || !intArg(cx, argv[0], n)) return;
  // argv[0] is the index itself, so argv[n] is the n-th of the values after it: ARGN(2, 'a', 'b')
  // gives 'b'. An index outside them gives NULL.
  if (n >= 1 && n < argc) sqlite3_result_value(cx, argv[n]);
}

// ---- numbers --------------------------------------------------------------------

bool numArg(sqlite3_context *cx, sqlite3_value *v, double &d, bool &isInt, int64_t &i) {
  // Gives the number as a double and, when isInt comes back true, also as an integer. For a
  // floating value i is left untouched, so callers must test isInt before reading it.
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      i = sqlite3_value_int64(v);
      d = static_cast<double>(i);
      isInt = true;
      return true;
    case SQLITE_FLOAT:
      d = sqlite3_value_double(v);
      isInt = false;
      return true;
    default: {
      const std::string s = textOf(v);
      char *end = nullptr;
      d = std::strtod(s.c_str(), &end);
      while (end && *end == ' ') ++end;
      // Text must be a number up to trailing blanks; blank text is an error, not zero.
      if (s.find_first_not_of(' ') == std::string::npos || !end || *end) {
        conversionError(cx, v, "numeric");
        return false;
      }
      // Text counts as an integer only when written as one: '10' does, '10.0' and '1e1' do not.
      // Below 9e15 a double still holds each whole number exactly, so nothing is lost by reading
      // it as one.
      isInt = d == std::trunc(d) && std::fabs(d) < 9e15 && s.find_first_of(".eE") == std::string::npos;
      i = static_cast<int64_t>(d);
      return true;
    }
  }
}

void modFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  double a, b;
  bool ai, bi;
  int64_t x, y;
  if (!numArg(cx, argv[0], a, ai, x) || !numArg(cx, argv[1], b, bi, y)) return;
  // Integer division is used only if both sides are integers. The sign follows the dividend:
  // MOD(-7, 3) is -1.
  if (ai && bi) {
    if (y == 0) return divisionByZero(cx);
    // The smallest 64-bit integer % -1 overflows in C++, and any integer modulo -1 is 0, so the
    // answer is given without dividing.
    if (y == -1) return sqlite3_result_int(cx, 0);
    return sqlite3_result_int64(cx, x % y);
  }
  if (b == 0) return divisionByZero(cx);
  // Mixed or fractional operands go through fmod: MOD(5.5, 2) is 1.5.
  sqlite3_result_double(cx, std::fmod(a, b));
}

// The decimal digits of a number argument: text as written, an integer as
// it is, a double as the shortest text that reads back as it (2.675, not
// 2.67499...), so that halves round as the written number does.
bool decimalArg(sqlite3_context *cx, sqlite3_value *v, std::string &out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: out = std::to_string(sqlite3_value_int64(v)); return true;
    case SQLITE_FLOAT: {
      const double d = sqlite3_value_double(v);
      // Infinity and NaN have no digits. False is returned without an error having been set, so
      // roundFn can hand the value through.
      if (!std::isfinite(d)) return false;
      // Fixed notation of the largest double takes 309 digits, and small ones need a long run of
      // zeros after the point; 400 bytes hold both.
      char buf[400];
      const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
      if (r.ec != std::errc()) return false;
      out.assign(buf, r.ptr);
      return true;
    }
    default: {
      std::string s = textOf(v);
      const size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
      s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
      size_t k = s.empty() || (s[0] != '-' && s[0] != '+') ? 0 : 1;
      // Scans an optional sign, digits, a point and more digits. Text of that form is kept as
      // written, so '2.50' keeps its scale of two and long numbers keep all their digits.
      const size_t digitsFrom = k;
      while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
      if (k < s.size() && s[k] == '.') ++k;
      while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
      if (k != s.size() || s.find_first_of("0123456789") == std::string::npos || k == digitsFrom) {
        // An exponent form is a number too, read through its double.
        double d;
        bool isInt;
        int64_t i;
        if (!numArg(cx, v, d, isInt, i)) return false;
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
        if (r.ec != std::errc()) return false;
        out.assign(buf, r.ptr);
        return true;
      }
      // The plus sign is dropped because roundDecimal knows only a leading minus.
      out = s[0] == '+' ? s.substr(1) : s;
      return true;
    }
  }
}

// Rounds (halves away from zero) or cuts (toward zero) the decimal text at n
// places right of the point (left of it for n < 0); the scale stays.
std::string roundDecimal(const std::string &text, int64_t n, bool truncate) {
  const bool negative = !text.empty() && text[0] == '-';
  std::string body = negative ? text.substr(1) : text;
  const size_t dot = body.find('.');
  const std::string whole = dot == std::string::npos ? body : body.substr(0, dot);
  const std::string frac = dot == std::string::npos ? std::string() : body.substr(dot + 1);
  const int64_t point = static_cast<int64_t>(whole.size()), scale = static_cast<int64_t>(frac.size());
  // The point is taken out and its place remembered. For '2.675' and n = 2 the digits are 2675,
  // point is 1 and cut is 3.
  std::string digits = whole + frac;
  const int64_t cut = point + n;  // digits kept from the left
  // There is nothing right of the cut, so the text is returned as it came.
  if (cut >= static_cast<int64_t>(digits.size())) return text;
  bool up = false;
  // The first digit cut away decides. In 2675 with cut 3 that is 5, so 267 is raised to 268. A
  // negative cut lies left of the first digit, and the value becomes zero.
  if (cut >= 0) up = !truncate && digits[static_cast<size_t>(cut)] >= '5';
  std::string kept = cut > 0 ? digits.substr(0, static_cast<size_t>(cut)) : std::string();
  if (up) {
    // The carry runs left through nines. 9.99 at one place keeps 99, which turns into 00 and gets
    // a 1 in front: 100.
    int64_t k = static_cast<int64_t>(kept.size()) - 1;
    for (; k >= 0 && kept[static_cast<size_t>(k)] == '9'; --k) kept[static_cast<size_t>(k)] = '0';
    if (k >= 0)
      ++kept[static_cast<size_t>(k)];
    else
      kept.insert(kept.begin(), '1');
  }
  // Back to the full width: the cut digits become zeros.
  const int64_t grown = static_cast<int64_t>(kept.size()) - std::max<int64_t>(cut, 0);
  // grown is 1 if the carry added a digit, so the point moves along with it: 100 is filled up to
  // 1000 and split into 10 and 00, giving 10.00. For 2.675 the result is 2.680.
  kept.resize(static_cast<size_t>(point + scale + grown), '0');
  std::string w = kept.substr(0, static_cast<size_t>(point + grown));
  std::string f = kept.substr(static_cast<size_t>(point + grown));
  // Leading zeros left by cutting inside the whole part are removed, but one stays when nothing
  // else is left.
  const size_t nz = w.find_first_not_of('0');
  w = nz == std::string::npos ? "0" : w.substr(nz);
  std::string r = f.empty() ? w : w + "." + f;
  // A result of zero loses its minus sign, so -0.004 at two places gives 0.000.
  const bool zero = r.find_first_not_of("0.") == std::string::npos;
  return negative && !zero ? "-" + r : r;
}

// ROUND / TRUNCNUM (x, n) on the decimal digits of x. The result is the exact
// decimal: a double when the double reads back as those digits (the engine's
// NUMERIC values are doubles, so results compare as numbers), its text when
// no double does (more digits than a double holds).
void roundFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  const bool truncate = regData(cx) != 0;
  int64_t n;
  std::string digits;
  if (!intArg(cx, argv[1], n)) return;
  if (!decimalArg(cx, argv[0], digits)) {
    if (sqlite3_value_type(argv[0]) == SQLITE_FLOAT) sqlite3_result_value(cx, argv[0]);  // inf and nan stay
    return;
  }
  // More places than any double needs; clamping keeps the sum of point and n in roundDecimal from
  // overflowing.
  n = std::clamp<int64_t>(n, -1000, 1000);
  const std::string r = roundDecimal(digits, n, truncate);
  // A whole result from an integer or text argument stays an integer if it fits in 64 bits. A
  // floating argument keeps its floating type and goes on below.
  if (r.find('.') == std::string::npos) {
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(r.c_str(), &end, 10);
    if (errno == 0 && end && *end == 0 && sqlite3_value_type(argv[0]) != SQLITE_FLOAT)
      return sqlite3_result_int64(cx, v);
  }
  // Round trip: 2.680 reads as the double 2.68, whose shortest text is 2.68. Without the trailing
  // zeros both agree, so the double is returned. A number with more digits than a double holds
  // comes back different and is returned as text.
  const double d = std::strtod(r.c_str(), nullptr);
  char buf[400];
  const auto back = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string shortest(buf, back.ptr), exact = r;
  // Trailing zeros of the scale do not change the number.
  auto bare = [](std::string s) {
    if (s.find('.') != std::string::npos) {
      while (!s.empty() && s.back() == '0') s.pop_back();
      if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s == "-0" ? std::string("0") : s;
  };
  if (bare(shortest) == bare(exact)) return sqlite3_result_double(cx, d);
  resultText(cx, r);
}

// ---- dates ------------------------------------------------------------------------

// Days since 1970-01-01 of a proleptic Gregorian date (year 0 included).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is counted from March, so January and February belong to the year before and the leap
  // day falls at its end.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years, which C++ would round toward
  // zero. An era is 400 years or 146097 days.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // (153 * month + 2) / 5 gives the days before a month counted from March = 0. For 1970-01-01 the
  // month is 10 and this is 306; with 369 years of the era the total is 719468, and subtracting
  // the same constant gives 0.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t &y, int64_t &m, int64_t &d) {
  // Undoes daysFromCivil step by step: shift the origin to 0000-03-01, then split into era, year
  // of the era, day of the year and month.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections take the leap days out of doe before dividing by 365; without them the last
  // days of later years would fall into the following one.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  // January and February get back the year that counting from March took from them.
  y = yoe + era * 400 + (m <= 2);
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month must be 1 to 12 because it indexes the table. Callers therefore test the month before
// they compare the day.
int daysIn(int64_t y, int64_t m) {
  static const int n[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : n[m - 1];
}

constexpr int64_t kUsPerDay = 86400000000LL;

// A point in time as a day number and an offset into that day. The offset stays from 0 up to but
// not including kUsPerDay, also for days before 1970, and the code that splits it into hours and
// minutes depends on that.
struct Moment {
  int64_t day = 0;  // days since 1970-01-01
  int64_t us = 0;   // microseconds into the day
  int64_t y() const {
    int64_t a, b, c;
    civilFromDays(day, a, b, c);
    return a;
  }
};

// Rounds toward minus infinity where C++ rounds toward zero: floorDiv(-1, 12) is -1, but -1 / 12
// is 0. Months and weeks before an origin need this.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // The day is that of the local time zone. tm_year counts from 1900 and tm_mon from 0, hence the
  // two corrections.
  localtime_r(&now, &tm);
  return daysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Reads at most maxD digits and succeeds with at least minD. The position has moved even on
// failure, and surplus digits are left for the caller's next test to reject.
bool num(const char *&p, const char *e, int minD, int maxD, int64_t &out) {
  int n = 0;
  out = 0;
  while (p < e && n < maxD && std::isdigit(static_cast<unsigned char>(*p))) {
    out = out * 10 + (*p - '0');
    ++p;
    ++n;
  }
  return n >= minD;
}

bool parseTimeOfDay(const char *&p, const char *e, int64_t &us) {
  int64_t h, mi, s = 0, frac = 0;
  // The hour may have one digit, minutes and seconds need two: '9:05' is read, '9:5' is not.
  if (!num(p, e, 1, 2, h) || p >= e || *p != ':') return false;
  ++p;
  if (!num(p, e, 2, 2, mi)) return false;
  if (p < e && *p == ':') {
    ++p;
    if (!num(p, e, 2, 2, s)) return false;
    if (p < e && (*p == '.' || *p == ':')) {
      ++p;
      int digits = 0;
      while (p < e && std::isdigit(static_cast<unsigned char>(*p))) {
        // The fraction is brought to microseconds: '.5' is filled up to 500000, and digits after
        // the sixth are skipped, not rounded.
        if (digits < 6) frac = frac * 10 + (*p - '0'), ++digits;
        ++p;
      }
      while (digits < 6) frac *= 10, ++digits;
    }
  }
  while (p < e && *p == ' ') ++p;
  if (p + 1 < e && (std::tolower(p[0]) == 'a' || std::tolower(p[0]) == 'p') && std::tolower(p[1]) == 'm') {
    // With am or pm the hour must be 1 to 12. Taking it modulo 12 first makes 12 am hour 0 and 12
    // pm hour 12.
    if (h < 1 || h > 12) return false;
    h = h % 12 + (std::tolower(p[0]) == 'p' ? 12 : 0);
    p += 2;
  }
  // On success p stands after the time; callers that expect the text to end there must compare it
  // with e.
  if (h > 23 || mi > 59 || s > 59) return false;
  us = ((h * 60 + mi) * 60 + s) * 1000000 + frac;
  return true;
}

// yyyy-mm-dd (any of - / . as separator) [ or T time], or a time alone (today's date).
bool parseMoment(const char *p, size_t n, Moment &m) {
  const char *e = p + n;
  while (p < e && *p == ' ') ++p;
  while (e > p && e[-1] == ' ') --e;
  // A trial read on a copy: one or two digits and a colon mean a time alone. Otherwise p is still
  // at the start and the text is read as a date.
  const char *q = p;
  int64_t a;
  if (num(q, e, 1, 2, a) && q < e && *q == ':') {
    if (!parseTimeOfDay(p, e, m.us) || p != e) return false;
    m.day = today();
    return true;
  }
  int64_t y, mo, d;
  if (!num(p, e, 4, 4, y) || p >= e || (*p != '-' && *p != '/' && *p != '.')) return false;
  // Whichever separator comes first must come again, so '2024-03/05' is refused.
  const char sep = *p++;
  if (!num(p, e, 1, 2, mo) || p >= e || *p != sep) return false;
  ++p;
  if (!num(p, e, 1, 2, d)) return false;
  // The month is tested before daysIn is called with it. 2023-02-29 fails here, as February has 28
  // days that year.
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > daysIn(y, mo)) return false;
  m.day = daysFromCivil(y, mo, d);
  m.us = 0;
  if (p == e) return true;
  if (*p != ' ' && *p != 'T') return false;
  while (p < e && (*p == ' ' || *p == 'T')) ++p;
  return parseTimeOfDay(p, e, m.us) && p == e;
}

// Only text is read as a date; a number is a conversion error. On failure the error is already
// set, so callers just return.
bool momentArg(sqlite3_context *cx, sqlite3_value *v, Moment &m) {
  if (sqlite3_value_type(v) == SQLITE_TEXT) {
    const char *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    if (p && parseMoment(p, static_cast<size_t>(sqlite3_value_bytes(v)), m)) return true;
  }
  conversionError(cx, v, "timestamp");
  return false;
}

std::string dateText(int64_t day) {
  int64_t y, m, d;
  civilFromDays(day, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                static_cast<long long>(d));
  return buf;
}

std::string timestampText(const Moment &m) {
  const int64_t s = m.us / 1000000, f = m.us % 1000000;
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%s %02lld:%02lld:%02lld", dateText(m.day).c_str(),
                        static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                        static_cast<long long>(s % 60));
  // The fraction is written only when it is not zero, and then with all six digits.
  if (f) std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%06lld", static_cast<long long>(f));
  return buf;
}

constexpr int64_t kMinDay = -719162;  // 0001-01-01
constexpr int64_t kMaxDay = 2932896;  // 9999-12-31

// The common exit for results that are dates with a time. addMonths relies on the range test, as
// it marks an impossible date with the day after kMaxDay.
bool resultMoment(sqlite3_context *cx, const Moment &m) {
  if (m.day < kMinDay || m.day > kMaxDay) {
    rangeError(cx, "timestamp");
    return false;
  }
  resultText(cx, timestampText(m));
  return true;
}

// The values also travel as the data of the rows for YEARS to SECONDS in the function table, where
// unitFn casts them back.
enum Part {
  Year,
  Quarter,
  Month,
  Week,
  Day,
  DayOfYear,
  Weekday,
  Hour,
  Minute,
  Second,
  Millisecond,
  Microsecond,
  CalYearOfWeek,
  CalWeekOfYear,
  CalDayOfWeek,
  NoPart
};

// The comparison is exact and the names are in lower case, so the caller has to lower the word
// first, as partArg does.
Part partOf(std::string_view w) {
  static const std::array<std::pair<std::string_view, Part>, 36> parts = {{
      {"year", Year},
      {"yy", Year},
      {"yyyy", Year},
      {"quarter", Quarter},
      {"qq", Quarter},
      {"q", Quarter},
      {"month", Month},
      {"mm", Month},
      {"m", Month},
      {"week", Week},
      {"wk", Week},
      {"ww", Week},
      {"day", Day},
      {"dd", Day},
      {"d", Day},
      {"dayofyear", DayOfYear},
      {"dy", DayOfYear},
      {"y", DayOfYear},
      {"weekday", Weekday},
      {"dw", Weekday},
      {"hour", Hour},
      {"hh", Hour},
      {"minute", Minute},
      {"mi", Minute},
      {"n", Minute},
      {"second", Second},
      {"ss", Second},
      {"s", Second},
      {"millisecond", Millisecond},
      {"ms", Millisecond},
      {"microsecond", Microsecond},
      {"mcs", Microsecond},
      {"us", Microsecond},
      {"calyearofweek", CalYearOfWeek},
      {"calweekofyear", CalWeekOfYear},
      {"caldayofweek", CalDayOfWeek},
  }};
  for (const auto &[n, p] : parts)
    if (n == w) return p;
  if (w == "cyr") return CalYearOfWeek;
  if (w == "cwk") return CalWeekOfYear;
  if (w == "cdw") return CalDayOfWeek;
  return NoPart;
}

bool partArg(sqlite3_context *cx, sqlite3_value *v, Part &p) {
  const std::string w = lower(textOf(v));
  p = partOf(w);
  if (p != NoPart) return true;
  // Only the first 60 bytes of the word are shown, which bounds the message.
  const std::string msg = "Syntax error near '" + w.substr(0, 60) + "'";
  sqlite3_result_error(cx, msg.c_str(), -1);
  return false;
}

// 0 = Sunday.
int64_t weekday0(int64_t day) { return ((day + 4) % 7 + 7) % 7; }
// Weeks counted from a Sunday: changes at each Sunday.
int64_t sundayWeek(int64_t day) { return floorDiv(day + 4, 7); }

Moment addMonths(Moment m, int64_t n) {
  int64_t y, mo, d;
  civilFromDays(m.day, y, mo, d);
  // Months since year 0, counted from 0, so that adding n carries into the year. 2024-01 plus 1 is
  // 24288 + 1, which splits into year 2024 and month 2.
  int64_t total = y * 12 + (mo - 1) + n;
  y = floorDiv(total, 12);
  mo = total - y * 12 + 1;
  if (y < 1 || y > 9999) {
    // A day beyond the allowed range stands for failure; resultMoment turns it into a range error.
    m.day = kMaxDay + 1;
    return m;
  }
  // A day the new month lacks becomes its last: 2024-01-31 plus one month is 2024-02-29.
  d = std::min<int64_t>(d, daysIn(y, mo));
  m.day = daysFromCivil(y, mo, d);
  return m;
}

bool addParts(Moment &m, Part p, int64_t n) {
  constexpr int64_t kLimit = 4000000000000LL;
  // Adds n units of fixed length. With n near the limit and weeks of 604800000000 microseconds the
  // product passes 64 bits, hence the 128-bit total.
  auto addUs = [&](int64_t unit) {
    if (n > kLimit || n < -kLimit) return false;
    const __int128 total = static_cast<__int128>(m.us) + static_cast<__int128>(n) * unit;
    // Rounded down, so the time left over is not negative. One hour before midnight of day 0 gives
    // a total of -3600000000, days -1 and a remainder of 82800000000, which is 23:00 of the day
    // before.
    const __int128 days = total >= 0 ? total / kUsPerDay : -((-total + kUsPerDay - 1) / kUsPerDay);
    if (days > 4000000 || days < -4000000) return false;
    m.day += static_cast<int64_t>(days);
    m.us = static_cast<int64_t>(total - days * kUsPerDay);
    return true;
  };
  // Stands ahead of the switch because years and quarters multiply n by 12 or 3 before they use
  // it.
  if (n > kLimit || n < -kLimit) return false;
  switch (p) {
    case Year: m = addMonths(m, n * 12); return true;
    case Quarter: m = addMonths(m, n * 3); return true;
    case Month: m = addMonths(m, n); return true;
    // Parts of fixed length go through addUs, while years, quarters and months go through
    // addMonths, as their length varies.
    case Week: return addUs(7 * kUsPerDay);
    case Day:
    case DayOfYear:
    case Weekday:
    case CalDayOfWeek: return addUs(kUsPerDay);
    case CalWeekOfYear: return addUs(7 * kUsPerDay);
    case CalYearOfWeek: m = addMonths(m, n * 12); return true;
    case Hour: return addUs(3600000000LL);
    case Minute: return addUs(60000000LL);
    case Second: return addUs(1000000LL);
    case Millisecond: return addUs(1000LL);
    case Microsecond: return addUs(1);
    default: return false;
  }
}

// ISO 8601 week-numbering year and week of a day.
void isoWeek(int64_t day, int64_t &year, int64_t &week) {
  const int64_t wd = (weekday0(day) + 6) % 7;  // 0 = Monday
  // The year that holds the week's Thursday owns the week. 2021-01-01 is a Friday; its Thursday is
  // 2020-12-31, so it belongs to week 53 of 2020.
  const int64_t thursday = day - wd + 3;
  int64_t y, m, d;
  civilFromDays(thursday, y, m, d);
  year = y;
  week = (thursday - daysFromCivil(y, 1, 1)) / 7 + 1;
}

int64_t partValue(const Moment &m, Part p) {
  int64_t y, mo, d;
  civilFromDays(m.day, y, mo, d);
  const int64_t doy = m.day - daysFromCivil(y, 1, 1) + 1;
  int64_t iy, iw;
  switch (p) {
    case Year: return y;
    case Quarter: return (mo - 1) / 3 + 1;
    case Month: return mo;
    // Weeks begin on Sunday and week 1 is the one with January 1, however short. In 2021 that day
    // is a Friday, so January 2 is in week 1 and January 3 in week 2.
    case Week: return (doy - 1 + weekday0(daysFromCivil(y, 1, 1))) / 7 + 1;
    case Day: return d;
    case DayOfYear: return doy;
    case Weekday: return weekday0(m.day) + 1;
    case Hour: return m.us / 3600000000LL;
    case Minute: return m.us / 60000000LL % 60;
    case Second: return m.us / 1000000 % 60;
    case Millisecond: return m.us / 1000 % 1000;
    // The whole fraction of the second, milliseconds included: for .123456 this gives 123456 and
    // Millisecond gives 123.
    case Microsecond: return m.us % 1000000;
    case CalYearOfWeek: isoWeek(m.day, iy, iw); return iy;
    case CalWeekOfYear: isoWeek(m.day, iy, iw); return iw;
    // Counts Monday as 1 and Sunday as 7, unlike Weekday, where Sunday is 1.
    case CalDayOfWeek: return (weekday0(m.day) + 6) % 7 + 1;
    default: return 0;
  }
}

// DATEDIFF(part, a, b): boundaries for calendar parts, elapsed time for clock parts.
bool diffParts(const Moment &a, const Moment &b, Part p, int64_t &out) {
  int64_t ya = 0, ma = 0, da, yb = 0, mb = 0, db;
  // Only the calendar parts need the year and month.
  if (p == Year || p == CalYearOfWeek || p == Quarter || p == Month) {
    civilFromDays(a.day, ya, ma, da);
    civilFromDays(b.day, yb, mb, db);
  }
  const __int128 elapsed = static_cast<__int128>(b.day - a.day) * kUsPerDay + (b.us - a.us);
  // Counts completed units, cut toward zero: 10:59 to 11:01 is 0 hours. The result must fit in 32
  // bits, so milliseconds fail after some 24 days.
  auto clock = [&](int64_t unit) {
    const __int128 v = elapsed / unit;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    out = static_cast<int64_t>(v);
    return true;
  };
  switch (p) {
    case Year:
    // Only the year numbers are compared, so December 31 to January 1 counts as one year.
    case CalYearOfWeek: out = yb - ya; return true;
    case Quarter: out = (yb * 4 + (mb - 1) / 3) - (ya * 4 + (ma - 1) / 3); return true;
    case Month: out = (yb * 12 + mb) - (ya * 12 + ma); return true;
    case Week:
    // Counts the Sundays passed, so Saturday to Sunday is one week and Sunday to the next Saturday
    // none.
    case CalWeekOfYear: out = sundayWeek(b.day) - sundayWeek(a.day); return true;
    case Day:
    case DayOfYear:
    case Weekday:
    case CalDayOfWeek: out = b.day - a.day; return true;
    case Hour: return clock(3600000000LL);
    case Minute: return clock(60000000LL);
    case Second: return clock(1000000LL);
    case Millisecond: return clock(1000LL);
    case Microsecond: return clock(1);
    default: return false;
  }
}

// The date part of DATEADD, DATEDIFF ... is a constant, so it is read once
// per statement and kept with it (SQLite's auxiliary data of argument 0),
// together with the last text each date argument was read from: a constant
// date beside it is then read once, not once per row.
struct PartCache {
  Part part = NoPart;
  // Slot k holds the last text read, its result and whether they are set. The callers fix which
  // argument uses which slot.
  std::string text[2];
  Moment moment[2];
  bool valid[2] = {false, false};
};

PartCache *partCache(sqlite3_context *cx, sqlite3_value **argv) {
  if (auto *c = static_cast<PartCache *>(sqlite3_get_auxdata(cx, 0))) return c;
  Part p;
  // The part is read before any test for NULL, so a NULL part reads as an empty word and is a
  // syntax error, not a NULL result.
  if (!partArg(cx, argv[0], p)) return nullptr;
  auto *c = new PartCache;
  c->part = p;
  sqlite3_set_auxdata(cx, 0, c, [](void *q) { delete static_cast<PartCache *>(q); });
  // SQLite may refuse to keep the data and destroy it at once, which would leave c dangling, so
  // the pointer is fetched again before use.
  c = static_cast<PartCache *>(sqlite3_get_auxdata(cx, 0));
  if (c) return c;
  // Kept only while SQLite keeps it: the part alone, for this call.
  static thread_local PartCache once;
  // Being static per thread, the object outlives this call; resetting it drops dates left from an
  // earlier one.
  once = PartCache{};
  once.part = p;
  return &once;
}

// Date argument v (slot 0 or 1 of the cache).
bool cachedMoment(sqlite3_context *cx, PartCache &c, int slot, sqlite3_value *v, Moment &m) {
  if (sqlite3_value_type(v) == SQLITE_TEXT) {
    const char *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    const size_t n = static_cast<size_t>(sqlite3_value_bytes(v));
    // Length and bytes must both agree with the last text, so one comparison replaces parsing when
    // the argument repeats from row to row.
    if (p && c.valid[slot] && c.text[slot].size() == n && std::memcmp(c.text[slot].data(), p, n) == 0) {
      m = c.moment[slot];
      return true;
    }
    // The slot is changed only after a successful read; text that fails leaves the earlier entry
    // intact.
    if (!momentArg(cx, v, m)) return false;
    c.text[slot].assign(p ? p : "", n);
    c.moment[slot] = m;
    c.valid[slot] = true;
    return true;
  }
  return momentArg(cx, v, m);
}

void dateaddFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  PartCache *c = partCache(cx, argv);
  if (!c) return;
  const Part p = c->part;
  // Tested after the part, so an unknown part is reported even on rows where the date or the
  // number is NULL.
  if (anyNull(argc, argv)) return;
  int64_t n;
  Moment m;
  if (!intArg(cx, argv[1], n) || !cachedMoment(cx, *c, 1, argv[2], m)) return;
  // addParts refuses counts that are too large; a result outside the years 1 to 9999 is caught by
  // resultMoment afterwards.
  if (!addParts(m, p, n)) return rangeError(cx, std::to_string(n));
  resultMoment(cx, m);
}

void datediffFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  PartCache *c = partCache(cx, argv);
  if (!c) return;
  if (anyNull(argc, argv)) return;
  Moment a, b;
  // Each date has its own slot. With a constant on one side and a column on the other, the
  // constant stays cached while the column changes.
  if (!cachedMoment(cx, *c, 0, argv[1], a) || !cachedMoment(cx, *c, 1, argv[2], b)) return;
  int64_t out;
  if (!diffParts(a, b, c->part, out)) return rangeError(cx, "of DATEDIFF");
  sqlite3_result_int64(cx, out);
}

void datepartFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  PartCache *c = partCache(cx, argv);
  if (!c) return;
  const Part p = c->part;
  if (anyNull(argc, argv)) return;
  Moment m;
  if (!cachedMoment(cx, *c, 0, argv[1], m)) return;
  sqlite3_result_int64(cx, partValue(m, p));
}

const char *const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char *const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

void datenameFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  PartCache *c = partCache(cx, argv);
  if (!c) return;
  const Part p = c->part;
  if (anyNull(argc, argv)) return;
  Moment m;
  if (!momentArg(cx, argv[1], m)) return;
  // Months and weekdays are given by name, every other part as its number in text form.
  if (p == Month) return resultText(cx, kMonths[partValue(m, Month) - 1]);
  if (p == Weekday) return resultText(cx, kDays[weekday0(m.day)]);
  resultText(cx, std::to_string(partValue(m, p)));
}

// Simple one-argument date functions, chosen by the user data.
enum Simple {
  DayName,
  MonthName,
  Dow,
  DayOf,
  MonthOf,
  YearOf,
  QuarterOf,
  HourOf,
  MinuteOf,
  SecondOf,
  DateOf,
  DateTimeOf
};

void simpleDateFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  Moment m;
  if (!momentArg(cx, argv[0], m)) return;
  // The row's data says which result is wanted, so one parse and one NULL test serve all twelve
  // functions.
  switch (static_cast<Simple>(regData(cx))) {
    case DayName: return resultText(cx, kDays[weekday0(m.day)]);
    case MonthName: return resultText(cx, kMonths[partValue(m, Month) - 1]);
    case Dow: return sqlite3_result_int64(cx, weekday0(m.day) + 1);
    case DayOf: return sqlite3_result_int64(cx, partValue(m, Day));
    case MonthOf: return sqlite3_result_int64(cx, partValue(m, Month));
    case YearOf: return sqlite3_result_int64(cx, partValue(m, Year));
    case QuarterOf: return sqlite3_result_int64(cx, partValue(m, Quarter));
    case HourOf: return sqlite3_result_int64(cx, partValue(m, Hour));
    case MinuteOf: return sqlite3_result_int64(cx, partValue(m, Minute));
    case SecondOf: return sqlite3_result_int64(cx, partValue(m, Second));
    case DateOf: return resultText(cx, dateText(m.day));
    case DateTimeOf: resultMoment(cx, m); return;
  }
}

// YMD(y, m, d): months outside 1-12 move the year, any day number moves the date.
void ymdFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  int64_t y, m, d;
  if (!intArg(cx, argv[0], y) || !intArg(cx, argv[1], m) || !intArg(cx, argv[2], d)) return;
  // Generous bounds that keep the arithmetic below from overflowing; the exact range is tested on
  // the finished day number.
  if (y < -100000 || y > 100000 || m < -1200000 || m > 1200000 || d < -4000000 || d > 4000000)
    return rangeError(cx, "of YMD");
  // YMD(2023, 14, 1) gives 24276 + 13 = 24289, which splits into year 2024 and month 2.
  const int64_t total = y * 12 + (m - 1);
  const int64_t yy = floorDiv(total, 12), mm = total - yy * 12 + 1;
  // Starts at the first of the month and adds days, so YMD(2024, 3, 0) is 2024-02-29 and day 32
  // runs into the next month.
  const int64_t day = daysFromCivil(yy, mm, 1) + d - 1;
  if (day < kMinDay || day > kMaxDay) return rangeError(cx, "of YMD");
  resultText(cx, dateText(day));
}

// The origin of DAYS, WEEKS, HOURS ...: 0000-02-29, an algorithmic day.
const int64_t kOrigin = daysFromCivil(0, 3, 1) - 1;

// YEARS ... SECONDS: one argument counts from the origin, a date/text second
// argument gives the difference, a number adds.
void unitFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  const Part p = static_cast<Part>(regData(cx));
  if (anyNull(argc, argv)) return;
  Moment a;
  // The type of the second argument selects the operation: text is a date to compare with,
  // anything else is a count to add.
  if (argc == 2 && sqlite3_value_type(argv[1]) != SQLITE_TEXT) {
    int64_t n;
    if (!momentArg(cx, argv[0], a) || !intArg(cx, argv[1], n)) return;
    if (!addParts(a, p, n)) return rangeError(cx, std::to_string(n));
    resultMoment(cx, a);
    return;
  }
  if (!momentArg(cx, argv[0], a)) return;
  if (argc == 2) {
    Moment b;
    if (!momentArg(cx, argv[1], b)) return;
    if (p == Day || p == Week) a.us = b.us = 0;  // time ignored
    int64_t out;
    if (!diffParts(a, b, p, out)) return rangeError(cx, "of the difference");
    return sqlite3_result_int64(cx, out);
  }
  const int64_t days = a.day - kOrigin;
  int64_t y, mo, d;
  civilFromDays(a.day, y, mo, d);
  switch (p) {
    case Year: return sqlite3_result_int64(cx, y);
    // Months since February of year 0: 0000-02 gives 0 and 0001-01 gives 12 + 1 - 2 = 11.
    case Month: return sqlite3_result_int64(cx, 12 * y + mo - 2);
    case Week: return sqlite3_result_int64(cx, sundayWeek(a.day) - sundayWeek(kOrigin));
    case Day: return sqlite3_result_int64(cx, days);
    // Built up from the larger unit: days times 24 plus the hour, then times 60 plus the minute,
    // and so on. Smaller units are cut, not rounded.
    case Hour: return sqlite3_result_int64(cx, days * 24 + partValue(a, Hour));
    case Minute: return sqlite3_result_int64(cx, (days * 24 + partValue(a, Hour)) * 60 + partValue(a, Minute));
    default:
      return sqlite3_result_int64(
          cx, ((days * 24 + partValue(a, Hour)) * 60 + partValue(a, Minute)) * 60 + partValue(a, Second));
  }
}

// DATEFORMAT(d, fmt) with the symbols of the date_format option.
std::string formatMoment(const Moment &m, const std::string &f) {
  int64_t y, mo, d;
  civilFromDays(m.day, y, mo, d);
  const int64_t h = m.us / 3600000000LL, mi = m.us / 60000000LL % 60, s = m.us / 1000000 % 60;
  // Looked up in the whole format beforehand, because the hour is usually written before the am/pm
  // symbol that changes it to the 12-hour clock.
  const bool ampm = lower(f).find("aa") != std::string::npos || lower(f).find("pp") != std::string::npos;
  std::string out;
  bool afterHour = false;
  auto cased = [](std::string text, const std::string &sym) {
    // The name takes the case of its symbol: MMM gives JAN, mmm gives jan, and mixed Mmm leaves
    // Jan as the table has it.
    bool allUp = true, allLow = true;
    for (char c : sym) {
      if (std::isupper(static_cast<unsigned char>(c))) allLow = false;
      if (std::islower(static_cast<unsigned char>(c))) allUp = false;
    }
    for (char &c : text) {
      if (allUp)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      else if (allLow)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
  };
  auto number = [](int64_t v, int width, const std::string &sym) {
    // Mixed case in a number symbol turns off the zero padding: for March mm gives 03 and Mm gives
    // 3.
    bool mixed = false;
    for (size_t k = 1; k < sym.size(); ++k)
      if (static_cast<bool>(std::isupper(static_cast<unsigned char>(sym[k]))) !=
          static_cast<bool>(std::isupper(static_cast<unsigned char>(sym[0]))))
        mixed = true;
    std::string t = std::to_string(v);
    if (!mixed)
      while (static_cast<int>(t.size()) < width) t = "0" + t;
    return t;
  };
  for (size_t i = 0; i < f.size();) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(f[i])));
    size_t j = i;
    // Compared as char on both sides: a byte above 0x7f would otherwise never match itself and stall the loop.
    while (j < f.size() && static_cast<char>(std::tolower(static_cast<unsigned char>(f[j]))) == c) ++j;
    // One symbol is a run of the same letter regardless of case; its length n selects the form.
    const std::string sym = f.substr(i, j - i);
    const size_t n = j - i;
    if (c == 'y') {
      // Four or more letters print the full year, fewer only its last two digits.
      out += n >= 4 ? number(y, 4, sym) : number(y % 100, 2, sym);
    } else if (c == 'm' && n >= 3) {
      out += cased(std::string(kMonths[mo - 1]).substr(0, n == 3 ? 3 : std::string::npos), sym);
    } else if (c == 'm') {
      // The letter m serves months and minutes. After an hour symbol or a colon it means minutes,
      // so hh:mm prints 14:05 while yyyy-mm prints the month.
      const bool minutes = afterHour || (!out.empty() && out.back() == ':');
      out += minutes ? number(mi, 2, sym) : number(mo, n == 1 ? 1 : 2, sym);
    } else if (c == 'd' && n >= 3) {
      out += cased(std::string(kDays[weekday0(m.day)]).substr(0, n == 3 ? 3 : std::string::npos), sym);
    } else if (c == 'd' && n == 2) {
      out += number(d, 2, sym);
    } else if (c == 'd') {
      // A single d is the number of the weekday with Sunday as 1, not the day of the month.
      out += std::to_string(weekday0(m.day) + 1);
    } else if (c == 'j' && n == 3) {
      out += number(partValue(m, DayOfYear), 3, sym);
    } else if (c == 'h') {
      int64_t hh = h;
      // On the 12-hour clock hours 0 and 12 both print as 12.
      if (ampm) hh = h % 12 == 0 ? 12 : h % 12;
      out += number(hh, 2, sym);
      afterHour = true;
      i = j;
      // Leaves before the reset at the end of the loop, which would clear afterHour before the
      // next symbol sees it.
      continue;
    } else if (c == 'n') {
      out += number(mi, 2, sym);
    } else if (c == 's') {
      out += number(s, 2, sym);
      // A point followed by s symbols prints the fraction with as many digits as there are
      // letters, at most six: ss.sss shows milliseconds, cut and not rounded. Setting j past them
      // makes the loop resume behind the fraction.
      if (j + 1 < f.size() && f[j] == '.' && std::tolower(static_cast<unsigned char>(f[j + 1])) == 's') {
        size_t k = j + 1;
        while (k < f.size() && std::tolower(static_cast<unsigned char>(f[k])) == 's') ++k;
        char frac[8];
        std::snprintf(frac, sizeof frac, "%06lld", static_cast<long long>(m.us % 1000000));
        out += "." + std::string(frac, std::min<size_t>(6, k - j - 1));
        j = k;
      }
    } else if ((c == 'a' || c == 'p') && n == 2) {
      out += cased(h < 12 ? "am" : "pm", sym);
    } else {
      out += sym;
    }
    // Blanks and colons between hour and minute keep the flag; any other symbol ends it.
    if (c != ' ' && c != ':') afterHour = false;
    i = j;
  }
  return out;
}

void dateformatFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  Moment m;
  if (!momentArg(cx, argv[0], m)) return;
  resultText(cx, formatMoment(m, textOf(argv[1])));
}

void nowFn(sqlite3_context *cx, int, sqlite3_value **) {
  timespec ts{};
  // Date, time and fraction come from this single reading, so they cannot disagree when a second
  // or a day ends in between.
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  Moment m;
  m.day = daysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  m.us = ((tm.tm_hour * 60LL + tm.tm_min) * 60 + tm.tm_sec) * 1000000 + ts.tv_nsec / 1000;
  resultText(cx, timestampText(m));
}

void currentTimeFn(sqlite3_context *cx, int, sqlite3_value **) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  char buf[32];
  // Prints six fraction digits even when they are zero, unlike timestampText, which then leaves
  // them out.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%06ld", tm.tm_hour, tm.tm_min, tm.tm_sec, ts.tv_nsec / 1000);
  resultText(cx, buf);
}

void todayFn(sqlite3_context *cx, int, sqlite3_value **) { resultText(cx, dateText(today())); }

// date - date and date +/- n, chosen at run time from the right operand.
void dateMinusFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  Moment a;
  if (!momentArg(cx, argv[0], a)) return;
  // Remembers whether the operand was written without a time; the result is then a plain date as
  // well.
  const bool dateOnly = textOf(argv[0]).find(':') == std::string::npos;
  if (sqlite3_value_type(argv[1]) == SQLITE_TEXT) {
    Moment b;
    if (!momentArg(cx, argv[1], b)) return;
    // Whole days between the two dates; the times of day are ignored.
    return sqlite3_result_int64(cx, a.day - b.day);
  }
  int64_t n;
  if (!intArg(cx, argv[1], n)) return;
  if (!addParts(a, Day, -n)) return rangeError(cx, std::to_string(n));
  if (dateOnly) return resultText(cx, dateText(a.day));
  resultMoment(cx, a);
}

void datePlusFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  Moment a;
  if (!momentArg(cx, argv[0], a)) return;
  const bool dateOnly = textOf(argv[0]).find(':') == std::string::npos;
  if (sqlite3_value_type(argv[1]) == SQLITE_TEXT) {
    // date + time
    const std::string t = textOf(argv[1]);
    const char *p = t.data(), *e = p + t.size();
    int64_t us;
    if (!parseTimeOfDay(p, e, us) || p != e) return conversionError(cx, argv[1], "time");
    // The time replaces that of the first operand and is not added to it: '2024-03-05 08:00' plus
    // '10:30' is 10:30 on that day.
    a.us = us;
    resultMoment(cx, a);
    return;
  }
  int64_t n;
  if (!intArg(cx, argv[1], n)) return;
  if (!addParts(a, Day, n)) return rangeError(cx, std::to_string(n));
  if (dateOnly) return resultText(cx, dateText(a.day));
  resultMoment(cx, a);
}

// ---- CONVERT with a style -----------------------------------------------------

// The length n of a CHAR(n) / VARCHAR(n) target; -1 when none is written.
int64_t declaredLength(const std::string &decl) {
  const size_t open = decl.find('(');
  if (open == std::string::npos) return -1;
  // strtoll stops at the first character that is no digit, so both 'varchar(10)' and
  // 'numeric(10,2)' give 10.
  return std::strtoll(decl.c_str() + open + 1, nullptr, 10);
}

std::string cutTo(std::string s, const std::string &decl) {
  const int64_t n = declaredLength(decl);
  // The length counts characters, so a cut cannot split a UTF-8 sequence. Without a declared
  // length the text stays whole.
  return n >= 0 && charLength(s) > n ? chars(s, 0, n) : s;
}

// A date or time as the Transact-SQL style numbers print it (style + 100 with the century).
bool styleText(const Moment &m, int64_t style, std::string &out) {
  // Adding 100 keeps the layout and writes the year with four digits: 2024-03-05 is 05/03/24 in
  // style 3 and 05/03/2024 in style 103.
  const bool century = style >= 100;
  const int64_t st = style % 100;
  int64_t y, mo, d;
  civilFromDays(m.day, y, mo, d);
  const int64_t h = m.us / 3600000000LL, mi = m.us / 60000000LL % 60, sec = m.us / 1000000 % 60,
                ms = m.us / 1000 % 1000;
  char yy[8], buf[64];
  std::snprintf(yy, sizeof yy, century ? "%04lld" : "%02lld", static_cast<long long>(century ? y : y % 100));
  const char *mon = kMonths[mo - 1];
  // Held as long long because the formats use %lld; passing another integer type to snprintf would
  // be undefined.
  const long long D = d, M = mo, H = h, MI = mi, S = sec, MS = ms, H12 = h % 12 == 0 ? 12 : h % 12;
  const char *ap = h < 12 ? "AM" : "PM";
  switch (st) {
    case 0:
      // The names are cut to three letters by %.3s and numbers padded with blanks by %2lld, as in
      // 'Mar  5 2024  2:07PM'.
      std::snprintf(buf, sizeof buf, "%.3s %2lld %04lld %2lld:%02lld%s", mon, D, static_cast<long long>(y), H12, MI,
                    ap);
      break;
    case 1: std::snprintf(buf, sizeof buf, "%02lld/%02lld/%s", M, D, yy); break;
    case 2: std::snprintf(buf, sizeof buf, "%s.%02lld.%02lld", yy, M, D); break;
    case 3: std::snprintf(buf, sizeof buf, "%02lld/%02lld/%s", D, M, yy); break;
    case 4: std::snprintf(buf, sizeof buf, "%02lld.%02lld.%s", D, M, yy); break;
    case 5: std::snprintf(buf, sizeof buf, "%02lld-%02lld-%s", D, M, yy); break;
    case 6: std::snprintf(buf, sizeof buf, "%02lld %.3s %s", D, mon, yy); break;
    case 7: std::snprintf(buf, sizeof buf, "%.3s %02lld, %s", mon, D, yy); break;
    case 8: std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", H, MI, S); break;
    case 9:
      std::snprintf(buf, sizeof buf, "%.3s %2lld %04lld %2lld:%02lld:%02lld:%03lld%s", mon, D,
                    static_cast<long long>(y), H12, MI, S, MS, ap);
      break;
    case 10: std::snprintf(buf, sizeof buf, "%02lld-%02lld-%s", M, D, yy); break;
    case 11: std::snprintf(buf, sizeof buf, "%s/%02lld/%02lld", yy, M, D); break;
    case 12: std::snprintf(buf, sizeof buf, "%s%02lld%02lld", yy, M, D); break;
    case 13:
      std::snprintf(buf, sizeof buf, "%02lld %.3s %s %02lld:%02lld:%02lld:%03lld", D, mon, yy, H, MI, S, MS);
      break;
    case 14: std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld:%03lld", H, MI, S, MS); break;
    case 20:
      std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(y), M, D, H,
                    MI, S);
      break;
    case 21:
      std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%03lld", static_cast<long long>(y), M,
                    D, H, MI, S, MS);
      break;
    default: return false;
  }
  out = buf;
  return true;
}

bool knownStyle(int64_t style) {
  // Accepts 0 to 14, 20 and 21, and the same numbers plus 100.
  const int64_t st = style % 100;
  return style >= 0 && style < 200 && (st <= 14 || st == 20 || st == 21) && !(style >= 100 && st > 21);
}

// qor_convert_style(x, style, 'type'): CONVERT(CHAR(n), x, style). A date or
// time is printed in the style; any other value converts as CAST does (the
// style is ignored). The text is cut to the target's length.
void convertStyleFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  int64_t style;
  if (!intArg(cx, argv[1], style)) return;
  // The style is tested before the value, so an unknown one is an error even where the value is no
  // date and the style would not be used.
  if (!knownStyle(style)) return rangeError(cx, std::to_string(style));
  const std::string decl = argc > 2 ? textOf(argv[2]) : std::string();
  Moment m;
  std::string out;
  // Only text is tried as a date. parseMoment is called directly and not through momentArg because
  // it sets no error, which lets other text fall through to the plain conversion.
  const unsigned char *p = sqlite3_value_type(argv[0]) == SQLITE_TEXT ? sqlite3_value_text(argv[0]) : nullptr;
  if (p && parseMoment(reinterpret_cast<const char *>(p), static_cast<size_t>(sqlite3_value_bytes(argv[0])), m) &&
      styleText(m, style, out))
    return resultText(cx, cutTo(out, decl));
  resultText(cx, cutTo(textOf(argv[0]), decl));
}

// qor_convert_date(s, style, 'type'): CONVERT(DATE, s, style) reads the day,
// month and year in the style's order (two-digit years: 00-49 are 20xx);
// other texts are read as any date is.
void convertDateFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  int64_t style;
  if (!intArg(cx, argv[1], style)) return;
  if (!knownStyle(style)) return rangeError(cx, std::to_string(style));
  const std::string decl = argc > 2 ? lower(textOf(argv[2])) : std::string();
  const std::string text = textOf(argv[0]);
  Moment m;
  const int64_t st = style % 100;
  // Order of the parts: 0 = m d y, 1 = d m y, 2 = y m d.
  int order = -1;
  if (st == 1 || st == 10) order = 0;
  if (st == 3 || st == 4 || st == 5) order = 1;
  if (st == 2 || st == 11 || st == 12) order = 2;
  bool ok = false;
  if (order >= 0) {
    const char *q = text.data(), *e = q + text.size();
    while (q < e && *q == ' ') ++q;
    int64_t part[3];
    bool read = true;
    for (int k = 0; k < 3 && read; ++k) {
      // The year comes first in order 2 and last in the other two.
      const bool yearHere = (order == 2 && k == 0) || (order != 2 && k == 2);
      // Style 12 has no separators, so its widths are fixed: 112 reads '20240305' as 4, 2 and 2
      // digits, 12 reads '240305' as 2, 2 and 2. The other styles take up to that many digits and
      // let the separator end the part.
      const int width = st == 12 ? (yearHere ? (style >= 100 ? 4 : 2) : 2) : (yearHere ? 4 : 2);
      read = num(q, e, st == 12 ? width : 1, width, part[k]);
      if (read && k < 2 && st != 12) {
        // Any of the three separators is accepted whatever the style prints, so style 3 also reads
        // '5.3.24'.
        if (q < e && (*q == '/' || *q == '.' || *q == '-'))
          ++q;
        else
          read = false;
      }
    }
    while (e > q && e[-1] == ' ') --e;
    if (read) {
      // For '05/03/24' in style 3 the parts are 5, 3 and 24, which order 1 takes as day, month and
      // year.
      int64_t y = order == 2 ? part[0] : part[2];
      const int64_t mo = order == 0 ? part[0] : part[1];
      const int64_t d = order == 0 ? part[1] : order == 1 ? part[0] : part[2];
      // 24 becomes 2024 and 75 becomes 1975. In the styles from 100 on, other than 112, a short
      // year is taken as written.
      if (y < 100 && (style < 100 || st == 12)) y += y < 50 ? 2000 : 1900;
      // The month is tested before daysIn uses it as an index.
      ok = y >= 1 && mo >= 1 && mo <= 12 && d >= 1 && d <= daysIn(y, mo);
      if (ok) {
        m.day = daysFromCivil(y, mo, d);
        m.us = 0;
        if (q < e) {
          while (q < e && *q == ' ') ++q;
          // What follows the date has to be a complete time of day, with nothing left over.
          ok = parseTimeOfDay(q, e, m.us) && q == e;
        }
      }
    }
  } else {
    ok = parseMoment(text.data(), text.size(), m);
  }
  if (!ok) return conversionError(cx, argv[0], decl.rfind("date", 0) == 0 ? "date" : "timestamp");
  // rfind with position 0 tests how the type name begins. 'datetime' also begins with 'date', and
  // 'timestamp' with 'time', so the longer names are excluded to keep both halves of the value.
  if (decl.rfind("date", 0) == 0 && decl.rfind("datetime", 0) != 0) return resultText(cx, dateText(m.day));
  if (decl.rfind("time", 0) == 0 && decl.rfind("timestamp", 0) != 0) {
    const std::string ts = timestampText(m);
    // The date and the blank after it take 11 characters, which leaves the time.
    return resultText(cx, ts.substr(11));
  }
  resultMoment(cx, m);
}

// s1 + s2 of two strings: concatenation; a NULL operand gives NULL.
void stringPlusFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  resultText(cx, textOf(argv[0]) + textOf(argv[1]));
}

// A string where a number is needed: blanks around, a sign, decimals and an
// exponent; an integer when it has neither point nor exponent and fits.
// False (with -157 reported) for anything else.
bool numberOf(sqlite3_context *cx, sqlite3_value *v, int64_t &i, double &d, bool &integral) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: i = sqlite3_value_int64(v); integral = true; return true;
    case SQLITE_FLOAT: d = sqlite3_value_double(v); integral = false; return true;
    case SQLITE_TEXT: break;
    default: conversionError(cx, v, "numeric"); return false;
  }
  const std::string s = textOf(v);
  const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  if (a == std::string::npos) {
    conversionError(cx, v, "numeric");
    return false;
  }
  const std::string body = s.substr(a, b - a + 1);
  // Counts the digits before any exponent, so a sign or a point alone is refused. Scanning by hand
  // also keeps out the hexadecimal and infinity forms that strtod would accept.
  size_t k = body[0] == '+' || body[0] == '-' ? 1 : 0, digits = 0;
  bool point = false, exponent = false;
  for (; k < body.size(); ++k) {
    const char c = body[k];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else if ((c == 'e' || c == 'E') && digits && k + 1 < body.size()) {
      exponent = true;
      size_t x = k + 1;
      if (body[x] == '+' || body[x] == '-') ++x;
      // In '1e+' nothing follows the sign; k still points at the e, so the test after the loop
      // finds unread text and refuses it.
      if (x >= body.size()) break;
      for (k = x; k < body.size() && std::isdigit(static_cast<unsigned char>(body[k])); ++k) {
      }
      break;
    } else {
      break;
    }
  }
  if (!digits || k != body.size()) {
    conversionError(cx, v, "numeric");
    return false;
  }
  const char *first = body.data() + (body[0] == '+' ? 1 : 0), *last = body.data() + body.size();
  // from_chars takes no plus sign, hence the start after it. It reports an error when the value
  // exceeds 64 bits, and '9223372036854775808' then goes on to be read as a double.
  if (!point && !exponent && std::from_chars(first, last, i).ec == std::errc()) {
    integral = true;
    return true;
  }
  d = std::strtod(body.c_str(), nullptr);
  integral = false;
  return true;
}

// qor_num(x): x as the number it must be in arithmetic (NULL stays NULL).
void numFn(sqlite3_context *cx, int, sqlite3_value **argv) {
  // No result is set for NULL, and an integer keeps its type, so large whole numbers do not lose
  // digits in a double.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  int64_t i = 0;
  double d = 0;
  bool integral = false;
  if (!numberOf(cx, argv[0], i, d, integral)) return;
  if (integral) return sqlite3_result_int64(cx, i);
  sqlite3_result_double(cx, d);
}

// a + b where a type shows only at run time: two strings concatenate, else a
// string must be a number and the two add; NULL with a NULL operand.
void plusFn(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  if (anyNull(argc, argv)) return;
  // '5' + '3' is '53', but '5' + 3 is 8, since one number among the operands makes it an addition.
  if (sqlite3_value_type(argv[0]) == SQLITE_TEXT && sqlite3_value_type(argv[1]) == SQLITE_TEXT)
    return resultText(cx, textOf(argv[0]) + textOf(argv[1]));
  int64_t i[2] = {0, 0};
  double d[2] = {0, 0};
  bool integral[2] = {false, false};
  for (int k = 0; k < 2; ++k)
    if (!numberOf(cx, argv[k], i[k], d[k], integral[k])) return;
  int64_t sum = 0;
  // An integer sum that overflows is not an error: the operands are added as doubles instead, at
  // the cost of exactness.
  if (integral[0] && integral[1] && !__builtin_add_overflow(i[0], i[1], &sum)) return sqlite3_result_int64(cx, sum);
  const double x = integral[0] ? static_cast<double>(i[0]) : d[0], y = integral[1] ? static_cast<double>(i[1]) : d[1];
  sqlite3_result_double(cx, x + y);
}

// NUMBER(*): 1, 2, 3 ... over the rows of the statement's run.
void numberFn(sqlite3_context *cx, int, sqlite3_value **argv) {
  // The counter hangs on argument 0 as SQLite's auxiliary data, which is kept between rows while
  // that argument is constant and freed with the statement's run. The argument's value is not
  // used.
  auto *n = static_cast<int64_t *>(sqlite3_get_auxdata(cx, 0));
  if (!n) {
    n = new int64_t(0);
    sqlite3_set_auxdata(cx, 0, n, [](void *p) { delete static_cast<int64_t *>(p); });
    // Fetched again because SQLite may have destroyed the counter at once; going on with the old
    // pointer would touch freed memory.
    n = static_cast<int64_t *>(sqlite3_get_auxdata(cx, 0));
    if (!n) return sqlite3_result_error_nomem(cx);
  }
  (void)argv;
  sqlite3_result_int64(cx, ++*n);
}

// TOP and START AT counts known only when the statement runs.
void topcheckFn(sqlite3_context *cx, int, sqlite3_value **argv) {
  int64_t n, least;
  // A NULL count is an error here and does not pass through as NULL.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return rangeError(cx, "NULL");
  if (!intArg(cx, argv[0], n) || !intArg(cx, argv[1], least)) return;
  // argv[1] is the smallest count allowed; a count that passes is returned unchanged, so the call
  // can stand where the count stood.
  if (n < least) return rangeError(cx, std::to_string(n));
  sqlite3_result_int64(cx, n);
}

void piFn(sqlite3_context *cx, int, sqlite3_value **) { sqlite3_result_double(cx, 3.14159265358979323846); }

// One built-in. name lacks the qor_ prefix under which SQLite knows it, and data lets several
// names share a function. SQLite keeps a pointer to the row as user data, so rows must outlive
// every connection they are installed on.
struct Registration {
  const char *name;
  int minArgs, maxArgs;
  Fn fn;
  intptr_t data;
  bool deterministic;
};

// The argument limits are enforced by checked, and the functions index argv relying on them.
// today, now, getdate, current_time and number are marked as not deterministic, since they change
// between calls with equal arguments. A new row meant for internal use also needs its name in the
// exclusion in isBuiltinFunction.
const Registration kBuiltins[] = {
    {"left", 2, 2, leftFn, 0, true},
    {"right", 2, 2, rightFn, 0, true},
    {"ucase", 1, 1, caseFn, 1, true},
    {"lcase", 1, 1, caseFn, 0, true},
    {"locate", 2, 3, locateFn, 0, true},
    {"charindex", 2, 2, charindexFn, 0, true},
    {"patindex", 2, 2, patindexFn, 0, true},
    {"substr", 2, 3, substrFn, 0, true},
    {"substring", 2, 3, substrFn, 0, true},
    {"repeat", 2, 2, repeatFn, 0, true},
    {"replicate", 2, 2, repeatFn, 0, true},
    {"space", 1, 1, spaceFn, 0, true},
    {"string", 1, 127, stringFn, 0, true},
    {"reverse", 1, 1, reverseFn, 0, true},
    {"insertstr", 3, 3, insertstrFn, 0, true},
    {"stuff", 4, 4, stuffFn, 0, true},
    {"byte_length", 1, 1, byteLengthFn, 0, true},
    {"hextoint", 1, 1, hextointFn, 0, true},
    {"inttohex", 1, 1, inttohexFn, 0, true},
    {"isnull", 2, 127, isnullFn, 0, true},
    {"ifnull", 2, 3, ifnullFn, 0, true},
    {"argn", 2, 127, argnFn, 0, true},
    {"mod", 2, 2, modFn, 0, true},
    {"remainder", 2, 2, modFn, 0, true},
    {"round", 2, 2, roundFn, 0, true},
    {"truncnum", 2, 2, roundFn, 1, true},
    {"dateadd", 3, 3, dateaddFn, 0, true},
    {"datediff", 3, 3, datediffFn, 0, true},
    {"datepart", 2, 2, datepartFn, 0, true},
    {"datename", 2, 2, datenameFn, 0, true},
    {"dateformat", 2, 2, dateformatFn, 0, true},
    {"dayname", 1, 1, simpleDateFn, DayName, true},
    {"monthname", 1, 1, simpleDateFn, MonthName, true},
    {"dow", 1, 1, simpleDateFn, Dow, true},
    {"day", 1, 1, simpleDateFn, DayOf, true},
    {"month", 1, 1, simpleDateFn, MonthOf, true},
    {"year", 1, 1, simpleDateFn, YearOf, true},
    {"quarter", 1, 1, simpleDateFn, QuarterOf, true},
    {"hour", 1, 1, simpleDateFn, HourOf, true},
    {"minute", 1, 1, simpleDateFn, MinuteOf, true},
    {"second", 1, 1, simpleDateFn, SecondOf, true},
    {"date", 1, 1, simpleDateFn, DateOf, true},
    {"datetime", 1, 1, simpleDateFn, DateTimeOf, true},
    {"ymd", 3, 3, ymdFn, 0, true},
    {"years", 1, 2, unitFn, Year, true},
    {"months", 1, 2, unitFn, Month, true},
    {"weeks", 1, 2, unitFn, Week, true},
    {"days", 1, 2, unitFn, Day, true},
    {"hours", 1, 2, unitFn, Hour, true},
    {"minutes", 1, 2, unitFn, Minute, true},
    {"seconds", 1, 2, unitFn, Second, true},
    {"today", 0, 0, todayFn, 0, false},
    {"now", 0, 0, nowFn, 0, false},
    {"getdate", 0, 0, nowFn, 0, false},
    {"number", 1, 1, numberFn, 0, false},
    {"pi", 0, 0, piFn, 0, true},
    {"date_minus", 2, 2, dateMinusFn, 0, true},
    {"date_plus", 2, 2, datePlusFn, 0, true},
    {"string_plus", 2, 2, stringPlusFn, 0, true},
    {"num", 1, 1, numFn, 0, true},
    {"plus", 2, 2, plusFn, 0, true},
    {"convert_style", 3, 3, convertStyleFn, 0, true},
    {"convert_date", 3, 3, convertDateFn, 0, true},
    {"topcheck", 2, 2, topcheckFn, 0, true},
    {"current_time", 0, 0, currentTimeFn, 0, false},
};

// Valid because installFunctions passes the table row as user data; fn runs with the same context
// as checked and so finds the same row.
intptr_t regData(sqlite3_context *cx) { return static_cast<const Registration *>(sqlite3_user_data(cx))->data; }

}  // namespace

// True for names a statement may use. The excluded rows are helpers for operators, CONVERT and row
// counts, installed like the rest but not reported as functions. The comparison is case-sensitive.
bool isBuiltinFunction(std::string_view name) {
  for (const Registration &r : kBuiltins)
    if (name == r.name)
      return name != "date_minus" && name != "date_plus" && name != "string_plus" && name != "num" &&
             name != "plus" && name != "topcheck" &&
             name != "current_time" && name != "convert_style" && name != "convert_date";
  return false;
}

// The four functions whose first argument goes to partCache as a word such as month and not as an
// ordinary value.
bool takesDatePart(std::string_view name) {
  return name == "dateadd" || name == "datediff" || name == "datepart" || name == "datename";
}

// Of these only number is registered with an argument; the other three take none.
bool takesStar(std::string_view name) { return name == "today" || name == "now" || name == "number" || name == "pi"; }

bool isDatePart(std::string_view word) { return partOf(word) != NoPart; }

namespace {

// Checks the argument count (the server's -154), then calls the function.

void checked(sqlite3_context *cx, int argc, sqlite3_value **argv) {
  const Registration *r = static_cast<const Registration *>(sqlite3_user_data(cx));
  // SQLite does not check the count, as the functions are registered for any number of arguments.
  // Testing here gives the server's message with the name in upper case and without the prefix.
  if (argc < r->minArgs || argc > r->maxArgs) {
    std::string name = r->name;
    for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string msg = "Wrong number of parameters to function '" + name + "'";
    sqlite3_result_error(cx, msg.c_str(), -1);
    return;
  }
  // Past this point the count lies within the row's limits, so the function may read its required
  // arguments without testing argc.
  r->fn(cx, argc, argv);
}

}  // namespace

// SQLite registers functions per connection, so this has to run for each handle that uses them.
void installFunctions(sqlite3 *db) {
  for (const Registration &r : kBuiltins) {
    // The prefix keeps these apart from SQLite's own functions of the same name, such as substr
    // and round, whose rules differ.
    const std::string name = std::string("qor_") + r.name;
    // Innocuous: none has a side effect or reads anything but its arguments and the clock, so
    // views, defaults and checks may use them with the schema untrusted.
    const int flags = SQLITE_UTF8 | SQLITE_INNOCUOUS | (r.deterministic ? SQLITE_DETERMINISTIC : 0);
    // The count -1 accepts any number of arguments and leaves the test to checked. No destructor
    // is passed because the rows are static, and the const_cast only fits the void pointer of the
    // interface: the rows are read, not written.
    sqlite3_create_function_v2(db, name.c_str(), -1, flags, const_cast<Registration *>(&r), checked, nullptr, nullptr,
                               nullptr);
  }
}

}  // namespace dblib
