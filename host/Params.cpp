// Parameters: typed values with kinds and binding, and their owning list.
#include "host/Params.h"

#include <algorithm>

#include "host/DBConsts.h"
#include "host/Fields.h"

namespace host {

namespace {

// Derives a field type from the variant's own type code. Arrays are handled first because the mask
// below strips the array flag: without that check a byte array would look like a single byte and
// become ftSmallint instead of ftBlob. Null and Empty fall to the default, ftUnknown.
TFieldType TypeOfVariant(const Variant& V) {
  if (V.IsArray()) return VarIsByteArray(V) ? ftBlob : ftUnknown;
  switch (VarType(V) & varTypeMask) {
    case varSmallint:
    case varShortInt:
    case varByte: return ftSmallint;
    case varWord: return ftWord;
    case varInteger:
    case varLongWord: return ftInteger;
    case varInt64: return ftLargeint;
    case varSingle:
    case varDouble: return ftFloat;
    case varCurrency: return ftCurrency;
    case varDate: return ftDateTime;
    case varBoolean: return ftBoolean;
    case varString:
    case varOleStr: return ftString;
    default: return ftUnknown;
  }
}

}  // namespace

TParam::TParam(TParams* Owner, TParamType ParamType) : FParamType(ParamType) {
  // FOwner is still null here and AddParam sets it. Setting it beforehand would make AddParam take
  // the parameter for a member and return without listing it.
  if (Owner) Owner->AddParam(this);
}

TParam::~TParam() {
  // Leaving the list here keeps it from holding a dangling pointer, and TParams::Clear relies on
  // this step to end its loop.
  if (FOwner) FOwner->RemoveParam(this);
}

int TParam::GetIndex() const {
  if (!FOwner) return -1;
  for (int i = 0; i < FOwner->GetCount(); ++i)
    if (FOwner->GetItem(i) == this) return i;
  return -1;
}

void TParam::SetDataType(TFieldType Value) {
  if (Value == FDataType) return;
  FDataType = Value;
  // Null and Empty have nothing to convert, so only the declared type changes. Types not named in
  // the switch, such as ftBlob, leave the value as it is.
  if (GetIsNull()) return;
  switch (Value) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo: FValue = VarAsType(FValue, varString); break;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc: FValue = VarAsType(FValue, varInteger); break;
    case ftLargeint: FValue = VarAsType(FValue, varInt64); break;
    case ftFloat:
    case ftCurrency:
    case ftBCD: FValue = VarAsType(FValue, varDouble); break;
    case ftDate:
    case ftTime:
    case ftDateTime: FValue = VarAsType(FValue, varDate); break;
    case ftBoolean: FValue = VarAsType(FValue, varBoolean); break;
    default: break;
  }
}

void TParam::SetValue(const Variant& Value) {
  // A type that is already known wins over the variant: setting integer 5 on an ftString parameter
  // keeps ftString. Setting Null on an untyped one leaves ftUnknown, so a later value can still
  // decide the type.
  if (FDataType == ftUnknown) FDataType = TypeOfVariant(Value);
  FValue = Value;
  FBound = true;
}

// Unlike SetValue, this replaces the type whatever it was, so SetAsInteger turns an ftString
// parameter into ftInteger.
void TParam::SetTyped(TFieldType Type, const Variant& Value) {
  FDataType = Type;
  FValue = Value;
  FBound = true;
}

void TParam::Clear() { FValue = Null(); }

void TParam::SetAsDate(TDateTime Value) {
  TTimeStamp TS = DateTimeToTimeStamp(Value);
  // Zeroing the time part leaves midnight of the same day: 45000.75 becomes 45000.0.
  TS.Time = 0;
  SetTyped(ftDate, Variant::FromDate(TimeStampToDateTime(TS)));
}

void TParam::SetAsTime(TDateTime Value) {
  TTimeStamp TS = DateTimeToTimeStamp(Value);
  // DateDelta is the time stamp's day number for TDateTime day 0, so only the fraction survives:
  // 45000.75 becomes 0.75.
  TS.Date = DateDelta;
  SetTyped(ftTime, Variant::FromDate(TimeStampToDateTime(TS)));
}

std::string TParam::GetAsBlob() const {
  if (GetIsNull()) return {};
  // Byte arrays are unpacked byte for byte; a blob set through SetAsBlob is held as a string and
  // comes back through AsString.
  return VarIsByteArray(FValue) ? VarByteArrayToString(FValue) : FValue.AsString();
}

void TParam::AssignField(TField* Field) {
  if (!Field) return;
  FName = Field->GetFieldName();
  FDataType = Field->GetDataType();
  FValue = Field->GetIsNull() ? Null() : Field->GetAsVariant();
  FBound = true;
}

void TParam::AssignFieldValue(TField* Field, const Variant& Value) {
  if (!Field) return;
  FDataType = Field->GetDataType();
  FValue = Field->GetIsNull() ? Null() : Value;
  FBound = true;
}

