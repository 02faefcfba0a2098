// The live sys.* catalog views, queried with the library's own catalogue texts.
#include <gtest/gtest.h>

#include "dblib/Catalog.h"
#include "tests/dblib/test_catalog_texts.h"
#include "tests/dblib/test_dialect_fixture.h"

using dblib::Value;
using dialect_test::DialectDb;

namespace {

using catalog_texts::kParamList;
using catalog_texts::kUniqueFields;

// Creates tables, views and procedures through a dialect session, then compares what the sys.*
// views report with one expected string. In that string, rows() joins columns with | and rows with
// a semicolon, so a query that returns several rows needs a fixed order. SetUp leaves objects of
// two owners: the company tables and pair belong to user 1, guest and names to user 2. The tests
// then query this start state or change the schema first and query again, with the texts from
// catalog_texts where those are under test.
class Catalog : public DialectDb {
 protected:
  void SetUp() override {
    DialectDb::SetUp();
    companySchema();  // created by user 1
    // The key takes the first and third columns and leaves b out between them, so a key query that
    // returned a plain range of columns would fail.
    ok({"create table pair(a int, b varchar(3), c int, primary key (a, c))"});
    // An object belongs to the user who is current when it is created, so the switch must come
    // before guest and names for them to get creator 2.
    session_->setUser(2, false);
    ok({"create table guest(x int)", "create view names as select name from emp"});
    session_->setUser(1, true);
  }
};

TEST_F(Catalog, TableListOfTheLibraryShowsUserTablesOnly) {
  EXPECT_EQ(rows("select table_name from sys.systable where table_type='BASE' and creator=1 order by 1"),
            "dept;emp;pair");
  // Without the creator filter every user's base table shows, the engine's own never.
  std::string all = rows("select table_name from sys.systable where table_type='BASE' order by 1");
  EXPECT_EQ(all, "dept;emp;guest;pair");
  // An empty string means that no row came back, so the table is not listed under any creator.
  EXPECT_EQ(rows("select creator from sys.systable where table_name = 'qor_catalog_procedure'"), "");
  EXPECT_EQ(rows("select table_type, creator from sys.systable where table_name = 'names'"), "VIEW|2");
}

TEST_F(Catalog, UniqueFieldsQueryReturnsPrimaryKeyColumns) {
  EXPECT_EQ(rows(kUniqueFields, {Value::text("emp")}), "id");
  // The library's text has no ORDER BY of its own; it is appended here so that two key columns
  // come back in a known order.
  EXPECT_EQ(rows(std::string(kUniqueFields) + " order by 1", {Value::text("pair")}), "a;c");
  // guest was created without a primary key, so no column passes pkey='Y'.
  EXPECT_EQ(rows(kUniqueFields, {Value::text("guest")}), "");
}

TEST_F(Catalog, ViewsFollowSchemaChangesAtOnce) {
  ok({"alter table guest add column y varchar(9)", "drop table pair"});
  EXPECT_EQ(rows("select column_name, width from sys.syscolumn key join sys.systable where table_name='guest' "
                 "order by column_id"),
            "x|4;y|9");
  // count(*) returns a row even when nothing matches, hence "0" and not an empty string.
  EXPECT_EQ(rows("select count(*) from sys.systable where table_name = 'pair'"), "0");
}

TEST_F(Catalog, ColumnsDescribeTheirDeclaredTypes) {
  ok({"create table typed(k int primary key, c char(5) not null, v varchar(40), n numeric(10,2), d date, t time,"
      " ts timestamp, b binary(8), lb long binary, lv long varchar, bt bit, si smallint, bi bigint, ti tinyint,"
      " db double, r real)"});
  // For example, n numeric(10,2) must read N|3|Y|10|2: not in the key, domain 3, nullable, width
  // 10, scale 2. The key column k reports nulls N although its declaration does not say NOT NULL.
  struct Col {
    const char *name;
    const char *expected;  // pkey|domain_id|nulls|width|scale
  } cols[] = {{"k", "Y|2|N|4|0"},       {"c", "N|7|N|5|0"},      {"v", "N|8|Y|40|0"},  {"n", "N|3|Y|10|2"},
              {"d", "N|5|Y|4|0"},       {"t", "N|13|Y|8|0"},     {"ts", "N|12|Y|8|0"}, {"b", "N|10|Y|8|0"},
              {"lb", "N|11|Y|32767|0"}, {"lv", "N|9|Y|32767|0"}, {"bt", "N|23|Y|1|0"}, {"si", "N|1|Y|2|0"},
              {"bi", "N|20|Y|8|0"},     {"ti", "N|18|Y|1|0"},    {"db", "N|19|Y|8|0"}, {"r", "N|4|Y|4|0"}};
  for (const Col &c : cols)
    EXPECT_EQ(rows("select pkey, domain_id, nulls, width, scale from sys.syscolumn join sys.systable "
                   "where table_name = 'typed' and column_name = :c",
                   {Value::text(c.name)}),
              c.expected)
        << c.name;
}

TEST_F(Catalog, ParameterListQueryGivesKindsAndDomains) {
  ok({"create procedure twosets(in a int, inout b int, out c varchar(20)) result (n int, s varchar(10)) "
      "begin select 1, 'x'; end",
      "create function f(x double, d date) returns timestamp begin return null; end"});
  // name|kind|domain: kinds 1 in, 2 in/out, 3 out, 4 result, 0 RESULT-clause columns (skipped by the driver)
  EXPECT_EQ(rows(kParamList, {Value::text("twosets")}), "a|1|2;b|2|2;c|3|8;n|0|2;s|0|8");
  // A function's value comes first: the server gives it parm_id 1.
  EXPECT_EQ(rows(kParamList, {Value::text("f")}), "f|4|12;x|1|19;d|1|5");
  // An unknown procedure name gives an empty list, not an error.
  EXPECT_EQ(rows(kParamList, {Value::text("nothing")}), "");
}

TEST_F(Catalog, ProcedureListIsSortedAndLive) {
  ok({"create procedure zeta() begin end", "create procedure alpha() begin end",
      "create function mid() returns int begin return 1; end"});
  EXPECT_EQ(rows("select proc_name from sys.sysprocedure order by 1"), "alpha;mid;zeta");
  ok({"drop procedure zeta"});
  EXPECT_EQ(rows("select proc_name from sys.sysprocedure order by 1"), "alpha;mid");
  // alpha has no parameters, so the one row left is the return value of mid.
  EXPECT_EQ(rows("select count(*) from sys.sysprocparm"), "1");
}

TEST_F(Catalog, CatalogNamesAreCaseInsensitiveButOrdinaryTablesNamedLikeThemAreNot) {
  EXPECT_EQ(rows("select count(*) from SYS.SYSTABLE where table_name='emp'"), "1");
  ok({"create table systable(q int)", "insert into systable values (5)"});
  // Without the sys. prefix the name must reach the user's own table, which holds the single row
  // 5.
  EXPECT_EQ(rows("select q from systable"), "5");
}

TEST_F(Catalog, CatalogSurvivesReinstallOnTheSameDatabase) {
  ok({"create procedure p() begin end"});
  // A second session installs on a database that already has its catalog; the procedure made
  // before must still be listed afterwards.
  dblib::DialectSession second(db_);
  ASSERT_FALSE(second.install());
  EXPECT_EQ(rows("select proc_name from sys.sysprocedure"), "p");
}

}  // namespace
