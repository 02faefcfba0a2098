// Catalog: engine tables, TEMP views and helper functions behind sys.*.
#include "dblib/Catalog.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "dblib/Authorization.h"
#include "dblib/DialectLexer.h"
#include "dblib/SqliteError.h"

namespace dblib {

namespace {

// Runs the statements of sql in order and stops at the first that fails. An empty SqlError means
// success, which is why callers can write if (SqlError e = exec(...)). The error is read from the
// handle at once, before another call on db can replace it.
SqlError exec(sqlite3 *db, const char *sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return sqliteError(db);
  return {};
}

// No foreign key ties qor_catalog_procparm to qor_catalog_procedure, so dropProcedure has to
// delete the parameter rows itself. The NOCASE keys make "Emp" and "EMP" the same table or
// procedure name.
const char *const kTables =
    "CREATE TABLE IF NOT EXISTS main.qor_catalog_creator("
    " table_name TEXT PRIMARY KEY COLLATE NOCASE, creator INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS main.qor_catalog_procedure("
    " proc_id INTEGER PRIMARY KEY, proc_name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " creator INTEGER NOT NULL, is_function INTEGER NOT NULL, source TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS main.qor_catalog_procparm("
    " proc_id INTEGER NOT NULL, parm_id INTEGER NOT NULL, parm_name TEXT NOT NULL,"
    " parm_type INTEGER NOT NULL, parm_mode_in TEXT NOT NULL, parm_mode_out TEXT NOT NULL,"
    " domain_id INTEGER NOT NULL, width INTEGER NOT NULL, scale INTEGER NOT NULL,"
    " PRIMARY KEY(proc_id, parm_id));";

// Names compare without regard to case, as identifiers do, so a driver that
// looks a table up by the name a user typed ("EMP") finds "emp".
const char *const kViews =
    "CREATE TEMP VIEW IF NOT EXISTS \"sys.systable\" AS"
    " SELECT m.rowid AS table_id, m.name COLLATE NOCASE AS table_name,"
    "  CASE m.type WHEN 'view' THEN 'VIEW' ELSE 'BASE' END AS table_type,"
    "  coalesce(c.creator, 0) AS creator,"
    "  CASE m.type WHEN 'view' THEN m.sql END AS view_def, NULL AS remarks"
    " FROM main.sqlite_master m LEFT JOIN main.qor_catalog_creator c ON c.table_name = m.name"
    " WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
    "  AND m.name NOT LIKE 'qor\\_%' ESCAPE '\\';"
    "CREATE TEMP VIEW IF NOT EXISTS \"sys.syscolumn\" AS"
    " SELECT t.table_id AS table_id, p.cid + 1 AS column_id, p.name COLLATE NOCASE AS column_name,"
    "  CASE WHEN p.pk > 0 THEN 'Y' ELSE 'N' END AS pkey,"
    "  qor_domain_id(p.type) AS domain_id,"
    "  CASE WHEN p.\"notnull\" OR p.pk > 0 THEN 'N' ELSE 'Y' END AS nulls,"
    "  qor_type_width(p.type) AS width, qor_type_scale(p.type) AS scale,"
    "  p.dflt_value AS \"default\", NULL AS remarks"
    " FROM \"sys.systable\" t JOIN pragma_table_info(t.table_name) p;"
    "CREATE TEMP VIEW IF NOT EXISTS \"sys.sysprocedure\" AS"
    " SELECT proc_id, proc_name, creator, source AS proc_defn, NULL AS remarks"
    " FROM main.qor_catalog_procedure;"
    "CREATE TEMP VIEW IF NOT EXISTS \"sys.sysprocparm\" AS"
    " SELECT proc_id, parm_id, parm_name, parm_type, parm_mode_in, parm_mode_out,"
    "  domain_id, width, scale, NULL AS remarks"
    " FROM main.qor_catalog_procparm;";

// One callback serves three SQL functions; the number registered as user data selects the field to
// return: 0 domain, 1 width, anything else scale. A NULL type is treated as empty text, which
// domainOf answers with zeros.
void domainFn(sqlite3_context *cx, int, sqlite3_value **argv) {
  const unsigned char *t = sqlite3_value_text(argv[0]);
  DomainInfo d = domainOf(t ? reinterpret_cast<const char *>(t) : "");
  intptr_t which = reinterpret_cast<intptr_t>(sqlite3_user_data(cx));
  sqlite3_result_int(cx, which == 0 ? d.domain : which == 1 ? d.width : d.scale);
}

// Splits a declared type into its upper-case name and the numbers in parentheses. "numeric ( 10, 2
// )" returns "NUMERIC" with args 10 and 2. Runs of white space become one blank and outer blanks
// go, so the result can be compared with plain literals.
std::string upperWords(std::string_view decl, std::vector<int> &args) {
  std::string words;
  size_t i = 0;
  for (; i < decl.size() && decl[i] != '('; ++i) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(decl[i])));
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!words.empty() && words.back() != ' ') words += ' ';
    } else {
      words += c;
    }
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  // Without a parenthesis i has reached the end and args stays as it was, so the caller's defaults
  // apply.
  if (i < decl.size()) {
    // strtol needs text that ends in a NUL, which a string_view does not promise, hence the copy.
    std::string inner(decl.substr(i + 1));
    const char *p = inner.c_str();
    while (*p) {
      char *end = nullptr;
      long v = std::strtol(p, &end, 10);
      // strtol leaves end at p when no number follows, as at the closing parenthesis. Without this
      // exit the loop would stay on that character for ever; with it, whatever follows is ignored.
      if (end == p) break;
      args.push_back(static_cast<int>(v));
      p = end;
      while (*p == ',' || *p == ' ') ++p;
    }
  }
  return words;
}

}  // namespace

