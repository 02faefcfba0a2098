/* Authorization.h: what user SQL may do on an engine handle.
 *
 * Every handle the engine opens is hardened (hardenHandle). On a connection's
 * handle SQLite's authorizer checks every action of user SQL, TEMP objects,
 * triggers and views included. The engine's own statements run inside an
 * EngineSql scope: only their top-level actions pass unchecked, so a user's
 * trigger or view they would reach is checked as the user's own code.
 * Engine tables (qor_*) and the catalog views (sys.*) are the engine's: user
 * SQL cannot create, change or drop anything of those names, never writes
 * them, and reads them only through the catalog views (secrets never).
 */
#ifndef QOR_DBLIB_AUTHORIZATION_H
#define QOR_DBLIB_AUTHORIZATION_H

#include <sqlite3.h>

#include <memory>
#include <string>

namespace dblib {

class SqliteConnection;
class Statement;

/* Defensive mode, no fts3 tokenizer registration, no double-quoted strings,
 * untrusted schema, no extension loading. Call right after opening. */
void hardenHandle(sqlite3 *db);

/* Marks the engine's own statements on db for as long as it lives. */
class EngineSql {
 public:
  explicit EngineSql(sqlite3 *db);
  ~EngineSql();
  EngineSql(const EngineSql &) = delete;
  EngineSql &operator=(const EngineSql &) = delete;

 private:
  sqlite3 *prev_;
};
bool inEngineSql(sqlite3 *db);

/* Who works on a handle: set by the connection, read where the engine must
 * decide on ownership (procedures, options). */
void setPrincipal(sqlite3 *db, int userId, bool dba);
void clearPrincipal(sqlite3 *db);
/* False when db is no connection's handle. */
bool principalOf(sqlite3 *db, int &userId, bool &dba);

/* The authorizer's verdict on one action. engine: the engine's own
 * statement is running on the handle. */
int authorizeAction(bool dba, bool engine, int action, const char *a, const char *b, const char *inner);

/* GRANT DBA TO u / REVOKE DBA FROM u; null for any other text. */
std::unique_ptr<Statement> authorityStatement(SqliteConnection &conn, const std::string &sql);

/* The passwords of a GRANT text (its string literals, the word after
 * IDENTIFIED BY) replaced by *** wherever they stand in text. */
std::string maskSecrets(const std::string &sql, const std::string &text);

}  // namespace dblib

#endif
