// DialectEngine: hooks the dialect layer into the engine.
//
// At load it installs the engine's SQL front end: every text a connection
// compiles passes through the connection's DialectSession (one per SQLite
// handle, made on first use, gone when the handle closes). Ordinary texts are
// rewritten for SQLite; CALL, connection variables, MESSAGE, procedures and
// GRANT CONNECT become statements of this layer, whose result sets reach
// cursors (and dbpp_resume) as in-memory row sources.
#ifndef QOR_DBLIB_DIALECTENGINE_H
#define QOR_DBLIB_DIALECTENGINE_H

#include "dblib/Connection.h"
#include "dblib/DialectSession.h"

namespace dblib {

// The dialect session of a connection.
DialectSession &dialectSession(Connection &conn);
// True for the statement of a procedure call.
bool isProcedureCall(const Statement &st);
// True when the connection's user may administer the database (user 1 or "dba").
bool isDba(Connection &conn);

}  // namespace dblib

#endif
