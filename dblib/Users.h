/* Users.h: the engine's own tables in a database file and its users.
 *
 * Passwords are kept only as PBKDF2-HMAC-SHA256 hashes with a random 16-byte
 * salt; the iteration count is stored with each hash so that it can be raised
 * later without invalidating older ones. Comparison is constant-time.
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
constexpr int kDefaultIterations = 210000;

/* Creates a new database file with its first user. Refuses an existing file.
 * Returns an empty string on success, else the reason. */
std::string createDatabase(const std::string &path, const std::string &user, const std::string &password,
                           int iterations = kDefaultIterations);

/* True when db is a database made by createDatabase. */
bool isEngineDatabase(sqlite3 *db);

/* Checks user and password against the database; false for either wrong. */
bool verifyUser(sqlite3 *db, const std::string &user, const std::string &password);

/* Adds or replaces a user. Returns false on failure. */
bool storeUser(sqlite3 *db, const std::string &user, const std::string &password, int iterations);

}  // namespace dblib

#endif
