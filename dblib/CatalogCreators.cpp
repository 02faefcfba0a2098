// CatalogCreators: creators follow their tables through DROP and RENAME.
#include "dblib/CatalogCreators.h"

#include <cctype>

#include "dblib/Authorization.h"
#include "dblib/DialectLexer.h"
#include "dblib/SqliteError.h"

namespace dblib {

namespace {

// The first word of a text: a cheap test before lexing it.
std::string_view firstWord(std::string_view sql) {
  size_t i = sql.find_first_not_of(" \t\r\n");
  if (i == std::string_view::npos) return {};
  size_t j = i;
  while (j < sql.size() && std::isalpha(static_cast<unsigned char>(sql[j]))) ++j;
  return sql.substr(i, j - i);
}

}  // namespace

// Lexing runs only when the first word is drop or alter, so other statements cost one short scan.
// DROP TABLE t and ALTER VIEW v give true, DROP INDEX i gives false.
bool dropsOrAltersTable(std::string_view sql) {
  const std::string_view w = firstWord(sql);
  if (!iequals(w, "drop") && !iequals(w, "alter")) return false;
  // The verdict rests on the first two tokens, with a third required to be present, so only the
  // head of a long text is lexed.
  const Tokens t = solid(lex(sql.substr(0, 256)));
  return t.size() > 2 && (t[0].is("drop") || t[0].is("alter")) && (t[1].is("table") || t[1].is("view"));
}

std::string createdTable(std::string_view sql) {
  if (!iequals(firstWord(sql), "create")) return {};
  const Classified c = classify(sql);
  return c.kind == StmtKind::CreateTable ? c.name : std::string();
}

// Remembers each table and view by schema rowid, because after the statement has run the old names
// can no longer be read. If the query can't be prepared the list stays empty, and apply() then
// moves nothing but still deletes.
CreatorFollower::CreatorFollower(sqlite3 *db) : db_(db) {
  EngineSql engine(db_);
  Stmt s;
  if (sqlite3_prepare_v2(db_, "SELECT rowid, name FROM main.sqlite_master WHERE type IN ('table', 'view')", -1, &s.st,
                         nullptr) != SQLITE_OK)
    return;
  // SQLite may free the column text at the next step, so each name is copied into its own string.
  while (sqlite3_step(s.st) == SQLITE_ROW)
    if (const unsigned char *name = sqlite3_column_text(s.st, 1))
      before_.emplace_back(sqlite3_column_int64(s.st, 0), reinterpret_cast<const char *>(name));
}

// Renames must be moved before the DELETE: with a renamed to b, the creator stored under a would
// otherwise count as gone and be lost.
SqlError CreatorFollower::apply() {
  EngineSql engine(db_);
  // A rename keeps the table's row in the schema (SQLite updates it in place).
  Stmt now, move;
  if (sqlite3_prepare_v2(db_, "SELECT name FROM main.sqlite_master WHERE rowid = ?1 AND type IN ('table', 'view')", -1,
                         &now.st, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db_, "UPDATE OR REPLACE main.qor_catalog_creator SET table_name = ?2 WHERE table_name = ?1", -1,
                         &move.st, nullptr) != SQLITE_OK)
    return sqliteError(db_);
  for (const auto &[row, name] : before_) {
    // A statement that has been stepped must be reset before SQLite accepts new bindings.
    sqlite3_reset(now.st);
    sqlite3_bind_int64(now.st, 1, row);
    // No row under the old rowid means the table or view was dropped; the DELETE below removes its
    // creator.
    if (sqlite3_step(now.st) != SQLITE_ROW) continue;
    const unsigned char *text = sqlite3_column_text(now.st, 0);
    if (!text) return sqliteError(db_);
    const std::string renamed = reinterpret_cast<const char *>(text);
    // The comparison is exact, so a rename that changes only letter case is moved too.
    if (renamed == name) continue;
    sqlite3_reset(move.st);
    sqlite3_bind_text(move.st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(move.st, 2, renamed.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(move.st) != SQLITE_DONE) return sqliteError(db_);
  }
  // Creators of what is gone, including any an older engine left behind.
  if (sqlite3_exec(db_,
                   "DELETE FROM main.qor_catalog_creator WHERE table_name NOT IN"
                   " (SELECT name FROM main.sqlite_master WHERE type IN ('table', 'view'))",
                   nullptr, nullptr, nullptr) != SQLITE_OK)
    return sqliteError(db_);
  return {};
}

}  // namespace dblib
