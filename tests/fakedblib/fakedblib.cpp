// The recording DBLIB: every entry point of dblib/dblib.h, answering from a script and
// writing each call to a log, so that the driver's tests see exact call sequences.
// Built in variants that lack one entry point each (FAKE_NO_VERSION_CHECK, FAKE_NO_PING,
// FAKE_NO_LOCATE, FAKE_NO_COMMIT). Control functions are declared in fakedblib.h.
//
// The dbpp_ entry points take an extra `void *context` after the SQLCA below interface
// level 7. Which layout the caller uses follows from the answers db_version_check gave
// (none asked: level 4; none accepted: 5); each dbpp_ function receives its arguments as
// machine words and shifts them by one when a context came first. The context is logged
// as "ctxN", N the 16-bit value its pointers (offsets 14 and 22, packed) point at.
// The header's dbpp_ prototypes take the level-7 layout; this file defines them by words,
// so their declarations are moved out of the way.
#define dbpp_commit fake_header_dbpp_commit
// Two extern "C" declarations of one name with different parameter lists would clash, so the
// rename lasts just while the header is read. A dbpp_ function added to this file needs its own
// #define here and a matching #undef after the include.
#define dbpp_rollback fake_header_dbpp_rollback
#define dbpp_setoption fake_header_dbpp_setoption
#define dbpp_getoption fake_header_dbpp_getoption
#define dbpp_prepare fake_header_dbpp_prepare
#define dbpp_describe fake_header_dbpp_describe
#define dbpp_describe_names fake_header_dbpp_describe_names
#define dbpp_describe_cursor fake_header_dbpp_describe_cursor
#define dbpp_dropstmt fake_header_dbpp_dropstmt
#define dbpp_execute_into fake_header_dbpp_execute_into
#define dbpp_execute_imm fake_header_dbpp_execute_imm
#define dbpp_declare fake_header_dbpp_declare
#define dbpp_open fake_header_dbpp_open
#define dbpp_fetch fake_header_dbpp_fetch
#define dbpp_fetch_array fake_header_dbpp_fetch_array
#define dbpp_get_data fake_header_dbpp_get_data
#define dbpp_put_into fake_header_dbpp_put_into
#define dbpp_update fake_header_dbpp_update
#define dbpp_delete fake_header_dbpp_delete
#define dbpp_resume fake_header_dbpp_resume
#define dbpp_close fake_header_dbpp_close
#define dbpp_explain fake_header_dbpp_explain
#include "dblib/dblib.h"
#undef dbpp_commit
#undef dbpp_rollback
#undef dbpp_setoption
#undef dbpp_getoption
#undef dbpp_prepare
#undef dbpp_describe
#undef dbpp_describe_names
#undef dbpp_describe_cursor
#undef dbpp_dropstmt
#undef dbpp_execute_into
#undef dbpp_execute_imm
#undef dbpp_declare
#undef dbpp_open
#undef dbpp_fetch
#undef dbpp_fetch_array
#undef dbpp_get_data
#undef dbpp_put_into
#undef dbpp_update
#undef dbpp_delete
#undef dbpp_resume
#undef dbpp_close
#undef dbpp_explain
#include "tests/fakedblib/fakedblib.h"

#include <strings.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

// One answer to one call. The field order matters, because db_backup builds a Reply by position. A
// default-constructed Reply means that nothing was queued.
struct Reply {
  int Code = 0;
  int Count = 0;
  int Ret = 0;
  // Set by fake_push for each queued reply, even when its result is 0, so callers also use it to
  // tell a scripted answer from the default one.
  bool HasRet = false;
  std::string Text;
  std::string State;
  bool HasState = false;
};

struct Server {
  std::string Name, Address;
  int Port;
};

struct BackupFile {
  std::string Name;
  int Pages;
};

// Everything the fake remembers sits in this one struct, so that fake_reset can forget it all with
// a single assignment. New state belongs here too, or it would leak from one test into the next.
struct State {
  std::string Log;
  // Grows by one entry with each logged line, so index i here belongs to line i of the log.
  std::vector<SQLCA *> Sqlcas;
  // First in, first out per key. A used-up key stays in the map with an empty queue, which is why
  // Take tests for empty as well as for absent.
  std::map<std::string, std::deque<Reply>> Replies;
  std::vector<Server> Servers;
  std::map<int, BackupFile> Files;
  std::map<std::string, std::string> Options;
  std::map<SQLCA *, std::array<SQL_CALLBACK, 10>> Callbacks;
  SQLCA *LastConnect = nullptr;
  int PageSize = 16;
  int PageLength = 0;
  int SqldaLive = 0;
  // Starts at 1 because dbpp_prepare reads a statement number of 0 as "not assigned yet".
  int NextStatement = 1;
  bool Checked = false;
  // The first level db_version_check accepted, or 0 while none has been.
  int Accepted = 0;
  std::string Engine, Database;

