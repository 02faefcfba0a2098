/* What a streamed cursor open costs the engine: its row count or estimate
 * statement is compiled once per prepared statement, rebound at each open,
 * reset as soon as it has answered and finalized with its statement; a result
 * of one row needs no count statement, and the count and the rows come from
 * the one read the open begins. */
#include <sqlite3.h>

#include <cstring>

#include "DblibFixture.h"
#include "dblib/Api.h"
#include "dblib/SqliteConnection.h"

using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

constexpr int kRows = 40;
constexpr int kOpens = 5;
constexpr int kNoScrollReadOnly = 0x0006;
const char *const kCountSql = "SELECT count(*) FROM (";
const char *const kEstimateSql = "SELECT max(_rowid_) FROM ";

struct OpenCase {
  const char *name;
  bool rowCounts;
  const char *helper;  // the text the kept statement starts with
  const char *other;   // the text no statement may start with
};

class OpenCost : public DblibTest, public ::testing::WithParamInterface<OpenCase> {
 protected:
  sqlite3 *handle() {
    sqlite3 *db = nullptr;
    dblib::runRequest(&ca_, true, [&](dblib::SqlcaState &, dblib::Connection *c) {
      db = static_cast<dblib::SqliteConnection *>(c)->db();
    });
    return db;
  }
  /* The connection's statements whose text starts with prefix. */
  std::vector<sqlite3_stmt *> helpers(const char *prefix) {
    std::vector<sqlite3_stmt *> out;
    sqlite3 *db = handle();
    for (sqlite3_stmt *s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
      if (std::strncmp(sqlite3_sql(s), prefix, std::strlen(prefix)) == 0) out.push_back(s);
    return out;
  }
  bool anyBusy() {
    sqlite3 *db = handle();
    for (sqlite3_stmt *s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
      if (sqlite3_stmt_busy(s)) {
        ADD_FAILURE() << "busy: " << sqlite3_sql(s);
        return true;
      }
    return false;
  }
  void setRowCounts(bool on) {
    Sqlda v(1);
    char text[4];
    std::strcpy(text, on ? "ON" : "OFF");
    dbtest::bindString(v[0], text, sizeof text);
    v->sqld = 1;
    dbpp_setoption(&ca_, 1, nullptr, "row_counts", v.get());
    ASSERT_EQ(ca_.sqlcode, 0);
  }
  /* Opens and closes cursor c over statement st with id > from; SQLCOUNT of the open. */
  int32_t openOnce(int16_t st, int32_t from) {
    Sqlda in(1);
    dbtest::bindInt(in[0], &from);
    in->sqld = 1;
    dbpp_open(&ca_, "c", nullptr, "QOR", &st, in.get(), nullptr, 0, kNoScrollReadOnly);
    EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);
    const int32_t n = ca_.sqlerrd[2];
    dbpp_close(&ca_, "c");
    EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);
    return n;
  }
};

TEST_P(OpenCost, HelperIsCompiledOnceRunEachOpenAndFinalizedWithItsStatement) {
  makeNumbers(kRows);
  setRowCounts(GetParam().rowCounts);
  int16_t st = prepare("SELECT id, name FROM t WHERE id > ?");
  dbpp_declare(&ca_, "c", nullptr, "QOR", &st, kNoScrollReadOnly);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  sqlite3_stmt *kept = nullptr;
  for (int i = 0; i < kOpens; ++i) {
    const int32_t n = openOnce(st, i * 5);
    if (GetParam().rowCounts)
      EXPECT_EQ(n, kRows - i * 5) << "open " << i;  // rebound, not stale
    else
      EXPECT_EQ(n, -kRows) << "open " << i;
    std::vector<sqlite3_stmt *> now = helpers(GetParam().helper);
    ASSERT_EQ(now.size(), 1u) << "open " << i;
    if (i == 0) kept = now[0];
    EXPECT_EQ(now[0], kept) << "open " << i << " compiled its helper again";
    EXPECT_TRUE(helpers(GetParam().other).empty()) << "the cursor kind needs only " << GetParam().helper;
    EXPECT_FALSE(anyBusy()) << "a closed cursor left a statement holding its read";
  }
  // A count answers for its own host variables; an estimate holds while nothing changed.
  EXPECT_EQ(sqlite3_stmt_status(kept, SQLITE_STMTSTATUS_RUN, 0), GetParam().rowCounts ? kOpens : 1);

  // A schema change re-prepares the kept statement; the answers follow the new table.
  mustExec("ALTER TABLE t ADD extra INT");
  mustExec("INSERT INTO t (id, name) VALUES (1000, 'late')");
  dbpp_commit(&ca_, 0);
  const int32_t n = openOnce(st, 0);
  if (GetParam().rowCounts)
    EXPECT_EQ(n, kRows + 1);
  else
    EXPECT_LE(n, -(kRows + 1));
  EXPECT_EQ(helpers(GetParam().helper).size(), 1u);

  dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_TRUE(helpers(GetParam().helper).empty()) << "the helper outlived its statement";
}

