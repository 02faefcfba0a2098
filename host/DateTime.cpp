// Date and time arithmetic on the host's day count. The calendar is the
// proleptic Gregorian one from year 1 to 9999.
#include "host/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "host/Text.h"

namespace host {

namespace {

// Converts between calendar fields, TDateTime values, TTimeStamp pairs and fixed text forms.
// Encoding counts days with DaysFromCivilStart and shifts them by DateDelta; decoding and
// formatting go through DateTimeToTimeStamp, which rounds to a whole millisecond before it splits
// day from time, and dates then pass to CivilFromDays. Text input runs through TryParse, which
// leaves range checks to the Try encoders. Before day 0 the time fraction is subtracted from the
// day, so TimeStampToDateTime and TryParse look at the sign when they join the two parts.
constexpr int kMonthDays[2][13] = {{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Days from 0001-01-01 to the given date (valid input).
int64_t DaysFromCivilStart(int y, int m, int d) {
  // The leap-day terms count finished years, hence y - 1. For 2000-03-01, yy is 1999 and days is
  // 729635 + 499 - 19 + 4 = 730119; January and the leap February add 60, giving 730179.
  int64_t yy = y - 1;
  int64_t days = yy * 365 + yy / 4 - yy / 100 + yy / 400;
  bool leap = IsLeapYear(y);
  for (int i = 1; i < m; ++i) days += kMonthDays[leap][i];
  return days + d - 1;
}

// Inverse of the above; DayNumber counts from 0 = 0001-01-01.
void CivilFromDays(int64_t DayNumber, int& y, int& m, int& d) {
  // 400-year cycles of 146097 days.
  int64_t n = DayNumber;
  int64_t y400 = n / 146097;
  n %= 146097;
  int64_t y100 = n / 36524;
  // On the last day of a 400-year cycle n is 146096, which divides to 4 because the fourth century
  // is one day longer. Without the clamp 0400-12-31 would land in a fifth century.
  if (y100 == 4) y100 = 3;
  n -= y100 * 36524;
  int64_t y4 = n / 1461;
  n %= 1461;
  int64_t y1 = n / 365;
  // Same clamp for the last day of a leap year: n = 1460 divides to 4, and taking 3 leaves n =
  // 365, the 366th day of the fourth year.
  if (y1 == 4) y1 = 3;
  n -= y1 * 365;
  y = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  bool leap = IsLeapYear(y);
  m = 1;
  while (n >= kMonthDays[leap][m]) {
    n -= kMonthDays[leap][m];
    ++m;
  }
  d = static_cast<int>(n) + 1;
}

[[noreturn]] void InvalidDate() { throw EConvertError("Invalid argument to date encode"); }
[[noreturn]] void InvalidTime() { throw EConvertError("Invalid argument to time encode"); }

}  // namespace

bool IsLeapYear(int Year) { return (Year % 4 == 0) && ((Year % 100 != 0) || (Year % 400 == 0)); }

int DaysInAMonth(int Year, int Month) {
  if (Month < 1 || Month > 12) return 0;
  return kMonthDays[IsLeapYear(Year)][Month];
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date) {
  // Date is written only on success. TryParse counts on that: its day must still be 0 when it
  // falls back to a time alone.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInAMonth(Year, Month)) return false;
  // The + 1 turns the zero-based count into a stamp day number: 730179 + 1 - 693594 = 36586 for
  // 2000-03-01.
  Date = static_cast<double>(DaysFromCivilStart(Year, Month, Day) + 1 - DateDelta);
  return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999) return false;
  Time = (Hour * 3600000.0 + Min * 60000.0 + Sec * 1000.0 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime r;
  if (!TryEncodeDate(Year, Month, Day, r)) InvalidDate();
  return r;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime r;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, r)) InvalidTime();
  return r;
}

void DecodeDate(TDateTime Date, int& Year, int& Month, int& Day) {
  TTimeStamp ts = DateTimeToTimeStamp(Date);
  // Day 0 is also what DateTimeToTimeStamp returns for values it refuses, so those decode to zeros
  // just like days before 0001-01-01.
  if (ts.Date <= 0 || !std::isfinite(Date)) {
    Year = Month = Day = 0;
    return;
  }
  CivilFromDays(ts.Date - 1, Year, Month, Day);
}

void DecodeTime(TDateTime Time, int& Hour, int& Min, int& Sec, int& MSec) {
  if (!std::isfinite(Time)) {
    Hour = Min = Sec = MSec = 0;
    return;
  }
  int32_t ms = DateTimeToTimeStamp(Time).Time;
  Hour = ms / 3600000;
  ms %= 3600000;
  Min = ms / 60000;
  ms %= 60000;
  Sec = ms / 1000;
  MSec = ms % 1000;
}

int DayOfWeek(TDateTime Date) {
  int32_t d = DateTimeToTimeStamp(Date).Date;  // day 1 (0001-01-01) was a Monday
  // Adding 7 keeps the remainder from going negative for day numbers below 0. Day 693594
  // (1899-12-30) leaves 6 and yields 7, a Saturday.
  return static_cast<int>(((d % 7) + 7) % 7) + 1;
}

TTimeStamp DateTimeToTimeStamp(TDateTime DateTime) {
  TTimeStamp r;
  if (!std::isfinite(DateTime) || std::fabs(DateTime) > 4.0e6) {
    r.Date = 0;  // outside the calendar: an invalid stamp
    return r;
  }
  // Rounding comes before the split so that a value a hair under midnight carries into the next
  // day: 1.9999999999 becomes 172800000 ms, which is day 2 at 0 ms.
  int64_t ms = std::llround(DateTime * MSecsPerDay);
  int64_t days = ms / MSecsPerDay;  // truncates toward zero, as the day part does
  r.Date = static_cast<int32_t>(DateDelta + days);
  // For -1.25, ms is -108000000: days is -1 and the magnitude leaves 21600000, which is 06:00.
  r.Time = static_cast<int32_t>((ms < 0 ? -ms : ms) % MSecsPerDay);
  return r;
}

TDateTime TimeStampToDateTime(const TTimeStamp& TimeStamp) {
  if (TimeStamp.Time < 0 || TimeStamp.Time >= MSecsPerDay || TimeStamp.Date <= 0)
    throw EConvertError(Format("'%d.%d' is not a valid timestamp", TimeStamp.Date, TimeStamp.Time));
  double days = static_cast<double>(TimeStamp.Date - DateDelta);
  double frac = static_cast<double>(TimeStamp.Time) / MSecsPerDay;
  // Day 693593 at 21600000 ms gives -1 - 0.25 = -1.25. Adding would give -0.75, which reads back
  // as 18:00 on day 0.
  return days < 0 ? days - frac : days + frac;
}

double TimeStampToMSecs(const TTimeStamp& TimeStamp) {
  if (TimeStamp.Time < 0 || TimeStamp.Time >= MSecsPerDay || TimeStamp.Date <= 0)
    throw EConvertError(Format("'%d.%d' is not a valid timestamp", TimeStamp.Date, TimeStamp.Time));
  return static_cast<double>(TimeStamp.Date) * MSecsPerDay + TimeStamp.Time;
}

TTimeStamp MSecsToTimeStamp(double MSecs) {
  // The largest day number is that of 9999-12-31.
  constexpr double kMax = 3652059.0 * MSecsPerDay + MSecsPerDay;
  // Day numbers start at 1, so one full day is the lowest valid count. The range is checked before
  // the cast to int64_t, which then drops any fraction of a millisecond.
  if (!std::isfinite(MSecs) || MSecs < MSecsPerDay || MSecs >= kMax)
    throw EConvertError(Format("'%s' is not a valid timestamp", FloatToStr(MSecs)));
  int64_t ms = static_cast<int64_t>(MSecs);
  TTimeStamp r;
  r.Date = static_cast<int32_t>(ms / MSecsPerDay);
  r.Time = static_cast<int32_t>(ms % MSecsPerDay);
  return r;
}

TDateTime Now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  int64_t ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  // A leap second can set tm_sec to 60, which EncodeTime would reject with an exception, so it is
  // held at 59.
  return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
         EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, static_cast<int>(ms % 1000));
}

