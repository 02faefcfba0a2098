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

}  // namespace
