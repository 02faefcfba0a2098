// TAsaDataset over our DBLIB against the raw SQLite C API in the same run, so the figures read as
// ratios to the physical limit.
//
//   SqliteRows         200,000 rows: sqlite3_step and sqlite3_column_* on every column
//   StatementRows      the same rows through the dataset's kind of statement alone (a TAsaSQL
//                      that can move backwards), only its row buffer touched: the share of
//                      the cursor and DBLIB in the dataset's figure
//   DatasetRows        the same rows through a TAsaDataset: First to Eof, every field read
//                      through its TField as the program would (AsInteger, AsString ...)
//   DatasetPost/<row>  one edit posted on a 100,000-row updatable dataset ordered by its key:
//                      the record set, Edit, a field changed, Post (one reopen and one
//                      repositioning); rows in the first and the second half
//   DatasetRefresh/<row>  the reopening and repositioning alone (Refresh on the same dataset):
//                      the share of a post that is the new cursor
//   SqliteUpdate       the raw equivalent of the change: one UPDATE by key
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "asa/QorAsa.h"
#include "asa/QorAsaDS.h"
#include "bench/BenchWorld.h"
#include "host/System.h"

namespace {

constexpr int kRows = 200000;
constexpr int kEditRows = 100000;
const char* const kSelect = "select id, name, amount, created from bench_rows";
const char* const kFill =
    "insert into bench_rows with recursive n(i) as (select 1 union all select i + 1 from n where i < 200000) "
    "select i, 'name ' || i, i * 0.25, '2026-01-01 10:00:00' from n";
const char* const kFillEdit =
    "insert into bench_edit with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
    "select i, 'name ' || i from n";

struct World : bench::TBenchWorld {
  World() : TBenchWorld("qor-bench-ds", "benchds.db") {
    qor::TAsaSQL sql;
    sql.SetSession(Session.get());
    sql.SetWantExceptions(true);
    sql.ExecuteImmediate(
        "create table bench_rows (id int not null primary key, name varchar(30), amount double, created timestamp)");
    sql.ExecuteImmediate(kFill);
    sql.ExecuteImmediate("create table bench_edit (id int not null primary key, name varchar(30))");
    sql.ExecuteImmediate(kFillEdit);
    Session->Commit();
    sql.SetSession(nullptr);

    OpenRaw();
    Exec("create table bench_rows (id int not null primary key, name varchar(30), amount double, created timestamp)");
    Exec(kFill);
    Exec("create table bench_edit (id int not null primary key, name varchar(30))");
    Exec(kFillEdit);
  }
};

World& TheWorld() {
  static World w;
  return w;
}

void BM_SqliteRows(benchmark::State& state) {
  World& w = TheWorld();
  int64_t rows = 0;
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
    rows += n;
  }
  state.SetItemsProcessed(rows);
}

void BM_StatementRows(benchmark::State& state) {
  World& w = TheWorld();
  qor::TAsaSQL sql;
  sql.SetSession(w.Session.get());
  sql.SetUniDirectional(false);
  int64_t rows = 0;
  for (auto _ : state) {
    int64_t n = 0;
    for (bool more = sql.OpenRead(kSelect, {}); more; more = sql.Next()) {
      benchmark::DoNotOptimize(sql.RecordBuffer[0]);
      ++n;
    }
    sql.Close();
    if (n != kRows) state.SkipWithError("row count");
    rows += n;
  }
  state.SetItemsProcessed(rows);
  sql.SetSession(nullptr);
}

void BM_DatasetRows(benchmark::State& state) {
  World& w = TheWorld();
  qor::TAsaDataset ds;
  ds.SetSession(w.Session.get());
  ds.GetSQL()->SetText(kSelect);
  int64_t rows = 0;
  for (auto _ : state) {
    ds.Open();
    host::TField* id = ds.Fields(0);
    host::TField* name = ds.Fields(1);
    host::TField* amount = ds.Fields(2);
    host::TField* created = ds.Fields(3);
    int64_t n = 0;
    for (ds.First(); !ds.GetEof(); ds.Next()) {
      benchmark::DoNotOptimize(id->GetAsInteger());
      benchmark::DoNotOptimize(name->GetAsString());
      benchmark::DoNotOptimize(amount->GetAsFloat());
      benchmark::DoNotOptimize(created->GetAsDateTime());
      ++n;
    }
    ds.Close();
    if (n != kRows) state.SkipWithError("row count");
    rows += n;
  }
  state.SetItemsProcessed(rows);
}

void BM_DatasetPost(benchmark::State& state) {
  World& w = TheWorld();
  qor::TAsaDataset ds;
  ds.SetSession(w.Session.get());
  ds.SetReadOnly(false);
  ds.GetSQL()->SetText("select id, name from bench_edit order by id");
  ds.Open();
  const int Row = static_cast<int>(state.range(0));
  int64_t k = 0;
  for (auto _ : state) {
    ds.SetRecNo(Row);
    ds.Edit();
    ds.Fields(1)->SetAsString("edit " + std::to_string(++k));
    ds.Post();
    if (ds.GetRecNo() != Row || ds.Fields(0)->GetAsInteger() != Row) state.SkipWithError("not back on the row");
  }
  state.SetItemsProcessed(state.iterations());
  ds.Close();
}

void BM_DatasetRefresh(benchmark::State& state) {
  World& w = TheWorld();
  qor::TAsaDataset ds;
  ds.SetSession(w.Session.get());
  ds.SetReadOnly(false);
  ds.GetSQL()->SetText("select id, name from bench_edit order by id");
  ds.Open();
  const int Row = static_cast<int>(state.range(0));
  ds.SetRecNo(Row);
  for (auto _ : state) {
    ds.Refresh();
    if (ds.GetRecNo() != Row) state.SkipWithError("not back on the row");
  }
  state.SetItemsProcessed(state.iterations());
  ds.Close();
}

void BM_SqliteUpdate(benchmark::State& state) {
  World& w = TheWorld();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(w.Raw, "update bench_edit set name = ? where id = ?", -1, &st, nullptr);
  int64_t k = 0;
  for (auto _ : state) {
    const std::string v = "edit " + std::to_string(++k);
    sqlite3_bind_text(st, 1, v.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, static_cast<int>(state.range(0)));
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_SqliteRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatementRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatasetRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteUpdate)->Arg(30000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatasetRefresh)->Arg(80000)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatasetPost)->Arg(30000)->Arg(80000)->Iterations(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
