// The folder chooser of the folder property editor: a path edit box, the
// folder list and the drive box. Platform: there is one drive, the root, and
// a folder that cannot be shown falls back to "/".
#pragma once

#include <string>

#include "host/Forms.h"

namespace qor {

class TQuorPathDialog : public host::TForm {
 public:
  explicit TQuorPathDialog(host::TComponent* AOwner);
  ~TQuorPathDialog() override;

  // Shows Value: nothing for a blank one; a folder that cannot be shown
  // (no drive in front, missing) shows the root instead.
  void SetPath(const std::string& Value);
  const std::string& GetPath() const { return Path; }

  std::string Path;  // the folder chosen

  host::TLabel* lblPath;
  host::TEdit* edPath;
  host::TLabel* lblDirectories;
  host::TDirectoryListBox* lbDirectories;
  host::TLabel* lblDrives;
  host::TDriveComboBox* cbDrives;
  host::TLabel* lblLocation;
  host::TButton* btnOK;
  host::TButton* btnCancel;

 private:
  void DriveChange(host::TObject* Sender);
  void DirectoryChange(host::TObject* Sender);
  void PathChange(host::TObject* Sender);
};

}  // namespace qor
