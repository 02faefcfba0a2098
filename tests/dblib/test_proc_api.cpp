// Procedures, variables and the catalog through the C API, the way the driver calls them.
#include <cstring>

#include "tests/dblib/DblibFixture.h"
#include "tests/dblib/test_catalog_texts.h"

using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

using catalog_texts::kParamList;
using catalog_texts::kUniqueFields;

// Runs stored procedures, functions, host variables and catalog queries against a small department
// and employee database. SetUp builds and commits the tables and the procedure twosets; the tests
// then prepare a statement, describe and bind its descriptors, and either execute it directly or
// declare, open, fetch, resume and close a cursor on it. The two helpers turn a cursor's rows into
// one string, so that a whole result set is compared at once. The calls report through the shared
// ca_, so a code has to be checked before the next call replaces it.
class ProcApi : public DblibTest {
 protected:
  // dept is created and filled before emp, whose dept_id refers to it. The expected strings in the
  // tests are built from these rows: employees 1 to 3 and departments 1 and 2.
  void SetUp() override {
    DblibTest::SetUp();
    mustExec("create table dept(id integer primary key, name varchar(20))");
    mustExec("create table emp(id integer primary key, dept_id integer references dept(id), name varchar(20))");
    mustExec("insert into dept values (1, 'Sales'), (2, 'R&D')");
    mustExec("insert into emp values (1, 1, 'Ann'), (2, 1, 'Bob'), (3, 2, 'Cid')");
    // Covers the three parameter directions and two result sets in one body. With a = 2 and b =
    // 10, b becomes 12, c becomes 'emps:3' (the count ignores a), the first set holds employees 1
    // and 2, and the second both departments.
    mustExec(
        "create procedure twosets(in a int, inout b int, out c varchar(20)) result (n int, s varchar(10))\n"
        "begin declare d int; set b = b + a; select count(*) into d from emp; set c = 'emps:' || d;\n"
        " select id, name from emp where id <= a order by id; select id, name from dept order by id; end");
    // Ends the setup transaction, so a later rollback cannot take the tables and rows away.
    dbpp_commit(&ca_, 0);
  }
  // Opens sql with one text host variable and fetches its rows.
  std::string rowsFor(const std::string &cursor, const std::string &sql, const std::string &value) {
    Sqlda in(1);
    std::vector<char> v(value.begin(), value.end());
    // The range copy brings no terminator. It is counted in the bound length too: "emp" is bound
    // as 4 bytes.
    v.push_back('\0');
    dbtest::bindString(in[0], v.data(), static_cast<int>(v.size()));
    in->sqld = 1;
    *in[0].sqlind = 0;
    // The rows are copied into a string before the close, which also replaces the end-of-rows code
    // that fetchAll leaves in ca_.
    open(cursor, sql, 0, in.get());
    std::string r = fetchAll(cursor.c_str());
    dbpp_close(&ca_, cursor.c_str());
    return r;
  }
  // Fetches every row of an open cursor as "1|Ann;2|Bob".
  std::string fetchAll(const char *cursor) {
    // Describes twice: a descriptor with no room still reports the column count in sqld, and one
    // of that size then takes the columns themselves.
    Sqlda cols(0, false);
    dbpp_describe_cursor(&ca_, cursor, cols.get(), 1);
    int n = cols->sqld;
    Sqlda d(static_cast<unsigned>(n));
    dbpp_describe_cursor(&ca_, cursor, d.get(), 1);
    std::vector<std::vector<char>> bufs(static_cast<size_t>(n), std::vector<char>(64));
    // Binding each column as a string makes numbers arrive as text too. The descriptor keeps raw
    // pointers into bufs, so bufs must not be resized while rows are fetched.
    for (int i = 0; i < n; ++i) dbtest::bindString(d[i], bufs[static_cast<size_t>(i)].data(), 64);
    std::string r;
    for (;;) {
      dbpp_fetch(&ca_, cursor, 2, 1, d.get(), nullptr, 0);
      if (ca_.sqlcode != 0) break;
      if (!r.empty()) r += ';';
      for (int i = 0; i < n; ++i) r += (i ? "|" : "") + std::string(bufs[static_cast<size_t>(i)].data());
    }
    // 100 is the regular end of the rows; an error also leaves the loop and is reported here.
    // ASSERT_EQ cannot be used, because the function returns a value.
    EXPECT_EQ(ca_.sqlcode, 100) << message(ca_);
    return r;
  }
};

