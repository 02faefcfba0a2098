/* Engine.cpp: starting and stopping engines and databases, connecting. */
#include "dblib/Engine.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "dblib/Authorization.h"
#include "dblib/CreateDatabase.h"
#include "dblib/Errors.h"
#include "dblib/SqliteError.h"
#include "dblib/SqliteConnection.h"
#include "dblib/Statement.h"
#include "dblib/Users.h"

namespace dblib {
namespace {

// Keeps the process-wide table of named engines, the databases they run and the state held per
// SQLCA, and carries out start, stop, connect and disconnect on it. A start resolves the file to
// its canonical path, checks it through a short-lived SQLite handle and only then enters it in the
// maps. A connect picks or starts an engine and a database, opens its own handle, logs on and
// joins the database's list. A stop drops connections under the mutex but runs their callbacks
// after releasing it. Failures leave as exceptions thrown by fail.
std::string canonical(const std::string &file) {
  struct stat sb;
  if (file.empty() || ::stat(file.c_str(), &sb) != 0) fail(SQLE_DATABASE_NOT_FOUND, "no database file '" + file + "'");
  if (!S_ISREG(sb.st_mode)) fail(SQLE_UNABLE_TO_START_DATABASE, "'" + file + "' is not a file");
  char buf[PATH_MAX];
  if (!::realpath(file.c_str(), buf)) fail(SQLE_DATABASE_NOT_FOUND, "no database file '" + file + "'");
  return buf;
}

constexpr int kLogonWaitMs = 5000;  // a busy file is waited for as long as a lock is

/* Checks that the file is a database of this engine, puts it in WAL mode and
 * brings an older one up to date. A busy file is waited for, not taken for
 * a foreign one. */
void checkDatabaseFile(const std::string &path) {
  // sqlite3_open_v2 can hand back a handle even when it fails, so a failed open also runs on to
  // sqlite3_close; the steps in between are skipped by testing rc.
  sqlite3 *db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) {
    hardenHandle(db);
    sqlite3_busy_timeout(db, kLogonWaitMs);
    rc = checkEngineDatabase(db);
  }
  if (rc == SQLITE_OK) {
    EngineSql engine(db);
    // WAL mode is recorded in the database file itself, so handles opened on it later find it
    // already set.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    rc = upgradeDatabase(db);
    if (rc != SQLITE_OK) {
      try {
        throwSqlite(db, rc);
      } catch (...) {
        sqlite3_close(db);
        throw;
      }
    }
  }
  sqlite3_close(db);
  // An extended result code keeps its primary code in the low byte: 517 & 0xff is 5, SQLITE_BUSY.
  // Masking therefore sends each variant of a code down the same branch, and a file still locked
  // after the wait becomes SQLE_LOCKED, not a foreign file.
  if (rc == SQLITE_NOTFOUND || (rc & 0xff) == SQLITE_NOTADB || rc == SQLITE_CANTOPEN)
    fail(SQLE_UNABLE_TO_START_DATABASE, "'" + path + "' is not a database of this engine");
  if (rc != SQLITE_OK)
    fail((rc & 0xff) == SQLITE_BUSY ? SQLE_LOCKED : SQLE_UNABLE_TO_START_DATABASE,
         "'" + path + "' cannot be read: " + sqlite3_errstr(rc));
}

}  // namespace

// sqlite3_libversion names the SQLite library linked at run time, which can differ from the header
// compiled against.
std::string engineVersion() { return std::string("7.0.4 Quorbase embedded engine, SQLite ") + sqlite3_libversion(); }

// The one registry is built on the first call; C++ lets a single thread run that initialization
// while others wait.
Registry &Registry::instance() {
  static Registry r;
  return r;
}

// The key is the address of the SQLCA. Without a call to forget, a later SQLCA at the same address
// would be given the old state.
std::shared_ptr<SqlcaState> Registry::state(SQLCA *ca) {
  std::lock_guard<std::mutex> lock(mu_);
  auto &s = states_[ca];
  if (!s) {
    s = std::make_shared<SqlcaState>();
    s->ca = ca;
  }
  return s;
}

void Registry::forget(SQLCA *ca) {
  // Holding the state here keeps the erase from destroying it under mu_; s goes out of scope after
  // the inner block has released the lock, so whatever the state owns is released outside it.
  std::shared_ptr<SqlcaState> s;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = states_.find(ca);
    if (it == states_.end()) return;
    s = it->second;
    states_.erase(it);
  }
}

