// TableRebuild: adding a foreign key by building the table again.
#include "dblib/TableRebuild.h"

#include <algorithm>
#include <cstdio>

#include "dblib/Authorization.h"
#include "dblib/Catalog.h"
#include "dblib/Dialect.h"
#include "dblib/DialectLexer.h"
#include "dblib/Errors.h"
#include "dblib/SqliteError.h"

namespace dblib {

namespace {

// Recognises an ALTER TABLE that adds a foreign key and carries it out by rebuilding the table.
// addForeignKeyStatement matches the tokens, settles the role name and builds the constraint
// clause; the AddForeignKey it returns does the work in execute. There the old definition,
// indexes, triggers, columns and sequence are read while the old table still exists, and the
// rebuild then runs inside schemaChange. Both steps send their SQL through run and texts.
void run(sqlite3 *db, const std::string &sql) {
  EngineSql engine(db);
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throwSqlite(db, rc);
}

// The text values of a one-column query with one bound text.
std::vector<std::string> texts(sqlite3 *db, const char *sql, const std::string &arg) {
  EngineSql engine(db);
  Stmt s;
  std::vector<std::string> out;
  const int rc = sqlite3_prepare_v2(db, sql, -1, &s.st, nullptr);
  if (rc != SQLITE_OK) throwSqlite(db, rc);
  // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes.
  sqlite3_bind_text(s.st, 1, arg.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(s.st) == SQLITE_ROW) {
    const unsigned char *p = sqlite3_column_text(s.st, 0);
    // A NULL comes back as an empty string, so a caller cannot tell the two apart.
    out.emplace_back(p ? reinterpret_cast<const char *>(p) : "");
  }
  return out;
}

class AddForeignKey : public Statement {
 public:
  AddForeignKey(SqliteConnection &conn, std::string sql, std::string table, std::string role, std::string clause)
      : conn_(conn),
        sql_(std::move(sql)),
        table_(std::move(table)),
        role_(std::move(role)),
        clause_(std::move(clause)) {}
  const std::vector<ColumnDesc> &columns() const override { return none_; }
  const std::vector<ParamDesc> &params() const override { return noParams_; }
  std::unique_ptr<RowSource> open(const std::vector<Value> &) override {
    fail(SQLE_INVALID_STATEMENT, "the statement returns no result set");
  }
  const std::string &text() const override { return sql_; }

