// Reading rows and long values through TAsaSQL over our DBLIB, against the same workload through
// the raw SQLite C API in the same run, so every figure reads as a ratio to the physical limit.
//
//   Rows/<MaxFetchCount>     200,000 rows: Next and GetFieldValue on every column (variants made)
//   RowBuffers/<MaxFetchCount>  the same rows, only the row buffer read (no variants)
//   SqliteRows               the raw loop: sqlite3_step and sqlite3_column_* on every column
//   Blob8MiB / SqliteBlob8MiB  an 8 MiB value written and read back
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "asa/QorAsa.h"
#include "bench/BenchWorld.h"
#include "host/System.h"

namespace {

// Both databases live in one World, built on the first benchmark's call and filled with the same
// generated rows, so the DBLIB and raw SQLite loops read equal data. Each row loop opens the query
// anew per iteration, counts what it reads and compares that with kRows, while the blob loops
// empty their table, insert one value and compare it after reading it back. kRows must equal the
// 200000 written inside kFill, or every row benchmark reports an error.
constexpr int kRows = 200000;
constexpr int kBlobBytes = 8 * 1024 * 1024;
const char* const kSelect = "select id, name, amount, created from bench_rows";
// The same rows on both sides, made by the database itself.
const char* const kFill =
    "insert into bench_rows with recursive n(i) as (select 1 union all select i + 1 from n where i < 200000) "
    "select i, 'name ' || i, i * 0.25, '2026-01-01 10:00:00' from n";

std::vector<uint8_t> BlobBytes() {
  std::vector<uint8_t> b(kBlobBytes);
  // 131 is odd, so the low byte runs through all 256 values before repeating: 7, 138, 13 for i =
  // 0, 1, 2. A shifted or truncated block therefore shows up in the comparison.
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 131 + 7);
  return b;
}

// One database of each kind, made once for the whole run.
struct World : bench::TBenchWorld {
  // The base constructor has already opened Session here, but the raw connection exists only after
  // OpenRaw.
  World() : TBenchWorld("qor-bench", "bench.db") {
    qor::TAsaSQL sql;
    sql.SetSession(Session.get());
    sql.SetWantExceptions(true);
    sql.ExecuteImmediate(
        "create table bench_rows (id int not null primary key, name varchar(30), amount double, created timestamp)");
    sql.ExecuteImmediate(kFill);
    sql.ExecuteImmediate("create table bench_blobs (id int not null primary key, data long binary)");
    Session->Commit();
    sql.SetSession(nullptr);

    OpenRaw();
    Exec("create table bench_rows (id int not null primary key, name varchar(30), amount double, created timestamp)");
    Exec(kFill);
    Exec("create table bench_blobs (id int not null primary key, data blob)");
  }
};

World& TheWorld() {
  // A function-level static is built on first use and destroyed at program exit, when the base
  // destructor closes both connections and removes the folder.
  static World w;
  return w;
}

void Rows(benchmark::State& state, bool Variants) {
  World& w = TheWorld();
  qor::TAsaSQL sql;
  sql.SetSession(w.Session.get());
  sql.SetMaxFetchCount(static_cast<int32_t>(state.range(0)));
  int64_t rows = 0;
  for (auto _ : state) {
    int64_t n = 0;
    // A successful OpenRead already stands on the first row, hence the do-while: the row is
    // counted before Next is asked for another.
    if (sql.OpenRead(kSelect, {})) {
      const int32_t columns = sql.GetFieldCount();
      do {
        if (Variants) {
          for (int32_t c = 0; c < columns; ++c) benchmark::DoNotOptimize(sql.GetFieldValue(host::Variant(c)));
        } else {
          int32_t id = 0;
          // The buffer is raw bytes, so memcpy avoids any alignment assumption; with the last byte
          // read below, both ends of the row are touched.
          std::memcpy(&id, sql.RecordBuffer, sizeof id);
          benchmark::DoNotOptimize(id);
          benchmark::DoNotOptimize(sql.RecordBuffer[sql.RecordSize - 1]);
        }
        ++n;
      } while (sql.Next());
    }
    sql.Close();
    if (n != kRows) state.SkipWithError("row count");
    rows += n;
  }
  state.SetItemsProcessed(rows);
  sql.SetSession(nullptr);
}

void BM_Rows(benchmark::State& state) { Rows(state, true); }
void BM_RowBuffers(benchmark::State& state) { Rows(state, false); }

void BM_SqliteRows(benchmark::State& state) {
  World& w = TheWorld();
  int64_t rows = 0;
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    // Preparing stays inside the timed loop because OpenRead above also receives the SQL text on
    // every iteration.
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
    rows += n;
  }
  state.SetItemsProcessed(rows);
}

void BM_Blob8MiB(benchmark::State& state) {
  World& w = TheWorld();
  static const std::vector<uint8_t> bytes = BlobBytes();
  // Built before the loop, so making the 8 MiB variant is not part of the measured time.
  const host::Variant value = host::VarByteArrayOf(bytes.data(), bytes.size());
  qor::TAsaSQL sql;
  sql.SetSession(w.Session.get());
  sql.SetWantExceptions(true);
  for (auto _ : state) {
    // Every iteration inserts key 1 again, which the primary key would refuse if the previous row
    // remained.
    sql.ExecuteImmediate("delete from bench_blobs");
    sql.Execute("insert into bench_blobs values (1, ?)", {value});
    sql.OpenRead("select data from bench_blobs", {});
    host::Variant back = sql.GetFieldValue(host::Variant(0));
    sql.Close();
    // Type and length are tested first, so memcmp runs only on a block of the expected size.
    if (!host::VarIsByteArray(back) || back.ArrayCount() != kBlobBytes ||
        std::memcmp(back.ByteData(), bytes.data(), bytes.size()) != 0)
      state.SkipWithError("blob differs");
  }
  // Each byte is counted once written and once read, 16 MiB per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlobBytes * 2);
  sql.SetSession(nullptr);
}

void BM_SqliteBlob8MiB(benchmark::State& state) {
  World& w = TheWorld();
  static const std::vector<uint8_t> bytes = BlobBytes();
  for (auto _ : state) {
    w.Exec("delete from bench_blobs");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(w.Raw, "insert into bench_blobs values (1, ?)", -1, &ins, nullptr);
    // SQLITE_STATIC makes SQLite use the caller's memory without a copy; bytes is static and so
    // outlives the statement.
    sqlite3_bind_blob(ins, 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_finalize(ins);
    sqlite3_stmt* sel = nullptr;
    sqlite3_prepare_v2(w.Raw, "select data from bench_blobs", -1, &sel, nullptr);
    std::vector<uint8_t> back;
    if (sqlite3_step(sel) == SQLITE_ROW) {
      const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(sel, 0));
      // The column pointer dies with the statement, so the value is copied before
      // sqlite3_finalize. Without a row, back stays empty and the comparison fails.
      back.assign(p, p + sqlite3_column_bytes(sel, 0));
    }
    sqlite3_finalize(sel);
    if (back != bytes) state.SkipWithError("blob differs");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlobBytes * 2);
}

}  // namespace

BENCHMARK(BM_SqliteRows)->Unit(benchmark::kMillisecond);
// Each Arg arrives as state.range(0) and becomes the MaxFetchCount of that run.
BENCHMARK(BM_Rows)->Arg(1)->Arg(25)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowBuffers)->Arg(1)->Arg(25)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteBlob8MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blob8MiB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
