// The Params editor of stored procedures: a dialog over a working copy of the
// procedure's parameters (filled by CopyParams) that reaches the procedure
// only when the dialog closes with OK. While the procedure has a name, its
// parameters can be edited but not added or deleted. Registered for the
// Params property of TQuorCustomStoredProc in the package "QorPack".
#pragma once

#include <string>

#include "design/QorParamsDlgBase.h"
#include "host/Designer.h"

namespace qor {

class TQuorProcParamsDlg : public TQuorParamsDlgBase {
 public:
  explicit TQuorProcParamsDlg(host::TComponent* AOwner);
  ~TQuorProcParamsDlg() override;

  void CheckControlsEnabled(TQuorParam* Param) override;
  void lbParamNamesClick(host::TObject* Sender) override;
  void cbParamTypeChange(host::TObject* Sender);
  void FormCreate(host::TObject* Sender);

  std::string StoredProcName;  // the procedure's name when the dialog opened

  host::TLabel* lblParamType;
  host::TComboBox* cbParamType;
};

class TQuorProcParamsProperty : public host::TClassProperty {
 public:
  using host::TClassProperty::TClassProperty;
  host::TPropertyAttributes GetAttributes() override;
  void Edit() override;
};

}  // namespace qor
