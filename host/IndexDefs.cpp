// Index definitions and their list.
#include "host/IndexDefs.h"

#include <algorithm>

#include "host/DBConsts.h"
#include "host/DataSet.h"

namespace host {

// Given an Owner, the new definition appends itself to that list, which then owns it and deletes
// it in Clear, so it must have been created with new. Without an Owner it stands alone and its
// creator frees it.
TIndexDef::TIndexDef(TIndexDefs* Owner, std::string Name, std::string Fields, TIndexOptions Options)
    : FName(std::move(Name)), FFields(std::move(Fields)), FOptions(Options) {
  if (Owner) {
    Owner->FItems.push_back(this);
    FOwner = Owner;
  }
}

// Takes itself out of the owner's list, so deleting one definition directly leaves no dangling
// pointer behind.
TIndexDef::~TIndexDef() {
  if (!FOwner) return;
  auto& Items = FOwner->FItems;
  Items.erase(std::remove(Items.begin(), Items.end(), this), Items.end());
}

// Copies everything except FOwner: the target stays in its own list, or stays alone.
void TIndexDef::Assign(TPersistent* Source) {
  if (auto* S = dynamic_cast<TIndexDef*>(Source)) {
    FName = S->FName;
    FFields = S->FFields;
    FDescFields = S->FDescFields;
    FCaseInsFields = S->FCaseInsFields;
    FExpression = S->FExpression;
    FSource = S->FSource;
    FOptions = S->FOptions;
    FGroupingLevel = S->FGroupingLevel;
    return;
  }
  TPersistent::Assign(Source);
}

TIndexDefs::~TIndexDefs() { Clear(); }

TIndexDef* TIndexDefs::Add(const std::string& Name, const std::string& Fields, TIndexOptions Options) {
  return new TIndexDef(this, Name, Fields, Options);
}

TIndexDef* TIndexDefs::AddIndexDef() { return new TIndexDef(this); }

// The loop ends because each delete runs ~TIndexDef, which erases that pointer from FItems.
void TIndexDefs::Clear() {
  while (!FItems.empty()) delete FItems.back();
}

TIndexDef* TIndexDefs::GetItem(int Index) const {
  if (Index < 0 || Index >= GetCount()) throw EListError(Format("List index out of bounds (%d)", Index));
  return FItems[Index];
}

int TIndexDefs::IndexOf(std::string_view Name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (AnsiSameText(FItems[i]->FName, Name)) return static_cast<int>(i);
  return -1;
}

TIndexDef* TIndexDefs::Find(std::string_view Name) const {
  int i = IndexOf(Name);
  if (i < 0) DatabaseErrorFmt(SIndexNotFound, FDataSet, Name);
  return FItems[i];
}

// A match must end at a field boundary: "a;b" finds "A;B" and "A;B;C" but not "A;BC", where the
// character after the prefix is not ';'.
TIndexDef* TIndexDefs::FindIndexForFields(std::string_view Fields) const {
  std::string Want = AnsiUpperCase(Fields);
  for (TIndexDef* D : FItems) {
    std::string Have = AnsiUpperCase(D->FFields);
    if (Have.compare(0, Want.size(), Want) == 0 && (Have.size() == Want.size() || Have[Want.size()] == ';')) return D;
  }
  return nullptr;
}

void TIndexDefs::Assign(TPersistent* Source) {
  if (auto* S = dynamic_cast<TIndexDefs*>(Source)) {
    if (S == this) return;
    Clear();
    // Each copy joins this list before it is filled. FDataSet is left as it was.
    for (TIndexDef* D : S->FItems) AddIndexDef()->Assign(D);
    return;
  }
  TPersistent::Assign(Source);
}

}  // namespace host