// Copies everything but the owner, so the target stays in its own list, at its own place. Sources
// other than a parameter or field go to the base class.
void TParam::Assign(TPersistent* Source) {
  if (auto* P = dynamic_cast<TParam*>(Source)) {
    if (P == this) return;
    FName = P->FName;
    FDataType = P->FDataType;
    FParamType = P->FParamType;
    FBound = P->FBound;
    FValue = P->FValue;
    return;
  }
  if (auto* F = dynamic_cast<TField*>(Source)) {
    AssignField(F);
    return;
  }
  TPersistent::Assign(Source);
}

void TParam::AssignTo(TPersistent* Dest) {
  if (auto* F = dynamic_cast<TField*>(Dest)) {
    F->SetAsVariant(FValue);
    return;
  }
  TPersistent::AssignTo(Dest);
}

bool TParam::IsEqual(const TParam& Other) const {
  // The variant types must match as well as the values, so integer 1 and double 1.0 count as
  // different. Names are compared with their case here, although FindParam ignores it.
  return VarType(FValue) == VarType(Other.FValue) && FValue == Other.FValue && FName == Other.FName &&
         FDataType == Other.FDataType && FParamType == Other.FParamType && FBound == Other.FBound;
}

TPersistent* TParam::GetOwner() const { return FOwner; }

TParams::~TParams() { Clear(); }

TParam* TParams::CreateParam(TFieldType FldType, const std::string& ParamName, TParamType ParamType) {
  // The constructor has already added the parameter to this list, so the caller gets a pointer it
  // must not delete as its own.
  auto* P = new TParam(this, ParamType);
  P->FName = ParamName;
  P->FDataType = FldType;
  return P;
}

void TParams::AddParam(TParam* Value) {
  if (!Value || Value->FOwner == this) return;
  // The old list has to let go first; otherwise two lists would hold the parameter and both would
  // delete it.
  if (Value->FOwner) Value->FOwner->RemoveParam(Value);
  FItems.push_back(Value);
  Value->FOwner = this;
}

void TParams::RemoveParam(TParam* Value) {
  auto it = std::find(FItems.begin(), FItems.end(), Value);
  if (it == FItems.end()) return;
  FItems.erase(it);
  // Ownership passes to the caller: with FOwner null, the list no longer deletes the parameter.
  Value->FOwner = nullptr;
}

// Each delete runs ~TParam, which calls RemoveParam and shrinks FItems, so the loop ends without
// erasing anything itself. Taking the last item avoids shifting the others.
void TParams::Clear() {
  while (!FItems.empty()) delete FItems.back();
}

TParam* TParams::GetItem(int Index) const {
  if (Index < 0 || Index >= GetCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  return FItems[Index];
}

TParam* TParams::FindParam(std::string_view Name) const {
  for (TParam* P : FItems)
    if (AnsiSameText(P->FName, Name)) return P;
  return nullptr;
}

TParam* TParams::ParamByName(std::string_view Name) const {
  TParam* P = FindParam(Name);
  if (!P) DatabaseErrorFmt(SParamNotFound, Name);
  return P;
}

Variant TParams::GetParamValues(std::string_view ParamNames) const {
  std::vector<std::string> Names = SplitNameList(ParamNames);
  // One name gives the bare value; two or more, as in "A;B", give an array in the order of the
  // names. An unknown name raises in ParamByName.
  if (Names.size() == 1) return ParamByName(Names[0])->GetValue();
  std::vector<Variant> Values;
  for (const auto& N : Names) Values.push_back(ParamByName(N)->GetValue());
  return VarArrayOf(Values);
}

void TParams::SetParamValues(std::string_view ParamNames, const Variant& Value) {
  std::vector<std::string> Names = SplitNameList(ParamNames);
  if (Names.size() == 1 && !Value.IsArray()) {
    ParamByName(Names[0])->SetValue(Value);
    return;
  }
  // Elements are counted from the array's low bound: with a low bound of 1, "A;B" takes elements 1
  // and 2.
  for (size_t i = 0; i < Names.size(); ++i)
    ParamByName(Names[i])->SetValue(Value.GetElement(Value.ArrayLowBound() + static_cast<int>(i)));
}

// Assign copies the whole parameter, so type, kind, binding and the spelling of the name come
// along with the value. Parameters without a counterpart here are skipped, and those found only
// here stay unchanged.
void TParams::AssignValues(const TParams& Value) {
  for (TParam* Src : Value.FItems)
    if (TParam* P = FindParam(Src->FName)) P->Assign(Src);
}

bool TParams::IsEqual(const TParams& Other) const {
  if (GetCount() != Other.GetCount()) return false;
  // Comparison goes by position, so the same parameters in another order are not equal.
  for (int i = 0; i < GetCount(); ++i)
    if (!FItems[i]->IsEqual(*Other.FItems[i])) return false;
  return true;
}

void TParams::Assign(TPersistent* Source) {
  if (auto* S = dynamic_cast<TParams*>(Source)) {
    // Without this check, assigning a list to itself would delete the items it is about to copy.
    if (S == this) return;
    Clear();
    for (TParam* P : S->FItems) (new TParam(this))->Assign(P);
    return;
  }
  TPersistent::Assign(Source);
}

void TParams::AssignTo(TPersistent* Dest) {
  if (auto* D = dynamic_cast<TParams*>(Dest)) {
    D->Assign(this);
    return;
  }
  TPersistent::AssignTo(Dest);
}

}  // namespace host
