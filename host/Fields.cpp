// Field objects: value access through the dataset, conversions of each type,
// the field list and the factory by field type.
#include "host/Fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "host/BlobFields.h"
#include "host/DBConsts.h"
#include "host/DataSet.h"
#include "host/Streaming.h"

namespace host {

// Persistent fields in form files name their dataset; sizes only where the
// type has one.
HOST_REGISTER_CLASS(TField, TComponent) {
  cls.Component("DataSet", &TField::GetDataSet, &TField::SetDataSet);
  // Streams the label as set, not GetDisplayLabel, which falls back to the field name. Otherwise a
  // field without a label would be saved with its name as a fixed label and stop following later
  // renames.
  cls.String(
      "DisplayLabel", [](const TField& F) { return F.GetDisplayLabelText(); }, &TField::SetDisplayLabel);
  cls.Enum("FieldKind", &TField::GetFieldKind, &TField::SetFieldKind,
           {"fkData", "fkCalculated", "fkLookup", "fkInternalCalc", "fkAggregate"}, fkData);
  cls.String("FieldName", &TField::GetFieldName, &TField::SetFieldName);
  cls.String("KeyFields", &TField::GetKeyFields, &TField::SetKeyFields);
  cls.Component("LookupDataSet", &TField::GetLookupDataSet, &TField::SetLookupDataSet);
  cls.String("LookupKeyFields", &TField::GetLookupKeyFields, &TField::SetLookupKeyFields);
  cls.String("LookupResultField", &TField::GetLookupResultField, &TField::SetLookupResultField);
  cls.Boolean("ReadOnly", &TField::GetReadOnly, &TField::SetReadOnly, false);
  cls.Boolean("Required", &TField::GetRequired, &TField::SetRequired, false);
  cls.Boolean("Visible", &TField::GetVisible, &TField::SetVisible, true);
}
HOST_REGISTER_CLASS(TStringField, TField) {
  // The 20 here and the true below repeat what the TStringField constructor assigns, so change
  // both places together.
  cls.Integer("Size", &TStringField::GetSize, &TStringField::SetSize, 20);
  cls.Boolean("Transliterate", &TStringField::GetTransliterate, &TStringField::SetTransliterate, true);
}
HOST_REGISTER_CLASS(TIntegerField, TField) {}
HOST_REGISTER_CLASS(TSmallintField, TIntegerField) {}
HOST_REGISTER_CLASS(TWordField, TIntegerField) {}
HOST_REGISTER_CLASS(TAutoIncField, TIntegerField) {}
HOST_REGISTER_CLASS(TLargeintField, TIntegerField) {}
HOST_REGISTER_CLASS(TFloatField, TField) {}
HOST_REGISTER_CLASS(TCurrencyField, TFloatField) {}
HOST_REGISTER_CLASS(TBooleanField, TField) {
  cls.String("DisplayValues", &TBooleanField::GetDisplayValues, &TBooleanField::SetDisplayValues, "True;False");
}
HOST_REGISTER_CLASS(TDateTimeField, TField) {}
HOST_REGISTER_CLASS(TDateField, TDateTimeField) {}
HOST_REGISTER_CLASS(TTimeField, TDateTimeField) {}
// 16 is the size the TBytesField constructor assigns; keep the two equal.
HOST_REGISTER_CLASS(TBytesField, TField) { cls.Integer("Size", &TBytesField::GetSize, &TBytesField::SetSize, 16); }
HOST_REGISTER_CLASS(TVarBytesField, TBytesField) {}

namespace {

// States in which SetData may store a value. Besides editing and inserting, this covers search
// keys, filters and calculated fields, where the value is not meant for the current record.
// dsOldValue is absent, so old values can be read but not written.
bool IsWriteState(TDataSetState S) {
  switch (S) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc: return true;
    default: return false;
  }
}

// Reads a fixed-size value through GetData; false when null.
template <class T>
bool ReadRaw(TField& F, T& Value) {
  // Eight bytes hold the widest fixed-size form, a double or int64_t, so T must be trivially
  // copyable and no larger than that. On null, Value is left as it was; callers pass uninitialized
  // variables and must test the result before using them.
  alignas(8) unsigned char Buf[8] = {};
  if (!F.GetData(Buf)) return false;
  std::memcpy(&Value, Buf, sizeof Value);
  return true;
}

// Counterpart of ReadRaw. The buffer is zeroed first, so a type narrower than eight bytes has
// defined bytes after it: an int16_t fills two and leaves six zero.
template <class T>
void WriteRaw(TField& F, const T& Value) {
  alignas(8) unsigned char Buf[8] = {};
  std::memcpy(Buf, &Value, sizeof Value);
  F.SetData(Buf);
}

// Both variant forms without a value, Null and Empty, make the SetAsVariant methods below clear
// the field instead of converting.
bool IsClearValue(const Variant& V) { return V.IsNull() || V.IsEmpty(); }

}  // namespace

// ---------------------------------------------------------------- TField

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

// Closes the dataset before leaving it. An exception must not escape a destructor, since that
// would terminate the program, so a failing Close is swallowed and the field is still unlinked.
TField::~TField() {
  Destroying();
  if (FDataSet) {
    // A field leaving an open dataset would leave its buffers' layout stale.
    try {
      FDataSet->Close();
    } catch (...) {
    }
    // FDataSet is tested again because closing the dataset may already have detached this field.
    if (FDataSet) FDataSet->FFields->Remove(this);
  }
}

