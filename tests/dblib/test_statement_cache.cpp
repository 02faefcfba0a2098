/* A text prepared, run and dropped again and again is compiled once: the
 * connection keeps the dropped statement and hands it out again, with fresh
 * bindings, while nothing its plan read has changed; a change of the schema
 * or of the variables, or a rollback makes the text compile afresh, and the
 * cache holds a bounded number of statements. */
#include <sqlite3.h>

#include <cstring>

#include "DblibFixture.h"
#include "dblib/Api.h"
#include "dblib/SqliteConnection.h"

using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

// Sends the same texts through prepare, execute and drop on one connection, then looks into that
// connection's SQLite handle to count what was really compiled. The drop matters in each test,
// since it hands the statement to the cache from which the next prepare of the same text may take
// it. Other tests change the schema or the variables in between and check that no stale statement
// answers. This constant is how often a text is repeated: with 5 rounds the values 1 to 5 add up
// to 15.
constexpr int kRounds = 5;

// Builds the digits for an x'...' literal, high half first, so byte 0xA5 becomes "a5". The loop
// variable is unsigned because a negative char would index before the digit table.
std::string hexOf(const std::string &bytes) {
  static const char *const kDigits = "0123456789abcdef";
  std::string hex;
  for (unsigned char ch : bytes) {
    hex += kDigits[ch >> 4];
    hex += kDigits[ch & 15];
  }
  return hex;
}

class StatementCacheTest : public DblibTest {
 protected:
  // The base set-up comes first, as it provides the connection. The commit at the end keeps the
  // table and its row out of reach of a later rollback.
  void SetUp() override {
    DblibTest::SetUp();
    mustExec("create table t (id int primary key, n int, data long binary)");
    mustExec("insert into t values (1, 0, null)");
    dbpp_commit(&ca_, 0);
  }
  // Borrows the connection behind ca_ by letting a request callback note its pointer. This relies
  // on the callback having run before runRequest returns, and on the connection really being an
  // SqliteConnection, as the static_cast does not check it.
  dblib::SqliteConnection &conn() {
    dblib::SqliteConnection *found = nullptr;
    dblib::runRequest(&ca_, true, [&](dblib::SqlcaState &, dblib::Connection *c) {
      found = static_cast<dblib::SqliteConnection *>(c);
    });
    return *found;
  }
  /* The SQLite statements of the connection whose text starts with prefix. */
  std::vector<sqlite3_stmt *> statements(const char *prefix) {
    std::vector<sqlite3_stmt *> out;
    sqlite3 *db = conn().db();
    // SQLite itself lists every statement not yet finalized on the handle, so statements that the
    // program has dropped but the cache still keeps show up too.
    for (sqlite3_stmt *s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
      if (std::strncmp(sqlite3_sql(s), prefix, std::strlen(prefix)) == 0) out.push_back(s);
    return out;
  }
  /* Prepares sql, runs it with one bound value (an INT, or bytes when given), drops it. */
  void runOnce(const std::string &sql, int32_t value, const std::string *bytes = nullptr) {
    int16_t st = prepare(sql);
    Sqlda in(1);
    // Bytes travel behind a two-byte length: a chunk of 1001 bytes makes a buffer and an sqllen of
    // 1003. Without bytes the buffer stays unused and value is bound by its address.
    std::vector<char> buf(2 + (bytes ? bytes->size() : 0));
    if (bytes) {
      const uint16_t len = static_cast<uint16_t>(bytes->size());
      std::memcpy(buf.data(), &len, 2);
      std::memcpy(buf.data() + 2, bytes->data(), bytes->size());
      in[0].sqltype = DT_BINARY;
      in[0].sqllen = static_cast<int16_t>(buf.size());
      in[0].sqldata = buf.data();
    } else {
      dbtest::bindInt(in[0], &value);
    }
    *in[0].sqlind = 0;
    in->sqld = 1;
    dbpp_execute_into(&ca_, nullptr, "QOR", &st, in.get(), nullptr);
    EXPECT_EQ(ca_.sqlcode, 0) << sql << ": " << message(ca_);
    // Without this drop the statement would stay in use under its number and would not pass to the
    // cache.
    dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
  }
  /* The columns a prepare of sql describes. */
  int describedColumns(const std::string &sql) {
    // Dropping the statement at the end leaves the text cached, so a second call with the same sql
    // shows whether an outdated column count is handed out.
    int16_t st = prepare(sql);
    Sqlda out(10);
    dbpp_describe(&ca_, nullptr, "QOR", &st, out.get(), 1);
    EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);
    dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
    return out->sqld;
  }
};

