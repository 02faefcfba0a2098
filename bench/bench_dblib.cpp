/* bench_dblib: fetching 200,000 rows of (INT, DOUBLE, VARCHAR(40), TIMESTAMP)
 * through our DBLIB's cursors against the raw SQLite step-and-read loop on the
 * same database file in the same run. */
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dblib/dblib.h"
#include "host/System.h"

namespace {

// A shared fixture builds one temporary database on first use, fills it through raw SQLite, then
// connects to it through DBLIB. The raw benchmark opens its own read-only connection to that file,
// while the DBLIB ones run fetchAll on the fixture's single connection and SQLCA, differing in
// cursor options and the row_counts setting. Each iteration reads the whole table and checks its
// count against kRows, which must match the 200000 in the fill statement.
constexpr int kRows = 200000;
// Divides kRows evenly: 200000 / 250 gives 800 full blocks, so no short block is left at the end.
constexpr int kBlock = 250;

struct Fixture {
  std::filesystem::path dir;
  std::string file;
  SQLCA ca{};
  Fixture() {
    // The process id keeps concurrent runs out of each other's directory.
    dir = std::filesystem::temp_directory_path() / ("qorbench" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    file = (dir / "bench.db").string();
    std::filesystem::remove(file);
    // The library exports only its entry points: the database comes from the tool.
    if (host::RunProgram({std::string(QOR_BIN_DIR) + "/qorinit", file, "--user", "dba", "--password", "sql"}) != 0)
      std::abort();
    sqlite3 *db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // Day stops at 28, so it exists in every month; x = 1 gives 2024-02-02 01:01:01.000001.
    sqlite3_exec(
        db,
        "CREATE TABLE r (i INT, d DOUBLE, s VARCHAR(40), ts TIMESTAMP);"
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 200000) "
        "INSERT INTO r SELECT x, x * 1.5, printf('name number %08d of the table', x), "
        "printf('2024-%02d-%02d %02d:%02d:%02d.%06d', x % 12 + 1, x % 28 + 1, x % 24, x % 60, x % 60, x % 1000000)"
        " FROM n;",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
    db_init(&ca);
    db_string_connect(&ca, ("dbf=" + file + ";uid=dba;pwd=sql").c_str());
    if (ca.sqlcode != 0) std::abort();
  }
  ~Fixture() {
    db_string_disconnect(&ca, nullptr);
    db_fini(&ca);
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

void BM_RawSqliteStepAndRead(benchmark::State &state) {
  sqlite3 *db = nullptr;
  // The same threading mode as the engine's connections: the physical limit.
  sqlite3_open_v2(fixture().file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  for (auto _ : state) {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT i, d, s, ts FROM r", -1, &st, nullptr);
    int64_t rows = 0, sum = 0;
    double dsum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      sum += sqlite3_column_int(st, 0);
      dsum += sqlite3_column_double(st, 1);
      // Text columns add their length plus 1 for a non-null pointer, so both calls are used: the
      // 33-character names add 34.
      sum += sqlite3_column_bytes(st, 2) + (sqlite3_column_text(st, 2) != nullptr);
      sum += sqlite3_column_bytes(st, 3) + (sqlite3_column_text(st, 3) != nullptr);
      ++rows;
    }
    sqlite3_finalize(st);
    if (rows != kRows) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(dsum);
  }
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * kRows);
}

/* Array fetch of kBlock rows per call straight into the descriptor. */
void fetchAll(benchmark::State &state, int opts) {
  Fixture &f = fixture();
  int16_t st = 0;
  dbpp_prepare(&f.ca, nullptr, "QOR", &st, "SELECT i, d, s, ts FROM r", nullptr, 1);
  SQLDA *da = alloc_sqlda_noind(4 * kBlock);
  std::vector<int32_t> ints(kBlock);
  std::vector<double> dbls(kBlock);
  std::vector<char> strs(kBlock * 41);
  std::vector<unsigned char> stamps(kBlock * 14);
  std::vector<int16_t> ind(4 * kBlock);
  for (int r = 0; r < kBlock; ++r) {
    // Row r owns four consecutive entries: row 2 uses 8 to 11, with its string at strs[82] and its
    // timestamp at stamps[28]. The entries point into the vectors, which must not be resized while
    // da is in use.
    sqlvar *v = &da->sqlvar[4 * r];
    v[0] = {DT_INT, 4, &ints[r], &ind[4 * r], {}};
    v[1] = {DT_DOUBLE, 8, &dbls[r], &ind[4 * r + 1], {}};
    // 40 characters plus the terminator.
    v[2] = {DT_STRING, 41, &strs[r * 41], &ind[4 * r + 2], {}};
    v[3] = {DT_TIMESTAMP_STRUCT, 14, &stamps[r * 14], &ind[4 * r + 3], {}};
  }
  da->sqld = da->sqln;
  for (auto _ : state) {
    dbpp_declare(&f.ca, "b", nullptr, "QOR", &st, opts);
    dbpp_open(&f.ca, "b", nullptr, "QOR", &st, nullptr, nullptr, 0, opts);
    int64_t rows = 0;
    for (;;) {
      dbpp_fetch_array(&f.ca, "b", 2, 1, da, nullptr, 0, kBlock);
      // End of result and errors both leave here; an error partway shows up as a wrong row count
      // below.
      if (f.ca.sqlcode != 0) break;
      rows += f.ca.sqlerrd[2];
      benchmark::DoNotOptimize(ints[0]);
    }
    dbpp_close(&f.ca, "b");
    if (rows != kRows) state.SkipWithError("wrong row count");
  }
  dbpp_dropstmt(&f.ca, nullptr, "QOR", &st);
  free_sqlda_noind(da);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void setRowCounts(const char *value) {
  SQLDA *v = alloc_sqlda(1);
  std::string text(value);
  v->sqlvar[0].sqltype = DT_STRING;
  // The length includes the terminator, so "ON" gives 3.
  v->sqlvar[0].sqllen = static_cast<int16_t>(text.size() + 1);
  v->sqlvar[0].sqldata = text.data();
  v->sqld = 1;
  dbpp_setoption(&fixture().ca, 1, nullptr, "row_counts", v);
  free_sqlda(v);
}

void BM_DblibNoScrollArrayFetch(benchmark::State &state) { fetchAll(state, 0x0006); }
/* With row_counts ON the open also counts the result exactly. */
void BM_DblibNoScrollArrayFetchRowCountsOn(benchmark::State &state) {
  setRowCounts("ON");
  fetchAll(state, 0x0006);
  // The option was set on the shared connection, so it would otherwise carry over into the scroll
  // benchmark.
  setRowCounts("OFF");
}
void BM_DblibScrollArrayFetch(benchmark::State &state) { fetchAll(state, 0x0002); }

BENCHMARK(BM_RawSqliteStepAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DblibNoScrollArrayFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DblibNoScrollArrayFetchRowCountsOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DblibScrollArrayFetch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
