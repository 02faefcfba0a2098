// The statement trace: which SQLCAs are traced, the SQL text behind each statement number and
// cursor of a traced connection, and the lines reported. See AsaTrace.h.
#include "asa/AsaTrace.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

namespace qor {

// Keeps, for each attached SQLCA, the SQL text behind its statement numbers and cursor names, and
// turns finished DBLIB calls into lines for the sink. A TAsaTraceCall finds the sink and starts
// the clock when constructed; after the call, the member for its kind reads the outcome from the
// SQLCA and updates the maps, reports, or both. Prepare stores text by number, Declare copies it
// to the cursor, and Open, Fetch and Resume read it back. One mutex guards the maps and is
// released before the sink is called.
std::atomic<int> AsaTraceAttached{0};

namespace {

// What a traced connection knows of its statements. Statement numbers and cursor names are
// per connection, so the maps are per SQLCA.
struct TTraced {
  TAsaTraceSink* Sink = nullptr;
  std::map<int16_t, std::string> Statements;
  std::map<std::string, std::string> Cursors;
};

// Process-wide, as SQLCAs of sessions on several threads may be traced; guarded.
std::mutex& TraceMutex() {
  static std::mutex m;
  return m;
}
// Both the map and what it holds may be touched only under TraceMutex.
std::unordered_map<const SQLCA*, TTraced>& Traced() {
  static std::unordered_map<const SQLCA*, TTraced> t;
  return t;
}

// The caller must hold TraceMutex for as long as it uses the result: a detach on another thread
// erases the entry.
TTraced* Find(const SQLCA* Ca) {
  auto& t = Traced();
  auto it = t.find(Ca);
  return it == t.end() ? nullptr : &it->second;
}

// Limit in bytes for a quoted host value; SQL text is reported at full length.
constexpr std::size_t kMaxTracedText = 60;

// Word must be upper case, as only S is folded. Both neighbours are checked, so PASSWORD is found
// in "password 'x'" but not in PASSWORD_HINT.
bool WordAt(const std::string& S, std::size_t At, const char* Word) {
  const std::size_t n = std::strlen(Word);
  if (At + n > S.size()) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(S[At + i])) != Word[i]) return false;
  auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  return (At == 0 || !ident(S[At - 1])) && (At + n == S.size() || !ident(S[At + n]));
}

std::size_t SkipBlanks(const std::string& S, std::size_t At) {
  while (At < S.size() && std::isspace(static_cast<unsigned char>(S[At]))) ++At;
  return At;
}

// Replaces the token at At (a quoted string or identifier, or a bare word) with "***";
// returns the position after the replacement.
std::size_t MaskToken(std::string& S, std::size_t At) {
  At = SkipBlanks(S, At);
  if (At >= S.size()) return At;
  std::size_t end = At;
  const char q = S[At];
  if (q == '\'' || q == '"') {
    end = At + 1;
    while (end < S.size()) {
      if (S[end] == q) {
        // A doubled quote belongs to the token: 'a''b' is masked as one piece, not cut after the
        // a. Without a closing quote the mask runs to the end of the text.
        if (end + 1 < S.size() && S[end + 1] == q) {
          end += 2;
          continue;
        }
        ++end;
        break;
      }
      ++end;
    }
  } else {
    while (end < S.size() && !std::isspace(static_cast<unsigned char>(S[end])) && S[end] != ';' && S[end] != ',' &&
           S[end] != ')')
      ++end;
  }
  // A separator right after the keyword, as in "PASSWORD;", leaves nothing to mask.
  if (end == At) return At;
  S.replace(At, end - At, "***");
  return At + 3;
}

std::string Shorten(std::string Text) {
  if (Text.size() > kMaxTracedText) {
    Text.resize(kMaxTracedText);
    Text += "...";
  }
  return Text;
}

}  // namespace

void AsaTraceAttach(const SQLCA* Ca, TAsaTraceSink* Sink) {
  std::lock_guard<std::mutex> lock(TraceMutex());
  // Attaching a known SQLCA again swaps the sink but keeps the texts and the count, so the count
  // stays equal to the number of map entries.
  auto [it, added] = Traced().try_emplace(Ca);
  it->second.Sink = Sink;
  if (added) AsaTraceAttached.fetch_add(1, std::memory_order_relaxed);
}

void AsaTraceDetach(const SQLCA* Ca) {
  std::lock_guard<std::mutex> lock(TraceMutex());
  // Forgets all texts of the connection; a second detach erases nothing and so leaves the count
  // alone.
  if (Traced().erase(Ca)) AsaTraceAttached.fetch_sub(1, std::memory_order_relaxed);
}

