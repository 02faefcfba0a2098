/* Types.cpp: declared types, date-time text and the host-variable conversions.
 *
 * Sizes: for every variable-length host type sqllen is the whole size of the
 * variable's buffer: DT_STRING holds sqllen - 1 bytes and a terminator,
 * DT_VARCHAR and DT_BINARY a 16-bit length and sqllen - 2 bytes, DT_FIXCHAR
 * sqllen bytes padded with blanks. DT_LONGVARCHAR and DT_LONGBINARY use the
 * long-value record: u32 array_len, u32 stored_len, u32 untrunc_len, bytes.
 */
#include "dblib/Types.h"

#include <cstdint>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "dblib/Errors.h"

namespace dblib {
namespace {

// Moves values between result cells, the client's host variables and the forms that declared
// column types ask for. Outward, writeCell makes a few direct copies and leaves the rest to
// writeCellFull; inward, readVar turns a variable into a Value, and storedValue or fitToColumn
// shapes a value for its column. typeOfDeclaration reads the declared types for formOfDeclaration
// and storeTypeOf, while coerce works by a simpler grouping of its own. Date-times travel as text,
// with DateTimeRecord as the parsed form between parseDateTime and formatDateTime.
std::string upper(const std::string &s) {
  std::string out(s);
  for (auto &ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

// A negative length counts as zero; a text over 30 bytes is cut there and marked with "...", which
// keeps error messages short.
std::string shortText(const char *p, int n) {
  std::string s(p ? p : "", static_cast<size_t>(std::max(0, n)));
  if (s.size() > 30) s = s.substr(0, 30) + "...";
  return s;
}

// Produces messages such as "'abc' to INT"; the bytes of a binary value are not shown.
[[noreturn]] void conversionError(const Cell &c, const char *target) {
  std::string what;
  switch (c.kind) {
    case ValueKind::Text: what = "'" + shortText(c.p, c.n) + "'"; break;
    case ValueKind::Blob: what = "binary value"; break;
    case ValueKind::Real: what = formatDouble(c.d); break;
    default: what = std::to_string(c.i); break;
  }
  fail(SQLE_CONVERSION_ERROR, what + " to " + target);
}

// Tries the whole trimmed text as a 64-bit integer, then as a double: "12" is an integer, "12.5"
// and 9223372036854775808 (one past the range) are doubles. i means something only when isInt is
// set, since the first attempt may leave the 12 of "12.5" in it; d is set on either success.
bool parseNumber(const char *p, int n, double &d, int64_t &i, bool &isInt) {
  std::string s(p, static_cast<size_t>(n));
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t");
  if (b == std::string::npos) return false;
  s = s.substr(b, e - b + 1);
  const char *first = s.data();
  const char *last = s.data() + s.size();
  // from_chars does not accept a leading plus sign.
  if (*first == '+') ++first;
  auto ri = std::from_chars(first, last, i);
  if (ri.ec == std::errc() && ri.ptr == last) {
    isInt = true;
    d = static_cast<double>(i);
    return true;
  }
  auto rd = std::from_chars(first, last, d);
  // from_chars also reads "inf" and "nan"; isfinite keeps them from passing as numbers.
  if (rd.ec == std::errc() && rd.ptr == last && std::isfinite(d)) {
    isInt = false;
    return true;
  }
  return false;
}

int64_t toInt64(const Cell &c, const char *target) {
  switch (c.kind) {
    case ValueKind::Int: return c.i;
    case ValueKind::Real:
      // The bounds are -2^63 inclusive and 2^63 exclusive, the doubles for which the cast is
      // defined. Written as a negation so that NaN, which fails every comparison, is refused as
      // well.
      if (!(c.d >= -9.2233720368547758e18 && c.d < 9.2233720368547758e18))
        fail(SQLE_OVERFLOW_ERROR, formatDouble(c.d) + " for " + target);
      // Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
      return static_cast<int64_t>(c.d);
    case ValueKind::Text: {
      double d;
      int64_t i;
      bool isInt;
      if (!parseNumber(c.p, c.n, d, i, isInt)) conversionError(c, target);
      if (isInt) return i;
      // A text with a fraction or an exponent goes round again as a Real, so it gets the same
      // range check and truncation: "12.7" gives 12.
      Cell f;
      f.kind = ValueKind::Real;
      f.d = d;
      return toInt64(f, target);
    }
    default: conversionError(c, target);
  }
}

double toDouble(const Cell &c, const char *target) {
  switch (c.kind) {
    // Integers beyond 2^53 may be rounded to the nearest double.
    case ValueKind::Int: return static_cast<double>(c.i);
    case ValueKind::Real: return c.d;
    case ValueKind::Text: {
      double d;
      int64_t i;
      bool isInt;
      if (!parseNumber(c.p, c.n, d, i, isInt)) conversionError(c, target);
      return d;
    }
    default: conversionError(c, target);
  }
}

template <typename T>
T checkedInt(const Cell &c, const char *target) {
  int64_t v = toInt64(c, target);
  // The maximum of a 64-bit unsigned type cast to int64_t is -1, and the general test would refuse
  // every value; an int64_t can only fail here by being negative.
  if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8) {
    if (v < 0) fail(SQLE_OVERFLOW_ERROR, std::to_string(v) + " for " + target);
  } else {
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<int64_t>(std::numeric_limits<T>::max()))
      fail(SQLE_OVERFLOW_ERROR, std::to_string(v) + " for " + target);
  }
  return static_cast<T>(v);
}

/* Text of a cell as the string forms deliver it. */
const char *textOf(const Cell &c, std::string &scratch, int &len) {
  // Numbers are rendered into scratch, while text and bytes are returned where they lie, so the
  // pointer is good only as long as both scratch and the cell's data.
  switch (c.kind) {
    case ValueKind::Int: scratch = std::to_string(c.i); break;
    case ValueKind::Real: scratch = formatDouble(c.d); break;
    default: len = c.n; return c.p ? c.p : "";
  }
  len = static_cast<int>(scratch.size());
  return scratch.data();
}

// The indicator has 16 bits: a length of 40000 is reported as 32767.
int16_t lengthIndicator(int len) { return static_cast<int16_t>(std::min(len, 32767)); }

/* Days since 0000-03-01 (a Wednesday) of a date in the years 1 to 9999: no
 * negative values, so the arithmetic stays in 32 unsigned bits. */
uint32_t daysFromMarch0(unsigned y, unsigned m, unsigned d) {
  // The year is taken to begin in March, so January and February belong to the year before and a
  // leap day comes last, where it shifts no other month.
  y -= m <= 2;
  const unsigned era = y / 400, yoe = y - era * 400;
  // (153 * k + 2) / 5 is the number of days before month k counted from March: 0 for March, 31 for
  // April, 61 for May.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  // 146097 is the number of days in 400 Gregorian years.
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be 1 to 12, as it indexes the table; callers test the month before they ask.
int daysIn(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly count digits and moves p past them. On failure p may already have moved, so
// callers give up and do not try another form from there.
bool digits(const char *&p, const char *end, int count, int &out) {
  out = 0;
  for (int k = 0; k < count; ++k) {
    if (p >= end || !std::isdigit(static_cast<unsigned char>(*p))) return false;
    out = out * 10 + (*p++ - '0');
  }
  return true;
}

// Accepts HH:MM, HH:MM:SS and HH:MM:SS.f with any number of fraction digits. It stops after the
// last character it understands, so the caller has to check that p reached the end. The record is
// written only when all parts are valid.
bool parseTime(const char *&p, const char *end, DateTimeRecord &r) {
  int h, mi, s = 0;
  if (!digits(p, end, 2, h) || p >= end || *p++ != ':' || !digits(p, end, 2, mi)) return false;
  int micro = 0;
  if (p < end && *p == ':') {
    ++p;
    if (!digits(p, end, 2, s)) return false;
    if (p < end && *p == '.') {
      ++p;
      // The first fraction digit is worth 100000 microseconds: ".25" gives 200000 + 50000. After
      // six digits scale is 0 and further ones are read but add nothing.
      int scale = 100000;
      bool any = false;
      while (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
        micro += (*p++ - '0') * scale;
        scale /= 10;
        any = true;
      }
      if (!any) return false;
    }
  }
  if (h > 23 || mi > 59 || s > 59) return false;
  r.hour = static_cast<uint8_t>(h);
  r.minute = static_cast<uint8_t>(mi);
  r.second = static_cast<uint8_t>(s);
  r.microsecond = micro;
  return true;
}

void writeLongRecord(sqlvar &v, const char *p, int n) {
  // u32 array_len, u32 stored_len, u32 untrunc_len, then the bytes.
  auto *base = static_cast<unsigned char *>(v.sqldata);
  // array_len is input, the room the client states; it is read and left as it is. With room for 4
  // and a value of 10 bytes, stored_len becomes 4 and untrunc_len 10.
  uint32_t cap;
  std::memcpy(&cap, base, 4);
  uint32_t stored = std::min<uint32_t>(cap, static_cast<uint32_t>(n));
  std::memcpy(base + 4, &stored, 4);
  uint32_t untrunc = static_cast<uint32_t>(n);
  std::memcpy(base + 8, &untrunc, 4);
  if (stored) std::memcpy(base + 12, p, stored);
}

}  // namespace

// to_chars gives the shortest text that reads back as the same double, with a point whatever the
// locale: 0.1 stays "0.1" and 2.0 becomes "2".
std::string formatDouble(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// Finds the type by searching the declaration for known words, without regard to case. Lengths
// come from the parentheses, and -1 stands for a number that was not given.
SqlType typeOfDeclaration(const std::string &declIn, bool notNull) {
  std::string decl = upper(declIn);
  std::string name;
  int a = -1, b = -1;
  size_t paren = decl.find('(');
  name = decl.substr(0, paren);
  if (paren != std::string::npos) {
    a = std::atoi(decl.c_str() + paren + 1);
    size_t comma = decl.find(',', paren);
    if (comma != std::string::npos) b = std::atoi(decl.c_str() + comma + 1);
  }
  // collapse blanks
  std::string n2;
  // Runs of white space become one blank and leading ones vanish, so that "long   varchar" matches
  // the two-word names below.
  for (char ch : name) {
    if (std::isspace(static_cast<unsigned char>(ch))) {
      if (!n2.empty() && n2.back() != ' ') n2 += ' ';
    } else {
      n2 += ch;
    }
  }
  while (!n2.empty() && n2.back() == ' ') n2.pop_back();
  name = n2;
  // A substring search, so the order of the tests below matters: LONG VARCHAR must come before
  // VARCHAR, BIGINT, SMALLINT and TINYINT before INT, and DATETIME before DATE and TIME. A new
  // name has to go ahead of any shorter one it contains.
  auto has = [&](const char *w) { return name.find(w) != std::string::npos; };
  SqlType t;
  auto set = [&](int type, int len) {
    t.sqltype = static_cast<int16_t>(type);
    // sqllen is 16 bits wide, hence the clamp.
    t.sqllen = static_cast<int16_t>(std::clamp(len, 0, 32767));
  };
  const bool unsignedT = has("UNSIGNED");
  if (name.empty())
    set(DT_LONGVARCHAR, 32767);
  else if (has("LONG VARCHAR") || name == "TEXT" || has("CLOB") || has("LONG NVARCHAR"))
    set(DT_LONGVARCHAR, 32767);
  else if (has("LONG BINARY") || name == "BLOB" || has("IMAGE") || has("LONG VARBINARY"))
    set(DT_LONGBINARY, 32767);
  else if (has("BINARY"))
    set(DT_BINARY, a > 0 ? a : 1);
  else if (has("VARCHAR") || has("CHARACTER VARYING")) {
    // A longer length does not fit sqllen, so VARCHAR(40000) is described as a long value. Without
    // a length the type gets 1.
    if (a > 32767)
      set(DT_LONGVARCHAR, 32767);
    else
      set(DT_VARCHAR, a > 0 ? a : 1);
  } else if (has("CHAR")) {
    if (a > 32767)
      set(DT_LONGVARCHAR, 32767);
    else
      set(DT_FIXCHAR, a > 0 ? a : 1);
  } else if (has("BIGINT"))
    set(unsignedT ? DT_UNSBIGINT : DT_BIGINT, 8);
  else if (has("SMALLINT"))
    set(unsignedT ? DT_UNSSMALLINT : DT_SMALLINT, 2);
  else if (has("TINYINT"))
    set(DT_TINYINT, 1);
  else if (has("INT"))
    set(unsignedT ? DT_UNSINT : DT_INT, 4);
  else if (has("DOUBLE"))
    set(DT_DOUBLE, 8);
  else if (has("FLOAT") || has("REAL"))
    set(DT_FLOAT, 4);
  else if (has("NUMERIC") || has("DECIMAL") || has("MONEY")) {
    // Precision and scale share sqllen, the scale in the upper byte: NUMERIC(10,2) gives 10 + 2 *
    // 256 = 522. Capping the precision at 127, and the scale at the precision, keeps the sum
    // within 32767.
    int p = a > 0 ? std::min(a, 127) : 30;
    // A missing scale is 0 when a precision is given, so NUMERIC(10) is (10,0), while a bare
    // NUMERIC is (30,6).
    int s = b >= 0 ? std::min(b, p) : (a > 0 ? 0 : 6);
    // Tested first because SMALLMONEY also contains MONEY; both ignore numbers in parentheses.
    if (has("SMALLMONEY")) {
      p = 10;
      s = 4;
    } else if (has("MONEY")) {
      p = 19;
      s = 4;
    }
    set(DT_DECIMAL, p | (s << 8));
  } else if (has("TIMESTAMP") || has("DATETIME"))
    set(DT_TIMESTAMP, 26);
  else if (has("DATE"))
    set(DT_DATE, 10);
  else if (has("TIME"))
    set(DT_TIME, 15);
  else if (has("BIT") || has("BOOL"))
    set(DT_BIT, 1);
  else
    set(DT_LONGVARCHAR, 32767);
  if (!notNull) t.sqltype = static_cast<int16_t>(t.sqltype | DT_NULLS_ALLOWED);
  return t;
}

namespace {

inline bool d2(const char *p, int &out) {
  // As unsigned numbers, characters below '0' wrap to huge values, so one comparison with 9
  // refuses everything that is not a digit. The caller guarantees two readable bytes.
  const unsigned a = static_cast<unsigned>(p[0] - '0'), b = static_cast<unsigned>(p[1] - '0');
  if (a > 9 || b > 9) return false;
  out = static_cast<int>(a * 10 + b);
  return true;
}

// In the record the month and the day of the year count from 0, the day of the month from 1 and
// the weekday from Sunday as 0. 2024-03-01 gives month 2, weekday (739251 + 3) % 7 = 5, a Friday,
// and day of year 59 + 0 + 1 = 60.
void fillCalendar(DateTimeRecord &r, int y, int m, int d) {
  static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  r.year = static_cast<uint16_t>(y);
  r.month = static_cast<uint8_t>(m - 1);
  r.day = static_cast<uint8_t>(d);
  // Callers have checked the date: 1 <= y <= 9999, so the count is never negative.
  r.day_of_week = static_cast<uint8_t>(
      (daysFromMarch0(static_cast<unsigned>(y), static_cast<unsigned>(m), static_cast<unsigned>(d)) + 3) % 7);
  r.day_of_year = static_cast<uint16_t>(kBefore[m - 1] + d - 1 + (m > 2 && leap(y) ? 1 : 0));
}

/* The form the engine stores: "YYYY-MM-DD HH:MM:SS[.ffffff]". */
bool parseCanonical(const char *p, int n, DateTimeRecord &r) {
  // The length test comes first because the fixed offsets after it read up to p[18].
  if (n < 19 || p[4] != '-' || p[7] != '-' || p[10] != ' ' || p[13] != ':' || p[16] != ':') return false;
  int c, y2, m, d, h, mi, s;
  if (!d2(p, c) || !d2(p + 2, y2) || !d2(p + 5, m) || !d2(p + 8, d) || !d2(p + 11, h) || !d2(p + 14, mi) ||
      !d2(p + 17, s))
    return false;
  const int y = c * 100 + y2;
  // The month is tested before daysIn, which uses it as an index.
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > daysIn(y, m) || h > 23 || mi > 59 || s > 59) return false;
  int micro = 0;
  if (n > 19) {
    // Takes one to six fraction digits. A longer fraction is refused here and goes to the general
    // parser, which drops what follows the sixth digit.
    if (p[19] != '.' || n == 20 || n > 26) return false;
    int scale = 100000;
    for (int i = 20; i < n; ++i) {
      const unsigned v = static_cast<unsigned>(p[i] - '0');
      if (v > 9) return false;
      micro += static_cast<int>(v) * scale;
      scale /= 10;
    }
  }
  fillCalendar(r, y, m, d);
  r.hour = static_cast<uint8_t>(h);
  r.minute = static_cast<uint8_t>(mi);
  r.second = static_cast<uint8_t>(s);
  r.microsecond = micro;
  return true;
}

}  // namespace

bool parseDateTime(const char *p, int n, DateTimeRecord &r) {
  std::memset(&r, 0, sizeof r);
  // The stored form is tried first by fixed positions; any other spelling falls through to the
  // looser parsing below.
  if (parseCanonical(p, n, r)) return true;
  std::memset(&r, 0, sizeof r);
  const char *end = p + n;
  while (p < end && *p == ' ') ++p;
  while (end > p && end[-1] == ' ') --end;
  // A colon in third place means a time without a date. Year, month and day then stay 0, which is
  // how the other functions recognise such a value.
  if (end - p >= 5 && p[2] == ':') return parseTime(p, end, r) && p == end;
  int y, m, d;
  // The year needs four digits, month and day two each; '-' and '/' both separate them.
  if (!digits(p, end, 4, y) || p >= end || (*p != '-' && *p != '/')) return false;
  ++p;
  if (!digits(p, end, 2, m) || p >= end || (*p != '-' && *p != '/')) return false;
  ++p;
  if (!digits(p, end, 2, d)) return false;
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > daysIn(y, m)) return false;
  // A date alone is complete: the time fields keep the zeros from the memset.
  if (p < end) {
    if (*p != ' ' && *p != 'T') return false;
    ++p;
    if (!parseTime(p, end, r) || p != end) return false;
  }
  fillCalendar(r, y, m, d);
  return true;
}

namespace {
// Writes v as `width` digits (v < 10^width).
char *digits(char *p, unsigned v, int width) {
  // Fills from the right, so unused places become zeros: 7 with width 2 gives "07".
  for (int k = width - 1; k >= 0; --k, v /= 10) p[k] = static_cast<char>('0' + v % 10);
  return p + width;
}
}  // namespace

// Digits written by hand: this runs for every date-time host variable.
std::string formatDateTime(const DateTimeRecord &r, bool dateOnly) {
  char buf[48];
  // Month 0 alone means January, but no real date has year 0 or day 0, so all three at 0 mark a
  // time without a date.
  const bool noDate = r.year == 0 && r.month == 0 && r.day == 0;
  const bool midnight = r.hour == 0 && r.minute == 0 && r.second == 0 && r.microsecond == 0;
  const unsigned usec = static_cast<unsigned>(r.microsecond);
  // The hand-written path has fixed widths and would lose the upper digits of larger values. The
  // month limit is 98 because month + 1 is printed, and a negative microsecond becomes a huge
  // unsigned number and lands here too.
  if (r.year > 9999 || r.month > 98 || r.day > 99 || r.hour > 99 || r.minute > 99 || r.second > 99 ||
      usec > 999999) {
    // Out of the fields' ranges: as printf widens them.
    int len;
    if (noDate)
      len = std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", r.hour, r.minute, r.second);
    else if (dateOnly && midnight)
      return std::string(
          buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", r.year, r.month + 1u, r.day)));
    else
      len = std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", r.year, r.month + 1u, r.day, r.hour,
                          r.minute, r.second);
    if (r.microsecond) len += std::snprintf(buf + len, sizeof buf - static_cast<size_t>(len), ".%06d", r.microsecond);
    return std::string(buf, static_cast<size_t>(len));
  }
  char *p = buf;
  if (!noDate) {
    p = digits(p, r.year, 4);
    *p++ = '-';
    p = digits(p, r.month + 1u, 2);
    *p++ = '-';
    p = digits(p, r.day, 2);
    // dateOnly leaves the time off only at midnight; any other time is printed, so nothing is
    // lost.
    if (dateOnly && midnight) return std::string(buf, p);
    *p++ = ' ';
  }
  p = digits(p, r.hour, 2);
  *p++ = ':';
  p = digits(p, r.minute, 2);
  *p++ = ':';
  p = digits(p, r.second, 2);
  // A fraction is printed only when there is one, and then with six digits: 250000 gives
  // ".250000".
  if (usec) {
    *p++ = '.';
    p = digits(p, usec, 6);
  }
  return std::string(buf, p);
}

namespace {

/* Every conversion, cut and error of writeCell. */
[[gnu::noinline]] bool writeCellFull(const Cell &c, sqlvar &v) {
  // NULL can be told only through the indicator, so a missing one is an error; the data buffer is
  // left untouched.
  if (c.kind == ValueKind::Null) {
    if (!v.sqlind) fail(SQLE_NO_INDICATOR);
    *v.sqlind = -1;
    return false;
  }
  if (v.sqlind) *v.sqlind = 0;
  // With no buffer the client learns through the indicator only that the value is not NULL.
  if (!v.sqldata) return false;
  const int t = v.sqltype & DT_TYPES;
  const int len = v.sqllen;
  char *out = static_cast<char *>(v.sqldata);
  std::string scratch;
  bool cut = false;
  switch (t) {
    case DT_INT: {
      // The bytes are copied with memcpy here and below, because a host variable need not be
      // aligned for its type.
      int32_t x = checkedInt<int32_t>(c, "INT");
      std::memcpy(out, &x, 4);
      break;
    }
    case DT_SMALLINT: {
      int16_t x = checkedInt<int16_t>(c, "SMALLINT");
      std::memcpy(out, &x, 2);
      break;
    }
    case DT_TINYINT: {
      uint8_t x = checkedInt<uint8_t>(c, "TINYINT");
      std::memcpy(out, &x, 1);
      break;
    }
    case DT_BIGINT: {
      int64_t x = toInt64(c, "BIGINT");
      std::memcpy(out, &x, 8);
      break;
    }
    case DT_UNSINT: {
      uint32_t x = checkedInt<uint32_t>(c, "UNSIGNED INT");
      std::memcpy(out, &x, 4);
      break;
    }
    case DT_UNSSMALLINT: {
      uint16_t x = checkedInt<uint16_t>(c, "UNSIGNED SMALLINT");
      std::memcpy(out, &x, 2);
      break;
    }
    case DT_UNSBIGINT: {
      uint64_t x = checkedInt<uint64_t>(c, "UNSIGNED BIGINT");
      std::memcpy(out, &x, 8);
      break;
    }
    case DT_BIT: {
      // Any nonzero integer becomes 1; a fraction is dropped first, so 0.5 gives 0. storedValue is
      // stricter and refuses a 2 for a BIT column.
      uint8_t x = toInt64(c, "BIT") != 0;
      std::memcpy(out, &x, 1);
      break;
    }
    case DT_DOUBLE: {
      double x = toDouble(c, "DOUBLE");
      std::memcpy(out, &x, 8);
      break;
    }
    case DT_FLOAT: {
      float x = static_cast<float>(toDouble(c, "FLOAT"));
      std::memcpy(out, &x, 4);
      break;
    }
    case DT_TIMESTAMP_STRUCT: {
      // 14 bytes are written below, so a smaller stated length is refused; a length of 0 passes.
      if (len != 0 && len < 14) fail(SQLE_INVALID_SQLDA, "date-time variable shorter than 14 bytes");
      DateTimeRecord r;
      if (c.kind != ValueKind::Text || !parseDateTime(c.p, c.n, r)) conversionError(c, "TIMESTAMP");
      std::memcpy(out, &r, 14);
      break;
    }
    case DT_STRING:
    case DT_DATE:
    case DT_TIME:
    case DT_TIMESTAMP: {
      int n;
      const char *p = textOf(c, scratch, n);
      // Not even the terminator fits, so nothing is written; an empty text then does not count as
      // cut.
      if (len <= 0) {
        cut = n > 0;
        if (v.sqlind) *v.sqlind = lengthIndicator(n);
        break;
      }
      // One byte is kept for the terminator: "abcd" in a buffer of 4 is delivered as "abc", counts
      // as cut and puts 4 in the indicator.
      int take = std::min(n, len - 1);
      std::memcpy(out, p, static_cast<size_t>(take));
      out[take] = 0;
      cut = take < n;
      break;
    }
    case DT_FIXCHAR: {
      int n;
      const char *p = textOf(c, scratch, n);
      // Fills the whole buffer without a terminator: "ab" in 5 bytes is followed by three blanks.
      int take = std::min(n, std::max(len, 0));
      std::memcpy(out, p, static_cast<size_t>(take));
      if (len > take) std::memset(out + take, ' ', static_cast<size_t>(len - take));
      cut = take < n;
      break;
    }
    case DT_VARCHAR:
    case DT_BINARY: {
      int n;
      const char *p = textOf(c, scratch, n);
      int take = std::min(n, std::max(len - 2, 0));
      // Too small for the length field itself, so nothing is written and the value counts as cut,
      // even an empty one.
      if (len < 2) {
        cut = true;
        break;
      }
      // With a buffer of 5, "abcd" is delivered as length 3 and "abc".
      uint16_t l = static_cast<uint16_t>(take);
      std::memcpy(out, &l, 2);
      std::memcpy(out + 2, p, static_cast<size_t>(take));
      cut = take < n;
      break;
    }
    case DT_LONGVARCHAR:
    case DT_LONGBINARY: {
      int n;
      const char *p = textOf(c, scratch, n);
      writeLongRecord(v, p, n);
      // The room for a long value comes from its record and not from sqllen; writeLongRecord
      // leaves that field unchanged, so it can be read back to see whether the value was cut.
      uint32_t cap;
      std::memcpy(&cap, out, 4);
      cut = cap < static_cast<uint32_t>(n);
      break;
    }
    default: fail(SQLE_INVALID_SQLDA, "host variable type " + std::to_string(v.sqltype) + " is not supported");
  }
  if (cut && v.sqlind) {
    int full = c.n;
    // c.n describes text and bytes only; the length of a number is that of its rendered text.
    if (c.kind == ValueKind::Int || c.kind == ValueKind::Real) textOf(c, scratch, full);
    *v.sqlind = lengthIndicator(std::max(full, 1));
  }
  return cut;
}

}  // namespace

bool writeCell(const Cell &c, sqlvar &v, bool) {
  // A value that goes over as it is, with nothing to cut and nothing to report, is written here
  // without the frame of the general conversion; everything else takes the full path.
  if (c.kind != ValueKind::Null && v.sqldata) {
    // A conversion that fails later has therefore already set the indicator to 0.
    if (v.sqlind) *v.sqlind = 0;
    char *out = static_cast<char *>(v.sqldata);
    const int t = v.sqltype & DT_TYPES;
    // A value outside 32 bits falls through to the full path, which reports the overflow.
    if (t == DT_INT && c.kind == ValueKind::Int && c.i >= INT32_MIN && c.i <= INT32_MAX) {
      const int32_t x = static_cast<int32_t>(c.i);
      std::memcpy(out, &x, 4);
    } else if (t == DT_DOUBLE && c.kind == ValueKind::Real) {
      std::memcpy(out, &c.d, 8);
    } else if (t == DT_STRING && c.kind == ValueKind::Text && c.p && c.n >= 0 && c.n < v.sqllen) {
      // c.n is below sqllen here, which leaves room for the terminator.
      std::memcpy(out, c.p, static_cast<size_t>(c.n));
      out[c.n] = 0;
    } else if (t == DT_TIMESTAMP_STRUCT && c.kind == ValueKind::Text && (v.sqllen == 0 || v.sqllen >= 14)) {
      DateTimeRecord r;
      // The full path parses again, fails the same way and raises the conversion error.
      if (!parseDateTime(c.p, c.n, r)) return writeCellFull(c, v);
      std::memcpy(out, &r, 14);
    } else {
      return writeCellFull(c, v);
    }
    return false;
  }
  return writeCellFull(c, v);
}

ColumnForm formOfDeclaration(const char *decl) {
  // A column without a declared type takes values as they come. typeOfDeclaration would call it a
  // long text, so this is settled before asking it.
  if (!decl || !*decl) return ColumnForm::Any;
  switch (typeOfDeclaration(decl, false).sqltype & DT_TYPES) {
    case DT_FIXCHAR:
    case DT_VARCHAR:
    case DT_LONGVARCHAR:
    // Names typeOfDeclaration does not know end up here as well, since it describes them as long
    // text.
    case DT_STRING: return ColumnForm::Text;
    case DT_BINARY:
    case DT_LONGBINARY: return ColumnForm::Binary;
    case DT_DATE: return ColumnForm::Date;
    case DT_TIME: return ColumnForm::Time;
    // Numbers need no change of form, and a TIMESTAMP keeps its text as given.
    default: return ColumnForm::Any;
  }
}

void fitToColumn(Value &v, ColumnForm form) {
  switch (form) {
    case ColumnForm::Any: return;
    case ColumnForm::Text:
      // Only the kind changes; the bytes in s stay the same.
      if (v.kind == ValueKind::Blob) v.kind = ValueKind::Text;
      return;
    case ColumnForm::Binary:
      // Text would otherwise take the numeric affinity of "BINARY" declarations.
      if (v.kind == ValueKind::Text) v.kind = ValueKind::Blob;
      return;
    case ColumnForm::Date:
    case ColumnForm::Time: {
      DateTimeRecord r;
      // A value that is no date-time text is left as it is, without an error; storedValue does its
      // own check before it calls this.
      if (v.kind != ValueKind::Text || !parseDateTime(v.s.data(), static_cast<int>(v.s.size()), r)) return;
      if (form == ColumnForm::Date) {
        // A time alone has no date to keep, so it stays as given.
        if (r.year == 0) return;
        // With the time cleared formatDateTime prints the date only: "2024-05-06 07:08:09" becomes
        // "2024-05-06".
        r.hour = r.minute = r.second = 0;
        r.microsecond = 0;
        v.s = formatDateTime(r, true);
      } else {
        // With the date fields at 0 formatDateTime prints the time only: the same value becomes
        // "07:08:09".
        r.year = 0;
        r.month = 0;
        r.day = 0;
        v.s = formatDateTime(r);
      }
      return;
    }
  }
}

StoreType storeTypeOf(const std::string &decl) {
  StoreType st;
  if (decl.empty()) return st;
  const SqlType t = typeOfDeclaration(decl, false);
  st.type = static_cast<int16_t>(t.sqltype & DT_TYPES);
  if (st.type == DT_LONGVARCHAR) {
    // Long text is also the answer for unknown names, so the declaration must really contain a
    // text word; otherwise type 0 leaves values unconverted. VARCHAR(40000) contains CHAR and
    // stays long text.
    const std::string u = upper(decl);
    if (u.find("CHAR") == std::string::npos && u.find("TEXT") == std::string::npos &&
        u.find("CLOB") == std::string::npos)
      st.type = 0;
  }
  // Only a length the declaration names: a bare CHAR or VARCHAR keeps what it is given.
  if ((st.type == DT_VARCHAR || st.type == DT_FIXCHAR) && decl.find('(') != std::string::npos) st.length = t.sqllen;
  return st;
}

// Tells whether a cell can be stored without going through storedValue. A false may be cautious,
// as for an integer in a VARCHAR without a length, and costs only the conversion; a wrong true
// would skip a range check or a cut.
bool keptAsIs(const Cell &c, StoreType st) {
  if (st.type == 0 || c.kind == ValueKind::Null) return true;
  auto within = [&c](int64_t lo, int64_t hi) { return c.i >= lo && c.i <= hi; };
  switch (c.kind) {
    case ValueKind::Int:
      switch (st.type) {
        case DT_BIGINT:
        case DT_DECIMAL: return true;
        case DT_INT: return within(INT32_MIN, INT32_MAX);
        case DT_UNSINT: return within(0, UINT32_MAX);
        case DT_SMALLINT: return within(INT16_MIN, INT16_MAX);
        case DT_UNSSMALLINT: return within(0, UINT16_MAX);
        case DT_TINYINT: return within(0, UINT8_MAX);
        case DT_UNSBIGINT: return c.i >= 0;
        case DT_BIT: return within(0, 1);
        default: return false;
      }
    case ValueKind::Real: return st.type == DT_DOUBLE || st.type == DT_FLOAT || st.type == DT_DECIMAL;
    case ValueKind::Text: {
      if (st.type == DT_VARCHAR || st.type == DT_FIXCHAR || st.type == DT_LONGVARCHAR) {
        const size_t n = static_cast<size_t>(c.n);
        // Each character takes at least one byte, so a text whose bytes fit is accepted without
        // counting characters. Six bytes that form three characters pass for a length of 3 through
        // the second test.
        return st.length <= 0 || n <= static_cast<size_t>(st.length) ||
               characterPrefix(c.p, n, static_cast<size_t>(st.length)) == n;
      }
      DateTimeRecord r;
      // DATE and TIME texts answer false because storedValue may have to trim them.
      return st.type == DT_TIMESTAMP && parseDateTime(c.p, c.n, r);
    }
    default: return st.type == DT_BINARY || st.type == DT_LONGBINARY;
  }
}

// Gives the bytes taken by the first chars characters, so that a cut never splits one. In "héllo"
// two characters end at byte 3, as the é takes two bytes; a text with fewer characters gives n.
size_t characterPrefix(const char *p, size_t n, size_t chars) {
  for (size_t i = 0; i < n; ++i) {
    // A character starts at every byte that is not a UTF-8 continuation byte.
    if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80 && chars-- == 0) return i;
  }
  return n;
}

// Converts a value to what a column of the type is to hold and throws when it does not fit. Text
// is read as a number for numeric columns, so "12" becomes the integer 12 in an INT column.
Value storedValue(const Cell &c, StoreType store) {
  const int16_t type = store.type;
  Value v;
  auto integer = [&v](int64_t i) {
    v.kind = ValueKind::Int;
    v.i = i;
  };
  if (c.kind == ValueKind::Null) return v;
  switch (type) {
    case DT_TINYINT: integer(checkedInt<uint8_t>(c, "TINYINT")); return v;
    case DT_SMALLINT: integer(checkedInt<int16_t>(c, "SMALLINT")); return v;
    case DT_UNSSMALLINT: integer(checkedInt<uint16_t>(c, "UNSIGNED SMALLINT")); return v;
    case DT_INT: integer(checkedInt<int32_t>(c, "INT")); return v;
    case DT_UNSINT: integer(checkedInt<uint32_t>(c, "UNSIGNED INT")); return v;
    case DT_BIGINT: integer(toInt64(c, "BIGINT")); return v;
    case DT_UNSBIGINT: integer(checkedInt<uint64_t>(c, "UNSIGNED BIGINT")); return v;
    // For bool the limits are 0 and 1, so any other integer is an overflow.
    case DT_BIT: integer(checkedInt<bool>(c, "BIT")); return v;
    case DT_DOUBLE:
    case DT_FLOAT:
      v.kind = ValueKind::Real;
      // A FLOAT value keeps its full double precision here; only delivery to a FLOAT host variable
      // narrows it.
      v.d = toDouble(c, type == DT_DOUBLE ? "DOUBLE" : "FLOAT");
      return v;
    case DT_DECIMAL:
      // The text of a number stays as written: the column's affinity keeps its digits.
      if (c.kind == ValueKind::Blob) conversionError(c, "NUMERIC");
      // Called only for its error when the text is no number; the result is dropped and "1.50"
      // goes on as written.
      if (c.kind == ValueKind::Text) toDouble(c, "NUMERIC");
      return Value::of(c);
    case DT_DATE:
    case DT_TIME:
    case DT_TIMESTAMP: {
      const char *name = type == DT_DATE ? "DATE" : type == DT_TIME ? "TIME" : "TIMESTAMP";
      DateTimeRecord r;
      if (c.kind != ValueKind::Text || !parseDateTime(c.p, c.n, r)) conversionError(c, name);
      v = Value::of(c);
      // A DATE column loses the time and a TIME column the date; a TIMESTAMP stays as written once
      // it has parsed.
      if (type != DT_TIMESTAMP) fitToColumn(v, type == DT_DATE ? ColumnForm::Date : ColumnForm::Time);
      return v;
    }
    case DT_FIXCHAR:
    case DT_VARCHAR:
    case DT_LONGVARCHAR:
      v = Value::of(c);
      fitToColumn(v, ColumnForm::Text);
      // Without a length the number goes on as a number. With one it must become text first: 1234
      // for VARCHAR(3) becomes "1234" and is then cut to "123".
      if (store.length > 0 && (v.kind == ValueKind::Int || v.kind == ValueKind::Real)) {
        // The text the column would keep (as SQLite renders a REAL: 15 digits, a whole number with ".0"), so
        // that it can be cut.
        if (v.kind == ValueKind::Int) {
          v.s = std::to_string(v.i);
        } else {
          char buf[32];
          v.s.assign(buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "%.15g", v.d)));
          // %.15g prints 2.0 as "2"; the suffix makes it "2.0". Texts with a point or an exponent,
          // and infinities, are left alone.
          if (std::isfinite(v.d) && v.s.find_first_of(".e") == std::string::npos) v.s += ".0";
        }
        v.kind = ValueKind::Text;
      }
      // The byte count is a cheap first test; the cut itself counts characters.
      if (store.length > 0 && v.s.size() > static_cast<size_t>(store.length))
        v.s.resize(characterPrefix(v.s.data(), v.s.size(), static_cast<size_t>(store.length)));
      return v;
    case DT_BINARY:
    case DT_LONGBINARY:
      v = Value::of(c);
      fitToColumn(v, ColumnForm::Binary);
      return v;
    default: return Value::of(c);
  }
}

