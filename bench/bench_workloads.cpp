// The workloads a user runs, each through the library as a user writes it (a TAsaSession and
// prepared TAsaSQLs over our DBLIB) and through the raw SQLite C API in the same run, on a raw
// connection opened the way the engine opens its own (same open flags, journal mode, foreign keys,
// extended result codes), so that every figure reads as a share of the physical limit:
//
//   Insert        200,000 prepared inserts in one transaction
//   Scan          200,000 rows, every column, MaxFetchCount 25: GetFieldValue, and the typed reads
//   ScrollScan    the same scan on a scroll cursor (UniDirectional off)
//   Lookup        20,000 prepared primary-key lookups, row counts on and off
//   Blob8MiB      an 8 MiB long value written and read back
//
// After the run one table of the ratios is printed (and written to the file named by the
// environment variable QOR_BENCH_SUMMARY, which ./quor bench shows at the end).
//
// QOR_BENCH_ROWS sets the rows of the tables (default 200,000; the lookups stay 20,000 over a
// table that size), so that runs at 20,000, 200,000 and 2,000,000 rows show how each workload grows:
//   for n in 20000 200000 2000000; do QOR_BENCH_ROWS=$n build/bin/bench_workloads; done
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "asa/QorAsa.h"
#include "bench/BenchWorld.h"
#include "host/System.h"

namespace {

// The rows of the scanned and inserted tables: QOR_BENCH_ROWS, else 200,000.
int RowCount() {
  static const int n = [] {
    const char* v = std::getenv("QOR_BENCH_ROWS");
    const long r = v && *v ? std::strtol(v, nullptr, 10) : 200000;
    if (r < 1000 || r > 10000000) throw std::runtime_error("QOR_BENCH_ROWS lies outside 1000 to 10,000,000");
    return static_cast<int>(r);
  }();
  return n;
}
const int kRows = RowCount();
constexpr int kLookups = 20000;
constexpr int kBlobBytes = 8 * 1024 * 1024;
constexpr double kStamp = 46023.41666666666;  // 2026-01-01 10:00:00

const char* const kRowsTable =
    "create table bench_rows (id int not null primary key, name varchar(30), amount double, created timestamp)";
const char* const kInsertTable =
    "create table bench_ins (id int not null primary key, name varchar(30), amount double, created timestamp)";
const char* const kBlobTable = "create table bench_blobs (id int not null primary key, data long binary)";
const std::string kFillText = "insert into bench_rows with recursive n(i) as (select 1 union all select i + 1 from n "
                              "where i < " + std::to_string(kRows) + ") "
                              "select i, 'name ' || i, i * 0.25, '2026-01-01 10:00:00' from n";
const char* const kFill = kFillText.c_str();
const char* const kSelect = "select id, name, amount, created from bench_rows";
const char* const kLookup = "select name, amount from bench_rows where id = ?";
const char* const kInsert = "insert into bench_ins values (?, ?, ?, ?)";

// The ids a lookup run asks for: spread over the table, the same on both sides.
int LookupId(int I) { return static_cast<int>((static_cast<int64_t>(I) * 7919) % kRows) + 1; }

std::vector<uint8_t> BlobBytes() {
  std::vector<uint8_t> b(kBlobBytes);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 131 + 7);
  return b;
}

// One database of each kind, made once for the whole run.
struct World : bench::TBenchWorld {
  World() : TBenchWorld("qor-bench", "bench.db") {
    qor::TAsaSQL sql;
    sql.SetSession(Session.get());
    sql.SetWantExceptions(true);
    for (const char* s : {kRowsTable, kFill, kInsertTable, kBlobTable}) sql.ExecuteImmediate(s);
    Session->Commit();
    sql.SetSession(nullptr);

    OpenRaw();
    for (const char* s : {kRowsTable, kFill, kInsertTable}) Exec(s);
    Exec("create table bench_blobs (id int not null primary key, data blob)");
  }
  void Ours(const char* Sql) {
    qor::TAsaSQL sql;
    sql.SetSession(Session.get());
    sql.SetWantExceptions(true);
    sql.ExecuteImmediate(Sql);
    Session->Commit();
    sql.SetSession(nullptr);
  }
};

World& TheWorld() {
  static World w;
  return w;
}

// A statement of the benchmark's own on the shared session, detached when it goes.
struct Statement : qor::TAsaSQL {
  Statement() {
    SetSession(TheWorld().Session.get());
    SetWantExceptions(true);
  }
  ~Statement() override { SetSession(nullptr); }
};

// ---- Inserts. ---------------------------------------------------------------------------------

