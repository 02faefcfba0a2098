// What the two parameter dialogs share: the "Declare Parameters" group (the
// list of names and, for the selected parameter, its name, data type, value
// and null mark, with New and Delete), OK, Cancel and Help, and the handlers
// that edit the collection in place. The query dialog (QorPrMEd) and the
// stored-procedure dialog (QorPrCEd) add their own controls and rules.
//
// "The selected parameter" is the member of Params at the list's selected
// line, by position: two members may share a name, and each line edits its
// own member.
#pragma once

#include <string>

#include "dataset/QorParams.h"
#include "host/Forms.h"
#include "host/Variant.h"

namespace qor {

class TQuorParamsDlgBase : public host::TForm {
 public:
  ~TQuorParamsDlgBase() override;

  // Edits Collection (not owned): shows its names, selects the first line.
  virtual void SetParams(TQuorParams* Collection);
  TQuorParams* GetParams() const { return Params; }

  // The most parameters New makes.
  static constexpr int MaxParams = 255;

  TQuorParams* Params = nullptr;  // the collection being edited (not owned)
  host::Variant EnteredValue;     // the value text when the value box got the focus

  host::TGroupBox* gbParams;
  host::TLabel* lblParamNames;
  host::TListBox* lbParamNames;
  host::TLabel* lblParamName;
  host::TEdit* edParamName;
  host::TLabel* lblDataType;
  host::TComboBox* cbDataType;
  host::TLabel* lblParamValue;
  host::TEdit* edParamValue;
  host::TCheckBox* cbNull;
  host::TButton* btnNew;
  host::TButton* btnDelete;
  host::TButton* btnOK;
  host::TButton* btnCancel;
  host::TButton* btnHelp;

  // Handlers, public as the designer's forms publish them.
  void ShowParamList();
  void SetNull(bool Value);  // the check mark, without cbNullClick
  virtual void CheckControlsEnabled(TQuorParam* Param) = 0;
  virtual void lbParamNamesClick(host::TObject* Sender);
  void edParamNameChange(host::TObject* Sender);
  void cbDataTypeChange(host::TObject* Sender);
  void edParamValueEnter(host::TObject* Sender);
  void edParamValueExit(host::TObject* Sender);
  void cbNullClick(host::TObject* Sender);
  void btnNewClick(host::TObject* Sender);
  void btnDeleteClick(host::TObject* Sender);
  void btnHelpClick(host::TObject* Sender);
  // Closing with OK takes a value still being typed.
  void FormCloseQuery(host::TObject* Sender, bool& CanClose);

 protected:
  TQuorParamsDlgBase(host::TComponent* AOwner, const std::string& DesignCaption);
  // The member at the selected line, or nullptr.
  TQuorParam* Selected() const;
  // Selects line Index when there is one (none otherwise).
  void SelectLine(int Index);
  // FormCreate: the data type names, in ordinal order.
  void FillDataTypes();
  template <class C>
  C* Place(host::TWinControl* Parent, const char* Name, int L, int T, int W, int H) {
    auto* c = new C(this);
    c->SetName(Name);
    c->SetParent(Parent);
    c->SetBounds(L, T, W, H);
    return c;
  }
  host::TLabel* LabelFor(host::TWinControl* Control, const char* Name, const char* Caption);
};

// The caption a parameter dialog gets: the collection's name path (its
// owner's path in front when it has an owner) and " Parameters".
std::string QorParamsCaption(const TQuorParams* Collection);

}  // namespace qor