std::string AsaMaskSqlSecrets(const std::string& Sql) {
  std::string s = Sql;
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quote) {
      // A doubled quote closes here and reopens on the next character, so keywords inside a
      // literal or quoted name stay unmasked.
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if (WordAt(s, i, "IDENTIFIED")) {
      std::size_t at = SkipBlanks(s, i + 10);
      // The - 1 offsets the loop's ++i, so scanning resumes right behind the "***". IDENTIFIED BY
      // "pw" becomes IDENTIFIED BY ***.
      if (WordAt(s, at, "BY")) i = MaskToken(s, at + 2) - 1;
    } else if (WordAt(s, i, "PASSWORD")) {
      i = MaskToken(s, i + 8) - 1;
    }
  }
  return s;
}

std::string AsaTraceValue(const sqlvar& V) {
  // The indicator comes first, since the data of a NULL value means nothing.
  if (V.sqlind && *V.sqlind < 0) return "NULL";
  if (!V.sqldata) return "?";
  // Drops the flag bits that share sqltype with the type number.
  const int type = V.sqltype & DT_TYPES;
  const char* d = static_cast<const char*>(V.sqldata);
  char buf[64];
  auto quoted = [](std::string t) { return "'" + Shorten(std::move(t)) + "'"; };
  switch (type) {
    case DT_INT: {
      // Copied rather than cast, because the buffer need not be aligned for the type.
      int32_t v;
      std::memcpy(&v, d, sizeof v);
      return std::to_string(v);
    }
    case DT_SMALLINT: {
      int16_t v;
      std::memcpy(&v, d, sizeof v);
      return std::to_string(v);
    }
    case DT_TINYINT:
    case DT_BIT: return std::to_string(static_cast<unsigned>(static_cast<unsigned char>(*d)));
    case DT_BIGINT: {
      int64_t v;
      std::memcpy(&v, d, sizeof v);
      return std::to_string(v);
    }
    case DT_DOUBLE: {
      double v;
      std::memcpy(&v, d, sizeof v);
      // 17 digits identify a double exactly; 9 do so for the float below.
      std::snprintf(buf, sizeof buf, "%.17g", v);
      return buf;
    }
    case DT_FLOAT: {
      float v;
      std::memcpy(&v, d, sizeof v);
      std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
      return buf;
    }
    // The text may fill the buffer without a terminator, so sqllen bounds the search; a negative
    // length counts as 0.
    case DT_STRING: return quoted(std::string(d, strnlen(d, static_cast<std::size_t>(std::max<int16_t>(V.sqllen, 0)))));
    case DT_FIXCHAR: return quoted(std::string(d, static_cast<std::size_t>(std::max<int16_t>(V.sqllen, 0))));
    case DT_VARCHAR: {
      uint16_t n;
      // The first two bytes hold the length. It is capped by sqllen: a prefix of 500 with sqllen
      // 20 reads 20 bytes.
      std::memcpy(&n, d, sizeof n);
      return quoted(
          std::string(d + 2, std::min<std::size_t>(n, static_cast<std::size_t>(std::max<int16_t>(V.sqllen, 0)))));
    }
    case DT_BINARY: {
      uint16_t n;
      std::memcpy(&n, d, sizeof n);
      return "<" + std::to_string(n) + " bytes>";
    }
    default: return "<type " + std::to_string(type) + ">";
  }
}

TAsaTraceCall::TAsaTraceCall(SQLCA* ACa) : Ca(ACa) {
  std::lock_guard<std::mutex> lock(TraceMutex());
  // An SQLCA that is not attached leaves Sink null, which turns the members below into no-ops. The
  // sink found here serves the whole call.
  if (TTraced* t = Find(Ca)) {
    Sink = t->Sink;
    Start = std::chrono::steady_clock::now();
  }
}

// Needs a non-null Sink, which callers check first. A line reads like: open c1 (0.512 ms): select
// ... [5, 'ab'].
void TAsaTraceCall::Report(const char* Verb, const std::string& Detail, const std::string& Sql, const SQLDA* In) {
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
  char head[96];
  std::snprintf(head, sizeof head, "%s%s (%.3f ms", Verb, Detail.c_str(), ms);
  std::string line = head;
  // Positive codes are shown too, such as 100 for no more rows.
  if (Ca->sqlcode != 0) line += ", SQLCODE " + std::to_string(Ca->sqlcode);
  line += ")";
  // The maps hold the text as written; masking happens only here, on the way out.
  if (!Sql.empty()) line += ": " + AsaMaskSqlSecrets(Sql);
  if (In && In->sqld > 0 && Sink->TraceHostValues()) {
    line += " [";
    for (int i = 0; i < In->sqld; ++i) {
      if (i) line += ", ";
      line += AsaTraceValue(In->sqlvar[i]);
    }
    line += "]";
  }
  Sink->TraceLine(line);
}

