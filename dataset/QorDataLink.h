// TQuorDataLink: the link of a detail dataset to its master's data source. A change of the
// master's record, or its opening and closing, makes the detail take the master's field values
// into its unbound parameters and reopen (TQuorDataset::RefreshParams); before the master
// moves, a pending edit of the detail is posted or cancelled.
#pragma once

#include "host/DB.h"

namespace qor {

class TQuorDataset;

class TQuorDataLink : public host::TDataLink {
 public:
  explicit TQuorDataLink(TQuorDataset* ADataSet);

  TQuorDataset* DataSet = nullptr;  // the detail that owns the link

 protected:
  // Overrides in the framework's slot order.
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void RecordChanged(host::TField* Field) override;
};

}  // namespace qor
