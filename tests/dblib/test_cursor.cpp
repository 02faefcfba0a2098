/* Cursors: array fetches at the edges in both directions, positioning,
 * row counts, long values in pieces and positioned changes. */
#include "DblibFixture.h"
#include "dblib/Errors.h"

using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

// Runs the dbpp_* cursor calls on small tables and compares the codes, row counts and bound
// buffers they leave with expected values. A walk is a table of moves replayed on one open cursor,
// so each step starts from the position the step before it left. The other tests open a cursor,
// place it with a fetch, then read pieces, change the row or provoke an error. Results come back
// in the shared ca_, which the next call on that connection overwrites, so every check stands
// directly after the call it judges. Two tests add a second connection with its own SQLCA to see
// changes and locks from outside.
constexpr int kRows = 30;
// Smaller than kRows and no divisor of it: reading forward gives one full block of 25 rows and
// then a short one of 5, which is the edge the walks test.
constexpr int kBlock = 25;

/* A fetch descriptor of kBlock rows of (id INT, name VARCHAR(40)). */
struct Block {
  // Row r of the block owns variables 2r and 2r+1, so row 3 is da[6] and da[7]. The variables
  // point into this object's own arrays, so a copied Block would still write to the original.
  Block() : da(2 * kBlock, false) {
    for (int r = 0; r < kBlock; ++r) {
      dbtest::bindInt(da[2 * r], &ids[r]);
      dbtest::bindString(da[2 * r + 1], names[r], sizeof names[r]);
      da[2 * r].sqlind = &ind[2 * r];
      da[2 * r + 1].sqlind = &ind[2 * r + 1];
    }
    // Counts variables, not rows: 50 for 25 rows of two columns. A fetch of fewer rows uses the
    // same descriptor and passes its smaller row count separately.
    da->sqld = 2 * kBlock;
  }
  Sqlda da;
  int32_t ids[kBlock] = {};
  char names[kBlock][41] = {};
  int16_t ind[2 * kBlock] = {};
};

struct Step {
  // 1 is an absolute move, where a negative offset counts from the end (-1 is the last row); 2 is
  // relative to the current position.
  int kind;
  int offset;
  int count;  // 0: positioning fetch without data
  // 100 means that the move found no row.
  int32_t code;
  // For code 100 a positive value stands for a position after the last row and a negative one for
  // a position before the first.
  int32_t rows;  // SQLCOUNT; for code 100 only its sign is checked
  int firstId;   // id in row 0 of the block (0: not checked)
};

struct Walk {
  const char *name;
  std::vector<Step> steps;
};

// After a block fetch the cursor stands on the last row delivered, and moves off either end stop
// just outside it, at 0 or 31. In the first walk, -25 from 31 starts at row 6 and ends on 30; the
// next -25 therefore starts at 5, not before the start. From row 25, -25 reaches 0 and gives 100
// with a negative count. In the fourth walk even absolute -100 stops at 0, so relative 25 finds
// row 25 and delivers the 6 rows 25 to 30.
const Walk kWalks[] = {
    {"ForwardThenBackFromTheEnd",
     {{1, 1, kBlock, 0, kBlock, 1},
      {2, 1, kBlock, 0, 5, 26},
      {2, 1, kBlock, 100, 1, 0},
      {2, -kBlock, kBlock, 0, kBlock, 6},
      {2, -kBlock, kBlock, 0, kBlock, 5},
      {1, 1, kBlock, 0, kBlock, 1},
      {2, -kBlock, kBlock, 100, -1, 0},
      {2, 1, kBlock, 0, kBlock, 1}}},
    {"LastBlockAndSingleRows",
     {{1, -kBlock, kBlock, 0, kBlock, 6},
      {1, -3, 3, 0, 3, 28},
      {2, 1, 1, 100, 1, 0},
      {2, -1, 1, 0, 1, 30},
      {1, 1, 1, 0, 1, 1},
      {2, -1, 1, 100, -1, 0},
      {2, 1, 1, 0, 1, 1}}},
    {"BlockEndingOnTheLastRow",
     {{1, 6, kBlock, 0, kBlock, 6},
      {2, 0, 1, 0, 1, 30},
      {2, 1, kBlock, 100, 1, 0},
      {2, 0, 1, 100, 1, 0},
      {2, -1, 1, 0, 1, 30},
      {1, -1, 0, 0, 1, 0},
      {2, 1, kBlock, 100, 1, 0},
      {2, -kBlock, kBlock, 0, kBlock, 6}}},
    {"MovesBeforeTheStart",
     {{1, 0, 0, 100, -1, 0},
      {2, -1, kBlock, 100, -1, 0},
      {2, 1, 1, 0, 1, 1},
      {2, -5, 0, 100, -1, 0},
      {2, 0, 1, 100, -1, 0},
      {1, -100, kBlock, 100, -1, 0},
      {2, 25, kBlock, 0, 6, 25},
      {1, -30, 2, 0, 2, 1}}},
    {"PositioningWithoutData",
     {{1, 10, 0, 0, 1, 0},
      {2, 1, 1, 0, 1, 11},
      {2, 0, 1, 0, 1, 11},
      {1, 100, 0, 100, 1, 0},
      {2, -1, 1, 0, 1, 30},
      {1, 0, 0, 100, -1, 0},
      {2, 1, 2, 0, 2, 1}}},
};

