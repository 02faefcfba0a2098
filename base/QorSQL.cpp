// TQuorSQL, the statement core: session link, the two sides' work flows (prepare, open, execute,
// unprepare), host-variable typing from variants, and the fetch and row buffers. Row access and
// the conversions for drivers are in QorSQLFields.cpp.
#include "base/QorSQL.h"

#include <algorithm>
#include <cstring>

#include "base/QorBlob.h"
#include "base/QorMessages.h"
#include "base/QorSession.h"
#include "base/QorUtil.h"
#include "host/Streaming.h"

namespace qor {

HOST_REGISTER_CLASS(TQuorSQL, host::TComponent) {
  // Read through the raw link: writing a form file must not raise for a statement without session.
  cls.Component("Session", &TQuorSQL::GetSessionObject, &TQuorSQL::SetSession);
}

TQuorSQL::TQuorSQL(host::TComponent* AOwner)
    : host::TComponent(AOwner),
      FieldDefs(new TQuorFieldDefs),
      CursorVariables(new TQuorVariableDefs),
      StatementVariables(new TQuorVariableDefs),
      OutVariables(new TQuorVariableDefs),
      BlobManager(new TQuorBlobManager(this)) {}

// A driver's overrides cannot run from here (C++ calls the base versions in a destructor), so a
// driver's destructor unprepares both sides itself first; this then only releases the base state.
TQuorSQL::~TQuorSQL() {
  Destroying();
  try {
    UnprepareOpen();
    UnprepareExecute();
  } catch (...) {
    // nothing may escape a destructor
  }
  // The blob streams go first: they refer to the descriptions.
  BlobManager.reset();
  OutVariables.reset();
  StatementVariables.reset();
  CursorVariables.reset();
  FieldDefs.reset();
  if (Session) Session->RemoveQuery(this);
}

[[noreturn]] void TQuorSQL::Abstract(const char* Operation) {
  throw EQuorException(ClassName() + " does not implement " + Operation, 0, 0);
}

// ---- Driver contract: base behaviour. -------------------------------------------------------------

bool TQuorSQL::InternalInitFieldDef(TQuorFieldDefs*, int32_t, void*, int32_t) { Abstract("InternalInitFieldDef"); }
bool TQuorSQL::InternalPrepare(const std::string&) { Abstract("InternalPrepare"); }

bool TQuorSQL::InternalPrepareOpen(const std::string& SQL) {
  CursorSQL = SQL;
  CursorPrepared = true;
  return true;
}

bool TQuorSQL::InternalDescribePrepare() { Abstract("InternalDescribePrepare"); }
bool TQuorSQL::InternalBindOpenVariables(host::TStrings*) { Abstract("InternalBindOpenVariables"); }

bool TQuorSQL::InternalOpen(bool AReadOnly) {
  RecNo = -1;
  Bof = false;
  Eof = false;
  ReadOnly = AReadOnly;
  CursorOpened = true;
  return true;
}

bool TQuorSQL::InternalDescribeOpen(bool) { Abstract("InternalDescribeOpen"); }

void TQuorSQL::InternalClose() {
  FetchIndex = 0;
  FetchedRows = 0;
  RecNo = -1;
  Bof = true;
  Eof = true;
  RecordCount = 0;
  CursorOpened = false;
}

void TQuorSQL::InternalUnprepareOpen() {
  InternalFreeOpenBuffer();
  FieldDefs->Clear();
  CursorSQL.clear();
  CursorPrepared = false;
}

bool TQuorSQL::InternalPrepareExecute(const std::string& SQL) {
  StatementSQL = SQL;
  StatementPrepared = true;
  return true;
}

bool TQuorSQL::InternalBindExecVariables(host::TStrings*) { Abstract("InternalBindExecVariables"); }
bool TQuorSQL::InternalExecute(host::TStrings*) { Abstract("InternalExecute"); }

void TQuorSQL::InternalUnprepareExecute() {
  StatementSQL.clear();
  StatementPrepared = false;
}

int32_t TQuorSQL::InternalGetVariableLength(TQuorFieldTypes) { Abstract("InternalGetVariableLength"); }
int32_t TQuorSQL::InternalGetVariableExtType(TQuorFieldTypes) { Abstract("InternalGetVariableExtType"); }
bool TQuorSQL::InternalBindVariables(void*, TQuorVariableDefs*, void*, host::TStrings*) {
  Abstract("InternalBindVariables");
}
bool TQuorSQL::InternalBindOutVariables(void*, TQuorVariableDefs*, void*, host::TStrings*) {
  Abstract("InternalBindOutVariables");
}
bool TQuorSQL::InternalFetchFirst() { Abstract("InternalFetchFirst"); }
bool TQuorSQL::InternalFetchNext() { Abstract("InternalFetchNext"); }
bool TQuorSQL::InternalMoveToFirst() { Abstract("InternalMoveToFirst"); }
bool TQuorSQL::InternalMoveToLast() { Abstract("InternalMoveToLast"); }
bool TQuorSQL::InternalMoveTo(int32_t) { Abstract("InternalMoveTo"); }
TQuorBlobStream* TQuorSQL::InternalCreateBlobStream(const std::string&) { Abstract("InternalCreateBlobStream"); }
bool TQuorSQL::GetStillInProc() { return false; }
std::string TQuorSQL::GetTableName() { return QorGetTableNameFromSQL(CursorSQL); }
host::Variant TQuorSQL::GetFieldData(const uint8_t*, int32_t, int32_t, TQuorFieldTypes, TQuorBlobStream*) {
  Abstract("GetFieldData");
}
void TQuorSQL::PutFieldData(uint8_t*, int32_t, int32_t, TQuorFieldTypes, const host::Variant&, TQuorBlobStream*) {
  Abstract("PutFieldData");
}
bool TQuorSQL::Resume() { return false; }
bool TQuorSQL::First() { Abstract("First"); }
bool TQuorSQL::Last() { Abstract("Last"); }
bool TQuorSQL::Next() { Abstract("Next"); }
bool TQuorSQL::Curr() { Abstract("Curr"); }
bool TQuorSQL::Prev() { Abstract("Prev"); }
bool TQuorSQL::Modify() { Abstract("Modify"); }
bool TQuorSQL::Append() { Abstract("Append"); }
bool TQuorSQL::Delete() { Abstract("Delete"); }
bool TQuorSQL::GetNullIndicator(const uint8_t*, int32_t) { Abstract("GetNullIndicator"); }
void TQuorSQL::PutNullIndicator(uint8_t*, int32_t, bool) { Abstract("PutNullIndicator"); }

// ---- Session link and errors. ---------------------------------------------------------------------

TQuorSession* TQuorSQL::GetSession() {
  if (Session || HasState(host::csDesigning)) return Session;
  // No session to record the error in: raised directly.
  throw EQuorException(QorLoadStr(QUOR_ERR_SESS_NIL), 0, 0);
}

void TQuorSQL::SetSession(TQuorSession* Value) {
  if (Value == Session) return;  // re-attaching would list the statement twice
  if (Session) Session->RemoveQuery(this);
  if (Value) Value->AddQuery(this);
}

// GetSession answers nil only in the designer; then there is no call to judge and no error.
bool TQuorSQL::Check(void* Handle, int32_t Code1, int32_t Code2, bool RaiseError) {
  TQuorSession* S = GetSession();
  return S ? S->Check(Handle, Code1, Code2, RaiseError) : false;
}

int32_t TQuorSQL::GetLastErrorCode() {
  TQuorSession* S = GetSession();
  return S ? S->GetLastErrorCode() : 0;
}

std::string TQuorSQL::GetLastError() {
  TQuorSession* S = GetSession();
  return S ? S->GetLastError() : std::string();
}

void TQuorSQL::StatementToOem(std::string& SQL) {
  // A C client library would see the text only up to a zero character and run
  // what is left of it (a DELETE without its last condition): refused whole.
  if (SQL.find('\0') != std::string::npos)
    RaiseLastError("The statement text holds a zero character; nothing was sent to the database", 0);
  TQuorSession* S = GetSession();
  if (!S || !S->GetOEMConvert()) return;
  std::string Buffer(SQL);
  S->TranslateChar(Buffer.data(), Buffer.data(), static_cast<int32_t>(Buffer.size()), true);
  SQL = std::move(Buffer);
}

void TQuorSQL::InternalAutoCommit() {
  TQuorSession* S = GetSession();
  if (S) S->InternalAutoCommit();
}

void TQuorSQL::SetBlobSize(int32_t Value) {
  if (Value >= 0 && Value <= 32763) BlobSize = Value;
}

void TQuorSQL::SetMaxFetchCount(int32_t Value) {
  if (Value >= 1 && Value <= 1000) MaxFetchCount = Value;
}

// ---- Cursor side. ---------------------------------------------------------------------------------

bool TQuorSQL::PrepareOpen(std::string SQL) {
  StatementToOem(SQL);
  UnprepareOpen();
  return InternalPrepareOpen(SQL);
}

bool TQuorSQL::Prepare(std::string SQL) {
  StatementToOem(SQL);
  Unprepare();
  return InternalPrepare(SQL);
}

bool TQuorSQL::Describe(std::string SQL) {
  StatementToOem(SQL);
  if (SQL != CursorSQL)
    UnprepareOpen();
  else
    InternalClose();
  if (CursorPrepared) return true;
  return InternalPrepareOpen(SQL) && FieldDefs->GetCount() > 0;
}

// Steps 1 to 4 of every open with text: true when the cursor opened.
bool TQuorSQL::OpenCursor(std::string& SQL, const TQuorValues& Values, bool AReadOnly, bool ReprepareForUpdate) {
  StatementToOem(SQL);
  if (SQL != CursorSQL || (ReprepareForUpdate && CursorPrepared && ReadOnly))
    UnprepareOpen();
  else
    InternalClose();
  SetVariablesFrom(Values, CursorVariables.get());
  return (CursorPrepared || InternalPrepareOpen(SQL)) &&
         (CursorVariables->Bound || InternalBindOpenVariables(nullptr)) && InternalOpen(AReadOnly);
}

bool TQuorSQL::OpenPreparedCursor(const TQuorValues& Values, bool AReadOnly) {
  if (!CursorPrepared) RaiseLastError(QorLoadStr(QUOR_ERR_CURS_NOT_PREPARED), 0);
  InternalClose();
  SetVariablesFrom(Values, CursorVariables.get());
  return (CursorVariables->Bound || InternalBindOpenVariables(nullptr)) && InternalOpen(AReadOnly);
}

bool TQuorSQL::FirstFetch(bool Opened) {
  if (!Opened) return false;
  bool Result = UniDirectional ? InternalFetchNext() : InternalFetchFirst();
  return AfterOpenIf(Result);
}

bool TQuorSQL::AfterOpenIf(bool Result) {
  if (Result && AfterOpen) AfterOpen(this);
  return Result;
}

bool TQuorSQL::Open(std::string SQL, const TQuorValues& Values, bool AReadOnly) {
  return AfterOpenIf(OpenCursor(SQL, Values, AReadOnly, false));
}

bool TQuorSQL::OpenRead(std::string SQL, const TQuorValues& Values) {
  return FirstFetch(OpenCursor(SQL, Values, true, false));
}

bool TQuorSQL::OpenWrite(std::string SQL, const TQuorValues& Values) {
  return FirstFetch(OpenCursor(SQL, Values, false, true));
}

bool TQuorSQL::OpenPrepared(const TQuorValues& Values, bool AReadOnly) {
  return AfterOpenIf(OpenPreparedCursor(Values, AReadOnly));
}

bool TQuorSQL::OpenReadPrepared(const TQuorValues& Values) { return FirstFetch(OpenPreparedCursor(Values, true)); }

bool TQuorSQL::OpenWritePrepared(const TQuorValues& Values) { return FirstFetch(OpenPreparedCursor(Values, false)); }

void TQuorSQL::Close() { InternalClose(); }

void TQuorSQL::UnprepareOpen() {
  InternalClose();
  if (CursorPrepared) InternalUnprepareOpen();
  CursorVariables->Clear();
}

void TQuorSQL::Unprepare() {
  UnprepareOpen();
  UnprepareExecute();
}

// Clears the part of the fetch block that holds FetchCount rows; never beyond what was allocated.
void TQuorSQL::ClearFetchBlock() {
  const size_t Rows = static_cast<size_t>(std::clamp(FetchCount, 0, AllocatedFetchCount));
  if (FetchBuffer) std::memset(FetchBuffer, 0, std::min(Rows * RecordSize, FetchStore.size()));
  if (FetchIndicators) std::memset(FetchIndicators, 0xFF, std::min(Rows * IndicatorSize, FetchIndicatorStore.size()));
}

void TQuorSQL::CheckCursorOpened() {
  if (!CursorOpened) RaiseLastError(QorLoadStr(QUOR_ERR_CURS_NOT_OPENED), 0);
}

bool TQuorSQL::MoveToFirst() {
  CheckCursorOpened();
  ClearFetchBlock();
  return InternalMoveToFirst();
}

bool TQuorSQL::MoveToLast() {
  CheckCursorOpened();
  ClearFetchBlock();
  return InternalMoveToLast();
}

bool TQuorSQL::MoveTo(int32_t ARecNo) {
  CheckCursorOpened();
  ClearFetchBlock();
  return InternalMoveTo(ARecNo);
}

// ---- Buffers. -------------------------------------------------------------------------------------

static uint8_t* Allocate(std::vector<uint8_t>& Store, size_t Bytes) {
  Store.assign(Bytes, 0);
  Store.shrink_to_fit();
  return Store.empty() ? nullptr : Store.data();
}

void TQuorSQL::InternalAllocOpenBuffer() {
  // Sizes come from the server's description: negative ones count as none.
  const size_t Rows = static_cast<size_t>(std::max(FetchCount, 0));
  const size_t Row = static_cast<size_t>(std::max(RecordSize, 0));
  const size_t Ind = static_cast<size_t>(std::max(IndicatorSize, 0));
  RecordSize = static_cast<int32_t>(Row);
  IndicatorSize = static_cast<int32_t>(Ind);
  AllocatedFetchCount = static_cast<int32_t>(Rows);
  FetchBuffer = Allocate(FetchStore, Rows * Row);
  RecordBuffer = Allocate(RecordStore, Row);
  OldRecordBuffer = Allocate(OldRecordStore, Row);
  FetchIndicators = Allocate(FetchIndicatorStore, Rows * Ind);
  Indicators = Allocate(IndicatorStore, Ind);
  OldIndicators = Allocate(OldIndicatorStore, Ind);
}

void TQuorSQL::InternalFreeOpenBuffer() {
  BlobManager->Clear();
  for (auto* Store :
       {&FetchStore, &RecordStore, &OldRecordStore, &FetchIndicatorStore, &IndicatorStore, &OldIndicatorStore}) {
    Store->clear();
    Store->shrink_to_fit();
  }
  FetchBuffer = RecordBuffer = OldRecordBuffer = nullptr;
  FetchIndicators = Indicators = OldIndicators = nullptr;
  AllocatedFetchCount = 0;
  RecordSize = 0;
  IndicatorSize = 0;
}

// ---- Execute side. --------------------------------------------------------------------------------

bool TQuorSQL::PrepareExecute(std::string SQL) {
  StatementToOem(SQL);
  UnprepareExecute();
  return InternalPrepareExecute(SQL);
}

bool TQuorSQL::RunExecute(const TQuorValues& Values, const std::string* SQL) {
  SetVariablesFrom(Values, StatementVariables.get());
  OutVariables->ClearBuffer();
  host::TStringList List;  // names of temporary server objects, freed on every path
  return (StatementPrepared || (SQL && InternalPrepareExecute(*SQL))) &&
         (StatementVariables->Bound || InternalBindExecVariables(&List)) && InternalExecute(&List);
}

bool TQuorSQL::Execute(std::string SQL, const TQuorValues& Values) {
  StatementToOem(SQL);
  if (SQL != StatementSQL) UnprepareExecute();
  return RunExecute(Values, &SQL);
}

bool TQuorSQL::ExecutePrepared(const TQuorValues& Values) {
  if (!StatementPrepared) RaiseLastError(QorLoadStr(QUOR_ERR_STMT_NOT_PREPARED), 0);
  return RunExecute(Values, nullptr);
}

void TQuorSQL::UnprepareExecute() {
  if (StatementPrepared) InternalUnprepareExecute();
  StatementVariables->Clear();
  OutVariables->Clear();
}

static TQuorFieldDef* FindVariable(TQuorVariableDefs* Defs, const host::Variant& Name) {
  if (host::VarType(Name) == host::varInteger) return Defs->GetItem(Name.AsInteger());
  return Defs->FieldByName(host::VarToStr(Name));
}

// True when the value of D lies inside a block of Bytes bytes at Block.
static bool SlotInside(const TQuorFieldDef* D, const uint8_t* Block, int64_t Bytes) {
  return Block && D->Offset >= 0 && D->Size >= 0 && static_cast<int64_t>(D->Offset) + D->Size <= Bytes;
}

void TQuorSQL::GetOutVar(const host::Variant& Name, host::Variant& Value) {
  Value = host::Null();
  for (TQuorVariableDefs* Defs : {OutVariables.get(), StatementVariables.get()}) {
    if (TQuorFieldDef* D = FindVariable(Defs, Name)) {
      if (SlotInside(D, Defs->GetBuffer(), Defs->GetBufSize()))
        Value = GetFieldData(Defs->GetBuffer(), D->Offset, D->Size, D->FieldType, nullptr);
      return;
    }
  }
  RaiseLastError(QorFmtLoadStr(QUOR_ERR_PARAM_NOT_FOUND, host::VarToStr(Name)), 0);
}

// ---- Host variables. ------------------------------------------------------------------------------

host::Variant TQuorSQL::InternalCheckVarValues(const TQuorValues& Values) {
  if (Values.empty()) return host::Null();
  if (host::VarType(Values[0]) == (host::varArray | host::varVariant)) return Values[0];
  if (Values.size() == 1 && (Values[0].IsNull() || Values[0].IsEmpty())) return host::Null();
  return host::VarArrayOf(Values);
}

TQuorFieldTypes TQuorSQL::InternalGetVariableTypeAndLength(const host::Variant& Value, int32_t& Length) {
  TQuorFieldTypes Type = qtUnknown;
  const host::TVarType VT = host::VarType(Value);
  switch (VT) {
    case host::varSmallint:
    case host::varInteger:
    case host::varShortInt:
    case host::varByte:
    case host::varWord: Type = qtInteger; break;
    case host::varLongWord:
    case host::varInt64: {
      // Integers of other widths are kept, not bound as null: exact as an integer when the value
      // fits, as its decimal text otherwise.
      const int64_t V = Value.AsInt64();
      Type = (V >= INT32_MIN && V <= INT32_MAX) ? qtInteger : qtString;
      break;
    }
    case host::varSingle:
    case host::varDouble: Type = qtFloat; break;
    case host::varCurrency: Type = qtCurrency; break;
    case host::varDate: Type = qtDateTime; break;
    case host::varOleStr:
    case host::varString: {
      Length = InternalGetVariableLength(qtString);
      const int64_t TextLength = static_cast<int64_t>(Value.AsString().size());
      if (TextLength + 1 > Length) {
        Length = static_cast<int32_t>(std::min<int64_t>(TextLength, INT32_MAX));
        return qtMemo;
      }
      return qtString;
    }
    case host::varBoolean: Type = qtBoolean; break;
    default:
      if (VT == (host::varArray | host::varByte)) {
        Length = InternalGetVariableLength(qtBinary);
        const int32_t Count = Value.ArrayHighBound() + 1;
        if (Count > Length) {
          Length = Count;
          return qtBlob;
        }
        return qtBinary;
      }
      break;
  }
  Length = InternalGetVariableLength(Type);
  return Type;
}

// The elements of a variant array, copied once, for the routines that take the values as one
// variant; an open or execute hands its list over without this copy (SetVariablesFrom).
static std::vector<host::Variant> ElementsOf(const host::Variant& Values) {
  std::vector<host::Variant> Items;
  if (!Values.IsArray()) return Items;
  const int32_t Count = Values.ArrayCount(), Low = Values.ArrayLowBound();
  Items.reserve(static_cast<size_t>(std::max(Count, 0)));
  for (int32_t I = 0; I < Count; ++I) Items.push_back(Values.GetElement(Low + I));
  return Items;
}

bool TQuorSQL::InternalNeedNewVariables(const host::Variant& Values, TQuorVariableDefs* Defs) {
  const std::vector<host::Variant> Items = ElementsOf(Values);
  return NeedNewVariables(Items.data(), static_cast<int32_t>(Items.size()), Values.IsArray(), Defs);
}

void TQuorSQL::InternalSetVariables(const host::Variant& Values, TQuorVariableDefs* Defs) {
  const std::vector<host::Variant> Items = ElementsOf(Values);
  SetVariables(Items.data(), static_cast<int32_t>(Items.size()), Values.IsArray(), Defs);
}

// InternalSetVariables(InternalCheckVarValues(Values), Defs) without building the variant array:
// the caller's list is typed and written where it lies.
void TQuorSQL::SetVariablesFrom(const TQuorValues& Values, TQuorVariableDefs* Defs) {
  if (!Values.empty() && host::VarType(Values[0]) == (host::varArray | host::varVariant)) {
    InternalSetVariables(Values[0], Defs);  // the list is that array; the other elements are ignored
    return;
  }
  const bool None = Values.empty() || (Values.size() == 1 && (Values[0].IsNull() || Values[0].IsEmpty()));
  if (None)
    SetVariables(nullptr, 0, false, Defs);
  else
    SetVariables(Values.data(), static_cast<int32_t>(Values.size()), true, Defs);
}

// Items/Count are the elements of the value list when IsArray; without an array there are no
// variables, and the descriptions are made anew (and so bound again).
bool TQuorSQL::NeedNewVariables(const host::Variant* Items, int32_t Count, bool IsArray, TQuorVariableDefs* Defs) {
  if (!IsArray || Count != Defs->GetCount()) return true;
  for (int32_t I = 0; I < Count; ++I) {
    const TQuorFieldDef* D = Defs->GetItem(I);
    int32_t Length = 0;
    const TQuorFieldTypes Type = InternalGetVariableTypeAndLength(Items[I], Length);
    if (!D || D->FieldType != Type || D->Size != Length || QorIsBlobType(Type)) return true;
  }
  return false;
}

void TQuorSQL::SetVariables(const host::Variant* Items, int32_t Count, bool IsArray, TQuorVariableDefs* Defs) {
  // Strings travel zero-terminated: one holding a zero would be stored cut there.
  for (int32_t I = 0; IsArray && I < Count; ++I) {
    const host::TVarType VT = host::VarType(Items[I]);
    if ((VT == host::varString || VT == host::varOleStr) && Items[I].AsString().find('\0') != std::string::npos)
      RaiseLastError("Value " + std::to_string(I + 1) + " holds a zero character and cannot be passed whole", 0);
  }
  if (NeedNewVariables(Items, Count, IsArray, Defs)) {
    Defs->Clear();
    for (int32_t I = 0; I < Count; ++I) {
      int32_t Length = 0;
      const TQuorFieldTypes Type = InternalGetVariableTypeAndLength(Items[I], Length);
      InternalAddFieldDef(Defs, "?", Type, InternalGetVariableExtType(Type), Length, 0, 0, false, kiRegularField);
    }
    Defs->SetBufSize(Defs->Size());
  }
  // Values of an unchanged shape go into the buffer that is still bound.
  uint8_t* Buffer = Defs->GetBuffer();
  const int32_t Room = Defs->GetBufSize();
  const int32_t N = std::min(Defs->GetCount(), Count);
  for (int32_t I = 0; I < N; ++I) {
    const TQuorFieldDef* D = Defs->GetItem(I);
    if (SlotInside(D, Buffer, Room)) PutFieldData(Buffer, D->Offset, D->Size, D->FieldType, Items[I], nullptr);
  }
}

TQuorFieldDef* TQuorSQL::InternalAddFieldDef(TQuorFieldDefs* Defs, const std::string& Name, TQuorFieldTypes FieldType,
                                             int32_t ExtType, int32_t Size, int32_t Length, int32_t Decimals,
                                             bool Nulls, TQuorKeyIndicator KeyIndicator) {
  // Names are made unique against the result columns, whichever list receives the description.
  std::string Candidate = Name;
  for (int32_t N = 1; FieldDefs->IndexOf(Candidate) >= 0; ++N) Candidate = Name + "_" + std::to_string(N);
  TQuorFieldDef* D = Defs->AddFieldDef(Candidate);
  D->FieldType = FieldType;
  D->ExtType = ExtType;
  D->Size = Size;
  D->Length = Length;
  D->Decimals = Decimals;
  D->Nulls = Nulls;
  D->KeyIndicator = KeyIndicator;
  return D;
}

}  // namespace qor
