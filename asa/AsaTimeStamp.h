// The date-time record that DBLIB exchanges for fetch type 390 (DT_TIMESTAMP_STRUCT) and its
// conversions to and from the host's date-time (days since 1899-12-30 as a double). Row slots and
// host-variable slots of date, time and date-time columns hold this record as it stands here.
#pragma once

#include <cstdint>

#include "dblib/dblib.h"
#include "host/DateTime.h"

namespace qor {

// The record of dblib/dblib.h, shared with the engine: 14 bytes, packed, little-endian
// (year, month 0 = January, day of week 0 = Sunday, day of year 0 = 1 January, day of
// the month, hour, minute, second, microsecond).
using Tsqldatetime = ::SQLDATETIME;

// The record as a host date-time. An invalid date part gives the day 1899-12-30, an invalid time
// part midnight; day of week and day of year are not read.
host::TDateTime GetAsaTimeStamp(const Tsqldatetime& Record);

// Fills the record from Value. The date fields stay 0 for a value on the day 1899-12-30 unless
// DateAlways is set (date columns always carry their date). A value outside the years 1 to 9999
// (or not a number) leaves the whole record 0.
void PutAsaTimeStamp(bool DateAlways, host::TDateTime Value, Tsqldatetime& Record);

}  // namespace qor
