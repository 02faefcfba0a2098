// The driver's statement trace. A session that switches it on (TAsaSession::SetTrace) attaches
// its SQLCA here; from then on every prepare, cursor open, execute and fetch block made through
// TDblib on that SQLCA is reported to the session, with the statement's SQL text, the elapsed
// time and the outcome. Host-variable values are added only when the session asks for them
// separately, and a password written in SQL (IDENTIFIED BY, PASSWORD) is masked.
// Switched off, the cost per DBLIB call is one relaxed atomic load.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "dblib/dblib.h"

namespace qor {

// What the trace reports to: the session.
class TAsaTraceSink {
 public:
  virtual ~TAsaTraceSink() = default;
  virtual void TraceLine(const std::string& Line) = 0;
  virtual bool TraceHostValues() const = 0;
};

// Number of attached SQLCAs; zero keeps every call on its untraced path.
extern std::atomic<int> AsaTraceAttached;
inline bool AsaTracing() { return AsaTraceAttached.load(std::memory_order_relaxed) != 0; }

void AsaTraceAttach(const SQLCA* Ca, TAsaTraceSink* Sink);
void AsaTraceDetach(const SQLCA* Ca);

// SQL text with the secrets it may carry replaced by "***": the word after IDENTIFIED BY and
// after PASSWORD (quoted or not).
std::string AsaMaskSqlSecrets(const std::string& Sql);
// One host variable as the trace shows it: NULL, a number, a quoted (shortened) text, or the
// size of a binary value.
std::string AsaTraceValue(const sqlvar& V);

// One traced DBLIB call: measures from construction to Done and reports then.
class TAsaTraceCall {
 public:
  explicit TAsaTraceCall(SQLCA* Ca);
  bool Active() const { return Sink != nullptr; }
  void Prepare(const int16_t* Stmt, const char* Sql);
  void Declare(const char* Cursor, const int16_t* Stmt);
  void Open(const char* Cursor, const int16_t* Stmt, const SQLDA* In);
  void Execute(const int16_t* Stmt, const SQLDA* In);
  void ExecuteImmediate(const char* Sql);
  void Fetch(const char* Cursor, int Requested);
  void Resume(const char* Cursor);
  void Drop(int16_t Stmt);
  void Close(const char* Cursor);

 private:
  void Report(const char* Verb, const std::string& Detail, const std::string& Sql, const SQLDA* In);
  SQLCA* Ca;
  TAsaTraceSink* Sink = nullptr;
  std::chrono::steady_clock::time_point Start;
};

}  // namespace qor
