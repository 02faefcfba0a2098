// TAsaSQL, cursor movement: block fetches forwards and backwards, positioning without data,
// re-reading the current row, copying the current row out of the block, trimming, and the
// cursor services (resume, explain, table name, immediate execution).
//
// The arithmetic rests on where the DBLIB cursor stands: after an array fetch on the last row it
// returned, after a positioning fetch on the row it names. With an empty block it stands on row
// RecNo (-1 before the first row, RecordCount after the last), with a filled one on the block's
// last row; every movement keeps it so. FetchedRows never exceeds the rows the block was
// allocated for, whatever SQLCOUNT says, so no copy leaves the block.
#include <algorithm>
#include <cstring>

#include "asa/AsaSQL.h"
#include "base/QorBlob.h"
#include "base/QorMessages.h"
#include "base/QorUtil.h"

namespace qor {

namespace {
constexpr int kAbsolute = 1;
constexpr int kRelative = 2;
constexpr int kCodeNotFound = 100;
constexpr int kCodeNoResultSet = 105;

// The row the DBLIB cursor stands on: the block's last row, or one beyond it (level 6 leaves it
// there after a block shorter than asked for); RecNo itself when the block is empty.
int64_t DblibRow(const TQuorSQL& S) {
  const bool OnLastRow = S.FetchedRows >= S.FetchCount || (S.FetchedRows > 0 && DblibVersion != 6);
  return static_cast<int64_t>(S.RecNo) + S.FetchedRows - S.FetchIndex - (OnLastRow ? 1 : 0);
}
}  // namespace

// ---- Block helpers. ---------------------------------------------------------------------------

void TAsaSQL::ClearBlock() {
  const int32_t Rows = std::clamp(FetchCount, 0, AllocatedFetchCount);
  if (FetchBuffer && RecordSize > 0) std::memset(FetchBuffer, 0, static_cast<size_t>(RecordSize) * Rows);
  if (FetchIndicators && IndicatorSize > 0)
    std::memset(FetchIndicators, 0xFF, static_cast<size_t>(IndicatorSize) * Rows);
}

void TAsaSQL::FetchArray(int Kind, int32_t Offset) {
  const int32_t Rows = std::clamp(FetchCount, 0, 0xFFFF);
  TDblib::dbpp_fetch_array(Ca(), CursorName, Kind, Offset, FetchSqlda, nullptr, 0, static_cast<uint16_t>(Rows));
  Checked();
}

void TAsaSQL::Position(int Kind, int32_t Offset) {
  TDblib::dbpp_fetch(Ca(), CursorName, Kind, Offset, nullptr, nullptr, 0);
  Checked();
}

void TAsaSQL::SetFetchedRows(int32_t Rows) {
  FetchedRows = std::clamp(Rows, 0, std::clamp(FetchCount, 0, AllocatedFetchCount));
}

void TAsaSQL::FetchEpilogue() {
  const int32_t Code = GetLastErrorCode();
  if (Code != kCodeNotFound) {
    SetFetchedRows(SqlCount());
    if (TrimFetched && Code >= 0) TrimFetchBuffer();
  } else {
    FetchedRows = 0;
  }
}

void TAsaSQL::ShrinkAfterOpen() {
  if (!FirstFetchPending) return;
  if (FetchedRows < FetchCount) FetchCount = FetchedRows;
  if (FetchCount < 1) FetchCount = 1;
  FirstFetchPending = false;
}

void TAsaSQL::ConvertFetchedBuffers() {
  const int32_t Index = std::clamp(FetchIndex, 0, std::max(AllocatedFetchCount - 1, 0));
  if (FetchBuffer && RecordBuffer && RecordSize > 0) {
    std::memcpy(RecordBuffer, FetchBuffer + static_cast<size_t>(Index) * RecordSize, RecordSize);
    std::memcpy(OldRecordBuffer, RecordBuffer, RecordSize);
  }
  if (FetchIndicators && Indicators && IndicatorSize > 0) {
    std::memcpy(Indicators, FetchIndicators + static_cast<size_t>(Index) * IndicatorSize, IndicatorSize);
    std::memcpy(OldIndicators, Indicators, IndicatorSize);
  }
  BlobManager->ClearBlobs();
}

void TAsaSQL::TrimFetchBuffer() {
  if (!FetchBuffer) return;
  for (TQuorFieldDef* Def : FieldDefs->GetList()) {
    if (Def->FieldType != qtString || Def->Size <= 0) continue;
    for (int32_t Row = 0; Row < FetchedRows; ++Row) {
      char* Text = reinterpret_cast<char*>(FetchBuffer) + static_cast<size_t>(Row) * RecordSize + Def->Offset;
      // A slot the server filled to the brim keeps its room for the terminator.
      if (strnlen(Text, Def->Size) == static_cast<size_t>(Def->Size)) Text[Def->Size - 1] = '\0';
      QorTrimTrailBlanks(Text);
    }
  }
}

// ---- Movement. --------------------------------------------------------------------------------

bool TAsaSQL::InternalFetchFirst() {
  ClearBlock();
  FetchArray(kAbsolute, 1);
  Bof = Eof = GetLastErrorCode() == kCodeNotFound;
  FetchEpilogue();
  ShrinkAfterOpen();
  FetchIndex = 0;
  ConvertFetchedBuffers();
  RecNo = FetchedRows > 0 ? 0 : -1;
  return FetchedRows > 0;
}

bool TAsaSQL::InternalFetchNext() {
  if (FetchIndex < FetchedRows - 1) {
    ++FetchIndex;
    ++RecNo;
  } else {
    ClearBlock();
    FetchArray(kRelative, 1);
    if (!Eof) ++RecNo;
    Eof = GetLastErrorCode() == kCodeNotFound;
    FetchEpilogue();
    if (FetchedRows > 0) Bof = false;
    ShrinkAfterOpen();
    FetchIndex = 0;
  }
  ConvertFetchedBuffers();
  return FetchedRows > 0;
}

bool TAsaSQL::First() {
  CheckOpened();
  return InternalFetchFirst();
}

bool TAsaSQL::Next() {
  CheckOpened();
  return InternalFetchNext();
}

bool TAsaSQL::Last() {
  CheckOpened();
  ClearBlock();
  FetchArray(kAbsolute, -FetchCount);
  // A result smaller than the block has no FetchCount-th row from the end: it is read whole.
  if (GetLastErrorCode() == kCodeNotFound) FetchArray(kAbsolute, 1);
  Bof = Eof = GetLastErrorCode() == kCodeNotFound;
  FetchEpilogue();
  FetchIndex = std::max(FetchedRows - 1, 0);
  ConvertFetchedBuffers();
  RecNo = FetchedRows > 0 ? RecordCount - 1 : RecordCount;
  return FetchedRows > 0;
}

bool TAsaSQL::Prev() {
  CheckOpened();
  if (FetchIndex > 0) {
    --FetchIndex;
    --RecNo;
  } else {
    const int32_t R = FetchedRows;
    // Counting back FetchCount rows from where the DBLIB cursor stands would run off the start
    // although a row lies before the current one (the current row is one of the first
    // FetchCount): the block is read from the first row instead, the wanted row at its place.
    const bool FromStart = RecNo >= 1 && DblibRow(*this) - FetchCount < 0;
    const int32_t Wanted = RecNo - 1;
    ClearBlock();
    if (!Bof) {
      FetchArray(FromStart ? kAbsolute : kRelative, FromStart ? 1 : -FetchCount);
      if (RecNo >= 0) --RecNo;  // before the first row is -1, however often one steps back
      Bof = GetLastErrorCode() == kCodeNotFound;
    }
    if (!Bof) {
      const int32_t S = SqlCount();
      const int32_t Index = FromStart ? Wanted : R >= FetchCount ? 0 : R > 0 ? S - R : S - 1;
      SetFetchedRows(S);
      FetchIndex = std::clamp(Index, 0, std::max(FetchedRows - 1, 0));
      if (TrimFetched && GetLastErrorCode() >= 0) TrimFetchBuffer();
    } else {
      FetchIndex = 0;
      FetchedRows = 0;
    }
    if (FetchedRows > 0) Eof = false;
  }
  ConvertFetchedBuffers();
  return FetchedRows > 0;
}

bool TAsaSQL::Curr() {
  CheckOpened();
  if (FetchCount > 1 && FetchedRows >= 1)
    MoveTo(RecNo);  // stands the DBLIB cursor on the current row
  else
    ClearBlock();
  FetchArray(kRelative, 0);
  const int32_t Code = GetLastErrorCode();
  if (Code != kCodeNotFound) {
    SetFetchedRows(SqlCount());
    if (FetchedRows < FetchCount) FetchCount = FetchedRows;
    if (FetchCount < 1) FetchCount = 1;
    if (TrimFetched && Code >= 0) TrimFetchBuffer();
  } else {
    FetchedRows = 0;
  }
  FetchIndex = 0;
  ConvertFetchedBuffers();
  return FetchedRows > 0;
}

bool TAsaSQL::InternalMoveToFirst() {
  Position(kAbsolute, 1);
  Eof = GetLastErrorCode() == kCodeNotFound;
  if (!Eof) {
    Position(kRelative, -1);
    Bof = GetLastErrorCode() == kCodeNotFound;
  } else {
    Bof = true;  // an empty result: before the first row is after the last one too
  }
  FetchIndex = 0;
  FetchedRows = 0;
  ConvertFetchedBuffers();
  RecNo = -1;
  return GetLastErrorCode() >= 0;
}

bool TAsaSQL::InternalMoveToLast() {
  Position(kAbsolute, -1);
  Bof = GetLastErrorCode() == kCodeNotFound;
  if (!Bof) {
    Position(kRelative, 1);
    Eof = GetLastErrorCode() == kCodeNotFound;
  } else {
    Eof = true;  // an empty result
  }
  FetchIndex = 0;
  FetchedRows = 0;
  ConvertFetchedBuffers();
  RecNo = RecordCount;
  return GetLastErrorCode() >= 0;
}

bool TAsaSQL::InternalMoveTo(int32_t N) {
  const int64_t P = DblibRow(*this);
  const int32_t Delta = static_cast<int32_t>(std::clamp<int64_t>(N - P, INT32_MIN, INT32_MAX));
  Position(kRelative, Delta);
  const int32_t Code = GetLastErrorCode();
  if (Code == kCodeNotFound) {
    // A row DBLIB does not find lies before the first row when its number is negative and after
    // the last one otherwise; on an empty result both ends are the same place, so the side
    // DBLIB fell off would not tell.
    if (N < 0) return InternalMoveToFirst();
    return InternalMoveToLast();
  }
  if (Code < 0) return false;
  Bof = false;
  Eof = false;
  FetchIndex = 0;
  FetchedRows = 0;
  ConvertFetchedBuffers();
  RecNo = N;
  return true;
}

// ---- Cursor services. -------------------------------------------------------------------------

bool TAsaSQL::Resume() {
  CheckOpened();
  TDblib::dbpp_resume(Ca(), CursorName);
  RefreshRecordCount();
  Checked();
  const int32_t Code = GetLastErrorCode();
  if (Code < 0 || Code == kCodeNoResultSet) {
    StillInProc = false;
    return false;
  }
  FetchIndex = 0;
  FetchedRows = 0;
  RecNo = -1;
  Bof = false;
  Eof = false;
  return InternalDescribeOpen(ReadOnly) && InternalFetchNext();
}

std::string TAsaSQL::GetTableName() {
  constexpr int16_t kNameRoom = 128;
  std::string Result;
  if (CursorOpened && DblibVersion > 4) {
    SQLDA* N = TDblib::alloc_sqlda_noind(1);
    if (N) {
      SqlVar(N, 0).sqltype = DT_STRING;
      SqlVar(N, 0).sqllen = kNameRoom;
      N->sqld = N->sqln;
      if (!TDblib::fill_sqlda(N)) {
        TDblib::free_sqlda_noind(N);
      } else {
        TAsaSqldaGuard Names(TAsaSqldaGuard::skFilled, N);
        TDblib::dbpp_describe_names(Ca(), nullptr, nullptr, nullptr, CursorName, N, 5, 2);
        const char* Text = static_cast<const char*>(SqlVar(N, 0).sqldata);
        if (Ca()->sqlcode == 0 && Text) Result.assign(Text, strnlen(Text, kNameRoom));
      }
    }
  }
  if (Result.empty()) Result = TQuorSQL::GetTableName();
  return Result;
}

std::string TAsaSQL::Explain() {
  constexpr int16_t kPlanRoom = 300;
  std::string Result;
  CheckOpened();
  TAsaSqldaGuard D(TAsaSqldaGuard::skIndicators, TDblib::alloc_sqlda(1));
  if (!D.Get()) return Result;
  char Plan[kPlanRoom + 1] = {};
  SqlVar(D.Get(), 0).sqltype = DT_STRING;
  SqlVar(D.Get(), 0).sqllen = kPlanRoom;
  SqlVar(D.Get(), 0).sqldata = Plan;
  D->sqld = D->sqln;
  TDblib::dbpp_explain(Ca(), CursorName, nullptr, D.Get());
  if (Checked()) Result.assign(Plan, strnlen(Plan, kPlanRoom));
  SqlVar(D.Get(), 0).sqldata = nullptr;  // the plan buffer is ours, not DBLIB's
  return Result;
}

bool TAsaSQL::ExecuteImmediate(const std::string& SQL) {
  if (SQL.find('\0') != std::string::npos)  // the library would run the text cut at the zero
    RaiseLastError("The statement text holds a zero character; nothing was sent to the database", 0);
  NeedLibrary();
  TDblib::dbpp_execute_imm(Ca(), SQL.c_str(), 2);
  SetRowsProcessed(SqlCount());
  const bool Result = Checked();
  InternalAutoCommit();
  return Result;
}

}  // namespace qor