// The caller holds mu_, as for the other methods ending in Locked. An unknown name gives a null
// pointer, not an error.
std::shared_ptr<Engine> Registry::findEngineLocked(const std::string &name) {
  auto it = engines_.find(name);
  return it == engines_.end() ? nullptr : it->second;
}

// Tries the engine named by eng, then one named after the database file, then the only one
// running. A name given in eng is binding: if it is not running the result is null, with no
// fallback.
std::shared_ptr<Engine> Registry::defaultEngineLocked(const ConnParams &p) {
  const std::string eng = p.get("eng");
  if (!eng.empty()) return findEngineLocked(eng);
  if (p.has("dbf") && !p.get("dbf").empty()) {
    if (auto e = findEngineLocked(fileStem(p.get("dbf")))) return e;
  }
  if (engines_.size() == 1) return engines_.begin()->second;
  return nullptr;
}

std::shared_ptr<Database> Registry::startDatabaseLocked(Engine &e, const std::string &file, const std::string &name) {
  const std::string path = canonical(file);
  const std::string dbn = name.empty() ? fileStem(file) : name;
  if (dbn.empty()) fail(SQLE_UNABLE_TO_START_DATABASE, "no database name");
  // Both the name and the canonical path must be new within this engine. Comparing canonical paths
  // catches the same file reached through a link or a relative path.
  if (e.databases.count(dbn)) fail(SQLE_DATABASE_NAME_NOT_UNIQUE, dbn);
  for (const auto &kv : e.databases)
    if (kv.second->file == path) fail(SQLE_DATABASE_FILE_IN_USE, "running as '" + kv.first + "'");
  checkDatabaseFile(path);
  auto d = std::make_shared<Database>();
  d->name = dbn;
  d->file = path;
  d->engine = e.name;
  // Entered only after checkDatabaseFile has returned, so a file that is refused leaves the
  // engine's map as it was.
  e.databases[dbn] = d;
  return d;
}

void Registry::startEngine(const ConnParams &p) {
  const std::string dbf = p.get("dbf");
  const std::string name = p.get("eng", fileStem(dbf));
  if (name.empty()) fail(SQLE_UNABLE_TO_START_DATABASE_SERVER, "no engine name (eng=) or database file (dbf=)");
  std::lock_guard<std::mutex> lock(mu_);
  if (engines_.count(name)) fail(SQLE_ENGINE_ALREADY_RUNNING, name);
  auto e = std::make_shared<Engine>();
  e->name = name;
  // The database starts before the engine enters engines_; if that throws, no engine without its
  // database stays behind.
  if (!dbf.empty()) startDatabaseLocked(*e, dbf, p.get("dbn"));
  engines_[name] = e;
}

void Registry::startDatabase(const ConnParams &p) {
  const std::string dbf = p.get("dbf");
  if (dbf.empty()) fail(SQLE_UNABLE_TO_START_DATABASE, "no database file (dbf=)");
  std::lock_guard<std::mutex> lock(mu_);
  // With no eng the choice must be unambiguous: exactly one engine running. With two and no name,
  // e is null and the call fails.
  std::shared_ptr<Engine> e = p.get("eng").empty() ? (engines_.size() == 1 ? engines_.begin()->second : nullptr)
                                                   : findEngineLocked(p.get("eng"));
  if (!e) fail(SQLE_ENGINE_NOT_RUNNING, p.get("eng"));
  startDatabaseLocked(*e, dbf, p.get("dbn"));
}

// Expired entries are skipped. The returned pointers keep the SQLCA states alive until
// notifyDropped has used them, even if forget runs in between.
std::vector<std::shared_ptr<SqlcaState>> Registry::dropLocked(Database &d) {
  std::vector<std::shared_ptr<SqlcaState>> out;
  for (auto &w : d.connections) {
    auto c = w.lock();
    if (!c) continue;
    c->drop();
    auto it = states_.find(c->sqlca());
    if (it != states_.end()) out.push_back(it->second);
  }
  d.connections.clear();
  return out;
}

// Must run without mu_: the mutex is not recursive, so a callback that called back into the
// registry would otherwise block on its own thread.
void Registry::notifyDropped(const std::vector<std::shared_ptr<SqlcaState>> &states) {
  for (const auto &s : states) {
    std::shared_ptr<Connection> c = s->conn;
    if (!c) continue;
    std::string name = c->name().empty() ? c->database().name : c->name();
    if (auto fn = s->callbacks[DB_CALLBACK_CONN_DROPPED]) {
      // The callback takes a char pointer it may write to, so it gets a zero-terminated copy of
      // the name.
      std::vector<char> text(name.begin(), name.end());
      text.push_back(0);
      reinterpret_cast<void (*)(SQLCA *, char *)>(fn)(s->ca, text.data());
    }
    // Remembered apart from conn, which may be reset on the next line, so that disconnect can
    // still report the connection as terminated.
    s->dropped = true;
    // A request still running on it closes it when it ends.
    if (!s->busy.load()) s->conn.reset();
  }
}

