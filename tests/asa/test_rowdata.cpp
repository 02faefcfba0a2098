// Slot conversions of the SQL Anywhere statement: every fetch form in and out of a slot, the cuts
// at the slot's size, values of the wrong kind, the OEM conversion, the null indicators and the
// host-variable types. No connection is needed: the slots are plain buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asa/AsaSQL.h"
#include "asa/AsaSession.h"
#include "asa/AsaTimeStamp.h"
#include "tests/TestNames.h"

namespace qor {
namespace {

// PutFieldData writes a value into a byte buffer at an offset, within a given size and in the form
// of a field type, and GetFieldData reads it back. The tests call both directly on a buffer filled
// with a marker byte, so a write past the end of the slot becomes visible. The statement is
// attached to a session because conversion depends on it: the OEM setting is read from there. The
// last tests need no buffer and check the type mapping, the quoting of names and the defaults of a
// new statement.
class RowData : public ::testing::Test {
 protected:
  RowData() { sql.SetSession(&session); }
  ~RowData() override { sql.SetSession(nullptr); }

  TAsaSession session;
  // Declared after the session, so it is destroyed first.
  TAsaSQL sql;
  // Bytes that still hold 0xEE were never written.
  std::vector<uint8_t> slot = std::vector<uint8_t>(64, 0xEE);
};

// The slot covers bytes 4 to 14. Its 11 bytes take ten characters and the terminator, so the text
// ends at "j" and byte 15 must keep its marker.
TEST_F(RowData, StringLongerThanTheSlotIsCutAndTerminated) {
  sql.PutFieldData(slot.data(), 4, 11, qtString, host::Variant("abcdefghijklmno"), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(slot.data() + 4)), "abcdefghij");
  EXPECT_EQ(slot[15], 0xEE) << "nothing written after the slot";
  EXPECT_EQ(host::VarToStr(sql.GetFieldData(slot.data(), 4, 11, qtString, nullptr)), "abcdefghij");
}

TEST_F(RowData, StringSlotWithoutTerminatorReadsNoFurtherThanTheSlot) {
  // No zero byte exists in the buffer, so only the size of 5 can stop the read.
  std::memset(slot.data(), 'x', slot.size());
  EXPECT_EQ(host::VarToStr(sql.GetFieldData(slot.data(), 0, 5, qtString, nullptr)), "xxxxx");
}

// A binary slot starts with a 16-bit length. Reading ignores it: a size of 12 less the 2 length
// bytes yields ten bytes, although the stored length is 3.
TEST_F(RowData, BinarySlotReturnsItsWholeDeclaredWidth) {
  std::memset(slot.data(), 0, slot.size());
  const uint16_t len = 3;
  std::memcpy(slot.data(), &len, 2);
  slot[2] = 1, slot[3] = 2, slot[4] = 3;
  host::Variant v = sql.GetFieldData(slot.data(), 0, 12, qtBinary, nullptr);
  ASSERT_TRUE(host::VarIsByteArray(v));
  EXPECT_EQ(host::VarByteArrayToBytes(v), (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0}));
}

// Writing does respect the size: of 20 bytes only 12 - 2 = 10 fit. The stored length must be the
// cut one, 10, and byte 12 stays untouched.
TEST_F(RowData, BinaryLongerThanTheSlotIsCut) {
  std::vector<uint8_t> bytes(20);
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  sql.PutFieldData(slot.data(), 0, 12, qtBinary, host::VarByteArrayOf(bytes.data(), bytes.size()), nullptr);
  uint16_t len = 0;
  std::memcpy(&len, slot.data(), 2);
  EXPECT_EQ(len, 10);
  EXPECT_EQ(std::vector<uint8_t>(slot.begin() + 2, slot.begin() + 12),
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10));
  EXPECT_EQ(slot[12], 0xEE);
}

struct WrongKindCase {
  TQuorFieldTypes Type;
  host::Variant Value;
};

// RowData already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RowDataWrongKind : public RowData, public ::testing::WithParamInterface<WrongKindCase> {};

TEST_P(RowDataWrongKind, LeavesTheSlotUnchanged) {
  // The whole buffer is compared, so even a changed length prefix would be noticed.
  const std::vector<uint8_t> before = slot;
  sql.PutFieldData(slot.data(), 0, 16, GetParam().Type, GetParam().Value, nullptr);
  EXPECT_EQ(slot, before);
}

