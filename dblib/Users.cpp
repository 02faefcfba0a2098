/* Users.cpp: database creation and password checks. */
#include "dblib/Users.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace dblib {
namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

bool derive(const std::string &password, const unsigned char *salt, int saltLen, int iterations,
            unsigned char *out) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, saltLen, iterations,
                           EVP_sha256(), kHashBytes, out) == 1;
}

bool exec(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

}  // namespace

bool storeUser(sqlite3 *db, const std::string &user, const std::string &password, int iterations) {
  if (user.empty() || iterations < 1000) return false;
  unsigned char salt[kSaltBytes];
  unsigned char hash[kHashBytes];
  if (RAND_bytes(salt, kSaltBytes) != 1) return false;
  if (!derive(password, salt, kSaltBytes, iterations, hash)) return false;
  sqlite3_stmt *st = nullptr;
  std::string sql = std::string("INSERT OR REPLACE INTO ") + kUserTable +
                    " (name, salt, hash, iterations) VALUES (?, ?, ?, ?)";
  bool ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_text(st, 1, user.data(), static_cast<int>(user.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 2, salt, kSaltBytes, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 3, hash, kHashBytes, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 4, iterations);
    ok = sqlite3_step(st) == SQLITE_DONE;
  }
  sqlite3_finalize(st);
  OPENSSL_cleanse(hash, sizeof hash);
  return ok;
}

std::string createDatabase(const std::string &path, const std::string &user, const std::string &password,
                           int iterations) {
  if (path.empty()) return "no database file given";
  if (user.empty()) return "the user name is empty";
  struct stat sb;
  if (::stat(path.c_str(), &sb) == 0) return "the file already exists: " + path;
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE,
                      nullptr) != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return "cannot create " + path + ": " + why;
  }
  std::string err;
  std::string ddl = std::string("BEGIN; CREATE TABLE ") + kUserTable +
                    " (name TEXT PRIMARY KEY COLLATE NOCASE, salt BLOB NOT NULL, hash BLOB NOT NULL,"
                    " iterations INTEGER NOT NULL);"
                    " CREATE TABLE " + kInfoTable + " (key TEXT PRIMARY KEY, value TEXT);"
                    " INSERT INTO " + kInfoTable + " VALUES ('format', '1');";
  if (!exec(db, "PRAGMA journal_mode=WAL") || !exec(db, ddl.c_str())) err = sqlite3_errmsg(db);
  else if (!storeUser(db, user, password, iterations)) err = "cannot store the first user";
  else if (!exec(db, "COMMIT")) err = sqlite3_errmsg(db);
  sqlite3_close(db);
  if (!err.empty()) {
    std::remove(path.c_str());
    std::remove((path + "-wal").c_str());
    std::remove((path + "-shm").c_str());
  }
  return err;
}

bool isEngineDatabase(sqlite3 *db) {
  sqlite3_stmt *st = nullptr;
  std::string sql = std::string("SELECT value FROM ") + kInfoTable + " WHERE key = 'format'";
  bool ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW;
  sqlite3_finalize(st);
  return ok;
}

bool verifyUser(sqlite3 *db, const std::string &user, const std::string &password) {
  sqlite3_stmt *st = nullptr;
  std::string sql = std::string("SELECT salt, hash, iterations FROM ") + kUserTable + " WHERE name = ?";
  std::vector<unsigned char> salt(kSaltBytes, 0), stored(kHashBytes, 0);
  int iterations = kDefaultIterations;
  bool found = false;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(st, 1, user.data(), static_cast<int>(user.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_bytes(st, 1) == kHashBytes &&
        sqlite3_column_bytes(st, 0) > 0 && sqlite3_column_int(st, 2) >= 1000) {
      const auto *s = static_cast<const unsigned char *>(sqlite3_column_blob(st, 0));
      salt.assign(s, s + sqlite3_column_bytes(st, 0));
      const auto *h = static_cast<const unsigned char *>(sqlite3_column_blob(st, 1));
      stored.assign(h, h + kHashBytes);
      iterations = sqlite3_column_int(st, 2);
      found = true;
    }
  }
  sqlite3_finalize(st);
  // An unknown user costs the same work, so timing does not tell names apart.
  unsigned char hash[kHashBytes];
  bool derived = derive(password, salt.data(), static_cast<int>(salt.size()), iterations, hash);
  bool same = derived && CRYPTO_memcmp(hash, stored.data(), kHashBytes) == 0;
  OPENSSL_cleanse(hash, sizeof hash);
  return found && same;
}

}  // namespace dblib
