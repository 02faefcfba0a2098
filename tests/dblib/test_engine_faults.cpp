// Faults a new user met through the C interface: input descriptors that do
// not match the statement, values that do not fit their column, names that a
// connection variable shadowed, TOP over a union.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/dblib/DblibFixture.h"

using dbtest::bindInt;
using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

class EngineFaults : public DblibTest {
 protected:
  // Executes a prepared statement with n integer values 1..n; returns SQLCODE.
  int executeWith(int16_t st, int n) {
    Sqlda in(8);
    int32_t v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < n; ++i) bindInt(in[i], &v[i]);
    in->sqld = static_cast<int16_t>(n);
    dbpp_execute_into(&ca_, nullptr, "QOR", &st, in.get(), nullptr);
    return ca_.sqlcode;
  }
  int rows(const std::string &sql) { return queryInt("SELECT COUNT(*) FROM (" + sql + ")"); }
  // The first column of the first row as text ("NULL" for null, "#code" for an error).
  std::string text(const std::string &sql) {
    int16_t st = 0;
    dbpp_prepare(&ca_, nullptr, "QOR", &st, sql.c_str(), nullptr, 1);
    if (ca_.sqlcode < 0) return "#" + std::to_string(ca_.sqlcode);
    Sqlda out(1);
    char buf[64] = {};
    int16_t ind = 0;
    dbtest::bindString(out[0], buf, sizeof buf);
    out[0].sqlind = &ind;
    out->sqld = 1;
    dbpp_execute_into(&ca_, nullptr, "QOR", &st, nullptr, out.get());
    const int code = ca_.sqlcode;
    dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
    if (code < 0) return "#" + std::to_string(code);
    return ind < 0 ? "NULL" : buf;
  }
  void nameVar(sqlvar &v, const char *n) {
    v.sqlname.length = static_cast<int16_t>(std::strlen(n));
    std::memcpy(v.sqlname.data, n, std::strlen(n));
  }
  void customers() {
    mustExec("CREATE TABLE customer (id INT PRIMARY KEY, name VARCHAR(20), city VARCHAR(20))");
    mustExec("INSERT INTO customer VALUES (1, 'Ann', 'Oslo'), (2, 'Bob', 'Oslo'), (3, 'Ann', 'Rome')");
    mustExec("CREATE VARIABLE name VARCHAR(20)");
    mustExec("SET name = 'variable'");
  }
};

TEST_F(EngineFaults, InputDescriptorMustHoldOneValuePerHostVariable) {
  mustExec("CREATE TABLE p (a INT, b INT)");
  int16_t st = prepare("INSERT INTO p VALUES (?, ?)");
  EXPECT_EQ(executeWith(st, 1), -188);
  EXPECT_NE(std::string(message(ca_)).find("Not enough values for host variables"), std::string::npos) << message(ca_);
  EXPECT_EQ(executeWith(st, 3), -188);
  EXPECT_EQ(executeWith(st, 0), -188);
  dbpp_execute_into(&ca_, nullptr, "QOR", &st, nullptr, nullptr);
  EXPECT_EQ(ca_.sqlcode, -188);
  EXPECT_EQ(rows("SELECT * FROM p"), 0);
  EXPECT_EQ(executeWith(st, 2), 0) << message(ca_);
  EXPECT_EQ(queryInt("SELECT a * 10 + b FROM p"), 12);

  // Opening a cursor checks the same way; named markers count once.
  int16_t q = prepare("SELECT a FROM p WHERE a = :x OR b = :x OR b = ?");
  Sqlda in(2);
  int32_t v[2] = {1, 2};
  bindInt(in[0], &v[0]);
  in->sqld = 1;
  dbpp_declare(&ca_, "c", nullptr, "QOR", &q, 0);
  dbpp_open(&ca_, "c", nullptr, "QOR", &q, in.get(), nullptr, 0, 0);
  EXPECT_EQ(ca_.sqlcode, -188);
  bindInt(in[1], &v[1]);
  in->sqld = 2;
  dbpp_open(&ca_, "c", nullptr, "QOR", &q, in.get(), nullptr, 0, 0);
  EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);

  // An immediate statement has no values at all.
  EXPECT_EQ(exec("INSERT INTO p VALUES (?, 1)"), -188);
}

