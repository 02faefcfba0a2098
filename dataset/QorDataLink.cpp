// TQuorDataLink: a detail follows its master's record changes and opening.
#include "dataset/QorDataLink.h"

#include "dataset/QorDataset.h"

namespace qor {

TQuorDataLink::TQuorDataLink(TQuorDataset* ADataSet) : DataSet(ADataSet) {}

void TQuorDataLink::ActiveChanged() {
  if (DataSet->GetActive()) DataSet->RefreshParams();
}

void TQuorDataLink::CheckBrowseMode() {
  if (DataSet->GetActive()) DataSet->CheckBrowseMode();
}

// A field's edit in the master (Field given) is not a new master record.
void TQuorDataLink::RecordChanged(host::TField* Field) {
  if (!Field && DataSet->GetActive()) DataSet->RefreshParams();
}

}  // namespace qor