TEST_P(OpenCost, CursorAtItsEndHoldsNoRead) {
  makeNumbers(kRows);
  setRowCounts(GetParam().rowCounts);
  int16_t st = prepare("SELECT id FROM t WHERE id > ?");
  dbpp_declare(&ca_, "c", nullptr, "QOR", &st, kNoScrollReadOnly);
  int32_t from = kRows - 1, id = 0;
  Sqlda in(1);
  dbtest::bindInt(in[0], &from);
  in->sqld = 1;
  dbpp_open(&ca_, "c", nullptr, "QOR", &st, in.get(), nullptr, 0, kNoScrollReadOnly);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  Sqlda row(1);
  dbtest::bindInt(row[0], &id);
  row->sqld = 1;
  dbpp_fetch(&ca_, "c", 1, 1, row.get(), nullptr, 0);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(id, kRows);
  dbpp_fetch(&ca_, "c", 2, 1, row.get(), nullptr, 0);
  EXPECT_EQ(ca_.sqlcode, 100);
  EXPECT_FALSE(anyBusy()) << "a cursor at its end still holds a read";
  dbpp_close(&ca_, "c");
}

TEST_P(OpenCost, DroppedTableIsReportedNotCounted) {
  makeNumbers(kRows);
  setRowCounts(GetParam().rowCounts);
  int16_t st = prepare("SELECT id, name FROM t WHERE id > ?");
  dbpp_declare(&ca_, "c", nullptr, "QOR", &st, kNoScrollReadOnly);
  openOnce(st, 0);
  mustExec("DROP TABLE t");
  int32_t from = 0, id = 0;
  Sqlda in(1);
  dbtest::bindInt(in[0], &from);
  in->sqld = 1;
  dbpp_open(&ca_, "c", nullptr, "QOR", &st, in.get(), nullptr, 0, kNoScrollReadOnly);
  if (ca_.sqlcode == 0) {
    Sqlda row(1);
    dbtest::bindInt(row[0], &id);
    row->sqld = 1;
    dbpp_fetch(&ca_, "c", 2, 1, row.get(), nullptr, 0);
  }
  EXPECT_LT(ca_.sqlcode, 0) << "a query of a dropped table must fail";
  dbpp_close(&ca_, "c");
  EXPECT_FALSE(anyBusy());
}

/* Opens cursor c over statement st with the one host variable key. */
void openWith(SQLCA &ca, int16_t st, int32_t key) {
  Sqlda in(1);
  dbtest::bindInt(in[0], &key);
  in->sqld = 1;
  dbpp_open(&ca, "c", nullptr, "QOR", &st, in.get(), nullptr, 0, kNoScrollReadOnly);
}

/* A row of t read into id and name; the SQLCODE stays in the SQLCA. */
struct RowReader {
  int32_t id = 0;
  char name[41] = {};
  Sqlda row{2};
  RowReader() {
    dbtest::bindInt(row[0], &id);
    dbtest::bindString(row[1], name, sizeof name);
    row->sqld = 2;
  }
  void fetch(SQLCA &ca, int kind, int32_t offset) { dbpp_fetch(&ca, "c", kind, offset, row.get(), nullptr, 0); }
};

TEST_P(OpenCost, LookupOfOneRowNeedsNoCountStatement) {
  makeNumbers(kRows);
  setRowCounts(GetParam().rowCounts);
  int16_t st = prepare("SELECT id, name FROM t WHERE id = ?");
  dbpp_declare(&ca_, "c", nullptr, "QOR", &st, kNoScrollReadOnly);
  RowReader r;
  for (int32_t key : {7, 31, 7, kRows + 5}) {
    openWith(ca_, st, key);
    ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
    const bool found = key <= kRows;
    if (GetParam().rowCounts)
      EXPECT_EQ(ca_.sqlerrd[2], found ? 1 : 0) << "key " << key;
    else
      EXPECT_EQ(ca_.sqlerrd[2], -kRows) << "key " << key;
    r.fetch(ca_, 2, 1);
    if (!found) {
      EXPECT_EQ(ca_.sqlcode, 100);
    } else {
      ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
      EXPECT_EQ(r.id, key);
      EXPECT_STREQ(r.name, ("row" + std::to_string(key)).c_str());
      // The row stays readable wherever the cursor turns.
      r.id = 0;
      r.fetch(ca_, 1, 1);
      ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
      EXPECT_EQ(r.id, key);
      r.id = 0;
      r.fetch(ca_, 1, -1);
      ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
      EXPECT_EQ(r.id, key);
      r.fetch(ca_, 2, 1);
      EXPECT_EQ(ca_.sqlcode, 100);
    }
    EXPECT_FALSE(anyBusy()) << "a cursor past its only row still holds a read";
    dbpp_close(&ca_, "c");
    ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  }
  EXPECT_TRUE(helpers(kCountSql).empty()) << "a result of one row was counted by a statement";
  dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
}

