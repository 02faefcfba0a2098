// Stored procedures and functions: parameters in every direction, several
// result sets, control flow, nesting limits and malformed bodies.
#include <gtest/gtest.h>

#include "dblib/Procedure.h"
#include "tests/dblib/test_dialect_fixture.h"

using dblib::Value;
using dialect_test::DialectDb;
using dialect_test::show;

namespace {

// Drives the procedure dialect from SQL text to observable results. Most tests create their
// routines through ok, call them through run with host-variable values, and then check the
// returned code, output values and result sets. The fixture also exposes the plan of the last
// call, the client messages received and the session's variables, so a test can see how a call was
// bound as well as what it returned. Malformed bodies must fail when created, while unknown names
// fail only when the body runs. The last test calls the parser directly, without a database.
const char *const kTwoSets =
    "create procedure twosets(in a int, inout b int, out c varchar(20))\n"
    "result (n int, s varchar(10))\n"
    "begin\n"
    "  declare d int;\n"
    "  set b = b + a;\n"
    "  select count(*) into d from emp;\n"
    "  set c = 'emps:' || d;\n"
    "  select id, name from emp where id <= a order by id;\n"
    "  select id, name from dept order by id;\n"
    "end";

// With a = 2 and b = 10, b becomes 12, c becomes 'emps:3' from the three employees, and the first
// select stops at id 2.
TEST_F(DialectDb, ProcedureWithTwoResultSetsAndOutputParameters) {
  companySchema();
  ok({kTwoSets});
  auto o = run("call twosets(:a, :b, :c)", {Value::integer(2), Value::integer(10), Value{}});
  ASSERT_EQ(o.code, 0) << o.message;
  EXPECT_TRUE(lastPlan_.variableResult);
  // One entry per argument in call order; an inout parameter carries both flags.
  EXPECT_EQ(lastPlan_.directions,
            (std::vector<int>{dblib::kCallIn, dblib::kCallIn | dblib::kCallOut, dblib::kCallOut}));
  // Only arguments that can return a value are listed, so a is left out and b comes first.
  ASSERT_EQ(lastPlan_.outputs.size(), 2u);
  EXPECT_EQ(lastPlan_.outputs[0].first, "b");
  EXPECT_EQ(lastPlan_.outputs[1].first, "c");
  ASSERT_EQ(o.special.outputs.size(), 2u);
  EXPECT_EQ(show(o.special.outputs[0]), "12");
  EXPECT_EQ(show(o.special.outputs[1]), "emps:3");
  ASSERT_EQ(o.special.results.size(), 2u);
  EXPECT_EQ(show(o.special.results[0]), "1|Ann;2|Bob");
  // The names come from the RESULT clause, not from the selected columns id and name.
  EXPECT_EQ(o.special.results[0].names, (std::vector<std::string>{"n", "s"}));
  EXPECT_EQ(show(o.special.results[1]), "1|Sales;2|R&D");
}

TEST_F(DialectDb, ResultSetColumnsKeepDeclaredTypesOrGetOnesThatFitTheirValues) {
  companySchema();
  ok({kTwoSets, "create procedure exprs() begin select 1 + 1, 2.5, 'abc' || 'de', x'01', null; end"});
  auto o = run("call twosets(1, 0, :c)", {Value{}});
  ASSERT_EQ(o.code, 0) << o.message;
  // varchar(10) is what the RESULT clause of kTwoSets declares for its second column.
  EXPECT_EQ(dblib::declaredTypeOf(o.special.results[0], 1), "varchar(10)");
  o = run("call exprs()");
  ASSERT_EQ(o.code, 0) << o.message;
  const dblib::ResultSet &rs = o.special.results.at(0);
  std::vector<std::string> types;
  for (size_t c = 0; c < rs.names.size(); ++c) types.push_back(dblib::declaredTypeOf(rs, c));
  // Expressions have no declared type, so one is chosen to fit the value: 'abc' || 'de' has five
  // characters and gives VARCHAR(5), and a null still gets a width of 1.
  EXPECT_EQ(types, (std::vector<std::string>{"INTEGER", "DOUBLE", "VARCHAR(5)", "LONG BINARY", "VARCHAR(1)"}));
}

TEST_F(DialectDb, FunctionsWorkInExpressionsAndThroughCall) {
  ok({"create function twice(x int) returns int begin return x * 2; end",
      "create function fact(n int) returns bigint begin if n <= 1 then return 1; end if; return n * fact(n - 1); end"});
  EXPECT_EQ(rows("select twice(21), fact(10)"), "42|3628800");
  // The return value takes the first slot, so the call needs an empty value for r ahead of the
  // argument x.
  auto o = run(":r = call twice(:x)", {Value{}, Value::integer(5)});
  ASSERT_EQ(o.code, 0) << o.message;
  EXPECT_EQ(lastPlan_.directions, (std::vector<int>{dblib::kCallOut, dblib::kCallIn}));
  ASSERT_EQ(o.special.outputs.size(), 1u);
  EXPECT_EQ(lastPlan_.outputs[0].first, "r");
  EXPECT_EQ(show(o.special.outputs[0]), "10");
  EXPECT_FALSE(lastPlan_.variableResult);
}

// The null test has to come first: comparisons with null are not true, so a null n would otherwise
// fall through to the else branch. There the loop counts k up from 0, so n = 4 ends with 'pos4'.
TEST_F(DialectDb, ControlFlowPicksTheRightBranch) {
  ok({"create procedure grade(in n int, out s varchar(10)) begin\n"
      " if n is null then set s = 'none';\n"
      " elseif n < 0 then set s = 'neg';\n"
      " elseif n = 0 then set s = 'zero';\n"
      " else\n"
      "   declare k int default 0;\n"
      "   while k < n loop set k = k + 1; end loop;\n"
      "   set s = 'pos' || k;\n"
      " end if;\n"
      "end"});
  struct Case {
    Value in;
    const char *out;
  } cases[] = {{Value{}, "none"},
               {Value::integer(-3), "neg"},
               {Value::integer(0), "zero"},
               {Value::integer(4), "pos4"},
               {Value::text("2"), "pos2"}};
  for (const Case &c : cases) {
    auto o = run("call grade(:n, :s)", {c.in, Value{}});
    ASSERT_EQ(o.code, 0) << o.message;
    ASSERT_EQ(o.special.outputs.size(), 1u);
    EXPECT_EQ(show(o.special.outputs[0]), c.out) << show(c.in);
  }
}

// The total is 4, the three employees plus the new one: the count sees the insert made just before
// it, and return keeps the final set from turning it into -1.
TEST_F(DialectDb, ReturnEndsTheProcedureAndDmlIsVisibleToLaterStatements) {
  companySchema();
  ok({"create procedure hire(in nm varchar(20), out total int) begin\n"
      " insert into emp(id, dept_id, name) values (10, 2, nm);\n"
      " select count(*) into total from emp;\n"
      " return;\n"
      " set total = -1;\n"
      "end"});
  auto o = run("call hire('Dan', :t)", {Value{}});
  ASSERT_EQ(o.code, 0) << o.message;
  EXPECT_EQ(show(o.special.outputs.at(0)), "4");
  EXPECT_EQ(rows("select name from emp where id = 10"), "Dan");
}

TEST_F(DialectDb, ParameterValuesNeverBecomeSql) {
  companySchema();
  ok({"create procedure note(in nm varchar(60)) begin insert into dept values (9, nm); end"});
  // Pasted into the statement, the quote would end the literal and the drop would run. The text
  // has 23 characters, so the stored 20 end just after "emp;".
  const char *evil = "x'); drop table emp; --";
  auto o = run("call note(:nm)", {Value::text(evil)});
  ASSERT_EQ(o.code, 0) << o.message;
  // The value is stored as given, cut to the column's 20 characters.
  EXPECT_EQ(rows("select name from dept where id = 9"), std::string(evil).substr(0, 20));
  EXPECT_EQ(rows("select count(*) from emp"), "3");
}

TEST_F(DialectDb, MessagesReachTheClientWithTheirType) {
  ok({"create procedure talk(in n int) begin\n"
      " message 'hello ', n type warning to client;\n"
      " message 'to the console only';\n"
      " message 'status' type status to client;\n"
      "end"});
  ASSERT_EQ(run("call talk(5)").code, 0);
  // Three messages are sent but two arrive, since the one without "to client" is not delivered.
  ASSERT_EQ(messages_.size(), 2u);
  // The number is the message type: 1 for warning, 3 for status, and 0 below where no type is
  // given. The comma-separated parts are joined into one text.
  EXPECT_EQ(messages_[0], (std::pair<int, std::string>{1, "hello 5"}));
  EXPECT_EQ(messages_[1], (std::pair<int, std::string>{3, "status"}));
  ok({"message 'direct' || 1 to client"});
  EXPECT_EQ(messages_.back(), (std::pair<int, std::string>{0, "direct1"}));
}

// z starts at 2 and inner_p triples it to 6 in cv, in its result set and, through inout, in z
// itself; outer_p then adds 1, giving 7.
TEST_F(DialectDb, ProceduresCallProceduresAndSetConnectionVariables) {
  ok({"create variable cv int",
      "create procedure inner_p(inout x int) begin set x = x * 3; set cv = x; select x as seen; end",
      "create procedure outer_p(out y int) begin declare z int default 2; call inner_p(z); set y = z + 1; end"});
  auto o = run("call outer_p(:y)", {Value{}});
  ASSERT_EQ(o.code, 0) << o.message;
  EXPECT_EQ(show(o.special.outputs.at(0)), "7");
  EXPECT_EQ(show(*session_->variable("cv")), "6");
  // The inner procedure's result set reaches the caller.
  ASSERT_EQ(o.special.results.size(), 1u);
  EXPECT_EQ(show(o.special.results[0]), "6");
}

// Neither routine has a stopping condition, so only the engine's nesting limit can end the calls.
// The procedure must report that limit by its own code; the function, run inside a select, need
// only fail.
TEST_F(DialectDb, EndlessRecursionStopsWithAnErrorAndLeavesDataIntact) {
  companySchema();
  ok({"create procedure rec(in n int) begin insert into dept values (100 + n, 'x'); call rec(n + 1); end",
      "create function frec(n int) returns int begin return frec(n + 1); end"});
  EXPECT_EQ(run("call rec(0)").code, dblib::SQLE_NESTED_TOO_DEEP);
  EXPECT_NE(run("select frec(1)").code, 0);
  EXPECT_EQ(rows("select count(*) from emp"), "3");
  // The session still works after unwinding.
  EXPECT_EQ(rows("select 1"), "1");
}

struct BadBody {
  const char *sql;
  int code;
};

class MalformedProcedures : public DialectDb, public ::testing::WithParamInterface<BadBody> {};

// The empty catalogue shows that the refusal happens at creation, before anything is stored. This
// relies on a database that starts without procedures.
TEST_P(MalformedProcedures, AreRefusedAndNotStored) {
  auto o = run(GetParam().sql);
  EXPECT_EQ(o.code, GetParam().code) << GetParam().sql << ": " << o.message;
  EXPECT_EQ(rows("select count(*) from sys.sysprocedure"), "0");
}

// Each entry breaks one rule of the grammar, such as a missing expression, an unclosed block or a
// surplus end. Parameters a and A clash because names ignore case, and a function may not take an
// out parameter.
INSTANTIATE_TEST_SUITE_P(Procedures, MalformedProcedures,
                         ::testing::Values(BadBody{"create procedure p() begin set x = ; end", -131},
                                           BadBody{"create procedure p( begin end", -131},
                                           BadBody{"create procedure p() begin if 1 = 1 then select 1; end", -131},
                                           BadBody{"create procedure p() begin while 1 loop select 1; end", -131},
                                           BadBody{"create procedure p(in a int, in A int) begin end", -131},
                                           BadBody{"create procedure p() select 1", -131},
                                           BadBody{"create function f(out a int) returns int begin return 1; end",
                                                   -131},
                                           BadBody{"create procedure p() begin select 1 into from t; end", -131},
                                           BadBody{"create procedure p() begin end end", -131}));

// All three bodies are well formed, so creating them succeeds; variables, procedures and tables
// are looked up only when the body runs.
TEST_F(DialectDb, RuntimeErrorsInsideProceduresCarryTheirCode) {
  ok({"create procedure uses_unknown() begin set nowhere = 1; end",
      "create procedure calls_unknown() begin call nowhere(); end",
      "create procedure bad_table() begin select * from missing_table; end"});
  EXPECT_EQ(run("call uses_unknown()").code, -260);
  EXPECT_EQ(run("call calls_unknown()").code, -265);
  EXPECT_EQ(run("call bad_table()").code, -141);
  // The body would fail with -260, so getting the count error instead shows that arguments are
  // checked before it starts.
  EXPECT_EQ(run("call uses_unknown(1)").code, dblib::SQLE_WRONG_PARAMETER_COUNT);
}

TEST_F(DialectDb, ReplacingAndDroppingProcedures) {
  ok({"create procedure p(out x int) begin set x = 1; end"});
  // A plain create must not overwrite an existing procedure; only "or replace" may, as the value 3
  // below confirms.
  EXPECT_EQ(run("create procedure p(out x int) begin set x = 2; end").code, dblib::SQLE_NAME_NOT_UNIQUE);
  ok({"create or replace procedure p(out x int) begin set x = 3; end"});
  EXPECT_EQ(show(run("call p(:x)", {Value{}}).special.outputs.at(0)), "3");
  ok({"drop procedure p"});
  // A dropped procedure gives the same code as one that never existed.
  EXPECT_EQ(run("call p(:x)").code, -265);
  ok({"drop procedure if exists p"});
}

TEST_F(DialectDb, DefaultsFillMissingArguments) {
  ok({"create procedure d(in a int default 5, out b int) begin set b = a; end"});
  ok({"create procedure e(in a int default 5) begin message 'a=' || a to client; end"});
  ASSERT_EQ(run("call e()").code, 0);
  EXPECT_EQ(messages_.back().second, "a=5");
}

// Parses text alone, so failures here point at the grammar rather than at execution.
TEST(ProcedureParser, ReadsHeaderAndBody) {
  auto p = dblib::parseProcedure(
      "CREATE PROCEDURE dba.p(IN a INT, INOUT b NUMERIC(10,2), OUT c VARCHAR(20)) RESULT (x INT) "
      "BEGIN DECLARE d INT; IF a > 1 THEN SELECT 1; ELSEIF a = 1 THEN SELECT 2; ELSE SELECT 3; END IF; END");
  ASSERT_FALSE(p.error) << p.error.message;
  // The owner prefix "dba." is not part of the stored name.
  EXPECT_EQ(p.def.name, "p");
  ASSERT_EQ(p.def.params.size(), 3u);
  EXPECT_TRUE(p.def.params[0].in && !p.def.params[0].out);
  EXPECT_TRUE(p.def.params[1].in && p.def.params[1].out);
  // The comma inside the parentheses belongs to the type and must not split the parameter list.
  EXPECT_EQ(p.def.params[1].type, "NUMERIC(10,2)");
  EXPECT_TRUE(!p.def.params[2].in && p.def.params[2].out);
  ASSERT_EQ(p.def.result.size(), 1u);
  // The declaration and the whole if count as one statement each; the selects belong to the
  // branches of the if.
  ASSERT_EQ(p.def.body.size(), 2u);
  EXPECT_EQ(p.def.body[1].kind, dblib::ProcStmt::If);
  // The else part is kept as a branch of its own, after if and elseif.
  EXPECT_EQ(p.def.body[1].branches.size(), 3u);
  EXPECT_TRUE(p.def.mayReturnRows());
}

}  // namespace