struct WalkCase {
  // Points into kWalks, which lives as long as the program, so copies of the case stay valid.
  const Walk *walk;
  int opts;
  const char *kind;
};

class ArrayFetch : public DblibTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(ArrayFetch, RowsCodesAndPositionFollowEveryMove) {
  makeNumbers(kRows);
  // The ORDER BY makes an id equal to its row's position, which the expected values of the walks
  // rely on.
  open("c", "SELECT id, name FROM t ORDER BY id", GetParam().opts);
  Block b;
  int n = 0;
  for (const Step &s : GetParam().walk->steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    // A step without data uses the plain fetch with no descriptor: it moves the cursor and leaves
    // the block untouched.
    if (s.count == 0)
      dbpp_fetch(&ca_, "c", s.kind, s.offset, nullptr, nullptr, 0);
    else
      dbpp_fetch_array(&ca_, "c", s.kind, s.offset, b.da.get(), nullptr, 0, static_cast<uint16_t>(s.count));
    // Stops the walk at the first wrong code, since later steps would start from a wrong position
    // and only report follow-up errors.
    ASSERT_EQ(ca_.sqlcode, s.code) << message(ca_);
    // No row was delivered, so the block still holds data of an earlier step and must not be
    // compared.
    if (s.code == 100) {
      EXPECT_EQ(ca_.sqlerrd[2] > 0, s.rows > 0);
      continue;
    }
    EXPECT_EQ(ca_.sqlerrd[2], s.rows);
    if (s.firstId) {
      EXPECT_EQ(b.ids[0], s.firstId);
      EXPECT_EQ(std::string(b.names[0]), "row" + std::to_string(s.firstId));
      // The last delivered row must match too: 5 rows from id 26 put 30 into ids[4].
      EXPECT_EQ(b.ids[s.rows - 1], s.firstId + s.rows - 1) << "rows follow each other";
    }
  }
}

std::vector<WalkCase> walkCases() {
  std::vector<WalkCase> out;
  const std::pair<int, const char *> kinds[] = {{0x0002, "Static"},
                                                {0x0006, "NoScroll"},
                                                {0x0802, "UniqueReadOnly"},
                                                {0x1000, "ForUpdate"},
                                                {0x0480, "Insensitive"}};
  // Crosses the 5 walks with the 5 cursor kinds into 25 cases, so every kind has to answer the
  // same moves alike. The loop variable must stay a reference, because its address is stored in
  // the case.
  for (const Walk &w : kWalks)
    for (auto [opts, name] : kinds) out.push_back(WalkCase{&w, opts, name});
  return out;
}

// googletest accepts only letters, digits and underscores in a case name and wants each one
// unique; walk and kind together give names such as ForwardThenBackFromTheEnd_Static.
INSTANTIATE_TEST_SUITE_P(Cases, ArrayFetch, ::testing::ValuesIn(walkCases()),
                         [](const auto &info) { return std::string(info.param.walk->name) + "_" + info.param.kind; });

