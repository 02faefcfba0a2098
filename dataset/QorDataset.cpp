// TQuorDataset, the record side: construction, record buffers and bookmarks, the mapping of the
// framework's record fetching onto the statement's cursor, field values and field definitions.
#include "dataset/QorDataset.h"

#include <algorithm>
#include <cstring>

#include "base/QorMessages.h"
#include "dataset/QorDataLink.h"
#include "dataset/QorDatasetBlobStream.h"
#include "dataset/QorDatasetError.h"
#include "dataset/QorIndexDefs.h"
#include "dataset/QorParams.h"
#include "host/Streaming.h"

namespace qor {

using namespace host;

// Copies rows between the statement's current row and the framework's record buffers, each of
// which also carries calculated fields, a bookmark and null indicators. InternalOpen works out
// where these areas start, and nearly every other method here relies on those offsets, so they
// must stay fixed while buffers are in use. GetRecord moves the cursor and stamps the row number
// into the buffer; InternalSetToRecord later uses that number to bring the cursor back to the same
// row. Field reads and writes go to the buffer that the dataset state selects, not to the
// statement's row.
HOST_REGISTER_CLASS(TQuorDataset, host::TDataSet) {
  // Params carries its values as the binary pseudo-property "Data" (Params.Data).
  cls.Persistent("Params", &TQuorDataset::GetParams);
  cls.Component("Session", &TQuorDataset::GetSession, &TQuorDataset::SetSession);
}

namespace {
constexpr int kBookmarkSize = static_cast<int>(sizeof(TQuorBookmark));
}

TQuorDataset::TQuorDataset(TComponent* AOwner) : TDataSet(AOwner) {
  SQL = new TStringList;
  // Through the virtual table at the time of the change, so a descendant's override is the one run.
  SQL->OnChange = [this](TObject* Sender) { QueryChanged(Sender); };
  Params = new TQuorParams(this);
  DataLink = new TQuorDataLink(this);
  InsertKeyFields = new TList;
  OrderDefs = new TQuorIndexDefs(this);
  ProviderParams = new TParams(this);
}

// Repeated calls are harmless: the first statement made is kept, so a later call from a further
// descendant's constructor does not replace it.
void TQuorDataset::InitStatement() {
  if (!Statement) Statement = CreateQuorSQL();
}

// Disconnect comes first, while the statement, parameters and lists it may need still exist.
// Called from a destructor, it runs this class's version even if a descendant overrides it, so a
// descendant with its own closing work must do that in its own destructor.
TQuorDataset::~TQuorDataset() {
  Destroying();
  try {
    Disconnect();
  } catch (...) {
    // nothing may escape a destructor
  }
  delete ProviderParams;
  ProviderParams = nullptr;
  delete OrderDefs;
  OrderDefs = nullptr;
  delete InsertKeyFields;
  InsertKeyFields = nullptr;
  // The handler holds this object and leads to QueryChanged, which uses Params and the connection.
  // It is unhooked before the list goes, so that no late change can run it on a half-destroyed
  // dataset.
  SQL->OnChange = nullptr;
  delete SQL;
  SQL = nullptr;
  delete Params;
  Params = nullptr;
  delete DataLink;
  DataLink = nullptr;
  delete Statement;
  Statement = nullptr;
}

void TQuorDataset::Loaded() { TDataSet::Loaded(); }

// ---- Record buffers and bookmarks. ------------------------------------------------------------

int32_t TQuorDataset::RowSize() const { return Statement ? std::max(Statement->RecordSize, 0) : 0; }
// A negative size counts as 0; otherwise the casts to size_t in the copy and fill calls would turn
// it into a huge length.
int32_t TQuorDataset::IndicatorBytes() const { return Statement ? std::max(Statement->IndicatorSize, 0) : 0; }

// RecordBufferSize is 0 until the first InternalOpen. A buffer allocated before that has one byte
// and can hold none of the record areas.
TRecordBuffer TQuorDataset::AllocRecordBuffer() {
  // Zero-filled rather than uninitialised: no byte of a buffer is ever read before it is known.
  return new char[static_cast<size_t>(std::max(RecordBufferSize, 1))]();
}

void TQuorDataset::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete[] Buffer;
  Buffer = nullptr;
}

// The framework takes it for the start of the calculated-field area; this class itself always
// uses the statement's full row size, so rows wider than 64 KiB keep a consistent layout.
uint16_t TQuorDataset::GetRecordSize() { return static_cast<uint16_t>(std::min(RowSize(), 0xFFFF)); }

