/* Api.cpp: the C entry points of the client library.
 *
 * Each entry point checks its SQLCA, runs as one request (callbacks 0 and 2
 * around it, -298 when another request runs on the same SQLCA), turns every
 * SqlError into SQLCODE, SQLSTATE and message, and never lets an exception
 * cross the C boundary. The engine itself is in Engine/Connection/Cursor.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "dblib/Api.h"
#include "dblib/Connection.h"
#include "dblib/Cursor.h"
#include "dblib/Engine.h"
#include "dblib/Errors.h"
#include "dblib/Levels.h"
#include "dblib/dblib.h"

// The client part reaches the engine only through its interface.
#ifdef SQLITE_VERSION
#error "the entry points must not depend on SQLite"
#endif

namespace dblib {

// Serves the C calls by wrapping engine work in lambdas that runRequest runs between the start and
// finish callbacks. runRequest finds the SqlcaState that the Registry holds for the SQLCA, hands
// its connection to the lambda and turns a thrown error into codes through setCode. The lambdas
// read the caller's descriptors, call Connection, Statement or Cursor, and put results back with
// setCount, writeText, describeColumns or writeCell. db_init has to come first, because it stamps
// the "SQLCA" mark tested here; db_fini disconnects and forgets the state. Calls such as
// db_cancel_request bypass the frame so that they can act while a request is running.
bool validSqlca(const SQLCA *ca) { return ca && std::memcmp(ca->sqlcaid, "SQLCA", 5) == 0; }

// Clears results only: sqlcaid and sqlcabc stay, so the SQLCA still passes validSqlca afterwards.
// The six bytes of the state include its terminator.
void resetSqlca(SQLCA *ca) {
  ca->sqlcode = 0;
  ca->sqlerrml = 0;
  std::memset(ca->sqlerrmc, 0, sizeof ca->sqlerrmc);
  std::memset(ca->sqlerrd, 0, sizeof ca->sqlerrd);
  std::memset(ca->sqlwarn, 0, sizeof ca->sqlwarn);
  std::memcpy(ca->sqlstate, "00000", 6);
}

// Records the outcome twice: cut to the field size in the SQLCA, and whole in the state, where
// sqlerror_message finds it as long as messageCode still matches sqlcode. Only a positive code, a
// warning, raises sqlwarn[0]. sqlerrd is left alone, so a row count set earlier survives.
void setCode(SqlcaState &s, int32_t code, const std::string &message) {
  SQLCA *ca = s.ca;
  ca->sqlcode = code;
  std::memcpy(ca->sqlstate, sqlStateOf(code), 5);
  ca->sqlstate[5] = 0;
  // A message that fills sqlerrmc leaves no room for a terminating zero; sqlerrml is what tells
  // its length.
  const size_t n = std::min(message.size(), sizeof ca->sqlerrmc);
  std::memset(ca->sqlerrmc, 0, sizeof ca->sqlerrmc);
  std::memcpy(ca->sqlerrmc, message.data(), n);
  ca->sqlerrml = static_cast<int16_t>(n);
  s.message = message;
  s.messageCode = code;
  if (code > 0) ca->sqlwarn[0] = 'W';
}

void setCount(SQLCA *ca, int64_t n) {
  // The field is 32 bits wide, so a count of 3000000000 is stored as 2147483647 instead of
  // wrapping to a negative number.
  ca->sqlerrd[2] = static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

namespace {

// Does not throw, so the body carries on and the request still ends through endRequest; a caller
// that wants to stop must return itself.
void setWarning(SqlcaState &s, int32_t code) { setCode(s, code, messageOf(code)); }

// Marks the cut in the warning flags only; sqlcode stays as it is, so a truncated value can come
// with code 0.
void markTruncated(SQLCA *ca) {
  ca->sqlwarn[0] = 'W';
  ca->sqlwarn[1] = 'W';
}

}  // namespace

namespace {
// Appended to the message of a failure that took the open transaction with it.
std::string rolledBackNote(bool needConnection, Connection *conn) {
  // The && chain keeps requestFailed from being called without a connection. Each catch block of
  // runRequest comes through here, so this is also where the connection is asked about the
  // failure, even when it failed before beginRequest.
  return needConnection && conn && conn->requestFailed() ? "; the transaction has been rolled back" : "";
}
}  // namespace

// Claims the busy flag, resets the SQLCA, runs body and reports what it threw. A null or unstamped
// SQLCA returns without a trace, as there is nowhere to report. With needConnection false the body
// may get a null connection and neither beginRequest nor endRequest is called.
void runRequest(SQLCA *ca, bool needConnection, const std::function<void(SqlcaState &, Connection *)> &body) {
  if (!validSqlca(ca)) return;
  std::shared_ptr<SqlcaState> st;
  try {
    st = Registry::instance().state(ca);
  } catch (...) {
    // Without a state there is no place for a full message, so the code goes straight into the
    // SQLCA.
    ca->sqlcode = SQLE_MEMORY_ERROR;
    return;
  }
  // The exchange tests and claims the flag in one step, so of two threads only one gets past. The
  // loser returns without clearing the flag, which belongs to the running request.
  if (st->busy.exchange(true)) {
    // A throwaway state takes the message, so that the text kept by the running request is not
    // overwritten.
    SqlcaState tmp;
    tmp.ca = ca;
    resetSqlca(ca);
    setCode(tmp, SQLE_TWO_REQUESTS, messageOf(SQLE_TWO_REQUESTS));
    return;
  }
  resetSqlca(ca);
  st->message.clear();
  st->messageCode = 0;
  // This copy keeps the connection alive until the end of the function, even when the body
  // disconnects and the state lets go of its own pointer.
  std::shared_ptr<Connection> conn = st->conn;
  // The flag is already set here, so a callback that starts another request on the same SQLCA is
  // turned away with the two-requests code.
  if (SQL_CALLBACK fn = st->callbacks[DB_CALLBACK_START]) reinterpret_cast<void (*)(SQLCA *)>(fn)(ca);
  try {
    if (needConnection) {
      // The dropped mark outlives the connection pointer, which lets a program tell a lost
      // connection from one that was never made.
      if (!conn) fail(st->dropped ? SQLE_CONNECTION_TERMINATED : SQLE_NOT_CONNECTED);
      if (conn->dropped()) fail(SQLE_CONNECTION_TERMINATED);
      conn->beginRequest();
    }
    body(*st, conn.get());
    // Stands inside the try so that an error raised while ending the request is reported like one
    // from the body.
    if (needConnection && conn) conn->endRequest();
  } catch (const SqlError &e) {
    setCode(*st, e.code, e.what() + rolledBackNote(needConnection, conn.get()));
  } catch (const std::bad_alloc &) {
    setCode(*st, SQLE_MEMORY_ERROR, messageOf(SQLE_MEMORY_ERROR) + rolledBackNote(needConnection, conn.get()));
  } catch (const std::exception &e) {
    setCode(*st, SQLE_ERROR,
            std::string(messageOf(SQLE_ERROR)) + ": " + e.what() + rolledBackNote(needConnection, conn.get()));
  } catch (...) {
    setCode(*st, SQLE_ERROR, messageOf(SQLE_ERROR) + rolledBackNote(needConnection, conn.get()));
  }
  if (SQL_CALLBACK fn = st->callbacks[DB_CALLBACK_FINISH]) reinterpret_cast<void (*)(SQLCA *)>(fn)(ca);
  // A lost connection is released here and remembered in dropped for the next request. The
  // comparison spares a new connection that the body may have put in its place.
  if (conn && conn->dropped()) {
    st->dropped = true;
    if (st->conn == conn) st->conn.reset();
  }
  // Cleared last, after the finish callback and the release of a lost connection, so the next
  // request finds the state settled.
  st->busy = false;
}

namespace {

// Turns a null pointer into an SQL error naming the missing argument; building a std::string from
// null would be undefined behaviour. Call it inside a request body, where the throw is caught.
std::string text(const char *s, const char *what) {
  if (!s) fail(SQLE_INVALID_STATEMENT, std::string("no ") + what + " given");
  return s;
}

// Returns a reference, not a copy, because dbpp_prepare_l7 writes the new statement number back
// through it.
int16_t &number(int16_t *stmt) {
  if (!stmt) fail(SQLE_STATEMENT_NOT_PREPARED, "no statement number given");
  return *stmt;
}

// A name longer than the field is cut without a warning. One that fills it has no terminator, so
// readers must go by sqlname.length.
void setName(sqlvar &v, const std::string &name) {
  const size_t n = std::min<size_t>(name.size(), sizeof v.sqlname.data);
  std::memset(v.sqlname.data, 0, sizeof v.sqlname.data);
  std::memcpy(v.sqlname.data, name.data(), n);
  v.sqlname.length = static_cast<int16_t>(n);
}

// Sets sqld to the full column count but fills no more than sqln variables. With 10 columns and
// sqln 4, sqld becomes 10 and four entries are written, which tells the caller how large a
// descriptor it needs.
void describeColumns(const std::vector<ColumnDesc> &cols, SQLDA *da) {
  checkDescriptor(da);
  // sqld is a signed 16-bit field, and 32767 is the largest count it can hold.
  if (cols.size() > 32767) fail(SQLE_INVALID_SQLDA, "too many columns");
  da->sqld = static_cast<int16_t>(cols.size());
  const size_t n = std::min<size_t>(cols.size(), static_cast<size_t>(da->sqln));
  for (size_t i = 0; i < n; ++i) {
    sqlvar &v = da->sqlvar[i];
    v.sqltype = cols[i].type.sqltype;
    v.sqllen = cols[i].type.sqllen;
    setName(v, cols[i].name);
  }
}

// Fills the descriptor like describeColumns, with two differences: a count above 32767 is capped,
// not refused, and the direction of a parameter goes into its indicator when the variable has one.
void describeParams(const std::vector<ParamDesc> &params, SQLDA *da) {
  checkDescriptor(da);
  da->sqld = static_cast<int16_t>(std::min<size_t>(params.size(), 32767));
  const size_t n = std::min<size_t>(params.size(), static_cast<size_t>(da->sqln));
  for (size_t i = 0; i < n; ++i) {
    sqlvar &v = da->sqlvar[i];
    v.sqltype = params[i].type.sqltype;
    v.sqllen = params[i].type.sqllen;
    setName(v, params[i].name);
    if (v.sqlind) *v.sqlind = static_cast<int16_t>(params[i].direction);
  }
}

/* Writes text into the first variable of a descriptor. */
bool writeText(SQLDA *da, const std::string &s) {
  // Returns true when the text did not fit, which callers pass on through markTruncated.
  checkDescriptor(da);
  // A descriptor that was allocated but never given a count is taken to have one variable, so the
  // caller need not set sqld before asking for a single text.
  if (da->sqld < 1 && da->sqln >= 1) da->sqld = 1;
  if (da->sqld < 1) fail(SQLE_INVALID_SQLDA, "the descriptor holds no variable");
  Cell c;
  c.kind = ValueKind::Text;
  // The cell only points at the bytes of s, so s must stay unchanged until writeCell returns.
  c.p = s.data();
  c.n = static_cast<int>(s.size());
  return writeCell(c, da->sqlvar[0]);
}