TEST_P(OpenCost, LongValueOfOneRowIsReadWhole) {
  // The first row is not copied when it holds a long value: it is read from SQLite as it stands.
  mustExec("CREATE TABLE big (id INT PRIMARY KEY, data LONG VARCHAR)");
  mustExec("INSERT INTO big VALUES (1, replace(printf('%.*c', 5000, 'x'), 'x', 'ab'))");
  dbpp_commit(&ca_, 0);
  setRowCounts(GetParam().rowCounts);
  int16_t st = prepare("SELECT id, data FROM big WHERE id = ?");
  dbpp_declare(&ca_, "c", nullptr, "QOR", &st, kNoScrollReadOnly);
  openWith(ca_, st, 1);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(ca_.sqlerrd[2], GetParam().rowCounts ? 1 : -1);
  dbpp_fetch(&ca_, "c", 2, 1, nullptr, nullptr, 0);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  std::vector<char> text(10001);
  Sqlda piece(1);
  dbtest::bindString(piece[0], text.data(), static_cast<int>(text.size()));
  piece->sqld = 1;
  dbpp_get_data(&ca_, "c", 2, 0, piece.get(), 0);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(std::strlen(text.data()), 10000u);
  EXPECT_EQ(std::string(text.data(), 4), "abab");
  dbpp_close(&ca_, "c");
  dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
}

TEST_P(OpenCost, RowsComeFromTheReadTheOpenCounted) {
  makeNumbers(kRows);
  setRowCounts(GetParam().rowCounts);
  int16_t st = prepare("SELECT id, name FROM t WHERE id > ?");
  dbpp_declare(&ca_, "c", nullptr, "QOR", &st, kNoScrollReadOnly);
  openWith(ca_, st, 0);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  const int32_t counted = ca_.sqlerrd[2];
  // Another connection adds a row between the open and the first fetch.
  SQLCA other{};
  ASSERT_TRUE(db_init(&other));
  connect(other);
  mustExec("INSERT INTO t VALUES (1000, 'late')", &other);
  dbpp_commit(&other, 0);
  ASSERT_EQ(other.sqlcode, 0) << message(other);
  RowReader r;
  int32_t rows = 0;
  for (r.fetch(ca_, 2, 1); ca_.sqlcode == 0; r.fetch(ca_, 2, 1)) ++rows;
  EXPECT_EQ(ca_.sqlcode, 100) << message(ca_);
  EXPECT_EQ(rows, kRows) << "the rows must be those of the open";
  if (GetParam().rowCounts) {
    EXPECT_EQ(counted, rows);
  }
  // Moving back runs the query again: now the new row is there.
  r.fetch(ca_, 1, 1);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(r.id, 1);
  dbpp_close(&ca_, "c");
  db_string_disconnect(&other, nullptr);
  db_fini(&other);
}

// The estimate is the largest row id of the table (t's rows are numbered 1, 2, ...).
TEST_F(DblibTest, RowEstimateFollowsEveryChange) {
  makeNumbers(kRows);
  int16_t st = prepare("SELECT id, name FROM t WHERE id > ?");
  dbpp_declare(&ca_, "c", nullptr, "QOR", &st, kNoScrollReadOnly);
  auto estimate = [&] {
    openWith(ca_, st, 0);
    EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);
    const int32_t n = ca_.sqlerrd[2];
    dbpp_close(&ca_, "c");
    return n;
  };
  EXPECT_EQ(estimate(), -kRows);
  SQLCA other{};
  ASSERT_TRUE(db_init(&other));
  connect(other);
  mustExec("INSERT INTO t VALUES (100, 'other')", &other);
  dbpp_commit(&other, 0);
  EXPECT_EQ(estimate(), -(kRows + 1)) << "another connection's commit";
  mustExec("INSERT INTO t VALUES (200, 'own')");
  EXPECT_EQ(estimate(), -(kRows + 2)) << "a row of this connection's open transaction";
  dbpp_rollback(&ca_, 0);
  EXPECT_EQ(estimate(), -(kRows + 1)) << "a rollback";
  mustExec("DELETE FROM t WHERE id = 100", &other);
  dbpp_commit(&other, 0);
  EXPECT_EQ(estimate(), -kRows);
  db_string_disconnect(&other, nullptr);
  db_fini(&other);
  dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenCost,
                         ::testing::Values(OpenCase{"RowCountsOn", true, kCountSql, kEstimateSql},
                                           OpenCase{"RowCountsOff", false, kEstimateSql, kCountSql}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
