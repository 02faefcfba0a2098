// TQuorDataset, the cursor lifecycle: the usage flags that hold the session open, the prepare
// state, opening and closing the statement's cursor for the framework, statement errors turned
// into EQuorDatasetError, the statement's after-close hook, the Session property and Resume.
#include <algorithm>
#include <cctype>

#include "base/QorMessages.h"
#include "dataset/QorDataLink.h"
#include "dataset/QorDataset.h"
#include "dataset/QorDatasetError.h"
#include "dataset/QorParams.h"
#include "host/Forms.h"

namespace qor {

using namespace host;

namespace {

// The framework's SQL text ends every line with a line break; those do not make a statement.
size_t StatementLength(const std::string& Text) {
  size_t N = Text.size();
  while (N > 0 && (Text[N - 1] == '\n' || Text[N - 1] == '\r')) --N;
  return N;
}

// Runs a step on every path; on an exception path its own errors give way to the first one.
template <class F>
class TAlways {
 public:
  explicit TAlways(F Fn) : FFn(std::move(Fn)) {}
  ~TAlways() {
    if (FDone) return;
    try {
      FFn();
    } catch (...) {
    }
  }
  void Run() {
    FDone = true;
    FFn();
  }

 private:
  F FFn;
  bool FDone = false;
};

}  // namespace

void TQuorDataset::Check(bool Value) {
  if (!Value) QuorCheckError(Statement->GetLastError(), Statement->GetLastErrorCode());
}

void TQuorDataset::CheckUnPrepared() {
  if (Prepared) DatabaseError(QorLoadStr(SQorDataSetPrepared));
}

TQuorSession* TQuorDataset::GetSession() const { return Statement ? Statement->GetSessionObject() : nullptr; }

void TQuorDataset::SetSession(TQuorSession* Value) {
  CheckUnPrepared();
  Statement->SetSession(Value);
  DataEvent(dePropertyChange, 0);
}

// Flags 0 to 7 only: a larger number is refused (false, nothing taken) so that no flag can open
// the session without a matching release.
bool TQuorDataset::SetDBFlag(int32_t Flag, bool Value) {
  if (Flag < 0 || Flag > 7) return false;
  const uint8_t Bit = static_cast<uint8_t>(1u << Flag);
  const bool Held = (UsageFlags & Bit) != 0;
  if (Value && !Held) {
    if (UsageFlags == 0) {
      TQuorSession* S = GetSession();
      if (!S) throw EQuorException(QorLoadStr(QUOR_ERR_SESS_NIL), 0, 0);
      S->OpenSession();
    }
    UsageFlags |= Bit;
  } else if (!Value && Held) {
    UsageFlags &= static_cast<uint8_t>(~Bit);
    if (UsageFlags == 0) {
      TAlways Release([this] {
        if (TQuorSession* S = GetSession()) S->CloseSession();
      });
      SetPrepared(false);
      Release.Run();
    }
  }
  return Held;
}

void TQuorDataset::Prepare() {
  const bool Held = SetDBFlag(1, true);
  try {
    SetPrepared(true);
  } catch (...) {
    // A prepare that failed holds nothing: the session is released again.
    if (!Held) {
      try {
        SetDBFlag(1, false);
      } catch (...) {
      }
    }
    throw;
  }
}

void TQuorDataset::UnPrepare() {
  TAlways Release([this] { SetDBFlag(1, false); });
  SetPrepared(false);
  Release.Run();
}

void TQuorDataset::SetPrepare(bool Value) {
  if (Value)
    Prepare();
  else
    UnPrepare();
}

void TQuorDataset::SetPrepared(bool Value) {
  CheckInactive();
  if (Value == Prepared) return;
  if (Value) {
    if (Params->Count() == 0)
      CreateParamDesc();
    else
      SetServerParams();
    if (!ParamsOnly) {
      if (StatementLength(SQLText) < 2) DatabaseError(QorLoadStr(SQorEmptySQLStatement));
      PrepareSQL(SQLText.c_str());
    }
  } else {
    FreeStatement();
  }
  Prepared = Value;
}

void TQuorDataset::PrepareSQL(const char* Text) { Check(Statement->Prepare(Text ? Text : "")); }

void TQuorDataset::FreeStatement() { Statement->Unprepare(); }

void TQuorDataset::CreateParamDesc() {}

void TQuorDataset::SetServerParams() {}

void TQuorDataset::CreateHandle() {
  CreateCursor(true);
  TQuorDataset* Self = this;
  Statement->AfterClose = [Self](TObject* Sender) { Self->FDoAfterClose(Sender); };
}

void TQuorDataset::CreateCursor(bool WantCursor) {
  if (SQL->GetCount() == 0) DatabaseError(QorLoadStr(SQorEmptySQLStatement));
  SetPrepared(true);
  if (DataLink->GetDataSource()) SetParamsFromCursor();
  GetCursor(WantCursor);
}

void TQuorDataset::GetCursor(bool WantCursor) {
  const TQuorValues Values{Params->GetParamValues()};
  if (WantCursor)
    Check(Statement->OpenPrepared(Values, !GetCanModify()));
  else
    Check(Statement->ExecutePrepared(Values));
}

void TQuorDataset::OpenCursor(bool InfoQuery) {
  if (!Resuming) {
    SetDBFlag(0, true);
    ProcRunning = false;
    CreateHandle();
  }
  TDataSet::OpenCursor(InfoQuery);
}

void TQuorDataset::CloseCursor() {
  TAlways Release([this] {
    if (Resuming) return;
    Statement->AfterClose = nullptr;
    if (!ClosingFromStatement) Statement->Close();
    SetDBFlag(0, false);
  });
  TDataSet::CloseCursor();
  Release.Run();
}

// The statement was closed from outside (its session disconnecting, say): the dataset follows.
void TQuorDataset::FDoAfterClose(TObject*) {
  if (ClosingFromStatement) return;
  ClosingFromStatement = true;
  // The driver has closed its cursor already and calls this before it records so; the unprepare
  // below must not close it a second time.
  Statement->CursorOpened = false;
  TAlways Done([this] { ClosingFromStatement = false; });
  Disconnect();
  Done.Run();
  DataEvent(dePropertyChange, 0);
}

void TQuorDataset::Disconnect() {
  Close();
  UnPrepare();
}

bool TQuorDataset::GetStillInProc() { return Statement && Statement->GetStillInProc(); }

void TQuorDataset::Resume() {
  if (!GetStillInProc()) DatabaseError(QorLoadStr(SQorStoredProcCompleted));
  CheckActive();
  Statement->Resume();
  if (GetStillInProc()) {
    ProcRunning = true;
    Resuming = true;
    TAlways Done([this] { Resuming = false; });
    Close();
    Open();
    Done.Run();
  } else {
    Disconnect();
  }
}

void TQuorDataset::InternalHandleException() { Application->HandleException(this); }

}  // namespace qor