// Moves the field between datasets, or detaches it for nullptr. Both the old and the new dataset
// must be closed. The field needs a name before it can join, because TFields::Add refuses an empty
// one.
void TField::SetDataSet(TDataSet* ADataSet) {
  if (ADataSet == FDataSet) return;
  if (FDataSet && FDataSet->GetActive()) DatabaseError(SDataSetOpen, FDataSet);
  if (ADataSet) {
    if (ADataSet->GetActive()) DatabaseError(SDataSetOpen, ADataSet);
    TDataSet* Old = FDataSet;
    ADataSet->FFields->Add(this);  // checks the name before anything changes
    // Add has already pointed FDataSet at the new dataset, and Remove sets it to nullptr, so the
    // new link has to be put back after the removal. Remove also resets the field number to 0.
    if (Old) {
      FDataSet = Old;
      Old->FFields->Remove(this);
      FDataSet = ADataSet;
    }
  } else {
    FDataSet->FFields->Remove(this);
  }
}

void TField::NoDataSetError() const { DatabaseErrorFmt(SDataSetMissing, GetDisplayName()); }

// While Validate runs, the value comes from the buffer being validated and not from the dataset,
// so an OnValidate handler sees the proposed value through the ordinary getters. A null
// FValueBuffer at that time means the proposed value is null.
bool TField::GetData(void* Buffer) {
  CheckDataSet();
  if (FValidating) {
    if (FValueBuffer && Buffer) std::memcpy(Buffer, FValueBuffer, static_cast<size_t>(GetDataSize()));
    return FValueBuffer != nullptr;
  }
  return FDataSet->GetFieldData(this, Buffer);
}

// Common path for writes, including Clear. It checks the link, the state and the read-only flag
// before the dataset sees the buffer.
void TField::SetData(const void* Buffer) {
  CheckDataSet();
  TDataSetState S = FDataSet->GetState();
  if (!IsWriteState(S)) DatabaseError(SNotEditing);
  // ReadOnly protects stored data, so it does not block search keys or filter values, nor fields
  // of another kind, such as calculated ones, which the program itself has to fill.
  if (FReadOnly && FFieldKind == fkData && S != dsSetKey && S != dsFilter)
    DatabaseErrorFmt(SFieldReadOnly, GetDisplayName());
  FDataSet->SetFieldData(this, Buffer);
}

// The buffer is borrowed for the duration of the call. Both members are reset on the normal and
// the exception path; if they stayed set, GetData would go on reading a buffer that may be gone.
// An exception from the handler passes on to the caller, which is how a handler rejects a value.
void TField::Validate(const void* Buffer) {
  if (!OnValidate) return;
  FValidating = true;
  FValueBuffer = Buffer;
  try {
    OnValidate(this);
  } catch (...) {
    FValidating = false;
    FValueBuffer = nullptr;
    throw;
  }
  FValidating = false;
  FValueBuffer = nullptr;
}

void TField::AccessError(const char* TypeName) const {
  DatabaseErrorFmt(SFieldAccessError, GetDisplayName(), TypeName);
}

// Msg takes the offending text first and the field's display name second; message constants passed
// here must keep that order.
void TField::ConvertError(const char* Msg, const std::string& Text) const {
  throw EConvertError(Format(Msg, Text, GetDisplayName()));
}

