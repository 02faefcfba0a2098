// Every column type of the SQL Anywhere mapping through the framework's fields, in and out, with
// NULLs; the field-buffer forms of dates, times, bits and binaries byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/dataset/DatasetDb.h"

namespace qor::testing {
namespace {

using host::Variant;

// Checks the conversion of column values in both directions. The database tests read one full row
// and one row of NULLs through fields, then write the second row and query the stored values
// separately, so that an error made the same way in reading and writing cannot hide. The later
// tests need no database: they call the conversion functions directly on a column description, a
// record slot and a field buffer, and compare bytes or milliseconds.
class DatasetTypes : public DatasetDb {
 protected:
  void SetUp() override {
    DatasetDb::SetUp();
    // Row 1 fills every column; row 2 gives only the key, so all its other columns are NULL.
    Exec(
        {"CREATE TABLE v (id INT PRIMARY KEY, i INT, si SMALLINT, ti TINYINT, bi BIGINT, d DOUBLE, "
         "m NUMERIC(12,4), n NUMERIC(10,2), s VARCHAR(20), c CHAR(5), dt DATE, tm TIME, ts TIMESTAMP, "
         "b BINARY(10), bit BIT)",
         "INSERT INTO v VALUES (1, -7, 300, 200, 123456789012, 2.5, 12.3456, 99.25, 'text', 'abc', "
         "'2000-01-01', '18:30:00', '2001-05-06 12:30:15.250', x'00010203040506070809', 1)",
         "INSERT INTO v (id) VALUES (2)"});
  }
};

struct TypeCase {
  const char* Column;
  host::TFieldType Type;
};

TEST_F(DatasetTypes, EachColumnMapsToItsFieldTypeAndReadsItsValue) {
  // Both small integer types widen to ftInteger, and the scale separates the two NUMERIC columns:
  // four decimals give currency, two give float. The key is left out because the same list serves
  // the NULL check on row 2, where id has a value.
  const TypeCase Cases[] = {{"i", host::ftInteger},   {"si", host::ftInteger}, {"ti", host::ftInteger},
                            {"bi", host::ftLargeint}, {"d", host::ftFloat},    {"m", host::ftCurrency},
                            {"n", host::ftFloat},     {"s", host::ftString},   {"c", host::ftString},
                            {"dt", host::ftDate},     {"tm", host::ftTime},    {"ts", host::ftDateTime},
                            {"b", host::ftBytes},     {"bit", host::ftBoolean}};
  TAsaDataset* D = Query("SELECT * FROM v ORDER BY id");
  D->Open();
  for (const TypeCase& C : Cases) EXPECT_EQ(D->FieldByName(C.Column)->GetDataType(), C.Type) << C.Column;
  EXPECT_EQ(D->FieldByName("i")->GetAsInteger(), -7);
  EXPECT_EQ(D->FieldByName("si")->GetAsInteger(), 300);
  // 200 needs an unsigned byte; read as signed it would be -56.
  EXPECT_EQ(D->FieldByName("ti")->GetAsInteger(), 200);
  // The value is beyond 32 bits but still exact in a double.
  EXPECT_DOUBLE_EQ(D->FieldByName("bi")->GetAsFloat(), 123456789012.0);
  EXPECT_DOUBLE_EQ(D->FieldByName("d")->GetAsFloat(), 2.5);
  EXPECT_DOUBLE_EQ(D->FieldByName("m")->GetAsFloat(), 12.3456);
  EXPECT_DOUBLE_EQ(D->FieldByName("n")->GetAsFloat(), 99.25);
  EXPECT_EQ(D->FieldByName("s")->GetAsString(), "text");
  // Only the first three characters are compared, so blanks padding CHAR(5) would not matter.
  EXPECT_EQ(D->FieldByName("c")->GetAsString().substr(0, 3), "abc");
  EXPECT_EQ(D->FieldByName("bit")->GetAsBoolean(), true);

  // The buffer forms: a date's day number, a time's milliseconds, a date-time's millisecond count.
  char Buf[16] = {};
  ASSERT_TRUE(D->FieldByName("dt")->GetData(Buf));
  int32_t Day;
  std::memcpy(&Day, Buf, 4);
  // Day 1 is 1 January of year 1. The 1999 full years before 2000 have 1999 * 365 + 484 leap days
  // = 730119 days, so 2000-01-01 is day 730120.
  EXPECT_EQ(Day, 730120);
  ASSERT_TRUE(D->FieldByName("tm")->GetData(Buf));
  int32_t MSecs;
  std::memcpy(&MSecs, Buf, 4);
  // 18.5 hours * 3600000 milliseconds.
  EXPECT_EQ(MSecs, 66600000);
  ASSERT_TRUE(D->FieldByName("ts")->GetData(Buf));
  double Stamp;
  std::memcpy(&Stamp, Buf, 8);
  // The buffer holds days and time of day in one count; splitting it lets both be checked
  // separately, the time being 45015250 milliseconds.
  const host::TTimeStamp S = host::MSecsToTimeStamp(Stamp);
  EXPECT_EQ(S.Time, (12 * 3600 + 30 * 60 + 15) * 1000 + 250);
  EXPECT_EQ(S.Date, host::DateTimeToTimeStamp(host::EncodeDate(2001, 5, 6)).Date);
  ASSERT_TRUE(D->FieldByName("b")->GetData(Buf));
  // The first byte is zero, so a copy that treated the value as a C string would fail here.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Buf[i], i);
  // A boolean takes 16 bits in the field buffer, though its record slot is a single byte.
  int16_t Bit;
  ASSERT_TRUE(D->FieldByName("bit")->GetData(&Bit));
  EXPECT_EQ(Bit, 1);

  D->Next();
  for (const TypeCase& C : Cases) {
    EXPECT_TRUE(D->FieldByName(C.Column)->IsNull()) << C.Column;
    EXPECT_TRUE(D->FieldByName(C.Column)->GetAsVariant().IsNull()) << C.Column;
  }
}

TEST_F(DatasetTypes, ValuesWrittenThroughFieldsComeBackFromTheDatabase) {
  TAsaDataset* D = Query("SELECT * FROM v ORDER BY id", false);
  D->Open();
  D->Next();  // the row of NULLs
  D->Edit();
  D->FieldByName("i")->SetAsInteger(42);
  D->FieldByName("si")->SetAsInteger(-2);
  D->FieldByName("bi")->SetAsFloat(9e12);
  D->FieldByName("d")->SetAsFloat(-0.125);
  D->FieldByName("m")->SetAsCurrency(7.5);
  D->FieldByName("s")->SetAsString("written");
  D->FieldByName("dt")->SetAsDateTime(host::EncodeDate(2000, 1, 1));
  D->FieldByName("tm")->SetAsDateTime(host::EncodeTime(18, 30, 0, 0));
  D->FieldByName("ts")->SetAsDateTime(host::EncodeDate(1999, 12, 31) + host::EncodeTime(23, 59, 58, 500));
  // The explicit length keeps the final zero byte, which a plain C string conversion would drop.
  D->FieldByName("b")->SetAsString(std::string("\x09\x08\x07\x06\x05\x04\x03\x02\x01\x00", 10));
  int16_t Seven = 7;  // any nonzero 16-bit value is true
  // SetData passes the raw 16-bit buffer form, bypassing the boolean setter.
  D->FieldByName("bit")->SetData(&Seven);
  D->Post();

  EXPECT_EQ(Scalar("SELECT i FROM v WHERE id = 2").AsInteger(), 42);
  EXPECT_EQ(Scalar("SELECT si FROM v WHERE id = 2").AsInteger(), -2);
  EXPECT_DOUBLE_EQ(Scalar("SELECT bi FROM v WHERE id = 2").AsDouble(), 9e12);
  EXPECT_DOUBLE_EQ(Scalar("SELECT d FROM v WHERE id = 2").AsDouble(), -0.125);
  EXPECT_DOUBLE_EQ(Scalar("SELECT m FROM v WHERE id = 2").AsDouble(), 7.5);
  EXPECT_EQ(VarToStr(Scalar("SELECT s FROM v WHERE id = 2")), "written");
  // The cast is done by the database, so the text shows the stored date without using the field
  // conversion under test.
  EXPECT_EQ(VarToStr(Scalar("SELECT CAST(dt AS VARCHAR(20)) FROM v WHERE id = 2")), "2000-01-01");
  // Cut after the seconds, since a fraction may follow.
  EXPECT_EQ(VarToStr(Scalar("SELECT CAST(tm AS VARCHAR(20)) FROM v WHERE id = 2")).substr(0, 8), "18:30:00");
  EXPECT_EQ(VarToStr(Scalar("SELECT CAST(ts AS VARCHAR(30)) FROM v WHERE id = 2")).substr(0, 23),
            "1999-12-31 23:59:58.500");
  EXPECT_EQ(Scalar("SELECT length(b) FROM v WHERE id = 2").AsInteger(), 10);
  // A binary value arrives as an array variant with one element per byte.
  EXPECT_EQ(Scalar("SELECT b FROM v WHERE id = 2").ArrayCount(), 10);
  EXPECT_TRUE(Scalar("SELECT bit FROM v WHERE id = 2").AsBoolean());

  // Read back through a fresh open, then every value cleared again.
  D->Close();
  D->Open();
  D->Next();
  EXPECT_EQ(D->FieldByName("tm")->GetAsDateTime(), host::EncodeTime(18, 30, 0, 0));
  EXPECT_EQ(D->FieldByName("b")->GetAsString()[0], '\x09');
  EXPECT_TRUE(D->FieldByName("bit")->GetAsBoolean());
  D->Edit();
  // Starts at 1 because field 0 is id, the primary key that identifies the row.
  for (int i = 1; i < D->GetFieldCount(); ++i) D->Fields(i)->Clear();
  D->Post();
  EXPECT_TRUE(Scalar("SELECT i FROM v WHERE id = 2").IsNull());
  EXPECT_TRUE(Scalar("SELECT ts FROM v WHERE id = 2").IsNull());
  EXPECT_TRUE(Scalar("SELECT b FROM v WHERE id = 2").IsNull());
  for (int i = 1; i < D->GetFieldCount(); ++i) EXPECT_TRUE(D->Fields(i)->IsNull()) << D->Fields(i)->GetFieldName();
}

// The slot side of the conversions, byte for byte, on column descriptions of the mapping.
TEST(AsaDatasetConversions, SlotAndFieldBufferFormsOfTheEdgeCases) {
  TQuorFieldDef Date(nullptr, "d");
  Date.FieldType = qtDate;
  Date.Size = 14;
  Tsqldatetime Rec{};
  Rec.year = 2000;
  // Months count from 0 in the record, so month 0 with day 1 is 1 January.
  Rec.month = 0;
  Rec.day = 1;
  uint8_t Field[8];
  AsaRecBufToField(&Date, reinterpret_cast<uint8_t*>(&Rec), Field);
  int32_t Day;
  std::memcpy(&Day, Field, 4);
  EXPECT_EQ(Day, 730120);
  Tsqldatetime Back{};
  AsaFieldToRecBuf(&Date, reinterpret_cast<uint8_t*>(&Back), Field);
  EXPECT_EQ(Back.year, 2000);
  EXPECT_EQ(Back.month, 0);
  EXPECT_EQ(Back.day, 1);
  // A pure date must leave the time parts at zero.
  EXPECT_EQ(Back.hour + Back.minute + Back.second, 0);

  TQuorFieldDef Time(nullptr, "t");
  Time.FieldType = qtTime;
  Time.Size = 14;
  const int32_t HalfPastSix = 66600000;
  std::memcpy(Field, &HalfPastSix, 4);
  Tsqldatetime T{};
  AsaFieldToRecBuf(&Time, reinterpret_cast<uint8_t*>(&T), Field);
  EXPECT_EQ(T.hour, 18);
  EXPECT_EQ(T.minute, 30);
  EXPECT_EQ(T.year, 0) << "a pure time carries no date";

  TQuorFieldDef Bin(nullptr, "b");
  Bin.FieldType = qtBinary;
  Bin.Size = 12;
  // The slot starts with a two-byte length, here 10 with the low byte first, followed by the data.
  // The column size of 12 therefore covers 2 + 10, while the field buffer holds the ten data bytes
  // alone.
  uint8_t Slot[12] = {10, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  uint8_t Bytes[10];
  AsaRecBufToField(&Bin, Slot, Bytes);
  EXPECT_EQ(std::memcmp(Bytes, "abcdefghij", 10), 0);
  uint8_t Out[12] = {};
  AsaFieldToRecBuf(&Bin, Out, Bytes);
  uint16_t Len;
  std::memcpy(&Len, Out, 2);
  EXPECT_EQ(Len, 10);
  EXPECT_EQ(std::memcmp(Out + 2, "abcdefghij", 10), 0);

  TQuorFieldDef Bit(nullptr, "x");
  Bit.FieldType = qtBoolean;
  Bit.Size = 1;
  // 256 has a zero low byte, so a conversion that merely cut the value to one byte would store
  // false. Starting B and R at 9 shows that both were really written.
  for (int16_t V : {int16_t(0), int16_t(1), int16_t(-1), int16_t(256)}) {
    uint8_t B = 9;
    AsaFieldToRecBuf(&Bit, &B, &V);
    EXPECT_EQ(B, V != 0 ? 1 : 0) << V;
    int16_t R = 9;
    AsaRecBufToField(&Bit, &B, &R);
    EXPECT_EQ(R, V != 0 ? 1 : 0);
  }

  // A millisecond count no time stamp has is refused, not stored as another instant.
  TQuorFieldDef Stamp(nullptr, "ts");
  Stamp.FieldType = qtDateTime;
  Stamp.Size = 14;
  Tsqldatetime Untouched{};
  // The marker year shows that the slot is not touched before the exception.
  Untouched.year = 1234;
  for (double Bad : {-5.0, 1e300, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_THROW(AsaFieldToRecBuf(&Stamp, reinterpret_cast<uint8_t*>(&Untouched), &Bad), host::EDatabaseError);
    EXPECT_EQ(Untouched.year, 1234);
  }
}

}  // namespace
}  // namespace qor::testing

namespace qor::testing {
namespace {

// The field buffer of a date-time record agrees with the host's own conversion of the record,
// valid fields or not.
TEST(AsaDatasetConversions, DateTimeRecordsGiveTheHostsTimeStamp) {
  // Mirrors the record's fields; Month counts from 0 here as well.
  struct Case {
    uint16_t Year;
    uint8_t Month, Day, Hour, Minute, Second;
    int32_t Micro;
  };
  // The valid rows include the first and last supported-looking years, a leap day whose 999999
  // microseconds test rounding near midnight, and 28 February of 2100, which is no leap year. The
  // others hold 30 February, month index 12, year 0, hour 24, minute 60 and negative microseconds.
  const Case Cases[] = {{1, 0, 1, 0, 0, 0, 0},
                        {1899, 11, 30, 0, 0, 0, 0},
                        {1899, 11, 29, 6, 0, 0, 0},
                        {2000, 1, 29, 23, 59, 59, 999999},
                        {2001, 1, 1, 12, 30, 15, 250000},
                        {2100, 1, 28, 1, 2, 3, 4000},
                        {9999, 11, 31, 23, 59, 59, 999000},
                        {2001, 1, 30, 10, 0, 0, 0},
                        {2001, 12, 1, 10, 0, 0, 0},
                        {0, 0, 1, 10, 0, 0, 0},
                        {2001, 0, 1, 24, 0, 0, 0},
                        {2001, 0, 1, 1, 60, 0, 0},
                        {2001, 0, 1, 1, 1, 1, -2000},
                        {2024, 1, 29, 0, 0, 0, -500}};
  TQuorFieldDef Stamp(nullptr, "ts");
  Stamp.FieldType = qtDateTime;
  Stamp.Size = 14;
  for (const Case& C : Cases) {
    Tsqldatetime R{};
    R.year = C.Year;
    R.month = C.Month;
    R.day = C.Day;
    R.hour = C.Hour;
    R.minute = C.Minute;
    R.second = C.Second;
    R.microsecond = C.Micro;
    double MSecs = 0;
    AsaRecBufToField(&Stamp, reinterpret_cast<uint8_t*>(&R), &MSecs);
    // The expected value takes the long way, from record to host date-time to time stamp to
    // milliseconds. The comparison is exact, so a shortcut in the conversion must round just as
    // this path does.
    const double Want = host::TimeStampToMSecs(host::DateTimeToTimeStamp(GetAsaTimeStamp(R)));
    EXPECT_EQ(MSecs, Want) << C.Year << "-" << int(C.Month) << "-" << int(C.Day) << " " << int(C.Hour) << ":"
                           << int(C.Minute) << ":" << int(C.Second) << "." << C.Micro;
  }
}

}  // namespace
}  // namespace qor::testing
