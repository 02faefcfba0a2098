/* Authorization.cpp: handle hardening, the authorizer's rules, DBA grants. */
#include "dblib/Authorization.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

#include "dblib/SqliteConnection.h"
#include "dblib/Errors.h"
#include "dblib/Statement.h"
#include "dblib/Users.h"

namespace dblib {
namespace {

// Decides which SQLite actions a statement may take, from the user's authority and from whether
// the engine itself issued it. hardenHandle sets a handle's switches, setPrincipal records its
// user and DBA flag, and authorizeAction judges one action from flags its caller passes in.
// EngineSql marks a handle as running engine SQL through the variable below, which is separate for
// each thread. authorityStatement turns GRANT DBA and REVOKE DBA into a Statement that checks the
// authority when run, and maskSecrets blanks passwords in texts about GRANT statements.
thread_local sqlite3 *tlEngineDb = nullptr;

// Guards gPrincipals, which all threads share; the three functions that touch the map each take
// it.
std::mutex gPrincipalMu;
// User id and DBA flag by handle. The key is a bare address, so clearPrincipal has to be called
// when a handle goes away, or a later handle at the same address would inherit the entry.
std::map<sqlite3 *, std::pair<int, bool>> gPrincipals;

// Ignores case and accepts a null s, which matters because SQLite passes null for authorizer
// arguments that an action does not use.
bool startsWith(const char *s, const char *prefix) { return s && strncasecmp(s, prefix, strlen(prefix)) == 0; }
bool same(const char *s, const char *t) { return s && strcasecmp(s, t) == 0; }

/* Names only the engine may create, change or drop. */
bool engineName(const char *name) { return startsWith(name, "qor_") || startsWith(name, "sys."); }
/* Tables whose rows are engine data. */
bool engineTable(const char *name) { return startsWith(name, "qor_"); }
/* Catalog tables the sys.* views show. */
bool catalogTable(const char *name) { return startsWith(name, "qor_catalog_"); }
/* SQLite's raw page access: would show every table's bytes, secrets included. */
bool rawPages(const char *name) { return same(name, "sqlite_dbpage") || same(name, "dbstat"); }

/* PRAGMAs an ordinary user may run: reading the schema and checking it. */
const char *const kIntrospection[] = {"table_info",        "table_xinfo",     "index_list",
                                      "index_info",        "index_xinfo",     "foreign_key_list",
                                      "foreign_key_check", "integrity_check", "quick_check"};
/* ... and these in their reading form only (no value given). */
const char *const kReadOnly[] = {"database_list",   "collation_list", "function_list", "module_list",  "pragma_list",
                                 "data_version",    "schema_version", "user_version",  "page_count",   "page_size",
                                 "freelist_count",  "encoding",       "foreign_keys",  "journal_mode", "synchronous",
                                 "compile_options", "application_id", "cache_size",    "busy_timeout", "locking_mode"};
/* Settings nobody changes by SQL: they undo the engine's guarantees. */
const char *const kEngineOnly[] = {"writable_schema", "journal_mode",       "trusted_schema",
                                   "locking_mode",    "legacy_alter_table", "cell_size_check"};

bool inList(const char *name, const char *const *list, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (same(name, list[i])) return true;
  return false;
}
// Deduces the length from the array, so a list can grow without a count to keep in step.
template <size_t N>
bool inList(const char *name, const char *const (&list)[N]) {
  return inList(name, list, N);
}

// The order of the tests carries the rule. "journal_mode" stands in two lists: anyone may read it,
// but with a value an ordinary user is stopped by the DBA test and a DBA by the engine-only list.
// Setting "user_version" is open to a DBA alone.
int pragmaVerdict(bool dba, const char *name, const char *value) {
  if (inList(name, kIntrospection)) return SQLITE_OK;
  if (!value && inList(name, kReadOnly)) return SQLITE_OK;
  if (!dba) return SQLITE_DENY;
  return value && inList(name, kEngineOnly) ? SQLITE_DENY : SQLITE_OK;
}

}  // namespace

// Applies to this one handle, so it has to be called for each handle that is opened. The results
// of the calls are not examined.
void hardenHandle(sqlite3 *db) {
  if (!db) return;
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  // This and the next switch make SQLite treat a double-quoted name that matches nothing as an
  // error instead of a string literal.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // Keeps views and triggers in the schema from using functions and virtual tables that are not
  // marked as harmless.
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
}

// Remembers the handle marked before, so that these objects can be nested. They must end in
// reverse order on the thread that made them, as block-scoped objects do.
EngineSql::EngineSql(sqlite3 *db) : prev_(tlEngineDb) { tlEngineDb = db; }
EngineSql::~EngineSql() { tlEngineDb = prev_; }
// Only the innermost mark counts: while one for another handle is in force, the outer handle gives
// false.
bool inEngineSql(sqlite3 *db) { return db && tlEngineDb == db; }

void setPrincipal(sqlite3 *db, int userId, bool dba) {
  std::lock_guard<std::mutex> lock(gPrincipalMu);
  gPrincipals[db] = {userId, dba};
}

void clearPrincipal(sqlite3 *db) {
  std::lock_guard<std::mutex> lock(gPrincipalMu);
  gPrincipals.erase(db);
}

// Returns false for an unknown handle and then leaves userId and dba untouched, so the caller must
// test the result before using them.
bool principalOf(sqlite3 *db, int &userId, bool &dba) {
  std::lock_guard<std::mutex> lock(gPrincipalMu);
  auto it = gPrincipals.find(db);
  if (it == gPrincipals.end()) return false;
  userId = it->second.first;
  dba = it->second.second;
  return true;
}

// The meaning of a and b depends on the action, as SQLite defines it; inner names the trigger or
// view the access comes from and is null for top-level SQL. SQLITE_DENY makes the statement fail
// to compile.
int authorizeAction(bool dba, bool engine, int action, const char *a, const char *b, const char *inner) {
  // The engine's own top-level statements pass; what they reach of a user's
  // (a trigger, a view) is the user's code and checked as such.
  if (engine && !inner) return SQLITE_OK;
  switch (action) {
    case SQLITE_READ:
      if (rawPages(a)) return SQLITE_DENY;
      if (!engineTable(a)) return SQLITE_OK;
      // The catalog views show the catalog tables; nothing shows the rest.
      if (catalogTable(a) && startsWith(inner, "sys.")) return SQLITE_OK;
      // The column reads as NULL and the statement still compiles, unlike with a denial.
      return SQLITE_IGNORE;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    // The DBA flag plays no part here: engine tables can't be written by a DBA's SQL either.
    case SQLITE_DELETE: return engineName(a) || rawPages(a) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_VIEW: return engineName(a) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
      // a: the index or trigger, b: its table.
      return engineName(a) || engineName(b) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
      // Tested before the DBA exemption, so engine names stay closed to a DBA as well.
      if (engineName(a)) return SQLITE_DENY;
      if (dba) return SQLITE_OK;
      // Full-text and spatial indexes; no module that reaches files or pages.
      return startsWith(b, "fts") || startsWith(b, "rtree") ? SQLITE_OK : SQLITE_DENY;
    // For this action SQLite passes the database in a and the table in b.
    case SQLITE_ALTER_TABLE: return engineName(b) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_PRAGMA: return pragmaVerdict(dba, a, b);
    case SQLITE_ATTACH:
    case SQLITE_DETACH: return dba ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_FUNCTION:
      // b: the function. fts3_tokenizer hands out code addresses.
      return same(b, "fts3_tokenizer") || same(b, "load_extension") ? SQLITE_DENY : SQLITE_OK;
    // Actions without a case are allowed, so one that needs a restriction must be given its own
    // case.
    default: return SQLITE_OK;
  }
}

namespace {

/* GRANT DBA TO u / REVOKE DBA FROM u. */
class AuthorityStatement : public Statement {
 public:
  AuthorityStatement(SqliteConnection &conn, std::string user, bool grant, std::string text)
      : conn_(conn), user_(std::move(user)), grant_(grant), text_(std::move(text)) {}
  const std::vector<ColumnDesc> &columns() const override { return cols_; }
  const std::vector<ParamDesc> &params() const override { return params_; }
  // Checks the authority at each execution, not when the statement is compiled, so a statement
  // prepared earlier follows the authority the connection has now.
  int64_t execute(const std::vector<Value> &, std::vector<Value> *out, int32_t *) override {
    if (out) out->clear();
    if (!conn_.isDba()) fail(SQLE_PERMISSION_DENIED, grant_ ? "only a DBA can grant DBA" : "only a DBA can revoke DBA");
    // The failure is thrown from inside the callback, so schemaChange sees it and refreshAuthority
    // below is skipped.
    conn_.schemaChange([&] {
      std::string why;
      if (int code = setDbaAuthority(conn_.db(), user_, grant_, why)) fail(code, why);
    });
    // The user named may be the one connected here, so the connection's own authority is read
    // again after the change.
    conn_.refreshAuthority();
    return 0;
  }
  std::unique_ptr<RowSource> open(const std::vector<Value> &) override {
    fail(SQLE_INVALID_STATEMENT, "the statement returns no result set");
  }
  const std::string &text() const override { return text_; }

