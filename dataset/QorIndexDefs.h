// The ORDER BY columns of a dataset's query as a small list of index definitions: the key
// searches use them to know the order of the rows (and so when a scan may stop), the data
// provider's default order is built from them. Only ORDER BY items that are fields of the
// dataset are listed, in ORDER BY order.
#pragma once

#include <string>

#include "host/DB.h"

namespace qor {

class TQuorIndexDefs;

// One ORDER BY column: a field name and its direction.
class TQuorIndexDef : public host::TObject {
 public:
  // With an owner the definition appends itself to the owner's items.
  TQuorIndexDef(TQuorIndexDefs* AOwner, std::string AName, bool ADescending);
  // Leaves the owner's items.
  ~TQuorIndexDef() override;

  TQuorIndexDefs* Owner = nullptr;
  std::string Name;
  bool Descending = false;
};

class TQuorIndexDefs : public host::TObject {
 public:
  explicit TQuorIndexDefs(host::TDataSet* ADataSet = nullptr) : DataSet(ADataSet) {}
  ~TQuorIndexDefs() override;

  // A definition owned by this list; with a dataset, the field of that name (which must exist)
  // joins Fields.
  TQuorIndexDef* Add(const std::string& Name, bool Descending);
  // An ORDER BY item that is no field (an expression, a column outside the select list): the
  // definitions added after it do not say how the rows are sorted.
  void AddGap() { Gap = true; }
  // Empties Fields, then frees the definitions from the last to the first.
  void Clear();
  int GetCount() const { return Items.GetCount(); }
  // The leading definitions by which the rows are sorted: those before the first gap.
  int GetSortedCount() const { return SortedCount; }
  TQuorIndexDef* GetItem(int Index) const { return static_cast<TQuorIndexDef*>(Items.Get(Index)); }
  // The dataset's fields of the definitions, in the same order (not owned).
  host::TList* GetFields() { return &Fields; }

  host::TDataSet* DataSet = nullptr;

 private:
  friend class TQuorIndexDef;
  host::TList Items;   // of TQuorIndexDef, owned
  host::TList Fields;  // of host::TField
  int SortedCount = 0;
  bool Gap = false;
};

}  // namespace qor
