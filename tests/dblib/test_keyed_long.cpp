/* Long values through cursors that re-read rows by key: pieces at any offset
 * after seeks, the current stored value after a change by another connection,
 * changes through the cursor from an uploaded connection variable, and the
 * helper statements of the re-reads kept prepared (never busy between
 * requests, never compiled again per seek). */
#include <sqlite3.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "DblibFixture.h"
#include "dblib/Api.h"
#include "dblib/SqliteConnection.h"

using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

/* Bytes compared without printing megabytes of them. */
::testing::AssertionResult sameBytes(const std::string &got, const std::string &want) {
  if (got == want) return ::testing::AssertionSuccess();
  // If one string is a prefix of the other, the scan stops at the shorter length, so the reported
  // offset is where the shorter one ends.
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes against " << want.size() << ", first difference at "
                                       << at;
}

constexpr int kMiB = 1 << 20;
// Size of a whole DT_BINARY buffer, two-byte length prefix included, so one piece carries at most
// kPiece - 2 = 32765 bytes of the value.
constexpr int kPiece = 32767;

// The parameter is the option value the tests hand to open(), so each TEST_P body runs once per
// kind of cursor.
class KeyedLong : public DblibTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    DblibTest::SetUp();
    // Lengths depend on the row: data holds id * kMiB + 123 bytes, and memo holds 2 * kMiB + id
    // letters plus four characters such as "end3". The tests recompute these lengths, so a change
    // here must be carried over there.
    mustExec("CREATE TABLE docs (id INTEGER PRIMARY KEY, tag VARCHAR(10), data LONG BINARY, memo LONG VARCHAR)");
    // Random bytes (differing at every offset and from row to row) and a text with an end of its own.
    for (int id = 1; id <= 3; ++id) {
      const std::string n = std::to_string(id);
      mustExec("INSERT INTO docs VALUES (" + n + ", 'r" + n + "', randomblob(" + std::to_string(id * kMiB + 123) +
               "), printf('%.*c', " + std::to_string(2 * kMiB + id) + ", 'a') || 'end" + n + "')");
    }
    // stored() reads through a connection of its own and sees only committed rows.
    dbpp_commit(&ca_, 0);
  }
  sqlite3 *handle() {
    sqlite3 *db = nullptr;
    // The handle is borrowed from the connection inside a request and used after it, so callers
    // must not close it.
    dblib::runRequest(&ca_, true, [&](dblib::SqlcaState &, dblib::Connection *c) { db = static_cast<dblib::SqliteConnection *>(c)->db(); });
    return db;
  }
  std::vector<sqlite3_stmt *> statements(bool busyIsFailure = true) {
    std::vector<sqlite3_stmt *> out;
    sqlite3 *db = handle();
    // SQLite lists each statement still prepared on the connection, starting from a null pointer.
    // A busy one has been stepped but neither run to completion nor reset.
    for (sqlite3_stmt *s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
      if (busyIsFailure && sqlite3_stmt_busy(s)) ADD_FAILURE() << "busy between requests: " << sqlite3_sql(s);
      out.push_back(s);
    }
    return out;
  }
  /* Moves cursor c to row k (absolute), fetching the id and a 4-byte slot of column col. */
  int32_t seek(int k, int col = 2) {
    Sqlda row(col);
    int32_t id = 0;
    char slot[4];
    dbtest::bindInt(row[0], &id);
    // The columns after the id share one slot and overwrite each other there; their contents are
    // not looked at, since the long values are read with piece().
    for (int i = 1; i < col; ++i) dbtest::bindString(row[i], slot, sizeof slot);
    row->sqld = col;
    dbpp_fetch(&ca_, "c", 1, k, row.get(), nullptr, 0);
    EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);
    return id;
  }
  /* One piece of column col (1-based) of the current row from offset; code gets the SQLCODE. */
  std::string piece(int col, int32_t offset, int &code) {
    std::vector<char> buf(kPiece);
    Sqlda d(1);
    d[0].sqltype = DT_BINARY;
    d[0].sqllen = kPiece;
    d[0].sqldata = buf.data();
    d->sqld = 1;
    dbpp_get_data(&ca_, "c", col, offset, d.get(), 0);
    // Taken straight after the call, before another request can overwrite ca_. The tests expect
    // 101 while more of the value remains and 0 once the piece reaches its end.
    code = ca_.sqlcode;
    uint16_t n;
    // The buffer starts with a 16-bit count of the bytes delivered, and the data follows from its
    // third byte.
    std::memcpy(&n, buf.data(), 2);
    return std::string(buf.data() + 2, n);
  }
  /* The committed bytes of the value, as SQLite itself reads them from the file. */
  std::string stored(const std::string &column, int id, int64_t offset, int n) {
    sqlite3 *db = nullptr;
    std::string out;
    EXPECT_EQ(sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    const std::string sql = "SELECT substr(" + column + ", ?, ?) FROM docs WHERE id = ?";
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // substr counts from 1 while the offsets here count from 0. For memo it counts characters,
    // which equal bytes because the text is plain ASCII.
    sqlite3_bind_int64(st, 1, offset + 1);
    sqlite3_bind_int(st, 2, n);
    sqlite3_bind_int(st, 3, id);
    if (sqlite3_step(st) == SQLITE_ROW)
      out.assign(static_cast<const char *>(sqlite3_column_blob(st, 0)), static_cast<size_t>(sqlite3_column_bytes(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }
};

TEST_P(KeyedLong, PiecesAtOffsetsAfterSeeksAreTheStoredBytes) {
  open("c", "SELECT id, data, memo FROM docs ORDER BY id", GetParam());
  struct Step {
    int row;
    int col;         // 2 data, 3 memo
    int64_t offset;  // from the value's end when negative
  };
  // The rows are visited out of order so that the cursor moves both ways. Row 2 at -kPiece - 1 has
  // 32768 bytes left, three more than fit, and expects 101; row 3's memo at 2 * kMiB + 3 has just
  // "end3" left and expects 0.
  const Step steps[] = {{2, 2, 0},           {3, 2, kMiB + 7},       {1, 2, -10},          {2, 3, 2 * kMiB - 5},
                        {3, 3, 0},           {1, 2, 40000},          {2, 2, -kPiece - 1},  {3, 3, 2 * kMiB + 3}};
  for (const Step &s : steps) {
    SCOPED_TRACE("row " + std::to_string(s.row) + " column " + std::to_string(s.col) + " offset " +
                 std::to_string(s.offset));
    ASSERT_EQ(seek(s.row), s.row);
    const std::string column = s.col == 2 ? "data" : "memo";
    // Mirrors the insert in SetUp: row 3 has 3 * kMiB + 123 bytes of data, and its memo has 2 *
    // kMiB + 7 characters.
    const int64_t length = s.col == 2 ? s.row * kMiB + 123 : 2 * kMiB + s.row + 4;
    const int64_t offset = s.offset < 0 ? length + s.offset : s.offset;
    int code = 0;
    const std::string got = piece(s.col, static_cast<int32_t>(offset), code);
    const int64_t rest = length - offset;
    EXPECT_EQ(code, rest > kPiece - 2 ? 101 : 0);
    EXPECT_EQ(static_cast<int64_t>(got.size()), std::min<int64_t>(rest, kPiece - 2));
    EXPECT_TRUE(sameBytes(got, stored(column, s.row, offset, kPiece - 2)));
  }
  // Past the end: nothing, and the value's end.
  ASSERT_EQ(seek(1), 1);
  // Starts at -1 so that the 0 checked below must have come from the call. Row 1 ends at kMiB +
  // 123, which puts the offset 377 bytes beyond its end.
  int code = -1;
  EXPECT_TRUE(sameBytes(piece(2, kMiB + 500, code), ""));
  EXPECT_EQ(code, 0);
}

TEST_P(KeyedLong, ARowSlotOfALongValueIsCutAndTellsTheLength) {
  open("c", "SELECT id, data FROM docs ORDER BY id", GetParam());
  Sqlda row(2);
  int32_t id = 0;
  // Two bytes of length prefix and room for 1000 bytes of a value of more than 3 MiB.
  std::vector<char> slot(1002);
  dbtest::bindInt(row[0], &id);
  row[1].sqltype = DT_BINARY;
  row[1].sqllen = 1002;
  row[1].sqldata = slot.data();
  row->sqld = 2;
  dbpp_fetch(&ca_, "c", 1, 3, row.get(), nullptr, 0);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(ca_.sqlwarn[1], 'W') << "a cut value warns";
  EXPECT_EQ(id, 3);
  uint16_t n;
  std::memcpy(&n, slot.data(), 2);
  ASSERT_EQ(n, 1000);
  EXPECT_TRUE(sameBytes(std::string(slot.data() + 2, n), stored("data", 3, 0, 1000)));
  EXPECT_EQ(*row[1].sqlind, 32767) << "the indicator holds the length, at most 32767";
}

TEST_P(KeyedLong, AChangeByAnotherConnectionShowsAtTheNextRead) {
  open("c", "SELECT id, data FROM docs ORDER BY id", GetParam());
  ASSERT_EQ(seek(2), 2);
  int code = 0;
  // Reading a piece before the change makes sure the cursor has already worked with the old value
  // when the other connection replaces it.
  const std::string before = piece(2, 3 * kPiece, code);
  ASSERT_TRUE(sameBytes(before, stored("data", 2, 3 * kPiece, kPiece - 2)));
  SQLCA other;
  ASSERT_TRUE(db_init(&other));
  connect(other);
  mustExec("UPDATE docs SET data = randomblob(" + std::to_string(5 * kMiB) + ") WHERE id = 2", &other);
  // Without this commit neither stored() nor the cursor's connection could see the new value.
  dbpp_commit(&other, 0);
  db_string_disconnect(&other, nullptr);
  db_fini(&other);
  // The old value was 2 * kMiB + 123 bytes long, so at offset 4 * kMiB only the new one has
  // anything to return.
  const std::string now = stored("data", 2, 4 * kMiB, kPiece - 2);
  ASSERT_EQ(now.size(), static_cast<size_t>(kPiece - 2));
  // Fetches the current row again without moving and without a descriptor; the pieces that follow
  // are then read from the changed row.
  dbpp_fetch(&ca_, "c", 2, 0, nullptr, nullptr, 0);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_TRUE(sameBytes(piece(2, 4 * kMiB, code), now));
  EXPECT_EQ(code, 101);
  EXPECT_EQ(piece(2, 5 * kMiB - 10, code).size(), 10u);
  EXPECT_EQ(code, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyedLong, ::testing::Values(0x1000, 0x0802), [](const auto &info) {
  return std::string(info.param == 0x1000 ? "ForUpdate" : "UniqueReadOnly");
});

// These tests use TEST_F and pass their cursor option directly; GetParam() must not be called in
// them, as no parameter is set.
class KeyedChanges : public KeyedLong {};

/* Uploads bytes into connection variable v in chunks, as the driver does. */
void upload(DblibTest &t, SQLCA &ca, const std::string &bytes) {
  dbpp_execute_imm(&ca, "CREATE VARIABLE up LONG BINARY", 2);
  ASSERT_EQ(ca.sqlcode, 0);
  dbpp_execute_imm(&ca, "SET up = ''", 2);
  ASSERT_EQ(ca.sqlcode, 0);
  int16_t st = 0;
  // Prepared once and executed per chunk, each run appending the bound bytes to what the variable
  // already holds.
  dbpp_prepare(&ca, nullptr, "QOR", &st, "SET up = up || :chunk", nullptr, 1);
  ASSERT_EQ(ca.sqlcode, 0);
  std::vector<char> buf(kPiece);
  // The step is the payload size, not the buffer size. For 3 * kMiB + 11 bytes this makes 96 full
  // chunks and a last one of 299 bytes, whose prefix gives the real length while sqllen stays at
  // kPiece.
  for (size_t at = 0; at < bytes.size(); at += kPiece - 2) {
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(kPiece - 2, bytes.size() - at));
    std::memcpy(buf.data(), &n, 2);
    std::memcpy(buf.data() + 2, bytes.data() + at, n);
    Sqlda in(1);
    in[0].sqltype = DT_BINARY;
    in[0].sqllen = kPiece;
    in[0].sqldata = buf.data();
    in->sqld = 1;
    dbpp_execute_into(&ca, nullptr, "QOR", &st, in.get(), nullptr);
    ASSERT_EQ(ca.sqlcode, 0);
  }
  dbpp_dropstmt(&ca, nullptr, "QOR", &st);
  (void)t;
}

TEST_F(KeyedChanges, AnUploadedValueIsStoredThroughTheCursorAndStaysInTheVariable) {
  std::string bytes(3 * kMiB + 11, '\0');
  // A repeatable pattern that changes from byte to byte, so a lost, repeated or shifted chunk
  // shows up in the comparisons.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  upload(*this, ca_, bytes);
  open("c", "SELECT id, data FROM docs ORDER BY id", 0x1000);
  ASSERT_EQ(seek(2), 2);
  Sqlda u(2);
  std::string var = "up";
  // With this type sqldata holds the name of the connection variable, not the value, and sqllen is
  // the length of that name.
  u[1].sqltype = DT_VARIABLE;
  u[1].sqllen = static_cast<int16_t>(var.size());
  u[1].sqldata = var.data();
  *u[1].sqlind = 0;
  // The name tells the update which column to set; it is copied by length, without a terminator.
  u[1].sqlname.length = 4;
  std::memcpy(u[1].sqlname.data, "data", 4);
  u->sqld = 2;
  dbpp_update(&ca_, "c", u.get());
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  // The cursor stays open across the commit and is fetched from again below, while stored() needs
  // the change committed.
  dbpp_commit(&ca_, 0);
  EXPECT_EQ(queryInt("SELECT length(data) FROM docs WHERE id = 2"), static_cast<int32_t>(bytes.size()));
  for (int64_t at : {int64_t{0}, int64_t{kMiB} + 1, static_cast<int64_t>(bytes.size()) - 100})
    EXPECT_TRUE(sameBytes(stored("data", 2, at, 100), bytes.substr(static_cast<size_t>(at), 100))) << "at " << at;
  // The row as the cursor reads it now, and the variable still whole for another use.
  dbpp_fetch(&ca_, "c", 2, 0, nullptr, nullptr, 0);
  ASSERT_EQ(ca_.sqlcode, 0);
  int code = 0;
  EXPECT_TRUE(sameBytes(piece(2, kMiB, code), bytes.substr(kMiB, kPiece - 2)));
  ASSERT_EQ(seek(3), 3);
  // The same descriptor is used again, now on row 3. Rows 2 and 3 then hold equal data and row 1
  // keeps its random bytes, hence the count of 2.
  dbpp_update(&ca_, "c", u.get());
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(queryInt("SELECT count(*) FROM docs WHERE data = (SELECT data FROM docs WHERE id = 2)"), 2);
}

TEST_F(KeyedChanges, SeeksAndChangesKeepTheirStatementsPreparedAndIdle) {
  open("c", "SELECT id, tag, data FROM docs ORDER BY id", 0x1000);
  Sqlda u(3);
  char tag[11];
  dbtest::bindString(u[1], tag, sizeof tag);
  u[1].sqlname.length = 3;
  std::memcpy(u[1].sqlname.data, "tag", 3);
  u->sqld = 2;
  // One round does a seek, a positioned update and a piece read, walking rows 1, 2, 3 in turn. The
  // descriptor points at tag, so rewriting the buffer is enough to change the value sent.
  auto round = [&](int k) {
    ASSERT_EQ(seek(1 + k % 3, 3), 1 + k % 3);
    std::snprintf(tag, sizeof tag, "t%d", k);
    dbpp_update(&ca_, "c", u.get());
    ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
    int code = 0;
    piece(3, 1000, code);
    ASSERT_EQ(code, 101);
  };
  // The first round gets the helper statements prepared, so it must run before the baseline is
  // taken.
  round(0);
  const std::vector<sqlite3_stmt *> first = statements();
  std::set<sqlite3_stmt *> kept(first.begin(), first.end());
  int updates = 0;
  for (sqlite3_stmt *s : first) updates += std::strncmp(sqlite3_sql(s), "UPDATE", 6) == 0;
  EXPECT_EQ(updates, 1) << "the positioned update stays prepared";
  for (int k = 1; k < 30; ++k) round(k);
  // Compared as sets of handles, since the order of the list does not matter; this call also fails
  // the test if a statement is left busy.
  const std::vector<sqlite3_stmt *> later = statements();
  EXPECT_EQ(std::set<sqlite3_stmt *>(later.begin(), later.end()), kept)
      << "the same statements serve every seek, piece and change";
  // The last three rounds, 27 to 29, leave t27, t28 and t29 in rows 1 to 3, so a lost update would
  // lower the count.
  EXPECT_EQ(queryInt("SELECT count(*) FROM docs WHERE tag LIKE 't2%'"), 3);
}

}  // namespace