// Maps a declared type to domain, width and scale by the exact normalized name. "varchar(20)"
// gives 8, 20, 0 and "decimal" without arguments gives 3, 30, 6. The views and storeProcedureRows
// both go through here, so columns and parameters are described alike.
DomainInfo domainOf(std::string_view declaredType) {
  std::vector<int> a;
  std::string w = upperWords(declaredType, a);
  auto arg = [&](size_t k, int dflt) { return k < a.size() ? a[k] : dflt; };
  struct Row {
    const char *name;
    int domain, width;
  };
  // Types whose width does not depend on arguments: "INT(11)" still yields width 4. The name must
  // match whole, so each accepted spelling needs its own row.
  static const Row fixed[] = {{"SMALLINT", 1, 2},
                              {"INT", 2, 4},
                              {"INTEGER", 2, 4},
                              {"FLOAT", 4, 4},
                              {"REAL", 4, 4},
                              {"DATE", 5, 4},
                              {"LONG VARCHAR", 9, 32767},
                              {"TEXT", 9, 32767},
                              {"CLOB", 9, 32767},
                              {"LONG BINARY", 11, 32767},
                              {"BLOB", 11, 32767},
                              {"IMAGE", 11, 32767},
                              {"TIMESTAMP", 12, 8},
                              {"DATETIME", 12, 8},
                              {"TIME", 13, 8},
                              {"TINYINT", 18, 1},
                              {"DOUBLE", 19, 8},
                              {"DOUBLE PRECISION", 19, 8},
                              {"BIGINT", 20, 8},
                              {"UNSIGNED INT", 21, 4},
                              {"UNSIGNED INTEGER", 21, 4},
                              {"BIT", 23, 1}};
  for (const Row &r : fixed)
    if (w == r.name) return {r.domain, r.width, 0};
  if (w == "NUMERIC" || w == "DECIMAL" || w == "DEC") return {3, arg(0, 30), arg(1, 6)};
  if (w == "CHAR" || w == "CHARACTER") return {7, arg(0, 1), 0};
  if (w == "VARCHAR" || w == "CHARACTER VARYING" || w == "CHAR VARYING") return {8, arg(0, 1), 0};
  if (w == "BINARY" || w == "VARBINARY") return {10, arg(0, 1), 0};
  // An unknown type is no error; it shows up in the catalog with domain 0.
  return {0, 0, 0};
}

