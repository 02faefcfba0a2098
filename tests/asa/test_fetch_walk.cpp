// Random walks of cursor movements on the real DBLIB, checked step by step against a model of a
// result of N rows: what each movement returns, RecNo, Bof, Eof and the current row. A walk that
// goes wrong reports its seed and the movements up to the fault, so it can be replayed.
//
// The model: rows 0..N-1 hold i = row number and s = 'row ' || i. RecNo is -1 before the first
// row and N after the last; Bof and Eof are set by a movement that ran off that end and cleared
// by one that lands on a row; a positioning move leaves no current row (every column null).
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <tuple>

#include "tests/asa/test_sql_db.h"

namespace qor {
namespace {

using testing::SqlDatabase;

enum TWalkCursor { wcStatic, wcFixedScroll, wcInsensitive, wcUnique, wcForUpdate, wcStream };

const char* CursorName(TWalkCursor C) {
  switch (C) {
    case wcStatic: return "Static";
    case wcFixedScroll: return "FixedScroll";
    case wcInsensitive: return "Insensitive";
    case wcUnique: return "Unique";
    case wcForUpdate: return "ForUpdate";
    case wcStream: return "Stream";
  }
  return "?";
}

struct TModel {
  int N = 0;
  int RecNo = -1;
  bool Bof = false;
  bool Eof = false;
  bool Row = false;   // a current row exists (the last movement returned true)
  bool Moved = true;  // false right after an open without a fetch: the row buffer is not read yet

  bool Valid(int R) const { return R >= 0 && R < N; }
  bool Land(int R) {
    RecNo = R;
    Bof = Eof = false;
    return Row = true;
  }
  bool Open() {
    RecNo = -1;
    Bof = Eof = false;
    Row = Moved = false;
    return true;
  }
  bool First() {
    if (N > 0) return Land(0);
    RecNo = -1;
    Bof = Eof = true;
    return Row = false;
  }
  bool Last() {
    if (N > 0) return Land(N - 1);
    RecNo = N;
    Bof = Eof = true;
    return Row = false;
  }
  bool Next() {
    if (Valid(RecNo + 1)) return Land(RecNo + 1);
    if (!Eof) RecNo = std::min(RecNo + 1, N);
    Eof = true;
    return Row = false;
  }
  bool Prev() {
    if (Valid(RecNo - 1)) return Land(RecNo - 1);
    if (!Bof) RecNo = std::max(RecNo - 1, -1);
    Bof = true;
    return Row = false;
  }
  bool Curr() { return Row = Valid(RecNo); }
  bool MoveToFirst() {
    RecNo = -1;
    Bof = true;
    Eof = N == 0;
    Row = false;
    return true;
  }
  bool MoveToLast() {
    RecNo = N;
    Bof = N == 0;
    Eof = true;
    Row = false;
    return true;
  }
  bool MoveTo(int R) {
    if (R < 0) return MoveToFirst();
    if (R >= N) return MoveToLast();
    Land(R);
    Row = false;
    return true;
  }
};

// (cursor kind, MaxFetchCount)
class FetchWalk : public SqlDatabase, public ::testing::WithParamInterface<std::tuple<TWalkCursor, int>> {
 protected:
  static constexpr int kSizes[] = {0, 1, 7, 25, 26, 60};
  static constexpr int kSeeds = 6;
  static constexpr int kSteps = 160;

  void SetUp() override {
    SqlDatabase::SetUp();
    for (int n : kSizes) {
      const std::string t = "w" + std::to_string(n);
      const std::string create = "create table " + t + " (i int not null primary key, s varchar(20))";
      Exec({create.c_str()});
      if (n > 0) {
        const std::string fill = "insert into " + t +
                                 " with recursive k(i) as (select 0 union all select i + 1 from k where i < " +
                                 std::to_string(n - 1) + ") select i, 'row ' || i from k";
        Exec({fill.c_str()});
      }
    }
  }

