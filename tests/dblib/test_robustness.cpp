/* Bad input of every kind gets an error code, never a crash or a damaged
 * database; two processes share one database file. */
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "DblibFixture.h"
#include "dblib/Errors.h"

using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

// Feeds the client interface malformed descriptors, random statements and random connection
// strings, and works on one database from two processes and from several threads. A BadVar case
// names one way to spoil a valid descriptor and the code expected for it; the test builds the
// descriptor, lets the case spoil it, executes, and then runs a plain statement to see that the
// connection still works. The random tests use fixed seeds, so a failure can be repeated. The
// concurrent tests let each process or thread connect through its own SQLCA, and count the rows at
// the end.
struct BadVar {
  const char *name;
  void (*spoil)(SQLDA *da, std::vector<char> &buf);
  int32_t code;
};

class BadDescriptors : public DblibTest, public ::testing::WithParamInterface<BadVar> {};

TEST_P(BadDescriptors, MalformedInputDescriptorIsRefused) {
  int16_t st = prepare("SELECT ?");
  Sqlda in(1);
  // The descriptor only points at this buffer, and the spoil functions write their headers into
  // it, so it has to live until the execute is done.
  std::vector<char> buf(64, 0);
  in[0].sqltype = DT_STRING;
  in[0].sqllen = 64;
  in[0].sqldata = buf.data();
  in->sqld = 1;
  GetParam().spoil(in.get(), buf);
  dbpp_execute_into(&ca_, nullptr, "QOR", &st, in.get(), nullptr);
  EXPECT_EQ(ca_.sqlcode, GetParam().code) << message(ca_);
  EXPECT_EQ(exec("SELECT 1"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDescriptors,
    ::testing::Values(BadVar{"MoreInUseThanAllocated", [](SQLDA *da, std::vector<char> &) { da->sqld = 5; },
                             dblib::SQLE_INVALID_SQLDA},
                      BadVar{"NotASqlda",
                             [](SQLDA *da, std::vector<char> &) { std::memcpy(da->sqldaid, "GARBAGE!", 8); },
                             dblib::SQLE_INVALID_SQLDA},
                      BadVar{"UnknownType", [](SQLDA *da, std::vector<char> &) { da->sqlvar[0].sqltype = 9998; },
                             dblib::SQLE_INVALID_SQLDA},
                      BadVar{"LengthFieldBeyondTheVariable",
                             [](SQLDA *da, std::vector<char> &b) {
                               // The value starts with a 2-byte length. It claims 500 bytes where
                               // the descriptor grants 10.
                               da->sqlvar[0].sqltype = DT_VARCHAR;
                               da->sqlvar[0].sqllen = 10;
                               uint16_t n = 500;
                               std::memcpy(b.data(), &n, 2);
                             },
                             dblib::SQLE_INVALID_SQLDA},
                      BadVar{"LongRecordStoredBeyondItsArray",
                             [](SQLDA *da, std::vector<char> &b) {
                               // The record starts with two 4-byte numbers, the size of its array
                               // and the bytes stored. 40 stored in an array of 4 cannot be true.
                               da->sqlvar[0].sqltype = DT_LONGBINARY;
                               uint32_t cap = 4, stored = 40;
                               std::memcpy(b.data(), &cap, 4);
                               std::memcpy(b.data() + 4, &stored, 4);
                             },
                             dblib::SQLE_INVALID_SQLDA},
                      BadVar{"UnknownConnectionVariable",
                             [](SQLDA *da, std::vector<char> &b) {
                               // With this type the buffer holds the name of a connection
                               // variable. The descriptor itself is well formed, hence the
                               // different code.
                               da->sqlvar[0].sqltype = 600;
                               std::strcpy(b.data(), "no_such_variable");
                             },
                             dblib::SQLE_VARIABLE_NOT_FOUND}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DblibTest, RandomStatementTextsNeverCrashNorDamageTheDatabase) {
  makeNumbers(20);
  static const char *kWords[] = {"SELECT", "FROM",   "t",      "WHERE", "(",     ")",   ",", "'",    "\"",
                                 "*",      "id",     "name",   "=",     "?",     ":x",  "1", "NULL", "INSERT",
                                 "INTO",   "VALUES", "UPDATE", "SET",   "ORDER", "BY",  ";", "--",   "/*",
                                 "||",     "CAST",   "AS",     "INT",   "x'00'", "\xff"};
  // The standard fixes the output of mt19937 for a given seed, and plain % is used on it, so the
  // texts are the same on each platform.
  std::mt19937 rng(20261218);
  for (int i = 0; i < 1500; ++i) {
    std::string sql;
    const int n = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) {
      sql += kWords[rng() % (sizeof kWords / sizeof *kWords)];
      // One time in four no space follows, so that words run together, as in "SELECT1" or "--*".
      sql += rng() % 4 ? " " : "";
    }
    dbpp_execute_imm(&ca_, sql.c_str(), 2);
    // 0 is success, 100 no row found, and errors are negative; a higher code would be unexpected.
    ASSERT_LE(ca_.sqlcode, 100) << sql;
  }
  // The word list has no COMMIT, so changes may still be pending; they are dropped before the
  // check.
  dbpp_rollback(&ca_, 0);
  Sqlda out(1);
  char ok[16] = {};
  dbtest::bindString(out[0], ok, sizeof ok);
  out->sqld = 1;
  int16_t st = prepare("PRAGMA integrity_check");
  dbpp_execute_into(&ca_, nullptr, "QOR", &st, nullptr, out.get());
  EXPECT_STREQ(ok, "ok");
}

TEST_F(DblibTest, RandomConnectionStringsAnswerAnErrorOrConnect) {
  static const char *kParts[] = {"eng=", "dbn=", "uid=", "pwd=", "dbf=", "\"", "\"\"", ";",
                                 "=",    "dba",  "sql",  "test", "x",    " ",  "con=", "bogus="};
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) {
    std::string s;
    // n can be 0, so the empty string is tried as well.
    const int n = static_cast<int>(rng() % 10);
    for (int k = 0; k < n; ++k) s += kParts[rng() % (sizeof kParts / sizeof *kParts)];
    SQLCA ca;
    db_init(&ca);
    db_string_connect(&ca, s.c_str());
    EXPECT_LE(ca.sqlcode, 0) << s;
    // Disconnects only after a successful connect, while db_init and db_fini are paired in each
    // round.
    if (ca.sqlcode == 0) db_string_disconnect(&ca, nullptr);
    db_fini(&ca);
  }
}

TEST_F(DblibTest, TwoProcessesWorkOnOneDatabaseFile) {
  mustExec("CREATE TABLE shared (who INT)");
  mustExec("INSERT INTO shared VALUES (1)");
  // Makes the table and row 1 visible to the child and leaves no write transaction open that would
  // block its insert.
  dbpp_commit(&ca_, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child runs its own embedded engine on the same file.
    SQLCA ca;
    db_init(&ca);
    db_string_connect(&ca, ("eng=child;dbf=" + file_ + ";uid=dba;pwd=sql").c_str());
    // _exit skips the exit handlers and destructors copied from the parent, which would otherwise
    // run in the child too. The status tells the parent which step failed.
    if (ca.sqlcode != 0) ::_exit(1);
    dbpp_execute_imm(&ca, "INSERT INTO shared VALUES (2)", 2);
    if (ca.sqlcode != 0) ::_exit(2);
    dbpp_commit(&ca, 0);
    db_string_disconnect(&ca, nullptr);
    ::_exit(ca.sqlcode == 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // 1 from the parent plus 2 from the child.
  EXPECT_EQ(queryInt("SELECT sum(who) FROM shared"), 3);
}

}  // namespace

namespace {

TEST_F(DblibTest, ConnectionsOnSeveralThreadsWorkSideBySide) {
  mustExec("CREATE TABLE par (who INT, n INT)");
  constexpr int kThreads = 4, kRowsEach = 50;
  std::vector<std::thread> threads;
  // Starts at 1, so a thread that did not store its result counts as failed. The vector has its
  // full size before the threads start, and each writes its own element, so no lock is needed.
  std::vector<int32_t> codes(kThreads, 1);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. The references stay valid
    // because the threads are joined before the function returns.
    threads.emplace_back([&, t]() {
      SQLCA ca;
      db_init(&ca);
      db_string_connect(&ca, connectString().c_str());
      int32_t code = ca.sqlcode;
      for (int i = 0; i < kRowsEach && code == 0; ++i) {
        const std::string sql = "INSERT INTO par VALUES (" + std::to_string(t) + ", " + std::to_string(i) + ")";
        dbpp_execute_imm(&ca, sql.c_str(), 2);
        code = ca.sqlcode;
        if (code == 0) {
          // Commits row by row, so that a thread holds the write lock only briefly and the others
          // get their turn.
          dbpp_commit(&ca, 0);
          code = ca.sqlcode;
        }
      }
      db_string_disconnect(&ca, nullptr);
      db_fini(&ca);
      codes[static_cast<size_t>(t)] = code;
    });
  }
  for (auto &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(codes[static_cast<size_t>(t)], 0) << "thread " << t;
  EXPECT_EQ(queryInt("SELECT count(*) FROM par"), kThreads * kRowsEach);
}

}  // namespace

namespace {

TEST_F(DblibTest, ArrayFetchWithoutDescriptorOnlyPositions) {
  makeNumbers(10);
  open("c", "SELECT id FROM t ORDER BY id", 0x0002);
  // Asks for five rows from row 3 on without a descriptor: the cursor moves to row 3 and the count
  // is 1, not 5.
  dbpp_fetch_array(&ca_, "c", 1, 3, nullptr, nullptr, 0, 5);
  EXPECT_EQ(ca_.sqlcode, 0);
  EXPECT_EQ(ca_.sqlerrd[2], 1);
  Sqlda row(1);
  int32_t id = 0;
  dbtest::bindInt(row[0], &id);
  row->sqld = 1;
  // Relative 0 reads the current row again, which shows where the array fetch left the cursor.
  dbpp_fetch(&ca_, "c", 2, 0, row.get(), nullptr, 0);
  EXPECT_EQ(id, 3);
}

}  // namespace