  // Asking for 7 (refused) and then 6 (accepted) gives 6; asking for 7 alone and being refused
  // gives 5; never asking gives 4. All three are below 7, so a context word is expected in each
  // case.
  int Level() const { return Accepted ? Accepted : (Checked ? 5 : 4); }
};

State &S() {
  static State s;
  return s;
}

// Building a std::string from a null pointer is undefined, so null is logged as the word "null"
// instead.
std::string Str(const char *s) { return s ? std::string(s) : std::string("null"); }

// The only place that writes the log. Text and SQLCA are added together, which keeps
// fake_call_sqlca in step with the log lines; ca may be null.
void Record(SQLCA *ca, const std::string &line) {
  S().Log += line;
  S().Log += '\n';
  S().Sqlcas.push_back(ca);
}

// Takes the reply for this call, keyed first by "name:arg".
Reply Take(const std::string &name, int arg, bool hasArg) {
  auto &r = S().Replies;
  // With one reply queued under "db_backup:3" and one under "db_backup", the first operation 3
  // takes the specific reply and the second falls through to the general one. Other operations can
  // take only the general one.
  if (hasArg) {
    auto it = r.find(name + ":" + std::to_string(arg));
    if (it != r.end() && !it->second.empty()) {
      Reply rep = it->second.front();
      it->second.pop_front();
      return rep;
    }
  }
  auto it = r.find(name);
  if (it != r.end() && !it->second.empty()) {
    Reply rep = it->second.front();
    it->second.pop_front();
    return rep;
  }
  // An empty queue is not an error: the call succeeds with code 0, and HasRet stays false so that
  // the caller can supply its own default.
  return Reply{};
}

// Rewrites code, count, message and state on every call, so nothing of an earlier error survives a
// later success. Calls without an SQLCA, such as db_version_check, pass null.
void Apply(SQLCA *ca, const Reply &rep) {
  if (!ca) return;
  ca->sqlcode = rep.Code;
  ca->sqlerrd[2] = rep.Count;
  std::memset(ca->sqlerrmc, 0, sizeof ca->sqlerrmc);
  // A text that fills the whole field is left without a terminating zero. Readers must go by
  // sqlerrml or bound their scan, as sqlerror_message does.
  std::size_t n = std::min(rep.Text.size(), sizeof ca->sqlerrmc);
  std::memcpy(ca->sqlerrmc, rep.Text.data(), n);
  ca->sqlerrml = static_cast<int16_t>(n);
  // Warnings count as non-zero here: a reply with code 100 and no state gets "HY000", so a test
  // that needs another state has to push it.
  std::string st = rep.HasState ? rep.State : (rep.Code == 0 ? "00000" : "HY000");
  std::memset(ca->sqlstate, 0, sizeof ca->sqlstate);
  std::memcpy(ca->sqlstate, st.data(), std::min<std::size_t>(st.size(), 5));
}

// One call with its reply applied to the SQLCA.
Reply Call(SQLCA *ca, const std::string &name, const std::string &args, int arg = 0, bool hasArg = false) {
  // The argument text was built before this point, so the log shows in/out arguments as they came
  // in, not as the call leaves them.
  Record(ca, name + "(" + args + ")");
  Reply rep = Take(name, arg, hasArg);
  Apply(ca, rep);
  return rep;
}

std::string Num(long v) { return std::to_string(v); }

// Text a caller passes in variable 0 of a SQLDA, up to its length or a zero byte.
std::string SqldaText(const SQLDA *da) {
  if (!da || da->sqld < 1 || !da->sqlvar[0].sqldata) return "null";
  const char *p = static_cast<const char *>(da->sqlvar[0].sqldata);
  // The buffer need not be terminated, so the length bounds the scan. A negative sqllen counts as
  // 0 and gives an empty string.
  return std::string(p, strnlen(p, static_cast<std::size_t>(std::max<int16_t>(da->sqlvar[0].sqllen, 0))));
}

