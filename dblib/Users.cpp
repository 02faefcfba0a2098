/* Users.cpp: database creation, password checks and authorities. */
#include "dblib/Users.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "dblib/Authorization.h"
#include "dblib/Errors.h"
#include "dblib/SqliteError.h"

namespace dblib {
namespace {

// Creates database files with the engine's tables and manages the users in them: passwords, logon
// and DBA authority. A password goes through derive when storeUser saves it and again in logon,
// which compares the two hashes, so only salt, hash and iteration count reach the file. The rowid
// of a user's row links it to the authority table, so authority checks take a number, not a name.
// The functions share no state but the sqlite3 handle, and those working on a caller's handle set
// up an EngineSql before they prepare a statement.
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// storeUser refuses a count below this and logon treats a row below it as no user at all, so
// raising it locks out users with smaller stored counts.
constexpr int kMinIterations = 1000;

// out must hold kHashBytes bytes and is usable only when this returns true. The salt length is a
// parameter because logon passes the length found in the row.
bool derive(const std::string &password, const unsigned char *salt, int saltLen, int iterations, unsigned char *out) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, saltLen, iterations, EVP_sha256(),
                           kHashBytes, out) == 1;
}

// Runs the statements in order and stops at the first failure; earlier ones stay in effect, so a
// BEGIN among them leaves a transaction open.
bool exec(sqlite3 *db, const std::string &sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Shared by createDatabase and upgradeDatabase so that both make the same table. The primary key
// is what lets INSERT OR IGNORE skip an authority the user already has.
std::string authorityDdl() {
  return std::string("CREATE TABLE IF NOT EXISTS main.") + kAuthorityTable +
         " (user_id INTEGER NOT NULL, authority TEXT NOT NULL COLLATE NOCASE, PRIMARY KEY (user_id, authority))";
}

}  // namespace

int databaseIterations(sqlite3 *db) {
  EngineSql engine(db);
  Stmt s;
  // Every password of a database costs the same, so timing tells no user from another.
  std::string sql = std::string("SELECT iterations FROM main.") + kUserTable + " ORDER BY rowid LIMIT 1";
  int n = kDefaultIterations;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.st, nullptr) == SQLITE_OK && sqlite3_step(s.st) == SQLITE_ROW)
    n = sqlite3_column_int(s.st, 0);
  // A missing table, an empty one or a failed read leaves the default in n. A stored 500 also
  // gives 210000, while 1000 is kept.
  return n < kMinIterations ? kDefaultIterations : n;
}

bool storeUser(sqlite3 *db, const std::string &user, const std::string &password, int iterations) {
  // Zero is replaced before the range check, so it passes, while 999 or a negative count is
  // refused.
  if (iterations == 0) iterations = databaseIterations(db);
  if (user.empty() || iterations < kMinIterations) return false;
  unsigned char salt[kSaltBytes];
  unsigned char hash[kHashBytes];
  // Each call draws a new salt, so equal passwords of two users do not give equal hashes.
  if (RAND_bytes(salt, kSaltBytes) != 1) return false;
  if (!derive(password, salt, kSaltBytes, iterations, hash)) return false;
  EngineSql engine(db);
  Stmt s;
  // An upsert keeps the user's row, and with it the user's identity.
  std::string sql = std::string("INSERT INTO main.") + kUserTable +
                    " (name, salt, hash, iterations) VALUES (?, ?, ?, ?) ON CONFLICT (name) DO UPDATE SET"
                    " salt = excluded.salt, hash = excluded.hash, iterations = excluded.iterations";
  bool ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &s.st, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_text(s.st, 1, user.data(), static_cast<int>(user.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(s.st, 2, salt, kSaltBytes, SQLITE_TRANSIENT);
    sqlite3_bind_blob(s.st, 3, hash, kHashBytes, SQLITE_TRANSIENT);
    sqlite3_bind_int(s.st, 4, iterations);
    ok = sqlite3_step(s.st) == SQLITE_DONE;
  }
  OPENSSL_cleanse(hash, sizeof hash);
  return ok;
}

std::string createDatabase(const std::string &path, const std::string &user, const std::string &password,
                           int iterations) {
  if (path.empty()) return "no database file given";
  if (user.empty()) return "the user name is empty";
  struct stat sb;
  // The failure path at the end deletes the file at path, so an existing one must be turned away
  // before anything is opened.
  if (::stat(path.c_str(), &sb) == 0) return "the file already exists: " + path;
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, nullptr) !=
      SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails; it carries the message and still
    // has to be closed.
    std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return "cannot create " + path + ": " + why;
  }
  hardenHandle(db);
  std::string err;
  // The BEGIN stays open after this script: the first user and the DBA row are written in the same
  // transaction, which COMMIT ends. NOCASE on name makes Anna and anna one user.
  std::string ddl = std::string("BEGIN; CREATE TABLE ") + kUserTable +
                    " (name TEXT PRIMARY KEY COLLATE NOCASE, salt BLOB NOT NULL, hash BLOB NOT NULL,"
                    " iterations INTEGER NOT NULL);"
                    " CREATE TABLE " +
                    kInfoTable +
                    " (key TEXT PRIMARY KEY, value TEXT);"
                    " INSERT INTO " +
                    kInfoTable + " VALUES ('format', '1');" + authorityDdl() + ";";
  // Each step runs only if the ones before it succeeded. WAL comes first because the journal mode
  // cannot change into WAL inside a transaction. The authority insert copies every user, which at
  // this point is just the first one.
  if (iterations < kMinIterations)
    err = "the iteration count must be at least 1000";
  else if (!exec(db, "PRAGMA journal_mode=WAL") || !exec(db, ddl))
    err = sqlite3_errmsg(db);
  else if (!storeUser(db, user, password, iterations))
    err = "cannot store the first user";
  else if (!exec(db, std::string("INSERT INTO ") + kAuthorityTable + " SELECT rowid, 'DBA' FROM " + kUserTable))
    err = sqlite3_errmsg(db);
  else if (!exec(db, "COMMIT"))
    err = sqlite3_errmsg(db);
  // Closing rolls back an unfinished transaction and releases the file before it is removed. err
  // already holds its own copy of the message, which belonged to the handle.
  sqlite3_close(db);
  if (!err.empty()) {
    std::remove(path.c_str());
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
  }
  return err;
}

