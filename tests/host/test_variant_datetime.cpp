// Date-time encoding, time stamps and the fixed text forms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/DateTime.h"
#include "host/Variant.h"

using namespace host;

namespace {

// Checks the conversions between calendar fields, day serials, time stamps and text, mostly there
// and back. A serial is a double whose whole part counts days from 1899-12-30 and whose fraction
// is the time of day. A time stamp holds the same moment as two integers, a day number that starts
// at 1 on 0001-01-01 and the milliseconds since midnight. Serials below zero get rows of their
// own, because their fraction still runs forward in time.
struct DateCase {
  int Y, M, D;
  double Serial;
  int Weekday;  // 1 = Sunday
  friend void PrintTo(const DateCase& c, std::ostream* os) { *os << c.Y << '-' << c.M << '-' << c.D; }
};

class DateEncoding : public testing::TestWithParam<DateCase> {};

TEST_P(DateEncoding, EncodesDecodesAndNamesTheWeekday) {
  const DateCase& c = GetParam();
  // Whole days are exact in a double, so plain equality is enough here.
  EXPECT_EQ(EncodeDate(c.Y, c.M, c.D), c.Serial);
  int y, m, d;
  DecodeDate(c.Serial, y, m, d);
  EXPECT_EQ(y, c.Y);
  EXPECT_EQ(m, c.M);
  EXPECT_EQ(d, c.D);
  // Serial 0 is a Saturday, day 7, and serial -1 has to give 6. A bare C++ remainder would turn
  // negative for such dates.
  EXPECT_EQ(DayOfWeek(c.Serial), c.Weekday);
}

// The rows sit on both sides of day 0, at both ends of the calendar and around leap days. 1900 has
// no February 29, so March 1 is 33 + 28 = 61.
INSTANTIATE_TEST_SUITE_P(Table, DateEncoding,
                         testing::Values(DateCase{1899, 12, 30, 0, 7}, DateCase{1899, 12, 29, -1, 6},
                                         DateCase{1900, 1, 1, 2, 2}, DateCase{1900, 3, 1, 61, 5},
                                         DateCase{2000, 1, 1, 36526, 7}, DateCase{2000, 2, 29, 36585, 3},
                                         DateCase{2024, 12, 31, 45657, 3}, DateCase{1, 1, 1, -693593, 2},
                                         DateCase{9999, 12, 31, 2958465, 6}),
                         [](const testing::TestParamInfo<DateCase>& I) {
                           const DateCase& c = I.param;
                           // GoogleTest allows no dashes in test names, so letters separate the
                           // numbers, as in Y2000M2D29.
                           return "Y" + std::to_string(c.Y) + "M" + std::to_string(c.M) + "D" + std::to_string(c.D);
                         });

TEST(DateEncoding, InvalidDatesAndTimesRaise) {
  // The years 0 and 10000 lie just outside the accepted range, and 1900 is not a leap year because
  // it divides by 100 but not by 400.
  const int bad[][3] = {{2001, 2, 29}, {1900, 2, 29}, {2000, 13, 1}, {2000, 0, 1},
                        {0, 1, 1},     {10000, 1, 1}, {2000, 4, 31}};
  for (const auto& b : bad)
    EXPECT_THROW(EncodeDate(b[0], b[1], b[2]), EConvertError) << b[0] << "-" << b[1] << "-" << b[2];
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
}

TEST(TimeEncoding, DecodesTheFractionOfTheDay) {
  TDateTime t = EncodeTime(18, 5, 7, 250);
  int h, n, s, ms;
  // Adding a day number costs the fraction some precision, so decoding has to round to the
  // millisecond. Cutting off could give 249.
  DecodeTime(36526 + t, h, n, s, ms);
  EXPECT_EQ(h, 18);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(s, 7);
  EXPECT_EQ(ms, 250);
  // Before 1899-12-30 the fraction still counts forward from midnight.
  DecodeTime(-1.25, h, n, s, ms);
  // The fraction 0.25 means 06:00 on the day before day 0. Taking the floor of -1.25 would give
  // 18:00 instead.
  EXPECT_EQ(h, 6);
}

TEST(TimeStamp, SplitsDayNumberAndMilliseconds) {
  // Serial 0 is day 693594. For -1.25 the day is 693594 - 1 and the time is 0.25 of 86400000,
  // which is 21600000.
  struct Row {
    double DateTime;
    int32_t Date, Time;
  } rows[] = {{0, 693594, 0},
              {0.5, 693594, 43200000},
              {36526.75, 693594 + 36526, 64800000},
              {-1.25, 693593, 21600000},
              {-693593, 1, 0}};
  for (const Row& r : rows) {
    TTimeStamp ts = DateTimeToTimeStamp(r.DateTime);
    EXPECT_EQ(ts.Date, r.Date) << r.DateTime;
    EXPECT_EQ(ts.Time, r.Time) << r.DateTime;
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(ts), r.DateTime);
    // The day is cast to double before multiplying, because the product is near 6e13. That is too
    // large for 32 bits but still exact in a double.
    EXPECT_EQ(TimeStampToMSecs(ts), static_cast<double>(r.Date) * MSecsPerDay + r.Time);
    TTimeStamp back = MSecsToTimeStamp(TimeStampToMSecs(ts));
    EXPECT_EQ(back.Date, r.Date);
    EXPECT_EQ(back.Time, r.Time);
  }
}

