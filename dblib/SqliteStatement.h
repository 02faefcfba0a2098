/* SqliteStatement.h: the statements the engine runs on SQLite (Statement.cpp).
 *
 * A SqliteStatement runs over one sqlite3_stmt; its row sources stream from
 * it, and where its result is one table's rows it reads them again by key.
 */
#ifndef QOR_DBLIB_SQLITESTATEMENT_H
#define QOR_DBLIB_SQLITESTATEMENT_H

#include <memory>
#include <string>

#include "dblib/Statement.h"

namespace dblib {

class SqliteConnection;

/* The statement the engine runs on SQLite. */
std::unique_ptr<Statement> makeSqliteStatement(SqliteConnection &conn, const std::string &sql);

}  // namespace dblib

#endif
