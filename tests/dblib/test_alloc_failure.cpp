// Allocation failures: SQLite's allocator fails its Nth allocation, for N
// spread over every allocation a clean run of the plan makes. Each step must
// end in success or a negative SQLCODE; afterwards the database, opened with
// the normal allocator, passes PRAGMA integrity_check and holds every
// transaction whose commit was reported done.
//
// SQLite takes a new allocator only while shut down, so the whole run happens
// in a child process (a death test), away from the handles of other tests.
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "dblib/DialectSession.h"
#include "tests/dblib/DblibFixture.h"

namespace {

namespace fs = std::filesystem;

sqlite3_mem_methods gReal;
std::atomic<long> gCount{0};
std::atomic<long> gFailAt{0};  // 0: never
std::atomic<bool> gHit{false};

bool failNow() {
  const long n = ++gCount;
  if (gFailAt.load() != 0 && n == gFailAt.load()) {
    gHit = true;
    return true;
  }
  return false;
}
void *shimMalloc(int n) { return failNow() ? nullptr : gReal.xMalloc(n); }
void *shimRealloc(void *p, int n) { return failNow() ? nullptr : gReal.xRealloc(p, n); }
void shimFree(void *p) { gReal.xFree(p); }
int shimSize(void *p) { return gReal.xSize(p); }
int shimRoundup(int n) { return gReal.xRoundup(n); }
int shimInit(void *p) { return gReal.xInit(p); }
void shimShutdown(void *p) { gReal.xShutdown(p); }

bool installShim() {
  if (sqlite3_shutdown() != SQLITE_OK) return false;
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &gReal) != SQLITE_OK) return false;
  sqlite3_mem_methods shim = gReal;
  shim.xMalloc = shimMalloc;
  shim.xRealloc = shimRealloc;
  shim.xFree = shimFree;
  shim.xSize = shimSize;
  shim.xRoundup = shimRoundup;
  shim.xInit = shimInit;
  shim.xShutdown = shimShutdown;
  // No lookaside: every allocation reaches the allocator.
  if (sqlite3_config(SQLITE_CONFIG_MALLOC, &shim) != SQLITE_OK) return false;
  sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
  return sqlite3_initialize() == SQLITE_OK;
}

struct Outcome {
  bool tableDone = false;
  bool txnDone[3] = {false, false, false};
  bool updateDone = false;
  std::string bad;  // a step that answered neither 0 nor a negative code
};

/* The plan, run on a fresh database; failAt 0 runs it clean. */
Outcome runPlan(const std::string &file, const std::string &engine, long failAt) {
  Outcome o;
  SQLCA ca{};
  db_init(&ca);
  gCount = 0;
  gHit = false;
  gFailAt = failAt;
  auto step = [&](const std::string &sql) {
    dbpp_execute_imm(&ca, sql.c_str(), 2);
    if (std::getenv("QOR_ALLOC_TRACE")) std::fprintf(stderr, "%s -> %d hit=%d\n", sql.c_str(), ca.sqlcode, (int)gHit);
    if (ca.sqlcode > 0 && ca.sqlcode != 100) o.bad = sql + ": " + std::to_string(ca.sqlcode);
    return ca.sqlcode == 0;
  };
  auto commit = [&]() {
    dbpp_commit(&ca, 0);
    if (std::getenv("QOR_ALLOC_TRACE")) std::fprintf(stderr, "COMMIT -> %d hit=%d\n", ca.sqlcode, (int)gHit);
    if (ca.sqlcode > 0) o.bad = "COMMIT: " + std::to_string(ca.sqlcode);
    return ca.sqlcode == 0;
  };
  db_string_connect(&ca, ("eng=" + engine + ";uid=dba;pwd=sql;dbf=" + file).c_str());
  if (ca.sqlcode == 0) {
    o.tableDone = step("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20))") && commit();
    for (int k = 0; k < 3; ++k) {
      bool ok = true;
      for (int j = 0; j < 3 && ok; ++j)
        ok = step("INSERT INTO t VALUES (" + std::to_string(k * 10 + j) + ", 'row " + std::to_string(j) + "')");
      if (ok)
        o.txnDone[k] = commit();
      else
        dbpp_rollback(&ca, 0);
    }
    o.updateDone = step("UPDATE t SET v = 'changed' WHERE id = 0") && ca.sqlerrd[2] == 1 && commit();
    if (!o.updateDone) dbpp_rollback(&ca, 0);
  }
  gFailAt = 0;
  db_string_disconnect(&ca, nullptr);
  db_stop_engine(&ca, ("eng=" + engine).c_str());
  db_fini(&ca);
  return o;
}

/* Empty when the file holds what the outcome reports done. */
std::string verify(const std::string &file, const Outcome &o) {
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot reopen";
  }
  auto text = [&](const std::string &sql) {
    sqlite3_stmt *st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
        sqlite3_column_text(st, 0))
      out = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return out;
  };
  std::string why;
  if (text("PRAGMA integrity_check") != "ok") why = "integrity check failed";
  for (int k = 0; k < 3 && why.empty(); ++k)
    if (o.txnDone[k] && text("SELECT count(*) FROM t WHERE id / 10 = " + std::to_string(k)) != "3")
      why = "committed transaction " + std::to_string(k) + " lost";
  if (why.empty() && o.updateDone && text("SELECT v FROM t WHERE id = 0") != "changed") why = "committed update lost";
  if (why.empty() && text("SELECT count(*) FROM qor_sys_user") != "1") why = "the user table was damaged";
  sqlite3_close(db);
  return why;
}