TDateTime Date() { return std::floor(Now()); }
TDateTime Time() {
  // One reading serves both terms; two calls to Now could fall on either side of midnight.
  TDateTime n = Now();
  return n - std::floor(n);
}

std::string DateToStr(TDateTime Date) {
  int y, m, d;
  DecodeDate(Date, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::string TimeToStr(TDateTime Time) {
  int h, n, s, ms;
  DecodeTime(Time, h, n, s, ms);
  char buf[32];
  if (ms != 0)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", h, n, s, ms);
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, n, s);
  return buf;
}

std::string DateTimeToStr(TDateTime DateTime) {
  std::string r = DateToStr(DateTime);
  // Tests the rounded milliseconds, so a time that rounds to midnight prints as a date alone.
  if (DateTimeToTimeStamp(DateTime).Time != 0) r += " " + TimeToStr(DateTime);
  return r;
}

namespace {

// Reads up to MaxDigits digits at S[i]; false when there is none.
bool Digits(std::string_view S, size_t& i, int MinDigits, int MaxDigits, int& Value) {
  // i stays behind the digits read even when the result is false, so a caller that tries another
  // form must restore it.
  int n = 0;
  Value = 0;
  while (i < S.size() && n < MaxDigits && S[i] >= '0' && S[i] <= '9') {
    Value = Value * 10 + (S[i] - '0');
    ++i;
    ++n;
  }
  return n >= MinDigits;
}

bool ParseDate(std::string_view S, size_t& i, TDateTime& Value) {
  int y, m, d;
  if (!Digits(S, i, 1, 4, y) || i >= S.size() || S[i] != '-') return false;
  ++i;
  if (!Digits(S, i, 1, 2, m) || i >= S.size() || S[i] != '-') return false;
  ++i;
  if (!Digits(S, i, 1, 2, d)) return false;
  return TryEncodeDate(y, m, d, Value);
}

bool ParseTime(std::string_view S, size_t& i, TDateTime& Value) {
  int h, n, s = 0, ms = 0;
  if (!Digits(S, i, 1, 2, h) || i >= S.size() || S[i] != ':') return false;
  ++i;
  if (!Digits(S, i, 1, 2, n)) return false;
  if (i < S.size() && S[i] == ':') {
    ++i;
    if (!Digits(S, i, 1, 2, s)) return false;
    if (i < S.size() && S[i] == '.') {
      ++i;
      size_t start = i;
      if (!Digits(S, i, 1, 3, ms)) return false;
      // Scales short fractions to milliseconds: ".5" reads 5 from one digit and two rounds make it
      // 500, while ".05" becomes 50.
      for (size_t k = i - start; k < 3; ++k) ms *= 10;
      while (i < S.size() && S[i] >= '0' && S[i] <= '9') ++i;  // finer digits are dropped
    }
  }
  return TryEncodeTime(h, n, s, ms, Value);
}

enum class Want { Date, Time, Both };

bool TryParse(std::string_view Text, Want W, TDateTime& Value) {
  std::string t = Trim(Text);
  std::string_view S = t;
  size_t i = 0;
  TDateTime d = 0, tm = 0;
  bool haveDate = false;
  if (W != Want::Time) {
    size_t save = i;
    // ParseDate may stop midway. With Want::Both, "12:30" is read up to the colon, then i goes
    // back to 0 for ParseTime.
    if (ParseDate(S, i, d))
      haveDate = true;
    else
      i = save;
  }
  if (haveDate && i < S.size() && (S[i] == ' ' || S[i] == 'T') && W != Want::Date) {
    while (i < S.size() && (S[i] == ' ' || S[i] == 'T')) ++i;
    if (!ParseTime(S, i, tm)) return false;
  } else if (!haveDate) {
    if (W == Want::Date || !ParseTime(S, i, tm)) return false;
  }
  // Leftover text fails the whole parse; this is also what refuses a date followed by a time under
  // Want::Date.
  if (i != S.size()) return false;
  Value = d < 0 ? d - tm : d + tm;
  return true;
}

}  // namespace

bool TryStrToDateTime(std::string_view S, TDateTime& Value) { return TryParse(S, Want::Both, Value); }

TDateTime StrToDate(std::string_view S) {
  TDateTime v;
  if (!TryParse(S, Want::Date, v)) throw EConvertError(Format("'%s' is not a valid date", S));
  return v;
}

TDateTime StrToTime(std::string_view S) {
  TDateTime v;
  if (!TryParse(S, Want::Time, v)) throw EConvertError(Format("'%s' is not a valid time", S));
  return v;
}

TDateTime StrToDateTime(std::string_view S) {
  TDateTime v;
  if (!TryParse(S, Want::Both, v)) throw EConvertError(Format("'%s' is not a valid date and time", S));
  return v;
}

}  // namespace host
