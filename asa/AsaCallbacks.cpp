// Callback pools, the static bridges DBLIB calls, and TAsaSession's callback methods that turn
// the calls into session events; see AsaCallbacks.h.
#include "asa/AsaCallbacks.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>

#include "asa/AsaSession.h"

namespace qor {

// ---- pools ----

TAsaCallbackPool::~TAsaCallbackPool() { ReleasePages(); }

// The shift clears the low four bits for the kind, so one SQLCA gives a different key for each
// kind: address 0x1000 with kind 7 gives 0x10007. Kinds must stay within 0 to 15 to remain
// distinct.
uint64_t TAsaCallbackPool::Key(int Kind, const SQLCA* Sqlca) {
  return (reinterpret_cast<uintptr_t>(Sqlca) << 4) ^ static_cast<uint64_t>(Kind & 0xF);
}

TAsaCallbackInstance* TAsaCallbackPool::Take(TAsaCallbackMethod Method, TAsaSession* Session, int Kind,
                                             const SQLCA* Sqlca) {
  std::lock_guard<std::mutex> lock(Mutex);
  if (!FreeList) {
    // Push a new page's bindings in address order: the highest is handed out first.
    Pages.push_back(std::make_unique<Page>());
    for (TAsaCallbackInstance& inst : Pages.back()->Instances) {
      inst.NextFree = FreeList;
      FreeList = &inst;
    }
  }
  TAsaCallbackInstance* inst = FreeList;
  FreeList = inst->NextFree;
  inst->NextFree = nullptr;
  inst->Method = Method;
  inst->Session = Session;
  inst->Kind = Kind;
  inst->Sqlca = Sqlca;
  // A binding without a SQLCA stays out of the map and can be reached only through its pointer. A
  // second Take with the same kind and SQLCA replaces the entry, so Find then gives the newer
  // binding.
  if (Sqlca) Registered[Key(Kind, Sqlca)] = inst;
  ++InUse;
  return inst;
}

void TAsaCallbackPool::Return(TAsaCallbackInstance* Instance) {
  if (!Instance) return;
  std::lock_guard<std::mutex> lock(Mutex);
  if (Instance->Sqlca) {
    // The key is built from the binding's own fields, so this has to come before the reset below.
    // The entry is erased only if it still points here; otherwise returning an older binding would
    // unregister the newer one that replaced it.
    auto it = Registered.find(Key(Instance->Kind, Instance->Sqlca));
    if (it != Registered.end() && it->second == Instance) Registered.erase(it);
  }
  *Instance = TAsaCallbackInstance{};
  // The reset has just nulled NextFree, so the link is set after it. The list is last in, first
  // out: the binding returned last is the next one taken.
  Instance->NextFree = FreeList;
  FreeList = Instance;
  --InUse;
}

TAsaCallbackInstance* TAsaCallbackPool::Find(int Kind, const SQLCA* Sqlca) const {
  std::lock_guard<std::mutex> lock(Mutex);
  auto it = Registered.find(Key(Kind, Sqlca));
  return it == Registered.end() ? nullptr : it->second;
}

void TAsaCallbackPool::ReleasePages() {
  std::lock_guard<std::mutex> lock(Mutex);
  // The map and the free list point into the pages, so both are emptied under the same lock before
  // the pages are freed. The next Take then starts with a new page.
  Registered.clear();
  FreeList = nullptr;
  InUse = 0;
  Pages.clear();
}

TAsaCallbackPool& AsaCallbackPool(int Kind) {
  // Function-local statics: the pools outlive every session and go with the process.
  static TAsaCallbackPool oneArgument, message, connDropped, debugMessage;
  // Start, wait and finish can share a pool because the kind is part of the lookup key.
  switch (Kind) {
    case DB_CALLBACK_MESSAGE: return message;
    case DB_CALLBACK_CONN_DROPPED: return connDropped;
    case DB_CALLBACK_DEBUG_MESSAGE: return debugMessage;
    default: return oneArgument;
  }
}

// ---- bridges ----

namespace {

// A handler's exception must not unwind through DBLIB: it goes to the application.
void Dispatch(TAsaCallbackInstance* Inst, void* Record) {
  // Find gives null for a SQLCA with no binding of that kind; such a call is dropped silently.
  if (!Inst || !Inst->Session || !Inst->Method) return;
  try {
    (Inst->Session->*(Inst->Method))(Record);
  } catch (...) {
    // This runs outside the try block, so CallbackFailed must not throw itself.
    Inst->Session->CallbackFailed(std::current_exception());
  }
}

// DBLIB's arguments do not carry the kind, so it is compiled in: each kind gets a function of its
// own that knows which pool and key to use.
template <int Kind>
void OneArgBridge(SQLCA* Ca) {
  TAsaOneArgRecord rec{Ca};
  Dispatch(AsaCallbackPool(Kind).Find(Kind, Ca), &rec);
}

void MessageBridge(SQLCA* Ca, unsigned short Type, int32_t Code, unsigned short Length, char* Text) {
  TAsaMessageRecord rec{Ca, Type, Code, Length, Text};
  Dispatch(AsaCallbackPool(DB_CALLBACK_MESSAGE).Find(DB_CALLBACK_MESSAGE, Ca), &rec);
}

template <int Kind>
void TwoArgBridge(SQLCA* Ca, char* Text) {
  TAsaTwoArgRecord rec{Ca, Text};
  Dispatch(AsaCallbackPool(Kind).Find(Kind, Ca), &rec);
}

int LocateBridge(SQLCA* Ca, a_server_address* Server, void* User) {
  // Result starts at 1, so the search goes on when the binding is empty or the handler throws
  // before changing it.
  TAsaLocateRecord rec{Ca, Server, User, 1};
  Dispatch(static_cast<TAsaCallbackInstance*>(User), &rec);
  return rec.Result;
}

}  // namespace

SQL_CALLBACK AsaCallbackBridge(int Kind) {
  switch (Kind) {
    case DB_CALLBACK_START: return reinterpret_cast<SQL_CALLBACK>(&OneArgBridge<DB_CALLBACK_START>);
    case DB_CALLBACK_WAIT: return reinterpret_cast<SQL_CALLBACK>(&OneArgBridge<DB_CALLBACK_WAIT>);
    case DB_CALLBACK_FINISH: return reinterpret_cast<SQL_CALLBACK>(&OneArgBridge<DB_CALLBACK_FINISH>);
    case DB_CALLBACK_MESSAGE: return reinterpret_cast<SQL_CALLBACK>(&MessageBridge);
    case DB_CALLBACK_CONN_DROPPED: return reinterpret_cast<SQL_CALLBACK>(&TwoArgBridge<DB_CALLBACK_CONN_DROPPED>);
    case DB_CALLBACK_DEBUG_MESSAGE: return reinterpret_cast<SQL_CALLBACK>(&TwoArgBridge<DB_CALLBACK_DEBUG_MESSAGE>);
    default: return nullptr;
  }
}

SQL_LOCATE_CALLBACK AsaLocateBridge() { return &LocateBridge; }

// ---- texts ----

std::vector<std::string> AsaSplitDebugLines(const char* Text) {
  std::vector<std::string> lines;
  if (!Text) return lines;
  const char* start = Text;
  const char* p = Text;
  auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
  while (*p) {
    if (isBreak(*p)) {
      // At a leading break start equals p, which gives the empty line: "\r\nA\nB" yields "", "A"
      // and "B".
      lines.emplace_back(start, p);
      while (isBreak(*p)) ++p;
      start = p;
    } else {
      ++p;
    }
  }
  if (p > start) lines.emplace_back(start, p);
  return lines;
}

std::string AsaServerMessageText(const char* Text, uint16_t Length) {
  if (!Text) return {};
  std::size_t max = std::min<std::size_t>(Length, 32766);
  // The text need not be zero-terminated: strnlen looks at no more than max characters.
  return std::string(Text, strnlen(Text, max));
}

// ---- the session's callback methods ----

bool TAsaSession::CallbackWanted(bool Assigned) const { return Assigned && !HasState(host::csDestroying); }

void TAsaSession::StartCall(void*) {
  if (CallbackWanted(bool(OnServerStart))) OnServerStart(this);
}

void TAsaSession::FinishCall(void*) {
  if (CallbackWanted(bool(OnServerFinish))) OnServerFinish(this);
}

void TAsaSession::WaitCall(void* Args) {
  if (!CallbackWanted(bool(OnServerWait))) return;
  auto* rec = static_cast<TAsaOneArgRecord*>(Args);
  bool abortRequest = false;
  OnServerWait(this, abortRequest);
  // The cancel waits until the handler has returned and goes to the SQLCA that DBLIB passed in.
  if (abortRequest) TDblib::db_cancel_request(rec->Sqlca);
}

void TAsaSession::ServerMessageCall(void* Args) {
  if (!CallbackWanted(bool(OnServerMessage))) return;
  auto* rec = static_cast<TAsaMessageRecord*>(Args);
  // The server's types 0 to 3 move up by one, so 0 becomes the enum value 1; anything above 3
  // becomes smtUnknown.
  TServerMessageType type = rec->MessageType <= 3 ? static_cast<TServerMessageType>(rec->MessageType + 1) : smtUnknown;
  OnServerMessage(this, type, rec->Code, AsaServerMessageText(rec->Text, rec->Length));
}

void TAsaSession::ConnDroppedCall(void*) {
  if (CallbackWanted(bool(OnConnectionDropped))) OnConnectionDropped(this);
}

void TAsaSession::DebugMessageCall(void* Args) {
  if (!CallbackWanted(bool(OnDebugMessage))) return;
  auto* rec = static_cast<TAsaTwoArgRecord*>(Args);
  // Debug output may echo the connection string: the password never leaves the session.
  for (const std::string& line : AsaSplitDebugLines(rec->Text)) OnDebugMessage(this, HidePassword(line));
}

}  // namespace qor
