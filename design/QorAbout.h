// The about box of the About verb: the product logo, its name, the database
// it serves ("for <database>") and its version.
#pragma once

#include <string>

#include "host/Forms.h"

namespace qor {

class TQuorAboutBox : public host::TForm {
 public:
  explicit TQuorAboutBox(host::TComponent* AOwner);
  ~TQuorAboutBox() override;

  // Shown as the second line, "for " and the name, when the box is shown.
  const std::string& GetDatabaseName() const { return DatabaseName; }
  void SetDatabaseName(const std::string& Value) { DatabaseName = Value; }

  std::string DatabaseName;

  host::TPanel* pnlAbout;
  host::TImage* imgLogo;
  host::TLabel* lblProduct;
  host::TLabel* lblDatabase;
  host::TLabel* lblVersion;
  host::TButton* btnClose;

 private:
  void FormShow(host::TObject* Sender);
};

}  // namespace qor