 private:
  // A reference, so the connection has to outlive the statement.
  SqliteConnection &conn_;
  std::string user_;
  bool grant_;
  std::string text_;
  std::vector<ColumnDesc> cols_;
  std::vector<ParamDesc> params_;
};

/* Words and one name of a short statement; false for anything else. */
bool splitWords(const std::string &sql, std::vector<std::string> &words) {
  // Splits into at most four words with quotes or brackets removed: GRANT DBA TO "Ann Lee"; gives
  // GRANT, DBA, TO and Ann Lee. An unclosed quote, another kind of character or a fifth word gives
  // false.
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    const char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == ';') {
      // After a semicolon only white space may follow, so a second statement is never dropped
      // unnoticed.
      for (++i; i < n; ++i)
        if (!std::isspace(static_cast<unsigned char>(sql[i]))) return false;
    } else if (c == '"' || c == '[') {
      const char close = c == '"' ? '"' : ']';
      std::string w;
      for (++i; i < n && sql[i] != close; ++i) w += sql[i];
      if (i >= n) return false;
      ++i;
      words.push_back(w);
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      std::string w;
      while (i < n && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' || sql[i] == '$'))
        w += sql[i++];
      words.push_back(w);
    } else {
      return false;
    }
    if (words.size() > 4) return false;
  }
  return true;
}

}  // namespace

