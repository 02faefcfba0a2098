// Key joins (a JOIN b without ON) over the C API: one foreign key relating the
// tables decides the condition; of several, the one whose role name is the
// referenced table's correlation name, else they are refused as ambiguous
// rather than silently joining over the first; an explicit ON is never second-guessed.
#include <cstring>

#include "tests/dblib/DblibFixture.h"

using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

class KeyJoins : public DblibTest {
 protected:
  void SetUp() override {
    DblibTest::SetUp();
    mustExec("create table dept(id int primary key, name varchar(20))");
    mustExec(
        "create table emp(id int primary key, dept_id int references dept(id),"
        " home_id int references dept(id))");
    mustExec("create table boss(id int primary key, dept_id int references dept(id))");
    // ra refers to rb and rb to ra: one key in each direction
    mustExec("create table ra(id int primary key, b_id int references rb(id))");
    mustExec("create table rb(id int primary key, a_id int references ra(id))");
    mustExec("create table node(id int primary key, parent int references node(id))");
    mustExec("create table pair(x int, y int, label varchar(10), primary key (x, y))");
    mustExec("create table pairref(id int primary key, px int, py int, foreign key (px, py) references pair(x, y))");
    mustExec("insert into dept values (1, 'Sales'), (2, 'R&D')");
    mustExec("insert into emp values (1, 1, 2), (2, 2, 2), (3, 2, 1)");
    mustExec("insert into boss values (1, 1), (2, 2)");
    mustExec("insert into node values (1, null), (2, 1), (3, 1)");
    mustExec("insert into pair values (1, 1, 'a'), (1, 2, 'b')");
    mustExec("insert into pairref values (1, 1, 2), (2, 1, 1), (3, 1, 2)");
    dbpp_commit(&ca_, 0);
  }
};

TEST_F(KeyJoins, OneForeignKeyJoinsAndSeveralAreRefused) {
  struct Case {
    const char *sql;
    int code;   // SQLCODE of the prepare
    int count;  // first column of the first row when it succeeds
  } cases[] = {
      {"select count(*) from boss join dept where dept.name = 'R&D'", 0, 1},
      {"select count(*) from dept key join boss", 0, 2},
      {"select count(*) from node n join node m", 0, 2},
      {"select count(*) from pairref join pair where label = 'b'", 0, 2},
      // emp's two keys to dept have the default role names dept and dept001:
      // the one named like dept's correlation name is chosen.
      {"select count(*) from emp join dept", 0, 3},
      {"select count(*) from dept join emp", 0, 3},
      {"select count(*) from emp key join dept", 0, 3},
      {"select count(*) from emp key join dept where dept.name = 'Sales'", 0, 1},
      {"select count(*) from boss join dept join emp", 0, 3},
      // Under another correlation name neither key is preferred.
      {"select count(*) from emp join dept d", -147, 0},
      {"select count(*) from dept d join emp", -147, 0},
      {"select count(*) from emp key join dept as d", -147, 0},
      {"select count(*) from ra join rb", -147, 0},
      {"select count(*) from emp join dept on emp.home_id = dept.id where dept.name = 'R&D'", 0, 2},
      {"select count(*) from emp join dept on emp.dept_id = dept.id where dept.name = 'R&D'", 0, 2},
      {"select count(*) from emp join boss", -146, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    int16_t st = 0;
    dbpp_prepare(&ca_, nullptr, "QOR", &st, c.sql, nullptr, 1);
    ASSERT_EQ(ca_.sqlcode, c.code) << message(ca_);
    if (c.code != 0) {
      EXPECT_NE(message(ca_).find("way to join"), std::string::npos) << message(ca_);
      continue;
    }
    dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
    EXPECT_EQ(queryInt(c.sql), c.count);
  }
}

TEST_F(KeyJoins, AmbiguousJoinNamesBothTablesAndItsState) {
  int16_t st = 0;
  dbpp_prepare(&ca_, nullptr, "QOR", &st, "select * from emp join dept d", nullptr, 1);
  ASSERT_EQ(ca_.sqlcode, -147);
  EXPECT_EQ(std::string(ca_.sqlstate, 5), "52W08");
  const std::string m = message(ca_);
  EXPECT_NE(m.find("more than one way"), std::string::npos) << m;
  EXPECT_NE(m.find("'emp'"), std::string::npos) << m;
  EXPECT_NE(m.find("'dept'"), std::string::npos) << m;
}

}  // namespace