void Registry::stopEngine(const ConnParams &p) {
  std::vector<std::shared_ptr<SqlcaState>> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::shared_ptr<Engine> e = defaultEngineLocked(p);
    if (!e) fail(SQLE_ENGINE_NOT_RUNNING, p.get("eng"));
    for (auto &kv : e->databases) {
      auto d = dropLocked(*kv.second);
      dropped.insert(dropped.end(), d.begin(), d.end());
    }
    // The local e still owns the engine here, so its name stays valid as the key while the map
    // entry goes.
    engines_.erase(e->name);
  }
  notifyDropped(dropped);
}

void Registry::stopDatabase(const ConnParams &p) {
  std::vector<std::shared_ptr<SqlcaState>> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::shared_ptr<Engine> e = defaultEngineLocked(p);
    if (!e) fail(SQLE_ENGINE_NOT_RUNNING, p.get("eng"));
    const std::string dbn = p.get("dbn", fileStem(p.get("dbf")));
    auto it = e->databases.find(dbn);
    if (it == e->databases.end()) fail(SQLE_DATABASE_NOT_FOUND, dbn);
    dropped = dropLocked(*it->second);
    e->databases.erase(it);
  }
  notifyDropped(dropped);
}

// An empty name asks whether any engine is running at all.
bool Registry::findEngine(const std::string &name) {
  std::lock_guard<std::mutex> lock(mu_);
  if (name.empty()) return !engines_.empty();
  return engines_.count(name) != 0;
}

// Answers by returning or throwing: a plain return means the engine, and the database if dbn was
// given, is running.
void Registry::ping(const ConnParams &p) {
  std::lock_guard<std::mutex> lock(mu_);
  std::shared_ptr<Engine> e = defaultEngineLocked(p);
  if (!e) fail(SQLE_ENGINE_NOT_RUNNING, p.get("eng"));
  const std::string dbn = p.get("dbn");
  if (!dbn.empty() && !e->databases.count(dbn)) fail(SQLE_DATABASE_NOT_FOUND, dbn);
}

std::vector<std::string> Registry::engines() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  for (const auto &kv : engines_) out.push_back(kv.first);
  return out;
}

