// The Params editor of query datasets: a dialog that edits the dataset's own
// collection and puts back the copy taken when it opened unless it closes
// with OK. Registered for the Params property of TQuorCustomDataset when a
// designer loads the base library's package "QorPack".
#pragma once

#include <memory>
#include <string>

#include "design/QorParamsDlgBase.h"
#include "host/Designer.h"

namespace qor {

class TQuorParamsDlg : public TQuorParamsDlgBase {
 public:
  explicit TQuorParamsDlg(host::TComponent* AOwner);
  ~TQuorParamsDlg() override;

  void SetParams(TQuorParams* Collection) override;
  void CheckControlsEnabled(TQuorParam* Param) override;
  // Rebuilds the list from the dataset's SQL when the collection's owner is a dataset.
  void btnResetClick(host::TObject* Sender);
  void FormCreate(host::TObject* Sender);
  void FormDestroy(host::TObject* Sender);
  // Not OK: every change made in the dialog is undone.
  void FormClose(host::TObject* Sender, host::TCloseAction& Action);

  std::unique_ptr<TQuorParams> SavedParams;  // the collection as it was when editing started
  host::TButton* btnReset;
};

class TQuorParamsProperty : public host::TClassProperty {
 public:
  using host::TClassProperty::TClassProperty;
  host::TPropertyAttributes GetAttributes() override;
  void Edit() override;
};

}  // namespace qor
