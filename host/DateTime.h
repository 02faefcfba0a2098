// Date and time of the host environment. A TDateTime is a double counting days
// since 1899-12-30 00:00; its fraction is the time of day. Days before that
// date are negative and their fraction still counts forward from midnight
// (-1.25 is 1899-12-29 06:00). A TTimeStamp splits the same instant into a day
// number (days since 0001-01-01, plus one) and milliseconds since midnight.
// Text forms are fixed: "yyyy-mm-dd" and "hh:nn:ss" (".zzz" when not zero).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/Exceptions.h"

namespace host {

using TDateTime = double;

struct TTimeStamp {
  int32_t Time = 0;  // milliseconds since midnight
  int32_t Date = 0;  // one plus the number of days since 0001-01-01
};

inline constexpr int32_t HoursPerDay = 24;
inline constexpr int32_t MinsPerDay = 24 * 60;
inline constexpr int32_t SecsPerDay = MinsPerDay * 60;
inline constexpr int32_t MSecsPerDay = SecsPerDay * 1000;
// Day number of 1899-12-30 in the TTimeStamp count.
inline constexpr int32_t DateDelta = 693594;

bool IsLeapYear(int Year);
int DaysInAMonth(int Year, int Month);  // 0 for an invalid month

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time);
TDateTime EncodeDate(int Year, int Month, int Day);          // EConvertError when invalid
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);  // EConvertError when invalid
void DecodeDate(TDateTime Date, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Time, int& Hour, int& Min, int& Sec, int& MSec);
int DayOfWeek(TDateTime Date);  // 1 = Sunday ... 7 = Saturday

TTimeStamp DateTimeToTimeStamp(TDateTime DateTime);
TDateTime TimeStampToDateTime(const TTimeStamp& TimeStamp);  // EConvertError when invalid
double TimeStampToMSecs(const TTimeStamp& TimeStamp);        // EConvertError when invalid
TTimeStamp MSecsToTimeStamp(double MSecs);                   // EConvertError when not positive

TDateTime Now();
TDateTime Date();
TDateTime Time();

std::string DateToStr(TDateTime Date);          // "2000-01-31"
std::string TimeToStr(TDateTime Time);          // "18:05:00", "18:05:00.250"
std::string DateTimeToStr(TDateTime DateTime);  // date, then " " and the time unless midnight
// Accept the forms above ("yyyy-mm-dd", "hh:nn[:ss[.zzz]]", both separated by
// a blank or 'T'); EConvertError otherwise.
TDateTime StrToDate(std::string_view S);
TDateTime StrToTime(std::string_view S);
TDateTime StrToDateTime(std::string_view S);
bool TryStrToDateTime(std::string_view S, TDateTime& Value);

}  // namespace host
