// SqliteError: failed SQLite calls as the engine's errors.
#include "dblib/SqliteError.h"

#include <string>
#include <utility>

namespace dblib {

int32_t sqliteCode(sqlite3 *db, int rc) {
  const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const int ext = db ? sqlite3_extended_errcode(db) : rc;
  switch (rc & 0xff) {
    case SQLITE_INTERRUPT: return SQLE_INTERRUPTED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return SQLE_LOCKED;
    case SQLITE_NOMEM: return SQLE_MEMORY_ERROR;
    case SQLITE_AUTH: return SQLE_PERMISSION_DENIED;
    case SQLITE_TOOBIG: return SQLE_OVERFLOW_ERROR;
    case SQLITE_MISMATCH: return SQLE_CONVERSION_ERROR;
    case SQLITE_CONSTRAINT:
      switch (ext) {
        case SQLITE_CONSTRAINT_PRIMARYKEY: return SQLE_PRIMARY_KEY_NOT_UNIQUE;
        case SQLITE_CONSTRAINT_UNIQUE: return SQLE_INDEX_NOT_UNIQUE;
        case SQLITE_CONSTRAINT_NOTNULL: return SQLE_COLUMN_CANNOT_BE_NULL;
        case SQLITE_CONSTRAINT_FOREIGNKEY: return SQLE_INVALID_FOREIGN_KEY;
        default: return SQLE_INVALID_COLUMN_VALUE;
      }
    default: break;
  }
  auto has = [&](const char *w) { return msg.find(w) != std::string::npos; };
  if (has("no such table") || has("no such view")) return SQLE_TABLE_NOT_FOUND;
  if (has("no such column")) return SQLE_COLUMN_NOT_FOUND;
  if (has("ambiguous column name")) return SQLE_COLUMN_AMBIGUOUS;
  // An INSERT whose SELECT or VALUES has too many or too few columns.
  if ((has("columns but") && has("values were supplied")) || (has(" values for ") && has(" columns")) ||
      has("VALUES must have the same number of terms"))
    return SQLE_WRONG_VALUES_FOR_INSERT;
  if (has("syntax error") || has("incomplete input") || has("unrecognized token") || has("Syntax error near"))
    return SQLE_SYNTAX_ERROR;
  if (msg == "Division by zero") return SQLE_DIVISION_BY_ZERO;
  if (has("no such function")) return SQLE_PROCEDURE_NOT_FOUND;
  // Raised by a procedure function called with arguments it cannot take.
  if (has("Wrong number of parameters to function")) return SQLE_WRONG_PARAMETER_COUNT;
  // Raised by a function that calls itself without end, however deep inside SQLite it stands.
  if (has("nested too deeply")) return SQLE_NESTED_TOO_DEEP;
  if (has("already exists")) return SQLE_NAME_NOT_UNIQUE;
  return SQLE_ERROR;
}

namespace {

/* The text after prefix in msg ("" when msg does not start with it). */
std::string after(const std::string &msg, const char *prefix) {
  const std::string p(prefix);
  return msg.compare(0, p.size(), p) == 0 ? msg.substr(p.size()) : std::string();
}

/* A schema-qualified name without the main schema SQLite adds. */
std::string plainName(std::string name) {
  if (name.compare(0, 5, "main.") == 0) name.erase(0, 5);
  return name;
}

/* "table.column" split at its first dot. */
std::pair<std::string, std::string> tableColumn(const std::string &qualified) {
  const size_t dot = qualified.find('.');
  if (dot == std::string::npos) return {std::string(), qualified};
  return {qualified.substr(0, dot), qualified.substr(dot + 1)};
}

}  // namespace

std::string serverMessage(int32_t code, const std::string &msg) {
  // The engine's own functions fail with the whole message already.
  const std::string own = messageOf(code);
  if (msg.compare(0, own.size(), own) == 0) return msg;
  std::string name;
  switch (code) {
    case SQLE_WRONG_VALUES_FOR_INSERT: return own;  // SQLite's text names the engine's own helpers
    case SQLE_COLUMN_NOT_FOUND:
      if (!(name = after(msg, "no such column: ")).empty()) return "Column '" + name + "' not found";
      break;
    case SQLE_COLUMN_AMBIGUOUS:
      if (!(name = after(msg, "ambiguous column name: ")).empty())
        return "Column '" + tableColumn(name).second + "' found in more than one table -- need a correlation name";
      break;
    case SQLE_TABLE_NOT_FOUND:
      if ((name = after(msg, "no such table: ")).empty()) name = after(msg, "no such view: ");
      if (!name.empty()) return "Table '" + plainName(name) + "' not found";
      break;
    case SQLE_PROCEDURE_NOT_FOUND:
      if (!(name = after(msg, "no such function: ")).empty()) return "Procedure '" + name + "' not found";
      break;
    case SQLE_COLUMN_CANNOT_BE_NULL:
      if (!(name = after(msg, "NOT NULL constraint failed: ")).empty()) {
        const auto [table, column] = tableColumn(name);
        return "Column '" + column + "' in table '" + table + "' cannot be NULL";
      }
      break;
    case SQLE_PRIMARY_KEY_NOT_UNIQUE:
      if (!(name = after(msg, "UNIQUE constraint failed: ")).empty())
        return "Primary key for table '" + tableColumn(name).first + "' is not unique";
      break;
    case SQLE_INDEX_NOT_UNIQUE:
      // SQLite names the columns, not the index: they stand for it.
      if (!(name = after(msg, "UNIQUE constraint failed: ")).empty()) {
        std::string table, columns;
        for (size_t at = 0; at <= name.size();) {
          size_t end = name.find(", ", at);
          if (end == std::string::npos) end = name.size();
          const auto [t, c] = tableColumn(name.substr(at, end - at));
          table = t;
          columns += (columns.empty() ? "" : ", ") + c;
          at = end + 2;
        }
        return "Index '" + columns + "' for table '" + table + "' would not be unique";
      }
      break;
    case SQLE_NAME_NOT_UNIQUE:
      for (const char *kind : {"table ", "index ", "view ", "trigger "}) {
        name = after(msg, kind);
        const size_t tail = name.rfind(" already exists");
        if (!name.empty() && tail != std::string::npos && tail + 15 == name.size())
          return "Item '" + plainName(name.substr(0, tail)) + "' already exists";
      }
      break;
    case SQLE_SYNTAX_ERROR:
      if (!(name = after(msg, "near \"")).empty()) {
        const size_t end = name.rfind("\": syntax error");
        if (end != std::string::npos) return "Syntax error near '" + name.substr(0, end) + "'";
      }
      if (msg == "incomplete input") return "Syntax error near '(end of line)'";
      if (!(name = after(msg, "unrecognized token: \"")).empty() && name.back() == '"')
        return "Syntax error near '" + name.substr(0, name.size() - 1) + "'";
      break;
    default: break;
  }
  return messageOf(code) + ": " + msg;
}

void throwSqlite(sqlite3 *db, int rc) {
  const int32_t code = sqliteCode(db, rc);
  // Interruptions and memory failures say nothing more than their code does.
  if (code == SQLE_INTERRUPTED || code == SQLE_MEMORY_ERROR) fail(code);
  throw SqlError(code, serverMessage(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

}  // namespace dblib
