// Online backup snapshots, log restart and query plans, on real database files.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dblib/Services.h"
#include "dblib/SqliteConnection.h"

namespace fs = std::filesystem;

namespace {

// The tests share a real database file in a private folder, a writer connection that stays open
// for the whole test, and a one-variable descriptor. A test must call bindBuffer with the page
// size that Backup::start returned before it expects a page read to succeed.
class BackupFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run in parallel out of each other's folder.
    dir_ = fs::temp_directory_path() / ("qor-services-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "demo.db").string();
    ASSERT_EQ(sqlite3_open(path_.c_str(), &writer_), SQLITE_OK);
    // With automatic checkpoints off, the commits stay in the -wal file, so the log tests have
    // something to read and truncate. The recursive query inserts ids 1 to 2000, the base of the
    // row counts expected below.
    exec(writer_,
         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
         "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
         " INSERT INTO t SELECT i, printf('row %05d', i) FROM n;");
    da_ = static_cast<SQLDA *>(std::calloc(1, sizeof(SQLDA)));
    da_->sqln = da_->sqld = 1;
  }
  void TearDown() override {
    std::free(da_);
    sqlite3_close(writer_);
    fs::remove_all(dir_);
  }
  static void exec(sqlite3 *db, const char *sql) {
    char *err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  }
  // Opens its own read-only connection, so it sees only committed data. A text result becomes 1
  // for "ok" and 0 otherwise, which suits integrity_check; -1 means the query failed or gave no
  // row, so it can't pass for a count of 0.
  static int64_t scalar(const std::string &path, const char *sql) {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *st = nullptr;
    int64_t r = -1;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      r = sqlite3_column_type(st, 0) == SQLITE_TEXT
              ? (std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))) == "ok" ? 1 : 0)
              : sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return r;
  }
  // Reads every page of one file the way the driver does and writes it out.
  void copyFile(dblib::Backup &b, int file, const fs::path &target, bool renameLog = false) {
    int32_t pages = 0;
    std::string name;
    ASSERT_FALSE(b.open(file, pages, name));
    std::ofstream out(target / name, std::ios::binary);
    for (int32_t p = 0; p < pages; ++p) {
      dblib::SqlError e = b.read(file, static_cast<uint32_t>(p), da_, renameLog);
      ASSERT_FALSE(e) << e.message;
      // Each read leaves a two-byte length, low byte first, ahead of the page data. For 4096 bytes
      // the prefix is 0x00 0x10, and 0 | (16 << 8) gives 4096.
      uint16_t len = static_cast<uint16_t>(buf_[0] | (buf_[1] << 8));
      out.write(reinterpret_cast<const char *>(buf_.data() + 2), len);
    }
    b.close(file);
  }
  void bindBuffer(int pageSize) {
    // The two extra bytes hold the length prefix. Assigning may move the vector's storage, so
    // sqldata has to be set again after it.
    buf_.assign(static_cast<size_t>(pageSize) + 2, 0);
    da_->sqlvar[0].sqltype = DT_BINARY;
    da_->sqlvar[0].sqllen = static_cast<int16_t>(pageSize + 2);
    da_->sqlvar[0].sqldata = buf_.data();
  }

  fs::path dir_;
  std::string path_;
  sqlite3 *writer_ = nullptr;
  SQLDA *da_ = nullptr;
  std::vector<unsigned char> buf_;
};

TEST_F(BackupFiles, SnapshotStaysConsistentWhileAnotherConnectionWrites) {
  dblib::Backup b;
  int pageSize = 0;
  ASSERT_FALSE(b.start(path_, pageSize));
  EXPECT_GT(pageSize, 0);
  bindBuffer(pageSize);
  // Another connection changes the database between the start and the page reads.
  exec(writer_, "DELETE FROM t WHERE id > 1000; INSERT INTO t VALUES (5000, 'late');");
  fs::path target = dir_ / "copy";
  fs::create_directories(target);
  copyFile(b, dblib::kBackupDatabaseFile, target);
  copyFile(b, dblib::kBackupLogFile, target);
  b.end();
  std::string copy = (target / "demo.db").string();
  // The backup has ended, so these checks rest on the copied files alone. SQLite looks for a log
  // named demo.db-wal, not demo.log, so demo.db must be complete by itself.
  EXPECT_EQ(scalar(copy, "PRAGMA integrity_check"), 1);
  EXPECT_EQ(scalar(copy, "SELECT count(*) FROM t"), 2000);
  EXPECT_EQ(scalar(copy, "SELECT count(*) FROM t WHERE id = 5000"), 0);
  EXPECT_TRUE(fs::exists(target / "demo.log"));
  // The live file did change: ids 1 to 1000 remain and 5000 was added, which makes 1001.
  EXPECT_EQ(scalar(path_, "SELECT count(*) FROM t"), 1001);
}