void Registry::connect(SqlcaState &state, const ConnParams &p) {
  if (wantsUtilityDatabase(p)) return connectUtility(state, p);
  if (state.conn) {
    if (!state.conn->dropped()) fail(SQLE_ALREADY_CONNECTED, "the SQLCA is already connected");
    // A connection dropped by a stop still sits in the state; it is let go here so the same SQLCA
    // can connect again.
    state.conn.reset();
  }
  const std::string eng = p.get("eng"), dbf = p.get("dbf"), dbn = p.get("dbn");
  std::shared_ptr<Engine> e;
  std::shared_ptr<Database> d;
  bool newEngine = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The most specific parameter decides: engine name, then file, then database name, then the
    // only engine running. The loops do not stop at a hit, so with several matches the last one in
    // map order is taken.
    if (!eng.empty()) {
      e = findEngineLocked(eng);
    } else if (!dbf.empty()) {
      const std::string path = canonical(dbf);
      for (const auto &ek : engines_)
        for (const auto &dk : ek.second->databases)
          if (dk.second->file == path && (dbn.empty() || strcasecmp(dbn.c_str(), dk.first.c_str()) == 0)) e = ek.second;
      if (!e) e = findEngineLocked(fileStem(dbf));
    } else if (!dbn.empty()) {
      for (const auto &ek : engines_)
        if (ek.second->databases.count(dbn)) e = ek.second;
    } else if (engines_.size() == 1) {
      e = engines_.begin()->second;
    }
    if (!e) {
      // An embedded engine starts itself when the connection names its file.
      if (dbf.empty()) fail(SQLE_ENGINE_NOT_RUNNING, eng);
      // The new engine stays out of engines_ until its database has started; a throw before that
      // simply discards it.
      e = std::make_shared<Engine>();
      e->name = eng.empty() ? fileStem(dbf) : eng;
      e->autoStop = true;
      newEngine = true;
    }
    if (!dbn.empty()) {
      auto it = e->databases.find(dbn);
      if (it != e->databases.end()) d = it->second;
      // The name runs another file: connecting would write into the wrong database.
      if (d && !dbf.empty() && d->file != canonical(dbf)) fail(SQLE_DATABASE_NAME_NOT_UNIQUE, dbn);
    }
    if (!d && !dbf.empty()) {
      const std::string path = canonical(dbf);
      for (const auto &dk : e->databases)
        if (dk.second->file == path) d = dk.second;
    }
    // With neither name nor file given, a database is chosen only when the engine runs exactly
    // one.
    if (!d && dbn.empty() && dbf.empty() && e->databases.size() == 1) d = e->databases.begin()->second;
    if (!d) {
      if (dbf.empty()) fail(SQLE_DATABASE_NOT_FOUND, dbn);
      d = startDatabaseLocked(*e, dbf, dbn);
      d->autoStop = true;
    }
    if (newEngine) engines_[e->name] = e;
  }
  // Takes back what this connect started. Both tests are made afresh under the lock, because
  // another thread may have joined the database since it was released.
  auto undoStart = [&]() {
    std::lock_guard<std::mutex> lock(mu_);
    if (d->autoStop && d->connections.empty()) e->databases.erase(d->name);
    if (e->autoStop && e->databases.empty()) engines_.erase(e->name);
  };
  sqlite3 *db = nullptr;
  // One request at a time runs on a connection (the SQLCA is busy meanwhile), so
  // SQLite need not lock around every call; sqlite3_interrupt stays safe to call.
  if (sqlite3_open_v2(d->file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    undoStart();
    fail(SQLE_UNABLE_TO_START_DATABASE, d->name);
  }
  // Logon failures now carry extended codes, which is why rc is masked before it is compared with
  // SQLITE_BUSY below.
  sqlite3_extended_result_codes(db, 1);
  hardenHandle(db);
  sqlite3_busy_timeout(db, kLogonWaitMs);
  const LogonResult who = logon(db, p.get("uid"), p.get("pwd"));
  if (who.kind != LogonResult::Ok) {
    const int rc = who.rc;
    const std::string why = rc ? sqlite3_errstr(rc) : "";
    sqlite3_close(db);
    undoStart();
    // Only a wrong user or password is -103; a file that could not be read says so.
    if (who.kind == LogonResult::Refused) fail(SQLE_INVALID_LOGON);
    fail((rc & 0xff) == SQLITE_BUSY ? SQLE_LOCKED : SQLE_UNABLE_TO_START_DATABASE,
         "the user table cannot be read: " + why);
  }
  auto conn = std::make_shared<SqliteConnection>(state, d, db, p.get("uid"), p.get("con"));
  conn->setIdentity(who.userId, who.dba);
  conn->setDebug(p.flag("debug"));
  conn->loadStoredOptions();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The list holds weak pointers, so it does not keep the connection alive; the state's conn
    // does.
    d->connections.push_back(conn);
  }
  state.conn = conn;
  state.dropped = false;
  conn->fireDebug("Connected to database " + d->name + " on engine " + e->name + " as " + conn->user());
}

void Registry::disconnect(SqlcaState &state) {
  std::shared_ptr<Connection> c = std::move(state.conn);
  state.conn.reset();
  if (!c) {
    // The first disconnect after a drop reports -308; clearing the flag makes the next one report
    // -101, not connected.
    const bool wasDropped = state.dropped;
    state.dropped = false;
    fail(wasDropped ? SQLE_CONNECTION_TERMINATED : SQLE_NOT_CONNECTED);
  }
  const bool wasDropped = c->dropped();
  c->fireDebug("Disconnected");
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto e = findEngineLocked(c->database().engine);
    auto &list = c->database().connections;
    // Expired entries go too, otherwise they would keep the list from becoming empty and the
    // database from stopping by itself.
    std::erase_if(list, [&](const std::weak_ptr<Connection> &w) {
      auto s = w.lock();
      return !s || s == c;
    });
    // A dropped connection's database has already left the map. Erasing by name could then hit a
    // newer database started under that name, so wasDropped bars it.
    if (e && !wasDropped && list.empty() && c->database().autoStop) {
      e->databases.erase(c->database().name);
      if (e->autoStop && e->databases.empty()) engines_.erase(e->name);
    }
  }
  // Thrown last, so that the list is tidied even when the caller gets an error.
  if (wasDropped) fail(SQLE_CONNECTION_TERMINATED);
}

}  // namespace dblib