// A text to repeat, with a name that becomes part of the test's name.
struct RepeatCase {
  const char *name;
  const char *sql;
  const char *compiled;  // the start of the text SQLite runs for it
  bool variable;         // the text appends to connection variable up
};

class RepeatedText : public StatementCacheTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatedText, CompilesOnceAndRunsEachTimeWithItsOwnValue) {
  const RepeatCase &c = GetParam();
  if (c.variable) {
    mustExec("create variable up long varchar");
    // The variable starts as an empty string, so appending 1 to 5 leaves the digits 12345.
    mustExec("set up = ''");
  }
  for (int i = 1; i <= kRounds; ++i) runOnce(c.sql, i);
  const std::vector<sqlite3_stmt *> kept = statements(c.compiled);
  // Five separate compilations might also leave a single statement behind, so the run counter
  // below has to confirm that this one did all the work.
  ASSERT_EQ(kept.size(), 1u) << "one SQLite statement for the text";
  // The counter belongs to the statement and starts anew with each compilation; the last argument
  // 0 reads it without resetting it.
  EXPECT_EQ(sqlite3_stmt_status(kept[0], SQLITE_STMTSTATUS_RUN, 0), kRounds) << "and it ran every time";
  if (c.variable)
    EXPECT_EQ(queryInt("select cast(up as int)"), 12345);
  else
    EXPECT_EQ(queryInt("select n from t where id = 1"), 1 + 2 + 3 + 4 + 5);
}

