// DBLIB callbacks without executable memory. DBLIB calls plain functions; one static bridge
// per callback kind builds the argument record from DBLIB's arguments and finds the binding
// (session method + session) from the SQLCA it was registered on, the session's own. The
// locate bridge finds its binding in the user value instead. Bindings come from pools of
// pages of 314, handed out highest first, so that page counts and reuse follow a fixed,
// testable order; the process-wide pools live until the process ends (DBLIB may call a
// bridge until it is unloaded), a locate pool only for one search.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "dblib/dblib.h"

namespace qor {

class TAsaSession;

// A session method bound into a callback; Args is the kind's argument record.
using TAsaCallbackMethod = void (TAsaSession::*)(void* Args);

// Argument records, fields in DBLIB's argument order.
struct TAsaOneArgRecord {  // start, wait, finish
  SQLCA* Sqlca;
};
struct TAsaMessageRecord {  // server message
  SQLCA* Sqlca;
  uint16_t MessageType;
  int32_t Code;
  uint16_t Length;
  char* Text;
};
struct TAsaTwoArgRecord {  // connection dropped, debug message
  SQLCA* Sqlca;
  char* Text;
};
struct TAsaLocateRecord {  // server location; Result (1: go on, 0: stop) goes back to DBLIB
  SQLCA* Sqlca;
  a_server_address* Server;
  void* User;
  int32_t Result;
};

struct TAsaCallbackInstance {
  TAsaCallbackMethod Method = nullptr;
  TAsaSession* Session = nullptr;
  int Kind = -1;                 // DBLIB callback kind, -1 for locate
  const SQLCA* Sqlca = nullptr;  // the SQLCA it was registered on
  TAsaCallbackInstance* NextFree = nullptr;
};

class TAsaCallbackPool {
 public:
  static constexpr int InstancesPerPage = 314;

  TAsaCallbackPool() = default;
  ~TAsaCallbackPool();
  TAsaCallbackPool(const TAsaCallbackPool&) = delete;
  TAsaCallbackPool& operator=(const TAsaCallbackPool&) = delete;

  // Pops a free binding (a new page when none is left) and binds it; with a SQLCA it is
  // found again by Find(Kind, Sqlca) until returned.
  TAsaCallbackInstance* Take(TAsaCallbackMethod Method, TAsaSession* Session, int Kind, const SQLCA* Sqlca);
  // Pushes the binding back; null is ignored.
  void Return(TAsaCallbackInstance* Instance);
  TAsaCallbackInstance* Find(int Kind, const SQLCA* Sqlca) const;
  // Frees every page; bindings still out become invalid.
  void ReleasePages();

  int PageCount() const { return static_cast<int>(Pages.size()); }
  int InUseCount() const { return InUse; }

 private:
  struct Page {
    TAsaCallbackInstance Instances[InstancesPerPage];
  };
  static uint64_t Key(int Kind, const SQLCA* Sqlca);

  std::vector<std::unique_ptr<Page>> Pages;
  TAsaCallbackInstance* FreeList = nullptr;
  std::unordered_map<uint64_t, TAsaCallbackInstance*> Registered;
  int InUse = 0;
  // The pools are process-wide: sessions on several threads take and return bindings, and
  // DBLIB's bridges look them up, at the same time.
  mutable std::mutex Mutex;
};

// The process-wide pool serving a DBLIB callback kind: one for 0, 1 and 2 together, one each
// for 7, 8 and 9.
TAsaCallbackPool& AsaCallbackPool(int Kind);
// The bridge to register with db_register_a_callback for a kind (0, 1, 2, 7, 8, 9).
SQL_CALLBACK AsaCallbackBridge(int Kind);
// The bridge to pass to db_locate_servers, with the binding as user value.
SQL_LOCATE_CALLBACK AsaLocateBridge();

// Lines of a debug message: a run of CR/LF is one break; only a leading break gives an empty
// line; trailing text without a break is a line when not empty.
std::vector<std::string> AsaSplitDebugLines(const char* Text);
// A server message as delivered: at most min(Length, 32766) characters, up to a zero byte.
std::string AsaServerMessageText(const char* Text, uint16_t Length);

}  // namespace qor
