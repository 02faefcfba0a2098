// Crashes: a writer process is killed at random moments, 100 times, on one
// database. After each kill the database, opened again, passes PRAGMA
// integrity_check and holds every transaction the writer saw committed (it
// reports each commit through a pipe only after dbpp_commit answered 0).
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "tests/dblib/DblibFixture.h"

namespace {

namespace fs = std::filesystem;

/* The writer: transactions of a few rows each, numbered from first, forever. */
[[noreturn]] void writer(const std::string &file, int first, int out) {
  SQLCA ca{};
  db_init(&ca);
  // The engine runs inside this process under a name of its own, so the kill takes the engine down
  // together with the writer.
  db_string_connect(&ca, ("eng=" + dbtest::uniqueName("crash") + ";uid=dba;pwd=sql;dbf=" + file).c_str());
  // Each failing step has its own exit code, 3 to 6, which the parent prints. _exit skips the exit
  // handlers inherited from the test process by fork.
  if (ca.sqlcode != 0) _exit(3);
  for (int txn = first;; ++txn) {
    for (int j = 0; j < 3; ++j) {
      // Ids are txn * 10 + j, so transaction 7 writes 70, 71 and 72 and no two transactions share
      // a key.
      const std::string sql = "INSERT INTO t VALUES (" + std::to_string(txn * 10 + j) + ", " + std::to_string(txn) +
                              ", 'a row of transaction " + std::to_string(txn) + "')";
      dbpp_execute_imm(&ca, sql.c_str(), 2);
      if (ca.sqlcode != 0) _exit(4);
    }
    dbpp_commit(&ca, 0);
    if (ca.sqlcode != 0) _exit(5);
    // The report must follow the commit: sent earlier, it could name a transaction that the kill
    // then undid. A write this small to a pipe is atomic, so the reader gets whole numbers.
    if (::write(out, &txn, sizeof txn) != static_cast<ssize_t>(sizeof txn)) _exit(6);
  }
}

// Returns the first column of the first row; an error, no row and NULL all give an empty string.
std::string query(sqlite3 *db, const std::string &sql) {
  sqlite3_stmt *st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
      sqlite3_column_text(st, 0))
    out = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return out;
}

TEST(Crash, AKilledWriterLosesNoCommittedTransactionAndDamagesNothing) {
  std::error_code shm;
  const fs::path base = fs::is_directory("/dev/shm", shm) ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path dir = base / dbtest::uniqueName("qorcrash");
  fs::create_directories(dir);
  const std::string file = (dir / "crash.db").string();
  ASSERT_EQ(dblib::createDatabase(file, "dba", "sql", 1000), "");
  {
    SQLCA ca{};
    db_init(&ca);
    db_string_connect(&ca, ("uid=dba;pwd=sql;dbf=" + file).c_str());
    ASSERT_EQ(ca.sqlcode, 0);
    dbpp_execute_imm(&ca, "CREATE TABLE t (id INT PRIMARY KEY, txn INT NOT NULL, v VARCHAR(40))", 2);
    ASSERT_EQ(ca.sqlcode, 0);
    db_string_disconnect(&ca, nullptr);
    db_fini(&ca);
  }
  // The fixed seed repeats the same delays in each run, though where a kill lands still depends on
  // timing.
  std::mt19937 rng(20261218);
  std::set<int> committed;
  int next = 1;
  int killedWithWork = 0;
  for (int round = 0; round < 100; ++round) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      // writer does not return, so the child cannot fall through into the parent's half of the
      // loop.
      writer(file, next, fds[1]);
    }
    ::close(fds[1]);
    // The wait is 0 to 30 ms; a short one may kill the writer before its first commit, and such a
    // round reports nothing.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);
    int txn = 0;
    int seen = 0;
    // Numbers written before the kill stay in the pipe. The loop ends at end of file, which comes
    // because the parent closed its write end and the child is dead.
    while (::read(fds[0], &txn, sizeof txn) == static_cast<ssize_t>(sizeof txn)) {
      committed.insert(txn);
      next = std::max(next, txn + 1);
      ++seen;
    }
    ::close(fds[0]);
    if (seen) ++killedWithWork;
    // A transaction that was under way may have committed unreported: numbers move past it.
    next += 1;

    sqlite3 *db = nullptr;
    // SQLite opens the file directly, without the engine. Write access lets it recover a journal
    // left by the kill, and without the CREATE flag a missing file is an error.
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 2000);
    EXPECT_EQ(query(db, "PRAGMA integrity_check"), "ok") << "round " << round;
    // Every transaction reported committed is there whole; no transaction is there in part.
    EXPECT_EQ(query(db, "SELECT count(*) FROM (SELECT txn FROM t GROUP BY txn HAVING count(*) <> 3)"), "0");
    // On an empty table max is NULL, which query gives as an empty string, so it counts as 0.
    const int max = query(db, "SELECT max(txn) FROM t").empty() ? 0 : std::stoi(query(db, "SELECT max(txn) FROM t"));
    // Covers a commit that was not reported; reusing its number would break the primary key and
    // make the next writer exit with 4.
    next = std::max(next, max + 1);
    std::set<int> present;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT DISTINCT txn FROM t", -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW) present.insert(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
    std::string missing;
    // The check covers the commits of all rounds so far, so a later recovery that lost old rows
    // would show as well.
    for (int c : committed)
      if (!present.count(c)) missing += std::to_string(c) + " ";
    EXPECT_EQ(missing, "") << "round " << round;
    sqlite3_close(db);
    // Later rounds would work on a database already found damaged, so the first failing round ends
    // the test.
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(killedWithWork, 10) << "the kills should land while the writer works";
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
