// The stored procedure's parameter dialog, its property editor and its
// registration.
#include "design/QorPrCEd.h"

#include <memory>

#include "dataset/QorStoredProc.h"

namespace qor {

// Edits a stored procedure's parameters on a separate copy, so cancelling needs no undo. Edit
// fills the copy, gives it to the dialog and assigns it to the live collection after OK. The
// dialog adds a parameter type box to the shared controls and lets the type decide whether a value
// can be entered. StoredProcName has to be set before SetParams, because selecting the first line
// already runs CheckControlsEnabled, which reads it.
TQuorProcParamsDlg::TQuorProcParamsDlg(host::TComponent* AOwner) : TQuorParamsDlgBase(AOwner, "QuorProcParamsDlg") {
  cbParamType = Place<host::TComboBox>(gbParams, "cbParamType", 168, 76, 208, 21);
  cbParamType->SetStyle(host::csDropDownList);
  // This box is created after the shared controls, so its place behind the name box must be set
  // explicitly.
  cbParamType->SetTabOrder(edParamName->GetTabOrder() + 1);
  for (const char* kind : {"Input", "Input/Output", "Output", "Result"}) cbParamType->GetItems()->Add(kind);
  lblParamType = LabelFor(cbParamType, "lblParamType", "&Parameter type:");
  cbParamType->OnChange = [this](host::TObject* S) { cbParamTypeChange(S); };
  OnCreate = [this](host::TObject* S) { FormCreate(S); };
  DoCreate();
}

TQuorProcParamsDlg::~TQuorProcParamsDlg() { DoDestroy(); }

void TQuorProcParamsDlg::FormCreate(host::TObject*) { FillDataTypes(); }

void TQuorProcParamsDlg::CheckControlsEnabled(TQuorParam* Param) {
  bool on = Param != nullptr;
  bool fixed = !StoredProcName.empty();
  bool takesValue = on && Param->GetParamType() < qptOutput;
  // New depends on the name alone, not on a selection, so an empty list can receive its first
  // parameter.
  btnNew->SetEnabled(!fixed);
  btnDelete->SetEnabled(on && !fixed);
  edParamName->SetEnabled(on);
  cbParamType->SetEnabled(on);
  cbDataType->SetEnabled(on);
  edParamValue->SetEnabled(takesValue);
  cbNull->SetEnabled(takesValue);
}

void TQuorProcParamsDlg::lbParamNamesClick(host::TObject* Sender) {
  TQuorParam* p = Selected();
  int kind = p ? static_cast<int>(p->GetParamType()) - 1 : -1;
  cbParamType->SetItemIndex(kind >= 0 && kind < cbParamType->GetItems()->GetCount() ? kind : -1);
  TQuorParamsDlgBase::lbParamNamesClick(Sender);
}

void TQuorProcParamsDlg::cbParamTypeChange(host::TObject*) {
  TQuorParam* p = Selected();
  int kind = cbParamType->GetItemIndex();
  if (!p || kind < 0) return;
  p->SetParamType(static_cast<TQuorParamType>(kind + 1));
  edParamValue->SetEnabled(kind < 2);
  cbNull->SetEnabled(kind < 2);
}

host::TPropertyAttributes TQuorProcParamsProperty::GetAttributes() { return {host::paDialog}; }

void TQuorProcParamsProperty::Edit() {
  auto* proc = dynamic_cast<TQuorCustomStoredProc*>(GetComponent(0));
  auto* live = dynamic_cast<TQuorParams*>(GetObjectValue());
  if (!proc || !live) return;
  // The working copy goes after the dialog that edits it.
  std::unique_ptr<TQuorParams> work = std::make_unique<TQuorParams>(nullptr);
  proc->CopyParams(work.get());
  std::unique_ptr<TQuorProcParamsDlg> dialog = std::make_unique<TQuorProcParamsDlg>(host::Application);
  dialog->SetCaption(QorParamsCaption(work.get()));
  dialog->StoredProcName = proc->GetStoredProcName();
  dialog->SetParams(work.get());
  if (dialog->ShowModal() == host::mrOk) {
    // Assign comes before Modified, so the designer is told once the live collection holds the new
    // parameters.
    live->Assign(work.get());
    Modified();
  }
}

namespace {
void RegisterQorPrCEd() {
  host::RegisterPropertyEditor(host::TypeInfo<TQuorParams>(), host::ClassRef<TQuorCustomStoredProc>(), "Params",
                               host::PropertyEditorClass<TQuorProcParamsProperty>());
}
}  // namespace

HOST_DESIGN_UNIT("QorPack", QorPrCEd, &RegisterQorPrCEd);

}  // namespace qor