TEST_F(DblibTest, EmptyResultAnswers100AndLeavesTheCursorOpen) {
  mustExec("CREATE TABLE t (id INT, name VARCHAR(40))");
  open("c", "SELECT id, name FROM t", 0x0002);
  Block b;
  dbpp_fetch_array(&ca_, "c", 1, 1, b.da.get(), nullptr, 0, kBlock);
  EXPECT_EQ(ca_.sqlcode, 100);
  dbpp_fetch_array(&ca_, "c", 2, 1, b.da.get(), nullptr, 0, kBlock);
  EXPECT_EQ(ca_.sqlcode, 100);
  // Closing succeeds only on an open cursor, so code 0 shows that the two answers of 100 did not
  // close it.
  dbpp_close(&ca_, "c");
  EXPECT_EQ(ca_.sqlcode, 0);
}

struct CountCase {
  int opts;
  bool rowCounts;
  // True when open must return the real count; otherwise any negative number is accepted.
  bool exact;
};
class RowCounts : public DblibTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(RowCounts, OpenReportsAnExactCountOrANegativeEstimate) {
  makeNumbers(kRows);
  Sqlda v(1);
  // Just large enough for "OFF" and its terminator.
  char on[4];
  std::strcpy(on, GetParam().rowCounts ? "ON" : "OFF");
  dbtest::bindString(v[0], on, sizeof on);
  v->sqld = 1;
  // Has to come before the open, because the count under test is the value that open returns.
  dbpp_setoption(&ca_, 1, nullptr, "row_counts", v.get());
  ASSERT_EQ(ca_.sqlcode, 0);
  // Ids 11 to 30 qualify, so an exact count is 20.
  int32_t count = open("c", "SELECT id FROM t WHERE id > 10", GetParam().opts);
  if (GetParam().exact)
    EXPECT_EQ(count, kRows - 10);
  else
    EXPECT_LT(count, 0);
}

// The option decides between count and estimate for 0x0006 only: ON gives the count, OFF an
// estimate. The 0x1000 cursor has to report the exact count even with OFF.
INSTANTIATE_TEST_SUITE_P(Cases, RowCounts,
                         ::testing::Values(CountCase{0x0006, true, true}, CountCase{0x0006, false, false},
                                           CountCase{0x0002, true, true}, CountCase{0x1000, false, true}));

