// The session's lifecycle, nesting, transactions and teardown. The order of
// steps and events here is what drivers, datasets and applications rely on.
#include "base/QorSession.h"

#include <algorithm>
#include <mutex>

#include "base/QorMessages.h"
#include "base/QorSQL.h"
#include "host/Forms.h"
#include "host/System.h"

namespace qor {

HOST_REGISTER_CLASS(TQuorSession, host::TComponent) {}

namespace {
// Loading and unloading the client library and counting its holders touch state every session
// of the process shares: one lock, so that sessions on different threads come and go safely.
std::recursive_mutex& LibraryMutex() {
  static std::recursive_mutex m;
  return m;
}
}  // namespace

TQuorSession::TQuorSession(host::TComponent* AOwner) : host::TComponent(AOwner) {}

TQuorSession::~TQuorSession() {
  // The driver's destructor normally tore everything down already; here the
  // driver's overrides are gone, so only the statements can still be detached.
  DetachQueries();
}

void TQuorSession::DetachQueries() {
  // The statements survive, without a session.
  while (!Queries.empty()) RemoveQuery(Queries.back());
}

void TQuorSession::DestroySession() {
  if (TornDown) return;
  TornDown = true;
  Destroying();
  try {
    Close();
  } catch (...) {
    // A failed disconnect while being destroyed has no one to report to.
  }
  if (LibraryLoaded) {
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    try {
      SetLibraryLoaded(false);
      const int32_t Count = GetLibraryReferenceCount() - 1;
      SetLibraryReferenceCount(Count);
      if (Count == 0) InternalUnLoadLibrary();
    } catch (...) {
    }
  }
  DetachQueries();
}

void TQuorSession::InternalLibraryHandleNeeded() {
  if (LibraryLoaded) return;
  std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
  if (GetLibraryReferenceCount() == 0) {
    InternalLoadLibrary();
    try {
      InternalLoadProcs();
    } catch (...) {
      // Without its entry points the library is of no use; unload it so that
      // the next attempt starts clean instead of loading it a second time.
      InternalUnLoadLibrary();
      throw;
    }
  }
  SetLibraryReferenceCount(GetLibraryReferenceCount() + 1);
  SetLibraryLoaded(true);
}

void TQuorSession::SetLibraryLoaded(bool Value) { LibraryLoaded = Value; }

bool TQuorSession::Execute(const std::string&) { return false; }

bool TQuorSession::Ping(const std::string&) { return false; }

void TQuorSession::Open() {
  if (Handle) return;
  InternalLibraryHandleNeeded();
  Fire(BeforeConnect);
  InternalSetHandle(nullptr);
  try {
    InternalOpenDatabase(Handle);
  } catch (...) {
    Handle = nullptr;  // a failed connect leaves the session disconnected
    throw;
  }
  Fire(AfterConnect);
  InTransaction = false;
}

void TQuorSession::Close() {
  if (!Handle || Closing) return;
  Closing = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } Reset{Closing};
  InternalCloseQueries();
  const bool Destroying = HasState(host::csDestroying);
  if (!Destroying) Fire(BeforeDisconnect);
  if (ExternalHandle) {
    InternalSetHandle(nullptr);
    ExternalHandle = false;
  } else {
    InternalCloseDatabase();
  }
  InTransaction = false;
  Handle = nullptr;
  SessionCount = 0;
  if (!Destroying) Fire(AfterDisconnect);
}

void TQuorSession::OpenSession() {
  Open();
  ++SessionCount;
}

void TQuorSession::CloseSession() {
  if (SessionCount != 0) --SessionCount;
  if (SessionCount == 0 && !KeepConnection) Close();
}

void TQuorSession::SetKeepConnection(bool Value) {
  if (Value == KeepConnection) return;
  KeepConnection = Value;
  if (!KeepConnection && SessionCount == 0) Close();
}

void TQuorSession::SetConnected(bool Value) {
  if (HasState(host::csReading)) {
    StreamedConnected = Value;
  } else if (Value) {
    Open();
  } else {
    Close();
  }
}

void TQuorSession::Loaded() {
  host::TComponent::Loaded();
  if (!StreamedConnected) return;
  try {
    Open();
  } catch (const std::exception& E) {
    if (!HasState(host::csDesigning)) throw;
    host::Application->MessageBox(E.what(), szQuorLibraryName, host::MB_OK | host::MB_ICONERROR);
  }
}

void TQuorSession::SetHandle(void* Value) {
  if (GetConnected()) Close();
  if (!Value) {
    InternalSetHandle(nullptr);
    return;
  }
  InternalLibraryHandleNeeded();
  Fire(BeforeConnect);
  InternalSetHandle(Value);
  Handle = Value;
  ExternalHandle = true;
  Fire(AfterConnect);
}

void TQuorSession::StartTransaction() {
  if (InTransaction) RaiseLastError(QorLoadStr(QUOR_ERR_SESS_TRANS_ACTIVE), 0);
  InternalCommit(false);
  InTransaction = true;
}

void TQuorSession::Commit() {
  InternalCommit(false);
  InTransaction = false;
}

void TQuorSession::Rollback() {
  InternalRollback();
  InTransaction = false;
}

void TQuorSession::InternalAutoCommit() {
  if (!InTransaction && AutoCommit) InternalCommit(true);
}

void TQuorSession::AddQuery(TQuorSQL* Query) {
  if (!Query) return;
  Queries.push_back(Query);
  Query->Session = this;
}

void TQuorSession::RemoveQuery(TQuorSQL* Query) {
  if (!Query) return;
  Query->Session = nullptr;
  const auto It = std::find(Queries.begin(), Queries.end(), Query);
  if (It != Queries.end()) Queries.erase(It);
}

void TQuorSession::InternalCloseQueries() {
  // Over a copy: a statement's close events may detach (or destroy) statements of this session,
  // and the ones after it must still be unprepared. A statement no longer listed is skipped.
  const std::vector<TQuorSQL*> Snapshot = Queries;
  for (TQuorSQL* Query : Snapshot) {
    if (std::find(Queries.begin(), Queries.end(), Query) == Queries.end()) continue;
    Query->UnprepareOpen();
    Query->UnprepareExecute();
  }
}

void TQuorSession::TranslateChar(const char* Source, char* Dest, int32_t Length, bool ToOem) const {
  if (!OEMConvert || Length <= 0 || !Source || !Dest) return;
  if (ToOem)
    host::CharToOemBuff(Source, Dest, static_cast<size_t>(Length));
  else
    host::OemToCharBuff(Source, Dest, static_cast<size_t>(Length));
}

}  // namespace qor
