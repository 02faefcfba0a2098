// Property editors of the designer for a session's file and folder
// properties, and the About command a driver puts on its session's context
// menu. A driver's registration unit attaches them to its components.
#pragma once

#include <string>

#include "host/Designer.h"

namespace qor {

// A database file: the open-file dialog, storing the chosen file with its
// full path.
class TQuorDBFileProperty : public host::TStringProperty {
 public:
  using host::TStringProperty::TStringProperty;
  host::TPropertyAttributes GetAttributes() override;
  void Edit() override;
};

// The client library file: the open-file dialog, storing only the file name
// (the folder is LibraryPath's business).
class TQuorLibFileProperty : public host::TStringProperty {
 public:
  using host::TStringProperty::TStringProperty;
  host::TPropertyAttributes GetAttributes() override;
  void Edit() override;
};

// A folder: the folder dialog (TQuorPathDialog).
class TQuorPathProperty : public host::TStringProperty {
 public:
  using host::TStringProperty::TStringProperty;
  host::TPropertyAttributes GetAttributes() override;
  void Edit() override;
};

// One verb, "Abo&ut Quorbase 1.90", running Edit. A driver's editor derives
// from it and shows the about box with its database's name in Edit.
class TQuorAboutComponentEditor : public host::TComponentEditor {
 public:
  using host::TComponentEditor::TComponentEditor;
  int GetVerbCount() override;
  std::string GetVerb(int Index) override;
  void ExecuteVerb(int Index) override;
  // The verb's action; the base would only run its own verb again.
  void Edit() override = 0;
};

// The filters of the two file editors. Platform: client libraries are ".so"
// files here.
inline constexpr const char* kQuorDBFileFilter = "Databases (*.db)|*.db|All Files (*.*)|*.*";
inline constexpr const char* kQuorLibFileFilter = "Library Files (*.so)|*.so|All Files (*.*)|*.*";

}  // namespace qor