int runAll(const fs::path &dir) {
  if (!installShim()) {
    std::fprintf(stderr, "cannot install the allocator\n");
    return 2;
  }
  int made = 0;
  auto fresh = [&]() {
    const std::string file = (dir / ("a" + std::to_string(made++) + ".db")).string();
    return dblib::createDatabase(file, "dba", "sql", 1000).empty() ? file : std::string();
  };
  const std::string cleanFile = fresh();
  if (cleanFile.empty()) return 3;
  const Outcome clean = runPlan(cleanFile, dbtest::uniqueName("alloc"), 0);
  const long total = gCount.load();
  if (!clean.tableDone || !clean.updateDone || total <= 0) {
    std::fprintf(stderr, "the clean run failed\n");
    return 4;
  }
  // About 400 runs spread over every allocation of the plan, the first ones each.
  const long stride = std::max<long>(1, total / 400);
  int runs = 0;
  const long only = std::getenv("QOR_ALLOC_AT") ? std::atol(std::getenv("QOR_ALLOC_AT")) : 0;
  for (long n = only ? only : 1; n <= total + 1; n += (n < 40 ? 1 : stride)) {
    const std::string file = fresh();
    if (file.empty()) return 3;
    const Outcome o = runPlan(file, dbtest::uniqueName("alloc"), n);
    ++runs;
    if (!o.bad.empty()) {
      std::fprintf(stderr, "fault %ld: %s\n", n, o.bad.c_str());
      return 5;
    }
    const std::string why = verify(file, o);
    if (!why.empty()) {
      std::fprintf(stderr, "fault %ld of %ld: %s\n", n, total, why.c_str());
      return 6;
    }
    std::error_code ec;
    for (const char *suffix : {"", "-wal", "-shm"}) fs::remove(file + suffix, ec);
  }
  std::fprintf(stderr, "%d runs over %ld allocations\n", runs, total);
  return 0;
}

TEST(AllocFailure, EveryStepFailsCleanlyAndCommittedWorkSurvives) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In memory where the system offers it: the runs wait on no disk.
  std::error_code shm;
  const fs::path base = fs::is_directory("/dev/shm", shm) ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path dir = base / dbtest::uniqueName("qoralloc");
  fs::create_directories(dir);
  EXPECT_EXIT(std::exit(runAll(dir)), ::testing::ExitedWithCode(0), "runs over");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// A procedure's result sets past a block of 3 rows, spilled while the
// allocator fails: the call either fails or yields every row in order.
int callSpilling(long failAt, std::string &rows) {
  gFailAt = 0;
  sqlite3 *db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return 1;
  int code = 0;
  {
    dblib::DialectSession s(db);
    s.setResultBlock({3, 1 << 20});
    dblib::StatementPlan make = s.plan(
        "create procedure p() begin select i, 'v' || i from (with recursive r(i) as (select 1 union all"
        " select i + 1 from r where i < 20) select i from r); select 'end', null; end");
    if (s.install() || s.runSpecial(make, {}).error) code = 1;
    gCount = 0;
    gFailAt = failAt;
    dblib::StatementPlan call = s.plan("call p()");
    dblib::SpecialOutcome o = call.error ? dblib::SpecialOutcome{} : s.runSpecial(call, {});
    if (code == 0) code = call.error ? call.error.code : o.error.code;
    for (size_t k = 0; code == 0 && k < o.results.size(); ++k) {
      const dblib::ResultSet &rs = o.results[k];
      for (const auto &row : rs.rows) rows += row[0].asText() + "|" + row[1].asText() + ";";
      if (!rs.spill) continue;
      rs.spill->rewind();
      int rc;
      while ((rc = rs.spill->next()) == SQLITE_ROW)
        for (int c = 0; c < 2; ++c) {
          dblib::Cell cell;
          if (!rs.spill->cell(c, cell)) code = -1;
          rows += dblib::Value::of(cell).asText();
          rows += c ? ";" : "|";
        }
      if (rc != SQLITE_DONE) code = -1;
    }
    gFailAt = 0;
  }
  sqlite3_close(db);
  return code;
}

int runSpills() {
  if (!installShim()) return 2;
  std::string clean;
  if (callSpilling(0, clean) != 0) return 3;
  const long total = gCount.load();
  for (long n = 1; n <= total + 1; ++n) {
    std::string rows;
    const int code = callSpilling(n, rows);
    if (code > 0 || (code == 0 && rows != clean)) {
      std::fprintf(stderr, "fault %ld of %ld: %d, %s\n", n, total, code, rows.c_str());
      return 5;
    }
  }
  std::fprintf(stderr, "spill runs over %ld allocations\n", total);
  return 0;
}

TEST(AllocFailure, ASpilledResultIsWholeOrAnError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(runSpills()), ::testing::ExitedWithCode(0), "spill runs over");
}

}  // namespace