TEST_F(DblibTest, LongValueComesInPiecesUntilTheLast) {
  mustExec("CREATE TABLE big (id INT, v LONG BINARY)");
  mustExec("INSERT INTO big VALUES (1, randomblob(100000))");
  open("c", "SELECT id, v FROM big", 0x0002);
  Sqlda row(2);
  int32_t id;
  // Far too small for 100000 bytes on purpose: the fetch still succeeds, and a positive indicator
  // reports the cut. The full value then has to be read with dbpp_get_data from the same current
  // row.
  char slot[4];
  dbtest::bindInt(row[0], &id);
  dbtest::bindString(row[1], slot, sizeof slot);
  row->sqld = 2;
  dbpp_fetch(&ca_, "c", 1, 1, row.get(), nullptr, 0);
  ASSERT_EQ(ca_.sqlcode, 0);
  EXPECT_GT(*row[1].sqlind, 0) << "the row slot holds a cut value";
  // DT_BINARY data starts with a two-byte length, so a buffer of 32767 bytes carries at most 32765
  // bytes of the value.
  std::vector<unsigned char> piece(32767);
  Sqlda d(1);
  d[0].sqltype = DT_BINARY;
  d[0].sqllen = 32767;
  d[0].sqldata = piece.data();
  d->sqld = 1;
  std::vector<int32_t> offsets, codes;
  std::vector<uint16_t> sizes;
  int32_t offset = 0;
  std::string whole;
  // The guard ends the loop if the code never stops being 101; four rounds are expected.
  for (int guard = 0; guard < 10; ++guard) {
    dbpp_get_data(&ca_, "c", 2, offset, d.get(), 0);
    uint16_t got;
    // Copies the length prefix out of the byte buffer, which avoids reading it through a pointer
    // of another type.
    std::memcpy(&got, piece.data(), 2);
    offsets.push_back(offset);
    codes.push_back(ca_.sqlcode);
    sizes.push_back(got);
    whole.append(reinterpret_cast<char *>(piece.data()) + 2, got);
    // Advances by the bytes received, without the prefix, so that the next piece joins on without
    // gap or overlap.
    offset += got;
    // 101 says that more of the value follows; any other code ends the reading, be it the last
    // piece or an error.
    if (ca_.sqlcode != 101) break;
  }
  // Three full pieces cover 3 * 32765 = 98295 bytes, which leaves 1705 for the fourth.
  EXPECT_EQ(offsets, (std::vector<int32_t>{0, 32765, 65530, 98295}));
  EXPECT_EQ(codes, (std::vector<int32_t>{101, 101, 101, 0}));
  EXPECT_EQ(sizes.back(), 1705);
  // The pieces add up to the stored value.
  Sqlda out(1);
  int32_t same = 0;
  dbtest::bindInt(out[0], &same);
  out->sqld = 1;
  Sqlda in(1);
  in[0].sqltype = DT_LONGBINARY;
  // A DT_LONGBINARY value has a 12-byte header before its data. The length goes into the first two
  // four-byte fields, and the vector leaves the third at zero.
  std::vector<char> rec(12 + whole.size());
  uint32_t len = static_cast<uint32_t>(whole.size());
  std::memcpy(rec.data(), &len, 4);
  std::memcpy(rec.data() + 4, &len, 4);
  std::memcpy(rec.data() + 12, whole.data(), whole.size());
  in[0].sqldata = rec.data();
  in->sqld = 1;
  // The stored bytes are random, so the engine itself compares them with the joined pieces and
  // returns 1 when they are equal.
  int16_t q = prepare("SELECT v = ? FROM big");
  dbpp_execute_into(&ca_, nullptr, "QOR", &q, in.get(), out.get());
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(same, 1);
}

TEST_F(DblibTest, GetDataWithoutCurrentRowIsAnError) {
  makeNumbers(2);
  open("c", "SELECT id, name FROM t", 0x0002);
  char buf[50];
  Sqlda d(1);
  dbtest::bindString(d[0], buf, sizeof buf);
  d->sqld = 1;
  // A cursor just opened stands before the first row, so there is no row to take column 2 from.
  dbpp_get_data(&ca_, "c", 2, 0, d.get(), 0);
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_NO_CURRENT_ROW);
  // Only moves to row 1; dbpp_get_data needs a current row but no bound descriptor from the fetch.
  dbpp_fetch(&ca_, "c", 1, 1, nullptr, nullptr, 0);
  // The query has two columns, so 9 is out of range. The failed call keeps the current row, which
  // lets the next one read column 2.
  dbpp_get_data(&ca_, "c", 9, 0, d.get(), 0);
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_COLUMN_NOT_FOUND);
  dbpp_get_data(&ca_, "c", 2, 0, d.get(), 0);
  EXPECT_EQ(ca_.sqlcode, 0);
  EXPECT_STREQ(buf, "row1");
}

/* Reads one row of the cursor with relative 0. */
std::pair<int32_t, std::string> current(SQLCA &ca, const char *cursor) {
  dbtest::IdNameRow row;
  // Relative 0 reads the row again without moving, so a test can call this between positioned
  // changes.
  dbpp_fetch(&ca, cursor, 2, 0, row.da.get(), nullptr, 0);
  // The first member is the id on success and the code otherwise, so a caller can compare it with
  // either.
  return {ca.sqlcode == 0 ? row.id : ca.sqlcode, row.name};
}

