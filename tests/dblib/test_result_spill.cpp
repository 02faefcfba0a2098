// A procedure's result sets past one block of rows are spilled, not held in
// memory: what is held is counted, and the rows read back whole and in order.
#include <gtest/gtest.h>

#include <string>

#include "dblib/ResultSpill.h"
#include "tests/dblib/DblibFixture.h"
#include "tests/dblib/test_dialect_fixture.h"

using dblib::Value;
using dbtest::Sqlda;
using dialect_test::DialectDb;
using dialect_test::show;

namespace {

// Checks that a procedure's large result sets are split between a bounded block in memory and a
// spill, and that no row is lost or moved by it. The first tests run on the session itself and
// look into the ResultSet, where the rows in memory and those in the spill must add up to the
// total. The later ones read through client cursors from a table of 10000 rows, comparing each
// fetched row with expected(), which has to follow the same rule as the INSERT in SetUp. The last
// group makes procedures fail at different points and then reads a large result on the same
// connection.
TEST_F(DialectDb, AMillionRowResultHoldsOneBlockInMemory) {
  ok({"create procedure many(in n int) begin"
      " select i, 'row' || i from (with recursive s(i) as (select 1 union all select i + 1 from s where i < n)"
      " select i from s); end"});
  auto o = run("call many(1000000)");
  ASSERT_EQ(o.code, 0) << o.message;
  ASSERT_EQ(o.special.results.size(), 1u);
  const dblib::ResultSet &rs = o.special.results[0];
  // A default-constructed block supplies the limits, so the checks follow them if they change.
  const dblib::ResultBlock block;
  EXPECT_LE(rs.rows.size(), block.rows);
  ASSERT_TRUE(rs.spill);
  EXPECT_EQ(rs.rows.size() + rs.spill->rows(), 1000000u);
  // One row past the bound at most: 2 values of about 40 bytes each.
  EXPECT_LE(session_->peakResultBytes(), block.bytes + 256);
  EXPECT_LE(rs.bytes, block.bytes + 256);
  EXPECT_EQ(show(rs.rows.front()[0]) + "|" + show(rs.rows.front()[1]), "1|row1");
}

TEST_F(DialectDb, ABlockIsBoundedByBytesAsWellAsRows) {
  // The byte limit is reached long before 1000 rows: six rows of 10000 bytes stay below 65536, the
  // seventh passes it.
  session_->setResultBlock({1000, 64 * 1024});
  ok({"create procedure wide() begin"
      " select i, zeroblob(10000) from (with recursive s(i) as (select 1 union all select i + 1 from s where i < 50)"
      " select i from s); end"});
  auto o = run("call wide()");
  ASSERT_EQ(o.code, 0) << o.message;
  const dblib::ResultSet &rs = o.special.results.at(0);
  // Leaves room for the one row that crosses the limit: its 10000 bytes and its two Value objects.
  EXPECT_LE(rs.bytes, 64 * 1024 + 10000 + 2 * sizeof(Value));
  ASSERT_TRUE(rs.spill);
  EXPECT_EQ(rs.rows.size() + rs.spill->rows(), 50u);
}

TEST_F(DialectDb, ColumnsWithoutTypesAreDescribedFromSpilledRowsToo) {
  session_->setResultBlock({10, 1 << 20});
  ok({"create procedure late() begin"
      " select case when i = 20 then 'a much longer text' else 'ab' end, case when i < 15 then 1 else 2.5 end"
      " from (with recursive s(i) as (select 1 union all select i + 1 from s where i < 30) select i from s); end"});
  auto o = run("call late()");
  ASSERT_EQ(o.code, 0) << o.message;
  const dblib::ResultSet &rs = o.special.results.at(0);
  EXPECT_EQ(rs.rows.size(), 10u);
  // The 18-character text is in row 20 and the first 2.5 in row 15, both past the 10 rows in
  // memory. Those ten alone hold only 'ab' and 1.
  EXPECT_EQ(dblib::declaredTypeOf(rs, 0), "VARCHAR(18)");
  EXPECT_EQ(dblib::declaredTypeOf(rs, 1), "DOUBLE");
}

// ---------------------------------------------------------------------------
// Through the client interface: the engine's own bound of 4096 rows.

constexpr int kRows = 10000;

std::string expected(int id) {
  // The order of the tests decides 7000, which divides by both numbers and is NULL. 1000 gives
  // 5000 x's and its digits, 5004 bytes.
  if (id % 7 == 0) return "NULL";
  if (id % 1000 == 0) return std::string(5000, 'x') + std::to_string(id);
  return "r" + std::to_string(id);
}

class SpillApi : public dbtest::DblibTest {
 protected:
  void SetUp() override {
    DblibTest::SetUp();
    mustExec("CREATE TABLE src (id INT PRIMARY KEY, v LONG VARCHAR)");
    mustExec("CREATE TABLE dup (id INT PRIMARY KEY)");
    // hex(zeroblob(2500)) is 5000 zeros, which replace turns into x's. The id is appended after
    // that, so the zeros in 1000 stay as they are.
    mustExec("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + std::to_string(kRows) +
             ") INSERT INTO src SELECT i, CASE WHEN i % 7 = 0 THEN NULL WHEN i % 1000 = 0 THEN"
             " replace(hex(zeroblob(2500)), '0', 'x') || i ELSE 'r' || i END FROM s");
    // With n = 9000 the sets are ids 1 to 9000, then 10000 down to 9001, then 1 and 2.
    mustExec(
        "CREATE PROCEDURE sets(IN n INT) BEGIN"
        " SELECT id, v FROM src WHERE id <= n ORDER BY id;"
        " SELECT id, v FROM src WHERE id > n ORDER BY id DESC;"
        " SELECT id, v FROM src WHERE id < 3 ORDER BY id; END");
    dbpp_commit(&ca_, 0);
  }
  // Fetches the rest of the current result set as "id:v" lines; the rows must
  // be ids first, first + step, ...; returns how many matched.
  int fetchChecked(const char *cursor, int first, int step, int count) {
    Sqlda d(2);
    int32_t id = 0;
    // Must hold the longest value of 5004 or 5005 bytes and its terminator.
    std::vector<char> v(6000);
    dbtest::bindInt(d[0], &id);
    dbtest::bindString(d[1], v.data(), static_cast<int>(v.size()));
    d->sqld = 2;
    int n = 0;
    for (;; ++n) {
      dbpp_fetch(&ca_, cursor, 2, 1, d.get(), nullptr, 0);
      if (ca_.sqlcode != 0) break;
      // With first 10000 and step -1, the third row (n = 2) must be 9998.
      const int want = first + n * step;
      const std::string got = *d[1].sqlind < 0 ? "NULL" : std::string(v.data());
      // Stops at the first wrong row, as the following ones would most likely fail too, and prints
      // the length instead of thousands of x's.
      if (id != want || got != expected(want)) {
        ADD_FAILURE() << "row " << n << ": id " << id << " (want " << want << "), value of " << got.size()
                      << " bytes";
        return n;
      }
    }
    EXPECT_EQ(ca_.sqlcode, 100) << message(ca_);
    EXPECT_EQ(n, count);
    return n;
  }
};

class SpillCursors : public SpillApi, public ::testing::WithParamInterface<int> {};

TEST_P(SpillCursors, EverySetReadsWholeAndInOrderAcrossTheBound) {
  open("c", "CALL sets(9000)", GetParam());
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  fetchChecked("c", 1, 1, 9000);
  dbpp_resume(&ca_, "c");
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  fetchChecked("c", kRows, -1, kRows - 9000);
  dbpp_resume(&ca_, "c");
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  fetchChecked("c", 1, 1, 2);
  dbpp_resume(&ca_, "c");
  EXPECT_EQ(ca_.sqlcode, 105);
  dbpp_close(&ca_, "c");
}

// No-scroll streams from the spill; the default cursor keeps a static copy.
INSTANTIATE_TEST_SUITE_P(Kinds, SpillCursors, ::testing::Values(0x0004, 0x0000));

TEST_F(SpillApi, AScrollCursorReachesSpilledRowsByPosition) {
  open("c", "CALL sets(6000)", 0x0000);
  Sqlda d(2);
  int32_t id = 0;
  char v[8000];
  dbtest::bindInt(d[0], &id);
  dbtest::bindString(d[1], v, sizeof v);
  d->sqld = 2;
  // Row 5999 lies past the 4096-row bound and row 2 before it, so the two fetches jump into the
  // spilled part and back.
  dbpp_fetch(&ca_, "c", 1, 5999, d.get(), nullptr, 0);  // absolute: past the block
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(id, 5999);
  dbpp_fetch(&ca_, "c", 1, 2, d.get(), nullptr, 0);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(id, 2);
  dbpp_close(&ca_, "c");
}

struct Failing {
  // Becomes the name of the test, so it must be unique and hold only letters, digits and
  // underscores.
  const char *name;
  const char *body;
};

// The failures come after a complete set (a duplicate key in dup), within a set past the 4096-row
// bound (abs of the smallest 64-bit integer overflows at id 6000), and in a second statement whose
// table does not exist.
const Failing kFailing[] = {
    {"after_rows", "SELECT id, v FROM src ORDER BY id; INSERT INTO dup VALUES (1); INSERT INTO dup VALUES (1);"},
    {"inside_rows",
     "SELECT id, CASE WHEN id = 6000 THEN abs(-9223372036854775807 - 1) ELSE v END FROM src ORDER BY id;"},
    {"second_set", "SELECT id, v FROM src ORDER BY id; SELECT id, v FROM nowhere;"},
};

class SpillFailures : public SpillApi, public ::testing::WithParamInterface<Failing> {};

TEST_P(SpillFailures, AFailingStatementFailsTheCallAndTheConnectionGoesOn) {
  mustExec(std::string("CREATE PROCEDURE f() BEGIN ") + GetParam().body + " END");
  // Keeps the procedure through the rollbacks in the loop.
  dbpp_commit(&ca_, 0);
  // The second round declares and opens the same cursor name again, so anything left over from the
  // first failure would show.
  for (int round = 0; round < 2; ++round) {
    int16_t st = prepare("CALL f()");
    dbpp_declare(&ca_, "c", nullptr, "QOR", &st, 0x0004);
    dbpp_open(&ca_, "c", nullptr, "QOR", &st, nullptr, nullptr, 0, 0x0004);
    EXPECT_LT(ca_.sqlcode, 0) << GetParam().name;
    dbpp_close(&ca_, "c");
    dbpp_rollback(&ca_, 0);
  }
  open("c", "CALL sets(5000)", 0x0004);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  fetchChecked("c", 1, 1, 5000);
  dbpp_close(&ca_, "c");
}

INSTANTIATE_TEST_SUITE_P(Table, SpillFailures, ::testing::ValuesIn(kFailing),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
