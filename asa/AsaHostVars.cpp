// TAsaSQL, the host-variable side: sizes and DBLIB types of host variables, binding the input
// values of a cursor or an executed statement in place (descriptors point into the variables'
// buffer), describing and binding output values, one-off statements on a temporary statement
// number, and long values carried to the server through temporary LONG BINARY connection
// variables filled in chunks of at most 32765 bytes (one host variable carries 32767 bytes:
// a 16-bit length and the data).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "asa/AsaSQL.h"
#include "base/QorMessages.h"

namespace qor {

namespace {

constexpr int32_t kChunkBytes = 32765;
constexpr uint16_t kOutputOnly = 0x8000;
constexpr uint16_t kInputToo = 0x4000;

bool IsPlainIdentifier(const std::string& Name) {
  if (Name.empty() || Name.size() > 128) return false;
  const auto Lead = static_cast<unsigned char>(Name[0]);
  if (!std::isalpha(Lead) && Lead != '_') return false;
  return std::all_of(Name.begin(), Name.end(), [](char Ch) {
    const auto C = static_cast<unsigned char>(Ch);
    return std::isalnum(C) || C == '_';
  });
}

}  // namespace

int32_t TAsaSQL::InternalGetVariableLength(TQuorFieldTypes FieldType) {
  switch (FieldType) {
    case qtString: return 8193;
    case qtInteger: return 4;
    case qtFloat:
    case qtCurrency:
    case qtLargeInt: return 8;
    case qtDate:
    case qtTime:
    case qtDateTime: return 14;
    case qtBoolean: return 1;
    case qtBinary:
    case qtMemo:
    case qtBlob: return 32767;
    case qtUnknown: break;
  }
  return 0;
}

int32_t TAsaSQL::InternalGetVariableExtType(TQuorFieldTypes FieldType) {
  switch (FieldType) {
    case qtString:
    case qtMemo: return DT_STRING;
    case qtInteger: return DT_INT;
    case qtFloat:
    case qtCurrency: return DT_DOUBLE;
    case qtDate:
    case qtTime:
    case qtDateTime: return DT_TIMESTAMP_STRUCT;
    case qtBoolean: return DT_BIT;
    case qtLargeInt: return DT_BIGINT;
    case qtBinary:
    case qtBlob: return DT_BINARY;
    case qtUnknown: break;
  }
  return 0;
}

bool TAsaSQL::InternalBindOpenVariables(host::TStrings* List) {
  TAsaSqldaGuard::Release(TAsaSqldaGuard::skIndicators, CursorSqlda);
  const bool Result = InternalBindVariables(&CursorStatement, CursorVariables.get(), &CursorSqlda, List);
  CursorVariables->Bound = Result;
  return Result;
}

bool TAsaSQL::InternalBindExecVariables(host::TStrings* List) {
  TAsaSqldaGuard::Release(TAsaSqldaGuard::skIndicators, ExecSqlda);
  TAsaSqldaGuard::Release(TAsaSqldaGuard::skIndicators, ExecOutSqlda);
  LongParamNames.clear();  // the descriptor that pointed at them is gone
  bool Result = InternalBindVariables(&ExecStatement, StatementVariables.get(), &ExecSqlda, List);
  if (Result) Result = InternalBindOutVariables(&ExecStatement, OutVariables.get(), &ExecOutSqlda, List);
  StatementVariables->Bound = Result;
  OutVariables->Bound = Result;
  return Result;
}

bool TAsaSQL::DescribeVariables(int16_t* Number, SQLDA*& Sqlda, int Kind, bool KeepEmpty) {
  Sqlda = TDblib::alloc_sqlda(0);
  if (!Sqlda) return false;
  TDblib::dbpp_describe(Ca(), nullptr, szQuorLibraryShortName, Number, Sqlda, Kind);
  if (!Checked()) return false;  // the descriptor goes with the next bind or the unprepare
  const int32_t N = std::max<int32_t>(Sqlda->sqld, 0);
  TDblib::free_sqlda(Sqlda);
  Sqlda = nullptr;
  if (N == 0 && !KeepEmpty) return true;
  Sqlda = TDblib::alloc_sqlda(static_cast<unsigned>(N));
  if (!Sqlda) return false;
  TDblib::dbpp_describe(Ca(), nullptr, szQuorLibraryShortName, Number, Sqlda, Kind);
  Sqlda->sqld = static_cast<int16_t>(std::clamp<int32_t>(Sqlda->sqld, 0, Sqlda->sqln));
  return true;
}

bool TAsaSQL::InternalBindVariables(void* Statement, TQuorVariableDefs* Variables, void* Descriptor,
                                    host::TStrings* List) {
  auto& Sqlda = *static_cast<SQLDA**>(Descriptor);
  if (!DescribeVariables(static_cast<int16_t*>(Statement), Sqlda, 2, true)) return false;
  const int32_t N = Sqlda->sqld;

  uint8_t* P = Variables->GetBuffer();
  const int32_t Room = Variables->GetBufSize();
  int32_t j = 0;
  for (int32_t i = 0; i < N && i < Sqlda->sqln; ++i) {
    sqlvar& V = SqlVar(Sqlda, i);
    int16_t Spare = 0;
    int16_t& I = V.sqlind ? *V.sqlind : Spare;
    const auto Direction = static_cast<uint16_t>(I);
    if ((Direction & kOutputOnly) && !(Direction & kInputToo)) {
      I = -1;  // returns a value only: it takes none
      continue;
    }
    TQuorFieldDef* D = j < Variables->GetCount() ? Variables->GetItem(j) : nullptr;
    ++j;
    // A value the buffer does not hold in full is not bound (it reads as NULL).
    if (!D || !P || D->Offset < 0 || D->Size < 0 || D->Offset + D->Size > Room) {
      I = -1;
      continue;
    }
    D->Name.assign(V.sqlname.data, strnlen(V.sqlname.data, sizeof V.sqlname.data));
    uint8_t* Value = P + D->Offset;
    switch (D->FieldType) {
      case qtUnknown: I = -1; break;
      case qtMemo:
      case qtBlob:
        if (List) {
          const std::string& Name = LongParamNames.emplace_back("blobparam" + std::to_string(i + 1));
          if (InternalCreateBlobVariable(Name, Value, D->Size)) {
            List->Add(Name);
            V.sqltype = DT_VARIABLE;
            V.sqldata = const_cast<char*>(Name.c_str());
          }
        }
        I = 0;
        break;
      default:
        V.sqltype = static_cast<int16_t>(D->ExtType);
        V.sqllen = static_cast<int16_t>(D->Size);
        V.sqldata = Value;
        I = 0;
        break;
    }
  }
  return true;
}

bool TAsaSQL::InternalBindOutVariables(void* Statement, TQuorVariableDefs* Variables, void* Descriptor,
                                       host::TStrings* /*List*/) {
  auto& Sqlda = *static_cast<SQLDA**>(Descriptor);
  if (!DescribeVariables(static_cast<int16_t*>(Statement), Sqlda, 1, false)) return false;
  if (!Sqlda) return true;  // the statement returns no values
  Variables->Clear();
  const int32_t Count = std::min<int32_t>(Sqlda->sqld, Sqlda->sqln);
  for (int32_t i = 0; i < Count; ++i) InternalInitFieldDef(Variables, i, Sqlda, 32767);
  Variables->SetBufSize(Variables->Size());
  uint8_t* P = Variables->GetBuffer();
  for (int32_t i = 0; i < Count; ++i) {
    SqlVar(Sqlda, i).sqldata = P;
    P += Variables->GetItem(i)->Size;
  }
  return true;
}

bool TAsaSQL::InternalLocalExecute(const std::string& SQL, const host::Variant& Params) {
  if (Params.IsNull()) {
    TDblib::dbpp_execute_imm(Ca(), SQL.c_str(), 2);
    return Checked();
  }
  TQuorVariableDefs Variables;
  return LocalExecuteWith(SQL, &Variables, [&] { InternalSetVariables(Params, &Variables); });
}

bool TAsaSQL::LocalExecuteWith(const std::string& SQL, TQuorVariableDefs* Variables, const std::function<void()>& Fill) {
  bool Result = false;
  int16_t Number = static_cast<int16_t>(Pool().Next());
  TDblib::dbpp_prepare(Ca(), nullptr, szQuorLibraryShortName, &Number, SQL.c_str(), nullptr, 1);
  if (!Checked()) return false;
  // The bind stores its descriptor here even when its describe raises: it is released either way.
  SQLDA* Bound = nullptr;
  auto Release = [&] {
    TAsaSqldaGuard::Release(TAsaSqldaGuard::skIndicators, Bound);
    InternalDropStatement(Number);
  };
  try {
    Pool().Use(Number);
    if (Fill) Fill();
    if (InternalBindVariables(&Number, Variables, &Bound, nullptr)) {
      TDblib::dbpp_execute_into(Ca(), nullptr, szQuorLibraryShortName, &Number, Bound, nullptr);
      Result = Checked();
    }
  } catch (...) {
    try {
      Release();
    } catch (...) {
    }
    throw;
  }
  Release();
  return Result;
}

std::string TAsaSQL::QuoteVariableName(const std::string& Name, bool Always) {
  if (!Always && IsPlainIdentifier(Name)) return Name;
  std::string Quoted = "\"";
  for (char C : Name) {
    if (C == '\0') break;  // the text ends there for DBLIB anyway
    if (C == '"') Quoted += '"';
    Quoted += C;
  }
  return Quoted + "\"";
}

std::string TAsaSQL::VariableInSql(const std::string& Name) {
  if (!IsPlainIdentifier(Name)) return QuoteVariableName(Name);
  // The names of parameter variables are the library's own: no keyword among them.
  const bool Own = Name.rfind("blobparam", 0) == 0 && std::all_of(Name.begin() + 9, Name.end(), [](char C) {
                     return std::isdigit(static_cast<unsigned char>(C));
                   });
  return !Own && AsaSession()->NeedQuotes(Name) ? QuoteVariableName(Name, true) : Name;
}

bool TAsaSQL::InternalCreateBlobVariable(const std::string& Name, const void* Data, int32_t Length) {
  const std::string Q = VariableInSql(Name);
  if (!InternalLocalExecute(QorFormat("create variable %s long binary", {Q}), host::Null())) return false;
  if (!InternalLocalExecute(QorFormat("set %s=''", {Q}), host::Null())) return false;
  // An empty value stays the empty text it was set to: an empty chunk would make it NULL.
  if (Data && Length > 0) {
    const auto* Bytes = static_cast<const uint8_t*>(Data);
    const std::string Append = QorFormat("set %s=%s || :blob_host", {Q, Q});
    // One binary host variable, described once: each chunk is written straight into its
    // buffer (a 16-bit length, then the bytes), as a byte-array value would be.
    TQuorVariableDefs Variables;
    const int32_t Size = InternalGetVariableLength(qtBinary);
    InternalAddFieldDef(&Variables, "?", qtBinary, InternalGetVariableExtType(qtBinary), Size, 0, 0, false,
                        kiRegularField);
    Variables.SetBufSize(Variables.Size());
    uint8_t* Slot = Variables.GetBuffer() + Variables.GetItem(0)->Offset;
    int32_t Sent = 0;
    do {
      const int32_t Chunk = std::min({Length - Sent, kChunkBytes, Size - 2});
      const auto N = static_cast<uint16_t>(Chunk);
      std::memcpy(Slot, &N, sizeof N);
      std::memcpy(Slot + 2, Bytes + Sent, static_cast<size_t>(Chunk));
      LocalExecuteWith(Append, &Variables, nullptr);
      Sent += Chunk;
    } while (Sent < Length && GetLastErrorCode() >= 0);
  }
  return GetLastErrorCode() == 0;
}

void TAsaSQL::InternalDropBlobVariables(host::TStrings* List) {
  if (!List) return;
  for (int i = 0; i < List->GetCount(); ++i)
    InternalLocalExecute(QorFormat("drop variable %s", {VariableInSql(List->Get(i))}), host::Null());
}

}  // namespace qor