std::string TField::GetAsString() { AccessError("String"); }
void TField::SetAsString(const std::string&) { AccessError("String"); }
int32_t TField::GetAsInteger() { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
// Widens whatever the class returns from GetAsInteger, so a class that overrides just the 32-bit
// getter gets this one as well, and one that overrides neither raises the access error.
int64_t TField::GetAsLargeInt() { return GetAsInteger(); }
// Narrows to the 32-bit setter after a range check: 2147483648 raises the conversion error instead
// of wrapping to a negative number.
void TField::SetAsLargeInt(int64_t Value) {
  if (Value < std::numeric_limits<int32_t>::min() || Value > std::numeric_limits<int32_t>::max())
    ConvertError(SInvalidIntegerValue, IntToStr(Value));
  SetAsInteger(static_cast<int32_t>(Value));
}
double TField::GetAsFloat() { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::GetAsBoolean() { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
Variant TField::GetAsVariant() { AccessError("Variant"); }
void TField::SetAsVariant(const Variant&) { AccessError("Variant"); }

// The base ignores the display flag, so editing and display text are the same unless a class
// overrides this or OnGetText is set.
void TField::DoGetText(std::string& Text, bool) { Text = GetAsString(); }

// A handler replaces the default text entirely. T starts empty, so a handler that assigns nothing
// yields an empty text.
std::string TField::GetText() {
  std::string T;
  if (OnGetText)
    OnGetText(this, T, false);
  else
    DoGetText(T, false);
  return T;
}

std::string TField::GetDisplayText() {
  std::string T;
  if (OnGetText)
    OnGetText(this, T, true);
  else
    DoGetText(T, true);
  return T;
}

// With OnSetText set, SetAsString is not called here; storing the value is left to the handler.
void TField::SetText(const std::string& Value) {
  if (OnSetText)
    OnSetText(this, Value);
  else
    SetAsString(Value);
}

// A null buffer asks for the null test without copying a value.
bool TField::GetIsNull() { return !GetData(nullptr); }

// Goes through SetData, so clearing is subject to the same state and read-only checks as writing a
// value.
void TField::Clear() { SetData(nullptr); }

// Reads the value as the dataset shows it in State, whatever the read raises.
Variant TField::GetValueInState(TDataSetState State) {
  CheckDataSet();
  // The dataset's state decides which version of the value GetFieldData sees. It must be restored
  // even when the conversion raises, or later reads and writes of the whole dataset would run in
  // the temporary state.
  TDataSetState Saved = FDataSet->SetTempState(State);
  Variant V;
  try {
    V = GetAsVariant();
  } catch (...) {
    FDataSet->RestoreState(Saved);
    throw;
  }
  FDataSet->RestoreState(Saved);
  return V;
}

Variant TField::GetOldValue() { return GetValueInState(dsOldValue); }

Variant TField::GetNewValue() { return GetValueInState(dsNewValue); }

void TField::FocusControl() {
  if (FDataSet && FDataSet->GetActive()) FDataSet->DataEvent(deFocusControl, this);
}

// Copies the value alone, not the name, size or other properties. A nullptr source and a null
// source field both clear this field. The value travels as a variant, so fields of different types
// can be assigned when the target accepts the variant.
void TField::Assign(TPersistent* Source) {
  if (!Source) {
    Clear();
    return;
  }
  if (auto* F = dynamic_cast<TField*>(Source)) {
    if (F->GetIsNull())
      Clear();
    else
      SetAsVariant(F->GetAsVariant());
    return;
  }
  TComponent::Assign(Source);
}

void TField::SetFieldName(const std::string& Value) {
  if (Value == FFieldName) return;
  if (FDataSet) {
    if (FDataSet->GetActive()) DatabaseError(SDataSetOpen, FDataSet);
    // The lookup ignores case, so a change from "id" to "ID" finds this very field; that is not a
    // duplicate and is let through.
    TField* Other = FDataSet->FindField(Value);
    if (Other && Other != this) DatabaseErrorFmt(SDuplicateFieldName, FDataSet, Value);
  }
  FFieldName = Value;
}

void TField::SetFieldKind(TFieldKind Value) {
  // The kind, like the size below, is fixed while the dataset is open because the record buffers
  // are laid out from it.
  if (FDataSet && FDataSet->GetActive()) DatabaseError(SDataSetOpen, FDataSet);
  FFieldKind = Value;
}

void TField::SetSize(int32_t Value) {
  if (FDataSet && FDataSet->GetActive()) DatabaseError(SDataSetOpen, FDataSet);
  // Zero is accepted; it is also the initial size of a field whose class sets none.
  if (Value < 0) DatabaseError(SInvalidFieldSize);
  FSize = Value;
}

// The position is searched for on each call, not stored, so it follows insertions and removals. A
// field without a dataset yields -1.
int TField::GetIndex() const { return FDataSet ? FDataSet->FFields->IndexOf(this) : -1; }

// A calculated or lookup field, or one without a dataset, reports false here, although SetData may
// still accept a value for it in a calculating state.
bool TField::GetCanModify() { return !FReadOnly && FFieldKind == fkData && FDataSet && FDataSet->GetCanModify(); }

void TField::SetLookupDataSet(TDataSet* Value) {
  if (Value == FLookupDataSet) return;
  if (FDataSet && FDataSet->GetActive()) DatabaseError(SDataSetOpen, FDataSet);
  // The old registration is dropped before the new one is made, so this field is told just about
  // the destruction of the dataset it currently points to.
  if (FLookupDataSet) RemoveFreeNotification(FLookupDataSet);
  FLookupDataSet = Value;
  if (Value) FreeNotification(Value);
}

// Clears the lookup link when that dataset is destroyed, so the pointer does not dangle.
void TField::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent == FLookupDataSet) FLookupDataSet = nullptr;
  TComponent::Notification(AComponent, Operation);
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------- TFields

TFields::~TFields() { Clear(); }

// Valid indexes are 0 to GetCount() - 1; with three fields, 3 and -1 both raise the error.
TField* TFields::GetField(int Index) const {
  if (Index < 0 || Index >= GetCount()) DatabaseError(SFieldIndexError, FDataSet);
  return FList[Index];
}

// Linear search in list order. Add and SetFieldName refuse names that differ just in case, so a
// match is unambiguous.
TField* TFields::FindField(std::string_view Name) const {
  for (TField* F : FList)
    if (AnsiSameText(F->FFieldName, Name)) return F;
  return nullptr;
}

// The raising form of FindField, for callers that need the field to exist and can then use the
// result without a null test.
TField* TFields::FieldByName(std::string_view Name) const {
  TField* F = FindField(Name);
  if (!F) DatabaseErrorFmt(SFieldNotFound, FDataSet, Name);
  return F;
}

// A number of 0 marks a field not bound to a column, so searching for 0 returns the first such
// field, if there is one.
TField* TFields::FieldByNumber(int FieldNo) const {
  for (TField* F : FList)
    if (F->FFieldNo == FieldNo) return F;
  return nullptr;
}

int TFields::IndexOf(const TField* Field) const {
  auto it = std::find(FList.begin(), FList.end(), Field);
  return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

// Both checks come before the list or the field is touched, so a refused field keeps its previous
// dataset. SetDataSet relies on this when it moves a field.
void TFields::Add(TField* Field) {
  if (Field->FFieldName.empty()) DatabaseError(SFieldNameMissing, FDataSet);
  if (FindField(Field->FFieldName)) DatabaseErrorFmt(SDuplicateFieldName, FDataSet, Field->FFieldName);
  FList.push_back(Field);
  Field->FDataSet = FDataSet;
}

// A field that is not in this list is left alone, so its link to another dataset survives. Later
// fields move up one place, which changes their GetIndex.
void TFields::Remove(TField* Field) {
  auto it = std::find(FList.begin(), FList.end(), Field);
  if (it == FList.end()) return;
  FList.erase(it);
  Field->FDataSet = nullptr;
  Field->FFieldNo = 0;
}

// Unlinks the fields without deleting them. The destructor calls this too, so fields that outlive
// the list do not keep a pointer to its dataset.
void TFields::Clear() {
  for (TField* F : FList) {
    F->FDataSet = nullptr;
    F->FFieldNo = 0;
  }
  FList.clear();
}

void TFields::GetFieldNames(TStrings& List) const {
  List.BeginUpdate();
  try {
    List.Clear();
    for (TField* F : FList) List.Add(F->FFieldName);
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

// ---------------------------------------------------------------- TStringField

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
  SetDataType(ftString);
  FSize = 20;
  FTransliterate = true;
}

// Reads the text through a buffer of Size + 1 characters. Sizes up to 255 fit the stack buffer;
// from 256 on, the 257 or more bytes come from the heap. The text ends at its first zero
// character.
bool TStringField::GetValue(std::string& Value) {
  char Small[256];
  std::string Big;
  char* Buf = Small;
  if (FSize + 1 > static_cast<int32_t>(sizeof Small)) {
    Big.assign(static_cast<size_t>(FSize) + 1, '\0');
    Buf = Big.data();
  }
  Buf[0] = '\0';
  if (!GetData(Buf)) return false;
  // Terminates the text at Size even if the dataset filled the whole buffer, since the translation
  // and the assignment below depend on the zero.
  Buf[FSize] = '\0';
  // Translates in place from the stored character set; SetAsString passes true for the opposite
  // direction.
  if (FTransliterate && FDataSet) FDataSet->Translate(Buf, Buf, false);
  Value.assign(Buf);
  return true;
}

// A null value and an empty text both read as "". GetAsVariant and GetIsNull tell them apart.
std::string TStringField::GetAsString() {
  std::string S;
  GetValue(S);
  return S;
}

// An empty text is stored as an empty text, not as null, unlike the numeric and date fields, which
// clear themselves.
void TStringField::SetAsString(const std::string& Value) {
  size_t Len = Value.size();
  if (Len > static_cast<size_t>(FSize)) {
    // A search key may be longer than the column: with Size 3, "ABCD" becomes "ABC" in the set-key
    // and filter states and raises the size error in the others.
    TDataSetState S = FDataSet ? FDataSet->GetState() : dsInactive;
    if (S != dsSetKey && S != dsFilter) DatabaseErrorFmt(SFieldDataSizeError, GetDisplayName());
    Len = static_cast<size_t>(FSize);
  }
  // The zero fill supplies the terminator and blanks the rest of the buffer after a shorter text.
  std::string Buf(static_cast<size_t>(FSize) + 1, '\0');
  std::memcpy(Buf.data(), Value.data(), Len);
  if (FTransliterate && FDataSet) FDataSet->Translate(Buf.data(), Buf.data(), true);
  SetData(Buf.data());
}

// Text of the field parsed by Try (a TryStrTo... routine); Null reads as T{}.
template <class T, class F>
T TStringField::ParseValue(F Try, const char* Msg) {
  std::string S;
  if (!GetValue(S)) return T{};
  T V;
  // Spaces around the text are ignored for parsing, but the error shows the text as stored.
  if (!Try(Trim(S), V)) ConvertError(Msg, S);
  return V;
}

int32_t TStringField::GetAsInteger() {
  return ParseValue<int32_t>([](std::string_view S, int32_t& V) { return TryStrToInt(S, V); }, SInvalidIntegerValue);
}

void TStringField::SetAsInteger(int32_t Value) { SetAsString(IntToStr(Value)); }

int64_t TStringField::GetAsLargeInt() {
  return ParseValue<int64_t>([](std::string_view S, int64_t& V) { return TryStrToInt64(S, V); }, SInvalidIntegerValue);
}

void TStringField::SetAsLargeInt(int64_t Value) { SetAsString(IntToStr(Value)); }

double TStringField::GetAsFloat() {
  return ParseValue<double>([](std::string_view S, double& V) { return TryStrToFloat(S, V); }, SInvalidFloatValue);
}

void TStringField::SetAsFloat(double Value) { SetAsString(FloatToStr(Value)); }

// Judges by the first character after trimming, in either case: "Yes", "true" and "1" are true,
// "No" and "0" false. Null and blank text read as false; other first characters raise the
// conversion error.
bool TStringField::GetAsBoolean() {
  std::string S;
  if (!GetValue(S)) return false;
  S = Trim(S);
  if (S.empty()) return false;
  switch (S[0]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
    case '1': return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
    case '0': return false;
  }
  ConvertError(SInvalidBoolValue, S);
}

void TStringField::SetAsBoolean(bool Value) {
  // "False" needs five characters, so a shorter field gets the one-letter forms, which
  // GetAsBoolean reads back the same way.
  if (FSize >= 5)
    SetAsString(Value ? "True" : "False");
  else
    SetAsString(Value ? "T" : "F");
}

TDateTime TStringField::GetAsDateTime() {
  return ParseValue<TDateTime>([](std::string_view S, TDateTime& V) { return TryStrToDateTime(S, V); },
                               SInvalidDateTimeValue);
}

void TStringField::SetAsDateTime(TDateTime Value) { SetAsString(DateTimeToStr(Value)); }

Variant TStringField::GetAsVariant() {
  std::string S;
  if (!GetValue(S)) return Null();
  return Variant(std::move(S));
}

void TStringField::SetAsVariant(const Variant& Value) {
  if (IsClearValue(Value))
    Clear();
  else
    SetAsString(Value.AsString());
}

// ---------------------------------------------------------------- TIntegerField

TIntegerField::TIntegerField(TComponent* AOwner)
    : TIntegerField(AOwner, ftInteger, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()) {}

// The type selects the buffer width and the bounds limit what may be stored in it, so a subclass
// must pass bounds that fit its type.
TIntegerField::TIntegerField(TComponent* AOwner, TFieldType Type, int64_t TypeMin, int64_t TypeMax)
    : TField(AOwner), FTypeMin(TypeMin), FTypeMax(TypeMax) {
  SetDataType(Type);
}

int TIntegerField::GetDataSize() const {
  switch (FDataType) {
    case ftSmallint:
    case ftWord: return 2;
    case ftLargeint: return 8;
    default: return 4;
  }
}

// Reads the buffer in the width of the type and widens it to 64 bits, so the conversions below
// handle a single form. Value is not set when the result is false.
bool TIntegerField::GetValue(int64_t& Value) {
  switch (FDataType) {
    case ftSmallint: {
      int16_t V;
      if (!ReadRaw(*this, V)) return false;
      Value = V;
      return true;
    }
    case ftWord: {
      // Read as unsigned, so the bytes FF FF give 65535 and not -1.
      uint16_t V;
      if (!ReadRaw(*this, V)) return false;
      Value = V;
      return true;
    }
    case ftLargeint: return ReadRaw(*this, Value);
    default: {
      int32_t V;
      if (!ReadRaw(*this, V)) return false;
      Value = V;
      return true;
    }
  }
}

void TIntegerField::SetValueChecked(int64_t Value) {
  int64_t Lo = FTypeMin, Hi = FTypeMax;
  // Either bound being nonzero turns both on, and the result is cut to the type's own range. A
  // smallint field with 0 and 100 accepts 0..100; with -5 and 0 it accepts -5..0; with 0 and
  // 100000 it accepts 0..32767.
  if (FMinValue != 0 || FMaxValue != 0) {
    Lo = std::max(Lo, FMinValue);
    Hi = std::min(Hi, FMaxValue);
  }
  if (Value < Lo || Value > Hi)
    DatabaseErrorFmt(SFieldRangeError, IntToStr(Value), GetDisplayName(), IntToStr(Lo), IntToStr(Hi));
  // The range check above makes these narrowing casts lossless, since the bounds lie within the
  // type's range.
  switch (FDataType) {
    case ftSmallint: WriteRaw(*this, static_cast<int16_t>(Value)); break;
    case ftWord: WriteRaw(*this, static_cast<uint16_t>(Value)); break;
    case ftLargeint: WriteRaw(*this, Value); break;
    default: WriteRaw(*this, static_cast<int32_t>(Value)); break;
  }
}

std::string TIntegerField::GetAsString() {
  int64_t V;
  return GetValue(V) ? IntToStr(V) : std::string();
}

void TIntegerField::SetAsString(const std::string& Value) {
  std::string S = Trim(Value);
  // Blank text means no value, so an emptied edit control stores null and not 0.
  if (S.empty()) {
    Clear();
    return;
  }
  int64_t V;
  if (!TryStrToInt64(S, V)) ConvertError(SInvalidIntegerValue, Value);
  SetValueChecked(V);
}

int32_t TIntegerField::GetAsInteger() {
  int64_t V;
  if (!GetValue(V)) return 0;
  // Matters for ftLargeint, whose values can exceed 32 bits; the narrower types pass.
  if (V < std::numeric_limits<int32_t>::min() || V > std::numeric_limits<int32_t>::max())
    ConvertError(SInvalidIntegerValue, IntToStr(V));
  return static_cast<int32_t>(V);
}

void TIntegerField::SetAsInteger(int32_t Value) { SetValueChecked(Value); }

int64_t TIntegerField::GetAsLargeInt() {
  int64_t V;
  return GetValue(V) ? V : 0;
}

void TIntegerField::SetAsLargeInt(int64_t Value) { SetValueChecked(Value); }

// Large values lose precision here: a double holds integers exactly up to 2^53, so
// 9007199254740993 comes back as 9007199254740992.
double TIntegerField::GetAsFloat() {
  int64_t V;
  return GetValue(V) ? static_cast<double>(V) : 0.0;
}

void TIntegerField::SetAsFloat(double Value) {
  // The limit lies just below 2^63, about 9.223e18, because the result of llround is unspecified
  // for values that do not fit. Halves round away from zero: 2.5 stores 3 and -2.5 stores -3.
  if (!std::isfinite(Value) || std::fabs(Value) >= 9.2e18) ConvertError(SInvalidIntegerValue, FloatToStr(Value));
  SetValueChecked(std::llround(Value));
}

// Keeps the width of the type in the variant, so a smallint column yields a smallint variant and
// not a 32-bit one.
Variant TIntegerField::GetAsVariant() {
  int64_t V;
  if (!GetValue(V)) return Null();
  switch (FDataType) {
    case ftSmallint: return Variant::FromSmallint(static_cast<int16_t>(V));
    case ftWord: return Variant::FromWord(static_cast<uint16_t>(V));
    case ftLargeint: return Variant::FromInt64(V);
    default: return Variant(static_cast<int32_t>(V));
  }
}

// Strings and floats take their own setters, so text is trimmed and parsed, and fractions are
// rounded by the rule in SetAsFloat.
void TIntegerField::SetAsVariant(const Variant& Value) {
  if (IsClearValue(Value))
    Clear();
  else if (VarIsStr(Value))
    SetAsString(Value.AsString());
  else if (VarIsFloat(Value))
    SetAsFloat(Value.AsDouble());
  else
    SetValueChecked(Value.AsInt64());
}

TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner, ftSmallint, -32768, 32767) {}
TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner, ftWord, 0, 65535) {}
TAutoIncField::TAutoIncField(TComponent* AOwner)
    : TIntegerField(AOwner, ftAutoInc, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()) {}
TLargeintField::TLargeintField(TComponent* AOwner)
    : TIntegerField(AOwner, ftLargeint, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()) {}

// ---------------------------------------------------------------- TFloatField

TFloatField::TFloatField(TComponent* AOwner) : TFloatField(AOwner, ftFloat) {}

TFloatField::TFloatField(TComponent* AOwner, TFieldType Type) : TField(AOwner) { SetDataType(Type); }

// Stored as a double like a plain float field; the type and the FCurrency flag are what differ.
TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner, ftCurrency) { FCurrency = true; }

std::string TFloatField::GetAsString() {
  double V;
  return ReadRaw(*this, V) ? FloatToStr(V) : std::string();
}

void TFloatField::SetAsString(const std::string& Value) {
  std::string S = Trim(Value);
  if (S.empty()) {
    Clear();
    return;
  }
  double V;
  if (!TryStrToFloat(S, V)) ConvertError(SInvalidFloatValue, Value);
  SetAsFloat(V);
}

int32_t TFloatField::GetAsInteger() {
  double V;
  if (!ReadRaw(*this, V)) return 0;
  // Rounds before the check, so 2147483647.4 still fits while 2147483647.5 becomes 2147483648 and
  // is refused. The condition is written as a negation so that NaN, which fails both comparisons,
  // also raises the error.
  double R = std::round(V);
  if (!(R >= std::numeric_limits<int32_t>::min() && R <= std::numeric_limits<int32_t>::max()))
    ConvertError(SInvalidIntegerValue, FloatToStr(V));
  return static_cast<int32_t>(R);
}

void TFloatField::SetAsInteger(int32_t Value) { SetAsFloat(Value); }

int64_t TFloatField::GetAsLargeInt() {
  double V;
  if (!ReadRaw(*this, V)) return 0;
  if (!std::isfinite(V) || std::fabs(V) >= 9.2e18) ConvertError(SInvalidIntegerValue, FloatToStr(V));
  return std::llround(V);
}

// Integers beyond 2^53 are rounded to the nearest double here.
void TFloatField::SetAsLargeInt(int64_t Value) { SetAsFloat(static_cast<double>(Value)); }

double TFloatField::GetAsFloat() {
  double V;
  return ReadRaw(*this, V) ? V : 0.0;
}

// The other setters end here, so infinities and NaN are refused whichever way they arrive. As with
// integer fields, one nonzero bound activates both.
void TFloatField::SetAsFloat(double Value) {
  if (!std::isfinite(Value)) ConvertError(SInvalidFloatValue, FloatToStr(Value));
  if ((FMinValue != 0 || FMaxValue != 0) && (Value < FMinValue || Value > FMaxValue))
    DatabaseErrorFmt(SFieldRangeError, FloatToStr(Value), GetDisplayName(), FloatToStr(FMinValue),
                     FloatToStr(FMaxValue));
  WriteRaw(*this, Value);
}

Variant TFloatField::GetAsVariant() {
  double V;
  if (!ReadRaw(*this, V)) return Null();
  return Variant(V);
}

void TFloatField::SetAsVariant(const Variant& Value) {
  if (IsClearValue(Value))
    Clear();
  else if (VarIsStr(Value))
    SetAsString(Value.AsString());
  else
    SetAsFloat(Value.AsDouble());
}

// ---------------------------------------------------------------- TBooleanField

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBoolean); }

