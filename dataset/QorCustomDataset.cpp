// The query dataset: SQL text with ":name" parameters, the parameter list built from it, the
// master link, and statements run without a cursor (ExecSQL).
#include "dataset/QorCustomDataset.h"

#include <cstring>
#include <memory>

#include "base/QorMessages.h"
#include "dataset/QorDataLink.h"
#include "dataset/QorDatasetError.h"
#include "dataset/QorParams.h"
#include "host/Streaming.h"

namespace qor {

using namespace host;

HOST_REGISTER_CLASS(TQuorCustomDataset, TQuorDataset) {
  cls.Component(
      "DataSource", [](const TQuorCustomDataset& D) { return const_cast<TQuorCustomDataset&>(D).GetDataSource(); },
      &TQuorCustomDataset::SetDataSource);
  cls.Boolean("ParamCheck", &TQuorDataset::GetParamCheck, &TQuorDataset::SetParamCheck, true);
  cls.Boolean("ReadOnly", &TQuorDataset::GetReadOnly, &TQuorDataset::SetReadOnly, true);
  cls.Strings("SQL", &TQuorDataset::GetSQL);
  cls.Boolean("SyncInserts", &TQuorDataset::GetSyncInserts, &TQuorDataset::SetSyncInserts, false);
}

TQuorCustomDataset::TQuorCustomDataset(TComponent* AOwner) : TQuorDataset(AOwner) {}

void TQuorCustomDataset::Loaded() {
  if (ParamCheck && Params->Count() == 0) {
    // A form that holds no "Data" (written by hand or by a program) still gets the parameters of
    // its text, which the reading itself does not build. From the lines as written: SQLText had
    // its doubled colons rewritten already.
    std::string Text = SQL->GetText();
    CreateParams(Params, Text);
  }
  TQuorDataset::Loaded();
}

void TQuorCustomDataset::ExecSQL() {
  CheckInactive();
  SetDBFlag(2, true);
  try {
    CreateCursor(false);
  } catch (...) {
    try {
      SetDBFlag(2, false);
    } catch (...) {
    }
    throw;
  }
  SetDBFlag(2, false);
}

// ---- Query text and parameters of TQuorDataset. ----------------------------------------------

void TQuorDataset::SetQuery(TStrings* Value) {
  if (!Value || SQL->GetText() == Value->GetText()) return;
  Disconnect();
  SQL->BeginUpdate();
  try {
    SQL->Assign(Value);
  } catch (...) {
    SQL->EndUpdate();
    throw;
  }
  SQL->EndUpdate();
}

void TQuorDataset::QueryChanged(TObject*) {
  SQLText = SQL->GetText();
  if (Reading()) {
    // The parameters come from the form's "Data"; only the doubled colons are rewritten.
    CreateParams(nullptr, SQLText);
    return;
  }
  Disconnect();
  if (ParamCheck || Designing()) {
    try {
      auto List = std::make_unique<TQuorParams>(this);
      CreateParams(List.get(), SQLText);
      List->AssignValues(Params);
      delete Params;
      Params = List.release();
    } catch (...) {
      // the list stays as it was
    }
  }
  DataEvent(dePropertyChange, 0);
}

namespace {
bool IsNameDelimiter(char C) { return C == '\n' || C == '\r' || C == ' ' || C == ')' || C == ',' || C == ';'; }
bool IsQuote(char C) { return C == '\'' || C == '"'; }
}  // namespace

void TQuorDataset::CreateParams(TQuorParams* List, char* Text) {
  if (!Text) return;
  bool Literal = false;
  char* P = Text;
  while (*P) {
    if (IsQuote(*P)) {
      Literal = !Literal;
      ++P;
      continue;
    }
    if (*P != ':' || Literal) {
      ++P;
      continue;
    }
    if (P[1] == ':') {
      std::memmove(P, P + 1, std::strlen(P + 1) + 1);  // one colon of the two goes
      ++P;
      continue;
    }
    char* Start = P + 1;
    const bool Quoted = IsQuote(*Start);
    char* End = Start;
    while (*End && (Literal || !IsNameDelimiter(*End))) {
      if (IsQuote(*End)) Literal = !Literal;
      ++End;
    }
    std::string Name(Start, End);
    if (Quoted) {
      for (char Q : {'\'', '"'}) {
        if (!Name.empty() && Name.front() == Q) Name.erase(0, 1);
        if (!Name.empty() && Name.back() == Q) Name.pop_back();
      }
    }
    // A colon followed by nothing that names anything is not a parameter.
    if (List && !Name.empty()) {
      auto* Param = new TQuorParam(List, Name);
      Param->Alias = Name;
    }
    P = *End ? End + 1 : End;
  }
}

void TQuorDataset::CreateParams(TQuorParams* List, std::string& Text) {
  if (Text.empty()) return;
  CreateParams(List, Text.data());
  Text.resize(std::strlen(Text.c_str()));
}

void TQuorDataset::SetParamsList(TQuorParams* Value) {
  CheckInactive();
  Params->AssignValues(Value);
}

void TQuorDataset::ResetParamsList() {
  CheckInactive();
  Params->Clear();
  CreateParams(Params, SQLText);
}

TQuorParam* TQuorDataset::ParamByName(const std::string& Name) { return Params->ParamByName(Name); }

int TQuorDataset::GetParamsCount() { return Params->Count(); }

int32_t TQuorDataset::GetRowsAffected() { return Statement->GetRowsProcessed(); }

// ---- Master/detail of TQuorDataset. -----------------------------------------------------------

TDataSource* TQuorDataset::GetDataSource() { return DataLink->GetDataSource(); }

void TQuorDataset::SetDataSource(TDataSource* Value) {
  if (Value && IsLinkedTo(Value)) DatabaseError(SCircularDataLink, this);
  DataLink->SetDataSource(Value);
}

void TQuorDataset::SetParamsFromCursor() {
  TDataSource* Source = DataLink->GetDataSource();
  TDataSet* Master = Source ? Source->GetDataSet() : nullptr;
  if (!Master) return;
  Master->GetFieldDefs()->Update();
  for (int32_t i = 0; i < Params->Count(); ++i) {
    TQuorParam* P = Params->GetParam(static_cast<uint16_t>(i));
    if (P->Bound) continue;
    P->AssignField(Master->FieldByName(P->Name));
    P->Bound = false;  // the next master record is taken as well
  }
}

void TQuorDataset::RefreshParams() {
  DisableControls();
  try {
    TDataSource* Source = DataLink->GetDataSource();
    TDataSet* Master = Source ? Source->GetDataSet() : nullptr;
    if (Master && Master->GetActive() && Master->GetState() != dsSetKey) {
      SetParamsFromCursor();
      RefreshCursor(nullptr, nullptr, bfBOF);
      Resync({});
      DoAfterScroll();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

}  // namespace qor
