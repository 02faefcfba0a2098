// Row access of the statement over the in-memory driver: lookup, current and old values, null
// state, change detection, clearing, and the conversions drivers use.
#include <gtest/gtest.h>

#include <memory>

#include "test_sql_driver.h"

namespace qortest {
namespace {

// The columns cover special cases: a hidden key, a name made of a digit, and a slot of zero bytes.
// The second row supplies nulls where the first has values.
class SqlFields : public ::testing::Test {
 protected:
  void SetUp() override {
    SQL.SetSession(&Session);
    SQL.Columns = {{"ID", qtInteger, 4, kiHiddenKeyField},
                   {"Name", qtString, 8},
                   {"7", qtFloat, 8},
                   {"FLAG", qtBoolean, 2},
                   {"EMPTY", qtInteger, 0}};
    SQL.Rows = {{Variant(1), Variant("first"), Variant(1.5), Variant(true), host::Null()},
                {Variant(2), host::Null(), host::Null(), Variant(false), host::Null()}};
  }
  void OpenWrite() { ASSERT_TRUE(SQL.OpenWrite("select", {})); }
  // Declared before SQL so that it is destroyed after it; the statement may still close its
  // cursor, and ask for a commit, while it is being destroyed.
  TTestSession Session;
  TMemSQL SQL;
};

TEST_F(SqlFields, LookupAnswersNeutralValuesForUnknownColumns) {
  OpenWrite();
  EXPECT_EQ(SQL.GetFieldCount(), 5);
  EXPECT_EQ(SQL.GetFieldName(1), "Name");
  // -1 and 5 lie just outside the valid positions 0 to 4 and give an empty name instead of
  // raising.
  EXPECT_EQ(SQL.GetFieldName(-1), "");
  EXPECT_EQ(SQL.GetFieldName(5), "");
  EXPECT_TRUE(SQL.FindField("name"));
  EXPECT_FALSE(SQL.FindField("nom"));
  struct Case {
    Variant Field;
    TQuorFieldTypes Type;
    int32_t Size;
    bool Nulls;
  };
  // Numbers are positions and texts are names. Variant(2) and Variant("7") reach the same float
  // column, while Variant(7) lies beyond the five columns.
  const Case Cases[] = {{Variant("NAME"), qtString, 8, true},   {Variant(2), qtFloat, 8, true},
                        {Variant("7"), qtFloat, 8, true},       {Variant(7), qtUnknown, 0, false},
                        {Variant("none"), qtUnknown, 0, false}, {host::Null(), qtUnknown, 0, false}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(host::VarToStr(C.Field));
    EXPECT_EQ(SQL.GetFieldType(C.Field), C.Type);
    EXPECT_EQ(SQL.GetFieldSize(C.Field), C.Size);
    EXPECT_EQ(SQL.GetFieldLength(C.Field), C.Size);
    EXPECT_EQ(SQL.GetFieldDecimals(C.Field), 0);
    EXPECT_EQ(SQL.GetFieldNulls(C.Field), C.Nulls);
  }
}

TEST_F(SqlFields, PositionSevenIsNotFoundButTheTextSevenNamesAColumn) {
  OpenWrite();
  EXPECT_EQ(MessageOf([&] { SQL.GetFieldValue(Variant(7)); }), "Field \"7\" not found");
  // The session keeps the same message, so the error can still be read after the exception is
  // handled.
  EXPECT_EQ(Session.GetLastError(), "Field \"7\" not found");
  EXPECT_DOUBLE_EQ(SQL.GetFieldValue(Variant("7")).AsDouble(), 1.5);
}

TEST_F(SqlFields, EveryValueOperationRaisesForAMissingColumnAndChangesNothing) {
  OpenWrite();
  // The row bytes are saved because the message alone would not reveal a write made before the
  // exception.
  const std::vector<uint8_t> Row(SQL.RecordBuffer, SQL.RecordBuffer + SQL.RecordSize);
  const std::vector<std::function<void()>> Calls = {[&] { SQL.GetFieldValue("x"); }, [&] { SQL.GetOldValue("x"); },
                                                    [&] { SQL.SetFieldValue("x", Variant(1)); },
                                                    [&] { SQL.IsFieldNull("x"); }, [&] { SQL.IsFieldDirty("x"); }};
  for (const auto& Call : Calls) EXPECT_EQ(MessageOf(Call), "Field \"x\" not found");
  EXPECT_EQ(std::vector<uint8_t>(SQL.RecordBuffer, SQL.RecordBuffer + SQL.RecordSize), Row);
}

TEST_F(SqlFields, SetFieldValueWritesTheCurrentRowAndKeepsTheOldOne) {
  OpenWrite();
  SQL.SetFieldValue("NAME", Variant("second"));
  // The name was written as "NAME" and is read as "name": lookup ignores case.
  EXPECT_EQ(SQL.GetFieldValue("name").AsString(), "second");
  EXPECT_EQ(SQL.GetOldValue("name").AsString(), "first");
  EXPECT_TRUE(SQL.IsFieldDirty("name"));
  EXPECT_FALSE(SQL.IsFieldDirty("ID"));
  EXPECT_TRUE(SQL.IsDirty());
  // Text longer than the slot is cut by the driver, never written past it.
  SQL.SetFieldValue("name", Variant("a much longer text"));
  // The slot has 8 bytes, so seven characters and the terminator fit.
  EXPECT_EQ(SQL.GetFieldValue("name").AsString(), "a much ");
  ASSERT_TRUE(SQL.Modify());
  // The table receives the cut text, since Modify builds the row from the slots and not from the
  // value passed in.
  EXPECT_TRUE(SQL.Rows[0][1] == Variant("a much "));
}

TEST_F(SqlFields, WritingTheFirstValueBackLeavesTheColumnClean) {
  OpenWrite();
  SQL.SetFieldValue(Variant(2), Variant(9.25));
  EXPECT_TRUE(SQL.IsFieldDirty(Variant(2)));
  // Being dirty is a comparison with the old row and not a flag set by writing, so restoring 1.5
  // makes the column clean again.
  SQL.SetFieldValue(Variant(2), Variant(1.5));
  EXPECT_FALSE(SQL.IsFieldDirty(Variant(2)));
  EXPECT_FALSE(SQL.IsDirty());
}

TEST_F(SqlFields, NullZeroesTheSlotAndMarksTheColumnNull) {
  OpenWrite();
  const TQuorFieldDef* D = SQL.GetField("FLAG");
  SQL.SetFieldValue("FLAG", host::Null());
  EXPECT_TRUE(SQL.IsFieldNull("FLAG"));
  // The bytes are checked as well as the indicator, because a leftover value in a null slot would
  // go unnoticed through IsFieldNull.
  for (int32_t B = 0; B < D->Size; ++B) EXPECT_EQ(SQL.RecordBuffer[D->Offset + B], 0);
  EXPECT_TRUE(SQL.IsFieldDirty("FLAG"));
  // The first row holds true, so this restores both the indicator and the bytes, and the column is
  // clean again.
  SQL.SetFieldValue("FLAG", Variant(true));
  EXPECT_FALSE(SQL.IsFieldNull("FLAG"));
  EXPECT_FALSE(SQL.IsFieldDirty("FLAG"));
}

TEST_F(SqlFields, ColumnOfSizeZeroIsNeverDirty) {
  OpenWrite();
  // The column was null in the fetched row, so its null state does change here. It still counts as
  // clean, because there are no bytes to differ.
  SQL.ClearFieldNotNull("EMPTY");
  EXPECT_FALSE(SQL.IsFieldNull("EMPTY"));
  EXPECT_FALSE(SQL.IsFieldDirty("EMPTY"));
  EXPECT_FALSE(SQL.IsDirty());
}

TEST_F(SqlFields, ClearNullsEveryColumnButHiddenKeys) {
  OpenWrite();
  SQL.Clear();
  // The hidden key must survive Clear with its value, so the row can still be identified.
  EXPECT_FALSE(SQL.IsFieldNull("ID"));
  EXPECT_EQ(SQL.GetFieldValue("ID").AsInteger(), 1);
  for (const char* Name : {"Name", "7", "FLAG", "EMPTY"}) EXPECT_TRUE(SQL.IsFieldNull(Name)) << Name;
  // The columns that had values are now null, which differs from the old row.
  EXPECT_TRUE(SQL.IsDirty());
  // This runs on the row Clear has just nulled, so it has to lift the null state and not merely
  // leave it alone.
  SQL.ClearNotNull();
  // Not null, and the slots hold zero bytes.
  for (const char* Name : {"Name", "7", "FLAG"}) EXPECT_FALSE(SQL.IsFieldNull(Name)) << Name;
  EXPECT_EQ(SQL.GetFieldValue("Name").AsString(), "");
  EXPECT_DOUBLE_EQ(SQL.GetFieldValue("7").AsDouble(), 0.0);
  EXPECT_FALSE(SQL.GetFieldValue("FLAG").AsBoolean());
}

TEST_F(SqlFields, ClearOnARowThatWasAllNullIsNotDirty) {
  // Only the hidden key has a value, and Clear skips it. The other columns are already null over
  // zero bytes, so clearing them produces no difference.
  SQL.Rows = {{Variant(1), host::Null(), host::Null(), host::Null(), host::Null()}};
  OpenWrite();
  SQL.Clear();
  EXPECT_FALSE(SQL.IsDirty());
}

TEST_F(SqlFields, StateChecksOfTheWritingOperations) {
  struct Case {
    const char* What;
    std::function<void()> Call;
  };
  const Case Cases[] = {
      {"Clear", [&] { SQL.Clear(); }},
      {"ClearNotNull", [&] { SQL.ClearNotNull(); }},
      {"IsDirty", [&] { SQL.IsDirty(); }},
  };
  // Prepared but not opened: the columns are known, yet there is no row to work on, so the calls
  // must raise.
  ASSERT_TRUE(SQL.PrepareOpen("select"));
  for (const Case& C : Cases) EXPECT_EQ(MessageOf(C.Call), QorLoadStr(QUOR_ERR_CURS_NOT_OPENED)) << C.What;
  ASSERT_TRUE(SQL.OpenRead("select", {}));
  // Taken once the row is loaded, to prove below that none of the refused operations touched it.
  const std::vector<uint8_t> Row(SQL.RecordBuffer, SQL.RecordBuffer + SQL.RecordSize);
  EXPECT_EQ(MessageOf([&] { SQL.Clear(); }), QorLoadStr(QUOR_ERR_CURS_READ_ONLY));
  EXPECT_EQ(MessageOf([&] { SQL.ClearNotNull(); }), QorLoadStr(QUOR_ERR_CURS_READ_ONLY));
  // Read-only is tested before the column is looked up.
  EXPECT_EQ(MessageOf([&] { SQL.SetFieldValue("missing", Variant(1)); }), QorLoadStr(QUOR_ERR_CURS_READ_ONLY));
  EXPECT_EQ(MessageOf([&] { SQL.Modify(); }), QorLoadStr(QUOR_ERR_CURS_READ_ONLY));
  EXPECT_EQ(std::vector<uint8_t>(SQL.RecordBuffer, SQL.RecordBuffer + SQL.RecordSize), Row);
  EXPECT_FALSE(SQL.CanModify());
  SQL.Close();
  // A closed cursor refuses changes just as a read-only one does; only OpenWrite allows them.
  EXPECT_FALSE(SQL.CanModify());
  ASSERT_TRUE(SQL.OpenWrite("select", {}));
  EXPECT_TRUE(SQL.CanModify());
}

TEST_F(SqlFields, ClearFieldWithAnUnknownNameDoesNothingInAnyState) {
  // Nothing is prepared at this point, so there are no columns to search and no row buffer to
  // write to.
  SQL.ClearField("none");
  SQL.ClearFieldNotNull("none");
  ASSERT_TRUE(SQL.OpenRead("select", {}));
  const std::vector<uint8_t> Row(SQL.RecordBuffer, SQL.RecordBuffer + SQL.RecordSize);
  SQL.ClearField("none");
  SQL.ClearFieldNotNull("none");
  EXPECT_EQ(std::vector<uint8_t>(SQL.RecordBuffer, SQL.RecordBuffer + SQL.RecordSize), Row);
  // This succeeds on a cursor opened for reading, where SetFieldValue would raise.
  SQL.ClearField("name");  // no state tests either for a known column
  EXPECT_TRUE(SQL.IsFieldNull("name"));
}

TEST_F(SqlFields, MovingToAnotherRowRefreshesCurrentAndOldCopies) {
  OpenWrite();
  SQL.SetFieldValue("Name", Variant("changed"));
  // The edit was not saved by Modify, so the move discards it: the current and old copies are both
  // replaced by the second row.
  ASSERT_TRUE(SQL.Next());
  // Name is null in the second row, so "changed" has not been carried over.
  EXPECT_TRUE(SQL.IsFieldNull("name"));
  EXPECT_TRUE(SQL.GetOldValue("ID") == Variant(2));
  EXPECT_FALSE(SQL.IsDirty());
}

TEST_F(SqlFields, ColumnOutsideTheRowIsTreatedAsMissing) {
  OpenWrite();
  // A driver describing a slot beyond its row must not make the base read or write past it.
  TQuorFieldDef* D = SQL.FieldDefs->GetItem(1);
  // Name starts at offset 4, so with this size its slot would end at byte 1004, far beyond the
  // row.
  D->Size = 1000;
  EXPECT_THROW(SQL.GetFieldValue("Name"), EQuorException);
  EXPECT_THROW(SQL.SetFieldValue("Name", Variant("x")), EQuorException);
  // Clearing such a column returns quietly, as it does for an unknown name, while reading and
  // writing raise.
  SQL.ClearField("Name");
  D->Size = 8;
  // The size is valid again, so this tests the other bound alone: a slot that begins before the
  // row.
  D->Offset = -4;
  EXPECT_THROW(SQL.IsFieldDirty("Name"), EQuorException);
  // The true offset is put back so that the field definition is valid again when the fixture is
  // torn down.
  D->Offset = 4;
}

// ---- Conversions. ---------------------------------------------------------------------------------

TEST(SqlConversions, SetVarToIntAndFloatFallBackToZero) {
  struct Case {
    const char* What;
    Variant Value;
    int32_t Int;
    double Float;
  };
  // The integer drops the fraction, so 2.5 gives 2. 1e20 does not fit an int32 and gives 0,
  // although the float conversion keeps it. Text that is not a number and byte arrays give 0 in
  // both.
  const Case Cases[] = {
      {"text 12", Variant("12"), 12, 12.0},
      {"text abc", Variant("abc"), 0, 0.0},
      {"null", host::Null(), 0, 0.0},
      {"empty", Variant(), 0, 0.0},
      {"true", Variant(true), 1, 1.0},
      {"false", Variant(false), 0, 0.0},
      {"double", Variant(2.5), 2, 2.5},
      {"too big", Variant(1e20), 0, 1e20},
      {"bytes", host::VarByteArrayOf("ab", 2), 0, 0.0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(TQuorSQL::SetVarToInt(C.Value), C.Int);
    EXPECT_DOUBLE_EQ(TQuorSQL::SetVarToFloat(C.Value), C.Float);
  }
}

TEST(SqlConversions, StringBooleanAndDateConversionsFallBack) {
  EXPECT_EQ(TQuorSQL::SetVarToStr(host::Null()), "");
  EXPECT_EQ(TQuorSQL::SetVarToStr(Variant(12)), "12");
  EXPECT_TRUE(TQuorSQL::SetVarToBoolean(Variant("True")));
  EXPECT_FALSE(TQuorSQL::SetVarToBoolean(Variant("maybe")));
  EXPECT_FALSE(TQuorSQL::SetVarToBoolean(host::Null()));
  // A date keeps its fraction, the time of day; null and text that is not a date become 0.
  EXPECT_DOUBLE_EQ(TQuorSQL::SetVarToDateTime(Variant::FromDate(36526.25)), 36526.25);
  EXPECT_DOUBLE_EQ(TQuorSQL::SetVarToDateTime(Variant("no date")), 0.0);
  EXPECT_DOUBLE_EQ(TQuorSQL::SetVarToDateTime(host::Null()), 0.0);
}

TEST(SqlConversions, BytesBecomeByteArraysWithZeroBasedBounds) {
  // The zero byte in the middle shows that the conversions go by the given length and do not stop
  // at a terminator.
  const char Data[] = {'a', '\0', 'c'};
  EXPECT_TRUE(TQuorSQL::StrToVarByte(Data, 0).IsNull());
  EXPECT_TRUE(TQuorSQL::StrToVarByte(Data, -1).IsNull());
  EXPECT_TRUE(TQuorSQL::StrToVarByte(nullptr, 3).IsNull());
  const Variant V = TQuorSQL::StrToVarByte(Data, 3);
  EXPECT_EQ(V.GetType(), host::varArray | host::varByte);
  EXPECT_EQ(V.ArrayLowBound(), 0);
  // The upper bound is the last index and not the length: 3 bytes give bounds 0 and 2.
  EXPECT_EQ(V.ArrayHighBound(), 2);
  EXPECT_EQ(host::VarByteArrayToString(V), std::string(Data, 3));

  EXPECT_TRUE(TQuorSQL::StreamToVarByte(nullptr).IsNull());
  EXPECT_EQ(TQuorSQL::StreamToStr(nullptr), "");
  host::TMemoryStream Stream;
  // An empty stream gives null, just as a missing one does.
  EXPECT_TRUE(TQuorSQL::StreamToVarByte(&Stream).IsNull());
  Stream.Write(Data, 3);
  // Writing leaves the position at the end of the stream, yet all three bytes come back, and the
  // second conversion finds them again. Callers need not rewind first.
  EXPECT_EQ(TQuorSQL::StreamToStr(&Stream), std::string(Data, 3));
  EXPECT_EQ(host::VarByteArrayToString(TQuorSQL::StreamToVarByte(&Stream)), std::string(Data, 3));
}

}  // namespace
}  // namespace qortest