// Fewer and more values than markers answer the one code the server has for
// a descriptor that does not match its statement, with its SQLSTATE and text;
// the detail says which way it is off.
TEST_F(EngineFaults, DescriptorCountMismatchAnswersTheServersCode) {
  mustExec("CREATE TABLE p (a INT, b INT)");
  int16_t st = prepare("INSERT INTO p VALUES (?, ?)");
  struct Case {
    int values;
    const char *detail;
  } cases[] = {{1, "2 needed, 1 given"}, {3, "the descriptor holds 3 values for 2 host variables"}};
  for (const Case &c : cases) {
    EXPECT_EQ(executeWith(st, c.values), -188);
    EXPECT_EQ(std::string(ca_.sqlstate, 5), "07001");
    EXPECT_EQ(message(ca_), std::string("Not enough values for host variables: ") + c.detail);
  }
}

// Arithmetic binds tighter than ||: each operand of a concatenation runs on
// across * / + - to either side.
TEST_F(EngineFaults, ConcatenationBindsLooserThanArithmetic) {
  struct Case {
    const char *sql, *value;
  } cases[] = {
      {"SELECT 1 + 2 || 3", "33"},
      {"SELECT 'x' || 2 * 3", "x6"},
      {"SELECT 10 - 1 || '!' || 4 / 2", "9!2"},
      {"SELECT 'a' || 1 + 1 || 'b'", "a2b"},
  };
  for (const Case &c : cases) EXPECT_EQ(text(c.sql), c.value) << c.sql;
  EXPECT_EQ(text("SELECT DATE('2024-01-01') + 1 || ''"), text("SELECT (DATE('2024-01-01') + 1) || ''"));
}

// A column of the block's tables wins over a connection variable of the same
// name; where no table of the block (or of the blocks around it) has such a
// column the variable is read.
TEST_F(EngineFaults, ColumnOfTheQueryWinsOverAConnectionVariable) {
  customers();
  mustExec("CREATE TABLE orders (id INT, cust INT)");
  mustExec("INSERT INTO orders VALUES (10, 1), (11, 3)");
  struct Case {
    const char *sql, *value;
  } cases[] = {
      {"SELECT name FROM customer WHERE id = 2", "Bob"},
      {"SELECT COUNT(*) FROM (SELECT name FROM customer GROUP BY name)", "2"},
      {"SELECT MAX(n) FROM (SELECT name, COUNT(*) AS n FROM customer GROUP BY name)", "2"},
      {"SELECT c.id FROM customer c WHERE name = 'Bob'", "2"},
      {"SELECT name FROM customer ORDER BY name DESC, id", "Bob"},
      // a subquery sees the columns of the blocks around it
      {"SELECT COUNT(*) FROM customer WHERE EXISTS (SELECT 1 FROM orders WHERE cust = customer.id AND name = 'Ann')",
       "2"},
      // a derived table's columns count as the block's
      {"SELECT name FROM (SELECT id, name FROM customer) AS d WHERE id = 3", "Ann"},
      // where no table has the column, the variable is read
      {"SELECT name", "variable"},
      {"SELECT name FROM orders WHERE id = 10", "variable"},
      {"SELECT COUNT(*) FROM orders WHERE 'variable' = (SELECT name FROM orders WHERE id = 10)", "2"},
      // an alias of the select list is a name of the block too
      {"SELECT city AS name FROM customer WHERE id = 3 ORDER BY name", "Rome"},
  };
  for (const Case &c : cases) EXPECT_EQ(text(c.sql), c.value) << c.sql;
  mustExec("UPDATE customer SET city = name WHERE id = 1");
  EXPECT_EQ(text("SELECT city FROM customer WHERE id = 1"), "Ann") << "UPDATE reads its table's column";
  mustExec("INSERT INTO orders (id, cust) SELECT id + 100, id FROM customer WHERE name = 'Bob'");
  EXPECT_EQ(text("SELECT cust FROM orders WHERE id = 102"), "2");
}