namespace {
std::string StatementSql(const SQLCA* Ca, const int16_t* Stmt) {
  std::lock_guard<std::mutex> lock(TraceMutex());
  TTraced* t = Find(Ca);
  // An empty result makes Report leave out the SQL part.
  if (!t || !Stmt) return {};
  auto it = t->Statements.find(*Stmt);
  return it == t->Statements.end() ? std::string() : it->second;
}
std::string CursorSql(const SQLCA* Ca, const char* Cursor) {
  std::lock_guard<std::mutex> lock(TraceMutex());
  TTraced* t = Find(Ca);
  if (!t || !Cursor) return {};
  auto it = t->Cursors.find(Cursor);
  return it == t->Cursors.end() ? std::string() : it->second;
}
}  // namespace

void TAsaTraceCall::Prepare(const int16_t* Stmt, const char* Sql) {
  if (!Sink) return;
  const std::string text = Sql ? Sql : "";
  // Warnings are positive and still yield a usable statement. A failed prepare is reported but
  // stores nothing.
  if (Ca->sqlcode >= 0 && Stmt) {
    // The block ends the lock before Report, so a sink may attach or detach without blocking on
    // this mutex.
    std::lock_guard<std::mutex> lock(TraceMutex());
    if (TTraced* t = Find(Ca)) t->Statements[*Stmt] = text;
  }
  Report("prepare", {}, text, nullptr);
}

void TAsaTraceCall::Declare(const char* Cursor, const int16_t* Stmt) {
  if (!Sink || !Cursor || Ca->sqlcode < 0) return;
  // Fetched before locking, because StatementSql takes the same non-recursive mutex. The cursor
  // gets its own copy, which outlives a drop or reuse of the statement number.
  const std::string sql = StatementSql(Ca, Stmt);
  std::lock_guard<std::mutex> lock(TraceMutex());
  if (TTraced* t = Find(Ca)) t->Cursors[Cursor] = sql;
}

void TAsaTraceCall::Open(const char* Cursor, const int16_t* Stmt, const SQLDA* In) {
  if (!Sink) return;
  std::string sql = CursorSql(Ca, Cursor);
  // Covers a cursor whose declaration was not recorded, for instance because tracing began after
  // it.
  if (sql.empty()) sql = StatementSql(Ca, Stmt);
  Report("open", Cursor ? std::string(" ") + Cursor : std::string(), sql, In);
}

void TAsaTraceCall::Execute(const int16_t* Stmt, const SQLDA* In) {
  if (!Sink) return;
  Report("execute", ", " + std::to_string(Ca->sqlerrd[2]) + " rows", StatementSql(Ca, Stmt), In);
}

void TAsaTraceCall::ExecuteImmediate(const char* Sql) {
  if (!Sink) return;
  Report("execute", ", " + std::to_string(Ca->sqlerrd[2]) + " rows", Sql ? Sql : "", nullptr);
}

// A single-row fetch counts as 1 row only when sqlcode is 0. A block of 50 that placed 12 reads
// "12 of 50 rows".
void TAsaTraceCall::Fetch(const char* Cursor, int Requested) {
  if (!Sink) return;
  // SQLCOUNT tells the rows a block fetch placed.
  const int32_t rows = Requested > 1 ? Ca->sqlerrd[2] : (Ca->sqlcode == 0 ? 1 : 0);
  Report("fetch",
         " " + std::string(Cursor ? Cursor : "") + ", " + std::to_string(rows) + " of " + std::to_string(Requested) +
             " rows",
         CursorSql(Ca, Cursor), nullptr);
}

void TAsaTraceCall::Resume(const char* Cursor) {
  if (!Sink) return;
  Report("resume", " " + std::string(Cursor ? Cursor : ""), CursorSql(Ca, Cursor), nullptr);
}

void TAsaTraceCall::Drop(int16_t Stmt) {
  if (!Sink) return;
  std::lock_guard<std::mutex> lock(TraceMutex());
  // Statement numbers can be reused, so a stale text must not stay behind.
  if (TTraced* t = Find(Ca)) t->Statements.erase(Stmt);
}

void TAsaTraceCall::Close(const char* Cursor) {
  if (!Sink || !Cursor) return;
  std::lock_guard<std::mutex> lock(TraceMutex());
  if (TTraced* t = Find(Ca)) t->Cursors.erase(Cursor);
}

}  // namespace qor