// Delivers text into variable 0 and always terminates it, cutting it if needed: "hello" into a
// buffer of sqllen 4 becomes "hel" and a zero byte. Without a usable buffer it does nothing, and
// the caller is not told.
void SqldaPut(SQLDA *da, const std::string &text) {
  if (!da || da->sqld < 1 || !da->sqlvar[0].sqldata || da->sqlvar[0].sqllen <= 0) return;
  std::size_t room = static_cast<std::size_t>(da->sqlvar[0].sqllen);
  // The check above guarantees a room of at least 1, so the subtraction cannot wrap.
  std::size_t n = std::min(text.size(), room - 1);
  std::memcpy(da->sqlvar[0].sqldata, text.data(), n);
  static_cast<char *>(da->sqlvar[0].sqldata)[n] = 0;
}

// Value of key= in a connection string ("" when absent), keys case-insensitive.
std::string Param(const char *str, const char *key) {
  if (!str) return "";
  std::string s(str), k(key);
  std::size_t pos = 0;
  while (pos <= s.size()) {
    std::size_t end = s.find(';', pos);
    // The last piece has no semicolon after it. Its end becomes the string's size, pos then moves
    // one past that, and the loop stops.
    if (end == std::string::npos) end = s.size();
    std::string piece = s.substr(pos, end - pos);
    std::size_t eq = piece.find('=');
    // Comparing the position of '=' with the key's length makes the whole key match: "dbname=x" is
    // not taken for "dbn". In "ENG=demo;DBN=sales" the key "dbn" gives "sales". The first match
    // wins, and spaces around a key are not trimmed.
    if (eq != std::string::npos && eq == k.size() && strncasecmp(piece.c_str(), k.c_str(), k.size()) == 0)
      return piece.substr(eq + 1);
    pos = end + 1;
  }
  return "";
}

// Arguments of a dbpp_ call, with the context word taken off below level 7.
struct Words {
  // Index 0 is the first argument after the SQLCA and any context, whatever the level. At level 7
  // and above the last word is one the caller did not pass, because each function declares room
  // for the context too; it must not be used.
  std::vector<uintptr_t> W;
  std::string Ctx;
  Words(std::initializer_list<uintptr_t> all) {
    auto it = all.begin();
    // The level is read at the time of the call, so the version checks must come before the first
    // dbpp_ call for the words to be split correctly.
    if (S().Level() < 7) {
      Ctx = ContextText(reinterpret_cast<const unsigned char *>(*it));
      ++it;
    }
    W.assign(it, all.end());
  }
  // The result ends in a comma so that it can be put straight in front of the first argument. At
  // level 7 and above Ctx stays empty and the log line starts with the argument itself.
  static std::string ContextText(const unsigned char *ctx) {
    if (!ctx) return "ctxnull,";
    const int16_t *a = nullptr, *b = nullptr;
    // Offset 14 is not aligned for a pointer, so both pointers are copied out bytewise rather than
    // read in place.
    std::memcpy(&a, ctx + 14, sizeof a);
    std::memcpy(&b, ctx + 14 + sizeof a, sizeof b);
    // Both pointers must be set and equal. Anything else is logged as "ctx?", which makes a
    // wrongly built context visible in the log without following a null pointer.
    if (!a || a != b) return "ctx?,";
    return "ctx" + std::to_string(*a) + ",";
  }
  // A 32-bit argument leaves the upper half of its machine word unspecified, so only the low 32
  // bits count: a word ending in FFFFFFFF reads as -1 whatever stands above it.
  int I(std::size_t i) const { return static_cast<int32_t>(static_cast<uint32_t>(W[i])); }
  const char *C(std::size_t i) const { return reinterpret_cast<const char *>(W[i]); }
  template <class T>
  T *P(std::size_t i) const {
    return reinterpret_cast<T *>(W[i]);
  }
  std::string T(std::size_t i) const { return Str(C(i)); }
};

// A predictable pattern that differs between neighbouring files and pages, so that mixed-up pages
// show. File 1, page 2, byte 3 gives 31 + 14 + 3 = 48; sums above 255 wrap.
unsigned char PageByte(int file, int page, int i) {
  return static_cast<unsigned char>((file * 31 + page * 7 + i) & 0xFF);
}

}  // namespace

