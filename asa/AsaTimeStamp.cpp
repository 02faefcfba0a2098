// Conversions between the DBLIB date-time record and the host's date-time.
#include "asa/AsaTimeStamp.h"

#include <cmath>
#include <cstring>

namespace qor {

namespace {

// First and last day the host's calendar covers (0001-01-01 and 9999-12-31 23:59:59.999).
constexpr double kFirstDay = -693593.0;
constexpr double kEndOfLastDay = 2958466.0;

int DaysBeforeMonth(int Year, int Month) {
  int Days = 0;
  for (int M = 1; M < Month; ++M) Days += host::DaysInAMonth(Year, M);
  return Days;
}

}  // namespace

host::TDateTime GetAsaTimeStamp(const Tsqldatetime& Record) {
  const int Year = Record.year;
  const int Month = Record.month;
  const int Day = Record.day;
  // The encoders check every field themselves; a part with a field out of range counts as 0.
  host::TDateTime D = 0;
  if (!host::TryEncodeDate(Year, Month + 1, Day, D)) D = 0;
  host::TDateTime T = 0;
  // A negative microsecond count is no time of day either: it is refused like any other bad field.
  const int32_t MSec = Record.microsecond / 1000;
  if (!host::TryEncodeTime(Record.hour, Record.minute, Record.second, MSec, T)) T = 0;
  return D >= 0 ? D + T : D - T;
}

void PutAsaTimeStamp(bool DateAlways, host::TDateTime Value, Tsqldatetime& Record) {
  std::memset(&Record, 0, sizeof Record);
  if (!std::isfinite(Value) || Value < kFirstDay || Value >= kEndOfLastDay) return;
  int Hour = 0, Min = 0, Sec = 0, MSec = 0;
  host::DecodeTime(Value, Hour, Min, Sec, MSec);
  Record.hour = static_cast<uint8_t>(Hour);
  Record.minute = static_cast<uint8_t>(Min);
  Record.second = static_cast<uint8_t>(Sec);
  Record.microsecond = MSec * 1000;
  if (!DateAlways && std::trunc(Value) == 0) return;  // a pure time value carries no date
  int Year = 0, Month = 0, Day = 0;
  host::DecodeDate(Value, Year, Month, Day);
  Record.year = static_cast<uint16_t>(Year);
  Record.month = static_cast<uint8_t>(Month - 1);
  Record.day_of_week = static_cast<uint8_t>(host::DayOfWeek(Value) - 1);
  Record.day_of_year = static_cast<uint16_t>(DaysBeforeMonth(Year, Month) + Day - 1);
  Record.day = static_cast<uint8_t>(Day);
}

}  // namespace qor