int checkEngineDatabase(sqlite3 *db) {
  EngineSql engine(db);
  Stmt s;
  std::string sql = std::string("SELECT value FROM main.") + kInfoTable + " WHERE key = 'format'";
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s.st, nullptr);
  // The low byte is the primary code: an extended 517 becomes 5, SQLITE_BUSY. SQLITE_ERROR is too
  // general by itself, so the message text decides whether the table is missing.
  if (rc != SQLITE_OK) {
    // A file that is no SQLite database, or one without the engine's tables.
    const int primary = rc & 0xff;
    if (primary == SQLITE_NOTADB || (primary == SQLITE_ERROR && std::strstr(sqlite3_errmsg(db), "no such table")))
      return SQLITE_NOTFOUND;
    return rc;
  }
  rc = sqlite3_step(s.st);
  if (rc == SQLITE_ROW) return SQLITE_OK;
  // A table without the format row also counts as a foreign database.
  if (rc == SQLITE_DONE || (rc & 0xff) == SQLITE_NOTADB) return SQLITE_NOTFOUND;
  return rc;
}

// A busy or unreadable file gives false too; checkEngineDatabase tells these cases apart.
bool isEngineDatabase(sqlite3 *db) { return checkEngineDatabase(db) == SQLITE_OK; }

// Call it outside a transaction, since it begins its own. If the authority table exists, it
// returns without writing.
int upgradeDatabase(sqlite3 *db) {
  EngineSql engine(db);
  Stmt probe;
  std::string sql = std::string("SELECT 1 FROM main.sqlite_master WHERE name = '") + kAuthorityTable + "'";
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &probe.st, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(probe.st);
  if (rc == SQLITE_ROW) return SQLITE_OK;
  if (rc != SQLITE_DONE) return rc;
  sqlite3_finalize(probe.st);
  probe.st = nullptr;
  // The older engine took the first user and a user named dba as DBA.
  sql = "BEGIN IMMEDIATE; " + authorityDdl() + "; INSERT OR IGNORE INTO " + kAuthorityTable +
        " SELECT rowid, 'DBA' FROM " + kUserTable + " WHERE rowid = (SELECT min(rowid) FROM " + kUserTable +
        ") OR name = 'dba'; COMMIT";
  // With users 1 anna, 2 DBA and 3 bob, numbers 1 and 2 become DBA, because name compares without
  // case.
  rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  // Autocommit is off only while a transaction is open, so a failed BEGIN needs no rollback. rc
  // keeps the first error.
  if (rc != SQLITE_OK && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return rc;
}

LogonResult logon(sqlite3 *db, const std::string &user, const std::string &password) {
  LogonResult r;
  EngineSql engine(db);
  // Placeholders of the usual sizes, so that derive has input when no row is found.
  std::vector<unsigned char> salt(kSaltBytes, 0), stored(kHashBytes, 0);
  int iterations = 0;
  bool found = false;
  {
    Stmt s;
    std::string sql = std::string("SELECT salt, hash, iterations, rowid FROM main.") + kUserTable + " WHERE name = ?";
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s.st, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_text(s.st, 1, user.data(), static_cast<int>(user.size()), SQLITE_TRANSIENT);
      rc = sqlite3_step(s.st);
      // A row with a wrong hash length, an empty salt or too low a count is handled like an
      // unknown user.
      if (rc == SQLITE_ROW && sqlite3_column_bytes(s.st, 1) == kHashBytes && sqlite3_column_bytes(s.st, 0) > 0 &&
          sqlite3_column_int(s.st, 2) >= kMinIterations) {
        // Column pointers die with the statement, so the bytes are copied.
        const auto *sp = static_cast<const unsigned char *>(sqlite3_column_blob(s.st, 0));
        salt.assign(sp, sp + sqlite3_column_bytes(s.st, 0));
        const auto *h = static_cast<const unsigned char *>(sqlite3_column_blob(s.st, 1));
        stored.assign(h, h + kHashBytes);
        iterations = sqlite3_column_int(s.st, 2);
        r.userId = sqlite3_column_int(s.st, 3);
        found = true;
      }
    }
    // A busy or unreadable database must not look like a wrong password.
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
      r.kind = LogonResult::Failed;
      r.rc = rc;
      return r;
    }
  }
  // An unknown user costs the work of a known one, so timing does not tell names apart.
  if (!found) iterations = databaseIterations(db);
  unsigned char hash[kHashBytes];
  bool derived = derive(password, salt.data(), static_cast<int>(salt.size()), iterations, hash);
  bool same = derived && CRYPTO_memcmp(hash, stored.data(), kHashBytes) == 0;
  OPENSSL_cleanse(hash, sizeof hash);
  // found is tested as well, since without a row the comparison used only placeholders. userId was
  // set before the password was checked and is cleared here.
  if (!found || !same) {
    r.userId = 0;
    return r;
  }
  r.kind = LogonResult::Ok;
  r.dba = userIsDba(db, r.userId);
  return r;
}

