// The date-time record that DBLIB exchanges for fetch type 390 (DT_TIMESTAMP_STRUCT) and its
// conversions to and from the host's date-time (days since 1899-12-30 as a double). Row slots and
// host-variable slots of date, time and date-time columns hold this record as it stands here.
#pragma once

#include <cstdint>

#include "host/DateTime.h"

namespace qor {

// 14 bytes, packed, little-endian:
//   0  uint16 year            6  uint8 day of the month, 1 to 31
//   2  uint8  month, 0 = Jan  7  uint8 hour, 0 to 23
//   3  uint8  day of week,    8  uint8 minute
//             0 = Sunday      9  uint8 second
//   4  uint16 day of year,   10  int32 microsecond
//             0 = 1 January
#pragma pack(push, 1)
struct Tsqldatetime {
  uint16_t year;
  uint8_t month;
  uint8_t day_of_week;
  uint16_t day_of_year;
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  int32_t microsecond;
};
#pragma pack(pop)
static_assert(sizeof(Tsqldatetime) == 14, "the record is exchanged byte for byte with DBLIB");

// The record as a host date-time. An invalid date part gives the day 1899-12-30, an invalid time
// part midnight; day of week and day of year are not read.
host::TDateTime GetAsaTimeStamp(const Tsqldatetime& Record);

// Fills the record from Value. The date fields stay 0 for a value on the day 1899-12-30 unless
// DateAlways is set (date columns always carry their date). A value outside the years 1 to 9999
// (or not a number) leaves the whole record 0.
void PutAsaTimeStamp(bool DateAlways, host::TDateTime Value, Tsqldatetime& Record);

}  // namespace qor
