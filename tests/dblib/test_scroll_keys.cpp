/* Scroll cursors over one table keep the rows' keys, not copies of the rows,
 * and read the rows again by key: what they hold per row, and the changes of
 * others they show (insensitive cursors keep their copy and show none). */
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "DblibFixture.h"
#include "dblib/Api.h"
#include "dblib/Connection.h"
#include "dblib/Cursor.h"

using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

struct HoldCase {
  const char *name;
  int opts;
  bool keys;  // keeps keys (else a copy)
};

class ScrollHold : public DblibTest, public ::testing::WithParamInterface<HoldCase> {
 protected:
  size_t held(const char *cursor) {
    size_t n = 0;
    dblib::runRequest(&ca_, true,
                      [&](dblib::SqlcaState &, dblib::Connection *c) { n = c->cursor(cursor).heldBytes(); });
    return n;
  }
};

TEST_P(ScrollHold, AScrollCursorHoldsAKeyARowAndAnInsensitiveOneTheCopy) {
  constexpr int kRows = 100000;
  makeNumbers(kRows);
  EXPECT_EQ(open("c", "SELECT id, name FROM t ORDER BY id", GetParam().opts), kRows);
  // Read through, so that nothing is held for rows not yet visited.
  Sqlda da(2 * 25);
  std::vector<int32_t> ids(25);
  std::vector<std::array<char, 41>> names(25);
  for (int r = 0; r < 25; ++r) {
    dbtest::bindInt(da[2 * r], &ids[r]);
    dbtest::bindString(da[2 * r + 1], names[r].data(), 41);
  }
  da->sqld = 50;
  int rows = 0;
  for (;;) {
    dbpp_fetch_array(&ca_, "c", 2, 1, da.get(), nullptr, 0, 25);
    if (ca_.sqlcode != 0) break;
    ASSERT_EQ(ids[0], rows + 1);
    rows += ca_.sqlerrd[2];
  }
  ASSERT_EQ(ca_.sqlcode, 100);
  EXPECT_EQ(rows, kRows);
  const double perRow = static_cast<double>(held("c")) / kRows;
  if (GetParam().keys)
    EXPECT_LE(perRow, 16.0);
  else
    EXPECT_GT(perRow, 16.0) << "the copy holds the values";
}

INSTANTIATE_TEST_SUITE_P(Cases, ScrollHold,
                         ::testing::Values(HoldCase{"Scroll", 0x0002, true}, HoldCase{"Default", 0, true},
                                           HoldCase{"FixedScroll", 0x0082, true},
                                           HoldCase{"Insensitive", 0x0402, false}),
                         [](const auto &info) { return std::string(info.param.name); });

class ScrollSensitivity : public DblibTest, public ::testing::WithParamInterface<HoldCase> {};

/* Another connection renames row 10 and deletes row 12: a scroll cursor shows
 * the new name and passes over the deleted row; an insensitive one shows the
 * rows as they were when it opened. */
TEST_P(ScrollSensitivity, CommittedChangesOfOthersShowInAScrollCursorOnly) {
  makeNumbers(40);
  EXPECT_EQ(open("c", "SELECT id, name FROM t ORDER BY id", GetParam().opts), 40);
  dbtest::IdNameRow row;
  dbpp_fetch(&ca_, "c", 1, 10, row.da.get(), nullptr, 0);
  ASSERT_EQ(ca_.sqlcode, 0);
  EXPECT_STREQ(row.name, "row10");
  SQLCA other;
  ASSERT_TRUE(db_init(&other));
  connect(other);
  mustExec("UPDATE t SET name = 'renamed' WHERE id = 10", &other);
  mustExec("DELETE FROM t WHERE id = 12", &other);
  dbpp_commit(&other, 0);
  db_string_disconnect(&other, nullptr);
  db_fini(&other);
  const bool keys = GetParam().keys;
  dbpp_fetch(&ca_, "c", 2, 0, row.da.get(), nullptr, 0);
  ASSERT_EQ(ca_.sqlcode, 0);
  EXPECT_STREQ(row.name, keys ? "renamed" : "row10") << "fetch relative 0";
  // An array fetch from row 11 on, then the same rows one by one.
  Sqlda da(2 * 4);
  int32_t ids[4] = {};
  char names[4][41] = {};
  for (int r = 0; r < 4; ++r) {
    dbtest::bindInt(da[2 * r], &ids[r]);
    dbtest::bindString(da[2 * r + 1], names[r], 41);
  }
  da->sqld = 8;
  dbpp_fetch_array(&ca_, "c", 1, 11, da.get(), nullptr, 0, 4);
  ASSERT_EQ(ca_.sqlcode, 0);
  EXPECT_EQ(ca_.sqlerrd[2], 4);
  const std::vector<int32_t> want = keys ? std::vector<int32_t>{11, 13, 14, 15} : std::vector<int32_t>{11, 12, 13, 14};
  EXPECT_EQ(std::vector<int32_t>(ids, ids + 4), want);
  dbpp_fetch(&ca_, "c", 1, 12, row.da.get(), nullptr, 0);
  ASSERT_EQ(ca_.sqlcode, 0);
  EXPECT_EQ(row.id, keys ? 13 : 12) << "a deleted row is passed over";
  dbpp_fetch(&ca_, "c", 1, -1, row.da.get(), nullptr, 0);
  ASSERT_EQ(ca_.sqlcode, 0);
  EXPECT_EQ(row.id, 40) << "the last row stays where the open counted it";
}

INSTANTIATE_TEST_SUITE_P(Cases, ScrollSensitivity,
                         ::testing::Values(HoldCase{"Scroll", 0x0002, true}, HoldCase{"Insensitive", 0x0402, false}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

/* A view answers NULL for the key of every row: its cursors keep a copy
 * (before, a cursor for update took key 0 for every row and found none). */
TEST_F(DblibTest, CursorsOverAViewKeepACopyOfItsRows) {
  makeNumbers(3);
  for (int opts : {0x1000, 0x0002}) {
    SCOPED_TRACE("options " + std::to_string(opts));
    EXPECT_EQ(open("v", "SELECT table_name FROM sys.systable WHERE table_name = 't'", opts), 1);
    Sqlda row(1);
    char name[41] = {};
    dbtest::bindString(row[0], name, sizeof name);
    row->sqld = 1;
    dbpp_fetch(&ca_, "v", 2, 1, row.get(), nullptr, 0);
    ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
    EXPECT_STREQ(name, "t");
    dbpp_close(&ca_, "v");
  }
}

}  // namespace