bool verifyUser(sqlite3 *db, const std::string &user, const std::string &password) {
  return logon(db, user, password).kind == LogonResult::Ok;
}

int userNumber(sqlite3 *db, const std::string &user) {
  EngineSql engine(db);
  Stmt s;
  int id = 0;
  std::string sql = std::string("SELECT rowid FROM main.") + kUserTable + " WHERE name = ?1";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.st, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(s.st, 1, user.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.st) == SQLITE_ROW) id = sqlite3_column_int(s.st, 0);
  }
  return id;
}

// The return value says whether the answer is known, dba what it is. Number 0, userNumber's result
// for no user, is a known no.
bool readUserIsDba(sqlite3 *db, int userId, bool &dba) {
  dba = false;
  if (userId <= 0) return true;
  EngineSql engine(db);
  Stmt s;
  std::string sql = std::string("SELECT 1 FROM main.") + kAuthorityTable + " WHERE user_id = ?1 AND authority = 'DBA'";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.st, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_int(s.st, 1, userId);
  const int rc = sqlite3_step(s.st);
  dba = rc == SQLITE_ROW;
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool userIsDba(sqlite3 *db, int userId) {
  bool dba = false;
  return readUserIsDba(db, userId, dba) && dba;
}

int setDbaAuthority(sqlite3 *db, const std::string &user, bool grant, std::string &why) {
  const int id = userNumber(db, user);
  if (id == 0) {
    why = "User ID '" + user.substr(0, 128) + "' does not exist";
    return SQLE_PERMISSION_DENIED;
  }
  EngineSql engine(db);
  std::string sql;
  if (grant) {
    sql = std::string("INSERT OR IGNORE INTO main.") + kAuthorityTable + " VALUES (?1, 'DBA')";
  } else {
    // The last DBA keeps the authority: a database nobody can administer is lost.
    sql = std::string("DELETE FROM main.") + kAuthorityTable + " WHERE user_id = ?1 AND authority = 'DBA' AND" +
          " (SELECT count(*) FROM main." + kAuthorityTable + " WHERE authority = 'DBA') > 1";
  }
  Stmt s;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s.st, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int(s.st, 1, id);
    rc = sqlite3_step(s.st);
  }
  if (rc != SQLITE_DONE) {
    why = sqlite3_errmsg(db);
    return SQLE_ERROR;
  }
  // No deleted row means either that the user was not DBA, which is success, or that the guard
  // held; userIsDba separates the two.
  if (!grant && sqlite3_changes(db) == 0 && userIsDba(db, id)) {
    why = "the last DBA cannot lose the authority";
    return SQLE_PERMISSION_DENIED;
  }
  return 0;
}

}  // namespace dblib