// Null gives an empty text, not the text for false.
std::string TBooleanField::GetAsString() {
  int16_t V;
  if (!ReadRaw(*this, V)) return {};
  return V ? FTrueText : FFalseText;
}

void TBooleanField::SetAsString(const std::string& Value) {
  std::string S = Trim(Value);
  if (S.empty()) {
    Clear();
    return;
  }
  bool B;
  // The field's own display texts take precedence over the general ones, so with "Yes;No" the
  // input "yes" is true, and other words go to TryStrToBool. S is not empty at this point, so an
  // empty false text cannot match.
  if (AnsiSameText(S, FTrueText))
    B = true;
  else if (AnsiSameText(S, FFalseText))
    B = false;
  else if (!TryStrToBool(S, B))
    ConvertError(SInvalidBoolValue, Value);
  SetAsBoolean(B);
}

// Null reads as false; any nonzero stored value counts as true, although SetAsBoolean writes 1.
bool TBooleanField::GetAsBoolean() {
  int16_t V;
  return ReadRaw(*this, V) && V != 0;
}

void TBooleanField::SetAsBoolean(bool Value) { WriteRaw(*this, static_cast<int16_t>(Value ? 1 : 0)); }

Variant TBooleanField::GetAsVariant() {
  int16_t V;
  if (!ReadRaw(*this, V)) return Null();
  return Variant(V != 0);
}

