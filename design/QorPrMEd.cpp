// The query dataset's parameter dialog, its property editor and its
// registration.
#include "design/QorPrMEd.h"

#include "dataset/QorCustomDataset.h"
#include "dataset/QorDataset.h"

namespace qor {

// Edits the dataset's own parameter collection, so each change takes effect at once and cancelling
// depends on a snapshot. DoCreate runs FormCreate, which makes the empty snapshot; SetParams fills
// it; FormClose copies it back unless the result is mrOk. SetParams must therefore be called after
// construction and before the dialog is shown.
TQuorParamsDlg::TQuorParamsDlg(host::TComponent* AOwner) : TQuorParamsDlgBase(AOwner, "Parameters") {
  btnReset = Place<host::TButton>(gbParams, "btnReset", 300, 210, 60, 25);
  btnReset->SetCaption("Reset");
  btnReset->OnClick = [this](host::TObject* S) { btnResetClick(S); };
  OnCreate = [this](host::TObject* S) { FormCreate(S); };
  OnDestroy = [this](host::TObject* S) { FormDestroy(S); };
  OnClose = [this](host::TObject* S, host::TCloseAction& A) { FormClose(S, A); };
  DoCreate();
}

TQuorParamsDlg::~TQuorParamsDlg() { DoDestroy(); }

void TQuorParamsDlg::FormCreate(host::TObject*) {
  FillDataTypes();
  SavedParams = std::make_unique<TQuorParams>(nullptr);
}

void TQuorParamsDlg::FormDestroy(host::TObject*) { SavedParams.reset(); }

void TQuorParamsDlg::FormClose(host::TObject*, host::TCloseAction&) {
  // Any result other than mrOk restores the snapshot, not just the Cancel button's.
  if (GetModalResult() != host::mrOk && Params && SavedParams) Params->Assign(SavedParams.get());
}

void TQuorParamsDlg::SetParams(TQuorParams* Collection) {
  Params = Collection;
  // The snapshot is taken before the base class loads the controls, so nothing their handlers
  // write can get into it.
  if (Params && SavedParams) SavedParams->Assign(Params);
  TQuorParamsDlgBase::SetParams(Collection);
}

// The New button is not handled here and stays enabled, so a parameter can be added to an empty
// list.
void TQuorParamsDlg::CheckControlsEnabled(TQuorParam* Param) {
  bool on = Param != nullptr;
  btnDelete->SetEnabled(on);
  edParamName->SetEnabled(on);
  cbDataType->SetEnabled(on);
  edParamValue->SetEnabled(on);
  cbNull->SetEnabled(on);
}

void TQuorParamsDlg::btnResetClick(host::TObject*) {
  // Without a collection, or with an owner that is not a TQuorDataset, the button does nothing.
  auto* dataset = Params ? dynamic_cast<TQuorDataset*>(Params->GetOwner()) : nullptr;
  if (!dataset) return;
  // This changes the live collection but not SavedParams, so Cancel undoes a reset as well. The
  // list and controls are then reloaded, since they still show the earlier parameters.
  dataset->ResetParamsList();
  ShowParamList();
  SelectLine(0);
  lbParamNamesClick(this);
}

host::TPropertyAttributes TQuorParamsProperty::GetAttributes() { return {host::paDialog}; }

void TQuorParamsProperty::Edit() {
  auto* params = dynamic_cast<TQuorParams*>(GetObjectValue());
  if (!params) return;
  std::unique_ptr<TQuorParamsDlg> dialog = std::make_unique<TQuorParamsDlg>(host::Application);
  dialog->SetCaption(QorParamsCaption(params));
  dialog->SetParams(params);
  // No Assign is needed: after OK the collection already holds the edits, and otherwise FormClose
  // has put the old contents back.
  if (dialog->ShowModal() == host::mrOk) Modified();
}

namespace {
void RegisterQorPrMEd() {
  host::RegisterPropertyEditor(host::TypeInfo<TQuorParams>(), host::ClassRef<TQuorCustomDataset>(), "Params",
                               host::PropertyEditorClass<TQuorParamsProperty>());
}
}  // namespace

HOST_DESIGN_UNIT("QorPack", QorPrMEd, &RegisterQorPrMEd);

}  // namespace qor