TEST_F(DblibTest, UpdateChangesOnlyNamedColumnsOfTheCurrentRow) {
  makeNumbers(3);
  open("c", "SELECT id, name FROM t ORDER BY id", 0x1000);
  dbpp_fetch(&ca_, "c", 1, 2, nullptr, nullptr, 0);
  Sqlda u(2);
  int32_t garbage = 999;
  char name[] = "changed";
  dbtest::bindInt(u[0], &garbage);  // carries no name: not written
  dbtest::bindString(u[1], name, sizeof name);
  // The name is copied without a terminator; sqlname.length alone says where it ends.
  std::memcpy(u[1].sqlname.data, "name", 4);
  u[1].sqlname.length = 4;
  u->sqld = 2;
  dbpp_update(&ca_, "c", u.get());
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(current(ca_, "c"), std::make_pair(int32_t{2}, std::string("changed")));
  EXPECT_EQ(queryInt("SELECT count(*) FROM t WHERE id = 999 OR (id = 2 AND name = 'changed')"), 1);
}

TEST_F(DblibTest, DeletedRowIsSkippedAndCannotBeReadAgain) {
  makeNumbers(3);
  open("c", "SELECT id, name FROM t ORDER BY id", 0x1000);
  // Positions on row 2 without reading it; the positioned delete needs nothing more.
  dbpp_fetch(&ca_, "c", 1, 2, nullptr, nullptr, 0);
  dbpp_delete(&ca_, "c", nullptr, 0);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  // The cursor still stands where row 2 was, but relative 0 finds no row there.
  EXPECT_EQ(current(ca_, "c").first, dblib::SQLE_NO_CURRENT_ROW);
  dbpp_fetch(&ca_, "c", 1, 1, nullptr, nullptr, 0);
  dbtest::IdNameRow row;
  // One step on from row 1 must land on id 3, because the deleted row no longer counts as a
  // position.
  dbpp_fetch(&ca_, "c", 2, 1, row.da.get(), nullptr, 0);
  EXPECT_EQ(row.id, 3);
}

/* The fetch descriptor put_into fills with the row of ins as stored. */
struct StoredRow {
  // The variables point at this object's own members, so it must stay in place while into is in
  // use.
  StoredRow() {
    dbtest::bindInt(into[0], &id);
    dbtest::bindString(into[1], name, sizeof name);
    dbtest::bindInt(into[2], &n);
    into->sqld = 3;
  }
  Sqlda into{3};
  int32_t id = 0, n = 0;
  char name[41] = {};
};

// Marks v as belonging to column n; the positioned calls pass over variables without a name. The
// text is stored by length, without a terminator, and n must fit into sqlname.data.
void nameVar(sqlvar &v, const char *n) {
  v.sqlname.length = static_cast<int16_t>(std::strlen(n));
  std::memcpy(v.sqlname.data, n, std::strlen(n));
}

// An INTEGER PRIMARY KEY given NULL gets a key from SQLite, 1 in an empty table. The defaults
// differ from NULL, so a column left out can be told from one set to NULL.
const char *kInsTable = "CREATE TABLE ins (id INTEGER PRIMARY KEY, name VARCHAR(40) DEFAULT 'none', n INT DEFAULT 7)";

TEST_F(DblibTest, PutIntoInsertsAndReturnsTheStoredRow) {
  mustExec(kInsTable);
  open("c", "SELECT id, name, n FROM ins", 0x1000);
  Sqlda values(3, false);
  char name[] = "given";
  dbtest::bindInt(values[0], nullptr);  // NULL: the key is assigned by the engine
  dbtest::bindString(values[1], name, sizeof name);
  nameVar(values[0], "id");
  nameVar(values[1], "name");
  values->sqld = 3;  // n carries no name: it gets its default
  StoredRow row;
  dbpp_put_into(&ca_, "c", values.get(), row.into.get());
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(ca_.sqlerrd[2], 1);
  EXPECT_EQ(row.id, 1);
  EXPECT_STREQ(row.name, "given");
  EXPECT_EQ(row.n, 7);
  // The cursor stands on the new row: it can be changed at once.
  Sqlda u(3);
  char renamed[] = "renamed";
  dbtest::bindString(u[1], renamed, sizeof renamed);
  nameVar(u[1], "name");
  // Counts all three variables although only the middle one has a name; the other two columns keep
  // their values.
  u->sqld = 3;
  dbpp_update(&ca_, "c", u.get());
  EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(current(ca_, "c").second, "renamed");
}