void BM_Insert_Raw(benchmark::State& state) {
  World& w = TheWorld();
  char name[32];
  for (auto _ : state) {
    state.PauseTiming();
    w.Exec("delete from bench_ins");
    state.ResumeTiming();
    w.Exec("BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(w.Raw, kInsert, -1, &st, nullptr);
    for (int i = 1; i <= kRows; ++i) {
      const int n = std::snprintf(name, sizeof name, "name %d", i);
      sqlite3_bind_int(st, 1, i);
      sqlite3_bind_text(st, 2, name, n, SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 3, i * 0.25);
      sqlite3_bind_text(st, 4, "2026-01-01 10:00:00", -1, SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert");
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    w.Exec("COMMIT");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

void BM_Insert_Ours(benchmark::State& state) {
  World& w = TheWorld();
  char name[32];
  Statement sql;
  // One value list for the whole run, refilled per row, as a loop that cares for speed writes it.
  qor::TQuorValues values(4);
  for (auto _ : state) {
    state.PauseTiming();
    w.Ours("delete from bench_ins");
    state.ResumeTiming();
    w.Session->StartTransaction();
    sql.PrepareExecute(kInsert);
    for (int i = 1; i <= kRows; ++i) {
      const int n = std::snprintf(name, sizeof name, "name %d", i);
      values[0] = host::Variant(i);
      values[1] = host::Variant(std::string_view(name, static_cast<size_t>(n)));
      values[2] = host::Variant(i * 0.25);
      values[3] = host::Variant::FromDate(kStamp);
      if (!sql.ExecutePrepared(values)) state.SkipWithError("insert");
    }
    w.Session->Commit();
  }
  sql.UnprepareExecute();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

// ---- Scans. -----------------------------------------------------------------------------------

void BM_Scan_Raw(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(w.Raw, kSelect, -1, &st, nullptr);
    int64_t n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
      benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
      benchmark::DoNotOptimize(sqlite3_column_double(st, 2));
      benchmark::DoNotOptimize(sqlite3_column_text(st, 3));
      ++n;
    }
    sqlite3_finalize(st);
    if (n != kRows) state.SkipWithError("row count");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

enum TReads { rdVariants, rdTyped };

void Scan(benchmark::State& state, TReads Reads, bool Scroll) {
  Statement sql;
  sql.SetMaxFetchCount(25);
  sql.SetUniDirectional(!Scroll);
  for (auto _ : state) {
    int64_t n = 0;
    if (sql.OpenRead(kSelect, {})) {
      const int32_t columns = sql.GetFieldCount();
      do {
        if (Reads == rdVariants) {
          for (int32_t c = 0; c < columns; ++c) benchmark::DoNotOptimize(sql.GetFieldValue(host::Variant(c)));
        } else {
          benchmark::DoNotOptimize(sql.GetFieldAsInteger(0));
          benchmark::DoNotOptimize(sql.GetFieldAsString(1));
          benchmark::DoNotOptimize(sql.GetFieldAsDouble(2));
          benchmark::DoNotOptimize(sql.GetFieldAsDateTime(3));
        }
        ++n;
      } while (sql.Next());
    }
    sql.Close();
    if (n != kRows) state.SkipWithError("row count");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

void BM_Scan_Variants(benchmark::State& state) { Scan(state, rdVariants, false); }
void BM_Scan_Typed(benchmark::State& state) { Scan(state, rdTyped, false); }
void BM_ScrollScan_Variants(benchmark::State& state) { Scan(state, rdVariants, true); }

// ---- Lookups. ---------------------------------------------------------------------------------

void BM_Lookup_Raw(benchmark::State& state) {
  World& w = TheWorld();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(w.Raw, kLookup, -1, &st, nullptr);
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      sqlite3_bind_int(st, 1, LookupId(i));
      if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("lookup");
      benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
      benchmark::DoNotOptimize(sqlite3_column_double(st, 1));
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLookups);
}

void Lookups(benchmark::State& state, bool RowCounts) {
  World& w = TheWorld();
  const bool Was = w.Session->GetWantRowCounts();
  w.Session->SetWantRowCounts(RowCounts);
  Statement sql;
  sql.PrepareOpen(kLookup);
  qor::TQuorValues id(1);
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      id[0] = host::Variant(LookupId(i));
      if (!sql.OpenReadPrepared(id)) state.SkipWithError("lookup");
      benchmark::DoNotOptimize(sql.GetFieldValue(host::Variant(0)));
      benchmark::DoNotOptimize(sql.GetFieldValue(host::Variant(1)));
      sql.Close();
    }
  }
  sql.UnprepareOpen();
  w.Session->SetWantRowCounts(Was);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLookups);
}

void BM_Lookup_RowCountsOn(benchmark::State& state) { Lookups(state, true); }
void BM_Lookup_RowCountsOff(benchmark::State& state) { Lookups(state, false); }

// ---- Long values. -----------------------------------------------------------------------------

void BM_Blob8MiB_Raw(benchmark::State& state) {
  World& w = TheWorld();
  static const std::vector<uint8_t> bytes = BlobBytes();
  for (auto _ : state) {
    w.Exec("delete from bench_blobs");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(w.Raw, "insert into bench_blobs values (1, ?)", -1, &ins, nullptr);
    sqlite3_bind_blob(ins, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_finalize(ins);
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(w.Raw, "select data from bench_blobs", -1, &sel, nullptr);
    std::vector<uint8_t> back;
    if (sqlite3_step(sel) == SQLITE_ROW) {
      const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(sel, 0));
      back.assign(p, p + sqlite3_column_bytes(sel, 0));
    }
    sqlite3_finalize(sel);
    if (back != bytes) state.SkipWithError("blob differs");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlobBytes * 2);
}

void BM_Blob8MiB_Ours(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = BlobBytes();
  const host::Variant value = host::VarByteArrayOf(bytes.data(), bytes.size());
  Statement sql;
  for (auto _ : state) {
    sql.ExecuteImmediate("delete from bench_blobs");
    sql.Execute("insert into bench_blobs values (1, ?)", {value});
    sql.OpenRead("select data from bench_blobs", {});
    host::Variant back = sql.GetFieldValue(host::Variant(0));
    sql.Close();
    if (!host::VarIsByteArray(back) || back.ArrayCount() != kBlobBytes ||
        std::memcmp(back.ByteData(), bytes.data(), bytes.size()) != 0)
      state.SkipWithError("blob differs");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlobBytes * 2);
}

// ---- The summary. -----------------------------------------------------------------------------

// Keeps the time per iteration of every run (the median when repetitions are asked for) beside
// the console's own report.
class TSummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Reports) override {
    ConsoleReporter::ReportRuns(Reports);
    for (const Run& R : Reports) {
      if (R.error_occurred || R.iterations <= 0) continue;
      const bool Median = R.run_type == Run::RT_Aggregate && R.aggregate_name == "median";
      if (R.run_type == Run::RT_Aggregate && !Median) continue;
      const std::string Name = R.run_name.function_name;
      if (!Median && Medians.count(Name)) continue;
      // Aggregates carry one "iteration" whose accumulated time is the aggregate itself.
      Seconds[Name] = R.real_accumulated_time / static_cast<double>(R.iterations);
      if (Median) Medians[Name] = true;
    }
  }
  std::map<std::string, double> Seconds;
  std::map<std::string, bool> Medians;
};

// 200000 as "200,000".
std::string Grouped(int N) {
  std::string S = std::to_string(N);
  for (int i = static_cast<int>(S.size()) - 3; i > 0; i -= 3) S.insert(static_cast<size_t>(i), ",");
  return S;
}

std::string Summary(const TSummaryReporter& R) {
  // The rows each workload touches, for its time per row.
  const std::string N = Grouped(kRows);
  const struct {
    std::string Workload;
    const char* Raw;
    const char* Ours;
    int Items;
  } Rows[] = {
      {N + " prepared inserts, one transaction", "BM_Insert_Raw", "BM_Insert_Ours", kRows},
      {"scan " + N + " rows, GetFieldValue (fetch 25)", "BM_Scan_Raw", "BM_Scan_Variants", kRows},
      {"scan " + N + " rows, typed reads (fetch 25)", "BM_Scan_Raw", "BM_Scan_Typed", kRows},
      {"scroll-cursor scan, GetFieldValue", "BM_Scan_Raw", "BM_ScrollScan_Variants", kRows},
      {"20,000 key lookups, row counts on", "BM_Lookup_Raw", "BM_Lookup_RowCountsOn", kLookups},
      {"20,000 key lookups, row counts off", "BM_Lookup_Raw", "BM_Lookup_RowCountsOff", kLookups},
      {"8 MiB long value written and read back", "BM_Blob8MiB_Raw", "BM_Blob8MiB_Ours", 1},
  };
  std::ostringstream out;
  char line[200];
  std::snprintf(line, sizeof line, "%-46s %11s %11s %9s %12s\n", "workload", "raw ms", "ours ms", "% of raw",
                "ours ns/item");
  out << line;
  for (const auto& Row : Rows) {
    const auto Raw = R.Seconds.find(Row.Raw), Ours = R.Seconds.find(Row.Ours);
    if (Raw == R.Seconds.end() || Ours == R.Seconds.end()) continue;  // filtered out or failed
    std::snprintf(line, sizeof line, "%-46s %11.2f %11.2f %8.0f%% %12.0f\n", Row.Workload.c_str(), Raw->second * 1e3,
                  Ours->second * 1e3, 100.0 * Raw->second / Ours->second, Ours->second * 1e9 / Row.Items);
    out << line;
  }
  const auto Stream = R.Seconds.find("BM_Scan_Variants"), Scroll = R.Seconds.find("BM_ScrollScan_Variants");
  if (Stream != R.Seconds.end() && Scroll != R.Seconds.end()) {
    std::snprintf(line, sizeof line, "scroll scan / streamed scan: %.2fx\n", Scroll->second / Stream->second);
    out << line;
  }
  return out.str();
}

}  // namespace

BENCHMARK(BM_Scan_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan_Variants)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan_Typed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollScan_Variants)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_RowCountsOn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lookup_RowCountsOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blob8MiB_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blob8MiB_Ours)->Unit(benchmark::kMillisecond);
// Last: the log they leave behind would slow the reads above.
BENCHMARK(BM_Insert_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_Ours)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TSummaryReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  benchmark::Shutdown();
  const std::string Table = Summary(Reporter);
  std::printf("\n%s", Table.c_str());
  if (const char* File = std::getenv("QOR_BENCH_SUMMARY"); File && *File) std::ofstream(File) << Table;
  return 0;
}
