// Statement execution for a data provider: each statement runs on a dataset of its own, so the
// provider's reading dataset keeps its cursor.
#include <memory>

#include "asa/AsaDataset.h"
#include "dataset/QorParams.h"
#include "host/DB.h"

namespace qor {

int TAsaDataset::PSExecuteStatement(const std::string& ASQL, host::TParams* AParams, host::TDataSet** ResultSet) {
  const bool Old = SetDBFlag(4, true);
  // The flag goes back to what it was however the statement ends.
  struct TRestore {
    TAsaDataset* Self;
    bool Old;
    bool Done = false;
    void Now() {
      Done = true;
      Self->SetDBFlag(4, Old);
    }
    ~TRestore() {
      if (Done) return;
      try {
        Self->SetDBFlag(4, Old);
      } catch (...) {
      }
    }
  } Restore{this, Old};

  auto Q = std::make_unique<TAsaDataset>(nullptr);
  Q->SetSession(GetSession());
  host::TStringList Lines;
  Lines.SetText(ASQL);
  Q->SetQuery(&Lines);
  if (AParams) Q->GetParams()->Assign(AParams);
  int Result;
  if (ResultSet) {
    Q->Open();
    Result = Q->GetRowsAffected();
    *ResultSet = Q.release();
  } else {
    Q->ExecSQL();
    Result = Q->GetRowsAffected();
  }
  Restore.Now();
  return Result;
}

}  // namespace qor
