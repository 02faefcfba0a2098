// Cost of the dataset framework per row: scrolling 1,000,000 in-memory rows
// with Next and reading three fields, against the subclass's own GetRecord
// loop reading the same three values straight from the record buffer. The
// difference is what the framework adds per row.
#include <benchmark/benchmark.h>

#include <cstring>

// The framework tests' in-memory dataset, from their test-support library.
#include "tests/host/MemDataSet.h"

namespace {

using namespace hosttest;

constexpr int kRows = 1000000;

class TBenchSet : public TMemDataSet {
 public:
  using TMemDataSet::AllocRecordBuffer;
  using TMemDataSet::FreeRecordBuffer;
  using TMemDataSet::GetRecord;
  using TMemDataSet::InternalFirst;
};

TBenchSet& Rows() {
  static TBenchSet* DS = [] {
    auto* D = new TBenchSet;
    D->SetColumns({{"ID", ftInteger}, {"AMOUNT", ftFloat}, {"NAME", ftString, 20}});
    for (int i = 0; i < kRows; ++i) D->AddRow({i, i * 0.5, "name" + std::to_string(i % 1000)});
    D->Open();
    return D;
  }();
  return *DS;
}

// The subclass alone: its GetRecord moving forward, values read from the
// buffer at their offsets (ID at 0, AMOUNT at 4, NAME at 12).
void RawGetRecordLoop(benchmark::State& State) {
  TBenchSet& DS = Rows();
  TRecordBuffer Buf = DS.AllocRecordBuffer();
  int64_t Sum = 0;
  for (auto _ : State) {
    DS.InternalFirst();
    int64_t N = 0;
    while (DS.GetRecord(Buf, gmNext, true) == grOK) {
      int32_t Id;
      double Amount;
      std::memcpy(&Id, Buf, 4);
      std::memcpy(&Amount, Buf + 4, 8);
      Sum += Id + static_cast<int64_t>(Amount) + static_cast<int64_t>(std::strlen(Buf + 12));
      ++N;
    }
    if (N != kRows) State.SkipWithError("wrong row count");
  }
  benchmark::DoNotOptimize(Sum);
  DS.FreeRecordBuffer(Buf);
  DS.CursorPosChanged();
  State.SetItemsProcessed(State.iterations() * kRows);
}

// The same rows through the framework: First, Next until Eof, three fields
// read through their field objects.
void DataSetNextLoop(benchmark::State& State) {
  TBenchSet& DS = Rows();
  TField* Id = DS.FieldByName("ID");
  TField* Amount = DS.FieldByName("AMOUNT");
  auto* Name = static_cast<TStringField*>(DS.FieldByName("NAME"));
  int64_t Sum = 0;
  std::string Text;
  for (auto _ : State) {
    int64_t N = 0;
    for (DS.First(); !DS.GetEof(); DS.Next()) {
      Name->GetValue(Text);
      Sum += Id->GetAsInteger() + static_cast<int64_t>(Amount->GetAsFloat()) + static_cast<int64_t>(Text.size());
      ++N;
    }
    if (N != kRows) State.SkipWithError("wrong row count");
  }
  benchmark::DoNotOptimize(Sum);
  State.SetItemsProcessed(State.iterations() * kRows);
}

// Navigation alone, to split the framework's share between Next and the
// three field reads.
void DataSetNextOnly(benchmark::State& State) {
  TBenchSet& DS = Rows();
  for (auto _ : State) {
    int64_t N = 0;
    for (DS.First(); !DS.GetEof(); DS.Next()) ++N;
    if (N != kRows) State.SkipWithError("wrong row count");
  }
  State.SetItemsProcessed(State.iterations() * kRows);
}

BENCHMARK(RawGetRecordLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(DataSetNextLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(DataSetNextOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