void TBooleanField::SetAsVariant(const Variant& Value) {
  if (IsClearValue(Value))
    Clear();
  else if (VarIsStr(Value))
    SetAsString(Value.AsString());
  else
    SetAsBoolean(Value.AsBoolean());
}

void TBooleanField::SetDisplayValues(const std::string& Value) {
  // Splits at the first semicolon: "Yes;No" gives "Yes" and "No", and "A;B;C" gives "A" and "B;C".
  // Without one, the whole string is the text for true and false shows as empty.
  auto P = Value.find(';');
  if (P == std::string::npos) {
    FTrueText = Value;
    FFalseText.clear();
  } else {
    FTrueText = Value.substr(0, P);
    FFalseText = Value.substr(P + 1);
  }
  FDisplayValues = Value;
}

// ---------------------------------------------------------------- TDateTimeField

TDateTimeField::TDateTimeField(TComponent* AOwner) : TDateTimeField(AOwner, ftDateTime) {}
TDateTimeField::TDateTimeField(TComponent* AOwner, TFieldType Type) : TField(AOwner) { SetDataType(Type); }
TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner, ftDate) {}
TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner, ftTime) {}

// Rebuilds a full time stamp from the form of the type, filling the half that the buffer lacks:
// midnight for a date, the DateDelta day for a time. A stored value that cannot be converted is
// reported as a database error naming the field.
bool TDateTimeField::GetValue(TDateTime& Value) {
  alignas(8) unsigned char Buf[8] = {};
  if (!GetData(Buf)) return false;
  TTimeStamp TS;
  try {
    if (FDataType == ftDate) {
      std::memcpy(&TS.Date, Buf, 4);
      TS.Time = 0;
    } else if (FDataType == ftTime) {
      std::memcpy(&TS.Time, Buf, 4);
      TS.Date = DateDelta;
    } else {
      // Day and time share one number here: one second past midnight on day 1 is 86401000, that is
      // 86400000 + 1000.
      double MSecs;
      std::memcpy(&MSecs, Buf, 8);
      TS = MSecsToTimeStamp(MSecs);
    }
    Value = TimeStampToDateTime(TS);
  } catch (const EConvertError&) {
    DatabaseErrorFmt(SInvalidTimeStamp, GetDisplayName());
  }
  return true;
}