// Open stands on the first result set, each resume moves to the next, and a resume after the last
// answers 105. The number of columns is asked of the open cursor, since the prepared call cannot
// tell it.
TEST_F(ProcApi, CursorOverCallServesEachResultSetThenReports105) {
  int16_t st = prepare("call twosets(:a, :b, :c)");
  Sqlda kind9(0, false);
  dbpp_describe(&ca_, nullptr, "QOR", &st, kind9.get(), 9);
  ASSERT_EQ(ca_.sqlcode, 0);
  EXPECT_EQ(ca_.sqlerrd[2], 0) << "a call's result set is known only at open";
  Sqlda in(3);
  int32_t a = 2, b = 10;
  dbtest::bindInt(in[0], &a);
  dbtest::bindInt(in[1], &b);
  in->sqld = 3;
  // The output-only parameter has a type but no data, and its indicator of -1 marks it as NULL on
  // the way in.
  in[2].sqltype = DT_INT;
  in[2].sqllen = 4;
  in[2].sqldata = nullptr;
  *in[2].sqlind = -1;
  dbpp_declare(&ca_, "c1", nullptr, "QOR", &st, 0);
  dbpp_open(&ca_, "c1", nullptr, "QOR", &st, in.get(), nullptr, 0, 0);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  Sqlda names(0, false);
  dbpp_describe_cursor(&ca_, "c1", names.get(), 1);
  ASSERT_EQ(names->sqld, 2);
  EXPECT_EQ(fetchAll("c1"), "1|Ann;2|Bob");
  dbpp_resume(&ca_, "c1");
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(fetchAll("c1"), "1|Sales;2|R&D");
  dbpp_resume(&ca_, "c1");
  EXPECT_EQ(ca_.sqlcode, 105);
  dbpp_close(&ca_, "c1");
}

TEST_F(ProcApi, ExecuteIntoDeliversOutputParameters) {
  int16_t st = prepare("call twosets(:a, :b, :c)");
  Sqlda in(3);
  // The last argument picks the side described: 2 gives the three host variables of the call, 1
  // further down gives the two that return a value.
  dbpp_describe(&ca_, nullptr, "QOR", &st, in.get(), 2);
  ASSERT_EQ(in->sqld, 3);
  // Direction bits: in, in/out, out only.
  EXPECT_EQ(static_cast<uint16_t>(*in[0].sqlind) & 0xC000, 0x4000);
  EXPECT_EQ(static_cast<uint16_t>(*in[1].sqlind) & 0xC000, 0xC000);
  EXPECT_EQ(static_cast<uint16_t>(*in[2].sqlind) & 0xC000, 0x8000);
  int32_t a = 5, b = 1;
  // Describe left the direction bits in the indicators. 0xC000 read as a signed 16-bit number is
  // -16384, negative like a NULL mark, so the indicators are set anew before the call.
  dbtest::bindInt(in[0], &a);
  dbtest::bindInt(in[1], &b);
  *in[0].sqlind = 0;
  *in[1].sqlind = 0;
  *in[2].sqlind = -1;
  Sqlda out(2);
  dbpp_describe(&ca_, nullptr, "QOR", &st, out.get(), 1);
  // a is input only and gets no output column, so b is out[0] and c is out[1].
  ASSERT_EQ(out->sqld, 2);
  EXPECT_EQ(std::string(out[0].sqlname.data, static_cast<size_t>(out[0].sqlname.length)), "b");
  int32_t bOut = 0;
  char cOut[32] = {};
  dbtest::bindInt(out[0], &bOut);
  dbtest::bindString(out[1], cOut, sizeof cOut);
  dbpp_execute_into(&ca_, nullptr, "QOR", &st, in.get(), out.get());
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  // 1 + 5 = 6, delivered to bOut, which is bound apart from the input b.
  EXPECT_EQ(bOut, 6);
  EXPECT_STREQ(cOut, "emps:3");
}

TEST_F(ProcApi, FunctionResultThroughCallAndInExpressions) {
  mustExec("create function twice(x int) returns int begin return x * 2; end");
  int16_t st = prepare(":r = call twice(:x)");
  Sqlda in(2);
  dbpp_describe(&ca_, nullptr, "QOR", &st, in.get(), 2);
  // The return value counts as a host variable and comes first: in[0] is :r, passed as NULL, and
  // in[1] is :x.
  ASSERT_EQ(in->sqld, 2);
  int32_t x = 21, r = 0;
  *in[0].sqlind = -1;
  dbtest::bindInt(in[1], &x);
  *in[1].sqlind = 0;
  Sqlda out(1);
  dbpp_describe(&ca_, nullptr, "QOR", &st, out.get(), 1);
  ASSERT_EQ(out->sqld, 1);
  dbtest::bindInt(out[0], &r);
  dbpp_execute_into(&ca_, nullptr, "QOR", &st, in.get(), out.get());
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(r, 42);
  open("c2", "select twice(4) + 1", 0);
  EXPECT_EQ(fetchAll("c2"), "9");
}

