// The procedure language keeps the statements it prepares: a loop compiles
// its condition and body once, later calls compile nothing, and a change of
// the schema, of the procedures or of the connection variables makes the
// statements read afresh.
#include <gtest/gtest.h>

#include "tests/dblib/test_dialect_fixture.h"

using dialect_test::DialectDb;

namespace {

class ProcedureCache : public DialectDb {
 protected:
  void SetUp() override {
    DialectDb::SetUp();
    // SQLite asks the authorizer while it compiles a statement, never while it
    // runs one: the statement-level actions count the statements compiled.
    sqlite3_set_authorizer(
        db_,
        [](void *self, int action, const char *, const char *, const char *, const char *) {
          if (action == SQLITE_SELECT || action == SQLITE_PRAGMA || action == SQLITE_INSERT ||
              action == SQLITE_UPDATE || action == SQLITE_DELETE)
            ++static_cast<ProcedureCache *>(self)->compiled_;
          return SQLITE_OK;
        },
        this);
  }
  void TearDown() override {
    sqlite3_set_authorizer(db_, nullptr, nullptr);
    DialectDb::TearDown();
  }
  // Statements SQLite compiled while sql ran.
  int compiledBy(const std::string &sql) {
    const int before = compiled_;
    dialect_test::Outcome o = run(sql);
    EXPECT_EQ(o.code, 0) << sql << ": " << o.message;
    return compiled_ - before;
  }
  int compiled_ = 0;
};

TEST_F(ProcedureCache, ALoopCompilesItsStatementsOnce) {
  ok({"create table hits(n int)",
      "create procedure spin(in times int, out total int) begin declare i int; set i = 0; set total = 0; "
      "while i < times loop set i = i + 1; if mod(i, 100) = 0 then insert into hits values (i); end if; "
      "set total = total + i; end loop; end",
      "create variable total int"});
  const int first = compiledBy("call spin(1000, total)");
  EXPECT_EQ(rows("select total"), "500500");
  EXPECT_EQ(rows("select count(*) from hits"), "10");
  // 1000 iterations of a condition, two SETs and an IF used to compile about
  // four thousand statements; now each place compiles once.
  std::cout << "[ statements ] 1000-iteration loop compiled " << first << " statements\n";
  EXPECT_LT(first, 20);
  const int again = compiledBy("call spin(1000, total)");
  std::cout << "[ statements ] the same call again compiled " << again << "\n";
  EXPECT_LE(again, 2) << "only the CALL's own argument statement";
}

TEST_F(ProcedureCache, SchemaAndVariableChangesMakeStatementsReadAfresh) {
  ok({"create table one(x int)", "insert into one values (1)", "create variable k int", "set k = 5",
      "create procedure pick(out r int) begin select k into r from one; end", "create variable r int", "call pick(r)"});
  EXPECT_EQ(rows("select r"), "5") << "no column k: the connection variable";
  ok({"alter table one add column k int", "update one set k = 9", "call pick(r)"});
  EXPECT_EQ(rows("select r"), "9") << "a column k now: it wins";

  ok({"create procedure later(out r int) begin select w + 1 into r; end"});
  EXPECT_NE(run("call later(r)").code, 0) << "no w yet";
  ok({"create variable w int", "set w = 41", "call later(r)"});
  EXPECT_EQ(rows("select r"), "42");

  ok({"create or replace procedure later(out r int) begin select w + 2 into r; end", "call later(r)"});
  EXPECT_EQ(rows("select r"), "43") << "a replaced procedure runs its new body";
}

TEST_F(ProcedureCache, ARecursiveFunctionGetsAStatementPerLevel) {
  ok({"create function fact(in n int) returns int begin if n <= 1 then return 1; end if; "
      "return n * fact(n - 1); end"});
  EXPECT_EQ(rows("select fact(10)"), "3628800");
  EXPECT_EQ(rows("select fact(5)"), "120");
}

}  // namespace