// Binary and blob slots refuse text, memo slots refuse byte arrays, and none of these three
// accepts a number here. An unknown type has no slot form, so nothing is written for it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RowDataWrongKind,
    ::testing::Values(WrongKindCase{qtBinary, host::Variant("text")}, WrongKindCase{qtBinary, host::Variant(5)},
                      WrongKindCase{qtMemo, host::Variant(5)}, WrongKindCase{qtMemo, host::VarByteArrayOf("ab")},
                      WrongKindCase{qtBlob, host::Variant("text")}, WrongKindCase{qtUnknown, host::Variant(1)}),
    [](const auto& i) {
      return qor::testing::TestName(i.index, "Type" + std::to_string(static_cast<int>(i.param.Type)));
    });

// In and Out differ where the slot's type forces a conversion, such as "12" going in and the
// integer 12 coming out.
struct RoundCase {
  TQuorFieldTypes Type;
  int32_t Size;
  host::Variant In;
  host::Variant Out;
};

class RowDataRoundTrip : public RowData, public ::testing::WithParamInterface<RoundCase> {};

TEST_P(RowDataRoundTrip, ValueComesBackInTheSlotsForm) {
  const RoundCase& c = GetParam();
  sql.PutFieldData(slot.data(), 8, c.Size, c.Type, c.In, nullptr);
  // The slot starts at offset 8, so a 4-byte integer fills bytes 8 to 11 and byte 12 is the first
  // one beyond it.
  EXPECT_EQ(slot[8 + c.Size], 0xEE) << "nothing written after the slot";
  host::Variant got = sql.GetFieldData(slot.data(), 8, c.Size, c.Type, nullptr);
  EXPECT_TRUE(got == c.Out) << host::VarToStr(got) << " vs " << host::VarToStr(c.Out);
}

// Text that is no number becomes 0 in an integer slot and raises nothing. Dates count days from 30
// December 1899 with the time as a fraction: 36526.75 is 1 January 2000, 18:00, and 45351 is 29
// February 2024.
INSTANTIATE_TEST_SUITE_P(
    Forms, RowDataRoundTrip,
    ::testing::Values(RoundCase{qtInteger, 4, host::Variant(-42), host::Variant(-42)},
                      RoundCase{qtInteger, 4, host::Variant("12"), host::Variant(12)},
                      RoundCase{qtInteger, 4, host::Variant("abc"), host::Variant(0)},
                      RoundCase{qtInteger, 4, host::Variant(true), host::Variant(1)},
                      RoundCase{qtFloat, 8, host::Variant(2.5), host::Variant(2.5)},
                      RoundCase{qtCurrency, 8, host::Variant(1250.5), host::Variant(1250.5)},
                      RoundCase{qtBoolean, 1, host::Variant(true), host::Variant(true)},
                      RoundCase{qtBoolean, 1, host::Variant(0), host::Variant(false)},
                      RoundCase{qtDateTime, 14, host::Variant::FromDate(36526.75), host::Variant::FromDate(36526.75)},
                      RoundCase{qtTime, 14, host::Variant::FromDate(0.5), host::Variant::FromDate(0.5)},
                      RoundCase{qtDate, 14, host::Variant::FromDate(45351.0), host::Variant::FromDate(45351.0)},
                      RoundCase{qtString, 9, host::Variant(17), host::Variant("17")}),
    [](const auto& i) {
      return qor::testing::TestName(
          i.index, "Type" + std::to_string(static_cast<int>(i.param.Type)) + "_Size" + std::to_string(i.param.Size));
    });

// The value 0.5 is noon on day zero, 30 December 1899. A date slot must keep that day, while a
// time slot stores year 0 and only the hour 12 counts.
TEST_F(RowData, DateColumnAlwaysCarriesItsDateEvenOnTheZeroDay) {
  sql.PutFieldData(slot.data(), 0, 14, qtDate, host::Variant::FromDate(0.5), nullptr);
  Tsqldatetime r;
  std::memcpy(&r, slot.data(), sizeof r);
  EXPECT_EQ(r.year, 1899);
  sql.PutFieldData(slot.data(), 0, 14, qtTime, host::Variant::FromDate(0.5), nullptr);
  std::memcpy(&r, slot.data(), sizeof r);
  EXPECT_EQ(r.year, 0);
  EXPECT_EQ(r.hour, 12);
}

TEST_F(RowData, MemoWithoutStreamIsCopiedWithoutTerminator) {
  sql.PutFieldData(slot.data(), 0, 4, qtMemo, host::Variant("abcdef"), nullptr);
  // All four bytes hold text, with none given up for a terminator as in a string slot. The fifth
  // byte is compared to show that no zero was added behind them.
  EXPECT_EQ(std::string(slot.begin(), slot.begin() + 5), std::string("abcd\xEE"));
}