// Returns null for anything that is not exactly one of the two forms, so the caller can treat the
// text as other SQL. It throws only for a bad user name.
std::unique_ptr<Statement> authorityStatement(SqliteConnection &conn, const std::string &sql) {
  size_t k = 0;
  while (k < sql.size() && std::isspace(static_cast<unsigned char>(sql[k]))) ++k;
  // A cheap test that spares other statements the splitting.
  if (!startsWith(sql.c_str() + k, "grant") && !startsWith(sql.c_str() + k, "revoke")) return nullptr;
  std::vector<std::string> w;
  if (!splitWords(sql, w) || w.size() != 4 || !same(w[1].c_str(), "dba")) return nullptr;
  const bool grant = same(w[0].c_str(), "grant") && same(w[2].c_str(), "to");
  const bool revoke = same(w[0].c_str(), "revoke") && same(w[2].c_str(), "from");
  if (!grant && !revoke) return nullptr;
  // The form is certain by now, so a name that is empty (written as "") or over 128 bytes is an
  // error and not a reason to return null.
  if (w[3].empty() || w[3].size() > 128) fail(SQLE_INVALID_STATEMENT, "Invalid user name");
  return std::make_unique<AuthorityStatement>(conn, w[3], grant, sql);
}

// Collects the secrets found in sql and replaces each occurrence in text by three stars. A
// statement that does not begin with GRANT returns text unchanged.
std::string maskSecrets(const std::string &sql, const std::string &text) {
  size_t k = 0;
  while (k < sql.size() && std::isspace(static_cast<unsigned char>(sql[k]))) ++k;
  if (!startsWith(sql.c_str() + k, "grant")) return text;
  std::vector<std::string> secrets;
  for (size_t i = k; i < sql.size(); ++i) {
    if (sql[i] == '\'') {
      size_t j = i + 1;
      // Holds the literal with doubled quotes reduced to one. Both spellings are collected:
      // 'it''s' is looked for as written and as it's, since a message may quote either.
      std::string lit;
      while (j < sql.size()) {
        if (sql[j] == '\'' && j + 1 < sql.size() && sql[j + 1] == '\'') {
          lit += '\'';
          j += 2;
        } else if (sql[j] == '\'') {
          break;
        } else {
          lit += sql[j++];
        }
      }
      // For an unclosed literal j stands at the end of sql, and the min keeps the length within
      // it.
      secrets.push_back(sql.substr(i, std::min(j + 1, sql.size()) - i));
      if (!lit.empty()) secrets.push_back(lit);
      i = j;
    } else if (startsWith(sql.c_str() + i, "identified") &&
               (i == 0 || std::isspace(static_cast<unsigned char>(sql[i - 1])))) {
      // Ten is the length of "identified"; the scan goes on from the white space behind it.
      size_t j = i + 10;
      while (j < sql.size() && std::isspace(static_cast<unsigned char>(sql[j]))) ++j;
      if (!startsWith(sql.c_str() + j, "by")) continue;
      j += 2;
      while (j < sql.size() && std::isspace(static_cast<unsigned char>(sql[j]))) ++j;
      size_t e = j;
      while (e < sql.size() && !std::isspace(static_cast<unsigned char>(sql[e])) && sql[e] != ';') ++e;
      // Takes an unquoted password up to white space or a semicolon. A quoted one is left to the
      // literal branch, which the outer loop reaches because i has not moved.
      if (e > j && sql[j] != '\'') secrets.push_back(sql.substr(j, e - j));
    }
  }
  std::string out = text;
  // Longest first, so that a literal's quotes go with it.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string &x, const std::string &y) { return x.size() > y.size(); });
  for (const std::string &sec : secrets) {
    if (sec.empty()) continue;
    // The search resumes behind the three stars just written; a password of "*" would otherwise be
    // found again in its own replacement without end.
    for (size_t p = out.find(sec); p != std::string::npos; p = out.find(sec, p + 3)) out.replace(p, sec.size(), "***");
  }
  return out;
}

}  // namespace dblib
