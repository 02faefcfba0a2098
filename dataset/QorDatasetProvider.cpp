// What a data provider asks of a dataset: transactions on the session, the parameters as the
// framework's list, the table, the default order, and statement errors as update errors.
#include <memory>

#include "base/QorUtil.h"
#include "dataset/QorCustomDataset.h"
#include "dataset/QorDataset.h"
#include "dataset/QorDatasetError.h"
#include "dataset/QorIndexDefs.h"
#include "dataset/QorParams.h"
#include "host/DB.h"

namespace qor {

using namespace host;

namespace {

TParamType ToFrameworkKind(TQuorParamType Kind) {
  switch (Kind) {
    case qptInput: return ptInput;
    case qptInputOutput: return ptInputOutput;
    case qptOutput: return ptOutput;
    case qptResult: return ptResult;
    default: return ptUnknown;
  }
}

}  // namespace

// ---- TQuorDataset ------------------------------------------------------------------------------

void TQuorDataset::PSStartTransaction() {
  const bool Held = SetDBFlag(4, true);
  if (TQuorSession* S = GetSession()) {
    try {
      S->StartTransaction();
    } catch (...) {
      // A bracket already running keeps its flag: only the one taken here goes back.
      if (!Held) SetDBFlag(4, false);
      throw;
    }
  }
}

void TQuorDataset::PSEndTransaction(bool Commit) {
  try {
    if (TQuorSession* S = GetSession()) {
      if (Commit)
        S->Commit();
      else
        S->Rollback();
    }
  } catch (...) {
    SetDBFlag(4, false);
    throw;
  }
  SetDBFlag(4, false);
}

bool TQuorDataset::PSInTransaction() {
  TQuorSession* S = GetSession();
  return S && S->GetInTransaction();
}

bool TQuorDataset::PSIsSQLBased() { return true; }
bool TQuorDataset::PSIsSQLSupported() { return true; }
std::string TQuorDataset::PSGetQuoteChar() { return "\""; }
void TQuorDataset::PSGetAttributes(TList* List) { TDataSet::PSGetAttributes(List); }

TParams* TQuorDataset::PSGetParams() {
  ProviderParams->Clear();
  for (int32_t I = 0; I < Params->Count(); ++I) {
    TQuorParam* P = Params->GetParam(static_cast<uint16_t>(I));
    TParam* V = ProviderParams->CreateParam(ftUnknown, P->GetName(), ToFrameworkKind(P->GetParamType()));
    V->SetValue(P->GetAsVariant());
  }
  return ProviderParams;
}

void TQuorDataset::PSSetParams(TParams* AParams) {
  if (AParams && AParams->GetCount() > 0) Params->Assign(AParams);
  Close();
}

void TQuorDataset::PSReset() {
  TDataSet::PSReset();
  if (IsCursorOpen() && !GetStillInProc()) RefreshCursor(nullptr, nullptr, bfCurrent);
}

std::unique_ptr<EUpdateError> TQuorDataset::PSGetUpdateException(Exception* E, EUpdateError* Prev) {
  if (auto* D = dynamic_cast<EQuorDatasetError*>(E))
    return std::make_unique<EUpdateError>(D->Message, std::string(), D->ErrorCode, Prev ? Prev->ErrorCode : 0, D);
  return TDataSet::PSGetUpdateException(E, Prev);
}

// ---- TQuorCustomDataset ------------------------------------------------------------------------

void TQuorCustomDataset::PSExecute() { ExecSQL(); }

std::string TQuorCustomDataset::PSGetTableName() { return QorGetTableNameFromSQL(SQL->GetText()); }

// Assigned as the text of SQL: the change handler disconnects and rebuilds the parameters, also
// for the text the dataset already has (the provider's command starts afresh).
void TQuorCustomDataset::PSSetCommandText(const std::string& CommandText) {
  if (CommandText.empty()) return;
  SQL->SetText(CommandText);
}

std::unique_ptr<TIndexDef> TQuorCustomDataset::PSGetDefaultOrder() {
  if (auto Inherited = TQuorDataset::PSGetDefaultOrder()) return Inherited;
  if (!OrderDefs || OrderDefs->GetCount() == 0) return nullptr;
  auto Def = std::make_unique<TIndexDef>();
  std::string Fields, Desc;
  for (int I = 0; I < OrderDefs->GetCount(); ++I) {
    const TQuorIndexDef* Item = OrderDefs->GetItem(I);
    std::string& List = Item->Descending ? Desc : Fields;
    if (!List.empty()) List += ';';
    List += Item->Name;
  }
  Def->SetFields(Fields);
  Def->SetDescFields(Desc);
  return Def;
}

}  // namespace qor
