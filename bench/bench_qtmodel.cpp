// The dataset model scrolled by a view from the top to the bottom of 200,000 rows, against the
// dataset's own First-to-Eof scan of the same open TAsaDataset, and raw SQLite in the same run.
//
//   SqliteRows            sqlite3_step and sqlite3_column_* on every column
//   DatasetScan           First to Eof, every field read through its TField (AsInteger, AsString ...)
//   ModelScroll/<seq>     a view's work: page after page of 40 rows, data() for every visible cell;
//                         seq 1: exact row counts (rows by record number), 0: rows learnt through
//                         fetchMore as the view reaches the bottom, as a view asks for them
// Painting is Qt's share and is left out: a view paints a page in the same time whatever its model.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "asa/QorAsa.h"
#include "asa/QorAsaDS.h"
#include "bench/BenchWorld.h"
#include "host/System.h"
#include "qt/QorDatasetModel.h"

namespace {

constexpr int kRows = 200000;
constexpr int kPage = 40;
const char* const kSelect = "select id, name, amount, created from bench_rows";
const char* const kFill =
    "insert into bench_rows with recursive n(i) as (select 1 union all select i + 1 from n where i < 200000) "
    "select i, 'name ' || i, i * 0.25, '2026-01-01 10:00:00' from n";

struct World : bench::TBenchWorld {
  World() : TBenchWorld("qor-bench-qt", "benchqt.db") {
    qor::TAsaSQL sql;
    sql.SetSession(Session.get());
    sql.SetWantExceptions(true);
    sql.ExecuteImmediate(
        "create table bench_rows (id int not null primary key, name varchar(30), amount double, created timestamp)");
    sql.ExecuteImmediate(kFill);
    Session->Commit();
    sql.SetSession(nullptr);

    OpenRaw();
    Exec("create table bench_rows (id int not null primary key, name varchar(30), amount double, created timestamp)");
    Exec(kFill);
  }
};

World& TheWorld() {
  static World w;
  return w;
}

// An open dataset on the rows, counting them exactly or not.
std::unique_ptr<qor::TAsaDataset> OpenRows(bool Sequenced) {
  World& w = TheWorld();
  w.Session->SetWantRowCounts(Sequenced);
  auto ds = std::make_unique<qor::TAsaDataset>();
  ds->SetSession(w.Session.get());
  ds->GetSQL()->SetText(kSelect);
  ds->Open();
  return ds;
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

void BM_DatasetScan(benchmark::State& state) {
  auto ds = OpenRows(true);
  host::TField* id = ds->Fields(0);
  host::TField* name = ds->Fields(1);
  host::TField* amount = ds->Fields(2);
  host::TField* created = ds->Fields(3);
  int64_t rows = 0;
  for (auto _ : state) {
    int64_t n = 0;
    for (ds->First(); !ds->GetEof(); ds->Next()) {
      benchmark::DoNotOptimize(id->GetAsInteger());
      benchmark::DoNotOptimize(name->GetAsString());
      benchmark::DoNotOptimize(amount->GetAsFloat());
      benchmark::DoNotOptimize(created->GetAsDateTime());
      ++n;
    }
    if (n != kRows) state.SkipWithError("row count");
    rows += n;
  }
  state.SetItemsProcessed(rows);
}

void BM_ModelScroll(benchmark::State& state) {
  const bool Sequenced = state.range(0) != 0;
  auto ds = OpenRows(Sequenced);
  int64_t rows = 0;
  for (auto _ : state) {
    // A fresh model: nothing read before the view scrolls.
    qor::TQuorDatasetModel model(ds.get());
    const int cols = model.columnCount();
    int top = 0;
    for (;;) {
      while (model.rowCount() < top + kPage && model.canFetchMore(QModelIndex())) model.fetchMore(QModelIndex());
      const int bottom = std::min(top + kPage, model.rowCount());
      if (top >= bottom) break;
      for (int r = top; r < bottom; ++r)
        for (int c = 0; c < cols; ++c) benchmark::DoNotOptimize(model.data(model.index(r, c), Qt::DisplayRole));
      top = bottom;
    }
    if (top != kRows) state.SkipWithError("row count");
    rows += top;
  }
  state.SetItemsProcessed(rows);
}

}  // namespace

BENCHMARK(BM_SqliteRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatasetScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelScroll)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