  bool OpenCursor(int N, bool FirstFetch) {
    const TWalkCursor kind = std::get<0>(GetParam());
    Sql->SetMaxFetchCount(std::get<1>(GetParam()));
    Sql->SetUniDirectional(kind == wcStream);
    switch (kind) {
      case wcFixedScroll: Sql->SetCursorType(actFixedScroll); break;
      case wcInsensitive: Sql->SetCursorType(actInsensitive); break;
      case wcUnique: Sql->SetCursorType(actUnique); break;
      default: Sql->SetCursorType(actDefault); break;
    }
    const std::string text = "select i, s from w" + std::to_string(N) + " order by i";
    const bool update = kind == wcForUpdate;
    if (FirstFetch) return update ? Sql->OpenWrite(text, {}) : Sql->OpenRead(text, {});
    return Sql->Open(text, {}, !update);
  }

  // Compares the statement with the model; empty when they agree.
  std::string Disagreement(const TModel& M, bool Got, bool Want) {
    std::ostringstream out;
    if (Got != Want) out << " result " << Got << " want " << Want << ";";
    if (Sql->RecNo != M.RecNo) out << " RecNo " << Sql->RecNo << " want " << M.RecNo << ";";
    if (Sql->Bof != M.Bof) out << " Bof " << Sql->Bof << " want " << M.Bof << ";";
    if (Sql->Eof != M.Eof) out << " Eof " << Sql->Eof << " want " << M.Eof << ";";
    const bool null = Sql->IsFieldNull(host::Variant("i"));
    const int i = host::VarToInt(Sql->GetFieldValue(host::Variant("i")));
    if (M.Row) {
      const std::string s = host::VarToStr(Sql->GetFieldValue(host::Variant("s")));
      if (null || i != M.RecNo || s != "row " + std::to_string(M.RecNo))
        out << " row i=" << (null ? std::string("null") : std::to_string(i)) << " s='" << s << "' want row " << M.RecNo
            << ";";
    } else if (M.Moved && (!null || !Sql->IsFieldNull(host::Variant("s")))) {
      out << " row i=" << i << " want no current row;";
    }
    return out.str();
  }

  // Opens the result of N rows, with the first fetch when FirstFetch is set, in model and cursor.
  std::string Start(TModel& M, int N, bool FirstFetch, bool& Got, bool& Want) {
    M = TModel();
    M.N = N;
    // A forward-only cursor reads its first row with Next, a scrollable one with First.
    const bool forward = std::get<0>(GetParam()) == wcStream;
    Want = M.Open();
    if (FirstFetch) Want = forward ? M.Next() : M.First();
    Got = OpenCursor(N, FirstFetch);
    if (!FirstFetch) Got = Sql->CursorOpened;
    if (Sql->RecordCount != N) return ": RecordCount " + std::to_string(Sql->RecordCount);
    return {};
  }

  // One movement by name ("Next", "MoveTo(3)" ...) on model and cursor.
  void Step(TModel& M, const std::string& Op, bool& Got, bool& Want) {
    M.Moved = true;
    if (Op == "Next")
      Want = M.Next(), Got = Sql->Next();
    else if (Op == "Prev")
      Want = M.Prev(), Got = Sql->Prev();
    else if (Op == "Curr")
      Want = M.Curr(), Got = Sql->Curr();
    else if (Op == "First")
      Want = M.First(), Got = Sql->First();
    else if (Op == "Last")
      Want = M.Last(), Got = Sql->Last();
    else if (Op == "MoveToFirst")
      Want = M.MoveToFirst(), Got = Sql->MoveToFirst();
    else if (Op == "MoveToLast")
      Want = M.MoveToLast(), Got = Sql->MoveToLast();
    else if (Op.rfind("MoveTo(", 0) == 0) {
      const int target = std::stoi(Op.substr(7));
      Want = M.MoveTo(target), Got = Sql->MoveTo(target);
    } else {
      FAIL() << "no movement " << Op;
    }
  }

  // Runs "Open|OpenRead op op ..." on N rows; the first disagreement with the movements that led
  // to it, or empty.
  std::string Replay(int N, const std::string& Sequence) {
    std::istringstream in(Sequence);
    std::string op, trace;
    in >> op;
    TModel m;
    bool got = false, want = false;
    trace = op;
    if (std::string d = Start(m, N, op == "OpenRead", got, want); !d.empty()) return trace + d;
    for (;;) {
      if (std::string d = Disagreement(m, got, want); !d.empty()) return trace + " ->" + d;
      if (!(in >> op)) return {};
      trace += " " + op;
      Step(m, op, got, want);
    }
  }

