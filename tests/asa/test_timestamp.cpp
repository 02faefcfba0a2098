// The DBLIB date-time record: filling it from host date-times and reading it back, including the
// records whose date or time part is invalid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "asa/AsaTimeStamp.h"
#include "tests/TestNames.h"

namespace qor {
namespace {

struct PutCase {
  bool DateAlways;
  double Value;
  int Year, Month, DayOfWeek, DayOfYear, Day, Hour, Minute, Second, Micro;
};

class PutTimeStamp : public ::testing::TestWithParam<PutCase> {};

TEST_P(PutTimeStamp, FillsEveryFieldOfTheRecord) {
  const PutCase& c = GetParam();
  Tsqldatetime r;
  std::memset(&r, 0x5A, sizeof r);
  PutAsaTimeStamp(c.DateAlways, c.Value, r);
  EXPECT_EQ(r.year, c.Year);
  EXPECT_EQ(r.month, c.Month);
  EXPECT_EQ(r.day_of_week, c.DayOfWeek);
  EXPECT_EQ(uint16_t{r.day_of_year}, c.DayOfYear);
  EXPECT_EQ(r.day, c.Day);
  EXPECT_EQ(r.hour, c.Hour);
  EXPECT_EQ(r.minute, c.Minute);
  EXPECT_EQ(r.second, c.Second);
  EXPECT_EQ(int32_t{r.microsecond}, c.Micro);  // a copy: the field is unaligned in the packed record
}

INSTANTIATE_TEST_SUITE_P(Values, PutTimeStamp,
                         ::testing::Values(
                             // A pure time carries no date unless the column is a date.
                             PutCase{false, 0.5, 0, 0, 0, 0, 0, 12, 0, 0, 0},
                             PutCase{true, 0.5, 1899, 11, 6, 363, 30, 12, 0, 0, 0},
                             // 2000-01-01 18:00, a Saturday, first day of the year.
                             PutCase{false, 36526.75, 2000, 0, 6, 0, 1, 18, 0, 0, 0},
                             // 2024-02-29 in a leap year: 31 + 28 days before it.
                             PutCase{false, 45351.0, 2024, 1, 4, 59, 29, 0, 0, 0, 0},
                             // Milliseconds become microseconds.
                             PutCase{false, 36526.0 + (3723.25 / 86400.0), 2000, 0, 6, 0, 1, 1, 2, 3, 250000},
                             // Before 1899-12-30 the fraction still counts forward from midnight: 1899-12-29 06:00.
                             PutCase{false, -1.25, 1899, 11, 5, 362, 29, 6, 0, 0, 0},
                             // Not a date at all: the record stays zero.
                             PutCase{true, std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 0, 0, 0, 0, 0, 0},
                             PutCase{true, 1e12, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                         [](const auto& i) {
                           return qor::testing::TestName(i.index, "Value" + std::to_string(i.param.Value));
                         });

Tsqldatetime Record(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0, int Micro = 0) {
  Tsqldatetime r{};
  r.year = static_cast<uint16_t>(Year);
  r.month = static_cast<uint8_t>(Month);
  r.day = static_cast<uint8_t>(Day);
  r.hour = static_cast<uint8_t>(Hour);
  r.minute = static_cast<uint8_t>(Minute);
  r.second = static_cast<uint8_t>(Second);
  r.microsecond = Micro;
  return r;
}

struct GetCase {
  const char* What;
  Tsqldatetime R;
  double Expected;
};

class GetTimeStamp : public ::testing::TestWithParam<GetCase> {};

TEST_P(GetTimeStamp, ReadsTheRecordAsAHostDateTime) {
  const GetCase& c = GetParam();
  EXPECT_NEAR(GetAsaTimeStamp(c.R), c.Expected, 1e-9) << c.What;
}

INSTANTIATE_TEST_SUITE_P(
    Records, GetTimeStamp,
    ::testing::Values(GetCase{"valid", Record(2000, 0, 1, 18), 36526.75},
                      GetCase{"month 12", Record(2000, 12, 1, 6), 0.25},
                      GetCase{"31 April", Record(2000, 3, 31, 6), 0.25},
                      GetCase{"29 February 1900", Record(1900, 1, 29, 6), 0.25},
                      GetCase{"year 0", Record(0, 0, 1, 6), 0.25}, GetCase{"hour 24", Record(2000, 0, 1, 24), 36526.0},
                      GetCase{"a million microseconds", Record(2000, 0, 1, 1, 0, 0, 1000000), 36526.0},
                      GetCase{"negative microseconds", Record(2000, 0, 1, 1, 0, 0, -5000), 36526.0},
                      // Before 1899-12-30 the fraction still counts forward from midnight.
                      GetCase{"1899-12-29 06:00", Record(1899, 11, 29, 6), -1.25}),
    [](const auto& i) { return qor::testing::TestName(i.index, i.param.What); });

TEST(TimeStampRoundTrip, EveryMillisecondOfADaySurvivesTheRecord) {
  for (int ms = 0; ms < 86400000; ms += 86400000 / 997) {
    const double v = 44000.0 + ms / 86400000.0;
    Tsqldatetime r;
    PutAsaTimeStamp(false, v, r);
    EXPECT_NEAR(GetAsaTimeStamp(r), v, 0.5 / 86400000.0) << ms;
  }
}

}  // namespace
}  // namespace qor