TDateTime TDateTimeField::GetAsDateTime() {
  TDateTime V;
  return GetValue(V) ? V : 0.0;
}

void TDateTimeField::SetAsDateTime(TDateTime Value) {
  alignas(8) unsigned char Buf[8] = {};
  try {
    // The exceptions thrown inside this block are caught at its end and replaced by the field's
    // conversion error, so their own texts do not reach the caller.
    if (!std::isfinite(Value)) throw EConvertError("not finite");
    TTimeStamp TS = DateTimeToTimeStamp(Value);
    if (FDataType == ftDate) {
      // Day numbers start at 1, so an earlier date has no valid stored form. A date field drops
      // the time of day, and a time field below drops the day.
      if (TS.Date <= 0) throw EConvertError("before day 1");
      std::memcpy(Buf, &TS.Date, 4);
    } else if (FDataType == ftTime) {
      std::memcpy(Buf, &TS.Time, 4);
    } else {
      double MSecs = TimeStampToMSecs(TS);
      std::memcpy(Buf, &MSecs, 8);
    }
  } catch (const EConvertError&) {
    ConvertError(SInvalidDateTimeValue, FloatToStr(Value));
  }
  // Outside the try block, so errors from the dataset or from the state checks are not turned into
  // conversion errors.
  SetData(Buf);
}