// Searched from front to back without regard to case by needsQuotes, so the order of the words
// does not matter. A word added here makes sql_needs_quotes report identifiers of that name.
const char *kReserved[] = {
    "ADD",        "ALL",     "ALTER",   "AND",        "ANY",      "AS",        "ASC",        "BEGIN",    "BETWEEN",
    "BINARY",     "BOTH",    "BY",      "CALL",       "CASCADE",  "CASE",      "CAST",       "CHAR",     "CHECK",
    "CLOSE",      "COMMIT",  "CONNECT", "CONSTRAINT", "CREATE",   "CROSS",     "CURRENT",    "CURSOR",   "DATE",
    "DECLARE",    "DEFAULT", "DELETE",  "DESC",       "DISTINCT", "DO",        "DOUBLE",     "DROP",     "ELSE",
    "ELSEIF",     "END",     "ENDIF",   "ESCAPE",     "EXCEPT",   "EXECUTE",   "EXISTS",     "FETCH",    "FOR",
    "FOREIGN",    "FROM",    "FULL",    "GRANT",      "GROUP",    "HAVING",    "IDENTIFIED", "IF",       "IN",
    "INDEX",      "INNER",   "INSERT",  "INT",        "INTEGER",  "INTERSECT", "INTO",       "IS",       "JOIN",
    "KEY",        "LEFT",    "LIKE",    "LONG",       "MESSAGE",  "NOT",       "NULL",       "NUMERIC",  "OF",
    "OFF",        "ON",      "OPEN",    "OR",         "ORDER",    "OUT",       "OUTER",      "PRIMARY",  "PROCEDURE",
    "REFERENCES", "RETURN",  "REVOKE",  "RIGHT",      "ROLLBACK", "SELECT",    "SET",        "SMALLINT", "SOME",
    "TABLE",      "THEN",    "TIME",    "TIMESTAMP",  "TO",       "TOP",       "UNION",      "UNIQUE",   "UPDATE",
    "USER",       "USING",   "VALUES",  "VARCHAR",    "VARIABLE", "WHEN",      "WHERE",      "WHILE",    "WITH",
    "WORK"};

