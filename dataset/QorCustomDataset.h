// TQuorCustomDataset: the dataset for arbitrary SQL text. Its SQL lines are the statement, its
// parameters the ":name" markers of that text, and it can follow a master through DataSource.
// The machinery lives in TQuorDataset; this class publishes it and runs statements that return
// no rows (ExecSQL). The driver's query component derives from it.
#pragma once

#include "dataset/QorDataset.h"

namespace qor {

class TQuorCustomDataset : public TQuorDataset {
 public:
  explicit TQuorCustomDataset(host::TComponent* AOwner = nullptr);

  // Runs the text once without opening a cursor; the dataset must be closed.
  void ExecSQL();

  // ---- Provider support (QorDatasetProvider.cpp). ----
  void PSExecute() override;
  std::unique_ptr<host::TIndexDef> PSGetDefaultOrder() override;
  std::string PSGetTableName() override;
  void PSSetCommandText(const std::string& CommandText) override;

  // A form without stored parameters (written by hand) still gets those of its text before the
  // dataset opens.
  void Loaded() override;
};

}  // namespace qor