// Touches only the row and indicator areas. The calculated fields and the bookmark lying between
// them keep their content; InitRecord writes the bookmark itself.
void TQuorDataset::InternalInitRecord(TRecordBuffer Buffer) {
  std::memset(Buffer, 0, static_cast<size_t>(RowSize()));
  std::memset(Buffer + IndicatorOffset, 0xFF, static_cast<size_t>(IndicatorBytes()));
}

void TQuorDataset::InitRecord(TRecordBuffer Buffer) {
  TDataSet::InitRecord(Buffer);
  // Row number -1 marks a record that has no statement row yet: GetRecNo returns -1 for it, and
  // its bfInserted flag makes GetCurrentRecord refuse it.
  const TQuorBookmark B{-1, bfInserted, {}};
  SetBookmarkData(Buffer, &B);
}

// Zero in a field's leading flag byte means no value, so each calculated field reads as null until
// it is assigned again.
void TQuorDataset::ClearCalcFields(TRecordBuffer Buffer) {
  std::memset(Buffer + RowSize(), 0, static_cast<size_t>(GetCalcFieldsSize()));
}

void TQuorDataset::GetBookmarkData(TRecordBuffer Buffer, void* Data) {
  std::memcpy(Data, Buffer + BookmarkOffset, kBookmarkSize);
}

void TQuorDataset::SetBookmarkData(TRecordBuffer Buffer, const void* Data) {
  std::memcpy(Buffer + BookmarkOffset, Data, kBookmarkSize);
}

TBookmarkFlag TQuorDataset::GetBookmarkFlag(TRecordBuffer Buffer) {
  return static_cast<TBookmarkFlag>(Buffer[BookmarkOffset + 4]);
}

void TQuorDataset::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) {
  Buffer[BookmarkOffset + 4] = static_cast<char>(Value);
}

// Overwrites whatever row the statement is on, so the cursor must already stand on the row meant.
// Calculated fields and the bookmark stay behind, as the statement has no place for them.
void TQuorDataset::BufferToStatement(TRecordBuffer Buffer) {
  if (Statement->RecordBuffer && RowSize() > 0) std::memcpy(Statement->RecordBuffer, Buffer, RowSize());
  if (Statement->Indicators && IndicatorBytes() > 0)
    std::memcpy(Statement->Indicators, IndicatorsOf(Buffer), IndicatorBytes());
}

void TQuorDataset::StatementToBuffer(TRecordBuffer Buffer) {
  if (Statement->RecordBuffer && RowSize() > 0) std::memcpy(Buffer, Statement->RecordBuffer, RowSize());
  if (Statement->Indicators && IndicatorBytes() > 0)
    std::memcpy(IndicatorsOf(Buffer), Statement->Indicators, IndicatorBytes());
}

// ---- Navigation. ------------------------------------------------------------------------------

void TQuorDataset::InternalFirst() {
  AtEnd = false;
  Check(Statement->MoveToFirst());
}

void TQuorDataset::InternalLast() {
  AtEnd = true;
  Check(Statement->MoveToLast());
}

TGetResult TQuorDataset::GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) {
  // Stays grError when a move fails and the statement reports neither end that the mode looks at.
  TGetResult Result = grError;
  switch (GetMode) {
    case gmCurrent:
      if (Statement->Curr())
        Result = grOK;
      else if (Statement->Bof)
        Result = grBOF;
      else if (Statement->Eof)
        Result = grEOF;
      break;
    case gmNext:
      if (Statement->Next())
        Result = grOK;
      else if (Statement->Eof)
        Result = grEOF;
      break;
    case gmPrior:
      if (Statement->Prev())
        Result = grOK;
      else if (Statement->Bof)
        Result = grBOF;
      break;
  }
  TQuorBookmark B{-1, bfCurrent, {}};
  switch (Result) {
    case grOK:
      StatementToBuffer(Buffer);
      B.RecNo = Statement->RecNo;
      break;
    case grBOF:
    case grEOF:
      // At either end there is no row to copy, so the row bytes of the buffer keep their old
      // content; only the indicators and a bookmark with row -1 are written.
      if (Statement->Indicators && IndicatorBytes() > 0)
        std::memcpy(IndicatorsOf(Buffer), Statement->Indicators, IndicatorBytes());
      B.Flag = Result == grBOF ? bfBOF : bfEOF;
      break;
    case grError:
      // Raises if the statement holds a negative error code. Otherwise grError is returned, with
      // the buffer and its bookmark untouched.
      if (DoCheck) Check(false);
      return Result;
  }
  // The bookmark is stored before the calculated fields are worked out, because a handler run by
  // GetCalcFields may ask for RecNo, which GetRecNo reads from the buffer.
  SetBookmarkData(Buffer, &B);
  if (Result == grOK) GetCalcFields(Buffer);
  return Result;
}