// Inside a procedure, parameters and locals are the innermost scope: they win
// over a column of the same name, which is still reached qualified.
TEST_F(EngineFaults, ProcedureParametersAndLocalsWinOverColumns) {
  customers();
  mustExec(
      "CREATE PROCEDURE by_name(IN name VARCHAR(20), OUT n INT, OUT q INT) BEGIN "
      "DECLARE city VARCHAR(20); SET city = 'Rome'; "
      "SELECT COUNT(*) INTO n FROM customer WHERE customer.name = name; "
      "SELECT COUNT(*) INTO q FROM customer WHERE customer.city = city AND customer.name = name; END");
  mustExec("CREATE VARIABLE n INT");
  mustExec("CREATE VARIABLE q INT");
  mustExec("CALL by_name('Ann', n, q)");
  EXPECT_EQ(text("SELECT n"), "2") << "the parameter, not the column (which would count 3)";
  EXPECT_EQ(text("SELECT q"), "1") << "the local, not the column";
  mustExec("CALL by_name('Bob', n, q)");
  EXPECT_EQ(text("SELECT n"), "1");
  EXPECT_EQ(text("SELECT q"), "0");
  // A connection variable still loses to the column inside a procedure.
  mustExec(
      "CREATE PROCEDURE count_named(OUT n INT) BEGIN SELECT COUNT(*) INTO n FROM customer WHERE name = 'Ann'; END");
  mustExec("CALL count_named(n)");
  EXPECT_EQ(text("SELECT n"), "2");
}

// TOP and START AT limit their own query block, not the whole compound.
TEST_F(EngineFaults, TopLimitsItsOwnQueryBlock) {
  makeNumbers(10);
  mustExec("CREATE TABLE u (id INT)");
  mustExec("INSERT INTO u VALUES (101), (102), (103)");
  struct Case {
    const char *sql;
    int rows;
  } cases[] = {
      {"SELECT TOP 5 id FROM t UNION SELECT id FROM u", 8},
      {"SELECT TOP 5 id FROM t ORDER BY id DESC UNION ALL SELECT id FROM u", 8},
      {"SELECT id FROM u UNION ALL SELECT TOP 2 id FROM t ORDER BY 1", 5},
      {"SELECT TOP 2 START AT 3 id FROM t UNION ALL SELECT TOP 1 id FROM u", 3},
      {"SELECT FIRST id FROM t UNION ALL SELECT id FROM u EXCEPT SELECT TOP 1 id FROM u", 3},
      {"SELECT TOP 3 id FROM t ORDER BY id", 3},
      {"SELECT id FROM t WHERE id IN (SELECT TOP 2 id FROM t ORDER BY id DESC) UNION SELECT id FROM u", 5},
  };
  for (const Case &c : cases) EXPECT_EQ(rows(c.sql), c.rows) << c.sql;
  EXPECT_EQ(queryInt("SELECT MIN(id) FROM (SELECT TOP 2 START AT 3 id FROM t ORDER BY id UNION ALL "
                     "SELECT id FROM u)"),
            3);
  // The compound's ORDER BY still orders the whole result, and the first
  // block still names the columns.
  EXPECT_EQ(text("SELECT TOP 1 id AS k FROM t ORDER BY id DESC UNION ALL SELECT id FROM u ORDER BY k DESC"), "103");
}