TEST_F(RowData, OemConversionAppliesBothWaysOnlyWhenSet) {
  const std::string ansi = "caf\xE9";  // e acute in the ANSI set, 0x82 in code page 850
  for (bool oem : {false, true}) {
    // Writing and reading have to happen under the same setting, or the accented letter would not
    // come back as it went in.
    session.SetOEMConvert(oem);
    sql.PutFieldData(slot.data(), 0, 10, qtString, host::Variant(ansi), nullptr);
    // Index 3 is the accented letter, the only one of the four whose code differs between the two
    // sets.
    EXPECT_EQ(static_cast<uint8_t>(slot[3]), oem ? 0x82 : 0xE9);
    EXPECT_EQ(host::VarToStr(sql.GetFieldData(slot.data(), 0, 10, qtString, nullptr)), ansi);
  }
}

TEST_F(RowData, NullIndicatorsAreSixteenBitsPerColumn) {
  // Six bytes hold three indicators. Column 1 owns bytes 2 and 3, and all bits set reads as -1,
  // which means NULL.
  std::vector<uint8_t> ind(6, 0xFF);
  EXPECT_TRUE(sql.GetNullIndicator(ind.data(), 1));
  sql.PutNullIndicator(ind.data(), 1, false);
  EXPECT_EQ(ind, (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0xFF, 0xFF}));
  EXPECT_FALSE(sql.GetNullIndicator(ind.data(), 1));
  int16_t cut = 7;  // a value that was cut to fit is not NULL
  std::memcpy(ind.data() + 4, &cut, 2);
  // Only negative values count as NULL, so the 7 in column 2 must read as a present value.
  EXPECT_FALSE(sql.GetNullIndicator(ind.data(), 2));
}

// No session is attached, so the mapping must depend on the field type alone. Several types share
// one DBLIB type: currency travels as float, memo as string, blob as binary, and the three date
// and time types use one form.
TEST(HostVariableTypes, LengthsAndDblibTypesFollowTheMapping) {
  TAsaSQL sql;
  const struct {
    TQuorFieldTypes Type;
    int32_t Length, Ext;
  } table[] = {{qtUnknown, 0, 0},    {qtString, 8193, 460},  {qtInteger, 4, 496},  {qtFloat, 8, 480},
               {qtCurrency, 8, 480}, {qtDate, 14, 390},      {qtTime, 14, 390},    {qtDateTime, 14, 390},
               {qtBoolean, 1, 624},  {qtBinary, 32767, 524}, {qtMemo, 32767, 460}, {qtBlob, 32767, 524}};
  for (const auto& row : table) {
    EXPECT_EQ(sql.InternalGetVariableLength(row.Type), row.Length) << int(row.Type);
    EXPECT_EQ(sql.InternalGetVariableExtType(row.Type), row.Ext) << int(row.Type);
  }
}

// Letters, digits and underscores pass unquoted unless a digit comes first. Other names are put in
// double quotes with inner quotes doubled, so a"b becomes "a""b" and a name containing a semicolon
// remains a single identifier.
TEST(TemporaryVariableNames, OnlyPlainIdentifiersGoIntoSqlUnquoted) {
  const struct {
    const char* Name;
    const char* Sql;
  } table[] = {{"blobparam2", "blobparam2"},
               {"Picture_1", "Picture_1"},
               {"my picture", "\"my picture\""},
               {"x=x; drop table t", "\"x=x; drop table t\""},
               {"a\"b", "\"a\"\"b\""},
               {"1st", "\"1st\""},
               {"", "\"\""}};
  for (const auto& row : table) EXPECT_EQ(TAsaSQL::QuoteVariableName(row.Name), row.Sql) << row.Name;
}

TEST(StatementDefaults, NewStatementHasNoCursorAndDefaultOptions) {
  TAsaSQL sql;
  EXPECT_EQ(sql.GetCursorType(), actDefault);
  EXPECT_EQ(sql.GetTransIsolation(), atUnchanged);
  EXPECT_TRUE(sql.GetUniDirectional());
  EXPECT_FALSE(sql.GetWantExceptions());
  // A null descriptor is the sign that no cursor has been opened yet.
  EXPECT_EQ(sql.FetchSqlda, nullptr);
  EXPECT_FALSE(sql.GetStillInProc());
}

}  // namespace
}  // namespace qor
