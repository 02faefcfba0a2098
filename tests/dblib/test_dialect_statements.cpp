// Statement forms of the dialect: TOP / START AT, three-valued IF and CASE
// with both spellings of their ends, and the SQLSTATE of each SQLCODE.
#include "dblib/Errors.h"
#include "test_dialect_cases.h"

namespace {

using dialect_cases::Case;
using dialect_cases::DialectApi;

class DialectStatements : public DialectApi {};

TEST_F(DialectStatements, TopAndStartAt) {
  makeNumbers(10);
  mustExec("CREATE VARIABLE n INT");
  mustExec("SET n = 3");
  check({
      {"SELECT TOP 3 START AT 4 id FROM t ORDER BY id", "4"},
      {"SELECT COUNT(*) FROM (SELECT TOP ALL id FROM t ORDER BY id) x", "10"},
      {"SELECT TOP ALL START AT 9 id FROM t ORDER BY id", "9"},
      {"SELECT TOP (1 + 1) START AT (2 * 3) id FROM t ORDER BY id", "6"},
      {"SELECT TOP n START AT n id FROM t ORDER BY id", "3"},
      {"SELECT COUNT(*) FROM (SELECT TOP n id FROM t ORDER BY id) x", "3"},
      {"SELECT TOP 2 START AT 0 id FROM t ORDER BY id", nullptr, -158},
      {"SELECT FIRST id FROM t ORDER BY id DESC", "10"},
  });
  mustExec("SET n = 0");
  check({{"SELECT TOP 2 START AT n id FROM t ORDER BY id", nullptr, -158}});
}

TEST_F(DialectStatements, ThreeValuedIfAndCase) {
  check({
      {"SELECT IF NULL = 1 THEN 'yes' ELSE 'no' ENDIF", "NULL"},
      {"SELECT IF 1 = 1 THEN 'yes' ELSE 'no' ENDIF", "yes"},
      {"SELECT IF 1 = 2 THEN 'yes' ELSE 'no' ENDIF", "no"},
      {"SELECT IF 1 = 2 THEN 'yes' ENDIF", "NULL"},
      {"SELECT IF 1 = 2 THEN 'yes' ELSE 'no' END IF", "no"},
      {"SELECT IF 1 = 1 THEN IF NULL > 0 THEN 'a' ELSE 'b' ENDIF ELSE 'c' ENDIF", "NULL"},
      {"SELECT CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' END", "b"},
      {"SELECT CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' END CASE", "b"},
      {"SELECT CASE WHEN NULL > 1 THEN 'a' ELSE 'b' END", "b"},
      {"SELECT CASE NULL WHEN NULL THEN 'a' END", "NULL"},
      {"SELECT IF (CASE WHEN 1 = 1 THEN 1 END CASE) = 1 THEN 'x' ELSE 'y' END IF", "x"},
  });
}

TEST_F(DialectStatements, KeyAndNaturalJoins) {
  mustExec("CREATE TABLE dept (dept_id INT PRIMARY KEY, dname VARCHAR(20))");
  mustExec("CREATE TABLE emp (id INT PRIMARY KEY, dept_id INT REFERENCES dept(dept_id), name VARCHAR(20))");
  mustExec("CREATE TABLE project (pid INT PRIMARY KEY, title VARCHAR(20))");
  mustExec("INSERT INTO dept VALUES (1, 'Sales'), (2, 'R&D')");
  mustExec("INSERT INTO emp VALUES (1, 1, 'Ann'), (2, 1, 'Bob'), (3, 2, 'Cid'), (12, 2, 'Dan')");
  mustExec("INSERT INTO project VALUES (1, 'X')");
  check({
      {"SELECT COUNT(*) FROM emp KEY JOIN dept", "4"},
      // ON adds to the generated condition; it does not replace it.
      {"SELECT COUNT(*) FROM emp KEY JOIN dept ON emp.id > 10", "1"},
      {"SELECT COUNT(*) FROM emp KEY JOIN dept ON emp.id > 1 OR emp.id = 1", "4"},
      {"SELECT COUNT(*) FROM emp NATURAL JOIN dept", "4"},
      {"SELECT COUNT(*) FROM emp NATURAL JOIN dept ON emp.id > 10", "1"},
      {"SELECT COUNT(*) FROM emp NATURAL JOIN project", nullptr, -146},
      {"SELECT COUNT(*) FROM emp KEY JOIN project", nullptr, -146},
  });
  // SELECT * of a natural join keeps the shared column twice.
  int16_t st = prepare("SELECT * FROM emp NATURAL JOIN dept");
  dbtest::Sqlda d(10);
  dbpp_describe(&ca_, nullptr, "QOR", &st, d.get(), 1);
  EXPECT_EQ(d->sqld, 5);
  dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
}

// The rows the catalog keeps for a procedure's parameters and a function's value
// (a parameter without a mode is INOUT).
TEST_F(DialectStatements, CatalogRowsOfParametersAndFunctionValues) {
  mustExec("CREATE PROCEDURE p(IN a INT, b VARCHAR(20), OUT c NUMERIC(10,2)) RESULT (id INT) BEGIN SELECT 1; END");
  mustExec("CREATE FUNCTION f(x INT) RETURNS VARCHAR(10) BEGIN RETURN 'v'; END");
  const std::string row =
      "SELECT parm_name || ':' || parm_type || parm_mode_in || parm_mode_out FROM sys.sysprocparm"
      " KEY JOIN sys.sysprocedure WHERE proc_name = ";
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"'p' AND parm_id = 1", "a:0YN"},  {"'p' AND parm_id = 2", "b:0YY"},   {"'p' AND parm_id = 3", "c:0NY"},
      {"'p' AND parm_id = 4", "id:1NY"}, {"'f' AND parm_type = 4", "f:4NY"}, {"'f' AND parm_name = 'x'", "x:0YN"},
  };
  for (const auto &[where, want] : rows) {
    const Answer a = ask(row + where);
    EXPECT_EQ(a.code, 0) << where << ": " << a.message;
    EXPECT_EQ(a.text, want) << where;
  }
}

