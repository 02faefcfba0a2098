// The SQL Anywhere dialect on SQLite: rewritten statements give the rows a
// SQL Anywhere user expects, and text inside literals and quoted names never
// turns into SQL.
#include <gtest/gtest.h>

#include "dblib/Dialect.h"
#include "tests/dblib/test_dialect_fixture.h"

using dblib::Value;
using dialect_test::DialectDb;

namespace {

// Checks the translation of SQL Anywhere statements to SQLite from two sides. The database tests
// run statements through the DialectDb fixture and compare the rows, printed as text with "|"
// between columns and ";" between rows, or the error code and message. The last two tests call
// classify and redactSecrets directly and need no database. Statements with rows or errors to
// expect are listed in case tables, while variables, which live on the connection from one
// statement to the next, have tests of their own.
struct RowCase {
  const char *sql;
  const char *rows;
};

class DialectRows : public DialectDb, public ::testing::WithParamInterface<RowCase> {};

// The schema has Ann and Bob in Sales and Cid in R&D, with ids 1 to 3. The expected texts depend
// on these rows.
TEST_P(DialectRows, StatementGivesExpectedRows) {
  companySchema();
  EXPECT_EQ(rows(GetParam().sql), GetParam().rows) << GetParam().sql;
}

// START AT counts from 1, so one row from position 2 of Ann, Bob, Cid is Bob. An explicit ON
// replaces the foreign key: joined on equal ids, Bob meets R&D although he works in Sales, and Cid
// finds no partner. In || a NULL counts as empty, so null || 'a' is a, but two NULLs stay NULL,
// whereas plain SQLite gives NULL for both. Two blobs must join to a blob, which typeof shows.
INSTANTIATE_TEST_SUITE_P(
    Dialect, DialectRows,
    ::testing::Values(
        // key joins over a declared foreign key, both directions, with aliases
        RowCase{"select emp.name from emp join dept where dept.name = 'Sales' order by 1", "Ann;Bob"},
        RowCase{"select emp.name from dept join emp where dept.id = 2", "Cid"},
        RowCase{"select e.name from emp e key join dept as d where d.name = 'R&D'", "Cid"},
        RowCase{"select count(*) from emp left outer join dept", "3"},
        RowCase{"select emp.name, d.name from emp join dept d on d.id = emp.id order by 1", "Ann|Sales;Bob|R&D"},
        // SELECT TOP n [START AT m], also inside a subquery
        RowCase{"select top 2 name from emp order by name desc", "Cid;Bob"},
        RowCase{"select top 1 start at 2 name from emp order by name", "Bob"},
        RowCase{"select distinct top 1 dept_id from emp order by 1", "1"},
        RowCase{"select first name from emp order by id desc", "Cid"},
        RowCase{"select (select top 1 name from emp order by id desc), 1", "Cid|1"},
        // IF c THEN a ELSE b ENDIF, nested
        RowCase{"select if id > 1 then 'big' else 'small' endif from emp order by id", "small;big;big"},
        RowCase{"select if id = 1 then 'one' else if id = 2 then 'two' else 'many' endif endif from emp order by id",
                "one;two;many"},
        RowCase{"select (if (id=1 and name='Ann') then 1 else (if (id=2) then 2 else 0 endif) endif) as k from emp"
                " order by id",
                "1;2;0"},
        // literals and quoted names keep their text
        RowCase{"select 'select top 1 if a then b endif || sys.systable -- x'",
                "select top 1 if a then b endif || sys.systable -- x"},
        RowCase{"select 1 as \"if\", 2 as [top]", "1|2"}, RowCase{"select 'it''s' || ' ok'", "it's ok"},
        // || keeps bytes binary and text text; NULL counts as empty
        RowCase{"select hex(x'0102' || x'03'), typeof(x'01' || x'02')", "010203|blob"},
        RowCase{"select photo || x'03' from emp where id = 3", "x010203"},
        RowCase{"select 'a' || 'b' || 'c', typeof('a' || 1)", "abc|text"},
        RowCase{"select upper(name) || '-' || lower('X') || (1 + 1) from emp where id = 1", "ANN-x2"},
        RowCase{"select null || 'a', null || null", "a|NULL"},
        RowCase{"select case when id = 1 then 'x' else 'y' end || name from emp where id < 3 order by id",
                "xAnn;yBob"}));

TEST_F(DialectDb, KeyJoinWithoutForeignKeyIsRefused) {
  companySchema();
  // No foreign key links this table to emp, so the join has no condition to derive. It has to fail
  // instead of pairing every row with every other.
  ok({"create table other(id int)"});
  auto o = run("select * from emp join other");
  EXPECT_EQ(o.code, dblib::SQLE_NO_JOIN);
  // The message must name the table, so that the user can see which join failed.
  EXPECT_NE(o.message.find("other"), std::string::npos);
}

TEST_F(DialectDb, ConnectionVariablesLiveAcrossStatements) {
  ok({"create variable v int", "set v = 40 + 1"});
  // v holds 41 here, so v + 1 is 42; the quoted 'v' is text and must not be replaced by the value.
  EXPECT_EQ(rows("select v + 1, 'v'"), "42|v");
  ok({"set v = v * 2"});
  EXPECT_EQ(rows("select v"), "82");
  ok({"drop variable v"});
  // Once dropped, the name is an ordinary identifier again.
  EXPECT_NE(run("select v").code, 0);
}

TEST_F(DialectDb, VariableTakesValueOfHostVariable) {
  // Starts as an empty string, so that the appends below have a value to add to.
  ok({"create variable blobparam1 long binary", "set blobparam1 = ''"});
  // Builds a long value piece by piece, each statement appending one host variable to what the
  // earlier ones left. The chunks are C strings, so they must not contain a zero byte.
  for (const char *chunk : {"\x01\x02", "\x03"}) {
    auto o = run("set blobparam1 = blobparam1 || :blob_host", {Value::blob(chunk)});
    ASSERT_EQ(o.code, 0) << o.message;
  }
  // Looked up in capitals although created in lower case: variable names ignore case.
  const Value *v = session_->variable("BLOBPARAM1");
  ASSERT_NE(v, nullptr);
  // The pieces must arrive as bytes even though the variable was first set from a text literal.
  EXPECT_EQ(v->kind, Value::Blob);
  EXPECT_EQ(v->s, std::string("\x01\x02\x03"));
}

TEST_F(DialectDb, VariableNamesInUpdateTargetsAndInsertColumnsStayColumns) {
  // The variable and the column are both called a. In the insert, the a of the column list is the
  // column and the a in VALUES is the variable, so 7 is stored. The update must keep a and b on
  // the left as columns; b = a sees the value from before the update, hence 8 and 7.
  ok({"create table t(a int, b int)", "create variable a int", "set a = 7", "insert into t(a, b) values (a, 1)",
      "update t set a = a + 1, b = a"});
  EXPECT_EQ(rows("select t.a, t.b from t"), "8|7");
}

struct ErrorCase {
  // Statement to run first; an empty string means that none is needed.
  const char *setup;
  const char *sql;
  int code;
};

class DialectErrors : public DialectDb, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(DialectErrors, MalformedOrUnknownGivesCode) {
  if (*GetParam().setup) ok({GetParam().setup});
  auto o = run(GetParam().sql);
  EXPECT_EQ(o.code, GetParam().code) << GetParam().sql << ": " << o.message;
  // A code alone is not enough: every failure must come with a text.
  EXPECT_FALSE(o.message.empty());
}

// -260 is for a variable that does not exist, -261 for one that already does; x and X clash
// because case is ignored. -265 is for an unknown procedure, in call as well as in drop. -131 is
// for statements that break off or hold a wrong word, such as an unclosed argument list or the
// message type loud.
INSTANTIATE_TEST_SUITE_P(Dialect, DialectErrors,
                         ::testing::Values(ErrorCase{"", "drop variable nope", -260},
                                           ErrorCase{"", "set nope = 1", -260},
                                           ErrorCase{"create variable x int", "create variable X varchar(3)", -261},
                                           ErrorCase{"", "create variable", -131},
                                           ErrorCase{"", "call nowhere(1)", -265}, ErrorCase{"", "call p(1", -131},
                                           ErrorCase{"", "message", -131},
                                           ErrorCase{"", "message 'x' type loud to client", -131},
                                           ErrorCase{"", "grant connect to bob identified", -131},
                                           ErrorCase{"", "drop procedure nothing", -265}));

// The rows pair statements that look alike but differ in kind: set v and set option, create table
// and create temporary table. The owner in dba.p is dropped from the name, and the comma inside
// 'x,y' does not split an argument, so f has two.
TEST(DialectClassify, RecognisesSpecialStatements) {
  using dblib::StmtKind;
  struct Case {
    const char *sql;
    StmtKind kind;
    const char *name;
    // Number of arguments found; for message, the number of expressions to print.
    size_t args;
  } cases[] = {
      {"CALL dba.p(:a, :b)", StmtKind::Call, "p", 2},
      {":r = call f(1, 'x,y')", StmtKind::Call, "f", 2},
      {"call p", StmtKind::Call, "p", 0},
      {"create variable v long binary", StmtKind::CreateVariable, "v", 0},
      {"set v = 1", StmtKind::SetVariable, "v", 0},
      {"set option isolation_level = 1", StmtKind::Sql, "", 0},
      {"drop variable v", StmtKind::DropVariable, "v", 0},
      {"message 'a', 1 type warning to client", StmtKind::Message, "", 2},
      {"create or replace procedure p() begin end", StmtKind::CreateProcedure, "p", 0},
      {"create function f() returns int begin return 1; end", StmtKind::CreateProcedure, "f", 0},
      {"drop function if exists f", StmtKind::DropProcedure, "f", 0},
      {"grant connect to bob identified by 'se;cret'", StmtKind::GrantConnect, "bob", 0},
      {"create table if not exists t(a int)", StmtKind::CreateTable, "t", 0},
      {"create temporary table t(a int)", StmtKind::Sql, "", 0},
      {"select 1", StmtKind::Sql, "", 0},
  };
  // Each check prints its statement, since a single loop runs through all the rows.
  for (const Case &c : cases) {
    dblib::Classified k = dblib::classify(c.sql);
    EXPECT_FALSE(k.error) << c.sql << ": " << k.error.message;
    EXPECT_EQ(k.kind, c.kind) << c.sql;
    EXPECT_EQ(k.name, c.name) << c.sql;
    EXPECT_EQ(k.args.size(), c.args) << c.sql;
  }
  EXPECT_EQ(dblib::classify("message 'a' type warning to client").messageType, 1);
  EXPECT_TRUE(dblib::classify("message 'a' type status to client").toClient);
  // The semicolon inside the literal must not end the statement, and the password comes back
  // without its quotes.
  EXPECT_EQ(dblib::classify("grant connect to bob identified by 'se;cret'").password, "se;cret");
  // The host variable that receives the result keeps its colon.
  EXPECT_EQ(dblib::classify(":r = call f(1)").resultVar, ":r");
}

TEST(DialectRedact, PasswordsNeverReachLogs) {
  // The doubled quote stands for one quote inside the password, so the literal goes on after it
  // and ends only behind word.
  std::string r = dblib::redactSecrets("GRANT CONNECT TO bob IDENTIFIED BY 'Pa55''word'");
  EXPECT_EQ(r.find("Pa55"), std::string::npos);
  // The user name has to survive, so that the logged statement still tells whom it concerned.
  EXPECT_NE(r.find("bob"), std::string::npos);
}

}  // namespace
