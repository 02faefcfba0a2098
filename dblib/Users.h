/* Users.h: the engine's own tables in a database file and its users.
 *
 * Passwords are kept only as PBKDF2-HMAC-SHA256 hashes with a random 16-byte
 * salt; the iteration count is stored with each hash so that it can be raised
 * later without invalidating older ones. Comparison is constant-time.
 * A user's identity is its row number in the user table, which a new password
 * keeps. Authorities (DBA) are recorded per user in their own table.
 * qorinit and the tests create databases through createDatabase.
 */
#ifndef QOR_DBLIB_USERS_H
#define QOR_DBLIB_USERS_H

#include <sqlite3.h>

#include <string>

namespace dblib {

/* Tables of the engine: user SQL may not write them nor read the secrets. */
constexpr const char *kUserTable = "qor_sys_user";
constexpr const char *kInfoTable = "qor_sys_info";
constexpr const char *kOptionTable = "qor_sys_option";
constexpr const char *kAuthorityTable = "qor_sys_authority";
constexpr int kDefaultIterations = 210000;

/* Creates a new database file with its first user, who is DBA. Refuses an
 * existing file. Returns an empty string on success, else the reason. */
std::string createDatabase(const std::string &path, const std::string &user, const std::string &password,
                           int iterations = kDefaultIterations);

/* True when db is a database made by createDatabase. */
bool isEngineDatabase(sqlite3 *db);
/* SQLITE_OK for a database of this engine, SQLITE_NOTFOUND for any other
 * file, else the SQLite code that kept it from being read (busy ...). */
int checkEngineDatabase(sqlite3 *db);

/* Brings a database made by an older engine up to date (the recorded DBA
 * authority: the first user and a user named dba, as the older engine took
 * them). Returns a SQLite code. */
int upgradeDatabase(sqlite3 *db);

struct LogonResult {
  enum Kind { Ok, Refused, Failed } kind = Refused;
  int rc = SQLITE_OK;  // for Failed
  int userId = 0;
  bool dba = false;
};
/* Checks user and password. Refused for either wrong, at the same cost;
 * Failed when the file could not be read. */
LogonResult logon(sqlite3 *db, const std::string &user, const std::string &password);

/* Checks user and password against the database; false for either wrong. */
bool verifyUser(sqlite3 *db, const std::string &user, const std::string &password);

/* Adds a user or gives an existing one a new password (same identity).
 * iterations 0: the database's own count. Returns false on failure. */
bool storeUser(sqlite3 *db, const std::string &user, const std::string &password, int iterations = 0);

/* The PBKDF2 iterations every password of this database uses. */
int databaseIterations(sqlite3 *db);

/* The user's number; 0 when there is none of that name. */
int userNumber(sqlite3 *db, const std::string &user);
bool userIsDba(sqlite3 *db, int userId);

/* Grants or revokes DBA. Returns 0, or an SQLCODE with why filled in. */
int setDbaAuthority(sqlite3 *db, const std::string &user, bool grant, std::string &why);

}  // namespace dblib

#endif
