// The folder chooser.
#include "design/QorDirEd.h"

#include "host/System.h"

namespace qor {

namespace {
// Builds the folder dialog in code and keeps its three inputs in step through one chain of
// handlers. A new drive goes to the folder list, a new folder goes to the edit box, and a change
// of the edit box goes to Path, which callers read after OK. The edit box is the last link, so
// typing changes Path without moving the list. SetPath enters the chain at the drive and list end.
template <class C>
C* Place(host::TForm* Form, host::TWinControl* Parent, const char* Name, int L, int T, int W, int H) {
  auto* c = new C(Form);
  c->SetName(Name);
  c->SetParent(Parent);
  c->SetBounds(L, T, W, H);
  return c;
}
}  // namespace

TQuorPathDialog::TQuorPathDialog(host::TComponent* AOwner) : host::TForm(AOwner) {
  SetCaption("Choose Folder");
  SetBorderStyle(host::bsDialog);
  SetPosition(host::poScreenCenter);
  SetBounds(0, 0, 360, 300);
  // Controls in tab order; the labels point at the control their key focuses.
  edPath = Place<host::TEdit>(this, this, "edPath", 8, 24, 344, 21);
  lbDirectories = Place<host::TDirectoryListBox>(this, this, "lbDirectories", 8, 68, 344, 140);
  cbDrives = Place<host::TDriveComboBox>(this, this, "cbDrives", 8, 230, 200, 21);
  btnOK = Place<host::TButton>(this, this, "btnOK", 196, 264, 75, 25);
  btnOK->SetCaption("OK");
  btnOK->SetDefault(true);
  btnOK->SetModalResult(host::mrOk);
  btnCancel = Place<host::TButton>(this, this, "btnCancel", 277, 264, 75, 25);
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(host::mrCancel);
  lblPath = Place<host::TLabel>(this, this, "lblPath", 8, 8, 40, 13);
  lblPath->SetCaption("&Path:");
  lblPath->SetFocusControl(edPath);
  lblDirectories = Place<host::TLabel>(this, this, "lblDirectories", 8, 52, 70, 13);
  lblDirectories->SetCaption("&Directories:");
  lblDirectories->SetFocusControl(lbDirectories);
  lblDrives = Place<host::TLabel>(this, this, "lblDrives", 8, 214, 40, 13);
  lblDrives->SetCaption("Dri&ves:");
  lblDrives->SetFocusControl(cbDrives);
  lblLocation = Place<host::TLabel>(this, this, "lblLocation", 220, 214, 60, 13);
  lblLocation->SetCaption("Location:");
  // The handlers are attached once the controls they read and write exist, so nothing done while
  // building the form can run them.
  cbDrives->OnChange = [this](host::TObject* S) { DriveChange(S); };
  lbDirectories->OnChange = [this](host::TObject* S) { DirectoryChange(S); };
  edPath->OnChange = [this](host::TObject* S) { PathChange(S); };
  DoCreate();
}

TQuorPathDialog::~TQuorPathDialog() { DoDestroy(); }

void TQuorPathDialog::DriveChange(host::TObject*) { lbDirectories->SetDrive(cbDrives->GetDrive()); }

void TQuorPathDialog::DirectoryChange(host::TObject*) { edPath->SetText(lbDirectories->GetDirectory()); }

void TQuorPathDialog::PathChange(host::TObject*) { Path = edPath->GetText(); }

void TQuorPathDialog::SetPath(const std::string& Value) {
  // A blank value returns before any control is touched, so Path and the list stay as they were.
  if (host::Trim(Value).empty()) return;
  try {
    // The drive is the first character of the folder part ('/' here); a
    // value without a folder part has none, which is as wrong as a bad drive.
    std::string folder = host::ExtractFilePath(Value);
    // "/srv/db" has the folder part "/srv/" and so the drive '/', while "data" has none. The throw
    // only jumps to the handler below and never reaches the caller; it also keeps folder[0] from
    // reading an empty string.
    if (folder.empty()) throw host::EInOutError("No drive in \"" + Value + "\"");
    cbDrives->SetDrive(folder[0]);
    // The whole value is passed, not the folder part, because its last element is itself the
    // folder to show.
    lbDirectories->SetDirectory(Value);
  } catch (const std::exception&) {
    lbDirectories->SetDirectory("/");
  }
  lbDirectories->Update();
}

}  // namespace qor
