// DialectEngine: hooks the dialect layer into the engine.
//
// Every text a connection compiles passes through frontEnd() and the
// connection's own DialectSession (made on first use, owned by the connection). Ordinary texts are
// rewritten for SQLite; CALL, connection variables, MESSAGE, procedures and
// GRANT CONNECT become statements of this layer, whose result sets reach
// cursors (and dbpp_resume) as in-memory row sources.
#ifndef QOR_DBLIB_DIALECTENGINE_H
#define QOR_DBLIB_DIALECTENGINE_H

#include "dblib/SqliteConnection.h"
#include "dblib/DialectSession.h"

namespace dblib {

// The statement for a SQL text of the connection: rewritten for SQLite, or one
// of the dialect's own (CALL, variables, MESSAGE, procedures).
std::unique_ptr<Statement> frontEnd(SqliteConnection &conn, std::string &sql);
// The dialect session of a connection.
DialectSession &dialectSession(SqliteConnection &conn);
// True for the statement of a procedure call.
bool isProcedureCall(const Statement &st);
// True when the connection's user may administer the database (user 1 or "dba").
bool isDba(const Connection &conn);

}  // namespace dblib

#endif