// Only the leading row number of the bookmark is used. MoveTo sets the position and Curr then
// loads the row; a refused move raises nothing here.
void TQuorDataset::InternalGotoBookmark(TBookmark Bookmark) {
  int32_t R;
  std::memcpy(&R, Bookmark, sizeof R);
  if (Statement->MoveTo(R)) Statement->Curr();
}

void TQuorDataset::InternalSetToRecord(TRecordBuffer Buffer) { InternalGotoBookmark(Buffer + BookmarkOffset); }

// Orders by row number and ignores the flag. A null bookmark sorts after a real one, and two nulls
// are equal.
int TQuorDataset::CompareBookmarks(TBookmark Bookmark1, TBookmark Bookmark2) {
  if (!Bookmark1 && !Bookmark2) return 0;
  if (!Bookmark1) return 1;
  if (!Bookmark2) return -1;
  int32_t A, B;
  std::memcpy(&A, Bookmark1, sizeof A);
  std::memcpy(&B, Bookmark2, sizeof B);
  return A < B ? -1 : A > B ? 1 : 0;
}

bool TQuorDataset::BookmarkValid(TBookmark Bookmark) {
  CheckActive();
  CursorPosChanged();
  if (!Bookmark) return false;
  int32_t R;
  std::memcpy(&R, Bookmark, sizeof R);
  // Row numbers start at 0: with 10 rows, 0 to 9 are valid, and the -1 of an inserted or end
  // record is not.
  return R >= 0 && R < GetRecordCount();
}

int TQuorDataset::GetRecordCount() {
  CheckActive();
  return Statement->RecordCount;
}

int TQuorDataset::GetRecNo() {
  CheckActive();
  const bool Calc = GetState() == dsCalcFields;
  TRecordBuffer B = Calc ? CalcBuffer() : ActiveBuffer();
  // An empty dataset's active buffer holds no record.
  if (!B || (!Calc && IsEmpty())) return -1;
  const int32_t R = RecNoOf(B);
  // Turns the 0-based row into a 1-based number, so row 0 gives 1. The -1 is passed through, as
  // adding 1 would make it 0.
  return R == -1 ? -1 : R + 1;
}

void TQuorDataset::SetRecNo(int Value) {
  CheckBrowseMode();
  if (!IsSequenced() || Value == GetRecNo()) return;
  DoBeforeScroll();
  CursorPosChanged();
  // Value is 1-based, so 5 moves to row 4. If the move fails, the before-scroll event has already
  // run, but there is no resync and no after-scroll event.
  if (Statement->MoveTo(Value - 1)) {
    Resync({rmCenter});
    DoAfterScroll();
  }
}

bool TQuorDataset::IsCursorOpen() { return Statement && Statement->CursorOpened; }

// ---- Field values. ----------------------------------------------------------------------------

bool TQuorDataset::GetActiveRecBuf(TRecordBuffer& RecBuf) {
  // States not listed, such as dsSetKey and dsInternalCalc, yield nullptr, as does browsing an
  // empty dataset, so callers must be ready for no buffer.
  switch (GetState()) {
    case dsBrowse:
    case dsBlockRead: RecBuf = IsEmpty() ? nullptr : ActiveBuffer(); break;
    case dsEdit:
    case dsInsert:
    case dsNewValue: RecBuf = ActiveBuffer(); break;
    case dsCalcFields: RecBuf = CalcBuffer(); break;
    case dsFilter: RecBuf = SearchBuffer; break;
    case dsOldValue: RecBuf = GetOldRecord(); break;
    default: RecBuf = nullptr; break;
  }
  return RecBuf != nullptr;
}

