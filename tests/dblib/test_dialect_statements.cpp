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

// Between tables with several foreign keys, the key whose role name is the
// correlation name of the table it references is chosen; otherwise -147.
TEST_F(DialectStatements, KeyJoinsChooseByRoleName) {
  mustExec(
      "CREATE TABLE dept (id INT PRIMARY KEY, dname VARCHAR(10), head_id INT,"
      " FOREIGN KEY boss (head_id) REFERENCES emp (id))");
  mustExec("CREATE TABLE emp (id INT PRIMARY KEY, dept_id INT REFERENCES dept (id), name VARCHAR(10))");
  mustExec("INSERT INTO dept VALUES (1, 'Sales', NULL), (2, 'R&D', NULL)");
  mustExec("INSERT INTO emp VALUES (1, 1, 'Ann'), (2, 1, 'Bob'), (3, 2, 'Cid')");
  mustExec("UPDATE dept SET head_id = id + 1");
  // Role names works_in and boss: neither is a correlation name.
  mustExec("CREATE TABLE team (id INT PRIMARY KEY, lead_id INT, CONSTRAINT lead FOREIGN KEY (lead_id) REFERENCES emp)");
  mustExec(
      "CREATE TABLE staff (id INT PRIMARY KEY, team_id INT, other_id INT,"
      " FOREIGN KEY works_in (team_id) REFERENCES team (id), FOREIGN KEY helps (other_id) REFERENCES team (id))");
  // Two keys without role names: team and team001.
  mustExec(
      "CREATE TABLE visit (id INT PRIMARY KEY, host_team INT REFERENCES team (id), guest_team INT REFERENCES team "
      "(id))");
  mustExec("INSERT INTO team VALUES (10, 1), (20, 3)");
  mustExec("INSERT INTO staff VALUES (1, 10, 20)");
  mustExec("INSERT INTO visit VALUES (1, 10, 20)");
  check({
      {"SELECT COUNT(*) FROM emp KEY JOIN dept", "3"},
      {"SELECT COUNT(*) FROM dept KEY JOIN emp", "3"},
      {"SELECT COUNT(*) FROM emp JOIN dept", "3"},
      {"SELECT name FROM emp AS boss KEY JOIN dept AS d WHERE d.id = 1", "Bob"},
      {"SELECT dname FROM dept AS d KEY JOIN emp AS boss WHERE boss.name = 'Cid'", "R&D"},
      {"SELECT COUNT(*) FROM emp AS boss KEY JOIN dept", nullptr, -147},
      {"SELECT COUNT(*) FROM emp AS e KEY JOIN dept AS d", nullptr, -147},
      {"SELECT COUNT(*) FROM staff KEY JOIN team", nullptr, -147},
      {"SELECT team_id FROM staff KEY JOIN team AS works_in", "10"},
      {"SELECT works_in.id FROM staff KEY JOIN team AS helps JOIN team AS works_in ON works_in.id = staff.team_id",
       "10"},
      {"SELECT host_team FROM visit KEY JOIN team WHERE team.id = 10", "10"},
      {"SELECT COUNT(*) FROM visit KEY JOIN team WHERE team.id = 20", "0"},
      {"SELECT guest_team FROM visit KEY JOIN team AS team001", "20"},
      {"SELECT name FROM team KEY JOIN emp WHERE team.id = 20", "Cid"},
  });
}

