// Calls with too few or too many arguments over the C API: only parameters
// with a DEFAULT may be left out; any other shortfall is refused with -154,
// whether the call comes from the client, from a procedure or is a function
// in an expression, instead of running with the missing values NULL.
#include "tests/dblib/DblibFixture.h"

using dbtest::DblibTest;

namespace {

class CallArguments : public DblibTest {
 protected:
  void SetUp() override {
    DblibTest::SetUp();
    mustExec("create variable total int");
    mustExec(
        "create procedure p3(in a int, in b int, in c int default 5)"
        " begin set total = a + b + c; end");
    mustExec("create procedure pd(in a int default 1, in b int default 2) begin set total = a + b; end");
    mustExec("create procedure pmid(in a int default 1, in b int) begin set total = a + coalesce(b, 100); end");
    mustExec("create procedure pn(in a int, in b int default null) begin set total = a + coalesce(b, 100); end");
    mustExec("create procedure pout(in a int, out r int) begin set r = a * 2; set total = a; end");
    mustExec("create procedure outer_short() begin call p3(1); end");
    mustExec("create procedure outer_full() begin call p3(1, 2); end");
    mustExec("create function f(in a int, in b int default 10) returns int begin return a + b; end");
  }
};

TEST_F(CallArguments, MissingArgumentsWithoutDefaultAreRefused) {
  struct Case {
    const char *sql;
    int code;   // SQLCODE of running the statement
    int total;  // the variable the procedure sets, when it ran
  } cases[] = {
      {"call p3(1, 2, 3)", 0, 6},
      {"call p3(1, 2)", 0, 8},
      {"call p3(1)", -154, 0},
      {"call p3()", -154, 0},
      {"call p3", -154, 0},
      {"call p3(1, 2, 3, 4)", -154, 0},
      {"call pd()", 0, 3},
      {"call pd(10)", 0, 12},
      {"call pmid(5)", -154, 0},
      {"call pmid(5, 6)", 0, 11},
      {"call pn(1)", 0, 101},
      {"call pout(4)", -154, 0},
      {"call outer_short()", -154, 0},
      {"call outer_full()", 0, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    mustExec("set total = 0");
    dbpp_execute_imm(&ca_, c.sql, 2);
    EXPECT_EQ(ca_.sqlcode, c.code) << message(ca_);
    if (c.code != 0) {
      EXPECT_NE(message(ca_).find("Wrong number of parameters"), std::string::npos) << message(ca_);
    }
    EXPECT_EQ(queryInt("select total"), c.total);
  }
}

TEST_F(CallArguments, FunctionArgumentsFollowTheSameRule) {
  struct Case {
    const char *sql;
    int code;
    int value;
  } cases[] = {{"select f(1)", 0, 11}, {"select f(1, 2)", 0, 3}, {"select f()", -154, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    const int v = queryInt(c.sql);
    EXPECT_EQ(ca_.sqlcode, c.code) << message(ca_);
    if (c.code == 0) {
      EXPECT_EQ(v, c.value);
    }
  }
}

}  // namespace