// The row as fetched, indicators included, so that a column that was null reads as null.
TRecordBuffer TQuorDataset::GetOldRecord() {
  // The old values belong to the statement's current row, so the cursor must first be on the
  // active record. The result is one shared buffer that the next call overwrites.
  UpdateCursorPos();
  if (!IsCursorOpen() || !OldValuesBuffer) return nullptr;
  if (Statement->OldRecordBuffer && RowSize() > 0) std::memcpy(OldValuesBuffer, Statement->OldRecordBuffer, RowSize());
  if (Statement->OldIndicators && IndicatorBytes() > 0)
    std::memcpy(IndicatorsOf(OldValuesBuffer), Statement->OldIndicators, IndicatorBytes());
  return OldValuesBuffer;
}

bool TQuorDataset::GetFieldData(TField* Field, void* Buffer) {
  TRecordBuffer Rec;
  // Browsing is what nearly every read is: its buffer without the general choice.
  if (GetState() == dsBrowse) {
    if (IsEmpty()) return false;
    Rec = ActiveBuffer();
  } else if (!GetActiveRecBuf(Rec)) {
    return false;
  }
  if (Field->GetFieldNo() > 0) {
    TQuorFieldDef* Def = ColumnOf(Field);
    if (!Def) return false;
    // Field numbers start at 1 and indicators at 0: field 3 uses indicator 2. A null Buffer merely
    // asks whether there is a value.
    const bool Result = !Statement->GetNullIndicator(IndicatorsOf(Rec), Field->GetFieldNo() - 1);
    if (Result && Buffer) RecBufToField(Def, reinterpret_cast<const uint8_t*>(Rec) + Def->Offset, Buffer);
    return Result;
  }
  switch (GetState()) {
    case dsBrowse:
    case dsEdit:
    case dsInsert:
    case dsCalcFields: break;
    default: return false;
  }
  // With a 40-byte row and a field offset of 5, the flag is byte 45 and the value starts at byte
  // 46.
  const char* Slot = Rec + RowSize() + Field->GetOffset();
  const bool Result = Slot[0] != 0;
  if (Result && Buffer) std::memcpy(Buffer, Slot + 1, static_cast<size_t>(Field->GetDataSize()));
  return Result;
}

void TQuorDataset::SetFieldData(TField* Field, const void* Buffer) {
  const TDataSetState S = GetState();
  switch (S) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc: break;
    default: DatabaseError(SNotEditing, this);
  }
  TRecordBuffer Rec;
  // The result can be ignored because Rec is set to nullptr when the state has no buffer; both
  // branches test it before writing.
  GetActiveRecBuf(Rec);
  if (Field->GetFieldNo() > 0) {
    if (S == dsCalcFields) DatabaseError(SNotEditing, this);
    if (Field->GetReadOnly() && S != dsSetKey && S != dsFilter)
      DatabaseErrorFmt(SFieldReadOnly, Field->GetDisplayName());
    // Runs before anything is stored, so a validation that raises leaves the record as it was.
    Field->Validate(Buffer);
    // No record to write into (set-key and internal-calculation states): nothing is written.
    if (!Rec) return;
    TQuorFieldDef* Def = ColumnOf(Field);
    if (Buffer && Def) {
      FieldToRecBuf(Def, reinterpret_cast<uint8_t*>(Rec) + Def->Offset, Buffer);
      Statement->PutNullIndicator(IndicatorsOf(Rec), Field->GetFieldNo() - 1, false);
    } else {
      // Only the indicator changes; the slot keeps its former bytes, which GetFieldData will not
      // hand out while the column is null.
      Statement->PutNullIndicator(IndicatorsOf(Rec), Field->GetFieldNo() - 1, true);
    }
  } else {
    if (!Rec) return;
    char* Slot = Rec + RowSize() + Field->GetOffset();
    Slot[0] = Buffer ? 1 : 0;
    if (Buffer) std::memcpy(Slot + 1, Buffer, static_cast<size_t>(Field->GetDataSize()));
  }
  // In effect this notifies for edit and insert only, since the set-key and internal-calculation
  // states have already returned for want of a record.
  if (S != dsCalcFields && S != dsFilter && S != dsNewValue) DataEvent(deFieldChange, Field);
}

// Copies the row area alone, without indicators, from the statement rather than the active buffer.
// Buffer needs room for RowSize bytes; with nullptr the result is false.
bool TQuorDataset::GetCurrentRecord(TRecordBuffer Buffer) {
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  if (Buffer && Statement->RecordBuffer && RowSize() > 0) std::memcpy(Buffer, Statement->RecordBuffer, RowSize());
  return Buffer != nullptr;
}