// ALTER TABLE ... ADD FOREIGN KEY rebuilds the table: rows (with their row ids),
// indexes, triggers and other tables' keys to it stay; rows without a parent
// refuse it with -194 and leave the table as it was.
TEST_F(DialectStatements, AlterTableAddsForeignKeysKeepingTheTable) {
  mustExec("CREATE TABLE dept (id INT PRIMARY KEY, dname VARCHAR(10))");
  mustExec("CREATE TABLE emp (id INT PRIMARY KEY, dept_id INT, name VARCHAR(10) UNIQUE, note VARCHAR(20))");
  mustExec("CREATE TABLE badge (id INT PRIMARY KEY, emp_id INT REFERENCES emp (id) ON DELETE CASCADE)");
  mustExec("CREATE INDEX emp_by_dept ON emp (dept_id)");
  mustExec("CREATE TRIGGER emp_note AFTER INSERT ON emp BEGIN UPDATE emp SET note = 'new' WHERE id = NEW.id; END");
  mustExec("INSERT INTO dept VALUES (1, 'Sales'), (2, 'R&D')");
  mustExec("INSERT INTO emp (id, dept_id, name) VALUES (1, 1, 'Ann'), (2, 2, 'Bob'), (3, 9, 'Cid')");
  mustExec("INSERT INTO badge VALUES (100, 1), (200, 3)");
  mustExec("COMMIT");
  // Cid's department 9 does not exist.
  EXPECT_EQ(exec("ALTER TABLE emp ADD FOREIGN KEY works_in (dept_id) REFERENCES dept (id)"), -194) << message(ca_);
  check({
      {"SELECT COUNT(*) FROM emp", "3"},
      {"SELECT COUNT(*) FROM badge", "2"},
      {"SELECT COUNT(*) FROM emp KEY JOIN dept", nullptr, -146},
  });
  mustExec("UPDATE emp SET dept_id = 2 WHERE id = 3");
  mustExec("COMMIT");
  EXPECT_EQ(exec("ALTER TABLE emp ADD FOREIGN KEY works_in (dept_id) REFERENCES dept (id)"), 0) << message(ca_);
  check({
      {"SELECT COUNT(*) FROM emp", "3"},
      {"SELECT COUNT(*) FROM emp KEY JOIN dept WHERE dname = 'R&D'", "2"},
      {"SELECT COUNT(*) FROM emp AS works_in KEY JOIN dept", "3"},
      {"SELECT COUNT(*) FROM badge KEY JOIN emp", "2"},
      {"SELECT name FROM emp INDEXED BY emp_by_dept WHERE dept_id = 1", "Ann"},
      {"SELECT COUNT(*) FROM badge", "2"},
  });
  // The key holds, the unique column and the trigger are back.
  EXPECT_EQ(exec("INSERT INTO emp (id, dept_id, name) VALUES (4, 7, 'Dan')"), -194) << message(ca_);
  EXPECT_EQ(exec("INSERT INTO emp (id, dept_id, name) VALUES (4, 1, 'Ann')"), -196) << message(ca_);
  mustExec("INSERT INTO emp (id, dept_id, name) VALUES (5, 1, 'Eve')");
  check({{"SELECT note FROM emp WHERE id = 5", "new"}});
  // A second key to the same parent, without a role name, is named after it:
  // a plain key join now takes it, the role name works_in the first one.
  mustExec("ALTER TABLE emp ADD COLUMN home_id INT");
  mustExec("UPDATE emp SET home_id = 1 WHERE id < 3");
  mustExec("COMMIT");
  EXPECT_EQ(exec("ALTER TABLE emp ADD FOREIGN KEY (home_id) REFERENCES dept"), 0) << message(ca_);
  check({
      {"SELECT COUNT(*) FROM emp KEY JOIN dept", "2"},
      {"SELECT COUNT(*) FROM emp KEY JOIN dept AS works_in", "4"},
      {"SELECT COUNT(*) FROM emp KEY JOIN dept AS d", nullptr, -147},
  });
  EXPECT_EQ(exec("ALTER TABLE nosuch ADD FOREIGN KEY (x) REFERENCES dept"), -141) << message(ca_);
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
      {"'f' AND parm_id = 1", "f:4NY"},  {"'f' AND parm_id = 2", "x:0YN"},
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

// A statement and what follows it: the value a query then gives, or the
// SQLCODE of the statement itself.
struct Step {
  const char *statement;
  const char *query;  // nullptr: the statement's SQLCODE is checked
  const char *value;  // the query's answer
  int code = 0;
};

class ProcedureLanguage : public DialectStatements {
 protected:
  void SetUp() override {
    DialectStatements::SetUp();
    mustExec(
        "CREATE PROCEDURE addp(IN n INT, IN cust INT DEFAULT 5, OUT s INT) BEGIN SET s = n * 1000 + cust; "
        "RETURN 7; END");
    mustExec("CREATE FUNCTION twice(x INT) RETURNS INT BEGIN RETURN x * 2; END");
    mustExec("CREATE PROCEDURE noret(OUT r INT) BEGIN SET r = 1; END");
    mustExec("CREATE VARIABLE v INT");
    mustExec("CREATE VARIABLE w INT");
  }
  void run(const std::vector<Step> &steps) {
    for (const Step &s : steps) {
      const int code = exec(s.statement);
      if (!s.query) {
        EXPECT_EQ(code, s.code) << s.statement << ": " << message(ca_);
        continue;
      }
      EXPECT_EQ(code, 0) << s.statement << ": " << message(ca_);
      const Answer a = ask(s.query);
      EXPECT_EQ(a.code, 0) << s.statement << " / " << s.query << ": " << a.message;
      EXPECT_EQ(a.text, s.value) << s.statement << " / " << s.query;
    }
  }
};

// CALL p(name = value, ...): by parameter name in any order, after positional
// ones, the others taking their DEFAULT.
TEST_F(ProcedureLanguage, NamedArguments) {
  mustExec("CREATE PROCEDURE viaNames(OUT r INT) BEGIN CALL addp(s = r, n = 3); END");
  run({
      {"CALL addp(n = 1, cust = 102, s = w)", "SELECT w", "1102"},
      {"CALL addp(s = w, n = 4)", "SELECT w", "4005"},
      {"CALL addp(2, s = w)", "SELECT w", "2005"},
      {"CALL addp(N = 6, S = w)", "SELECT w", "6005"},
      {"CALL viaNames(w)", "SELECT w", "3005"},
      {"SET w = 0", "SELECT w", "0"},
      {"CALL viaNames(w)", "SELECT w", "3005"},
      {"CALL addp(q = 1)", nullptr, nullptr, -154},
      {"CALL addp(n = 1, n = 2)", nullptr, nullptr, -154},
      {"CALL addp(cust = 1, s = w)", nullptr, nullptr, -154},
      {"CALL addp(n = 1, 2)", nullptr, nullptr, -131},
  });
}

// v = CALL p(...): a procedure's RETURN status (0 without one), a function's value.
TEST_F(ProcedureLanguage, AssignedCalls) {
  mustExec("CREATE PROCEDURE inner_call(OUT r INT) BEGIN DECLARE x INT; x = CALL twice(4); SET r = x + 1; END");
  run({
      {"v = CALL addp(2, 3, w)", "SELECT v * 10000 + w", "72003"},
      {"v = CALL twice(21)", "SELECT v", "42"},
      {"v = CALL noret(w)", "SELECT v", "0"},
      {"v = CALL addp(n = 8, s = w)", "SELECT w", "8005"},
      {"CALL inner_call(w)", "SELECT w", "9"},
      {"nosuch = CALL twice(1)", nullptr, nullptr, -260},
  });
}

// [label:] LOOP / WHILE ... END LOOP [label] with LEAVE label.
TEST_F(ProcedureLanguage, LabelledLoopsAndLeave) {
  mustExec(
      "CREATE PROCEDURE loops(OUT r INT) BEGIN DECLARE i INT = 0; DECLARE j INT;\n"
      " outer_loop: LOOP SET i = i + 1; IF i >= 5 THEN LEAVE outer_loop; END IF; END LOOP outer_loop;\n"
      " doubling: WHILE i < 1000 LOOP SET i = i * 2; IF i > 30 THEN LEAVE doubling END IF; END LOOP;\n"
      " rows_loop: LOOP SET j = 0;\n"
      "   cols_loop: LOOP SET j = j + 1; IF j = 3 THEN LEAVE rows_loop; END IF; END LOOP cols_loop;\n"
      " END LOOP rows_loop;\n"
      " blk: BEGIN SET i = i + j; LEAVE blk; SET i = 0; END blk;\n"
      " SET r = i; END");
  mustExec(
      "CREATE PROCEDURE whileonly(OUT r INT) BEGIN DECLARE i INT = 0; w: WHILE i < 3 LOOP SET i = i + 1; "
      "END LOOP w; SET r = i; END");
  run({
      {"CALL loops(w)", "SELECT w", "43"},
      {"CALL whileonly(w)", "SELECT w", "3"},
      {"CREATE PROCEDURE bad1() BEGIN LEAVE nowhere; END", nullptr, nullptr, -262},
      {"CREATE PROCEDURE bad2() BEGIN a: LOOP LEAVE b; END LOOP a; END", nullptr, nullptr, -262},
      {"CREATE PROCEDURE bad3() BEGIN a: LOOP LEAVE a; END LOOP b; END", nullptr, nullptr, -131},
  });
}

// SELECT ... INTO of connection variables outside procedures.
TEST_F(ProcedureLanguage, SelectIntoConnectionVariables) {
  makeNumbers(3);
  run({
      {"SELECT COUNT(*) INTO v FROM t", "SELECT v", "3"},
      {"SELECT MIN(id), MAX(id) INTO v, w FROM t", "SELECT v * 10 + w", "13"},
      {"SELECT id INTO v FROM t WHERE id = 2", "SELECT v", "2"},
      {"SELECT id INTO v FROM t WHERE id > 1", nullptr, nullptr, -185},
      {"SELECT id, id INTO v FROM t WHERE id = 1", nullptr, nullptr, -264},
      {"SELECT id INTO nosuch FROM t WHERE id = 1", nullptr, nullptr, -260},
      // No row: warning 100, the variable keeps its value.
      {"SELECT id INTO v FROM t WHERE id > 100", nullptr, nullptr, 100},
      {"SELECT 1", "SELECT v", "2"},
  });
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
