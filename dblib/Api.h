/* Api.h: what the entry points share with other parts of the engine.
 *
 * runRequest is the frame of every request (SQLCA check, callbacks 0 and 2,
 * -298 for a second request, SqlError -> SQLCODE). The services layer serves
 * db_backup and dbpp_explain.
 */
#ifndef QOR_DBLIB_API_H
#define QOR_DBLIB_API_H

#include <functional>
#include <string>

#include "dblib/Connection.h"
#include "dblib/dblib.h"

namespace dblib {

/* db_backup and dbpp_explain (ServicesEngine.cpp). */
void serveBackup(SQLCA *ca, int op, int file, uint32_t page, SQLDA *da);
void serveExplain(SQLCA *ca, const char *cursor, void *reserved, SQLDA *da);

bool validSqlca(const SQLCA *ca);
void resetSqlca(SQLCA *ca);
/* Stores code, SQLSTATE and message in the SQLCA and its state. */
void setCode(SqlcaState &s, int32_t code, const std::string &message);
/* SQLCOUNT (sqlerrd[2]). */
void setCount(SQLCA *ca, int64_t n);
/* One request on a SQLCA; needConnection makes it fail with -101/-308 first. */
void runRequest(SQLCA *ca, bool needConnection, const std::function<void(SqlcaState &, Connection *)> &body);

}  // namespace dblib

#endif