std::string TDateTimeField::GetAsString() {
  TDateTime V;
  if (!GetValue(V)) return {};
  if (FDataType == ftDate) return DateToStr(V);
  if (FDataType == ftTime) return TimeToStr(V);
  return DateTimeToStr(V);
}

// The same parser serves the three types; SetAsDateTime then keeps the part that the type stores.
void TDateTimeField::SetAsString(const std::string& Value) {
  std::string S = Trim(Value);
  if (S.empty()) {
    Clear();
    return;
  }
  TDateTime V;
  if (!TryStrToDateTime(S, V)) ConvertError(SInvalidDateTimeValue, Value);
  SetAsDateTime(V);
}

// The number is the TDateTime itself, with days in the whole part and the time of day in the
// fraction, so 0.5 is noon. Null reads as 0.0.
double TDateTimeField::GetAsFloat() { return GetAsDateTime(); }
void TDateTimeField::SetAsFloat(double Value) { SetAsDateTime(Value); }

Variant TDateTimeField::GetAsVariant() {
  TDateTime V;
  if (!GetValue(V)) return Null();
  return Variant::FromDate(V);
}

void TDateTimeField::SetAsVariant(const Variant& Value) {
  if (IsClearValue(Value))
    Clear();
  else if (VarIsStr(Value))
    SetAsString(Value.AsString());
  else
    SetAsDateTime(Value.AsDateTime());
}