// The third entry is matched against the text after rewriting, not the one sent: the update gains
// a qor_store call and the append runs as a SELECT. A change to the rewriting has to be followed
// here.
INSTANTIATE_TEST_SUITE_P(StatementCache, RepeatedText,
                         ::testing::Values(RepeatCase{"Update", "update t set n = n + ? where id = 1",
                                                      "update t set n = qor_store(n + ?", false},
                                           RepeatCase{"Append", "set up=up || :blob_host", "SELECT :blob_host", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StatementCacheTest, ChunksOfBytesAppendedOnePrepareAfterAnother) {
  mustExec("create variable up long binary");
  mustExec("set up = ''");
  std::string expected;
  // Each chunk differs in length and in byte, 1001 times 1 up to 1005 times 5, so a binding left
  // over from an earlier round would show. The lengths add up to 5015.
  for (int i = 1; i <= kRounds; ++i) {
    const std::string chunk(1000 + i, static_cast<char>(i));
    expected += chunk;
    runOnce("set up=up || :blob_host", 0, &chunk);
  }
  EXPECT_EQ(queryInt("select length(up)"), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(queryInt("select up = x'" + hexOf(expected) + "'"), 1);
}

TEST_F(StatementCacheTest, AVariableCreatedAfterADropHoldsNothingOfTheOldValue) {
  // The new variable takes over the dropped one's buffer, never its bytes.
  mustExec("create variable up long binary");
  mustExec("set up = ''");
  // The old value is far longer than the 10 bytes appended later, so a leftover length or tail
  // would be noticed.
  const std::string old(5000, 'o');
  runOnce("set up=up || :blob_host", 0, &old);
  mustExec("drop variable up");
  mustExec("create variable up long binary");
  // A newly created variable is NULL until it is set, and must not show the 5000 bytes.
  EXPECT_EQ(queryInt("select up is null"), 1);
  mustExec("set up = ''");
  EXPECT_EQ(queryInt("select length(up)"), 0);
  const std::string fresh(10, 'n');
  runOnce("set up=up || :blob_host", 0, &fresh);
  EXPECT_EQ(queryInt("select up = x'" + hexOf(fresh) + "'"), 1);
}

TEST_F(StatementCacheTest, AChangeOfTheSchemaCompilesTheTextAgain) {
  const std::string sql = "select * from t";
  // The star is expanded when the text is compiled, so a statement kept across the ALTER would
  // still describe 3 columns.
  EXPECT_EQ(describedColumns(sql), 3);
  mustExec("alter table t add extra int");
  EXPECT_EQ(describedColumns(sql), 4);
}

TEST_F(StatementCacheTest, ARolledBackTemporaryTableIsGoneForTheSameText) {
  mustExec("create temporary table scratch (a int)");
  // This call also leaves the text in the cache, which is what makes the prepare after the
  // rollback a real test.
  EXPECT_EQ(describedColumns("select * from scratch"), 1);
  dbpp_rollback(&ca_, 0);
  int16_t st = 0;
  dbpp_prepare(&ca_, nullptr, "QOR", &st, "select * from scratch", nullptr, 1);
  EXPECT_LT(ca_.sqlcode, 0) << "the table went with the rollback";
}

TEST_F(StatementCacheTest, ADroppedVariableMakesTheTextBehaveAsOnAFreshConnection) {
  const std::string sql = "set late = late || ?";
  mustExec("create variable late long varchar");
  mustExec("set late = 'x'");
  const std::string tail = "yz";
  // This run caches the text while the variable exists; 'x' with "yz" appended gives the length 3.
  runOnce(sql, 0, &tail);
  EXPECT_EQ(queryInt("select length(late)"), 3);
  mustExec("drop variable late");
  // Returns the prepare's code with 0 if the prepare fails, or else 0 with the execute's code. The
  // pair thus tells at which step the text failed as well as how.
  auto attempt = [&](SQLCA &ca) {
    int16_t st = 0;
    dbpp_prepare(&ca, nullptr, "QOR", &st, sql.c_str(), nullptr, 1);
    if (ca.sqlcode < 0) return std::make_pair(ca.sqlcode, 0);
    Sqlda in(1);
    char text[] = "q";
    dbtest::bindString(in[0], text, sizeof text);
    *in[0].sqlind = 0;
    in->sqld = 1;
    dbpp_execute_into(&ca, nullptr, "QOR", &st, in.get(), nullptr);
    const int32_t code = ca.sqlcode;
    dbpp_dropstmt(&ca, nullptr, "QOR", &st);
    return std::make_pair(0, code);
  };
  SQLCA fresh{};
  ASSERT_TRUE(db_init(&fresh));
  connect(fresh);
  const auto expected = attempt(fresh);
  db_string_disconnect(&fresh, nullptr);
  db_fini(&fresh);
  // Both connections must fail alike; without this check, two successes would also compare equal.
  EXPECT_NE(expected, std::make_pair(0, 0)) << "no variable, no append";
  EXPECT_EQ(attempt(ca_), expected);
}

TEST_F(StatementCacheTest, KeepsABoundedNumberOfStatements) {
  // The row number is part of the text, so each round is a new text, and three times the capacity
  // forces older entries out.
  for (int i = 0; i < 3 * static_cast<int>(dblib::StatementCache::kCapacity); ++i)
    runOnce("update t set n = ? where id = " + std::to_string(i), i);
  EXPECT_EQ(conn().statementCache().size(), dblib::StatementCache::kCapacity);
  // The cache's own count could be right while evicted statements were never finalized, so
  // SQLite's list is counted as well.
  EXPECT_LE(statements("update t set n = ?").size(), dblib::StatementCache::kCapacity);
}

}  // namespace