TEST_F(DblibTest, PutIntoOutsideTheCursorConditionHandsBackTheStoredRow) {
  mustExec(kInsTable);
  // The new row gets n = 7 by default and so fails n < 5. It never belongs to the cursor's result,
  // yet its stored values must still come back through into.
  open("c", "SELECT id, name, n FROM ins WHERE n < 5", 0x1000);
  Sqlda values(3, false);
  int32_t id = 20;
  dbtest::bindInt(values[0], &id);
  nameVar(values[0], "id");
  values->sqld = 3;  // name and n carry no name: their defaults are stored
  StoredRow row;
  dbpp_put_into(&ca_, "c", values.get(), row.into.get());
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(row.id, 20);
  EXPECT_STREQ(row.name, "none");
  EXPECT_EQ(row.n, 7);
  // An indicator of 0 means that the name is neither NULL nor cut.
  EXPECT_EQ(*row.into[1].sqlind, 0);
}

TEST_F(DblibTest, PositionedChangesOnAReadOnlyCursorAreRefused) {
  makeNumbers(3);
  open("c", "SELECT id, name FROM t", 0x0002);
  // Gives the cursor a current row, so that the refusals below can only come from its kind.
  dbpp_fetch(&ca_, "c", 1, 1, nullptr, nullptr, 0);
  Sqlda u(2);
  u->sqld = 2;
  dbpp_update(&ca_, "c", u.get());
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_NOT_UPDATABLE_CURSOR);
  dbpp_delete(&ca_, "c", nullptr, 0);
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_NOT_UPDATABLE_CURSOR);
}

TEST_F(DblibTest, RelativeZeroOfAKeyedCursorSeesAChangeCommittedByAnother) {
  makeNumbers(3);
  open("c", "SELECT id, name FROM t ORDER BY id", 0x0802);
  dbpp_fetch(&ca_, "c", 1, 2, nullptr, nullptr, 0);
  EXPECT_EQ(current(ca_, "c").second, "row2");
  SQLCA other;
  db_init(&other);
  connect(other);
  mustExec("UPDATE t SET name = 'theirs' WHERE id = 2", &other);
  // The other connection's change becomes visible to this one only with its commit.
  dbpp_commit(&other, 0);
  // The row was already read as "row2"; relative 0 has to fetch it again by key instead of
  // repeating what it read.
  EXPECT_EQ(current(ca_, "c").second, "theirs");
  mustExec("DELETE FROM t WHERE id = 2", &other);
  dbpp_commit(&other, 0);
  EXPECT_EQ(current(ca_, "c").first, dblib::SQLE_NO_CURRENT_ROW);
  db_string_disconnect(&other, nullptr);
  db_fini(&other);
}

TEST_F(DblibTest, LockingFetchTakesTheWriteLockUntilCommit) {
  makeNumbers(3);
  open("c", "SELECT id, name FROM t", 0x1000);
  dbpp_fetch(&ca_, "c", 1, 1, nullptr, nullptr, 0);
  // Relative 0 with option 8 stays on the row just fetched and takes the write lock.
  dbpp_fetch(&ca_, "c", 2, 0, nullptr, nullptr, 8);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  SQLCA other;
  db_init(&other);
  connect(other);
  Sqlda v(1);
  char off[] = "OFF";
  dbtest::bindString(v[0], off, sizeof off);
  v->sqld = 1;
  // With blocking off, a statement that meets a lock fails at once instead of waiting for the
  // commit further down.
  dbpp_setoption(&other, 1, nullptr, "blocking", v.get());
  // The locked row is not row 3, yet the update is refused: the lock holds off every writer, not
  // just changes to that row.
  EXPECT_EQ(exec("UPDATE t SET name = 'x' WHERE id = 3", &other), dblib::SQLE_LOCKED);
  dbpp_commit(&ca_, 0);
  EXPECT_EQ(exec("UPDATE t SET name = 'x' WHERE id = 3", &other), 0);
  db_string_disconnect(&other, nullptr);
  db_fini(&other);
}

