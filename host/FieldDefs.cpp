// Field definitions and their list; CreateField picks the field class.
#include "host/FieldDefs.h"

#include <algorithm>

#include "host/DBConsts.h"
#include "host/DataSet.h"
#include "host/Fields.h"

namespace host {

// Keeps an owning list of column definitions and builds field objects from them. A definition
// enters its list in its own constructor and leaves it in its own destructor, so the list and the
// FOwner back pointer change together. Names are compared with the siblings before a definition
// joins or is renamed, and the list's dataset serves as the default target for created fields.
TFieldDef::TFieldDef(TFieldDefs* Owner, std::string Name, TFieldType DataType, int32_t Size, bool Required, int FieldNo)
    : FName(std::move(Name)), FDataType(DataType), FSize(Size), FFieldNo(FieldNo) {
  SetRequired(Required);
  if (Owner) {
    // Must precede push_back: a throwing constructor skips the destructor, which would leave a
    // dangling entry. Unnamed definitions skip the check, so several can coexist.
    if (!FName.empty()) Owner->CheckName(FName, nullptr);
    Owner->FItems.push_back(this);
    FOwner = Owner;
  }
}

TFieldDef::~TFieldDef() {
  if (FOwner) FOwner->Remove(this);
}

void TFieldDef::SetName(const std::string& Value) {
  // Passing this exempts the definition itself, so changing "Id" to "ID" is no duplicate.
  if (FOwner) FOwner->CheckName(Value, this);
  FName = Value;
}

void TFieldDef::SetRequired(bool Value) {
  if (Value)
    FAttributes.Include(faRequired);
  else
    FAttributes.Exclude(faRequired);
}

int TFieldDef::GetIndex() const {
  if (!FOwner) return -1;
  auto it = std::find(FOwner->FItems.begin(), FOwner->FItems.end(), this);
  return static_cast<int>(it - FOwner->FItems.begin());
}

TField* TFieldDef::CreateField(TComponent* Owner, TDataSet* DataSet) {
  TFieldFactory Factory = FieldFactoryFor(FDataType);
  if (!Factory) DatabaseErrorFmt(SFieldUnsupportedType, FName);
  if (!DataSet && FOwner) DataSet = FOwner->GetDataSet();
  TField* F = Factory(Owner);
  try {
    switch (FDataType) {
      case ftString:
      case ftFixedChar:
      case ftWideString:
      case ftBytes:
      case ftVarBytes: F->SetSize(FSize); break;
      default: break;
    }
    F->SetFieldName(FName);
    F->SetRequired(GetRequired());
    F->SetReadOnly(FAttributes.Contains(faReadonly));
    if (FInternalCalcField) F->SetFieldKind(fkInternalCalc);
    // Attached last, once size, name and kind are set.
    if (DataSet) F->SetDataSet(DataSet);
  } catch (...) {
    // The caller never receives F when a setter throws, so it is freed here.
    delete F;
    throw;
  }
  return F;
}

void TFieldDef::Assign(TPersistent* Source) {
  if (auto* S = dynamic_cast<TFieldDef*>(Source)) {
    // Goes first because it can throw, leaving the other members untouched. FFieldNo and FOwner
    // are not copied.
    SetName(S->FName);
    FDataType = S->FDataType;
    FSize = S->FSize;
    FPrecision = S->FPrecision;
    FAttributes = S->FAttributes;
    FInternalCalcField = S->FInternalCalcField;
    return;
  }
  TPersistent::Assign(Source);
}

TFieldDefs::TFieldDefs(TDataSet* DataSet) : FDataSet(DataSet) {}

TFieldDefs::~TFieldDefs() { Clear(); }

TFieldDef* TFieldDefs::Add(const std::string& Name, TFieldType DataType, int32_t Size, bool Required) {
  if (Name.empty()) DatabaseError(SFieldNameMissing, FDataSet);
  // The count is taken before the new definition joins: with two present, it gets number 3.
  return new TFieldDef(this, Name, DataType, Size, Required, GetCount() + 1);
}

TFieldDef* TFieldDefs::AddFieldDef() { return new TFieldDef(this, {}, ftUnknown, 0, false, GetCount() + 1); }

// Each delete shrinks FItems through the destructor's call to Remove, which ends the loop.
void TFieldDefs::Clear() {
  while (!FItems.empty()) delete FItems.back();
  FUpdated = false;
}

TFieldDef* TFieldDefs::GetItem(int Index) const {
  if (Index < 0 || Index >= GetCount()) DatabaseError(SFieldIndexError, FDataSet);
  return FItems[Index];
}

int TFieldDefs::IndexOf(std::string_view Name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (AnsiSameText(FItems[i]->FName, Name)) return static_cast<int>(i);
  return -1;
}

TFieldDef* TFieldDefs::Find(std::string_view Name) const {
  int i = IndexOf(Name);
  if (i < 0) DatabaseErrorFmt(SFieldNotFound, FDataSet, Name);
  return FItems[i];
}

void TFieldDefs::GetItemNames(TStrings& List) const {
  List.BeginUpdate();
  try {
    List.Clear();
    for (auto* D : FItems) List.Add(D->FName);
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

void TFieldDefs::Update() {
  // FUpdated is not set here; it stays false until SetUpdated(true).
  if (!FUpdated && FDataSet) FDataSet->InitFieldDefs();
}

TPersistent* TFieldDefs::GetOwner() const { return FDataSet; }

void TFieldDefs::Assign(TPersistent* Source) {
  if (auto* S = dynamic_cast<TFieldDefs*>(Source)) {
    // Clear would otherwise destroy the definitions about to be copied.
    if (S == this) return;
    Clear();
    // Copies are renumbered by position: source numbers 2 and 5 become 1 and 2.
    for (auto* D : S->FItems) AddFieldDef()->Assign(D);
    return;
  }
  TPersistent::Assign(Source);
}

void TFieldDefs::CheckName(const std::string& Name, const TFieldDef* Except) const {
  for (auto* D : FItems)
    if (D != Except && AnsiSameText(D->FName, Name)) DatabaseErrorFmt(SDuplicateFieldName, FDataSet, Name);
}

void TFieldDefs::Remove(TFieldDef* Def) {
  auto it = std::find(FItems.begin(), FItems.end(), Def);
  if (it != FItems.end()) FItems.erase(it);
  Def->FOwner = nullptr;
}

}  // namespace host