// Every write path refuses a value that does not convert to its column's
// type (-157, -158 when out of range) and stores the others in the column's form.
TEST_F(EngineFaults, ValuesAreStrictOnEveryWritePath) {
  mustExec("CREATE TABLE s (id INTEGER PRIMARY KEY, i INT, d DOUBLE, day DATE, v VARCHAR(10), small SMALLINT)");
  struct Case {
    const char *sql;
    int code;
  } cases[] = {
      {"INSERT INTO s (i) VALUES ('abc')", -157},
      {"INSERT INTO s VALUES (1, 'x1', 0, NULL, NULL, NULL)", -157},
      {"INSERT INTO s (d) VALUES ('1.5e')", -157},
      {"INSERT INTO s (day) VALUES ('2023-02-29')", -157},
      {"INSERT INTO s (day) VALUES (20240101)", -157},
      {"INSERT INTO s (small) VALUES (70000)", -158},
      {"INSERT INTO s (i, v) VALUES (1, 'a'), (2, 'b'), ('three', 'c')", -157},
      {"INSERT INTO s (id, i, d, day, v, small) VALUES (1, ' 42 ', '2.5', '2024-02-29', 7, '-3')", 0},
      {"UPDATE s SET i = 'abc' WHERE id = 1", -157},
      {"UPDATE s SET i = i || 'x'", -157},
      {"UPDATE s SET day = 'tomorrow'", -157},
      {"UPDATE s SET small = small - 40000", -158},
  };
  for (const Case &c : cases) EXPECT_EQ(exec(c.sql), c.code) << c.sql << ": " << message(ca_);
  EXPECT_EQ(rows("SELECT * FROM s"), 1) << "a refused row leaves nothing behind";
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM s WHERE typeof(i) = 'integer' AND i = 42 AND typeof(d) = 'real' AND "
                     "typeof(v) = 'text' AND v = '7' AND small = -3 AND day = '2024-02-29'"),
            1)
      << "converting values are stored in the column's form";

  // Host variables of a prepared statement.
  int16_t ins = prepare("INSERT INTO s (id, i) VALUES (?, ?)");
  Sqlda in(2);
  int32_t id = 2;
  char bad[] = "12abc";
  bindInt(in[0], &id);
  dbtest::bindString(in[1], bad, sizeof bad);
  in->sqld = 2;
  dbpp_execute_into(&ca_, nullptr, "QOR", &ins, in.get(), nullptr);
  EXPECT_EQ(ca_.sqlcode, -157);
  char good[] = "12";
  dbtest::bindString(in[1], good, sizeof good);
  dbpp_execute_into(&ca_, nullptr, "QOR", &ins, in.get(), nullptr);
  EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(queryInt("SELECT i FROM s WHERE id = 2 AND typeof(i) = 'integer'"), 12);

  // Procedure bodies, with literals and locals.
  mustExec("CREATE PROCEDURE put(IN x VARCHAR(10)) BEGIN INSERT INTO s (id, i) VALUES (3, x); END");
  EXPECT_EQ(exec("CALL put('nope')"), -157);
  EXPECT_EQ(exec("CALL put('33')"), 0) << message(ca_);
  EXPECT_EQ(queryInt("SELECT i FROM s WHERE id = 3 AND typeof(i) = 'integer'"), 33);

  // dbpp_put_into and dbpp_update.
  open("c", "SELECT id, i FROM s ORDER BY id", 0x1000);
  Sqlda values(2, false);
  int32_t newId = 9;
  char word[] = "word";
  bindInt(values[0], &newId);
  dbtest::bindString(values[1], word, sizeof word);
  nameVar(values[0], "id");
  nameVar(values[1], "i");
  values->sqld = 2;
  dbpp_put_into(&ca_, "c", values.get(), nullptr);
  EXPECT_EQ(ca_.sqlcode, -157);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM s WHERE id = 9"), 0);
  dbpp_fetch(&ca_, "c", 1, 1, nullptr, nullptr, 0);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  Sqlda u(2);  // by position; only the named variable is written
  bindInt(u[0], &newId);
  dbtest::bindString(u[1], word, sizeof word);
  nameVar(u[1], "i");
  u->sqld = 2;
  dbpp_update(&ca_, "c", u.get());
  EXPECT_EQ(ca_.sqlcode, -157);
  char num[] = "77";
  dbtest::bindString(u[1], num, sizeof num);
  dbpp_update(&ca_, "c", u.get());
  EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(queryInt("SELECT i FROM s WHERE id = 1 AND typeof(i) = 'integer'"), 77);
}

// A statement SQLite refuses answers the same SQLCODE whether the client
// sends it or a procedure runs it.
TEST_F(EngineFaults, AFailureInsideAProcedureAnswersTheCodeItHasOutsideOne) {
  mustExec("CREATE TABLE checked (a INT CHECK (a > 0))");
  const char *const statements[] = {
      "INSERT INTO checked VALUES (-1)",    // a CHECK constraint
      "SELECT no_such_function(1)",         // an unknown function
      "SELECT * FROM checked, no_such_view",  // an unknown table
  };
  int n = 0;
  for (const char *sql : statements) {
    const int outside = exec(sql);
    ASSERT_LT(outside, 0) << sql;
    const std::string name = "fails" + std::to_string(++n);
    mustExec("CREATE PROCEDURE " + name + "() BEGIN " + sql + "; END");
    EXPECT_EQ(exec("CALL " + name + "()"), outside) << sql << ": " << message(ca_);
  }
}

}  // namespace