// sqln is the number of variables there is room for and sqld the number in use, so sqld may not be
// larger. Null is tested first, before a field is read.
void checkDescriptor(const SQLDA *da) {
  if (!da || std::memcmp(da->sqldaid, "SQLDA", 5) != 0 || da->sqln < 0 || da->sqld < 0 || da->sqld > da->sqln)
    fail(SQLE_INVALID_SQLDA, "the descriptor is not a valid SQLDA");
}

Value readVar(const sqlvar &v) {
  Value out;
  // A negative indicator means NULL whatever the buffer holds, and so does a missing buffer.
  if ((v.sqlind && *v.sqlind < 0) || !v.sqldata) return out;
  const char *p = static_cast<const char *>(v.sqldata);
  const int len = v.sqllen;
  auto text = [&](const char *q, size_t n) {
    out.kind = ValueKind::Text;
    out.s.assign(q, n);
  };
  switch (v.sqltype & DT_TYPES) {
    case DT_INT: {
      int32_t x;
      std::memcpy(&x, p, 4);
      out.kind = ValueKind::Int;
      out.i = x;
      break;
    }
    case DT_SMALLINT: {
      int16_t x;
      std::memcpy(&x, p, 2);
      out.kind = ValueKind::Int;
      out.i = x;
      break;
    }
    case DT_TINYINT: {
      uint8_t x;
      std::memcpy(&x, p, 1);
      out.kind = ValueKind::Int;
      out.i = x;
      break;
    }
    case DT_BIGINT: {
      int64_t x;
      std::memcpy(&x, p, 8);
      out.kind = ValueKind::Int;
      out.i = x;
      break;
    }
    case DT_UNSINT: {
      uint32_t x;
      std::memcpy(&x, p, 4);
      out.kind = ValueKind::Int;
      out.i = x;
      break;
    }
    case DT_UNSSMALLINT: {
      uint16_t x;
      std::memcpy(&x, p, 2);
      out.kind = ValueKind::Int;
      out.i = x;
      break;
    }
    case DT_UNSBIGINT: {
      uint64_t x;
      std::memcpy(&x, p, 8);
      // Value keeps integers as int64_t, so the upper half of the unsigned range is refused and
      // does not turn negative.
      if (x > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        fail(SQLE_OVERFLOW_ERROR, std::to_string(x) + " for BIGINT");
      out.kind = ValueKind::Int;
      out.i = static_cast<int64_t>(x);
      break;
    }
    case DT_BIT:
      out.kind = ValueKind::Int;
      out.i = *p != 0;
      break;
    case DT_DOUBLE: {
      double x;
      std::memcpy(&x, p, 8);
      out.kind = ValueKind::Real;
      out.d = x;
      break;
    }
    case DT_FLOAT: {
      float x;
      std::memcpy(&x, p, 4);
      out.kind = ValueKind::Real;
      out.d = x;
      break;
    }
    case DT_STRING:
    case DT_DATE:
    case DT_TIME:
    case DT_TIMESTAMP: {
      // The length bounds the search, so a buffer without a terminator is not read past its end;
      // when no length is stated the bound is 32767.
      size_t n = strnlen(p, len > 0 ? static_cast<size_t>(len) : 32767u);
      DateTimeRecord r;
      // The date types are brought to the stored form, so "2024/05/06" becomes "2024-05-06". A
      // DT_STRING, or a text that does not parse, goes on as the client wrote it.
      if ((v.sqltype & DT_TYPES) != DT_STRING && parseDateTime(p, static_cast<int>(n), r)) {
        out.kind = ValueKind::Text;
        out.s = formatDateTime(r, (v.sqltype & DT_TYPES) == DT_DATE);
      } else {
        text(p, n);
      }
      break;
    }
    // The whole buffer is the value, trailing blanks included.
    case DT_FIXCHAR: text(p, static_cast<size_t>(std::max(len, 0))); break;
    case DT_VARCHAR:
    case DT_BINARY: {
      uint16_t n;
      std::memcpy(&n, p, 2);
      // Two bytes of the buffer hold the length, so a variable of 10 bytes can carry at most 8.
      if (len > 0 && n > len - 2) fail(SQLE_INVALID_SQLDA, "length field exceeds the variable");
      if ((v.sqltype & DT_TYPES) == DT_BINARY)
        out.kind = ValueKind::Blob, out.s.assign(p + 2, n);
      else
        text(p + 2, n);
      break;
    }
    case DT_LONGVARCHAR:
    case DT_LONGBINARY: {
      uint32_t cap, stored;
      std::memcpy(&cap, p, 4);
      std::memcpy(&stored, p + 4, 4);
      // The record's own room limits how many bytes may be read from it.
      if (stored > cap) fail(SQLE_INVALID_SQLDA, "stored length exceeds the variable");
      out.kind = (v.sqltype & DT_TYPES) == DT_LONGBINARY ? ValueKind::Blob : ValueKind::Text;
      out.s.assign(p + 12, stored);
      break;
    }
    case DT_TIMESTAMP_STRUCT: {
      DateTimeRecord r;
      std::memcpy(&r, p, 14);
      const bool noDate = r.year == 0 && r.month == 0 && r.day == 0;
      // The record comes from the client, so its fields are checked before they are formatted. The
      // month counts from 0, hence 11 as its limit and month + 1 for daysIn, which is reached only
      // once the month is in range. A record without a date passes as a time.
      bool ok = r.hour <= 23 && r.minute <= 59 && r.second <= 59 && r.microsecond >= 0 && r.microsecond < 1000000;
      if (!noDate)
        ok = ok && r.year >= 1 && r.year <= 9999 && r.month <= 11 && r.day >= 1 && r.day <= daysIn(r.year, r.month + 1);
      if (!ok) fail(SQLE_CONVERSION_ERROR, "invalid date-time record");
      out.kind = ValueKind::Text;
      out.s = formatDateTime(r);
      break;
    }
    case DT_VARIABLE: {
      size_t n = strnlen(p, len > 0 ? static_cast<size_t>(len) : 128u);
      // The kind keeps this apart from an ordinary text with the same bytes.
      out.kind = ValueKind::Variable;
      out.s.assign(p, n);
      break;
    }
    default: fail(SQLE_INVALID_SQLDA, "host variable type " + std::to_string(v.sqltype) + " is not supported");
  }
  return out;
}

// Reals get 15 significant digits, unlike the shortest exact form of formatDouble: 0.1 + 0.2 gives
// "0.3" here and "0.30000000000000004" there.
std::string Value::asText() const {
  switch (kind) {
    case Null: return {};
    case Int: return std::to_string(i);
    case Real: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.15g", d);
      return buf;
    }
    default: return s;
  }
}