// Prepares one handle for sys.*. It has to run for each handle, because SQL functions and TEMP
// views belong to the connection and vanish with it, while the engine tables stay in the database
// file.
SqlError installCatalog(sqlite3 *db) {
  EngineSql engine(db);
  // The functions depend on nothing but their argument and have no side effects, which is what
  // DETERMINISTIC and INNOCUOUS declare to SQLite. A function added here that reads other state
  // must not reuse these flags.
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  sqlite3_create_function(db, "qor_domain_id", 1, flags, reinterpret_cast<void *>(0), domainFn, nullptr, nullptr);
  sqlite3_create_function(db, "qor_type_width", 1, flags, reinterpret_cast<void *>(1), domainFn, nullptr, nullptr);
  sqlite3_create_function(db, "qor_type_scale", 1, flags, reinterpret_cast<void *>(2), domainFn, nullptr, nullptr);
  // The engine tables are created once per database, outside any transaction of the caller.
  Stmt probe;
  // The probe looks for the table that kTables creates last. If an earlier run stopped halfway, it
  // is absent and the script runs again, with IF NOT EXISTS passing over what is already there. A
  // failed probe leaves present false and takes the same path. A table added to kTables must
  // therefore become the new probe name, or existing databases will not get it.
  bool present = false;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM main.sqlite_master WHERE name = 'qor_catalog_procparm'", -1,
                         &probe.st, nullptr) == SQLITE_OK &&
      sqlite3_step(probe.st) == SQLITE_ROW)
    present = sqlite3_column_int(probe.st, 0) > 0;
  if (!present)
    if (SqlError e = exec(db, kTables)) return e;
  return exec(db, kViews);
}

// The key ignores case, so recording "EMP" for user 7 after "emp" for user 1 leaves one row, with
// creator 7. The systable view shows creator 0 for a table without a row here.
SqlError recordCreator(sqlite3 *db, const std::string &table, int userId) {
  EngineSql engine(db);
  Stmt s;
  if (sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO main.qor_catalog_creator(table_name, creator) VALUES (?1, ?2)", -1,
                         &s.st, nullptr) != SQLITE_OK)
    return sqliteError(db);
  sqlite3_bind_text(s.st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(s.st, 2, userId);
  if (sqlite3_step(s.st) != SQLITE_DONE) return sqliteError(db);
  return {};
}

SqlError storeProcedureRows(sqlite3 *db, const ProcedureDef &def, int creator, bool replace);

// Catalog rows of one procedure change together or not at all.
SqlError storeProcedure(sqlite3 *db, const ProcedureDef &def, int creator, bool replace) {
  EngineSql engine(db);
  // A savepoint also works inside a transaction the caller already has open, where BEGIN would
  // fail.
  if (SqlError e = exec(db, "SAVEPOINT qor_catalog")) return e;
  SqlError e = storeProcedureRows(db, def, creator, replace);
  // ROLLBACK TO undoes the rows but leaves the savepoint on the stack, so RELEASE must follow it.
  // The error in e was built before this call, so the rollback cannot overwrite its message.
  exec(db, e ? "ROLLBACK TO qor_catalog; RELEASE qor_catalog" : "RELEASE qor_catalog");
  return e;
}