  // A seeded random walk of kSteps movements, written as the sequence Replay runs.
  std::string RandomSequence(int N, unsigned Seed) {
    static const char* const kMoves[] = {"Next", "Next", "Next", "Next", "Next",  "Prev", "Prev",        "Prev",
                                         "Prev", "Prev", "Curr", "Curr", "First", "Last", "MoveToFirst", "MoveToLast"};
    std::mt19937 rng(Seed);
    auto pick = [&](int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(rng); };
    const int block = std::max(std::get<1>(GetParam()), 1);
    std::string out = Seed % 2 == 0 ? "OpenRead" : "Open";
    for (int step = 0; step < kSteps; ++step) {
      const int op = pick(0, 19);
      if (op < 16) {
        out += std::string(" ") + kMoves[op];
        continue;
      }
      // Targets near the ends and inside the first block are where the arithmetic is tight.
      int target;
      switch (pick(0, 3)) {
        case 0: target = pick(-2, N + 2); break;
        case 1: target = pick(0, block); break;
        case 2: target = N - pick(-1, block); break;
        default: target = pick(0, std::max(N - 1, 0)); break;
      }
      out += " MoveTo(" + std::to_string(target) + ")";
    }
    return out;
  }
};

TEST_P(FetchWalk, EveryMovementAgreesWithTheModelOfTheResult) {
  for (int n : kSizes) {
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
      const unsigned s = seed * 7919u + static_cast<unsigned>(n);
      const std::string fault = Replay(n, RandomSequence(n, s));
      Sql->Close();
      if (!fault.empty()) {
        ADD_FAILURE() << "N=" << n << " seed=" << s << ": " << fault;
        break;  // one report per size is enough to replay it
      }
    }
  }
}

// Walks that once went wrong, kept as they were found.
TEST_P(FetchWalk, SequencesThatOnceLostTheirPlaceAgreeWithTheModel) {
  struct TCase {
    int N;
    const char* Sequence;
  };
  static const TCase kCases[] = {
      // Prev right after MoveTo into the first block counted back past the first row.
      {60, "OpenRead MoveTo(3) Prev Prev MoveTo(9) Curr Prev Next"},
      {26, "OpenRead MoveTo(1) Prev Prev Next MoveTo(20) Curr"},
      {7, "OpenRead MoveTo(4) Prev MoveTo(2) Curr Next"},
      // The same after a short block read forward from there.
      {25, "OpenRead MoveTo(10) Next Prev MoveTo(12) Curr"},
      // Prev before any fetch stepped below -1.
      {7, "Open Prev Next Prev Prev Next"},
      // Last before any fetch, on a result smaller than the block.
      {7, "Open Last Prev Curr MoveTo(2) Next"},
      // An empty result: both ends are one place.
      {0, "OpenRead MoveTo(-1) MoveTo(0) Next Prev MoveToLast MoveTo(0) Next MoveToFirst Prev Last Curr"},
      {0, "Open MoveToLast Next Prev MoveTo(0) Curr"},
      {1, "OpenRead MoveTo(0) Prev Next Next Prev Prev MoveToLast Prev Curr"},
  };
  for (const TCase& c : kCases) {
    const std::string fault = Replay(c.N, c.Sequence);
    Sql->Close();
    EXPECT_EQ(fault, "") << "N=" << c.N << ": " << c.Sequence;
  }
}

INSTANTIATE_TEST_SUITE_P(Cursors, FetchWalk,
                         ::testing::Combine(::testing::Values(wcStatic, wcFixedScroll, wcInsensitive, wcUnique,
                                                              wcForUpdate, wcStream),
                                            ::testing::Values(1, 2, 5, 25)),
                         [](const ::testing::TestParamInfo<FetchWalk::ParamType>& Info) {
                           return std::string(CursorName(std::get<0>(Info.param))) + "_Block" +
                                  std::to_string(std::get<1>(Info.param));
                         });

}  // namespace
}  // namespace qor