int TQuorDataset::Translate(const char* Src, char* Dest, bool ToOem) {
  const int N = TDataSet::Translate(Src, Dest, ToOem);
  if (N > 0) {
    if (TQuorSession* S = GetSession()) S->TranslateChar(Dest, Dest, N, ToOem);  // Dest holds the copy
  }
  return N;
}

std::unique_ptr<TStream> TQuorDataset::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  UpdateCursorPos();
  return std::make_unique<TQuorDatasetBlobStream>(Field, Mode);
}

// ---- Field definitions and the record machinery. ----------------------------------------------

void TQuorDataset::InternalInitFieldDefs() {
  TFieldDefs* Defs = GetFieldDefs();
  Defs->Clear();
  const int32_t Count = Statement->GetFieldCount();
  for (int32_t i = 0; i < Count; ++i) {
    const std::string Base = Statement->GetFieldName(i);
    std::string Name = Base;
    // Makes repeated column names unique: three columns called ID become ID, ID_1 and ID_2. The
    // count goes on past any suffixed name that is already taken.
    for (int j = 1; Defs->IndexOf(Name) >= 0; ++j) Name = Base + "_" + std::to_string(j);
    TFieldType Type = ftUnknown;
    int32_t Size = 0;
    const host::Variant Col(i);
    switch (Statement->GetFieldType(Col)) {
      // The field is one smaller than the statement's column size, so 21 gives 20; the clamp keeps
      // a size of 0 from becoming -1. Binary columns below lose two in the same way.
      case qtString: Type = ftString, Size = std::max(Statement->GetFieldSize(Col) - 1, 0); break;
      case qtInteger: Type = ftInteger; break;
      case qtLargeInt: Type = ftLargeint; break;
      case qtFloat: Type = ftFloat; break;
      case qtCurrency: Type = ftCurrency; break;
      case qtDate: Type = ftDate; break;
      case qtTime: Type = ftTime; break;
      case qtDateTime: Type = ftDateTime; break;
      case qtBoolean: Type = ftBoolean; break;
      case qtBinary: Type = ftBytes, Size = std::max(Statement->GetFieldSize(Col) - 2, 0); break;
      case qtMemo: Type = ftMemo; break;
      case qtBlob: Type = ftBlob; break;
      case qtUnknown: break;
    }
    TFieldDef* D = Defs->AddFieldDef();
    D->SetName(Name);
    D->SetDataType(Type);
    D->SetSize(Size);
    D->SetPrecision(0);
    // ColumnOf finds the column by this number minus 1, so definitions must follow the statement's
    // column order. It must be above 0, because GetFieldData and SetFieldData treat other fields
    // as calculated.
    D->SetFieldNo(i + 1);
  }
}

void TQuorDataset::InternalOpen() {
  // Marks the definitions as stale so that Update rebuilds them from this statement instead of
  // keeping those of an earlier opening.
  GetFieldDefs()->SetUpdated(false);
  GetFieldDefs()->Update();
  if (GetDefaultFields()) CreateFields();
  BindFields(true);
  SetBookmarkSize(kBookmarkSize);
  // Must follow the creation and binding of the fields, which settle the size of the calculated
  // area. With a 100-byte row, 12 calculated bytes and 4 indicator bytes, the bookmark is at 112,
  // the indicators at 120 and the buffer has 124 bytes.
  BookmarkOffset = RowSize() + GetCalcFieldsSize();
  IndicatorOffset = BookmarkOffset + kBookmarkSize;
  RecordBufferSize = IndicatorOffset + IndicatorBytes();
  OldValuesStore.assign(static_cast<size_t>(RecordBufferSize), 0);
  // Points into the vector's memory, so the vector must not be resized without setting this
  // pointer again.
  OldValuesBuffer = OldValuesStore.data();
  AtEnd = false;
  Check(Statement->MoveToFirst());
  UpdateKeyFields();
  UpdateIndexFields();
}

void TQuorDataset::InternalClose() {
  OldValuesStore.clear();
  OldValuesStore.shrink_to_fit();
  // Cleared together with its storage; GetOldRecord takes nullptr to mean that there are no old
  // values.
  OldValuesBuffer = nullptr;
  KeyValuesStore.clear();
  KeyValuesStore.shrink_to_fit();
  KeyValuesBuffer = nullptr;
  KeyCut.clear();
  OrderDefs->Clear();
  // The list holds pointers to fields, so it is emptied before DestroyFields can delete them.
  InsertKeyFields->Clear();
  BindFields(false);
  if (GetDefaultFields()) DestroyFields();
}

}  // namespace qor