// Writes the procedure row, then one row per value, parameter and result column. It can return
// after some of them are written and relies on the savepoint of storeProcedure to undo those, so
// it should not be called without one.
SqlError storeProcedureRows(sqlite3 *db, const ProcedureDef &def, int creator, bool replace) {
  std::string src;
  if (procedureSource(db, def.name, src)) {
    if (!replace) return {SQLE_NAME_NOT_UNIQUE, "Item '" + def.name + "' already exists"};
    // Replacing means deleting and inserting anew. Going through dropProcedure also applies its
    // ownership check, so a user cannot replace another user's procedure. The new row carries the
    // creator passed in, not the old one.
    if (SqlError e = dropProcedure(db, def.name, true)) return e;
  }
  Stmt p;
  if (sqlite3_prepare_v2(db,
                         "INSERT INTO main.qor_catalog_procedure(proc_name, creator, is_function, source)"
                         " VALUES (?1, ?2, ?3, ?4)",
                         -1, &p.st, nullptr) != SQLITE_OK)
    return sqliteError(db);
  sqlite3_bind_text(p.st, 1, def.name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(p.st, 2, creator);
  sqlite3_bind_int(p.st, 3, def.function ? 1 : 0);
  sqlite3_bind_text(p.st, 4, def.source.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(p.st) != SQLITE_DONE) return sqliteError(db);
  // Must be read before the first parameter row goes in, since each insert into
  // qor_catalog_procparm changes the last rowid as well.
  sqlite3_int64 id = sqlite3_last_insert_rowid(db);
  Stmt q;
  if (sqlite3_prepare_v2(db,
                         "INSERT INTO main.qor_catalog_procparm(proc_id, parm_id, parm_name, parm_type,"
                         " parm_mode_in, parm_mode_out, domain_id, width, scale)"
                         " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                         -1, &q.st, nullptr) != SQLITE_OK)
    return sqliteError(db);
  // Incremented before each use, so numbering starts at 1 and runs on across all three groups: a
  // procedure with two parameters and one RESULT column gets 1, 2 and 3.
  int parmId = 0;
  // Inserts one row with the shared statement q. The reset must come first, because SQLite refuses
  // to bind to a statement that has been stepped and not reset. All nine values are bound again on
  // each call, so nothing carries over from the previous row. False means the step failed and the
  // error is still on db.
  auto add = [&](const std::string &name, const std::string &type, int parmType, bool in, bool out) {
    DomainInfo d = domainOf(type);
    sqlite3_reset(q.st);
    sqlite3_bind_int64(q.st, 1, id);
    sqlite3_bind_int(q.st, 2, ++parmId);
    sqlite3_bind_text(q.st, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(q.st, 4, parmType);
    // The literals outlive the statement, so SQLITE_STATIC spares the copy; the strings bound
    // above use SQLITE_TRANSIENT and are copied.
    sqlite3_bind_text(q.st, 5, in ? "Y" : "N", -1, SQLITE_STATIC);
    sqlite3_bind_text(q.st, 6, out ? "Y" : "N", -1, SQLITE_STATIC);
    sqlite3_bind_int(q.st, 7, d.domain);
    sqlite3_bind_int(q.st, 8, d.width);
    sqlite3_bind_int(q.st, 9, d.scale);
    return sqlite3_step(q.st) == SQLITE_DONE;
  };
  // As the server numbers them: a function's value is parm_id 1, then the
  // parameters, then the RESULT columns.
  if (def.function && !add(def.name, def.returns, 4, false, true)) return sqliteError(db);
  for (const ProcParam &pp : def.params)
    if (!add(pp.name, pp.type, 0, pp.in, pp.out)) return sqliteError(db);
  for (const ProcParam &pp : def.result)
    if (!add(pp.name, pp.type, 1, false, true)) return sqliteError(db);
  return {};
}

// A procedure is changed or dropped only by its creator or a DBA.
SqlError mayChangeProcedure(sqlite3 *db, const std::string &name) {
  int user = 0;
  bool dba = false;
  // A handle without a principal is not restricted, and neither is a DBA. Only for an ordinary
  // user is the creator looked up.
  if (!principalOf(db, user, dba) || dba) return {};
  Stmt s;
  if (sqlite3_prepare_v2(db, "SELECT creator FROM main.qor_catalog_procedure WHERE proc_name = ?1", -1, &s.st,
                         nullptr) != SQLITE_OK)
    return sqliteError(db);
  sqlite3_bind_text(s.st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  // A name with no row passes too, which leaves it to dropProcedure to report that the procedure
  // does not exist.
  if (sqlite3_step(s.st) == SQLITE_ROW && sqlite3_column_int(s.st, 0) != user)
    return {SQLE_PERMISSION_DENIED, "Permission denied: '" + name + "' belongs to another user"};
  return {};
}

// Deletes the parameters first, because their proc_id is found through the procedure row; in the
// other order the subquery would find nothing and the parameter rows would be orphaned.
SqlError dropProcedure(sqlite3 *db, const std::string &name, bool ifExists) {
  EngineSql engine(db);
  if (SqlError e = mayChangeProcedure(db, name)) return e;
  Stmt s;
  if (sqlite3_prepare_v2(db,
                         "DELETE FROM main.qor_catalog_procparm WHERE proc_id IN"
                         " (SELECT proc_id FROM main.qor_catalog_procedure WHERE proc_name = ?1)",
                         -1, &s.st, nullptr) != SQLITE_OK)
    return sqliteError(db);
  sqlite3_bind_text(s.st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(s.st) != SQLITE_DONE) return sqliteError(db);
  Stmt d;
  if (sqlite3_prepare_v2(db, "DELETE FROM main.qor_catalog_procedure WHERE proc_name = ?1", -1, &d.st, nullptr) !=
      SQLITE_OK)
    return sqliteError(db);
  sqlite3_bind_text(d.st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(d.st) != SQLITE_DONE) return sqliteError(db);
  // sqlite3_changes counts the latest DELETE, the one on qor_catalog_procedure, so a procedure
  // without parameters is not mistaken for a missing one. Keep other writes out from between the
  // two.
  if (sqlite3_changes(db) == 0 && !ifExists) return {SQLE_PROCEDURE_NOT_FOUND, "Procedure '" + name + "' not found"};
  return {};
}

// False covers both a missing procedure and a lookup that could not be prepared; source and
// isFunction are then left untouched. The name is matched without regard to case through the
// column's collation.
bool procedureSource(sqlite3 *db, const std::string &name, std::string &source, bool *isFunction) {
  EngineSql engine(db);
  Stmt s;
  if (sqlite3_prepare_v2(db, "SELECT source, is_function FROM main.qor_catalog_procedure WHERE proc_name = ?1", -1,
                         &s.st, nullptr) != SQLITE_OK)
    return false;
  sqlite3_bind_text(s.st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(s.st) != SQLITE_ROW) return false;
  const unsigned char *t = sqlite3_column_text(s.st, 0);
  source = t ? reinterpret_cast<const char *>(t) : "";
  if (isFunction) *isFunction = sqlite3_column_int(s.st, 1) != 0;
  return true;
}

// Works on the tokens between the outer parentheses in two passes: the first collects the keys and
// their declared names, the second gives names to the rest. In t(a INT REFERENCES emp, b INT
// REFERENCES emp) the roles become emp and emp001.
std::vector<ForeignKeyRole> foreignKeyRoles(const std::string &createText) {
  const Tokens t = solid(lex(createText));
  std::vector<ForeignKeyRole> out;
  // Runs parallel to out and records which roles were declared; both must be extended together.
  std::vector<bool> named;
  size_t open = 0;
  while (open < t.size() && !t[open].punct("(")) ++open;
  const size_t close = open < t.size() ? matchParen(t, open) : std::string::npos;
  if (close == std::string::npos) return out;
  const Tokens inner(t.begin() + static_cast<long>(open) + 1, t.begin() + static_cast<long>(close));
  for (const Tokens &item : splitTopLevel(inner)) {
    if (item.empty()) continue;
    std::string constraint;
    size_t i = 0;
    // A leading CONSTRAINT name moves i to 2, the word after the name. A nonzero i also tells the
    // column branch below that this item is a table constraint, so CONSTRAINT x CHECK (...) is
    // skipped and not read as a column.
    if (item[0].is("constraint") && item.size() > 1) {
      constraint = item[1].name();
      i = 2;
    }
    ForeignKeyRole k;
    size_t refs = std::string::npos;
    if (i < item.size() && item[i].is("foreign")) {
      // [CONSTRAINT role] FOREIGN KEY (cols) REFERENCES t
      size_t c = i + 2;
      // Takes the optional name in FOREIGN KEY name (cols). A name given with CONSTRAINT goes
      // before it.
      if (c < item.size() && !item[c].punct("(")) {
        if (constraint.empty()) constraint = item[c].name();
        ++c;
      }
      const size_t e = c < item.size() ? matchParen(item, c) : std::string::npos;
      if (e == std::string::npos) continue;
      // Collects the names between the parentheses at c and e; their order matters, since
      // foreignKeyJoin compares them position by position.
      for (size_t n = c + 1; n < e; ++n)
        if (!item[n].punct(",")) k.columns.push_back(item[n].name());
      refs = e + 1;
    } else if (i == 0 && !item[0].is("primary") && !item[0].is("unique") && !item[0].is("check")) {
      // column type ... [CONSTRAINT role] REFERENCES t
      for (size_t n = 1; n < item.size(); ++n)
        if (item[n].is("references")) {
          refs = n;
          // In "boss INT CONSTRAINT chief REFERENCES emp" the word REFERENCES is token 4, so
          // CONSTRAINT is token 2 and the role is token 3, chief.
          if (n >= 2 && item[n - 2].is("constraint")) constraint = item[n - 1].name();
          break;
        }
      if (refs == std::string::npos) continue;
      k.columns.push_back(item[0].name());
    } else {
      continue;
    }
    // Both branches meet here with refs at the expected REFERENCES. An item that ends early or has
    // another word there yields no key.
    if (refs >= item.size() || !item[refs].is("references") || refs + 1 >= item.size()) continue;
    size_t r = refs + 1;
    k.references = item[r].name();
    // For a qualified name such as dba.emp only the table part, emp, is kept.
    if (r + 2 < item.size() && item[r + 1].punct(".")) k.references = item[r + 2].name();
    k.role = constraint;
    named.push_back(!constraint.empty());
    out.push_back(std::move(k));
  }
  // Default names: the referenced table's, numbered when an earlier key took it.
  for (size_t a = 0; a < out.size(); ++a) {
    if (named[a]) continue;
    std::string role = out[a].references;
    // Tries the bare table name, then 001, 002 and so on. Each try differs from the one before and
    // the other roles are finite, so the loop ends.
    for (int n = 0;; ++n) {
      if (n > 0) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%03d", n);
        role = out[a].references + suffix;
      }
      bool taken = false;
      // Declared names block a default wherever they stand in the table, but unnamed keys do so
      // only when earlier, as later ones have no role yet. An unnamed key to emp thus becomes
      // emp001 even if the key declared as emp comes after it.
      for (size_t b = 0; b < out.size(); ++b)
        if (b != a && (named[b] || b < a) && iequals(out[b].role, role)) taken = true;
      if (!taken) break;
    }
    out[a].role = role;
  }
  return out;
}

std::vector<ForeignKeyRole> foreignKeyRolesOf(sqlite3 *db, const std::string &table) {
  Stmt m;
  if (sqlite3_prepare_v2(db, "SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", -1,
                         &m.st, nullptr) != SQLITE_OK)
    return {};
  sqlite3_bind_text(m.st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  // A table that is not found and one without stored CREATE text both give an empty list.
  if (sqlite3_step(m.st) != SQLITE_ROW || !sqlite3_column_text(m.st, 0)) return {};
  return foreignKeyRoles(reinterpret_cast<const char *>(sqlite3_column_text(m.st, 0)));
}

std::vector<std::pair<std::string, std::string>> foreignKeyJoin(sqlite3 *db, const std::string &left,
                                                                const std::string &right, const std::string &leftName,
                                                                const std::string &rightName) {
  // One declared foreign key; a composite key has several column pairs. preferred is set when its
  // role equals the correlation name of the referenced table.
  struct Key {
    std::vector<std::pair<std::string, std::string>> cols;  // (left column, right column)
    bool preferred = false;
  };
  std::vector<Key> found;
  // The foreign keys of `from` that point at `to`; a missing target column means to's primary key.
  auto collect = [&](const std::string &from, const std::string &to, const std::string &toName, bool flip) {
    const std::vector<ForeignKeyRole> roles = foreignKeyRolesOf(db, from);
    Stmt s;
    if (sqlite3_prepare_v2(
            db,
            "SELECT f.id, f.\"from\", coalesce(f.\"to\", (SELECT p.name FROM pragma_table_info(f.\"table\") p"
            " WHERE p.pk = f.seq + 1)) FROM pragma_foreign_key_list(?1) f"
            " WHERE f.\"table\" = ?2 COLLATE NOCASE ORDER BY f.id, f.seq",
            -1, &s.st, nullptr) != SQLITE_OK)
      return;
    sqlite3_bind_text(s.st, 1, from.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s.st, 2, to.c_str(), -1, SQLITE_TRANSIENT);
    int id = -1;
    std::vector<std::string> fromCols;
    // Closes the key just read by finding its role. It has to run before fromCols is cleared and
    // the next Key is added. The id test keeps the first call of the second direction from
    // touching a key left in found by the first.
    auto finish = [&]() {
      if (found.empty() || id < 0) return;
      // The key's role: the declared key with the same referencing columns.
      for (const ForeignKeyRole &r : roles) {
        if (!iequals(r.references, to) || r.columns.size() != fromCols.size()) continue;
        bool same = true;
        for (size_t k = 0; k < fromCols.size(); ++k) same = same && iequals(r.columns[k], fromCols[k]);
        if (same) found.back().preferred = iequals(r.role, toName);
      }
    };
    while (sqlite3_step(s.st) == SQLITE_ROW) {
      const unsigned char *a = sqlite3_column_text(s.st, 1), *b = sqlite3_column_text(s.st, 2);
      // Skips a column whose target cannot be resolved. As this precedes emplace_back, a key with
      // no resolvable column never enters found.
      if (!a || !b) continue;
      const int thisId = sqlite3_column_int(s.st, 0);
      if (thisId != id) {
        finish();
        id = thisId;
        fromCols.clear();
        found.emplace_back();
      }
      fromCols.emplace_back(reinterpret_cast<const char *>(a));
      // Pairs are stored as (left, right). When the key belongs to the right table, its own column
      // a goes second.
      if (flip)
        found.back().cols.emplace_back(reinterpret_cast<const char *>(b), reinterpret_cast<const char *>(a));
      else
        found.back().cols.emplace_back(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b));
    }
    // The loop closes a key only when the next one begins, so the last one is closed here.
    finish();
  };
  collect(left, right, rightName, false);
  // For a table joined to itself the second pass would find the same keys again and make even a
  // single key ambiguous. The left side is then taken as the referencing one.
  if (sqlite3_stricmp(left.c_str(), right.c_str()) != 0) collect(right, left, leftName, true);
  size_t preferred = 0;
  // Points into found, which must not grow from here on.
  const Key *choice = nullptr;
  for (const Key &k : found)
    if (k.preferred) {
      ++preferred;
      choice = &k;
    }
  // A matching role decides before the count does. With keys seller and buyer to emp, a join to
  // emp under the name buyer takes that key, while under the name e neither matches and the join
  // is ambiguous. An empty result means that no foreign key links the tables.
  if (preferred > 1) return ambiguousKeyJoin();
  if (preferred == 1) return choice->cols;
  if (found.size() > 1) return ambiguousKeyJoin();
  if (found.size() == 1) return found[0].cols;
  return {};
}

}  // namespace dblib