// Leads one cursor through its states in order: unknown, declared, open, opened twice, closed,
// closed twice. Each code depends on the state left by the call before.
TEST_F(DblibTest, CursorStateErrorsHaveTheirOwnCodes) {
  makeNumbers(1);
  dbpp_fetch(&ca_, "nosuch", 1, 1, nullptr, nullptr, 0);
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_CURSOR_NOT_DECLARED);
  int16_t st = prepare("SELECT id FROM t");
  dbpp_declare(&ca_, "c", nullptr, "QOR", &st, 0x0002);
  dbpp_fetch(&ca_, "c", 1, 1, nullptr, nullptr, 0);
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_CURSOR_NOT_OPEN);
  dbpp_open(&ca_, "c", nullptr, "QOR", &st, nullptr, nullptr, 0, 0x0002);
  dbpp_open(&ca_, "c", nullptr, "QOR", &st, nullptr, nullptr, 0, 0x0002);
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_CURSOR_ALREADY_OPEN);
  dbpp_close(&ca_, "c");
  dbpp_close(&ca_, "c");
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_CURSOR_NOT_OPEN);
  dbpp_resume(&ca_, "c");
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_CURSOR_NOT_OPEN);
  Sqlda small(1);
  small->sqld = 2;  // more in use than allocated
  // Opened again so that the bad descriptor, not the cursor's state, is what the fetch complains
  // about.
  dbpp_open(&ca_, "c", nullptr, "QOR", &st, nullptr, nullptr, 0, 0x0002);
  dbpp_fetch(&ca_, "c", 1, 1, small.get(), nullptr, 0);
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_INVALID_SQLDA);
}

TEST_F(DblibTest, ResumeOfAPlainQueryAnswersNoFurtherResultSet) {
  makeNumbers(2);
  open("c", "SELECT id FROM t", 0x0002);
  // A plain SELECT has a single result set, so there is nothing to go on to.
  dbpp_resume(&ca_, "c");
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_PROCEDURE_COMPLETE);
}

}  // namespace

namespace {

TEST_F(DblibTest, OpenCursorDescribesItsColumnsAndTable) {
  makeNumbers(2);
  // Has room for no variable at all: the describe still succeeds and sets sqld to the number
  // needed, 2, by which the second descriptor is sized.
  Sqlda probe(0);
  dbpp_describe_cursor(&ca_, "c", probe.get(), 1);
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_CURSOR_NOT_DECLARED);
  open("c", "SELECT id, name AS label FROM t", 0x0002);
  dbpp_describe_cursor(&ca_, "c", probe.get(), 1);
  ASSERT_EQ(ca_.sqlcode, 0);
  ASSERT_EQ(probe->sqld, 2);
  Sqlda da(2);
  dbpp_describe_cursor(&ca_, "c", da.get(), 1);
  EXPECT_EQ(da[0].sqltype, DT_INT);
  EXPECT_EQ(da[1].sqltype, DT_VARCHAR | DT_NULLS_ALLOWED);
  EXPECT_EQ(std::string(da[1].sqlname.data, da[1].sqlname.length), "label");
  SQLDA *name = alloc_sqlda(1);
  // Type and length must be set before fill_sqlda, which allocates each buffer from them and
  // returns null when it fails.
  name->sqlvar[0].sqltype = DT_STRING;
  name->sqlvar[0].sqllen = 128;
  name->sqld = 1;
  ASSERT_EQ(fill_sqlda(name), name);
  dbpp_describe_names(&ca_, nullptr, nullptr, nullptr, "c", name, 5, 2);
  EXPECT_EQ(ca_.sqlcode, 0);
  EXPECT_STREQ(static_cast<char *>(name->sqlvar[0].sqldata), "t");
  // Frees the buffers together with the descriptor, so the name must be compared before this.
  free_filled_sqlda(name);
  dbpp_close(&ca_, "c");
  dbpp_describe_cursor(&ca_, "c", da.get(), 1);
  // Closing keeps the declaration, so the code differs from that of the unknown cursor at the top.
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_CURSOR_NOT_OPEN);
}

}  // namespace
