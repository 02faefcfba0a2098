/* CreateDatabase.cpp: utility_db connections and CREATE DATABASE. */
#include "dblib/CreateDatabase.h"

#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>

#include "dblib/Authorization.h"
#include "dblib/SqliteConnection.h"
#include "dblib/Engine.h"
#include "dblib/Errors.h"
#include "dblib/Statement.h"
#include "dblib/Users.h"

namespace dblib {
namespace {

/* Words, quoted literals and the end of a short statement. */
struct Token {
  // Bad marks text that forms no token; parseCreateDatabase also uses it as a placeholder that
  // matches no keyword.
  enum Kind { Word, Literal, End, Bad } kind = End;
  std::string text;
};

// Moves i past the token it returns, so successive calls walk the statement. At the end it keeps
// returning End, but after Bad the position is not dependable and the caller must stop.
Token nextToken(const std::string &sql, size_t &i) {
  const size_t n = sql.size();
  while (i < n && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  // A semicolon ends the statement only when nothing but blanks follows. Any further text gives
  // Bad, so a second statement is refused and not silently ignored.
  if (i < n && sql[i] == ';') {
    for (size_t j = i + 1; j < n; ++j)
      if (!std::isspace(static_cast<unsigned char>(sql[j]))) return {Token::Bad, ""};
    i = n;
  }
  if (i >= n) return {Token::End, ""};
  Token t;
  if (sql[i] == '\'') {
    // A quote inside the literal is written twice; the text never reaches SQL.
    t.kind = Token::Literal;
    // The literal 'it''s' yields it's: the first of two quotes adds one quote and skips the
    // second, while a single quote closes. Running out of text first gives Bad.
    for (++i;; ++i) {
      if (i >= n) return {Token::Bad, ""};
      if (sql[i] == '\'') {
        if (i + 1 < n && sql[i + 1] == '\'') {
          t.text += '\'';
          ++i;
        } else {
          ++i;
          return t;
        }
      } else {
        t.text += sql[i];
      }
    }
  }
  // A word may start with a digit, so an unquoted name or password such as 1abc is one token.
  if (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_') {
    t.kind = Token::Word;
    while (i < n && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_')) t.text += sql[i++];
    return t;
  }
  return {Token::Bad, ""};
}

// The kind is compared as well, so the quoted literal 'create' does not pass for the keyword.
bool isWord(const Token &t, const char *w) { return t.kind == Token::Word && strcasecmp(t.text.c_str(), w) == 0; }

// Holds a parsed request until execute() carries it out, so preparing the statement creates no
// file. Its column and parameter lists stay empty: it takes no host variables and gives no rows.
class CreateDatabaseStatement : public Statement {
 public:
  CreateDatabaseStatement(CreateDatabaseRequest req, std::string text) : req_(std::move(req)), text_(std::move(text)) {}
  ~CreateDatabaseStatement() override {
    // The password lives no longer than the statement.
    std::fill(req_.password.begin(), req_.password.end(), '\0');
  }
  const std::vector<ColumnDesc> &columns() const override { return cols_; }
  const std::vector<ParamDesc> &params() const override { return params_; }
  // Failures are thrown, so a return means the database was created; the row count is always 0 and
  // the code argument is left alone.
  int64_t execute(const std::vector<Value> &, std::vector<Value> *out, int32_t *) override {
    if (out) out->clear();
    struct stat sb;
    // stat succeeds for a folder as well, so anything already at that path stops the statement
    // before createDatabase is called.
    if (::stat(req_.file.c_str(), &sb) == 0) fail(SQLE_NAME_NOT_UNIQUE, "the file already exists: " + req_.file);
    const std::string err = createDatabase(req_.file, req_.user, req_.password);
    if (!err.empty()) fail(SQLE_ERROR, "CREATE DATABASE failed: " + err);
    return 0;
  }
  // There is no return after fail(), so this relies on it throwing.
  std::unique_ptr<RowSource> open(const std::vector<Value> &) override {
    fail(SQLE_INVALID_STATEMENT, "the statement returns no result set");
  }
  const std::string &text() const override { return text_; }

 private:
  CreateDatabaseRequest req_;
  std::string text_;
  std::vector<ColumnDesc> cols_;
  std::vector<ParamDesc> params_;
};

}  // namespace

// A database file given in dbf takes precedence, so a connection string with one never leads here,
// whatever its dbn says.
bool wantsUtilityDatabase(const ConnParams &p) {
  return p.get("dbf").empty() && strcasecmp(p.get("dbn").c_str(), kUtilityDatabase) == 0;
}

// An exact comparison is enough, because connectUtility stores the constant itself and not the
// client's spelling. The empty file tells it from a file database of the same name.
bool isUtilityConnection(const Connection &conn) {
  return conn.database().file.empty() && conn.database().name == kUtilityDatabase;
}

// A live connection on the SQLCA is refused, while one the engine has dropped is released and
// replaced. state.conn is set only after the handle and the connection object exist, so a failure
// on the way leaves the SQLCA unconnected.
void connectUtility(SqlcaState &state, const ConnParams &p) {
  if (state.conn) {
    if (!state.conn->dropped()) fail(SQLE_ALREADY_CONNECTED, "the SQLCA is already connected");
    state.conn.reset();
  }
  if (strcasecmp(p.get("uid").c_str(), kUtilityUser) != 0) fail(SQLE_INVALID_LOGON);
  auto d = std::make_shared<Database>();
  d->name = kUtilityDatabase;
  d->engine = p.get("eng");
  // The connection needs a handle; it holds nothing and no SQL reaches it.
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails, and it must still be closed; closing
    // a null handle does nothing.
    sqlite3_close(db);
    fail(SQLE_UNABLE_TO_START_DATABASE, kUtilityDatabase);
  }
  hardenHandle(db);
  auto conn = std::make_shared<SqliteConnection>(state, d, db, kUtilityUser, p.get("con"));
  conn->setIdentity(0, true);
  // Must precede the fireDebug call below, which stays silent until debugging is on.
  conn->setDebug(p.flag("debug"));
  d->connections.push_back(conn);
  state.conn = conn;
  // Clears the mark left by an earlier dropped connection, or calls on this SQLCA would go on
  // answering -308.
  state.dropped = false;
  conn->fireDebug(std::string("Connected to ") + kUtilityDatabase + " as " + kUtilityUser);
}

// Expects a fresh request, since hasPassword is read as well as set. On false, out may be partly
// filled and should be discarded; why then holds the reason.
bool parseCreateDatabase(const std::string &sql, CreateDatabaseRequest &out, std::string &why) {
  size_t i = 0;
  // The || fixes the order of the two calls, each of which moves i on; the second runs only if the
  // first word matched.
  if (!isWord(nextToken(sql, i), "create") || !isWord(nextToken(sql, i), "database")) {
    why = "only CREATE DATABASE runs on utility_db";
    return false;
  }
  Token file = nextToken(sql, i);
  if (file.kind != Token::Literal || file.text.empty()) {
    why = "CREATE DATABASE needs the file as a string literal: CREATE DATABASE 'file'";
    return false;
  }
  out.file = file.text;
  bool haveUser = false;
  // The DBA clauses may come in either order, each at most once. For DBA USER joe the loop reads
  // dba into t, user into what and joe into value, then looks for the next clause or the end.
  for (Token t = nextToken(sql, i); t.kind != Token::End; t = nextToken(sql, i)) {
    // When t is not dba, the placeholder leaves both flags false, so the check below refuses the
    // text without reading further.
    const Token what = isWord(t, "dba") ? nextToken(sql, i) : Token{Token::Bad, ""};
    const bool user = isWord(what, "user"), password = isWord(what, "password");
    if ((!user && !password) || (user && haveUser) || (password && out.hasPassword)) {
      why = "expected DBA USER 'name' or DBA PASSWORD 'password' after the file";
      return false;
    }
    const Token value = nextToken(sql, i);
    // A value may be quoted or a bare word. End and Bad are refused here, so a clause cut short is
    // not taken for an empty value.
    if (value.kind != Token::Literal && value.kind != Token::Word) {
      why = user ? "DBA USER needs a name" : "DBA PASSWORD needs a value";
      return false;
    }
    if (user) {
      if (value.text.empty() || value.text.size() > 128) {
        why = "Invalid user name";
        return false;
      }
      out.user = value.text;
      haveUser = true;
    } else {
      out.password = value.text;
      out.hasPassword = true;
    }
  }
  // Tested after the loop because the clause may stand anywhere after the file; an empty literal
  // counts as no password.
  if (!out.hasPassword || out.password.empty()) {
    why = "CREATE DATABASE needs DBA PASSWORD 'password': the engine has no built-in password";
    return false;
  }
  return true;
}

// Syntax errors surface here, when the statement is prepared; errors about the file come later,
// from execute().
std::unique_ptr<Statement> utilityStatement(Connection &, const std::string &sql) {
  CreateDatabaseRequest req;
  std::string why;
  // why never holds the password: only fixed texts go into it.
  if (!parseCreateDatabase(sql, req, why)) fail(SQLE_INVALID_STATEMENT, why);
  return std::make_unique<CreateDatabaseStatement>(std::move(req), sql);
}

}  // namespace dblib