TEST_F(BackupFiles, UnknownFilesAndBadDescriptorsAreRefused) {
  dblib::Backup b;
  int32_t pages = 0;
  std::string name;
  EXPECT_TRUE(b.open(0, pages, name)) << "open before start";
  int pageSize = 0;
  ASSERT_FALSE(b.start(path_, pageSize));
  for (int file : {1, 12, -1}) EXPECT_TRUE(b.open(file, pages, name)) << file;
  ASSERT_FALSE(b.open(0, pages, name));
  EXPECT_EQ(name, "demo.db");
  EXPECT_EQ(b.read(0, 0, nullptr, false).code, -641);
  bindBuffer(pageSize - 10);  // too small for a page
  EXPECT_EQ(b.read(0, 0, da_, false).code, -641);
  bindBuffer(pageSize);
  // Pages count from zero, so the page number equal to the count is the first one past the end.
  // That gives code 100, the end of data, not the descriptor error.
  EXPECT_EQ(b.read(0, static_cast<uint32_t>(pages), da_, false).code, 100);
  // The refused reads before this one must leave the file open and usable.
  EXPECT_FALSE(b.read(0, 0, da_, false));
  b.close(0);
  EXPECT_TRUE(b.read(0, 0, da_, false)) << "read after close";
}

TEST_F(BackupFiles, LogRestartWaitsForReadersAndThenTruncatesTheLog) {
  dblib::Backup b;
  int pageSize = 0;
  ASSERT_FALSE(b.start(path_, pageSize));
  bindBuffer(pageSize);
  int32_t pages = 0;
  std::string name;
  ASSERT_FALSE(b.open(dblib::kBackupLogFile, pages, name));
  // Also keeps pages - 1 below from wrapping around when it is converted to unsigned.
  ASSERT_GT(pages, 0);
  // A reader in the middle of a transaction keeps the log in use.
  sqlite3 *reader = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &reader), SQLITE_OK);
  // A plain BEGIN takes no lock in SQLite; the SELECT is what starts the read snapshot that holds
  // the log.
  exec(reader, "BEGIN; SELECT count(*) FROM t;");
  exec(writer_, "INSERT INTO t VALUES (9000, 'x');");
  uint32_t last = static_cast<uint32_t>(pages - 1);
  EXPECT_EQ(b.read(dblib::kBackupLogFile, last, da_, true).code, dblib::SQLE_LOG_BUSY);
  exec(reader, "COMMIT;");
  // The writer is still connected, so this close is not the last one and SQLite doesn't delete the
  // -wal file, whose size is checked below.
  sqlite3_close(reader);
  // Repeats the read that was refused as busy, without reopening the file: once the reader is
  // gone, a retry is enough.
  EXPECT_FALSE(b.read(dblib::kBackupLogFile, last, da_, true));
  EXPECT_EQ(fs::file_size(path_ + "-wal"), 0u);
  // The 2000 original rows and the one added during the read must survive the truncation.
  EXPECT_EQ(scalar(path_, "SELECT count(*) FROM t"), 2001);
}

TEST_F(BackupFiles, EndRemovesTheSnapshotFiles) {
  size_t before = 0, during = 0, after = 0;
  // Snapshots go to the temporary folder; point it at this test's own folder
  // so that backups of tests running beside this one are not counted.
  const char *oldTmp = std::getenv("TMPDIR");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", dir_.c_str(), 1);
  auto count = [this] {
    size_t n = 0;
    for (auto &e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind("qor-backup-", 0) == 0) ++n;
    return n;
  };
  before = count();
  {
    dblib::Backup b;
    int pageSize = 0;
    ASSERT_FALSE(b.start(path_, pageSize));
    during = count();
    b.end();
    // Counted while the Backup object still exists, so the removal must come from end() and not
    // from the destructor.
    after = count();
  }
  if (oldTmp)
    setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_GT(during, before);
  EXPECT_EQ(after, before);
}

TEST(ExplainPlan, DescribesHowTheQueryRuns) {
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT)", nullptr, nullptr, nullptr);
  std::string plan;
  ASSERT_FALSE(dblib::explainPlan(db, "SELECT b FROM t WHERE a = 3", plan));
  // Equality on the integer primary key lets SQLite look the row up directly, which its plan
  // reports as SEARCH instead of SCAN.
  EXPECT_NE(plan.find("SEARCH t"), std::string::npos) << plan;
  ASSERT_FALSE(dblib::explainPlan(db, "SELECT b FROM t WHERE a IN (SELECT a FROM t WHERE b = 'x')", plan));
  EXPECT_NE(plan.find("\n  "), std::string::npos) << "nested steps are indented: " << plan;
  EXPECT_TRUE(dblib::explainPlan(db, "SELECT nope FROM t", plan));
  sqlite3_close(db);
}

TEST(WriteText, CutsToTheVariableAndRefusesOtherTypes) {
  char buf[8];
  sqlvar v{};
  v.sqltype = DT_STRING;
  v.sqllen = sizeof buf;
  v.sqldata = buf;
  ASSERT_FALSE(dblib::writeText(v, "a long plan text"));
  // Eight bytes hold seven characters and the terminating zero, so the text is cut after the space
  // that follows "long".
  EXPECT_STREQ(buf, "a long ");
  // The buffer and length stay valid, so only the type can cause the refusal.
  v.sqltype = DT_INT;
  EXPECT_EQ(dblib::writeText(v, "x").code, -641);
}

}  // namespace
