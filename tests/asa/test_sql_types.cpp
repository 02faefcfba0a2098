// Every column type of the SQL Anywhere mapping, described, written through host variables and
// read back (NULLs included) on the real DBLIB; duplicate and long column names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/asa/test_sql_db.h"

namespace qor {
namespace {

using testing::SqlDatabase;

// Sends one value of each mapped column type through a real database and checks both the
// description and the value that comes back. The table of cases drives everything: MakeTable
// creates one column per case, named c0, c1 and so on, after a leading id column, so case i is
// always field i + 1. The mapping tests must call MakeTable before they use the table. The
// remaining tests make small tables of their own to check column names and a statement that has no
// result columns.
struct TypeCase {
  const char* Declared;
  TQuorFieldTypes Type;
  // Size can exceed the declared length: char(10) takes 11 and binary(10) takes 12. Memo and blob
  // columns report size 4 and length 0 whatever they hold.
  int32_t Size, Length, Decimals;
  // In and Out differ for bigint, which is written as a double and read back as a 64-bit integer.
  // The value 1234567890123 is below 2^53, so the double holds it exactly.
  host::Variant In;   // written through a host variable
  host::Variant Out;  // read back
};

// Fills varchar(9000) completely. That type maps to a memo, while varchar(8192) is still a string.
const std::string kWide(9000, 'w');

// Both byte arrays contain zeros, so a value cut at a zero byte would fail the comparison. The
// first has exactly 10 bytes and fills binary(10), leaving no room for padding.
std::vector<TypeCase> Cases() {
  const std::vector<uint8_t> bin{1, 2, 0, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<uint8_t> blob{0, 1, 2, 3, 0, 255};
  return {
      {"char(10)", qtString, 11, 10, 0, host::Variant("ab"), host::Variant("ab")},
      {"varchar(8192)", qtString, 8193, 8192, 0, host::Variant("text"), host::Variant("text")},
      {"varchar(9000)", qtMemo, 4, 0, 0, host::Variant(kWide), host::Variant(kWide)},
      {"long varchar", qtMemo, 4, 0, 0, host::Variant("memo"), host::Variant("memo")},
      {"int", qtInteger, 4, 10, 0, host::Variant(-7), host::Variant(-7)},
      {"smallint", qtInteger, 4, 10, 0, host::Variant(300), host::Variant(300)},
      {"tinyint", qtInteger, 4, 10, 0, host::Variant(200), host::Variant(200)},
      {"bigint", qtLargeInt, 8, 19, 0, host::Variant(1234567890123.0), host::Variant::FromInt64(1234567890123)},
      {"double", qtFloat, 8, 10, 0, host::Variant(2.5), host::Variant(2.5)},
      {"float", qtFloat, 8, 10, 0, host::Variant(0.25), host::Variant(0.25)},
      {"decimal(10,2)", qtFloat, 8, 10, 2, host::Variant(12.75), host::Variant(12.75)},
      {"decimal(19,4)", qtCurrency, 8, 10, 4, host::Variant(1250.5), host::Variant(1250.5)},
      {"date", qtDate, 14, 10, 0, host::Variant::FromDate(45351.0), host::Variant::FromDate(45351.0)},
      {"time", qtTime, 14, 8, 0, host::Variant::FromDate(0.75), host::Variant::FromDate(0.75)},
      {"timestamp", qtDateTime, 14, 19, 0, host::Variant::FromDate(36526.5), host::Variant::FromDate(36526.5)},
      {"binary(10)", qtBinary, 12, 10, 0, host::VarByteArrayOf(bin.data(), bin.size()),
       host::VarByteArrayOf(bin.data(), bin.size())},
      {"long binary", qtBlob, 4, 0, 0, host::VarByteArrayOf(blob.data(), blob.size()),
       host::VarByteArrayOf(blob.data(), blob.size())},
      {"bit", qtBoolean, 1, 5, 0, host::Variant(true), host::Variant(true)},
  };
}

class SqlTypes : public SqlDatabase {
 protected:
  void MakeTable() {
    std::string create = "create table types (id int not null primary key";
    const auto cases = Cases();
    // The columns are declared without NOT NULL because the second inserted row is null in all of
    // them.
    for (size_t i = 0; i < cases.size(); ++i) create += ", c" + std::to_string(i) + " " + cases[i].Declared;
    create += ")";
    Exec({create.c_str()});
  }
};

TEST_F(SqlTypes, EveryDeclaredTypeDescribesByTheMapping) {
  MakeTable();
  ASSERT_TRUE(Sql->PrepareOpen("select * from types")) << Sql->GetLastError();
  const auto cases = Cases();
  ASSERT_EQ(Sql->GetFieldCount(), static_cast<int32_t>(cases.size()) + 1);
  // Item 0 is the id column, the one field expected to refuse nulls.
  const TQuorFieldDef* id = Sql->FieldDefs->GetItem(0);
  EXPECT_EQ(id->FieldType, qtInteger);
  EXPECT_FALSE(id->Nulls) << "a NOT NULL column";
  for (size_t i = 0; i < cases.size(); ++i) {
    const TQuorFieldDef* d = Sql->FieldDefs->GetItem(static_cast<int32_t>(i) + 1);
    SCOPED_TRACE(cases[i].Declared);
    EXPECT_EQ(d->Name, "c" + std::to_string(i));
    EXPECT_EQ(d->FieldType, cases[i].Type);
    EXPECT_EQ(d->Size, cases[i].Size);
    EXPECT_EQ(d->Length, cases[i].Length);
    EXPECT_EQ(d->Decimals, cases[i].Decimals);
    EXPECT_TRUE(d->Nulls);
  }
  // Rows are packed slots, one 16-bit indicator per column.
  EXPECT_EQ(Sql->RecordSize, Sql->FieldDefs->Size());
  // With 18 cases and the id there are 19 fields, so the indicators take 38 bytes.
  EXPECT_EQ(Sql->IndicatorSize, 2 * Sql->GetFieldCount());
}

TEST_F(SqlTypes, EveryTypeTravelsInAndOutIncludingNull) {
  MakeTable();
  const auto cases = Cases();
  std::string insert = "insert into types values (?";
  // The ids 1 and 2, together with the order by, put the filled row first and the null row second.
  TQuorValues values{host::Variant(1)}, nulls{host::Variant(2)};
  for (const auto& c : cases) {
    insert += ", ?";
    values.push_back(c.In);
    nulls.push_back(host::Null());
  }
  insert += ")";
  ASSERT_TRUE(Sql->Execute(insert, values)) << Sql->GetLastError();
  ASSERT_TRUE(Sql->Execute(insert, nulls)) << Sql->GetLastError();
  ASSERT_TRUE(Sql->OpenRead("select * from types order by id", {})) << Sql->GetLastError();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Declared);
    const host::Variant got = Sql->GetFieldValue(host::Variant(static_cast<int32_t>(i) + 1));
    EXPECT_FALSE(Sql->IsFieldNull(host::Variant(static_cast<int32_t>(i) + 1)));
    // The text is cut to 40 characters so that a failing 9000-character value does not flood the
    // report.
    EXPECT_TRUE(got == cases[i].Out) << host::VarToStr(got).substr(0, 40);
  }
  // OpenRead already stands on the first row, so one Next reaches the row of nulls.
  ASSERT_TRUE(Sql->Next());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_TRUE(Sql->IsFieldNull(host::Variant(static_cast<int32_t>(i) + 1))) << cases[i].Declared;
  EXPECT_FALSE(Sql->Next());
}

TEST_F(SqlTypes, DuplicateColumnNamesAreNumbered) {
  Exec({"create table d (id int, v int)", "insert into d values (1, 2)"});
  // The alias makes three columns want the name id. The later two get numbers by position, even
  // though the middle one is really v.
  ASSERT_TRUE(Sql->OpenRead("select id, v as id, id from d", {}));
  EXPECT_EQ(Sql->GetFieldName(0), "id");
  EXPECT_EQ(Sql->GetFieldName(1), "id_1");
  EXPECT_EQ(Sql->GetFieldName(2), "id_2");
  // The lookup ignores case, and the value 2 proves that it found v, as both real id columns hold
  // 1.
  EXPECT_TRUE(Sql->GetFieldValue(host::Variant("ID_1")) == host::Variant(2));
}

TEST_F(SqlTypes, LongColumnNamesAreRestoredInFull) {
  const std::string name = "a_column_name_of_forty_characters_long_x";
  // Guards the literal itself, so that editing the name cannot quietly shorten it and weaken the
  // test.
  ASSERT_EQ(name.size(), 40u);
  Exec({("create table l (" + name + " int)").c_str(), "insert into l values (5)"});
  ASSERT_TRUE(Sql->OpenRead("select * from l", {}));
  EXPECT_EQ(Sql->GetFieldName(0), name);
  EXPECT_TRUE(Sql->GetFieldValue(host::Variant(name)) == host::Variant(5));
}

TEST_F(SqlTypes, StatementWithoutResultColumnsHasNoFieldDefs) {
  Exec({"create table u (a int)"});
  // An update yields no columns, so Describe answers false and the field list stays empty.
  EXPECT_FALSE(Sql->Describe("update u set a = 1"));
  EXPECT_EQ(Sql->GetFieldCount(), 0);
}

}  // namespace
}  // namespace qor
