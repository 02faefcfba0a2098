// The parameter dialogs' shared controls and handlers.
#include "design/QorParamsDlgBase.h"

namespace qor {

// Edits a parameter collection in place, one selected line at a time. Selected turns the list line
// into the member at the same position, lbParamNamesClick copies that member into the controls,
// and the change handlers write each edit straight back to it. SetParams, New and Delete all
// finish with ShowParamList, SelectLine and lbParamNamesClick in that order, because lines and
// members must match before the controls are loaded. Which controls are usable is left to
// CheckControlsEnabled in the derived dialogs.
std::string QorParamsCaption(const TQuorParams* Collection) {
  std::string path = Collection->GetNamePath();
  // The host's persistents answer their class name alone; the designer shows
  // the owner's path in front of it, as a collection of a component reads.
  if (host::TPersistent* owner = Collection->GetOwner(); owner && path == Collection->ClassName()) {
    // An owner path "Query1" and a class name "TQuorParams" give "Query1.TQuorParams Parameters".
    // An owner with an empty path adds nothing, so no stray dot appears.
    std::string ownerPath = owner->GetNamePath();
    if (!ownerPath.empty()) path = ownerPath + "." + path;
  }
  return path + " Parameters";
}

// Builds only the shared part. DoCreate is left to the derived constructors, which call it after
// adding their own controls and setting OnCreate; the data type list is still empty until their
// FormCreate fills it.
TQuorParamsDlgBase::TQuorParamsDlgBase(host::TComponent* AOwner, const std::string& DesignCaption)
    : host::TForm(AOwner) {
  SetCaption(DesignCaption);
  SetBorderStyle(host::bsDialog);
  SetPosition(host::poScreenCenter);
  SetBounds(0, 0, 400, 300);
  gbParams = Place<host::TGroupBox>(this, "gbParams", 8, 8, 384, 240);
  gbParams->SetCaption("Declare Parameters");
  lbParamNames = Place<host::TListBox>(gbParams, "lbParamNames", 8, 32, 150, 200);
  edParamName = Place<host::TEdit>(gbParams, "edParamName", 168, 32, 208, 21);
  cbDataType = Place<host::TComboBox>(gbParams, "cbDataType", 168, 120, 208, 21);
  cbDataType->SetStyle(host::csDropDownList);
  edParamValue = Place<host::TEdit>(gbParams, "edParamValue", 168, 164, 208, 21);
  cbNull = Place<host::TCheckBox>(gbParams, "cbNull", 168, 190, 100, 17);
  cbNull->SetCaption("&Null Value");
  btnNew = Place<host::TButton>(gbParams, "btnNew", 168, 210, 60, 25);
  btnNew->SetCaption("New");
  btnDelete = Place<host::TButton>(gbParams, "btnDelete", 234, 210, 60, 25);
  btnDelete->SetCaption("Delete");
  // Nothing is selected before SetParams runs; from then on CheckControlsEnabled decides.
  btnDelete->SetEnabled(false);
  btnOK = Place<host::TButton>(this, "btnOK", 152, 264, 75, 25);
  btnOK->SetCaption("OK");
  btnOK->SetDefault(true);
  btnOK->SetModalResult(host::mrOk);
  btnCancel = Place<host::TButton>(this, "btnCancel", 234, 264, 75, 25);
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(host::mrCancel);
  btnHelp = Place<host::TButton>(this, "btnHelp", 316, 264, 75, 25);
  btnHelp->SetCaption("&Help");
  lblParamNames = LabelFor(lbParamNames, "lblParamNames", "&Parameter name:");
  lblParamName = LabelFor(edParamName, "lblParamName", "&Name:");
  lblDataType = LabelFor(cbDataType, "lblDataType", "&Data type:");
  lblParamValue = LabelFor(edParamValue, "lblParamValue", "&Value:");

  lbParamNames->OnClick = [this](host::TObject* S) { lbParamNamesClick(S); };
  edParamName->OnChange = [this](host::TObject* S) { edParamNameChange(S); };
  cbDataType->OnChange = [this](host::TObject* S) { cbDataTypeChange(S); };
  edParamValue->OnEnter = [this](host::TObject* S) { edParamValueEnter(S); };
  edParamValue->OnExit = [this](host::TObject* S) { edParamValueExit(S); };
  cbNull->OnClick = [this](host::TObject* S) { cbNullClick(S); };
  btnNew->OnClick = [this](host::TObject* S) { btnNewClick(S); };
  btnDelete->OnClick = [this](host::TObject* S) { btnDeleteClick(S); };
  btnHelp->OnClick = [this](host::TObject* S) { btnHelpClick(S); };
  OnCloseQuery = [this](host::TObject* S, bool& CanClose) { FormCloseQuery(S, CanClose); };
}

// The CanClose argument is left untouched, so this handler never holds the dialog open.
void TQuorParamsDlgBase::FormCloseQuery(host::TObject* Sender, bool&) {
  // Enter answers OK without the focus leaving the value box, so its exit
  // handler has not run: a value typed there is taken now, not lost.
  if (GetModalResult() == host::mrOk && GetActiveControl() == edParamValue) edParamValueExit(Sender);
}

// The derived destructors call DoDestroy themselves, while their own members still exist.
TQuorParamsDlgBase::~TQuorParamsDlgBase() = default;

host::TLabel* TQuorParamsDlgBase::LabelFor(host::TWinControl* Control, const char* Name, const char* Caption) {
  // Position and parent are taken from the control, so it must be placed first. The label sits 16
  // above it: the type box at top 120 gets its label at 104.
  auto* l = Place<host::TLabel>(Control->GetParent(), Name, Control->GetLeft(), Control->GetTop() - 16, 120, 13);
  l->SetCaption(Caption);
  l->SetFocusControl(Control);
  return l;
}

// The line number is used directly as the type's ordinal by lbParamNamesClick and
// cbDataTypeChange, so names must not be sorted, skipped or inserted out of order.
void TQuorParamsDlgBase::FillDataTypes() {
  cbDataType->GetItems()->Clear();
  // A parameter's type is one of qtUnknown..qtBlob; later column types are not offered.
  for (int t = qtUnknown; t <= qtBlob; ++t) cbDataType->GetItems()->Add(kQuorFieldTypeNames[t]);
}

TQuorParam* TQuorParamsDlgBase::Selected() const {
  int i = lbParamNames->GetItemIndex();
  // The index is -1 when no line is selected. The upper check covers a list that is longer than
  // the collection, as it is between a delete and the next ShowParamList.
  if (!Params || i < 0 || i >= Params->Count()) return nullptr;
  return Params->Items[static_cast<size_t>(i)];
}

void TQuorParamsDlgBase::SelectLine(int Index) {
  // SelectLine(0) on an empty list selects nothing. Callers follow with lbParamNamesClick to load
  // the controls.
  lbParamNames->SetItemIndex(Index >= 0 && Index < lbParamNames->GetCount() ? Index : -1);
}

void TQuorParamsDlgBase::SetParams(TQuorParams* Collection) {
  Params = Collection;
  ShowParamList();
  SelectLine(0);
  lbParamNamesClick(this);
}

void TQuorParamsDlgBase::ShowParamList() {
  host::TStringList& lines = *lbParamNames->GetItems();
  lines.Clear();
  if (!Params) return;
  for (TQuorParam* p : Params->Items) lines.Add(p->GetName());
}

void TQuorParamsDlgBase::SetNull(bool Value) {
  // The handler is taken off while the mark changes, since cbNullClick would otherwise clear or
  // overwrite the parameter and empty the value box. The explicit nullptr matters because a move
  // alone need not leave the event empty.
  host::TNotifyEvent handler = std::move(cbNull->OnClick);
  cbNull->OnClick = nullptr;
  cbNull->SetChecked(Value);
  cbNull->OnClick = std::move(handler);
}

void TQuorParamsDlgBase::lbParamNamesClick(host::TObject*) {
  TQuorParam* p = Selected();
  // With no member selected the controls are blanked. Should these text changes run
  // edParamNameChange, it finds no selection either and writes nothing.
  if (!p) {
    edParamName->SetText("");
    edParamValue->SetText("");
    cbDataType->SetItemIndex(-1);
    SetNull(false);
    CheckControlsEnabled(nullptr);
    return;
  }
  edParamName->SetText(p->GetName());
  int type = static_cast<int>(p->GetDataType());
  // A type past the end of the list, such as a later column type, shows as no selection instead of
  // a wrong name.
  cbDataType->SetItemIndex(type >= 0 && type < cbDataType->GetItems()->GetCount() ? type : -1);
  // A parameter without a type shows an empty value box, whatever it holds.
  edParamValue->SetText(p->GetDataType() != qtUnknown ? p->GetAsString() : std::string());
  SetNull(p->GetIsNull());
  CheckControlsEnabled(p);
}

void TQuorParamsDlgBase::edParamNameChange(host::TObject*) {
  TQuorParam* p = Selected();
  if (!p) return;
  p->SetName(edParamName->GetText());
  // The list line is renamed on its own rather than by ShowParamList, which would clear the list
  // and lose the selection on each keystroke.
  lbParamNames->GetItems()->Put(lbParamNames->GetItemIndex(), edParamName->GetText());
}

void TQuorParamsDlgBase::cbDataTypeChange(host::TObject*) {
  TQuorParam* p = Selected();
  int type = cbDataType->GetItemIndex();
  // An index of -1 means no type is chosen and must not be cast to a type.
  if (!p || type < 0) return;
  p->SetDataType(static_cast<TQuorParamDataType>(type));
  edParamValue->SetText("");
}

void TQuorParamsDlgBase::edParamValueEnter(host::TObject*) { EnteredValue = host::Variant(edParamValue->GetText()); }

void TQuorParamsDlgBase::edParamValueExit(host::TObject*) {
  TQuorParam* p = Selected();
  // Text equal to what edParamValueEnter stored is not written back, so merely tabbing through the
  // box leaves a null parameter null. If "5" became "7", SetText receives "7" and the null mark is
  // read again from the parameter.
  if (!p || edParamValue->GetText() == host::VarToStr(EnteredValue)) return;
  p->SetText(edParamValue->GetText());
  SetNull(p->GetIsNull());
}

void TQuorParamsDlgBase::cbNullClick(host::TObject*) {
  TQuorParam* p = Selected();
  if (!p) return;
  // Ticking the box makes the parameter null through Clear; unticking hands it the text in the
  // value box.
  if (cbNull->GetChecked()) {
    p->Clear();
  } else {
    p->SetText(edParamValue->GetText());
  }
  edParamValue->SetText("");
}

void TQuorParamsDlgBase::btnNewClick(host::TObject*) {
  if (!Params || Params->Count() >= MaxParams) return;
  // The collection given to the constructor takes the new member in, so no pointer is kept here.
  // The number comes from the count, not from the names in use: with two members the next is "p3".
  new TQuorParam(Params, host::Format("p%d", Params->Count() + 1));
  ShowParamList();
  SelectLine(lbParamNames->GetCount() - 1);
  lbParamNamesClick(this);
}

void TQuorParamsDlgBase::btnDeleteClick(host::TObject*) {
  TQuorParam* p = Selected();
  if (!p) return;
  delete p;  // leaves the collection
  // The lines are rebuilt before anything calls Selected again, because those after the deleted
  // member now stand one too far down. Deleting the last remaining member leaves no selection and
  // blank controls.
  ShowParamList();
  SelectLine(0);
  lbParamNamesClick(this);
}

void TQuorParamsDlgBase::btnHelpClick(host::TObject*) { host::Application->HelpKeyword("Params_Property"); }

}  // namespace qor