TEST(TimeStamp, InvalidStampsAndMillisecondCountsRaise) {
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{0, 0}), EConvertError);
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{-1, 5}), EConvertError);
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{MSecsPerDay, 5}), EConvertError);
  EXPECT_THROW(TimeStampToMSecs(TTimeStamp{0, 0}), EConvertError);
  // Zero milliseconds would mean day 0, and day numbers start at 1.
  EXPECT_THROW(MSecsToTimeStamp(0), EConvertError);
  EXPECT_THROW(MSecsToTimeStamp(-5), EConvertError);
  EXPECT_THROW(MSecsToTimeStamp(1e30), EConvertError);
  // Comparisons with NaN are false, so a check that merely looks for values out of range would let
  // it through.
  EXPECT_THROW(MSecsToTimeStamp(std::nan("")), EConvertError);
}

TEST(DateText, FixedFormatsRoundTrip) {
  struct Row {
    // The text grows with the value: midnight leaves the time out, and milliseconds appear when
    // they are not zero.
    double Value;
    const char* Text;
  } rows[] = {{36556.0, "2000-01-31"},
              {36556.75, "2000-01-31 18:00:00"},
              {36556 + EncodeTime(1, 2, 3, 45), "2000-01-31 01:02:03.045"},
              {-1.25, "1899-12-29 06:00:00"}};
  for (const Row& r : rows) {
    EXPECT_EQ(DateTimeToStr(r.Value), r.Text);
    EXPECT_DOUBLE_EQ(StrToDateTime(r.Text), r.Value) << r.Text;
  }
  EXPECT_EQ(TimeToStr(0.75), "18:00:00");
  EXPECT_DOUBLE_EQ(StrToTime("18:00"), 0.75);
  EXPECT_DOUBLE_EQ(StrToDateTime("2000-01-31T18:00:00"), 36556.75);
}

TEST(DateText, MalformedTextRaises) {
  // "2000-01-31x" starts with a valid date, so the parser has to use up the whole text and not
  // stop at the first character it does not know.
  for (const char* s : {"", "2000", "2000-01", "2000-01-32", "31/01/2000", "2000-01-31 25:00", "2000-01-31x", "12:3a"})
    EXPECT_THROW(StrToDateTime(s), EConvertError) << s;
  EXPECT_THROW(StrToDate("18:00"), EConvertError);
  EXPECT_THROW(StrToTime("2000-01-31"), EConvertError);
}

}  // namespace
