/* CreateDatabase.h: the engine's utility_db and CREATE DATABASE.
 *
 * A connection with dbn=utility_db (and no dbf) reaches no database file: it
 * runs only CREATE DATABASE 'file' [DBA USER 'name'] DBA PASSWORD 'pwd', which
 * makes a new database through createDatabase (the code qorinit uses too).
 * The in-process engine offers utility_db to its utility user DBA: the
 * connection can do no more than the process itself may (create a file), so
 * no password is asked for it. The new database's password is required: the
 * engine builds in none. Errors never carry the password.
 */
#ifndef QOR_DBLIB_CREATEDATABASE_H
#define QOR_DBLIB_CREATEDATABASE_H

#include <memory>
#include <string>

#include "dblib/ConnString.h"

namespace dblib {

class Connection;
class Statement;
struct SqlcaState;

constexpr const char *kUtilityDatabase = "utility_db";
constexpr const char *kUtilityUser = "DBA";

/* True when the connection parameters ask for utility_db. */
bool wantsUtilityDatabase(const ConnParams &p);
/* Connects state to utility_db; throws SqlError for a user other than DBA. */
void connectUtility(SqlcaState &state, const ConnParams &p);
/* True for a connection to utility_db. */
bool isUtilityConnection(const Connection &conn);

/* The statement a utility connection runs for sql: CREATE DATABASE, else a
 * SqlError (nothing else runs on utility_db). */
std::unique_ptr<Statement> utilityStatement(Connection &conn, const std::string &sql);

/* The parts of a CREATE DATABASE text; false (with why) when it is not one. */
struct CreateDatabaseRequest {
  std::string file, user = "dba", password;
  bool hasPassword = false;
};
bool parseCreateDatabase(const std::string &sql, CreateDatabaseRequest &out, std::string &why);

}  // namespace dblib

#endif
