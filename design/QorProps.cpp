// The file and folder property editors and the About verb.
#include "design/QorProps.h"

#include <memory>

#include "base/QorTypes.h"
#include "design/QorDirEd.h"
#include "host/Forms.h"
#include "host/System.h"

namespace qor {

namespace {

// Runs the open-file dialog on the property's value; the chosen file (with
// its full path) or "" when the person cancelled.
std::string ChooseFile(const std::string& Current, const char* Filter) {
  std::unique_ptr<host::TOpenDialog> dialog = std::make_unique<host::TOpenDialog>(host::Application);
  dialog->SetFileName(Current);
  dialog->SetFilter(Filter);
  // Only an existing file can be chosen, and browsing does not change the process's current
  // directory, on which relative paths depend.
  dialog->SetOptions({host::ofNoChangeDir, host::ofPathMustExist, host::ofFileMustExist});
  return dialog->Execute() ? dialog->GetFileName() : std::string();
}

}  // namespace

host::TPropertyAttributes TQuorDBFileProperty::GetAttributes() { return {host::paDialog, host::paRevertable}; }

void TQuorDBFileProperty::Edit() {
  std::string file = ChooseFile(GetValue(), kQuorDBFileFilter);
  // An empty result means the dialog was cancelled, and the property keeps its value.
  if (!file.empty()) SetValue(file);
}

host::TPropertyAttributes TQuorLibFileProperty::GetAttributes() { return {host::paDialog, host::paRevertable}; }

void TQuorLibFileProperty::Edit() {
  std::string file = ChooseFile(GetValue(), kQuorLibFileFilter);
  // Choosing "/opt/lib/client.so" stores "client.so".
  if (!file.empty()) SetValue(host::ExtractFileName(file));
}

host::TPropertyAttributes TQuorPathProperty::GetAttributes() { return {host::paDialog, host::paRevertable}; }

void TQuorPathProperty::Edit() {
  std::unique_ptr<TQuorPathDialog> dialog = std::make_unique<TQuorPathDialog>(host::Application);
  // The current value is loaded before the dialog is shown; a blank one leaves the dialog as it
  // was built.
  dialog->SetPath(GetValue());
  // Path follows the edit box, so a folder typed by hand is stored as typed.
  if (dialog->ShowModal() == host::mrOk) SetValue(dialog->Path);
}

int TQuorAboutComponentEditor::GetVerbCount() { return 1; }

std::string TQuorAboutComponentEditor::GetVerb(int Index) {
  if (Index != 0) return {};
  // The "&" marks the "u" as the menu's access key. Starting with a std::string makes each +
  // append text.
  return std::string("Abo&ut ") + szQuorLibraryName + " " + szQuorDBVersion;
}

void TQuorAboutComponentEditor::ExecuteVerb(int Index) {
  // Edit is pure virtual here, so the call lands in the driver's override.
  if (Index == 0) Edit();
}

}  // namespace qor