extern "C" {

// ---- control interface ----

void fake_reset(void) {
  // Also forgets the version answers, the last connect and the page settings, so the level is 4
  // again, and the SQLDA count restarts at 0.
  State &s = S();
  s = State{};
}

// The pointer goes stale with the next logged call or reset, so callers should copy the text if
// they need it longer.
const char *fake_log(void) { return S().Log.c_str(); }
int fake_call_count(void) { return static_cast<int>(S().Sqlcas.size()); }
SQLCA *fake_call_sqlca(int index) {
  if (index < 0 || index >= fake_call_count()) return nullptr;
  return S().Sqlcas[static_cast<std::size_t>(index)];
}

void fake_push(const char *key, int sqlcode, int sqlcount, int ret, const char *text, const char *state) {
  Reply r;
  r.Code = sqlcode;
  r.Count = sqlcount;
  r.Ret = ret;
  r.HasRet = true;
  if (text) r.Text = text;
  if (state) {
    r.State = state;
    r.HasState = true;
  }
  S().Replies[key].push_back(r);
}

// Servers are appended, so a repeated name is reported twice; a backup file added again under the
// same number replaces the earlier one.
void fake_add_server(const char *name, const char *address, int port) { S().Servers.push_back({name, address, port}); }

void fake_add_backup_file(int file, const char *name, int pages) { S().Files[file] = {name, pages}; }
void fake_set_page_size(int size) { S().PageSize = size; }
void fake_set_page_length(int length) { S().PageLength = length; }

int fake_backup_page(int file, int page, unsigned char *out, int size) {
  // Limited by both the caller's buffer and the configured page size; the smaller one wins.
  int n = std::min(size, S().PageSize);
  for (int i = 0; i < n; ++i) out[i] = PageByte(file, page, i);
  return n;
}

int fake_fire(SQLCA *ca, int kind, int type, int code, const char *text) {
  // The lookup below goes by SQLCA address, so a callback registered on one connection does not
  // fire for another.
  if (!ca) ca = S().LastConnect;
  auto it = S().Callbacks.find(ca);
  // The range test has to come before the array is indexed with kind.
  if (kind < 0 || kind > 9 || it == S().Callbacks.end() || !it->second[kind]) return 0;
  // The function pointer is copied out, and the iterator is not used after the call, so a callback
  // may register others or reset the fake.
  SQL_CALLBACK fn = it->second[kind];
  char *t = const_cast<char *>(text);
  // All kinds are stored under one generic function type. Each must be cast back to its own
  // signature before the call, since calling through a mismatched type is undefined.
  switch (kind) {
    case DB_CALLBACK_MESSAGE:
      reinterpret_cast<void (*)(SQLCA *, unsigned short, int32_t, unsigned short, char *)>(fn)(
          ca, static_cast<unsigned short>(type), code, static_cast<unsigned short>(text ? std::strlen(text) : 0), t);
      break;
    case DB_CALLBACK_CONN_DROPPED:
    case DB_CALLBACK_DEBUG_MESSAGE: reinterpret_cast<void (*)(SQLCA *, char *)>(fn)(ca, t); break;
    default: reinterpret_cast<void (*)(SQLCA *)>(fn)(ca);
  }
  return 1;
}

int fake_sqlda_live(void) { return S().SqldaLive; }

// The result points into the stored option, so it holds only until that option is set again or the
// fake is reset.
const char *fake_option(const char *name) {
  auto it = S().Options.find(name);
  static const char empty[] = "";
  return it == S().Options.end() ? empty : it->second.c_str();
}

// ---- connection and library ----

unsigned short db_init(SQLCA *ca) {
  Reply r = Call(ca, "db_init", "");
  // Without a script the call succeeds with 1. To make it fail, push a reply whose ret is 0.
  return static_cast<unsigned short>(r.HasRet ? r.Ret : 1);
}

unsigned short db_fini(SQLCA *ca) {
  Reply r = Call(ca, "db_fini", "");
  return static_cast<unsigned short>(r.HasRet ? r.Ret : 1);
}

#ifndef FAKE_NO_VERSION_CHECK
unsigned short db_version_check(unsigned int level) {
  Reply r = Call(nullptr, "db_version_check", Num(level), static_cast<int>(level), true);
  unsigned short ok = static_cast<unsigned short>(r.HasRet ? r.Ret : 1);
  State &s = S();
  if (!s.Checked) s.Accepted = 0;
  // Set for a refused level too: having asked at all is what moves the default level from 4 to 5.
  s.Checked = true;
  // The first accepted level sticks. Later checks still get their answer and are logged, but do
  // not change the argument layout.
  if (ok && !s.Accepted) s.Accepted = static_cast<int>(level);
  return ok;
}
#endif

void db_string_connect(SQLCA *ca, const char *str) {
  // Set before the reply is known, so that fake_fire with a null SQLCA also reaches a connection
  // whose connect failed.
  S().LastConnect = ca;
  Call(ca, "db_string_connect", Str(str));
  // Reads back the code that Call has just stored. Warnings count as connected, while a failed
  // connect keeps the earlier engine and database names.
  if (ca && ca->sqlcode >= 0) {
    S().Engine = Param(str, "eng");
    S().Database = Param(str, "dbn");
  }
}

void db_string_disconnect(SQLCA *ca, const char *str) { Call(ca, "db_string_disconnect", Str(str)); }
void db_start_engine(SQLCA *ca, const char *parms) { Call(ca, "db_start_engine", Str(parms)); }
void db_start_database(SQLCA *ca, const char *parms) { Call(ca, "db_start_database", Str(parms)); }
void db_stop_engine(SQLCA *ca, const char *parms) { Call(ca, "db_stop_engine", Str(parms)); }
void db_stop_database(SQLCA *ca, const char *parms) { Call(ca, "db_stop_database", Str(parms)); }
void db_find_engine(SQLCA *ca, const char *name) { Call(ca, "db_find_engine", Str(name)); }

#ifndef FAKE_NO_PING
void db_string_ping_server(SQLCA *ca, const char *str, int flags) {
  Call(ca, "db_string_ping_server", Str(str) + "," + Num(flags));
}
#endif

#ifndef FAKE_NO_LOCATE
void db_locate_servers(SQLCA *ca, SQL_LOCATE_CALLBACK cb, void *user) {
  Call(ca, "db_locate_servers", std::string(cb ? "fn" : "null") + "," + (user ? "user" : "null"));
  // A scripted error means no server is reported at all, while a warning still lets the reports go
  // ahead.
  if (!cb || (ca && ca->sqlcode < 0)) return;
  // Copy: a callback may reset the fake.
  std::vector<Server> servers = S().Servers;
  for (auto &srv : servers) {
    // The name and address point into the local copy, so the callback must not keep them after the
    // call.
    a_server_address addr{1, srv.Port, const_cast<char *>(srv.Name.c_str()), const_cast<char *>(srv.Address.c_str())};
    int go = cb(ca, &addr, user);
    // What the callback returned goes into the log as a line of its own, so each reported server
    // also adds one to fake_call_count.
    Record(ca, "locate:" + srv.Name + "=" + Num(go));
    // A callback returning 0 ends the search; the remaining servers are neither reported nor
    // logged.
    if (!go) break;
  }
}
#endif

unsigned short db_is_working(SQLCA *ca) {
  Reply r = Call(ca, "db_is_working", "");
  // Unlike db_init, this has no default of 1: without a script the answer is 0.
  return static_cast<unsigned short>(r.Ret);
}

void db_cancel_request(SQLCA *ca) { Call(ca, "db_cancel_request", ""); }

unsigned short db_connection_info(SQLCA *ca, int kind, SQLDA *da) {
  Reply r = Call(ca, "db_connection_info", Num(kind), kind, true);
  std::string text = r.Text;
  // Unscripted, kind 2 returns the "eng" value and any kind other than 1 or 2 the "dbn" value of
  // the last successful connect.
  if (!r.HasRet) {
    text = kind == 1 ? "7.0.4" : kind == 2 ? S().Engine : S().Database;
  }
  // Call has put the scripted text into the message field, but here that text is the data for the
  // descriptor, so it is cleared from the message.
  if (ca) std::memset(ca->sqlerrmc, 0, sizeof ca->sqlerrmc);
  int ret = r.HasRet ? r.Ret : 1;
  // Only a result of exactly 1 delivers text; a reply pushed with another ret leaves the caller's
  // buffer untouched.
  if (ret == 1) SqldaPut(da, text);
  return static_cast<unsigned short>(ret);
}

void db_backup(SQLCA *ca, int op, int file, uint32_t page, SQLDA *da) {
  Reply r = Call(ca, "db_backup", Num(op) + "," + Num(file) + "," + Num(page) + "," + (da ? "da" : "null"), op, true);
  if (!ca || r.HasRet) return;  // a scripted reply stands as given
  State &s = S();
  switch (op) {
    case 1: ca->sqlerrd[2] = s.PageSize; break;
    case 2: {
      auto it = s.Files.find(file);
      if (it == s.Files.end()) {
        // Call has already stored a success in the SQLCA; applying this second reply replaces it
        // with the failure.
        Apply(ca, Reply{-121, 0, 0, false, "no such file", "42501", true});
        return;
      }
      ca->sqlerrd[2] = it->second.Pages;
      std::memset(ca->sqlerrmc, 0, sizeof ca->sqlerrmc);
      std::memcpy(ca->sqlerrmc, it->second.Name.data(), std::min(it->second.Name.size(), sizeof ca->sqlerrmc));
      break;
    }
    case 3:
    case 6:
      // The buffer starts with a two-byte length, so anything shorter than 2 is left alone.
      if (da && da->sqld >= 1 && da->sqlvar[0].sqldata && da->sqlvar[0].sqllen >= 2) {
        auto *buf = static_cast<unsigned char *>(da->sqlvar[0].sqldata);
        // With the default page size of 16 and an sqllen of 18, all 16 bytes fit after the prefix;
        // an sqllen of 10 gives 8.
        int n = fake_backup_page(file, static_cast<int>(page), buf + 2, da->sqlvar[0].sqllen - 2);
        // Changes only the announced length, not the bytes written, so a test can make the prefix
        // disagree with the data.
        if (s.PageLength) n = s.PageLength;
        // The length is stored low byte first: 300 becomes 2C 01 in hex.
        buf[0] = static_cast<unsigned char>(n & 0xFF);
        buf[1] = static_cast<unsigned char>(n >> 8);
      }
      break;
    default: break;
  }
}

void db_register_a_callback(SQLCA *ca, int kind, SQL_CALLBACK fn) {
  // Uses Record rather than Call: registering takes no scripted reply and leaves the SQLCA as it
  // was. A kind outside 0 to 9 is logged but not stored.
  Record(ca, "db_register_a_callback(" + Num(kind) + "," + (fn ? "fn" : "null") + ")");
  if (kind >= 0 && kind <= 9) {
    // The first registration for an SQLCA creates its ten slots, all null. Registering a null
    // function empties the slot again.
    auto &slots = S().Callbacks[ca];
    slots[static_cast<std::size_t>(kind)] = fn;
  }
}

void sqlerror_message(SQLCA *ca, char *buffer, int size) {
  if (!buffer || size <= 0) return;
  std::string msg;
  if (ca) msg.assign(ca->sqlerrmc, strnlen(ca->sqlerrmc, sizeof ca->sqlerrmc));
  // Also the case after db_connection_info and dbpp_getoption, which clear the message; a code of
  // -5 then gives "fake message -5".
  if (msg.empty()) msg = "fake message " + Num(ca ? ca->sqlcode : 0);
  std::snprintf(buffer, static_cast<std::size_t>(size), "%s", msg.c_str());
}

void sql_needs_quotes(SQLCA *ca, const char *ident) { Call(ca, "sql_needs_quotes", Str(ident)); }

// ---- descriptors (not logged; counted) ----

static SQLDA *NewSqlda(unsigned count, bool ind) {
  // SQLDA already holds one variable, so the size adds count - 1 more. With a count of 0 that
  // unsigned subtraction would wrap.
  if (count == 0) count = 1;
  std::size_t bytes = sizeof(SQLDA) + (count - 1) * sizeof(struct sqlvar);
  auto *da = static_cast<SQLDA *>(std::calloc(1, bytes));
  if (!da) return nullptr;
  // The tag is exactly eight characters, padded with blanks and without a terminating zero.
  std::memcpy(da->sqldaid, "SQLDA   ", 8);
  da->sqldabc = static_cast<int32_t>(bytes);
  // Only sqln, the capacity, is set. sqld stays 0 from calloc, and the caller must set it before
  // fill_sqlda or any read of variable 0.
  da->sqln = static_cast<int16_t>(count);
  if (ind)
    for (unsigned i = 0; i < count; ++i) da->sqlvar[i].sqlind = static_cast<int16_t *>(std::calloc(1, sizeof(int16_t)));
  ++S().SqldaLive;
  return da;
}

static void DropSqlda(SQLDA *da, bool ind, bool data) {
  if (!da) return;
  // Walks the allocated variables (sqln), not the used ones (sqld), so that all indicators are
  // released; those never filled are null, which free accepts.
  for (int i = 0; i < da->sqln; ++i) {
    if (ind) std::free(da->sqlvar[i].sqlind);
    if (data) std::free(da->sqlvar[i].sqldata);
  }
  std::free(da);
  --S().SqldaLive;
}

SQLDA *alloc_sqlda(unsigned count) { return NewSqlda(count, true); }
SQLDA *alloc_sqlda_noind(unsigned count) { return NewSqlda(count, false); }

SQLDA *fill_sqlda(SQLDA *da) {
  if (!da) return nullptr;
  // Works from the sqld and sqllen the caller has set. Each buffer gets at least 1 byte plus 16
  // spare, and any sqldata pointer already there is overwritten, not freed.
  for (int i = 0; i < da->sqld; ++i) {
    int len = std::max<int>(da->sqlvar[i].sqllen, 1);
    da->sqlvar[i].sqldata = std::calloc(1, static_cast<std::size_t>(len) + 16);
  }
  return da;
}

// The release must match how the descriptor was made: this one frees the indicators but leaves the
// data to the caller, the noind form leaves both, and the filled form frees both.
void free_sqlda(SQLDA *da) { DropSqlda(da, true, false); }
void free_sqlda_noind(SQLDA *da) { DropSqlda(da, false, false); }
void free_filled_sqlda(SQLDA *da) { DropSqlda(da, true, true); }

// ---- dbpp_ entry points: arguments as machine words, see the top of this file ----

using W = uintptr_t;

#ifndef FAKE_NO_COMMIT
void dbpp_commit(SQLCA *ca, W a, W b) {
  Words w{a, b};
  Call(ca, "dbpp_commit", w.Ctx + Num(w.I(0)));
}
#endif

void dbpp_rollback(SQLCA *ca, W a, W b) {
  Words w{a, b};
  Call(ca, "dbpp_rollback", w.Ctx + Num(w.I(0)));
}

void dbpp_setoption(SQLCA *ca, W a, W b, W c, W d, W e) {
  Words w{a, b, c, d, e};
  // The value travels in a descriptor, not as a plain string, and is copied before the call so
  // that it can be logged and then stored.
  std::string value = SqldaText(w.P<SQLDA>(3));
  Reply r = Call(ca, "dbpp_setoption", w.Ctx + Num(w.I(0)) + "," + w.T(1) + "," + w.T(2) + "," + value);
  // A reply with a negative code leaves the stored option unchanged, as a refused setting would.
  if (r.Code >= 0 && w.C(2)) S().Options[w.C(2)] = value;
}

void dbpp_getoption(SQLCA *ca, W a, W b, W c, W d, W e) {
  Words w{a, b, c, d, e};
  Reply r = Call(ca, "dbpp_getoption", w.Ctx + Num(w.I(0)) + "," + w.T(1) + "," + w.T(2));
  // Without a script this returns what dbpp_setoption stored under the same name, so setting and
  // then reading an option round-trips. A scripted text takes precedence.
  std::string value = r.HasRet ? r.Text : (w.C(2) ? fake_option(w.C(2)) : "");
  if (ca) std::memset(ca->sqlerrmc, 0, sizeof ca->sqlerrmc);
  // A warning (a value cut short, say) still delivers the value.
  if (r.Code >= 0) SqldaPut(w.P<SQLDA>(3), value);
}

void dbpp_prepare(SQLCA *ca, W a, W b, W c, W d, W e, W f, W g) {
  Words w{a, b, c, d, e, f, g};
  int16_t *stmt = w.P<int16_t>(2);
  // Logs the number as it came in, before a new one is assigned; -1 stands for a null pointer.
  Reply r = Call(ca, "dbpp_prepare", w.Ctx + w.T(0) + "," + w.T(1) + "," + Num(stmt ? *stmt : -1) + "," + w.T(3));
  // A scripted non-zero result becomes the statement number; otherwise a number already there is
  // kept, and 0 gets the next free one. Two fresh statements get 1 and 2, and preparing the first
  // again keeps 1. An error leaves the number alone.
  if (stmt && r.Code >= 0)
    *stmt = static_cast<int16_t>(r.HasRet && r.Ret ? r.Ret : (*stmt ? *stmt : S().NextStatement++));
}

void dbpp_describe(SQLCA *ca, W a, W b, W c, W d, W e, W f) {
  Words w{a, b, c, d, e, f};
  int16_t *stmt = w.P<int16_t>(2);
  // The descriptor is neither logged nor filled, so the caller sees its own sqld unchanged. The
  // same holds for the other describe, execute and fetch functions below.
  Call(ca, "dbpp_describe", w.Ctx + w.T(0) + "," + w.T(1) + "," + Num(stmt ? *stmt : -1) + "," + Num(w.I(4)));
}

void dbpp_describe_names(SQLCA *ca, W a, W b, W c, W d, W e, W f, W g, W h) {
  Words w{a, b, c, d, e, f, g, h};
  int16_t *stmt = w.P<int16_t>(2);
  Call(ca, "dbpp_describe_names", w.Ctx + w.T(0) + "," + w.T(1) + "," + Num(stmt ? *stmt : -1) + "," + w.T(3));
}

void dbpp_describe_cursor(SQLCA *ca, W a, W b, W c, W d) {
  Words w{a, b, c, d};
  Call(ca, "dbpp_describe_cursor", w.Ctx + w.T(0) + "," + Num(w.I(2)));
}

void dbpp_dropstmt(SQLCA *ca, W a, W b, W c, W d) {
  Words w{a, b, c, d};
  int16_t *stmt = w.P<int16_t>(2);
  Call(ca, "dbpp_dropstmt", w.Ctx + w.T(0) + "," + w.T(1) + "," + Num(stmt ? *stmt : -1));
}

void dbpp_execute_into(SQLCA *ca, W a, W b, W c, W d, W e, W f) {
  Words w{a, b, c, d, e, f};
  // Only read here: a statement number is assigned by dbpp_prepare alone.
  int16_t *stmt = w.P<int16_t>(2);
  Call(ca, "dbpp_execute_into", w.Ctx + w.T(0) + "," + w.T(1) + "," + Num(stmt ? *stmt : -1));
}

void dbpp_execute_imm(SQLCA *ca, W a, W b, W c) {
  Words w{a, b, c};
  Call(ca, "dbpp_execute_imm", w.Ctx + w.T(0) + "," + Num(w.I(1)));
}

void dbpp_declare(SQLCA *ca, W a, W b, W c, W d, W e, W f) {
  Words w{a, b, c, d, e, f};
  int16_t *stmt = w.P<int16_t>(3);
  Call(ca, "dbpp_declare",
       w.Ctx + w.T(0) + "," + w.T(1) + "," + w.T(2) + "," + Num(stmt ? *stmt : -1) + "," + Num(w.I(4)));
}

void dbpp_open(SQLCA *ca, W a, W b, W c, W d, W e, W f, W g, W h, W i) {
  Words w{a, b, c, d, e, f, g, h, i};
  int16_t *stmt = w.P<int16_t>(3);
  Call(ca, "dbpp_open",
       w.Ctx + w.T(0) + "," + w.T(1) + "," + w.T(2) + "," + Num(stmt ? *stmt : -1) + "," + Num(w.I(6)) + "," +
           Num(w.I(7)));
}

void dbpp_fetch(SQLCA *ca, W a, W b, W c, W d, W e, W f, W g) {
  Words w{a, b, c, d, e, f, g};
  // No row data is delivered; a test steers the caller through the pushed sqlcode, with one queued
  // reply per fetch to play a sequence of rows and their end.
  Call(ca, "dbpp_fetch", w.Ctx + w.T(0) + "," + Num(w.I(1)) + "," + Num(w.I(2)));
}

void dbpp_fetch_array(SQLCA *ca, W a, W b, W c, W d, W e, W f, W g, W h) {
  Words w{a, b, c, d, e, f, g, h};
  // The word at index 6 is cut to 16 bits before logging, so whatever the caller left above them
  // does not reach the log.
  Call(ca, "dbpp_fetch_array",
       w.Ctx + w.T(0) + "," + Num(w.I(1)) + "," + Num(w.I(2)) + "," + Num(static_cast<uint16_t>(w.W[6])));
}

void dbpp_get_data(SQLCA *ca, W a, W b, W c, W d, W e, W f) {
  Words w{a, b, c, d, e, f};
  Call(ca, "dbpp_get_data", w.Ctx + w.T(0) + "," + Num(w.I(1)) + "," + Num(w.I(2)));
}

void dbpp_put_into(SQLCA *ca, W a, W b, W c, W d) {
  Words w{a, b, c, d};
  // Only the first argument is logged from here to the end of the file; the other words are
  // accepted so that the context can be split off, but leave no trace.
  Call(ca, "dbpp_put_into", w.Ctx + w.T(0));
}

void dbpp_update(SQLCA *ca, W a, W b, W c) {
  Words w{a, b, c};
  Call(ca, "dbpp_update", w.Ctx + w.T(0));
}

void dbpp_delete(SQLCA *ca, W a, W b, W c, W d) {
  Words w{a, b, c, d};
  Call(ca, "dbpp_delete", w.Ctx + w.T(0));
}

void dbpp_resume(SQLCA *ca, W a, W b) {
  Words w{a, b};
  Call(ca, "dbpp_resume", w.Ctx + w.T(0));
}

void dbpp_close(SQLCA *ca, W a, W b) {
  Words w{a, b};
  Call(ca, "dbpp_close", w.Ctx + w.T(0));
}

void dbpp_explain(SQLCA *ca, W a, W b, W c, W d) {
  Words w{a, b, c, d};
  Call(ca, "dbpp_explain", w.Ctx + w.T(0));
}

}  // extern "C"