// Values of different kinds are never equal, so the integer 1 differs from the real 1.0. Two NULLs
// are equal, unlike in SQL.
bool Value::operator==(const Value &o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Null: return true;
    case Int: return i == o.i;
    case Real: return d == o.d;
    default: return s == o.s;
  }
}

namespace {

enum class Affinity { Integer, Real, Text, Blob, Any };

// Searches for words in order, so "varbit" has to be caught with the binary names before "bit"
// makes it an integer. An unknown or empty declaration gives Any.
Affinity affinityOf(std::string_view declared) {
  std::string t(declared);
  for (auto &ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  auto has = [&](const char *w) { return t.find(w) != std::string::npos; };
  if (has("binary") || has("blob") || has("image") || has("varbit")) return Affinity::Blob;
  if (has("char") || has("text") || has("clob") || has("date") || has("time") || has("xml") || has("uniqueidentifier"))
    return Affinity::Text;
  if (has("bit") || has("int")) return Affinity::Integer;
  if (has("double") || has("float") || has("real") || has("numeric") || has("decimal") || has("money"))
    return Affinity::Real;
  return Affinity::Any;
}

bool parseNumberText(const std::string &s, Value &out) {
  // Needed because strtoll would stop at once on the terminator and the empty text would pass as
  // 0.
  if (s.empty()) return false;
  char *end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  // The text is a number only when it was used up to its end: "12" is an integer, "1.5" stops at
  // the point and goes to strtod, and "12x" is refused by both.
  if (*end == '\0') {
    out = Value::integer(v);
    return true;
  }
  double d = std::strtod(s.c_str(), &end);
  if (*end == '\0') {
    out = Value::real(d);
    return true;
  }
  return false;
}

}  // namespace

// Moves a value toward the declared type where it can; a text that is no number comes back
// unchanged, where storedValue would throw.
Value coerce(Value v, std::string_view declaredType) {
  if (v.isNull()) return v;
  switch (affinityOf(declaredType)) {
    case Affinity::Integer: {
      if (v.kind == Value::Int) return v;
      // Rounds to the nearest integer, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
      // toInt64 cuts the fraction instead.
      if (v.kind == Value::Real) return Value::integer(static_cast<int64_t>(std::llround(v.d)));
      Value n;
      if (parseNumberText(v.s, n))
        return n.kind == Value::Int ? n : Value::integer(static_cast<int64_t>(std::llround(n.d)));
      return v;
    }
    case Affinity::Real: {
      if (v.kind == Value::Real) return v;
      if (v.kind == Value::Int) return Value::real(static_cast<double>(v.i));
      Value n;
      // A text with an integer in it still becomes a real, so "3" gives 3.0.
      if (parseNumberText(v.s, n)) return n.kind == Value::Real ? n : Value::real(static_cast<double>(n.i));
      return v;
    }
    // Text and bytes turn into each other unchanged, so only the kind moves.
    case Affinity::Text:
      // Numbers are rendered through asText, so a real keeps 15 digits at most.
      if (v.kind == Value::Int || v.kind == Value::Real) return Value::text(v.asText());
      v.kind = Value::Text;
      return v;
    case Affinity::Blob:
      if (v.kind == Value::Int || v.kind == Value::Real) return Value::blob(v.asText());
      v.kind = Value::Blob;
      return v;
    case Affinity::Any: return v;
  }
  return v;
}

}  // namespace dblib
