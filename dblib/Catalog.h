// Catalog: the live sys.* catalog views of a connection.
//
// sys.systable, sys.syscolumn, sys.sysprocedure and sys.sysprocparm are TEMP
// views (SQLite has no schema "sys" over main's tables, so the dialect rewriter
// turns sys.NAME into the quoted name "sys.NAME"). They read sqlite_master and
// the table-info pragmas live, plus two engine tables kept in the database:
//   qor_catalog_creator(table_name, creator)      who created each table/view
//   qor_catalog_procedure(proc_id, proc_name, creator, is_function, source)
//   qor_catalog_procparm(proc_id, parm_id, parm_name, parm_type, parm_mode_in,
//                        parm_mode_out, domain_id, width, scale)
// Tables nobody recorded (the engine's own) have creator 0.
//
// Domain ids are the codes the driver maps to parameter types:
//   1 SMALLINT  2 INT/INTEGER  3 NUMERIC/DECIMAL  4 FLOAT/REAL  5 DATE
//   7 CHAR  8 VARCHAR  9 LONG VARCHAR/TEXT  10 BINARY/VARBINARY
//   11 LONG BINARY/BLOB  12 TIMESTAMP/DATETIME  13 TIME  18 TINYINT
//   19 DOUBLE  20 BIGINT  21 UNSIGNED INT  23 BIT  0 anything else
// parm_type: 0 parameter, 1 RESULT column, 4 function value.
#ifndef QOR_DBLIB_CATALOG_H
#define QOR_DBLIB_CATALOG_H

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dblib/Dialect.h"
#include "dblib/Procedure.h"

namespace dblib {

struct DomainInfo {
  int domain = 0;
  int width = 0;
  int scale = 0;
};
DomainInfo domainOf(std::string_view declaredType);

// Creates the engine tables when missing, the TEMP views and the SQL functions
// they use (qor_domain_id, qor_type_width, qor_type_scale, qor_concat).
SqlError installCatalog(sqlite3 *db);

// Records (or replaces) the creator of a table or view.
SqlError recordCreator(sqlite3 *db, const std::string &table, int userId);

// Stores a parsed procedure with its parameters; -110 when it exists and
// replace is false.
SqlError storeProcedure(sqlite3 *db, const ProcedureDef &def, int creator, bool replace);
// -265 when it does not exist (unless ifExists).
SqlError dropProcedure(sqlite3 *db, const std::string &name, bool ifExists);
// The CREATE text of a procedure; false when there is none.
bool procedureSource(sqlite3 *db, const std::string &name, std::string &source, bool *isFunction = nullptr);

// Column pairs joining left and right by a declared foreign key in either
// direction. Of several, the one whose role name is the correlation name of
// the table it references wins; ambiguousKeyJoin() when none or several do.
std::vector<std::pair<std::string, std::string>> foreignKeyJoin(sqlite3 *db, const std::string &left,
                                                                const std::string &right, const std::string &leftName,
                                                                const std::string &rightName);

// Role names of a table's foreign keys in declaration order, read from its
// CREATE text: (role, referenced table, referencing columns). A key declared
// without one is named after the table it references, with 001, 002 ... after
// the name when an earlier key of the table has it.
struct ForeignKeyRole {
  std::string role, references;
  std::vector<std::string> columns;
};
std::vector<ForeignKeyRole> foreignKeyRoles(const std::string &createText);
// The same for a table of the database; empty when there is none.
std::vector<ForeignKeyRole> foreignKeyRolesOf(sqlite3 *db, const std::string &table);

}  // namespace dblib

#endif
