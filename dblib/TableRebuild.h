// TableRebuild: ALTER TABLE t ADD [CONSTRAINT c] FOREIGN KEY [role] (cols)
// REFERENCES p [(cols)] [actions].
//
// SQLite cannot add a constraint to a table in place, so the table is built
// again under the new definition in one transaction: the new table, its rows
// (with their row ids), the old one dropped, the new one renamed, its indexes
// and triggers made again, then the new key checked against every row
// (-194 when a row has no parent; the transaction is rolled back and the
// table stays as it was). Foreign keys are off while it runs, so that the
// drop neither cascades nor fails over other tables' references.
#ifndef QOR_DBLIB_TABLEREBUILD_H
#define QOR_DBLIB_TABLEREBUILD_H

#include <memory>
#include <string>

#include "dblib/SqliteConnection.h"
#include "dblib/Statement.h"

namespace dblib {

// The statement for that ALTER TABLE text; null for any other text.
std::unique_ptr<Statement> addForeignKeyStatement(SqliteConnection &conn, const std::string &sql);

}  // namespace dblib

#endif