  int64_t execute(const std::vector<Value> &, std::vector<Value> *out, int32_t *) override {
    if (out) out->clear();
    sqlite3 *db = conn_.db();
    // Asked before beforeStatement, so that a refused caller's open work is not committed.
    if (authorizeAction(conn_.isDba(), false, SQLITE_ALTER_TABLE, "main", table_.c_str(), nullptr) != SQLITE_OK)
      fail(SQLE_PERMISSION_DENIED, table_);
    conn_.beforeStatement(false, true, false);  // commits the work before it
    const std::vector<std::string> create =
        texts(db, "SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", table_);
    // The name as the schema spells it: the lookup in sqlite_sequence below compares case, so a
    // statement that says T for a table t would miss its row.
    const std::vector<std::string> exact =
        texts(db, "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", table_);
    if (create.empty() || exact.empty()) fail(SQLE_TABLE_NOT_FOUND, table_);
    const std::string name = exact[0];
    // The new definition: the old one with the key after its last column or constraint.
    const std::string &old = create[0];
    const size_t open = old.find('(');
    if (open == std::string::npos) fail(SQLE_ERROR, "the definition of '" + name + "' cannot be read");
    const Tokens t = lex(std::string_view(old).substr(open));
    size_t close = 0, at = 0;
    {
      // c is an index into the tokens without spaces, so the loop counts only those while it adds
      // up the bytes of all. For "(a INT)" c is 3 and the tokens before the ')' add up to 6, its
      // offset.
      const Tokens s = solid(t);
      const size_t c = matchParen(s, 0);
      if (c == std::string::npos) fail(SQLE_ERROR, "the definition of '" + name + "' cannot be read");
      // The byte offset of that ')' in the text from the '(' on.
      size_t seen = 0;
      for (const SqlToken &k : t) {
        if (k.kind != TokKind::Space && seen++ == c) break;
        at += k.text.size();
      }
      close = open + at;
    }
    const std::string temp = "qor_rebuild_" + name;
    // What follows the ')' is kept, so a WITHOUT ROWID or STRICT at the end carries over to the
    // new table.
    const std::string definition =
        "CREATE TABLE " + quoteName(temp) + " " + old.substr(open, close - open) + ", " + clause_ + old.substr(close);
    // Read now because the drop removes them with the table. Indexes without sql are the ones
    // SQLite makes for PRIMARY KEY and UNIQUE; the new definition creates those itself.
    const std::vector<std::string> rebuilt =
        texts(db,
              "SELECT sql FROM main.sqlite_master WHERE tbl_name = ?1 COLLATE NOCASE AND type IN ('index', 'trigger')"
              " AND sql IS NOT NULL ORDER BY type, rowid",
              name);
    std::string cols;
    for (const std::string &c : texts(db, "SELECT name FROM pragma_table_info(?1)", name))
      cols += (cols.empty() ? "" : ", ") + quoteName(c);
    // A WITHOUT ROWID table has no rowid to copy; for the others it goes along so that each row
    // keeps its number.
    const bool rowid = toLower(old).find("without rowid") == std::string::npos;
    const std::string list = rowid ? "rowid, " + cols : cols;
    // sqlite_sequence exists only once an AUTOINCREMENT table was created, and a query on a
    // missing table would throw in texts.
    const bool sequence = !texts(db, "SELECT name FROM main.sqlite_master WHERE name = ?1", "sqlite_sequence").empty();
    const std::vector<std::string> seq =
        sequence ? texts(db, "SELECT seq FROM main.sqlite_sequence WHERE name = ?1", name) : std::vector<std::string>{};

    // Foreign keys are switched only outside a transaction.
    run(db, "PRAGMA foreign_keys = OFF");
    // Runs on return and on a throw alike. It is declared before schemaChange is called, so it
    // acts after that call has ended, and it uses sqlite3_exec directly because run may throw and
    // a destructor must not.
    struct Restore {
      sqlite3 *db;
      ~Restore() {
        EngineSql engine(db);
        sqlite3_exec(db, "PRAGMA legacy_alter_table = OFF", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
      }
    } restore{db};
    conn_.schemaChange([&] {
      run(db, definition);
      run(db, "INSERT INTO " + quoteName(temp) + " (" + list + ") SELECT " + list + " FROM " + quoteName(name));
      run(db, "DROP TABLE " + quoteName(name));
      // Renamed as it stands: views and triggers naming the table are not rewritten.
      run(db, "PRAGMA legacy_alter_table = ON");
      run(db, "ALTER TABLE " + quoteName(temp) + " RENAME TO " + quoteName(name));
      run(db, "PRAGMA legacy_alter_table = OFF");
      // Only after the rename, since these texts name the table by its final name.
      for (const std::string &s : rebuilt) run(db, s);
      // The drop deleted the table's sequence row, and the copy counted only up to the highest row
      // id still present. If 10 was handed out once and 7 is the highest left, max() puts 10 back,
      // so 8 to 10 are not given out again.
      if (!seq.empty())
        run(db, "UPDATE main.sqlite_sequence SET seq = max(seq, " + std::to_string(std::stoll(seq[0])) +
                    ") WHERE name = " + quoteText(name));
      // The copy ran without enforcement, so the keys are checked here; the check covers the
      // table's older keys as well. Throwing inside the lambda abandons the rebuild.
      if (!texts(db, "SELECT \"table\" FROM pragma_foreign_key_check(?1)", name).empty())
        fail(SQLE_INVALID_FOREIGN_KEY, "No primary key value for foreign key '" + role_ + "' in table '" + name + "'");
    });
    return 0;
  }

 private:
  // Held by reference: the connection must outlive the statement.
  SqliteConnection &conn_;
  std::string sql_, table_, role_, clause_;
  // Stays empty; columns() returns a reference and needs an object that lives as long as the
  // statement.
  std::vector<ColumnDesc> none_;
  std::vector<ParamDesc> noParams_;
};

}  // namespace

std::unique_ptr<Statement> addForeignKeyStatement(SqliteConnection &conn, const std::string &sql) {
  const Tokens all = lex(sql);
  Tokens s = solid(all);
  // Dropped here, or it would be copied into the clause with rest.
  if (!s.empty() && s.back().punct(";")) s.pop_back();
  // The length test comes first so that the fixed indexes up to s[2] exist.
  if (s.size() < 8 || !s[0].is("alter") || !s[1].is("table")) return nullptr;
  size_t i = 2;
  if (!(s[i].kind == TokKind::Word || s[i].kind == TokKind::Quoted)) return nullptr;
  std::string table = s[i++].name();
  if (i + 1 < s.size() && s[i].punct(".")) {  // owner.table
    table = s[i + 1].name();
    i += 2;
  }
  if (i >= s.size() || !s[i].is("add")) return nullptr;
  ++i;
  std::string role;
  if (i + 1 < s.size() && s[i].is("constraint")) {
    role = s[i + 1].name();
    i += 2;
  }
  if (i + 1 >= s.size() || !s[i].is("foreign") || !s[i + 1].is("key")) return nullptr;
  i += 2;
  // A role given here replaces a CONSTRAINT name read before.
  if (i < s.size() && !s[i].punct("(")) role = s[i++].name();  // FOREIGN KEY role (...)
  if (i >= s.size() || !s[i].punct("(")) return nullptr;
  const size_t close = matchParen(s, i);
  if (close == std::string::npos) return nullptr;
  if (close + 1 >= s.size() || !s[close + 1].is("references")) return nullptr;
  std::vector<std::string> columns;
  for (size_t k = i + 1; k < close; ++k)
    if (!s[k].punct(",")) columns.push_back(quoteName(s[k].name()));
  // The referenced table by its own name (an owner is dropped), then the rest as written.
  size_t r = close + 2;
  if (r >= s.size()) return nullptr;
  std::string parent = s[r].name();
  if (r + 2 < s.size() && s[r + 1].punct(".")) {
    parent = s[r + 2].name();
    r += 2;
  }
  std::string rest;
  for (size_t k = r + 1; k < s.size(); ++k) rest += " " + s[k].text;
  if (role.empty()) {
    // Named as a key declared without a role would be: after the parent, numbered past the roles taken.
    role = parent;
    std::vector<std::string> taken;
    for (const ForeignKeyRole &k : foreignKeyRolesOf(conn.db(), table)) taken.push_back(k.role);
    // For parent orders the names tried are orders, orders001, orders002 and so on, compared
    // without case; the loop ends because taken is finite.
    for (int n = 1; std::find_if(taken.begin(), taken.end(), [&](const std::string &x) { return iequals(x, role); }) !=
                    taken.end();
         ++n) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "%03d", n);
      role = parent + suffix;
    }
  }
  std::string cols;
  for (const std::string &c : columns) cols += (cols.empty() ? "" : ", ") + c;
  const std::string clause =
      "CONSTRAINT " + quoteName(role) + " FOREIGN KEY (" + cols + ") REFERENCES " + quoteName(parent) + rest;
  return std::make_unique<AddForeignKey>(conn, sql, table, role, clause);
}

}  // namespace dblib
