// A blob field of 8 MiB through TAsaDataset's blob stream against the raw SQLite C API in the
// same run, so the figures read as ratios to the physical limit.
//
//   SqliteBlobRoundTrip   UPDATE of the 8 MiB value by key (bound, committed), then SELECT of it
//                         copied into a buffer
//   DatasetBlobRoundTrip  the same through a TAsaDataset: Edit, CreateBlobStream(bmWrite) and the
//                         value written, Post (committed), then the row read again from the
//                         server through CreateBlobStream(bmRead) into a buffer
//   SqliteBlobWrite, DatasetBlobWrite   the writing half alone
//   SqliteBlobRead, DatasetBlobRead     the reading half alone (the dataset moves off the row and
//                         back, so the value comes from the server each time)
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "asa/QorAsa.h"
#include "asa/QorAsaDS.h"
#include "bench/BenchWorld.h"
#include "host/System.h"

namespace {

constexpr size_t kBytes = 8u << 20;

std::vector<uint8_t> Pattern() {
  std::vector<uint8_t> v(kBytes);
  uint32_t x = 2463534242u;
  for (auto& b : v) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return v;
}

struct World : bench::TBenchWorld {
  std::vector<uint8_t> Value = Pattern();

  World() : TBenchWorld("qor-bench-blob", "benchblob.db") {
    qor::TAsaSQL sql;
    sql.SetSession(Session.get());
    sql.SetWantExceptions(true);
    sql.ExecuteImmediate("create table blobs (id int not null primary key, data long binary)");
    sql.ExecuteImmediate("insert into blobs values (1, null)");
    sql.ExecuteImmediate("insert into blobs values (2, null)");
    Session->Commit();
    sql.SetSession(nullptr);

    OpenRaw();
    Exec("create table blobs (id int not null primary key, data blob)");
    Exec("insert into blobs values (1, null)");
    Exec("insert into blobs values (2, null)");
  }
};

World& TheWorld() {
  static World w;
  return w;
}

// ---- Raw SQLite. ----

struct RawStatements {
  sqlite3_stmt* Update = nullptr;
  sqlite3_stmt* Select = nullptr;
  explicit RawStatements(sqlite3* Db) {
    sqlite3_prepare_v2(Db, "update blobs set data = ? where id = 1", -1, &Update, nullptr);
    sqlite3_prepare_v2(Db, "select data from blobs where id = 1", -1, &Select, nullptr);
  }
  ~RawStatements() {
    sqlite3_finalize(Update);
    sqlite3_finalize(Select);
  }
  bool Write(const std::vector<uint8_t>& V) {
    sqlite3_bind_blob(Update, 1, V.data(), static_cast<int>(V.size()), SQLITE_STATIC);
    const bool ok = sqlite3_step(Update) == SQLITE_DONE;
    sqlite3_reset(Update);
    return ok;
  }
  size_t Read(std::vector<uint8_t>& Out) {
    size_t n = 0;
    if (sqlite3_step(Select) == SQLITE_ROW) {
      const void* p = sqlite3_column_blob(Select, 0);
      n = static_cast<size_t>(sqlite3_column_bytes(Select, 0));
      Out.resize(n);
      if (n) std::memcpy(Out.data(), p, n);
    }
    sqlite3_reset(Select);
    return n;
  }
};

void BM_SqliteBlobRoundTrip(benchmark::State& state) {
  World& w = TheWorld();
  RawStatements raw(w.Raw);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (!raw.Write(w.Value)) state.SkipWithError("update");
    if (raw.Read(out) != kBytes) state.SkipWithError("size");
  }
  if (out != w.Value) state.SkipWithError("content");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes * 2));
}

void BM_SqliteBlobWrite(benchmark::State& state) {
  World& w = TheWorld();
  RawStatements raw(w.Raw);
  for (auto _ : state)
    if (!raw.Write(w.Value)) state.SkipWithError("update");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_SqliteBlobRead(benchmark::State& state) {
  World& w = TheWorld();
  RawStatements raw(w.Raw);
  raw.Write(w.Value);
  std::vector<uint8_t> out;
  for (auto _ : state)
    if (raw.Read(out) != kBytes) state.SkipWithError("size");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

// ---- Through the dataset. ----

struct Blobs {
  qor::TAsaDataset Ds;
  host::TField* Data = nullptr;
  explicit Blobs(World& W) {
    Ds.SetSession(W.Session.get());
    Ds.SetReadOnly(false);
    Ds.GetSQL()->SetText("select id, data from blobs order by id");
    Ds.Open();
    Data = Ds.FieldByName("data");
  }
  ~Blobs() { Ds.Close(); }
  void Write(const std::vector<uint8_t>& V) {
    Ds.First();
    Ds.Edit();
    {
      auto S = Ds.CreateBlobStream(Data, host::bmWrite);
      S->WriteBuffer(V.data(), static_cast<int64_t>(V.size()));
    }
    Ds.Post();
  }
  size_t Read(std::vector<uint8_t>& Out) {
    // Off the row and back: the value is the server's again, not the one held.
    Ds.Last();
    Ds.First();
    auto S = Ds.CreateBlobStream(Data, host::bmRead);
    const int64_t n = S->GetSize();
    Out.resize(static_cast<size_t>(n));
    if (n) S->ReadBuffer(Out.data(), n);
    return static_cast<size_t>(n);
  }
};

void BM_DatasetBlobRoundTrip(benchmark::State& state) {
  World& w = TheWorld();
  Blobs b(w);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    b.Write(w.Value);
    if (b.Read(out) != kBytes) state.SkipWithError("size");
  }
  if (out != w.Value) state.SkipWithError("content");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes * 2));
}

void BM_DatasetBlobWrite(benchmark::State& state) {
  World& w = TheWorld();
  Blobs b(w);
  for (auto _ : state) b.Write(w.Value);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_DatasetBlobRead(benchmark::State& state) {
  World& w = TheWorld();
  Blobs b(w);
  b.Write(w.Value);
  std::vector<uint8_t> out;
  for (auto _ : state)
    if (b.Read(out) != kBytes) state.SkipWithError("size");
  if (out != w.Value) state.SkipWithError("content");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

}  // namespace

BENCHMARK(BM_SqliteBlobRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatasetBlobRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteBlobWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatasetBlobWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteBlobRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatasetBlobRead)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
