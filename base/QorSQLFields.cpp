// Row access of TQuorSQL: column lookup by position or name, current and old values, null state,
// change detection against the row as fetched, clearing, blob columns, and the class-level
// conversions drivers use between variants and slots. Only the current-row buffers are touched;
// a slot's contents are converted by the driver's GetFieldData/PutFieldData.
#include <algorithm>
#include <cstring>

#include "base/QorBlob.h"
#include "base/QorMessages.h"
#include "base/QorSQL.h"
#include "host/Graphics.h"

namespace qor {

// ---- Lookup and description. ----------------------------------------------------------------------

// The lookup and slot checks of every value read live here as inline helpers: the library's
// members are exported, so the compiler would not inline them into one another on the per-cell path.
namespace {

// Takes designators that are not varInteger. A variant that cannot be turned into text yields
// nullptr, the same result as an unknown name, so callers handle one kind of miss.
[[gnu::noinline]] TQuorFieldDef* FieldNamed(const TQuorFieldDefs& Defs, const host::Variant& Field) {
  std::string Name;
  try {
    Name = host::VarToStr(Field);
  } catch (const host::Exception&) {
    return nullptr;  // a designator without text form names no column
  }
  return Defs.FieldByName(Name);
}

// The column at Index, or nullptr (GetItem, inline).
inline TQuorFieldDef* ItemAt(const TQuorFieldDefs& Defs, int32_t Index) {
  // With three columns, positions 0 to 2 return a column, while -1 and 3 return nullptr instead of
  // reading outside the list.
  const std::vector<TQuorFieldDef*>& L = Defs.GetList();
  return Index >= 0 && static_cast<size_t>(Index) < L.size() ? L[static_cast<size_t>(Index)] : nullptr;
}

inline TQuorFieldDef* Designated(const TQuorFieldDefs& Defs, const host::Variant& Field) {
  if (host::VarType(Field) == host::varInteger) return ItemAt(Defs, Field.AsInteger());
  return FieldNamed(Defs, Field);
}

// Tells whether a column's bytes lie wholly inside a row of RowSize bytes. With a row of 16,
// Offset 12 and Size 4 fit because they end exactly at 16; Size 5 does not. Before the row is
// allocated RowSize is 0, so a column with a positive size fails.
inline bool SlotFits(const TQuorFieldDef* Column, size_t RowSize, const uint8_t* Indicators) {
  if (Column->Offset < 0 || Column->Size < 0) return false;
  // The sum is formed in 64 bits because two large int32 values would overflow and could pass as a
  // small end position.
  if (static_cast<int64_t>(Column->Offset) + Column->Size > static_cast<int64_t>(RowSize)) return false;
  // Indicator rows are the driver's; a row with columns but no indicator row cannot be read.
  return Indicators != nullptr;
}

// Builds the name shown in the not-found message. A designator without text form gives an empty
// name, so the caller still gets the field error and not a conversion error.
[[gnu::cold]] std::string DesignatorText(const host::Variant& Field) {
  try {
    return host::VarToStr(Field);
  } catch (const host::Exception&) {
    return std::string();
  }
}

}  // namespace

// Looks only at the column list, not at the row, so columns can be described before row buffers
// exist. The result may be nullptr, and a returned column's slot has not been checked.
TQuorFieldDef* TQuorSQL::GetField(const host::Variant& Field) { return Designated(*FieldDefs, Field); }

bool TQuorSQL::FindField(const std::string& Name) { return FieldDefs->IndexOf(Name) >= 0; }
int32_t TQuorSQL::GetFieldCount() { return FieldDefs->GetCount(); }

std::string TQuorSQL::GetFieldName(int32_t Index) {
  TQuorFieldDef* D = FieldDefs->GetItem(Index);
  return D ? D->Name : std::string();
}

// This and the four description getters that follow never raise for a missing column; they return
// a neutral value. A size of 0 or a false from GetFieldNulls therefore does not prove that the
// column exists.
TQuorFieldTypes TQuorSQL::GetFieldType(const host::Variant& Field) {
  TQuorFieldDef* D = GetField(Field);
  return D ? D->FieldType : qtUnknown;
}

int32_t TQuorSQL::GetFieldSize(const host::Variant& Field) {
  TQuorFieldDef* D = GetField(Field);
  return D ? D->Size : 0;
}

int32_t TQuorSQL::GetFieldLength(const host::Variant& Field) {
  TQuorFieldDef* D = GetField(Field);
  return D ? D->Length : 0;
}

int32_t TQuorSQL::GetFieldDecimals(const host::Variant& Field) {
  TQuorFieldDef* D = GetField(Field);
  return D ? D->Decimals : 0;
}

bool TQuorSQL::GetFieldNulls(const host::Variant& Field) {
  TQuorFieldDef* D = GetField(Field);
  return D && D->Nulls;
}

// A column whose slot does not lie inside the row (a driver's description gone wrong, or no row
// buffers yet) is treated as missing, so that nothing reads or writes beyond the row.
TQuorFieldDef* TQuorSQL::FindFieldOrRaise(const host::Variant& Field) {
  TQuorFieldDef* D = Designated(*FieldDefs, Field);
  if (!D || !SlotFits(D, RecordStore.size(), Indicators)) [[unlikely]] {
    // Out of line, so that the message's temporaries do not weigh on every lookup.
    [ this, &Field ]() __attribute__((noinline, cold)) {
      RaiseLastError(QorFmtLoadStr(QUOR_ERR_FIELD_NOT_FOUND, DesignatorText(Field)), 0);
    }
    ();
  }
  // RaiseLastError does not return, so this point is reached only with a column whose slot fits
  // the row. Callers use the result without a check.
  return D;
}

// The non-raising form of the slot check, for InternalClearField, which skips a column that has no
// usable slot.
bool TQuorSQL::SlotInRow(const TQuorFieldDef* Column) const { return SlotFits(Column, RecordStore.size(), Indicators); }

// Non-blob columns get nullptr, which tells GetFieldData and PutFieldData that the value is in the
// slot alone.
TQuorBlobStream* TQuorSQL::BlobOf(TQuorFieldDef* Column) {
  return QorIsBlobType(Column->FieldType) ? BlobManager->BlobByName(Column->Name) : nullptr;
}

// ---- Values. --------------------------------------------------------------------------------------

host::Variant TQuorSQL::GetFieldValue(const host::Variant& Field) {
  TQuorFieldDef* D = FindFieldOrRaise(Field);
  TQuorBlobStream* Blob = QorIsBlobType(D->FieldType) ? BlobOf(D) : nullptr;
  return GetFieldData(RecordBuffer, D->Offset, D->Size, D->FieldType, Blob);
}

host::Variant TQuorSQL::GetOldValue(const host::Variant& Field) {
  // The old row is read with the same Offset and Size as the current row, so both rows must keep
  // one layout.
  TQuorFieldDef* D = FindFieldOrRaise(Field);
  // Blob data has no old copy: the same stream serves both.
  return GetFieldData(OldRecordBuffer, D->Offset, D->Size, D->FieldType, BlobOf(D));
}

// Tests ReadOnly alone and says nothing about whether a cursor is open; ClearColumns checks that
// separately.
void TQuorSQL::CheckWritable() {
  if (ReadOnly) RaiseLastError(QorLoadStr(QUOR_ERR_CURS_READ_ONLY), 0);
}

void TQuorSQL::SetFieldValue(const host::Variant& Field, const host::Variant& Value) {
  CheckWritable();
  TQuorFieldDef* D = FindFieldOrRaise(Field);
  // Null never reaches PutFieldData: the slot is zeroed and the indicator set instead.
  if (Value.IsNull()) {
    InternalClearField(D, true);
    return;
  }
  // The value goes in before the indicator changes. If the driver's conversion raises, a column
  // that was null stays marked as null.
  PutFieldData(RecordBuffer, D->Offset, D->Size, D->FieldType, Value, BlobOf(D));
  PutNullIndicator(Indicators, D->FieldNo, false);
}

bool TQuorSQL::IsFieldNull(const host::Variant& Field) {
  TQuorFieldDef* D = FindFieldOrRaise(Field);
  return GetNullIndicator(Indicators, D->FieldNo);
}

// Needed beside the byte comparison: if a null column has a zeroed slot and is then set to a value
// stored as zero bytes, the slots are equal and only the indicators show the change.
bool TQuorSQL::NullStateChanged(const TQuorFieldDef* Column) {
  return GetNullIndicator(Indicators, Column->FieldNo) != GetNullIndicator(OldIndicators, Column->FieldNo);
}

bool TQuorSQL::IsFieldDirty(const host::Variant& Field) {
  TQuorFieldDef* D = FindFieldOrRaise(Field);
  // With no old copy to compare, a blob relies on its stream's Modified flag.
  if (QorIsBlobType(D->FieldType)) return BlobOf(D)->Modified || NullStateChanged(D);
  if (D->Size <= 0) return false;
  // The comparison is against the row as fetched, not a record of writes. Changing 5 to 7 and back
  // to 5 leaves the column unchanged, provided the driver writes the same bytes again.
  return std::memcmp(RecordBuffer + D->Offset, OldRecordBuffer + D->Offset, D->Size) != 0 || NullStateChanged(D);
}

bool TQuorSQL::IsDirty() {
  CheckCursorOpened();
  // Stops at the first changed column. Hidden key columns are examined too, and an empty column
  // list gives false.
  for (int32_t I = 0; I < FieldDefs->GetCount(); ++I)
    if (IsFieldDirty(host::Variant(I))) return true;
  return false;
}

// ---- Typed reads. ---------------------------------------------------------------------------------

TQuorFieldDef* TQuorSQL::TypedColumn(int32_t Index) {
  // The usual case is decided here without building a variant. On failure FindFieldOrRaise repeats
  // the same checks and raises, so both paths report one error.
  TQuorFieldDef* D = ItemAt(*FieldDefs, Index);
  if (!D || !SlotFits(D, RecordStore.size(), Indicators)) [[unlikely]]
    return FindFieldOrRaise(host::Variant(Index));  // raises
  // A missing column has already raised, so nullptr can only mean null. The typed getters depend
  // on this to choose their zero or empty result.
  return GetNullIndicator(Indicators, D->FieldNo) ? nullptr : D;
}

TQuorFieldDef* TQuorSQL::TypedColumn(const std::string& Name) {
  TQuorFieldDef* D = FieldDefs->FieldByName(Name);
  if (!D || !SlotFits(D, RecordStore.size(), Indicators)) [[unlikely]]
    return FindFieldOrRaise(host::Variant(Name));  // raises
  return GetNullIndicator(Indicators, D->FieldNo) ? nullptr : D;
}

// Each typed getter follows this pattern: TypedColumn finds the column and filters out null, then
// the virtual ReadAs step converts the slot. An override of that step therefore needs no null
// check.
int32_t TQuorSQL::GetFieldAsInteger(int32_t Index) {
  TQuorFieldDef* D = TypedColumn(Index);
  return D ? ReadAsInteger(D) : 0;
}
int32_t TQuorSQL::GetFieldAsInteger(const std::string& Name) {
  TQuorFieldDef* D = TypedColumn(Name);
  return D ? ReadAsInteger(D) : 0;
}
int64_t TQuorSQL::GetFieldAsLargeInt(int32_t Index) {
  TQuorFieldDef* D = TypedColumn(Index);
  return D ? ReadAsLargeInt(D) : 0;
}
int64_t TQuorSQL::GetFieldAsLargeInt(const std::string& Name) {
  TQuorFieldDef* D = TypedColumn(Name);
  return D ? ReadAsLargeInt(D) : 0;
}
double TQuorSQL::GetFieldAsDouble(int32_t Index) {
  TQuorFieldDef* D = TypedColumn(Index);
  return D ? ReadAsDouble(D) : 0.0;
}
double TQuorSQL::GetFieldAsDouble(const std::string& Name) {
  TQuorFieldDef* D = TypedColumn(Name);
  return D ? ReadAsDouble(D) : 0.0;
}
std::string TQuorSQL::GetFieldAsString(int32_t Index) {
  TQuorFieldDef* D = TypedColumn(Index);
  return D ? ReadAsString(D) : std::string();
}
std::string TQuorSQL::GetFieldAsString(const std::string& Name) {
  TQuorFieldDef* D = TypedColumn(Name);
  return D ? ReadAsString(D) : std::string();
}
host::TDateTime TQuorSQL::GetFieldAsDateTime(int32_t Index) {
  TQuorFieldDef* D = TypedColumn(Index);
  return D ? ReadAsDateTime(D) : 0.0;
}
host::TDateTime TQuorSQL::GetFieldAsDateTime(const std::string& Name) {
  TQuorFieldDef* D = TypedColumn(Name);
  return D ? ReadAsDateTime(D) : 0.0;
}

// Reads the slot without looking at its indicator, which is sound for the ReadAs steps because
// TypedColumn has already excluded null.
host::Variant TQuorSQL::ColumnValue(TQuorFieldDef* Column) {
  return GetFieldData(RecordBuffer, Column->Offset, Column->Size, Column->FieldType, BlobOf(Column));
}

// These defaults let conversion errors pass to the caller, unlike the SetVarTo functions, which
// replace them with a fallback.
int32_t TQuorSQL::ReadAsInteger(TQuorFieldDef* Column) { return ColumnValue(Column).AsInteger(); }
int64_t TQuorSQL::ReadAsLargeInt(TQuorFieldDef* Column) { return ColumnValue(Column).AsInt64(); }
double TQuorSQL::ReadAsDouble(TQuorFieldDef* Column) { return ColumnValue(Column).AsDouble(); }
std::string TQuorSQL::ReadAsString(TQuorFieldDef* Column) { return host::VarToStr(ColumnValue(Column)); }
host::TDateTime TQuorSQL::ReadAsDateTime(TQuorFieldDef* Column) { return ColumnValue(Column).AsDateTime(); }

// ---- Clearing. ------------------------------------------------------------------------------------

void TQuorSQL::InternalClearField(TQuorFieldDef* Column, bool SetNull) {
  // A slot outside the row is skipped silently, so clearing cannot write past the buffer.
  if (SlotInRow(Column) && Column->Size > 0) std::memset(RecordBuffer + Column->Offset, 0, Column->Size);
  // The indicator is set even when no bytes were zeroed. With SetNull false the column holds a
  // zeroed slot that counts as a real value.
  if (Indicators) PutNullIndicator(Indicators, Column->FieldNo, SetNull);
}

// An unknown name is ignored, and neither the open state nor ReadOnly is checked here, in contrast
// to ClearColumns.
void TQuorSQL::ClearField(const std::string& Name) {
  if (TQuorFieldDef* D = FieldDefs->FieldByName(Name)) InternalClearField(D, true);
}

void TQuorSQL::ClearFieldNotNull(const std::string& Name) {
  if (TQuorFieldDef* D = FieldDefs->FieldByName(Name)) InternalClearField(D, false);
}

void TQuorSQL::ClearColumns(bool SetNull) {
  CheckCursorOpened();
  CheckWritable();
  // Hidden key columns keep their values, so clearing a row does not wipe the keys it carries.
  for (TQuorFieldDef* D : FieldDefs->GetList())
    if (D->KeyIndicator != kiHiddenKeyField) InternalClearField(D, SetNull);
}

void TQuorSQL::Clear() { ClearColumns(true); }
void TQuorSQL::ClearNotNull() { ClearColumns(false); }

// ---- Blob columns. --------------------------------------------------------------------------------

// Replaces a blob's value with what Fill writes into it. When Fill fails the stream is left
// cleared: a half-written value would count as a change and be written back as the column's value.
template <class F>
static void RefillBlob(TQuorBlobStream& Blob, F&& Fill) {
  // Emptying first matters when the new value is shorter: otherwise the tail of the old one could
  // remain. The old value is gone from here on, even if Fill fails.
  Blob.Clear();
  try {
    Fill(Blob);
  } catch (...) {
    Blob.Clear();
    throw;
  }
}

void TQuorSQL::StreamToBlob(const host::Variant& Field, host::TStream* Stream) {
  CheckWritable();
  if (!Stream) RaiseLastError(QorLoadStr(QUOR_ERR_BLOB_STREAM_INVALID), 0);
  TQuorFieldDef* D = FindFieldOrRaise(Field);
  RefillBlob(*BlobManager->BlobByName(D->Name), [&](TQuorBlobStream& Blob) { Blob.CopyFrom(*Stream, 0); });
  // Runs only after a complete copy; on failure the indicator keeps its former state. An empty
  // source still leaves the column not null.
  PutNullIndicator(Indicators, D->FieldNo, false);
}

void TQuorSQL::BlobToStream(const host::Variant& Field, host::TStream* Stream) {
  if (!Stream) RaiseLastError(QorLoadStr(QUOR_ERR_BLOB_STREAM_INVALID), 0);
  TQuorFieldDef* D = FindFieldOrRaise(Field);
  TQuorBlobStream* Blob = BlobManager->BlobByName(D->Name);
  // The stream is shared by all users of the column and may have been left at any position, so it
  // is rewound before reading.
  Blob->Position = 0;
  Stream->CopyFrom(*Blob, 0);
  // Leaves the caller's stream at its very start, ready to be read.
  Stream->SetPosition(0);
}

host::TGraphic* TQuorSQL::GraphicOf(host::TPicture* Picture, TQuorGraphicType GraphicType) {
  switch (GraphicType) {
    case gtBitmap: return Picture->GetBitmap();
    case gtMetafile: return Picture->GetMetafile();
    case gtIcon: return Picture->GetIcon();
  }
  // Reached when GraphicType holds a value outside the three cases.
  RaiseLastError(QorLoadStr(QUOR_ERR_BLOB_PICTURE_INVALID), 0);
}

void TQuorSQL::GraphicToBlob(const host::Variant& Field, host::TPicture* Picture, TQuorGraphicType GraphicType) {
  CheckWritable();
  if (!Picture) RaiseLastError(QorLoadStr(QUOR_ERR_BLOB_PICTURE_INVALID), 0);
  TQuorFieldDef* D = FindFieldOrRaise(Field);
  TQuorBlobStream* Blob = BlobManager->BlobByName(D->Name);
  host::TGraphic* Graphic = GraphicOf(Picture, GraphicType);  // an unknown kind raises before the blob is touched
  RefillBlob(*Blob, [&](TQuorBlobStream& B) { Graphic->SaveToStream(B); });
  PutNullIndicator(Indicators, D->FieldNo, false);
}

void TQuorSQL::BlobToGraphic(const host::Variant& Field, host::TPicture* Picture, TQuorGraphicType GraphicType) {
  if (!Picture) RaiseLastError(QorLoadStr(QUOR_ERR_BLOB_PICTURE_INVALID), 0);
  TQuorFieldDef* D = FindFieldOrRaise(Field);
  TQuorBlobStream* Blob = BlobManager->BlobByName(D->Name);
  Blob->Position = 0;
  // The kind is checked only here, so an unknown one raises before anything is loaded into the
  // picture.
  GraphicOf(Picture, GraphicType)->LoadFromStream(*Blob);
}

// ---- Conversions for drivers. ---------------------------------------------------------------------

// The platform's conversion, or the fallback when it fails (a null value included).
template <class T, class F>
static T OrFallback(F&& Convert, T Fallback) {
  // Only host exceptions become the fallback; others, such as a failed allocation, still reach the
  // caller. The result does not show whether conversion failed.
  try {
    return Convert();
  } catch (const host::Exception&) {
    return Fallback;
  }
}

static bool IsBoolean(const host::Variant& Value) { return host::VarType(Value) == host::varBoolean; }

std::string TQuorSQL::SetVarToStr(const host::Variant& Value) {
  return OrFallback([&] { return host::VarToStr(Value); }, std::string());
}

int32_t TQuorSQL::SetVarToInt(const host::Variant& Value) {
  // Booleans are mapped by hand to 1 and 0, so the result does not depend on how a variant
  // conversion represents true, conventionally -1. SetVarToFloat does the same.
  return OrFallback([&] { return IsBoolean(Value) ? (Value.AsBoolean() ? 1 : 0) : host::VarToInt(Value); }, 0);
}

double TQuorSQL::SetVarToFloat(const host::Variant& Value) {
  return OrFallback([&] { return IsBoolean(Value) ? (Value.AsBoolean() ? 1.0 : 0.0) : host::VarToFloat(Value); }, 0.0);
}

bool TQuorSQL::SetVarToBoolean(const host::Variant& Value) {
  return OrFallback([&] { return host::VarToBoolean(Value); }, false);
}

double TQuorSQL::SetVarToDateTime(const host::Variant& Value) {
  return OrFallback([&]() -> double { return host::VarToDateTime(Value); }, 0.0);
}

host::Variant TQuorSQL::StrToVarByte(const void* Data, int32_t Len) {
  // Empty data becomes Null, so a caller cannot tell a zero-length value from a missing one.
  if (Len < 1 || !Data) return host::Null();
  return host::VarByteArrayOf(Data, static_cast<size_t>(Len));
}

host::Variant TQuorSQL::StreamToVarByte(host::TMemoryStream* Stream) {
  if (!Stream) return host::Null();
  // The length is passed on as int32. Without the cap, 3,000,000,000 bytes would turn into a
  // negative length and come back as Null; with it, the value is cut at 2,147,483,647 bytes.
  const int64_t Size = std::min<int64_t>(Stream->GetSize(), INT32_MAX);
  return StrToVarByte(Stream->Memory(), static_cast<int32_t>(Size));
}

std::string TQuorSQL::StreamToStr(host::TMemoryStream* Stream) {
  if (!Stream) return std::string();
  const auto& Bytes = Stream->Bytes();
  // Copying by range keeps embedded zero bytes, which a copy from a C string would stop at.
  return std::string(Bytes.begin(), Bytes.end());
}

}  // namespace qor