// ---------------------------------------------------------------- TBytesField

TBytesField::TBytesField(TComponent* AOwner) : TBytesField(AOwner, ftBytes) {}
TBytesField::TBytesField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
  SetDataType(Type);
  FSize = 16;
}
TVarBytesField::TVarBytesField(TComponent* AOwner) : TBytesField(AOwner, ftVarBytes) {}

// The variable form needs two more bytes for its length prefix.
int TBytesField::GetDataSize() const { return FDataType == ftVarBytes ? FSize + 2 : FSize; }

std::string TBytesField::GetAsString() {
  std::string Buf(static_cast<size_t>(GetDataSize()), '\0');
  if (!GetData(Buf.data())) return {};
  if (FDataType != ftVarBytes) return Buf;
  uint16_t Len;
  std::memcpy(&Len, Buf.data(), 2);
  // A stored length greater than Size is cut to Size, so the substring stays within the value's
  // bytes.
  Len = static_cast<uint16_t>(std::min<int32_t>(Len, FSize));
  return Buf.substr(2, Len);
}

// Shorter values are padded with zeros. With Size 4, "AB" in a fixed field becomes 41 42 00 00 and
// reads back as four bytes; a variable field records the length 2 and reads back as "AB".
void TBytesField::SetAsString(const std::string& Value) {
  if (Value.size() > static_cast<size_t>(FSize)) DatabaseErrorFmt(SFieldDataSizeError, GetDisplayName());
  std::string Buf(static_cast<size_t>(GetDataSize()), '\0');
  if (FDataType == ftVarBytes) {
    auto Len = static_cast<uint16_t>(Value.size());
    std::memcpy(Buf.data(), &Len, 2);
    std::memcpy(Buf.data() + 2, Value.data(), Value.size());
  } else {
    std::memcpy(Buf.data(), Value.data(), Value.size());
  }
  SetData(Buf.data());
}

Variant TBytesField::GetAsVariant() {
  // Null is tested first because GetAsString returns an empty string for null as well as for a
  // zero-length value.
  if (GetIsNull()) return Null();
  return VarByteArrayOf(GetAsString());
}

void TBytesField::SetAsVariant(const Variant& Value) {
  if (IsClearValue(Value))
    Clear();
  else if (VarIsByteArray(Value))
    SetAsString(VarByteArrayToString(Value));
  else
    SetAsString(Value.AsString());
}

// ---------------------------------------------------------------- factory

namespace {
// Gives the constructors a common function signature, since the address of a constructor cannot be
// taken. The new field is handed to Owner.
template <class F>
TField* Make(TComponent* Owner) {
  return new F(Owner);
}
}  // namespace

// Several types share a class. The three string types yield a TStringField, whose constructor sets
// ftString whichever of them was asked for. Callers must handle nullptr for a type not listed.
TFieldFactory FieldFactoryFor(TFieldType Type) {
  switch (Type) {
    case ftString:
    case ftFixedChar:
    case ftWideString: return &Make<TStringField>;
    case ftSmallint: return &Make<TSmallintField>;
    case ftInteger: return &Make<TIntegerField>;
    case ftWord: return &Make<TWordField>;
    case ftAutoInc: return &Make<TAutoIncField>;
    case ftLargeint: return &Make<TLargeintField>;
    case ftBoolean: return &Make<TBooleanField>;
    case ftFloat: return &Make<TFloatField>;
    case ftCurrency: return &Make<TCurrencyField>;
    case ftDate: return &Make<TDateField>;
    case ftTime: return &Make<TTimeField>;
    case ftDateTime: return &Make<TDateTimeField>;
    case ftBytes: return &Make<TBytesField>;
    case ftVarBytes: return &Make<TVarBytesField>;
    case ftBlob:
    case ftTypedBinary:
    case ftOraBlob:
    case ftParadoxOle:
    case ftDBaseOle: return &Make<TBlobField>;
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob: return &Make<TMemoField>;
    case ftGraphic: return &Make<TGraphicField>;
    default: return nullptr;
  }
}

}  // namespace host