TEST_F(ProcApi, CallWithoutResultSetOpensWith105) {
  mustExec("create procedure quiet(out x int) begin set x = 1; end");
  int16_t st = prepare("call quiet(:x)");
  dbpp_declare(&ca_, "q", nullptr, "QOR", &st, 0);
  dbpp_open(&ca_, "q", nullptr, "QOR", &st, nullptr, nullptr, 0, 0);
  EXPECT_EQ(ca_.sqlcode, 105);
  // The cursor is open all the same, on no rows: fetch finds none, resume
  // finds no further result set, CLOSE closes it and it opens again.
  EXPECT_EQ(ca_.sqlerrd[2], 0);
  Sqlda d(1);
  char buf[16];
  dbtest::bindString(d[0], buf, sizeof buf);
  d->sqld = 1;
  dbpp_fetch(&ca_, "q", 2, 1, d.get(), nullptr, 0);
  EXPECT_EQ(ca_.sqlcode, 100) << message(ca_);
  dbpp_resume(&ca_, "q");
  EXPECT_EQ(ca_.sqlcode, 105) << message(ca_);
  dbpp_close(&ca_, "q");
  EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);
  // The declaration outlives the close, so the cursor opens again without another declare.
  dbpp_open(&ca_, "q", nullptr, "QOR", &st, nullptr, nullptr, 0, 0);
  EXPECT_EQ(ca_.sqlcode, 105);
  dbpp_close(&ca_, "q");
  EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);
}

TEST_F(ProcApi, LibraryCatalogueQueriesRunUnchanged) {
  open("t", "select table_name from sys.systable where table_type='BASE' and creator=1 order by 1", 0);
  EXPECT_EQ(fetchAll("t"), "dept;emp");
  // The table list as the library sends it: one line per part.
  open("t2", "select table_name from sys.systable where table_type='BASE'\r\n and creator=1\r\n order by 1", 0);
  EXPECT_EQ(fetchAll("t2"), "dept;emp");
  open("p", "select proc_name from sys.sysprocedure order by 1", 0);
  EXPECT_EQ(fetchAll("p"), "twosets");
  // The result columns n and s follow the parameters, with 0 in the second field. The third field
  // is 2 for the integers and 8 for the varchars.
  EXPECT_EQ(rowsFor("pp", kParamList, "twosets"), "a|1|2;b|2|2;c|3|8;n|0|2;s|0|8");
  EXPECT_EQ(rowsFor("k", kUniqueFields, "emp"), "id");
}

// The driver looks names up as the user wrote them; identifiers ignore case.
TEST_F(ProcApi, CatalogueLookupsIgnoreTheCaseOfNames) {
  struct Case {
    const char *sql, *name, *rows;
  } cases[] = {{kUniqueFields, "EMP", "id"},
               {kUniqueFields, "Dept", "id"},
               {kParamList, "TwoSets", "a|1|2;b|2|2;c|3|8;n|0|2;s|0|8"},
               {"select column_name from sys.syscolumn key join sys.systable where table_name = :t "
                "and column_name = 'DEPT_ID'",
                "Emp", "dept_id"}};
  int k = 0;
  // A cursor name of its own for each case (ci0, ci1 and so on) keeps the cases apart. The
  // expected names are in the spelling of the create statement, not in that of the lookup.
  for (const Case &c : cases) EXPECT_EQ(rowsFor("ci" + std::to_string(k++), c.sql, c.name), c.rows) << c.name;
}

TEST_F(ProcApi, BadInputGivesClearCodes) {
  struct Case {
    const char *sql;
    int code;
  } cases[] = {{"call nowhere()", -265},
               {"drop variable nope", -260},
               {"create procedure p() begin if 1 then end", -131},
               {"create procedure rec(in n int) begin call rec(n + 1); end", 0},
               {"call rec(1)", -274},
               {"select * from emp join pics_missing", -141}};
  // The order of the cases matters: rec must have been created, with code 0, before the call to it
  // runs into the nesting limit with -274.
  for (const Case &c : cases) EXPECT_EQ(exec(c.sql), c.code) << c.sql << ": " << message(ca_);
  EXPECT_EQ(exec("select count(*) from emp"), 0);
}

}  // namespace
