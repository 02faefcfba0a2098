// The ORDER BY index definitions of a dataset.
#include "dataset/QorIndexDefs.h"

namespace qor {

TQuorIndexDef::TQuorIndexDef(TQuorIndexDefs* AOwner, std::string AName, bool ADescending)
    : Name(std::move(AName)), Descending(ADescending) {
  if (AOwner) {
    AOwner->Items.Add(this);
    Owner = AOwner;
  }
}

TQuorIndexDef::~TQuorIndexDef() {
  if (Owner) Owner->Items.Remove(this);
}

TQuorIndexDefs::~TQuorIndexDefs() { Clear(); }

TQuorIndexDef* TQuorIndexDefs::Add(const std::string& Name, bool Descending) {
  // The field first: a name that is no field raises before anything is added.
  host::TField* Field = DataSet ? DataSet->FieldByName(Name) : nullptr;
  auto* Def = new TQuorIndexDef(this, Name, Descending);
  if (Field) Fields.Add(Field);
  if (!Gap) ++SortedCount;
  return Def;
}

void TQuorIndexDefs::Clear() {
  Fields.Clear();
  while (Items.GetCount() > 0) delete GetItem(Items.GetCount() - 1);
  SortedCount = 0;
  Gap = false;
}

}  // namespace qor
