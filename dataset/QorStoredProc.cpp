// The stored procedure dataset: parameter discovery, the call statement, and the output values.
#include "dataset/QorStoredProc.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "base/QorMessages.h"
#include "dataset/QorParams.h"
#include "host/Streaming.h"

namespace qor {

using namespace host;

HOST_REGISTER_CLASS(TQuorCustomStoredProc, TQuorDataset) {
  cls.String("StoredProcName", &TQuorCustomStoredProc::GetStoredProcName, &TQuorCustomStoredProc::SetProcName);
}

namespace {

// The longest output text taken over, and the work area holding it with its terminator.
constexpr size_t kTextArea = 32768;

// A host-variable marker is a colon and a plain identifier; nothing else may reach the call.
bool IsMarkerName(const std::string& Name) {
  if (Name.empty() || !(std::isalpha(static_cast<unsigned char>(Name[0])) || Name[0] == '_')) return false;
  for (char C : Name)
    if (!(std::isalnum(static_cast<unsigned char>(C)) || C == '_')) return false;
  return true;
}

std::string MarkerNameOf(const TQuorParam* P) {
  std::string Name = P->Alias;
  if (!Name.empty() && Name[0] == '@') Name.erase(0, 1);
  return Name;
}

std::string BytesOf(const Variant& V) {
  if (VarIsByteArray(V)) return VarByteArrayToString(V);
  return VarToStr(V);
}

}  // namespace

TQuorCustomStoredProc::TQuorCustomStoredProc(TComponent* AOwner) : TQuorDataset(AOwner) {}

void TQuorCustomStoredProc::SetProcName(const std::string& Value) {
  if (HasState(csReading)) {
    StoredProcName = Value;
    return;
  }
  CheckInactive();
  if (Value == StoredProcName) return;
  StoredProcName = Trim(Value);
  SetPrepared(false);
  Params->Clear();
  SQL->Clear();
}

void TQuorCustomStoredProc::ExecProc() {
  CheckInactive();
  SetDBFlag(3, true);
  try {
    CreateCursor(false);
  } catch (...) {
    try {
      SetDBFlag(3, false);
    } catch (...) {
      // the call's own error is the one to report
    }
    throw;
  }
  SetDBFlag(3, false);
}

void TQuorCustomStoredProc::CreateCursor(bool WantCursor) {
  if (StoredProcName.empty()) DatabaseError(QorLoadStr(SQorNoStoredProcName));
  SetPrepared(true);
  GetCursor(WantCursor);
}

void TQuorCustomStoredProc::GetCursor(bool WantCursor) {
  TQuorDataset::GetCursor(WantCursor);
  GetResults();
}

void TQuorCustomStoredProc::CopyParams(TQuorParams* Value) {
  if (!Value) return;
  if (Prepared || Params->Count() > 0) {
    Value->Assign(Params);
    return;
  }
  ParamsOnly = true;
  auto Finish = [this] {
    ParamsOnly = false;
    UnPrepare();
  };
  try {
    Prepare();
    Value->Assign(Params);
  } catch (...) {
    try {
      Finish();
    } catch (...) {
    }
    ParamsOnly = false;
    throw;
  }
  Finish();
}

TQuorFieldTypes TQuorCustomStoredProc::ParamTypeOfCatalogCode(int32_t Code) {
  static constexpr TQuorFieldTypes kTypes[30] = {
      qtUnknown, qtInteger, qtInteger,  qtFloat,   qtFloat,   qtDate,    qtString,  qtString,  qtString,  qtMemo,
      qtBinary,  qtBlob,    qtDateTime, qtTime,    qtUnknown, qtUnknown, qtUnknown, qtUnknown, qtInteger, qtFloat,
      qtInteger, qtInteger, qtFloat,    qtBoolean, qtUnknown, qtUnknown, qtInteger, qtBinary,  qtUnknown, qtUnknown};
  const int32_t C = static_cast<int32_t>(static_cast<uint32_t>(Code) % 256);
  return C < 30 ? kTypes[C] : qtUnknown;
}

void TQuorCustomStoredProc::CreateParamDesc() {
  std::unique_ptr<TQuorSQL> Query(CreateQuorSQL());
  Query->SetSession(GetSession());
  std::string Name = StoredProcName;
  const size_t Dot = Name.find('.');
  if (Dot != std::string::npos) Name.erase(0, Dot + 1);  // the owner prefix
  if (Query->OpenRead(QuerySPParamList(), {Variant(Name)})) {
    do {
      const std::string ParamName = VarToStr(Query->GetFieldValue(Variant("parm_name")));
      const int32_t Kind = VarToInt(Query->GetFieldValue(Variant("parm_type")));
      const int32_t Code = VarToInt(Query->GetFieldValue(Variant("data_type")));
      const int32_t KindByte = static_cast<int32_t>(static_cast<uint32_t>(Kind) % 256);
      if (KindByte == 0) continue;
      auto* P = new TQuorParam(Params, ParamName);
      P->Alias = ParamName;
      P->SetDataType(ParamTypeOfCatalogCode(Code));
      // Only the kinds the catalogue query produces are kept; anything else has no kind.
      P->ParamType = KindByte <= qptResult ? static_cast<TQuorParamType>(KindByte) : qptUnknown;
    } while (Query->Next());
    Query->Close();
  }
  Query.reset();
  SetServerParams();
}

void TQuorCustomStoredProc::SetServerParams() {
  std::string ResultParam, ParamList;
  for (int32_t i = 0; i < Params->Count(); ++i) {
    const TQuorParam* P = Params->GetParam(static_cast<uint16_t>(i));
    if (P->ParamType == qptUnknown) continue;
    const std::string Name = MarkerNameOf(P);
    // A name that is no identifier would change the statement it is put into.
    if (!IsMarkerName(Name))
      DatabaseError(Format("Parameter name '%s' is not an identifier and cannot be passed to a procedure", P->Alias));
    if (P->ParamType == qptResult)
      ResultParam = ":" + Name;
    else
      ParamList += (ParamList.empty() ? ":" : ",:") + Name;
  }
  SQLText.clear();
  SQL->Clear();
  if (!StoredProcName.empty()) BuildSPCallStatement(ResultParam, ParamList);
}

void TQuorCustomStoredProc::PrepareSQL(const char* Text) {
  int Results = 0;
  for (int32_t i = 0; i < Params->Count(); ++i) {
    const TQuorParam* P = Params->GetParam(static_cast<uint16_t>(i));
    if (P->DataType == qtUnknown) DatabaseError(QorFmtLoadStr(SQorNoParameterValue, P->Alias));
    if (P->ParamType == qptUnknown) DatabaseError(QorFmtLoadStr(SQorNoParameterType, P->Alias));
    if (P->ParamType == qptResult && ++Results > 1) DatabaseError(QorLoadStr(SQorTooManyResultProcParams));
  }
  TQuorDataset::PrepareSQL(Text);
}

void TQuorCustomStoredProc::QueryChanged(TObject*) { SQLText = SQL->GetText(); }

void TQuorCustomStoredProc::SetParamsList(TQuorParams* Value) {
  CheckInactive();
  if (Prepared) {
    SetPrepared(false);
    Params->Assign(Value);
    SetPrepared(true);
  } else {
    Params->Assign(Value);
  }
}

// The output variable of a parameter named A: the variable named A, or A made unique against the
// statement's result columns (A_1, A_2 ...) when A is one of them, as a driver that describes a
// call's output values as its columns too gives them.
static TQuorFieldDef* OutVariableOf(TQuorSQL* Statement, TQuorVariableDefs* Out, const std::string& A,
                                    const std::vector<TQuorFieldDef*>& Taken) {
  if (A.empty()) return nullptr;
  auto Free = [&](TQuorFieldDef* D) { return std::find(Taken.begin(), Taken.end(), D) == Taken.end(); };
  for (TQuorFieldDef* D : Out->GetList())
    if (Free(D) && AnsiSameText(D->Name, A)) return D;
  if (!Statement->FieldDefs || Statement->FieldDefs->IndexOf(A) < 0) return nullptr;
  for (TQuorFieldDef* D : Out->GetList()) {
    const std::string& N = D->Name;
    if (!Free(D) || N.size() < A.size() + 2 || N[A.size()] != '_' || !AnsiSameText(N.substr(0, A.size()), A)) continue;
    if (std::all_of(N.begin() + static_cast<std::ptrdiff_t>(A.size()) + 1, N.end(),
                    [](char C) { return std::isdigit(static_cast<unsigned char>(C)) != 0; }))
      return D;
  }
  return nullptr;
}

void TQuorCustomStoredProc::GetResults() {
  TQuorVariableDefs* Out = Statement->OutVariables.get();
  if (!Out || !Out->Bound) return;
  const uint8_t* Buffer = Out->GetBuffer();
  const int32_t BufSize = Out->GetBufSize();
  TQuorSession* Session = Statement->GetSessionObject();
  std::vector<TQuorFieldDef*> Taken;
  for (int32_t i = 0; i < Params->Count(); ++i) {
    TQuorParam* P = Params->GetParam(static_cast<uint16_t>(i));
    if (P->ParamType != qptInputOutput && P->ParamType != qptOutput && P->ParamType != qptResult) continue;
    TQuorFieldDef* V = OutVariableOf(Statement, Out, P->Alias, Taken);
    // The call names its markers without the at sign a Transact-SQL parameter carries.
    if (!V && !P->Alias.empty() && P->Alias[0] == '@') V = OutVariableOf(Statement, Out, MarkerNameOf(P), Taken);
    if (!V || !Buffer || V->Offset < 0 || V->Size < 0 || V->Offset + V->Size > BufSize) continue;
    Taken.push_back(V);
    const uint8_t* Data = Buffer + V->Offset;
    const TQuorFieldTypes Type = P->DataType;
    if ((Type == qtString || Type == qtMemo) && (V->FieldType == qtString || V->FieldType == qtMemo)) {
      // Zero-terminated text, at most Size characters and what the work area holds.
      std::vector<char> Text(kTextArea, '\0');
      const size_t Max = std::min<size_t>(static_cast<size_t>(V->Size), kTextArea - 1);
      const void* Zero = std::memchr(Data, 0, Max);
      const size_t Length = Zero ? static_cast<size_t>(static_cast<const uint8_t*>(Zero) - Data) : Max;
      std::memcpy(Text.data(), Data, Length);
      if (Session) Session->TranslateChar(Text.data(), Text.data(), static_cast<int32_t>(Length), false);
      P->SetData(Text.data(), Length + 1);
      continue;
    }
    // 32-bit integers and doubles are held as the parameters hold them.
    const bool SameInteger = Type == qtInteger && V->FieldType == qtInteger && V->Size == 4;
    const bool SameFloat = (Type == qtFloat || Type == qtCurrency) &&
                           (V->FieldType == qtFloat || V->FieldType == qtCurrency) && V->Size == 8;
    if (SameInteger || SameFloat) {
      P->SetData(Data, static_cast<size_t>(V->Size));
      continue;
    }
    // Other slot forms (the date-time record, the bit byte, a value of another type than the
    // parameter's) go through the statement's own reading of the slot.
    Variant Value;
    uint16_t Length = 0;
    if (V->FieldType == qtBinary && V->Size >= 2 && (std::memcpy(&Length, Data, 2), Length <= V->Size - 2))
      Value = VarByteArrayOf(Data + 2, Length);  // the bytes the length in front of them counts, not the width
    else
      Value = Statement->GetFieldData(Buffer, V->Offset, V->Size, V->FieldType, nullptr);
    if (VarIsNull(Value) || VarIsEmpty(Value)) {
      P->InitValue();
      P->Clear();
      continue;
    }
    switch (Type) {
      case qtString: P->SetAsString(BytesOf(Value)); break;
      case qtMemo: P->SetAsMemo(BytesOf(Value)); break;
      case qtInteger: P->SetAsInteger(VarToInt(Value)); break;
      case qtFloat: P->SetAsFloat(VarToFloat(Value)); break;
      case qtCurrency: P->SetAsCurrency(VarToFloat(Value)); break;
      case qtDate: P->SetAsDate(VarToDateTime(Value)); break;
      case qtTime: P->SetAsTime(VarToDateTime(Value)); break;
      case qtDateTime: P->SetAsDateTime(VarToDateTime(Value)); break;
      case qtBoolean: P->SetAsBoolean(VarToBoolean(Value)); break;
      case qtBinary: P->SetAsBinary(BytesOf(Value)); break;
      case qtBlob: P->SetAsBlob(BytesOf(Value)); break;
      case qtLargeInt: P->SetAsString(VarToStr(Value)); break;  // exact digits; no catalog type maps here
      case qtUnknown: P->SetText(std::string()); break;
    }
  }
}

void TQuorCustomStoredProc::PSExecute() { ExecProc(); }

std::string TQuorCustomStoredProc::PSGetTableName() { return TQuorDataset::PSGetTableName(); }

void TQuorCustomStoredProc::PSSetCommandText(const std::string& CommandText) {
  if (!CommandText.empty()) SetProcName(CommandText);
}

}  // namespace qor