// COMMIT and ROLLBACK with nothing to commit or undo succeed; with work they end it.
TEST_F(DialectStatements, CommitAndRollbackWithNothingToDoSucceed) {
  EXPECT_EQ(exec("ROLLBACK"), 0) << message(ca_);
  EXPECT_EQ(exec("COMMIT"), 0) << message(ca_);
  EXPECT_EQ(exec("ROLLBACK WORK"), 0) << message(ca_);
  EXPECT_EQ(exec("COMMIT WORK"), 0) << message(ca_);
  mustExec("CREATE TABLE r (x INT)");
  mustExec("INSERT INTO r VALUES (1)");
  EXPECT_EQ(exec("ROLLBACK"), 0) << message(ca_);
  check({{"SELECT COUNT(*) FROM r", "0"}});
  mustExec("INSERT INTO r VALUES (2)");
  EXPECT_EQ(exec("COMMIT"), 0) << message(ca_);
  EXPECT_EQ(exec("ROLLBACK"), 0) << message(ca_);
  check({{"SELECT COUNT(*) FROM r", "1"}});
  // A savepoint that does not exist is still refused.
  EXPECT_LT(exec("ROLLBACK TO SAVEPOINT nowhere"), 0);
}

// The SQLSTATE each SQLCODE carries, as the server publishes them.
TEST_F(DialectStatements, SqlStatesOfCodes) {
  const std::vector<std::pair<int, const char *>> states = {
      {0, "00000"},    {100, "02000"},  {101, "01004"},  {-101, "08003"}, {-103, "28000"}, {-110, "52010"},
      {-121, "42501"}, {-131, "42W04"}, {-141, "42W33"}, {-142, "42W34"}, {-143, "52003"}, {-144, "52002"},
      {-149, "53003"}, {-154, "37505"}, {-157, "53018"}, {-158, "22003"}, {-170, "24W01"}, {-180, "24501"},
      {-185, "21000"}, {-193, "23W01"}, {-194, "23503"}, {-195, "23502"}, {-196, "23505"}, {-209, "23506"},
      {-210, "42W18"}, {-260, "42W14"}, {-261, "42W15"}, {-262, "42W24"}, {-265, "42W20"}, {-299, "57014"},
      {-306, "40001"}, {-628, "22012"},
  };
  for (const auto &[code, state] : states) EXPECT_STREQ(dblib::sqlStateOf(code), state) << code;
  // Through the C API: the failing statement leaves the state in the SQLCA.
  mustExec("CREATE TABLE c (x INT CHECK (x > 0))");
  EXPECT_EQ(exec("CREATE TABLE c (y INT)"), -110);
  EXPECT_EQ(std::string(ca_.sqlstate, 5), "52010");
  EXPECT_EQ(exec("INSERT INTO c VALUES (-1)"), -209);
  EXPECT_EQ(std::string(ca_.sqlstate, 5), "23506");
  EXPECT_EQ(exec("SELECT MOD(1, 0)"), -628);
  EXPECT_EQ(std::string(ca_.sqlstate, 5), "22012");
}

}  // namespace
