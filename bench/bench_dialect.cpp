/* bench_dialect: a scan of 200,000 rows computing DATEDIFF and LEFT on every
 * row through our DBLIB, against the same scan without them, in the same run.
 * The ratio of the two is the cost of the dialect's built-ins. */
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dblib/dblib.h"
#include "host/System.h"

namespace {

struct Fixture {
  std::filesystem::path dir;
  std::string file;
  SQLCA ca{};
  Fixture() {
    dir = std::filesystem::temp_directory_path() / ("qorbenchdialect" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    file = (dir / "bench.db").string();
    std::filesystem::remove(file);
    if (host::RunProgram({std::string(QOR_BIN_DIR) + "/qorinit", file, "--user", "dba", "--password", "sql"}) != 0)
      std::abort();
    sqlite3 *db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE r (i INT, s VARCHAR(40), ts TIMESTAMP);"
                 "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 200000) "
                 "INSERT INTO r SELECT x, printf('name number %08d of the table', x), "
                 "printf('2024-%02d-%02d %02d:%02d:%02d', x % 12 + 1, x % 28 + 1, x % 24, x % 60, x % 60) FROM n;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    db_init(&ca);
    db_string_connect(&ca, ("dbf=" + file + ";uid=dba;pwd=sql").c_str());
    if (ca.sqlcode != 0) std::abort();
  }
  ~Fixture() {
    db_string_disconnect(&ca, nullptr);
    db_fini(&ca);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

// Runs a one-row query over the whole table; its INT goes to the host variable.
void scan(benchmark::State &state, const char *sql) {
  Fixture &f = fixture();
  int16_t st = 0;
  dbpp_prepare(&f.ca, nullptr, "QOR", &st, sql, nullptr, 1);
  if (f.ca.sqlcode != 0) {
    state.SkipWithError("prepare failed");
    return;
  }
  SQLDA *out = alloc_sqlda(1);
  int32_t n = 0;
  out->sqlvar[0].sqltype = DT_INT;
  out->sqlvar[0].sqllen = 4;
  out->sqlvar[0].sqldata = &n;
  out->sqld = 1;
  for (auto _ : state) {
    dbpp_execute_into(&f.ca, nullptr, "QOR", &st, nullptr, out);
    if (f.ca.sqlcode != 0) state.SkipWithError("scan failed");
    benchmark::DoNotOptimize(n);
  }
  free_sqlda(out);
  dbpp_dropstmt(&f.ca, nullptr, "QOR", &st);
  state.SetItemsProcessed(state.iterations() * 200000);
}

void BM_ScanPlain(benchmark::State &state) { scan(state, "SELECT SUM(LENGTH(s) + i % 100) FROM r"); }

void BM_ScanDatediffLeft(benchmark::State &state) {
  scan(state, "SELECT SUM(LENGTH(LEFT(s, 11)) + DATEDIFF(day, ts, '2025-01-01') % 100) FROM r");
}

// Plain arithmetic on number columns: the dialect's string rules must leave it SQLite's own.
void BM_ScanArithmetic(benchmark::State &state) { scan(state, "SELECT COUNT(*) FROM r WHERE i + i * 2 - i / 4 + 1 > 5"); }

}  // namespace

BENCHMARK(BM_ScanPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDatediffLeft)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanArithmetic)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