// True when the name can't stand bare: empty, longer than 128 bytes, an unsuitable character, or a
// reserved word. For example "a$1" passes, "1a" fails on its first character, and "Order" matches
// ORDER in the list.
bool needsQuotes(const char *ident) {
  if (!ident || !*ident) return true;
  const size_t n = std::strlen(ident);
  if (n > 128) return true;
  // The cast matters: the ctype functions are undefined for negative values, which bytes from 0x80
  // up would be where char is signed.
  const unsigned char first = static_cast<unsigned char>(ident[0]);
  if (!(std::isalpha(first) || first == '_' || first == '@' || first == '#' || first >= 0x80)) return true;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(ident[i]);
    // Digits and $ are accepted from here on but not as the first character. Bytes from 0x80 up
    // pass in both places, so names with multibyte letters need no quotes.
    if (!(std::isalnum(c) || c == '_' || c == '@' || c == '#' || c == '$' || c >= 0x80)) return true;
  }
  for (const char *w : kReserved)
    if (strcasecmp(w, ident) == 0) return true;
  return false;
}

}  // namespace
}  // namespace dblib

using namespace dblib;

extern "C" {

// Wipes the SQLCA, stamps it and resets the state tied to its address. Callbacks are cleared too,
// so they have to be registered after this call. No exception gets out: a failure gives 0.
unsigned short db_init(SQLCA *ca) {
  if (!ca) return 0;
  try {
    std::memset(ca, 0, sizeof *ca);
    std::memcpy(ca->sqlcaid, "SQLCA", 6);
    ca->sqlcabc = static_cast<int32_t>(sizeof(SQLCA));
    std::memcpy(ca->sqlstate, "00000", 6);
    auto st = Registry::instance().state(ca);
    // A connection in the middle of a request is not disconnected here.
    if (st->conn && !st->busy.load()) {
      // Initialising a SQLCA again ends what it was connected to.
      try {
        Registry::instance().disconnect(*st);
      } catch (const SqlError &) {
      }
    }
    std::fill(std::begin(st->callbacks), std::end(st->callbacks), nullptr);
    st->dropped = false;
    return 1;
  } catch (...) {
    return 0;
  }
}

// Disconnects inside a request, so a failure there lands in sqlcode, and then forgets the state in
// either case. The return value tells only whether the SQLCA was valid and its state could be
// forgotten.
unsigned short db_fini(SQLCA *ca) {
  if (!validSqlca(ca)) return 0;
  bool ok = true;
  runRequest(ca, false, [&](SqlcaState &s, Connection *) {
    if (s.conn) Registry::instance().disconnect(s);
  });
  try {
    Registry::instance().forget(ca);
  } catch (...) {
    ok = false;
  }
  return ok ? 1 : 0;
}

unsigned short db_version_check(unsigned int level) {
  // The level accepted last decides how the dbpp_ entry points read their arguments.
  if (level >= 4 && level < kLowestLevel) {
    // No SQLCA to report in: the refusal is said where a developer sees it.
    std::fprintf(stderr,
                 "dblib: interface level %u (a context after the SQLCA) is served on x86-64 only; "
                 "this build serves levels %u to 8\n",
                 level, kLowestLevel);
    return 0;
  }
  // Levels under 4 and above 8 are refused without a message; only those from 4 up to the lowest
  // served level get the text above.
  if (level < kLowestLevel || level > 8) return 0;
  // One setting for the whole process, not one per SQLCA. It is written after the checks, so a
  // refused level leaves the earlier one in force.
  gInterfaceLevel = static_cast<unsigned char>(level);
  return 1;
}

void db_string_connect(SQLCA *ca, const char *str) {
  // Needs no connection, since it makes one. Parsing happens inside the body so that a bad string
  // becomes an SQLCODE and not an escaping exception. runRequest took its own copy of the
  // connection before this, so its closing check does not look at the new one.
  runRequest(ca, false, [&](SqlcaState &s, Connection *) { Registry::instance().connect(s, ConnParams::parse(str)); });
}

void db_string_disconnect(SQLCA *ca, const char *) {
  // The string argument is not read: the connection that ends is the one tied to this SQLCA.
  runRequest(ca, false, [&](SqlcaState &s, Connection *) { Registry::instance().disconnect(s); });
}

void db_start_engine(SQLCA *ca, const char *parms) {
  runRequest(ca, false,
             [&](SqlcaState &, Connection *) { Registry::instance().startEngine(ConnParams::parse(parms)); });
}

void db_start_database(SQLCA *ca, const char *parms) {
  runRequest(ca, false,
             [&](SqlcaState &, Connection *) { Registry::instance().startDatabase(ConnParams::parse(parms)); });
}

void db_stop_engine(SQLCA *ca, const char *parms) {
  runRequest(ca, false, [&](SqlcaState &, Connection *) { Registry::instance().stopEngine(ConnParams::parse(parms)); });
}

void db_stop_database(SQLCA *ca, const char *parms) {
  runRequest(ca, false,
             [&](SqlcaState &, Connection *) { Registry::instance().stopDatabase(ConnParams::parse(parms)); });
}

// Reports through sqlcode alone: 0 when the engine is found, the not-running code with the name as
// message otherwise.
void db_find_engine(SQLCA *ca, const char *name) {
  runRequest(ca, false, [&](SqlcaState &, Connection *) {
    if (!Registry::instance().findEngine(name ? name : "")) fail(SQLE_ENGINE_NOT_RUNNING, name ? name : "");
  });
}

void db_string_ping_server(SQLCA *ca, const char *str, int) {
  runRequest(ca, false, [&](SqlcaState &, Connection *) { Registry::instance().ping(ConnParams::parse(str)); });
}

// Calls cb once per engine name until it returns 0. The strings handed over belong to this
// function, so a callback that wants to keep one must copy it.
void db_locate_servers(SQLCA *ca, SQL_LOCATE_CALLBACK cb, void *user) {
  runRequest(ca, false, [&](SqlcaState &, Connection *) {
    if (!cb) return;
    std::vector<std::string> names = Registry::instance().engines();
    for (std::string &n : names) {
      std::string address = "local";
      a_server_address a{0, 0, n.data(), address.data()};
      if (cb(ca, &a, user) == 0) break;
    }
  });
}

// Reads the flag without entering runRequest, which would itself claim the flag or overwrite the
// SQLCA of the running request.
unsigned short db_is_working(SQLCA *ca) {
  if (!validSqlca(ca)) return 0;
  try {
    return Registry::instance().state(ca)->busy.load() ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void db_cancel_request(SQLCA *ca) {
  // Runs beside the request it cancels: it never writes into the SQLCA.
  if (!validSqlca(ca)) return;
  try {
    auto st = Registry::instance().state(ca);
    // The local pointer keeps the connection alive during the cancel, even if the other thread
    // disconnects meanwhile. When no request is running nothing is cancelled.
    if (std::shared_ptr<Connection> c = st->conn; c && st->busy.load()) c->cancel();
  } catch (...) {
  }
}

// Kind 1 gives the engine version and works without a connection; kinds 2 and 3 give the engine
// and database name and need one. That is why the request is opened without needConnection and the
// connection is tested in the switch.
unsigned short db_connection_info(SQLCA *ca, int kind, SQLDA *da) {
  unsigned short delivered = 0;
  runRequest(ca, false, [&](SqlcaState &s, Connection *c) {
    std::string value;
    switch (kind) {
      case 1: value = engineVersion(); break;
      case 2:
      case 3:
        if (!c) fail(s.dropped ? SQLE_CONNECTION_TERMINATED : SQLE_NOT_CONNECTED);
        value = kind == 2 ? c->database().engine : c->database().name;
        break;
      default: fail(SQLE_INVALID_STATEMENT, "unknown connection information kind " + std::to_string(kind));
    }
    if (writeText(da, value)) markTruncated(s.ca);
    // Reached only when nothing above threw, so 1 means that the text was written, possibly cut.
    delivered = 1;
  });
  return delivered;
}

void db_backup(SQLCA *ca, int op, int file, uint32_t page, SQLDA *da) { serveBackup(ca, op, file, page, da); }

// Stores fn directly instead of running a request, so registering triggers no callbacks. The kind
// is the index into the state's array and must be from 0 to 15.
void db_register_a_callback(SQLCA *ca, int kind, SQL_CALLBACK fn) {
  if (!validSqlca(ca)) return;
  try {
    auto st = Registry::instance().state(ca);
    if (kind < 0 || kind >= 16) {
      // While a request is running the SQLCA is its own, so a bad kind is then ignored without a
      // report.
      if (!st->busy.load()) setCode(*st, SQLE_INVALID_STATEMENT, "unknown callback kind " + std::to_string(kind));
      return;
    }
    st->callbacks[kind] = fn;
    if (!st->busy.load()) ca->sqlcode = 0;
  } catch (...) {
  }
}

// Leaves the SQLCA as it is, so it can be called repeatedly after a failure. The buffer is emptied
// first and stays an empty string on an invalid SQLCA or code 0.
void sqlerror_message(SQLCA *ca, char *buffer, int size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  if (!validSqlca(ca)) return;
  try {
    auto st = Registry::instance().state(ca);
    // The full text kept by setCode is used only when it belongs to the current code; if the
    // program has changed sqlcode since, the general message for that code is given.
    std::string msg = st->messageCode == ca->sqlcode && !st->message.empty() ? st->message : messageOf(ca->sqlcode);
    if (ca->sqlcode == 0) msg.clear();
    // One byte is kept for the terminator: a size of 10 gives at most 9 characters.
    const size_t n = std::min(msg.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, msg.data(), n);
    buffer[n] = 0;
  } catch (...) {
  }
}

void sql_needs_quotes(SQLCA *ca, const char *ident) {
  // The answer is the code itself: the needs-quotes warning, or 0 for a name that can stand bare.
  runRequest(ca, false, [&](SqlcaState &s, Connection *) {
    if (needsQuotes(ident)) setWarning(s, SQLE_NEEDS_QUOTES);
  });
}

// The dbpp_ entry points themselves are in Levels.cpp: they pass the calls on
// to these, in the calling convention of interface levels 7 and 8.
#pragma GCC visibility push(hidden)

void dbpp_commit_l7(SQLCA *ca, int) {
  // Cursors are closed after the commit and only if the option asks for it; a commit that throws
  // skips the closing.
  runRequest(ca, true, [&](SqlcaState &, Connection *c) {
    c->commit();
    if (c->options().closeOnEndTrans) c->closeAllCursors();
  });
}

void dbpp_rollback_l7(SQLCA *ca, int) {
  runRequest(ca, true, [&](SqlcaState &, Connection *c) {
    c->rollback();
    if (c->options().closeOnEndTrans) c->closeAllCursors();
  });
}

void dbpp_setoption_l7(SQLCA *ca, int temporary, const char *user, const char *option, SQLDA *da) {
  // The value may arrive as a number or text and is passed on as text; null is refused. A
  // temporary setting takes no account of user, while a stored one passes it along, as an empty
  // name when null.
  runRequest(ca, true, [&](SqlcaState &, Connection *c) {
    const std::string name = text(option, "option name");
    checkDescriptor(da);
    if (da->sqld < 1) fail(SQLE_INVALID_SQLDA, "no option value given");
    Value v = c->resolve(readVar(da->sqlvar[0]));
    std::string value;
    if (v.kind == ValueKind::Int)
      value = std::to_string(v.i);
    else if (v.kind == ValueKind::Real)
      value = formatDouble(v.d);
    else if (v.kind == ValueKind::Null)
      fail(SQLE_INVALID_OPTION_SETTING, "'" + name.substr(0, 128) + "'");
    else
      value = v.s;
    if (temporary)
      c->setOption(name, value);
    else
      c->storeOption(user ? user : "", name, value);
  });
}

void dbpp_getoption_l7(SQLCA *ca, int, const char *, const char *option, SQLDA *da) {
  runRequest(ca, true, [&](SqlcaState &s, Connection *c) {
    const std::string value = c->getOption(text(option, "option name"));
    if (writeText(da, value)) markTruncated(s.ca);
  });
}

void dbpp_prepare_l7(SQLCA *ca, const char *, const char *, int16_t *stmt, const char *sql, SQLDA *descr, int) {
  runRequest(ca, true, [&](SqlcaState &, Connection *c) {
    // Bound before compiling, so a missing number pointer fails early. The number is assigned only
    // in the last step: if compiling or describing throws, the caller's number keeps its value and
    // the new statement is freed.
    int16_t &num = number(stmt);
    std::unique_ptr<Statement> st = c->compile(text(sql, "statement text"));
    if (descr) describeColumns(st->columns(), descr);
    num = c->addStatement(num, std::move(st));
  });
}

void dbpp_describe_l7(SQLCA *ca, const char *, const char *, int16_t *stmt, SQLDA *da, int what) {
  runRequest(ca, true, [&](SqlcaState &s, Connection *c) {
    Statement &st = c->statement(number(stmt));
    // Parameters are described only when bit 2 is set without bit 1; the values 0, 1 and 3 all
    // describe the columns.
    if ((what & 2) && !(what & 1)) {
      describeParams(st.params(), da);
    } else {
      describeColumns(st.columns(), da);
      // SQLCOUNT 0 tells the caller the result set is known only at open.
      setCount(s.ca, st.resultMayVary() ? 0 : 1);
    }
  });
}

void dbpp_describe_names_l7(SQLCA *ca, const char *, const char *, int16_t *stmt, const char *cursor, SQLDA *da, int,
                            int kind) {
  runRequest(ca, true, [&](SqlcaState &s, Connection *c) {
    checkDescriptor(da);
    std::vector<ColumnDesc> cols;
    std::string table;
    // A cursor name takes precedence, and that cursor must be open; otherwise the prepared
    // statement supplies the columns.
    if (cursor) {
      Cursor &cur = c->cursor(cursor);
      if (!cur.isOpen()) fail(SQLE_CURSOR_NOT_OPEN, cursor);
      cols = cur.columns();
      table = cur.tableName();
    } else {
      Statement &st = c->statement(number(stmt));
      cols = st.columns();
      // Finds the one table behind all columns. Columns without a table are skipped: t.a, 1+1, t.b
      // gives t, whereas t.a, u.b clears the name, and an empty name is reported below as not
      // found.
      for (const auto &col : cols) {
        if (col.table.empty()) continue;
        if (table.empty())
          table = col.table;
        else if (table != col.table) {
          table.clear();
          break;
        }
      }
    }
    if (kind == 2) {
      if (table.empty()) return setWarning(s, SQLE_NOTFOUND);
      if (writeText(da, table)) markTruncated(s.ca);
      return;
    }
    // Bounded by sqld, since the variables must already be set up by the caller; names beyond that
    // are left out.
    const size_t n = std::min<size_t>(cols.size(), static_cast<size_t>(da->sqld));
    bool cut = false;
    for (size_t i = 0; i < n; ++i) {
      Cell cell;
      cell.kind = ValueKind::Text;
      cell.p = cols[i].name.data();
      cell.n = static_cast<int>(cols[i].name.size());
      // writeCell stands before the || so that it runs for each column; the other way round, the
      // first cut name would end the writing.
      cut = writeCell(cell, da->sqlvar[i]) || cut;
    }
    if (cut) markTruncated(s.ca);
  });
}

void dbpp_describe_cursor_l7(SQLCA *ca, const char *cursor, SQLDA *da, int) {
  runRequest(ca, true, [&](SqlcaState &, Connection *c) {
    Cursor &cur = c->cursor(text(cursor, "cursor name"));
    if (!cur.isOpen()) fail(SQLE_CURSOR_NOT_OPEN, cursor);
    describeColumns(cur.columns(), da);
  });
}

void dbpp_dropstmt_l7(SQLCA *ca, const char *, const char *, int16_t *stmt) {
  runRequest(ca, true, [&](SqlcaState &, Connection *c) { c->dropStatement(number(stmt)); });
}

void dbpp_execute_into_l7(SQLCA *ca, const char *, const char *, int16_t *stmt, SQLDA *in, SQLDA *out) {
  runRequest(ca, true, [&](SqlcaState &s, Connection *c) {
    Statement &st = c->statement(number(stmt));
    std::vector<Value> values = c->inputValues(in, st);
    if (out) checkDescriptor(out);
    std::vector<Value> results;
    int32_t code = 0;
    // Result values are collected only when the caller gave an output descriptor.
    const int64_t rows = c->execute(st, values, out ? &results : nullptr, &code);
    setCount(s.ca, rows);
    // Returns before any output is written, so the caller's variables keep their old values when
    // no row was found.
    if (code == SQLE_NOTFOUND) return setWarning(s, SQLE_NOTFOUND);
    if (out) {
      bool cut = false;
      for (size_t i = 0; i < results.size() && i < static_cast<size_t>(out->sqld); ++i)
        cut = writeCell(results[i].cell(), out->sqlvar[i]) || cut;
      if (cut) markTruncated(s.ca);
    }
  });
}

void dbpp_execute_imm_l7(SQLCA *ca, const char *sql, int) {
  runRequest(ca, true, [&](SqlcaState &s, Connection *c) {
    std::unique_ptr<Statement> st = c->compile(text(sql, "statement text"));
    int32_t code = 0;
    // Immediate execution has no input descriptor, hence the null; output values are not collected
    // either.
    setCount(s.ca, c->execute(*st, c->inputValues(nullptr, *st), nullptr, &code));
    if (code == SQLE_NOTFOUND) setWarning(s, SQLE_NOTFOUND);  // SELECT ... INTO without a row
  });
}

void dbpp_declare_l7(SQLCA *ca, const char *cursor, const char *, const char *, int16_t *stmt, int opts) {
  runRequest(ca, true,
             [&](SqlcaState &, Connection *c) { c->declareCursor(text(cursor, "cursor name"), number(stmt), opts); });
}

void dbpp_open_l7(SQLCA *ca, const char *cursor, const char *, const char *, int16_t *stmt, SQLDA *in, void *,
                  int isolation, int opts) {
  runRequest(ca, true, [&](SqlcaState &s, Connection *c) {
    const std::string name = text(cursor, "cursor name");
    Cursor *cur;
    // Opening an undeclared cursor declares it on the spot from stmt and opts. For a cursor
    // already declared, stmt is not looked at and the number it was declared with counts.
    try {
      cur = &c->cursor(name);
    } catch (const SqlError &) {
      cur = &c->declareCursor(name, number(stmt), opts);
    }
    Statement &st = c->statement(cur->statementNumber());
    std::vector<Value> values = c->inputValues(in, st);
    // The level is looked at only if opts carries the flag, and it is checked before the cursor is
    // opened.
    if ((opts & kOpenIsolation) && (isolation < 0 || isolation > 3))
      fail(SQLE_INVALID_OPTION_SETTING, "isolation level " + std::to_string(isolation));
    // A cursor opened at repeatable read or above keeps the transaction's snapshot.
    if ((opts & kOpenIsolation) && isolation >= 2) c->beginReadTransaction();
    setCount(s.ca, cur->open(st, values, opts));
    // The procedure has already run to its end, so the count from open is replaced by 0 and the
    // completion is reported as a warning.
    if (cur->procedureCompleted()) {
      setCount(s.ca, 0);
      setWarning(s, SQLE_PROCEDURE_COMPLETE);
    }
  });
}

void dbpp_fetch_l7(SQLCA *ca, const char *cursor, int kind, int32_t offset, SQLDA *da, void *, int opts) {
  runRequest(ca, true, [&](SqlcaState &s, Connection *c) {
    int32_t rows = 0;
    bool cut = false;
    // A plain fetch is an array fetch of one row; dbpp_fetch_array_l7 differs only in passing its
    // count.
    int32_t code = c->cursor(text(cursor, "cursor name")).fetch(kind, offset, da, 1, opts, rows, cut);
    setCount(s.ca, rows);
    if (code) setWarning(s, code);
    if (cut) markTruncated(s.ca);
  });
}

void dbpp_fetch_array_l7(SQLCA *ca, const char *cursor, int kind, int32_t offset, SQLDA *da, void *, int opts,
                         uint16_t count) {
  runRequest(ca, true, [&](SqlcaState &s, Connection *c) {
    int32_t rows = 0;
    bool cut = false;
    int32_t code = c->cursor(text(cursor, "cursor name")).fetch(kind, offset, da, count, opts, rows, cut);
    // The count is set whether or not a code came back, so the caller can read the rows delivered
    // along with a warning.
    setCount(s.ca, rows);
    if (code) setWarning(s, code);
    if (cut) markTruncated(s.ca);
  });
}

void dbpp_get_data_l7(SQLCA *ca, const char *cursor, int column, int32_t offset, SQLDA *da, int) {
  runRequest(ca, true, [&](SqlcaState &s, Connection *c) {
    // Callers count columns from 1, getData from 0: column 1 becomes index 0.
    int32_t code = c->cursor(text(cursor, "cursor name")).getData(column - 1, offset, da);
    if (code) setWarning(s, code);
  });
}

void dbpp_put_into_l7(SQLCA *ca, const char *cursor, SQLDA *values, SQLDA *into) {
  runRequest(ca, true, [&](SqlcaState &s, Connection *c) {
    int32_t rows = 0;
    bool cut = false;
    int32_t code = c->cursor(text(cursor, "cursor name")).putInto(values, into, rows, cut);
    setCount(s.ca, rows);
    if (code) setWarning(s, code);
    if (cut) markTruncated(s.ca);
  });
}

void dbpp_update_l7(SQLCA *ca, const char *cursor, SQLDA *da) {
  runRequest(ca, true, [&](SqlcaState &s, Connection *c) {
    c->cursor(text(cursor, "cursor name")).update(da);
    // Reached only if update did not throw, so the count of 1 stands for the row just changed.
    setCount(s.ca, 1);
  });
}

void dbpp_delete_l7(SQLCA *ca, const char *cursor, const char *, int) {
  runRequest(ca, true, [&](SqlcaState &s, Connection *c) {
    c->cursor(text(cursor, "cursor name")).remove();
    setCount(s.ca, 1);
  });
}

void dbpp_resume_l7(SQLCA *ca, const char *cursor) {
  runRequest(ca, true, [&](SqlcaState &s, Connection *c) {
    int64_t count = 0;
    // A false result means there is no further result set; the count then stays at the 0 set by
    // the reset.
    if (!c->cursor(text(cursor, "cursor name")).resume(count)) return setWarning(s, SQLE_PROCEDURE_COMPLETE);
    setCount(s.ca, count);
  });
}

void dbpp_close_l7(SQLCA *ca, const char *cursor) {
  runRequest(ca, true, [&](SqlcaState &, Connection *c) {
    Cursor &cur = c->cursor(text(cursor, "cursor name"));
    // Closing a cursor that is not open is reported as an error, not ignored.
    if (!cur.isOpen()) fail(SQLE_CURSOR_NOT_OPEN, cursor);
    cur.close();
  });
}

void dbpp_explain_l7(SQLCA *ca, const char *cursor, void *reserved, SQLDA *da) {
  serveExplain(ca, cursor, reserved, da);
}

#pragma GCC visibility pop

}  // extern "C"
