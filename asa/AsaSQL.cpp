// TAsaSQL, the statement side: prepare, describe with the SQL Anywhere type mapping, the fetch
// descriptor pointing into the block, declare and open with cursor kind and isolation, close,
// execute and unprepare. Every DBLIB call goes through TDblib on the session's SQLCA in use and
// is judged by the session's Check with raise = WantExceptions.
#include "asa/AsaSQL.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "asa/AsaBlobStream.h"
#include "base/QorBlob.h"
#include "base/QorMessages.h"
#include "host/Streaming.h"

namespace qor {

// The atUnchanged given here equals the value the constructor sets, so change the two together.
// The isolation names stand in the order on which the arithmetic in InternalOpen relies.
HOST_REGISTER_CLASS(TAsaSQL, TQuorSQL) {
  cls.Enum("CursorType", &TAsaSQL::GetCursorType, &TAsaSQL::SetCursorType,
           {"actDefault", "actFixedScroll", "actInsensitive", "actUnique"});
  cls.Enum("TransIsolation", &TAsaSQL::GetTransIsolation, &TAsaSQL::SetTransIsolation,
           {"atUnchanged", "atReadUncommitted", "atReadCommitted", "atReapeatableRead", "atSerializable"}, atUnchanged);
  cls.Boolean("UniDirectional", &TQuorSQL::GetUniDirectional, &TQuorSQL::SetUniDirectional);
  cls.Boolean("WantExceptions", &TQuorSQL::GetWantExceptions, &TQuorSQL::SetWantExceptions, false);
}

namespace {

// Largest variable count of one descriptor: sqln is a signed 16-bit count.
constexpr int32_t kMaxSqlVars = 0x7FFF;
// Widest value a 16-bit sqllen can describe for a binary slot (length word + bytes).
constexpr int32_t kMaxBinaryBytes = 32765;
// Strings up to this length live in the row slot, wider ones become memo columns.
// InternalInitFieldDef and InternalDescribeOpen both use the limit and must agree, or a wide
// string would be fetched in blocks of several rows.
constexpr int32_t kMaxShortString = 8192;

}  // namespace

// Each way of allocating a descriptor has its own release call, and mixing them corrupts or leaks
// memory. A null descriptor is accepted.
void TAsaSqldaGuard::Free(TKind Kind, SQLDA* D) {
  if (!D) return;
  switch (Kind) {
    case skIndicators: TDblib::free_sqlda(D); break;
    case skNoIndicators: TDblib::free_sqlda_noind(D); break;
    case skFilled: TDblib::free_filled_sqlda(D); break;
  }
}

TAsaSQL::TAsaSQL(host::TComponent* AOwner) : TQuorSQL(AOwner) { TransIsolation = atUnchanged; }

// The base destructor cannot reach these overrides, so both sides are unprepared here.
TAsaSQL::~TAsaSQL() {
  // Comes first because InternalClose fires neither BeforeClose nor AfterClose once the component
  // is being destroyed.
  Destroying();
  try {
    UnprepareOpen();
    UnprepareExecute();
  } catch (...) {
    // nothing may escape a destructor
  }
  // Repeated here for the case that one of the unprepare calls above threw before it released its
  // descriptors.
  TAsaSqldaGuard::Release(TAsaSqldaGuard::skNoIndicators, FetchSqlda);
  TAsaSqldaGuard::Release(TAsaSqldaGuard::skIndicators, CursorSqlda);
  TAsaSqldaGuard::Release(TAsaSqldaGuard::skIndicators, ExecSqlda);
  TAsaSqldaGuard::Release(TAsaSqldaGuard::skIndicators, ExecOutSqlda);
}

// ---- Session access. --------------------------------------------------------------------------

TAsaSession* TAsaSQL::AsaSession() {
  TQuorSession* S = GetSession();
  // Every DBLIB call asks: the exact class is answered without the cost of a dynamic_cast.
  if (S && typeid(*S) == typeid(TAsaSession)) return static_cast<TAsaSession*>(S);
  // Classes derived from TAsaSession are accepted by this slower test. A null session or one of
  // another kind raises, so Ca and Pool can use the result without a check.
  auto* A = dynamic_cast<TAsaSession*>(S);
  if (!A) throw EAsaException(QorLoadStr(QUOR_ERR_SESS_NIL), 0, 0);
  return A;
}

SQLCA* TAsaSQL::Ca() { return AsaSession()->GetSqlcaInUse(); }
TAsaStatementPool& TAsaSQL::Pool() { return *AsaSession()->GetStatementPool(); }
// Failure shows as false or as an exception, depending on WantExceptions. Callers that hold
// resources must clean up on both paths, as InternalPrepareOpen does.
bool TAsaSQL::Checked() { return Check(nullptr, 0, 0, WantExceptions); }
// Every DBLIB call on the same SQLCA may overwrite this count, so read it before making the next
// one.
int32_t TAsaSQL::SqlCount() { return Ca()->sqlerrd[2]; }

[[noreturn]] void TAsaSQL::RaiseAsa(int32_t MessageId) { RaiseLastError<EAsaException>(QorLoadStr(MessageId), 0); }

void TAsaSQL::CheckOpened() {
  if (!CursorOpened) RaiseAsa(QUOR_ERR_CURS_NOT_OPENED);
}

void TAsaSQL::CheckWritable() {
  if (ReadOnly) RaiseAsa(QUOR_ERR_CURS_READ_ONLY);
}

void TAsaSQL::NeedLibrary() { InternalLibraryHandleNeeded(); }

// ---- Type mapping. ----------------------------------------------------------------------------

bool TAsaSQL::InternalInitFieldDef(TQuorFieldDefs* Defs, int32_t Index, void* Descriptor, int32_t LongSize) {
  // Reads the server's description of one variable and then overwrites its type and length with
  // the form to fetch. A second pass over the same variable would take the fetch form for the
  // column's own type, so describe again first.
  sqlvar& V = SqlVar(static_cast<SQLDA*>(Descriptor), Index);
  // A name that fills the array has no closing zero, hence the bounded length.
  const std::string Name(V.sqlname.data, strnlen(V.sqlname.data, sizeof V.sqlname.data));
  const bool Nulls = (V.sqltype & DT_NULLS_ALLOWED) != 0;
  const int16_t Len = V.sqllen;
  TQuorFieldTypes Type = qtUnknown;
  int32_t Fetch = 0, Size = 0, Length = 0, Decimals = 0;
  switch (V.sqltype & DT_TYPES) {
    case DT_DATE: Type = qtDate, Fetch = DT_TIMESTAMP_STRUCT, Size = 14, Length = 10; break;
    case DT_TIME: Type = qtTime, Fetch = DT_TIMESTAMP_STRUCT, Size = 14, Length = 8; break;
    case DT_TIMESTAMP_STRUCT:
    case DT_TIMESTAMP: Type = qtDateTime, Fetch = DT_TIMESTAMP_STRUCT, Size = 14, Length = 19; break;
    case DT_VARCHAR:
    case DT_FIXCHAR:
    case DT_STRING:
      if (Len <= kMaxShortString) {
        // A negative length described by the server is no room at all, not a negative slot.
        const int32_t Chars = std::max<int32_t>(Len, 0);
        // The slot has one byte more than the text for the closing zero: VARCHAR(20) gets Size 21
        // and Length 20.
        Type = qtString, Fetch = DT_STRING, Size = Chars + 1, Length = Chars;
      } else {
        Type = qtMemo, Fetch = DT_STRING, Size = LongSize;
      }
      break;
    case DT_LONGVARCHAR: Type = qtMemo, Fetch = DT_STRING, Size = LongSize; break;
    // BIGINT comes as the 64-bit integer itself: a double keeps only 53 bits. UNSIGNED BIGINT
    // can exceed the signed range, so it stays a double.
    case DT_BIGINT: Type = qtLargeInt, Fetch = DT_BIGINT, Size = 8, Length = 19; break;
    case DT_DOUBLE:
    case DT_FLOAT:
    case DT_UNSBIGINT: Type = qtFloat, Fetch = DT_DOUBLE, Size = 8, Length = 10; break;
    case DT_DECIMAL:
      // For DECIMAL the length field is packed, with the decimals in the high byte: 0x040A gives
      // 4. The unsigned cast keeps a high bit from being extended as a sign.
      Decimals = (static_cast<uint16_t>(Len) >> 8) & 0xFF;
      // Four decimals make a currency field, any other number a float. Both are fetched as a
      // double.
      Type = Decimals == 4 ? qtCurrency : qtFloat, Fetch = DT_DOUBLE, Size = 8, Length = 10;
      break;
    case DT_INT:
    case DT_SMALLINT:
    case DT_TINYINT:
    case DT_UNSINT:
    case DT_UNSSMALLINT: Type = qtInteger, Fetch = DT_INT, Size = 4, Length = 10; break;
    case DT_BINARY: {
      // Wider binaries cannot be described by a 16-bit slot length: they are cut to fit.
      const int32_t Bytes = std::clamp<int32_t>(Len, 0, kMaxBinaryBytes);
      // Two bytes precede the data as length word, so BINARY(16) takes 18 bytes. With the clamp
      // above the largest slot is 32767, which just fits sqllen.
      Type = qtBinary, Fetch = DT_BINARY, Size = Bytes + 2, Length = Bytes;
      break;
    }
    case DT_LONGBINARY: Type = qtBlob, Fetch = DT_STRING, Size = LongSize; break;
    case DT_BIT: Type = qtBoolean, Fetch = DT_BIT, Size = 1, Length = 5; break;
    // An unlisted type keeps qtUnknown and Size 0: it takes no room in the row, and GetFieldData
    // returns null for it.
    default: break;
  }
  // DBLIB converts to the type written here at each fetch. The nullable bit is carried over from
  // the description.
  V.sqltype = static_cast<int16_t>(Fetch | (V.sqltype & DT_NULLS_ALLOWED));
  V.sqllen = static_cast<int16_t>(Size);
  InternalAddFieldDef(Defs, Name, Type, Fetch, Size, Length, Decimals, Nulls, kiRegularField);
  return true;
}

// ---- Prepare and describe. --------------------------------------------------------------------

bool TAsaSQL::InternalPrepare(const std::string& SQL) {
  bool Result = InternalPrepareOpen(SQL);
  if (Result) {
    // One DBLIB statement serves both sides. The base version is called by its qualified name so
    // that this class's InternalPrepareExecute does not prepare the text again. DropSide
    // recognises the sharing by the equal numbers.
    ExecStatement = CursorStatement;
    Result = TQuorSQL::InternalPrepareExecute(SQL);
  }
  return Result;
}

bool TAsaSQL::InternalPrepareOpen(const std::string& SQL) {
  bool Result = false;
  NeedLibrary();
  VariableResult = false;
  CursorStatement = static_cast<int16_t>(Pool().Next());
  TDblib::dbpp_prepare(Ca(), nullptr, szQuorLibraryShortName, &CursorStatement, SQL.c_str(), nullptr, 1);
  // Nothing has been allocated yet and no statement exists, so this exit needs no cleanup.
  if (!Checked()) return false;

  TAsaSqldaGuard D(TAsaSqldaGuard::skNoIndicators);
  // Runs on the normal and the exception path, but acts only when Result is false: a statement
  // that failed after its prepare must not stay behind in DBLIB.
  auto Cleanup = [&] {
    if (!Result) {
      TAsaSqldaGuard::Release(TAsaSqldaGuard::skNoIndicators, FetchSqlda);
      InternalDropStatement(CursorStatement);
    }
  };
  try {
    Pool().Use(CursorStatement);
    // No room for variables is needed, because this describe only has to report the number of
    // result columns in sqld.
    D.Reset(TDblib::alloc_sqlda_noind(0));
    if (D.Get()) {
      TDblib::dbpp_describe(Ca(), nullptr, szQuorLibraryShortName, &CursorStatement, D.Get(), 9);
      if (Checked()) {
        // A zero count here means that the columns are settled only once the cursor is open.
        // InternalOpen then describes the cursor itself.
        VariableResult = SqlCount() == 0 && DblibVersion > 4;
        if (VariableResult) {
          Pool().Clear();
          Result = true;
        } else if (D->sqld <= 0) {
          // A statement without result columns is still prepared successfully; it simply gets no
          // fetch descriptor.
          Result = true;
        } else {
          Result = InternalDescribePrepare();
        }
        if (Result) Result = TQuorSQL::InternalPrepareOpen(SQL);
      }
    }
  } catch (...) {
    // Result may already be true when the base class throws. Without this reset, Cleanup would
    // keep the statement.
    Result = false;
    // A second exception from the cleanup is swallowed so that the first one reaches the caller.
    try {
      Cleanup();
    } catch (...) {
    }
    throw;
  }
  Cleanup();
  return Result;
}

// Frees Old and puts a new descriptor into FetchSqlda. Callers pass FetchSqlda itself or null, so
// a pointer taken from it earlier is invalid afterwards. Null is returned when the allocation
// fails, or when the describe fails and CheckIt is set.
SQLDA* TAsaSQL::DescribeInto(SQLDA* Old, int32_t Count, bool CursorForm, bool CheckIt) {
  TAsaSqldaGuard::Free(TAsaSqldaGuard::skNoIndicators, Old);
  FetchSqlda = TDblib::alloc_sqlda_noind(static_cast<unsigned>(Count));
  if (!FetchSqlda) return nullptr;
  if (CursorForm)
    TDblib::dbpp_describe_cursor(Ca(), CursorName, FetchSqlda, 1);
  else
    TDblib::dbpp_describe(Ca(), nullptr, szQuorLibraryShortName, &CursorStatement, FetchSqlda, 1);
  if (CheckIt && !Checked()) return nullptr;
  return FetchSqlda;
}

bool TAsaSQL::InternalDescribePrepare() {
  // The first describe has no room and only tells the column count; the second has room for all
  // columns of all rows.
  SQLDA* D = DescribeInto(FetchSqlda, 0, false, true);
  if (!D) return false;
  const int32_t C = std::max<int32_t>(D->sqld, 0);
  // One descriptor holds at most 32767 variables: the block is made as deep as that allows.
  FetchCount = std::max(1, std::min(MaxFetchCount, kMaxSqlVars / std::max(C, 1)));
  if (!DescribeInto(FetchSqlda, C * FetchCount, false, false)) return false;
  BuildColumns(C, false);
  return true;
}

bool TAsaSQL::InternalDescribeOpen(bool AReadOnly) {
  TAsaSqldaGuard::Release(TAsaSqldaGuard::skNoIndicators, FetchSqlda);
  InternalFreeOpenBuffer();
  SQLDA* D = DescribeInto(nullptr, 0, true, true);
  if (!D) return false;
  const int32_t C = std::max<int32_t>(D->sqld, 0);
  D = DescribeInto(FetchSqlda, C, true, false);
  if (!D) return false;
  FetchCount = MaxFetchCount;
  if (!AReadOnly) {
    // Positioned changes act on the row the cursor stands on, so a writable cursor must not read
    // ahead.
    FetchCount = 1;
  } else {
    // Long values are read from the row the DBLIB cursor stands on, so such results come one row
    // at a time; strings too wide for a row slot are long values as well.
    for (int32_t c = 0; c < C && c < D->sqln; ++c) {
      const sqlvar& V = SqlVar(D, c);
      const int T = V.sqltype & DT_TYPES;
      const bool WideString = (T == DT_VARCHAR || T == DT_FIXCHAR || T == DT_STRING) && V.sqllen > kMaxShortString;
      if (T == DT_LONGVARCHAR || T == DT_LONGBINARY || WideString) FetchCount = 1;
    }
  }
  FetchCount = std::max(1, std::min(FetchCount, kMaxSqlVars / std::max(C, 1)));
  // For a single row the descriptor made above already has the right size.
  if (FetchCount > 1 && !DescribeInto(FetchSqlda, C * FetchCount, true, false)) return false;
  BuildColumns(C, true);
  return true;
}

// Works in two passes. The first settles types and row size, which InternalAllocOpenBuffer needs;
// the second points each variable into the new buffers. Variables are stored row by row: with 3
// columns, row 1, column 1 is variable 4.
void TAsaSQL::BuildColumns(int32_t C, bool CursorForm) {
  SQLDA* D = FetchSqlda;
  // Never trust more variables than the descriptor has room for.
  const int32_t F = FetchCount;
  // If the descriptor came out smaller than asked for, columns are left out so that r * C + c
  // stays within it.
  if (C * F > D->sqln) C = F > 0 ? D->sqln / F : 0;
  D->sqld = D->sqln;
  bool LongNames = false;
  RecordSize = 0;
  IndicatorSize = 0;
  FieldDefs->Clear();
  for (int32_t r = 0; r < F; ++r) {
    for (int32_t c = 0; c < C; ++c) {
      // The describe fills only the first row's variables. The other rows copy them after
      // InternalInitFieldDef has changed them to the fetch form.
      if (r == 0) {
        // The descriptor's name field holds 30 bytes, so a name this long may have been cut.
        if (SqlVar(D, c).sqlname.length >= 30) LongNames = true;
        InternalInitFieldDef(FieldDefs.get(), c, D, BlobSize + 4);
        RecordSize += SqlVar(D, c).sqllen;
        IndicatorSize += 2;
      } else {
        sqlvar& V = SqlVar(D, r * C + c);
        const sqlvar& Top = SqlVar(D, c);
        V.sqltype = Top.sqltype;
        V.sqllen = Top.sqllen;
        V.sqlname = Top.sqlname;
      }
    }
  }
  // Must run before the second pass, because the blob streams are created under Def->Name and
  // BindLongColumn looks them up by that name.
  if (LongNames && DblibVersion > 4) RestoreLongNames(C, CursorForm);

  InternalAllocOpenBuffer();
  BlobManager->Clear();
  uint8_t* P = FetchBuffer;
  uint8_t* Q = FetchIndicators;
  for (int32_t r = 0; r < F; ++r) {
    for (int32_t c = 0; c < C; ++c) {
      TQuorFieldDef* Def = FieldDefs->GetItem(c);
      if (!Def) continue;
      sqlvar& V = SqlVar(D, r * C + c);
      V.sqldata = P;
      V.sqlind = reinterpret_cast<int16_t*>(Q);
      // A long column has one stream for the whole block, so only the first row creates it.
      if (r == 0 && QorIsBlobType(Def->FieldType)) InternalCreateBlobStream(Def->Name);
      P += Def->Size;
      Q += 2;
    }
  }
}

// Asks DBLIB for the column names through a separate descriptor whose variables are string
// buffers. It is best effort: when an allocation fails, the possibly shortened names stay.
void TAsaSQL::RestoreLongNames(int32_t C, bool CursorForm) {
  constexpr int16_t kNameRoom = 128;
  SQLDA* N = TDblib::alloc_sqlda_noind(static_cast<unsigned>(C));
  if (!N) return;
  for (int32_t c = 0; c < C && c < N->sqln; ++c) {
    SqlVar(N, c).sqltype = DT_STRING;
    SqlVar(N, c).sqllen = kNameRoom;
  }
  N->sqld = N->sqln;
  // Allocates the string buffers. If that fails, the descriptor must be freed the plain way; from
  // the guard below on, the buffers have to be freed along with it.
  if (!TDblib::fill_sqlda(N)) {
    TDblib::free_sqlda_noind(N);
    return;
  }
  TAsaSqldaGuard Names(TAsaSqldaGuard::skFilled, N);
  if (CursorForm)
    TDblib::dbpp_describe_names(Ca(), nullptr, nullptr, nullptr, CursorName, N, 5, 1);
  else
    TDblib::dbpp_describe_names(Ca(), nullptr, szQuorLibraryShortName, &CursorStatement, nullptr, N, 5, 1);
  for (int32_t c = 0; c < C && c < N->sqln; ++c) {
    TQuorFieldDef* Def = FieldDefs->GetItem(c);
    const char* Text = static_cast<const char*>(SqlVar(N, c).sqldata);
    if (!Def || !Text) continue;
    const size_t Len = strnlen(Text, kNameRoom);
    // Short names were complete in the first place, so only those near the limit are replaced.
    if (Len >= 29) Def->Name.assign(Text, Len);
  }
}

// ---- Open and close. --------------------------------------------------------------------------

bool TAsaSQL::InternalOpen(bool AReadOnly) {
  bool Result = false;
  int Options = AReadOnly ? 0x0002 : 0x1000;
  // A unidirectional cursor ignores CursorType altogether.
  if (UniDirectional) {
    Options |= 0x0004;
  } else {
    switch (CursorType) {
      case actFixedScroll: Options |= 0x0080; break;
      case actInsensitive: Options |= 0x0400; break;
      case actUnique: Options |= 0x0800; break;
      case actDefault: break;
    }
  }
  int Isolation = 0;
  if (TransIsolation != atUnchanged) {
    Options |= 0x0040;
    // The enumeration has atUnchanged at 0, so the levels shift down by one: atReadUncommitted
    // gives 0, atSerializable gives 3.
    Isolation = static_cast<int>(TransIsolation) - 1;
  }
  if (BeforeOpen) BeforeOpen(this);
  // Formatted once per statement number, not at every open of a prepared cursor.
  if (CursorNamed != CursorStatement || !CursorName[0]) {
    std::snprintf(CursorName, sizeof CursorName, "%s-%d", szQuorLibraryShortName, CursorStatement);
    CursorNamed = CursorStatement;
  }
  TDblib::dbpp_declare(Ca(), CursorName, nullptr, szQuorLibraryShortName, &CursorStatement, Options);
  TDblib::dbpp_open(Ca(), CursorName, nullptr, szQuorLibraryShortName, &CursorStatement, CursorSqlda, nullptr,
                    Isolation, Options);
  // Takes the count before any other call can overwrite the SQLCA.
  RefreshRecordCount();
  Checked();
  // Only a negative code stops the opening. Warnings go on, and code 105 is examined further down.
  if (GetLastErrorCode() < 0) return false;

  Result = true;
  // Called on success and on an exception alike, so that the base class records the open cursor
  // and a later close reaches it.
  auto Finish = [&] {
    StillInProc = Result && VariableResult;
    TQuorSQL::InternalOpen(AReadOnly);
  };
  try {
    TrimFetched = AsaSession()->GetTrimBlanks();
    // In both cases the columns known at prepare time may not be those of the cursor: a unique
    // cursor can bring extra columns that identify its rows.
    if (VariableResult || (!UniDirectional && CursorType == actUnique)) {
      // DBLIB opened the cursor even so: the statement counts as open and Close closes it.
      if (GetLastErrorCode() == 105) RaiseAsa(QUOR_ERR_CURS_NOT_QUERY);
      Result = InternalDescribeOpen(AReadOnly);
    } else {
      // The prepared descriptor stays valid, so only the block depth is chosen again: one row for
      // long columns or writable cursors, else as many as the buffers were allocated for.
      FetchCount = (FieldDefs->AnyBlob() || !AReadOnly) ? 1 : AllocatedFetchCount;
    }
  } catch (...) {
    Finish();
    throw;
  }
  Finish();
  FirstFetchPending = true;
  return Result;
}

void TAsaSQL::RefreshRecordCount() {
  const int64_t Count = SqlCount();
  // After an open, DBLIB gives an estimated count as a negative number, so -120 becomes 120. The
  // 64-bit arithmetic keeps the smallest 32-bit value from overflowing.
  RecordCount = static_cast<int32_t>(std::min<int64_t>(std::llabs(Count), INT32_MAX));
}

void TAsaSQL::InternalClose() {
  if (CursorOpened) {
    const bool Destroying = HasState(host::csDestroying);
    if (BeforeClose && !Destroying) BeforeClose(this);
    TDblib::dbpp_close(Ca(), CursorName);
    // Runs after the cursor is closed and before AfterClose, so the handler sees the transaction
    // already dealt with.
    InternalAutoCommit();
    StillInProc = false;
    if (AfterClose && !Destroying) AfterClose(this);
  }
  // Runs even when no cursor is open, so the base class can reset its own state.
  TQuorSQL::InternalClose();
}

void TAsaSQL::InternalDropStatement(int16_t& Number) {
  Pool().Drop(Number);
  TDblib::dbpp_dropstmt(Ca(), nullptr, szQuorLibraryShortName, &Number);
}

// Both sides may share one DBLIB statement (Prepare): whichever side goes first drops it and
// leaves the other side's number 0, so it is dropped once.
void TAsaSQL::DropSide(bool Prepared, int16_t& Mine, int16_t& Other) {
  // With both numbers at 12, the side that goes first zeroes the other and drops 12. The other
  // side then finds 0 and returns here.
  if (!Prepared || Mine == 0) return;
  if (Other == Mine) Other = 0;
  InternalDropStatement(Mine);
}

void TAsaSQL::InternalUnprepareOpen() {
  TAsaSqldaGuard::Release(TAsaSqldaGuard::skNoIndicators, FetchSqlda);
  TAsaSqldaGuard::Release(TAsaSqldaGuard::skIndicators, CursorSqlda);
  // Relies on CursorPrepared, so it has to come before the base class's unprepare.
  DropSide(CursorPrepared, CursorStatement, ExecStatement);
  TQuorSQL::InternalUnprepareOpen();
}

// ---- Execute. ---------------------------------------------------------------------------------

bool TAsaSQL::InternalPrepareExecute(const std::string& SQL) {
  NeedLibrary();
  ExecStatement = static_cast<int16_t>(Pool().Next());
  TDblib::dbpp_prepare(Ca(), nullptr, szQuorLibraryShortName, &ExecStatement, SQL.c_str(), nullptr, 1);
  if (!Checked()) return false;
  // The number is marked as used only after the prepare has succeeded. This statement belongs to
  // the execute side alone, unlike the shared one from InternalPrepare.
  Pool().Use(ExecStatement);
  return TQuorSQL::InternalPrepareExecute(SQL);
}

bool TAsaSQL::InternalExecute(host::TStrings* List) {
  TDblib::dbpp_execute_into(Ca(), nullptr, szQuorLibraryShortName, &ExecStatement, ExecSqlda, ExecOutSqlda);
  // The row count is saved first, because dropping the variables below makes further DBLIB calls.
  SetRowsProcessed(SqlCount());
  // The variables in List carried long parameters into the statement. They go before Checked,
  // which may raise and skip everything after it.
  KeepingOutcome([&] { InternalDropBlobVariables(List); });
  const bool Result = Checked();
  InternalAutoCommit();
  return Result;
}

void TAsaSQL::InternalUnprepareExecute() {
  TAsaSqldaGuard::Release(TAsaSqldaGuard::skIndicators, ExecSqlda);
  TAsaSqldaGuard::Release(TAsaSqldaGuard::skIndicators, ExecOutSqlda);
  DropSide(StatementPrepared, ExecStatement, CursorStatement);
  TQuorSQL::InternalUnprepareExecute();
}

TQuorBlobStream* TAsaSQL::InternalCreateBlobStream(const std::string& FieldName) {
  return new TAsaBlobStream(BlobManager.get(), FieldName);  // the manager owns it
}

}  // namespace qor
