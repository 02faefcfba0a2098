/* Cursor edges the driver leans on: a finished or closed cursor pins nothing
 * in the write-ahead log, positioned changes take NULL the way the driver
 * sends it, and the describes the driver reads at prepare and at open. */
#include <sqlite3.h>

#include "DblibFixture.h"
#include "dblib/Errors.h"

using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

void name(sqlvar &v, const char *n) {
  v.sqlname.length = static_cast<int16_t>(std::strlen(n));
  std::memcpy(v.sqlname.data, n, std::strlen(n));
}

/* Busy flag of a truncating checkpoint run beside the engine: 1 while some
 * reader keeps a snapshot of the log. */
int checkpointBusy(const std::string &file) {
  sqlite3 *db = nullptr;
  int busy = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(TRUNCATE)", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      busy = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return busy;
}

struct PinCase {
  const char *label;
  int opts;
  enum { AtEnd, Closed, Reading } how;  // Reading: midway, the control case
};

class LogPinning : public DblibTest, public ::testing::WithParamInterface<PinCase> {};

/* A reader that still holds its snapshot keeps a truncating checkpoint from
 * finishing: the checkpoint then answers busy (1) in its first column. */
TEST_P(LogPinning, FinishedOrClosedCursorLetsTheLogBeCheckpointed) {
  makeNumbers(40);
  open("c", "SELECT id, name FROM t ORDER BY id", GetParam().opts);
  if (GetParam().how != PinCase::AtEnd) {
    dbpp_fetch(&ca_, "c", 1, 3, nullptr, nullptr, 0);
    ASSERT_EQ(ca_.sqlcode, 0);
    if (GetParam().how == PinCase::Closed) dbpp_close(&ca_, "c");
  } else {
    dbtest::IdNameRow row;
    int guard = 0;
    do dbpp_fetch(&ca_, "c", 2, 1, row.da.get(), nullptr, 0);
    while (ca_.sqlcode == 0 && ++guard < 100);
    ASSERT_EQ(ca_.sqlcode, 100);
  }
  if (GetParam().how != PinCase::Reading) dbpp_commit(&ca_, 0);
  SQLCA other;
  db_init(&other);
  connect(other);
  mustExec("INSERT INTO t VALUES (100, 'later')", &other);
  dbpp_commit(&other, 0);
  db_string_disconnect(&other, nullptr);
  db_fini(&other);
  EXPECT_EQ(checkpointBusy(file_), GetParam().how == PinCase::Reading ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogPinning,
                         ::testing::Values(PinCase{"NoScrollStillReading", 0x0006, PinCase::Reading},
                                           PinCase{"NoScrollAtEnd", 0x0006, PinCase::AtEnd},
                                           PinCase{"NoScrollClosed", 0x0006, PinCase::Closed},
                                           PinCase{"StaticAtEnd", 0x0002, PinCase::AtEnd},
                                           PinCase{"StaticClosed", 0x0002, PinCase::Closed},
                                           PinCase{"ForUpdateAtEnd", 0x1000, PinCase::AtEnd},
                                           PinCase{"ForUpdateClosed", 0x1000, PinCase::Closed},
                                           PinCase{"UniqueAtEnd", 0x0802, PinCase::AtEnd}),
                         [](const auto &info) { return std::string(info.param.label); });

/* The driver's positioned changes: a changed NULL column is a named variable
 * of no type with indicator -1; a NULL column of put_into a named variable
 * without data (and, for long columns, of no type). */
TEST_F(DblibTest, PositionedChangesTakeNullAsTheDriverSendsIt) {
  mustExec("CREATE TABLE pc (id INTEGER PRIMARY KEY, name VARCHAR(40), memo LONG VARCHAR)");
  mustExec("INSERT INTO pc VALUES (1, 'one', 'long text')");
  dbpp_commit(&ca_, 0);
  open("c", "SELECT id, name, memo FROM pc", 0x1000);
  dbpp_fetch(&ca_, "c", 1, 1, nullptr, nullptr, 0);
  ASSERT_EQ(ca_.sqlcode, 0);
  Sqlda u(3);
  name(u[1], "name");
  *u[1].sqlind = -1;
  name(u[2], "memo");
  *u[2].sqlind = -1;
  u->sqld = 3;
  dbpp_update(&ca_, "c", u.get());
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(queryInt("SELECT count(*) FROM pc WHERE id = 1 AND name IS NULL AND memo IS NULL"), 1);
  Sqlda a(3, false);
  int32_t id = 2;
  dbtest::bindInt(a[0], &id);
  name(a[0], "id");
  dbtest::bindString(a[1], nullptr, 41);
  name(a[1], "name");
  name(a[2], "memo");  // type 0, no data
  a->sqld = 3;
  dbpp_put_into(&ca_, "c", a.get(), nullptr);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(queryInt("SELECT count(*) FROM pc WHERE id = 2 AND name IS NULL AND memo IS NULL"), 1);
}

struct Described {
  const char *sql;
  int columns;
};

class DescribeAtPrepare : public DblibTest, public ::testing::WithParamInterface<Described> {};

/* Kind 9 with SQLCOUNT 0 would tell the driver that the result is known only
 * at open; a plain query or a statement without result says otherwise. */
TEST_P(DescribeAtPrepare, CountingDescribeReportsAFixedResult) {
  makeNumbers(2);
  int16_t st = prepare(GetParam().sql);
  Sqlda d(0, false);
  dbpp_describe(&ca_, nullptr, "QOR", &st, d.get(), 9);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(d->sqld, GetParam().columns);
  EXPECT_NE(ca_.sqlerrd[2], 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DescribeAtPrepare,
                         ::testing::Values(Described{"SELECT id, name FROM t", 2},
                                           Described{"UPDATE t SET name = 'x' WHERE id = 1", 0},
                                           Described{"INSERT INTO t VALUES (?, ?)", 0}, Described{"DELETE FROM t", 0}));

TEST_F(DblibTest, LongNameOfAnOpenCursorComesFromDescribeNames) {
  const std::string longName = "a_column_alias_of_forty_characters_long_";
  ASSERT_EQ(longName.size(), 40u);
  makeNumbers(1);
  open("c", "SELECT id, name AS " + longName + " FROM t", 0x0002);
  Sqlda d(2, false);
  dbpp_describe_cursor(&ca_, "c", d.get(), 1);
  ASSERT_EQ(ca_.sqlcode, 0);
  EXPECT_EQ(d[1].sqlname.length, 30);
  SQLDA *names = alloc_sqlda_noind(2);
  for (int i = 0; i < 2; ++i) {
    names->sqlvar[i].sqltype = DT_STRING;
    names->sqlvar[i].sqllen = 128;
  }
  names->sqld = 2;
  ASSERT_EQ(fill_sqlda(names), names);
  dbpp_describe_names(&ca_, nullptr, nullptr, nullptr, "c", names, 5, 1);
  EXPECT_EQ(ca_.sqlcode, 0);
  EXPECT_STREQ(static_cast<char *>(names->sqlvar[0].sqldata), "id");
  EXPECT_EQ(std::string(static_cast<char *>(names->sqlvar[1].sqldata)), longName);
  free_filled_sqlda(names);
}

}  // namespace
