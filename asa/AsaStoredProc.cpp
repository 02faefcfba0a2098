// TAsaStoredProc: TAsaSQL as the procedure's statement, its catalogue query and call syntax.
#include "asa/AsaStoredProc.h"

#include <cctype>
#include <vector>

#include "host/Streaming.h"

namespace qor {

using namespace host;

HOST_REGISTER_CLASS(TAsaStoredProc, TQuorCustomStoredProc) {}

namespace {

bool IsPlainIdentifier(const std::string& S) {
  if (S.empty() || !(std::isalpha(static_cast<unsigned char>(S[0])) || S[0] == '_')) return false;
  for (char C : S)
    if (!(std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '$' || C == '#' || C == '@')) return false;
  return true;
}

// "..." with every inner quote doubled and nothing after the closing one.
bool IsQuotedIdentifier(const std::string& S) {
  if (S.size() < 3 || S.front() != '"' || S.back() != '"') return false;
  for (size_t i = 1; i + 1 < S.size(); ++i) {
    if (S[i] == '\0') return false;
    if (S[i] != '"') continue;
    if (i + 2 < S.size() && S[i + 1] == '"') {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

TAsaStoredProc::TAsaStoredProc(TComponent* AOwner) : TQuorCustomStoredProc(AOwner) { InitStatement(); }

TAsaStoredProc::~TAsaStoredProc() {
  Destroying();
  try {
    Disconnect();
  } catch (...) {
    // nothing may escape a destructor
  }
}

bool TAsaStoredProc::IsSequenced() { return AsaIsSequenced(this); }

// Owned by the dataset through its Statement field, as TAsaDataset's is.
TQuorSQL* TAsaStoredProc::CreateQuorSQL() {
  auto* S = new TAsaSQL(nullptr);
  S->SetUniDirectional(false);
  S->SetWantExceptions(false);
  return S;
}

void TAsaStoredProc::RecBufToField(TQuorFieldDef* FieldDef, const uint8_t* RecBuf, void* Buffer) {
  AsaRecBufToField(FieldDef, RecBuf, Buffer);
}

void TAsaStoredProc::FieldToRecBuf(TQuorFieldDef* FieldDef, uint8_t* RecBuf, const void* Buffer) {
  AsaFieldToRecBuf(FieldDef, RecBuf, Buffer);
}

std::string TAsaStoredProc::QuerySPParamList() { return kAsaQuerySPParamList; }

std::string TAsaStoredProc::QuoteProcName(const std::string& Name) {
  // Split at the dots outside quotes: owner and name.
  std::vector<std::string> Parts(1);
  bool Quoted = false;
  for (char C : Name) {
    if (C == '\0') break;  // the text ends there for DBLIB anyway
    if (C == '"') Quoted = !Quoted;
    if (C == '.' && !Quoted) {
      Parts.emplace_back();
      continue;
    }
    Parts.back() += C;
  }
  std::string Out;
  for (size_t i = 0; i < Parts.size(); ++i) {
    if (i) Out += '.';
    const std::string& P = Parts[i];
    Out += IsPlainIdentifier(P) || IsQuotedIdentifier(P) ? P : TAsaSQL::QuoteVariableName(P, true);
  }
  return Out;
}

void TAsaStoredProc::BuildSPCallStatement(const std::string& ResultParam, const std::string& ParamList) {
  const std::string Proc = QuoteProcName(StoredProcName);
  if (!ResultParam.empty())
    SQL->Add(Format("%s = call %s(%s)", ResultParam, Proc, ParamList));
  else
    SQL->Add(Format("call %s(%s)", Proc, ParamList));
}

std::string TAsaStoredProc::QueryUniqueFields() { return std::string(); }

TAsaSQL* TAsaStoredProc::GetAsaStatement() const { return static_cast<TAsaSQL*>(Statement); }

}  // namespace qor
