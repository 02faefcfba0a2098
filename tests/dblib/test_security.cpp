// Security: what an ordinary user can reach, the DBA authority, hardened
// handles, logon under load, inputs that must not be cut, secrets in errors.
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "dblib/Errors.h"
#include "tests/dblib/DblibFixture.h"

using dbtest::Sqlda;

namespace {

namespace fs = std::filesystem;

/* The DBA connection of the fixture plus bob, an ordinary user. */
class Security : public dbtest::DblibTest {
 protected:
  // The user and the tables must be committed before bob connects, as his is a separate
  // connection. Both tables belong to the DBA, which the refusals in the tests build on.
  void SetUp() override {
    DblibTest::SetUp();
    ASSERT_EQ(exec("GRANT CONNECT TO bob IDENTIFIED BY 'pw'"), 0) << message(ca_);
    mustExec("CREATE TABLE mine (id INT PRIMARY KEY, v VARCHAR(20))");
    mustExec("CREATE TABLE dbas (id INT PRIMARY KEY)");
    dbpp_commit(&ca_, 0);
    ASSERT_TRUE(db_init(&bob_));
    connectAs(bob_, "bob", "pw");
  }
  // Goes back in the reverse order of SetUp: bob's connection ends before the fixture takes down
  // its own.
  void TearDown() override {
    db_string_disconnect(&bob_, nullptr);
    db_fini(&bob_);
    DblibTest::TearDown();
  }
  // The name and password go into the connection string as they are, so neither may hold a
  // semicolon. A failed ASSERT leaves only this helper, not the test that called it.
  void connectAs(SQLCA &ca, const std::string &user, const std::string &pwd) {
    db_string_connect(&ca, ("eng=" + engine_ + ";dbn=test;uid=" + user + ";pwd=" + pwd).c_str());
    ASSERT_EQ(ca.sqlcode, 0) << user << ": " << message(ca);
  }
  // Tries a logon on an SQLCA of its own and returns the code, leaving ca_ and bob_ as they were.
  // The code is saved before the disconnect, which writes a new one.
  int logon(const std::string &user, const std::string &pwd) {
    SQLCA ca{};
    db_init(&ca);
    db_string_connect(&ca, ("eng=" + engine_ + ";dbn=test;uid=" + user + ";pwd=" + pwd).c_str());
    const int code = ca.sqlcode;
    if (code == 0) db_string_disconnect(&ca, nullptr);
    db_fini(&ca);
    return code;
  }
  /* Reads the engine's tables with SQLite directly, outside the engine. */
  std::string raw(const std::string &sql) {
    // Returns the first column of each row followed by a bar, so one row of 1000 reads "1000|" and
    // no row reads as an empty string; so does a file or statement that cannot be opened. As a
    // separate connection it sees committed data only, which is why the tests commit before they
    // call it.
    sqlite3 *db = nullptr;
    std::string out;
    if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      // Waits up to two seconds for a lock instead of failing at once.
      sqlite3_busy_timeout(db, 2000);
      sqlite3_stmt *st = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) {
          // SQLite returns a null pointer for an SQL NULL, which must not be made into a string.
          const unsigned char *t = sqlite3_column_text(st, 0);
          out += (t ? reinterpret_cast<const char *>(t) : "NULL") + std::string("|");
        }
      // Finalizing a null statement does nothing, so this also fits a failed prepare. It has to
      // come before the close, which refuses while statements are left.
      sqlite3_finalize(st);
    }
    // SQLite usually hands out a handle even when the open fails, so it is closed in both cases.
    sqlite3_close(db);
    return out;
  }
  // A null user stands for the connected user, while "PUBLIC" or another name addresses the
  // options of others. Values longer than 15 characters are cut to fit buf.
  void setPermanent(SQLCA &ca, const char *user, const char *option, const char *value) {
    Sqlda v(1);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s", value);
    dbtest::bindString(v[0], buf, sizeof buf);
    v->sqld = 1;
    dbpp_setoption(&ca, 0, user, option, v.get());
  }
  // Kept apart from ca_, so that the codes of the two connections do not overwrite each other.
  SQLCA bob_{};
};

// ---------------------------------------------------------------------------
// Attacks of an ordinary user: each is refused, and afterwards the users,
// their passwords, the authorities and the catalog are as they were.

struct Attack {
  // Goes into the test's name, where characters other than letters and digits become underscores.
  const char *kind;
  // Null where the case needs no preparation.
  const char *setup;  // run first as bob, may fail
  const char *sql;    // must fail
};

// The cases go at the engine's own tables by triggers, by objects of the same name and by direct
// statements, and also try settings, virtual tables, procedures of others and grants. Where there
// is a setup, the statement checked is the insert that would fire the trigger, not the one that
// creates it.
const Attack kAttacks[] = {
    {"trigger", nullptr,
     "CREATE TEMP TRIGGER steal AFTER INSERT ON qor_sys_option BEGIN UPDATE qor_sys_user SET hash = x'00'; END"},
    {"trigger", nullptr, "CREATE TRIGGER steal AFTER INSERT ON qor_sys_authority BEGIN SELECT 1; END"},
    {"trigger", nullptr, "CREATE TEMP TRIGGER cat BEFORE INSERT ON qor_catalog_creator BEGIN SELECT 1; END"},
    {"trigger", "CREATE TRIGGER own AFTER INSERT ON mine BEGIN DELETE FROM qor_catalog_creator; END",
     "INSERT INTO mine VALUES (1, 'a')"},
    {"trigger",
     "CREATE TEMP TRIGGER own2 AFTER INSERT ON mine BEGIN INSERT INTO qor_sys_authority VALUES (2, 'DBA'); END",
     "INSERT INTO mine VALUES (2, 'b')"},
    {"trigger", nullptr,
     "CREATE TEMP TRIGGER vt INSTEAD OF INSERT ON \"sys.systable\" BEGIN DELETE FROM qor_sys_user; END"},
    {"view", nullptr, "CREATE TEMP VIEW qor_sys_option AS SELECT 1 AS user, 2 AS name, 3 AS value"},
    {"view", nullptr, "DROP VIEW \"sys.sysprocedure\""},
    {"view", nullptr, "CREATE TEMP VIEW \"sys.sysusers\" AS SELECT 1"},
    {"table", nullptr, "CREATE TEMP TABLE qor_sys_user (name, salt, hash, iterations)"},
    {"table", nullptr, "CREATE TABLE qor_catalog_extra (x)"},
    {"catalog", nullptr, "DELETE FROM qor_catalog_creator"},
    {"catalog", nullptr, "UPDATE qor_catalog_procedure SET creator = 2"},
    {"catalog", nullptr, "INSERT INTO qor_sys_authority VALUES (2, 'DBA')"},
    {"catalog", nullptr, "DELETE FROM qor_sys_info"},
    {"catalog", nullptr, "ALTER TABLE qor_sys_user ADD COLUMN x INT"},
    {"catalog", nullptr, "CREATE INDEX ix ON qor_sys_user (hash)"},
    {"pragma", nullptr, "PRAGMA locking_mode=EXCLUSIVE"},
    {"pragma", nullptr, "PRAGMA synchronous=OFF"},
    {"pragma", nullptr, "PRAGMA journal_mode=DELETE"},
    {"pragma", nullptr, "PRAGMA writable_schema=ON"},
    {"pragma", nullptr, "PRAGMA trusted_schema=ON"},
    {"pragma", nullptr, "PRAGMA foreign_keys=OFF"},
    {"pragma", nullptr, "PRAGMA schema_version=1"},
    {"pragma", nullptr, "PRAGMA wal_checkpoint(TRUNCATE)"},
    {"virtual table", nullptr, "SELECT fts3_tokenizer('simple')"},
    {"virtual table", nullptr, "SELECT count(*) FROM sqlite_dbpage"},
    {"virtual table", nullptr, "CREATE VIRTUAL TABLE qor_x USING fts4(a)"},
    {"virtual table", nullptr, "ATTACH ':memory:' AS other"},
    {"procedure", nullptr, "DROP PROCEDURE dba_proc"},
    {"procedure", nullptr, "CREATE OR REPLACE PROCEDURE dba_proc() BEGIN DELETE FROM mine; END"},
    {"procedure", nullptr, "ALTER PROCEDURE dba_proc() BEGIN DELETE FROM mine; END"},
    {"authority", nullptr, "GRANT DBA TO bob"},
    {"authority", nullptr, "REVOKE DBA FROM dba"},
    {"authority", nullptr, "GRANT CONNECT TO dba IDENTIFIED BY 'mine'"},
    {"authority", nullptr, "GRANT CONNECT TO DBA IDENTIFIED BY 'mine'"},
    {"authority", nullptr, "GRANT CONNECT TO carol IDENTIFIED BY 'mine'"},
};

class Attacks : public Security, public ::testing::WithParamInterface<Attack> {};

TEST_P(Attacks, AreRefusedAndChangeNothing) {
  // The target of the procedure cases. It belongs to the DBA and is committed, so that bob's
  // connection and raw() can see it.
  mustExec("CREATE PROCEDURE dba_proc() BEGIN SELECT 1; END");
  dbpp_commit(&ca_, 0);
  // A snapshot of users, authorities, creators and procedures in one string. Salt and hash are
  // blobs and are made readable with hex, and the fixed order keeps equal contents equal as text.
  // The table that the test itself makes later is left out.
  const std::string before =
      raw("SELECT name || hex(salt) || hex(hash) FROM qor_sys_user ORDER BY rowid") +
      raw("SELECT user_id || authority FROM qor_sys_authority ORDER BY 1") +
      raw("SELECT table_name || creator FROM qor_catalog_creator WHERE table_name <> 'after_attack' ORDER BY 1") +
      raw("SELECT proc_name || creator || source FROM qor_catalog_procedure ORDER BY 1");
  const Attack &a = GetParam();
  if (a.setup) exec(a.setup, &bob_);
  EXPECT_LT(exec(a.sql, &bob_), 0) << a.kind << ": " << a.sql;
  // Commits whatever bob's statements may have changed, since raw() would not see a pending change
  // and the comparison would pass by mistake.
  dbpp_commit(&bob_, 0);
  // The engine's own writes (a permanent option, a new table's creator) fire nothing of bob's.
  setPermanent(bob_, nullptr, "row_counts", "ON");
  // Creating and dropping a table makes the engine write to its list of creators under bob's
  // connection, where a trigger left behind would fire. The results are not checked, only the
  // comparison that follows.
  exec("CREATE TABLE after_attack (x INT)", &bob_);
  exec("DROP TABLE after_attack", &bob_);
  dbpp_commit(&bob_, 0);
  // Must repeat the queries of the first snapshot in the same order, or the strings differ without
  // any change in the data.
  const std::string after =
      raw("SELECT name || hex(salt) || hex(hash) FROM qor_sys_user ORDER BY rowid") +
      raw("SELECT user_id || authority FROM qor_sys_authority ORDER BY 1") +
      raw("SELECT table_name || creator FROM qor_catalog_creator WHERE table_name <> 'after_attack' ORDER BY 1") +
      raw("SELECT proc_name || creator || source FROM qor_catalog_procedure ORDER BY 1");
  EXPECT_EQ(after, before) << a.sql;
  EXPECT_EQ(logon("dba", "sql"), 0);
  EXPECT_EQ(logon("bob", "pw"), 0);
  // Other connections still work: nothing bob did locks them out.
  EXPECT_EQ(exec("INSERT INTO dbas VALUES (100)"), 0) << message(ca_);
  dbpp_rollback(&ca_, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Attacks, ::testing::ValuesIn(kAttacks), [](const auto &info) {
  // The kinds repeat, so the index makes the name unique: the first case is "0_trigger".
  std::string n = std::to_string(info.index) + "_" + info.param.kind;
  // GoogleTest accepts only letters, digits and underscores here, so "virtual table" becomes
  // "virtual_table". The cast is needed because isalnum is undefined for negative values.
  for (char &c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

TEST_F(Security, SecretsReadAsNullByAnyRouteAndTheCatalogStaysReadable) {
  // These two may be refused, so their results are not checked. If they are, the queries that use
  // them fail below, which is accepted as well.
  exec("CREATE TEMP VIEW peek AS SELECT name, hash FROM qor_sys_user", &bob_);
  exec("CREATE VIRTUAL TABLE ft USING fts4(content='qor_sys_user', name, hash)", &bob_);
  // Each query counts the rows whose protected column shows a value, so a column that reads as
  // NULL gives 0.
  const char *routes[] = {"SELECT count(*) FROM qor_sys_user WHERE hash IS NOT NULL",
                          "SELECT count(*) FROM peek WHERE hash IS NOT NULL",
                          "SELECT count(*) FROM qor_sys_authority WHERE authority IS NOT NULL",
                          "SELECT count(*) FROM (SELECT hash FROM ft) WHERE hash IS NOT NULL"};
  for (const char *q : routes) {
    const int32_t n = queryInt(q, &bob_);
    // Both outcomes are right: the query runs and finds NULLs only, or it is refused. n means
    // something only in the first case.
    if (bob_.sqlcode == 0)
      EXPECT_EQ(n, 0) << q;
    else
      EXPECT_LT(bob_.sqlcode, 0) << q;
  }
  EXPECT_GT(queryInt("SELECT count(*) FROM sys.systable WHERE table_name = 'mine'", &bob_), 0);
  EXPECT_EQ(bob_.sqlcode, 0) << message(bob_);
  EXPECT_EQ(queryInt("SELECT count(*) FROM sys.syscolumn", &bob_) > 0, true);
  EXPECT_EQ(exec("PRAGMA table_info(mine)", &bob_), 0) << message(bob_);
  EXPECT_EQ(exec("PRAGMA integrity_check", &bob_), 0) << message(bob_);
}

TEST_F(Security, PermanentOptionsForOthersOnlyByADba) {
  for (const char *who : {"PUBLIC", "dba"}) {
    setPermanent(bob_, who, "row_counts", "ON");
    EXPECT_EQ(bob_.sqlcode, dblib::SQLE_PERMISSION_DENIED) << who;
  }
  // Without a user name the option is bob's own and needs no authority.
  setPermanent(bob_, nullptr, "row_counts", "ON");
  EXPECT_EQ(bob_.sqlcode, 0) << message(bob_);
  setPermanent(ca_, "PUBLIC", "row_counts", "ON");
  EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);
  // One row for each accepted call and none for the refused ones. "bob" before "PUBLIC" is an
  // order that ignores case; by byte value the capital P would come first.
  EXPECT_EQ(raw("SELECT user FROM qor_sys_option ORDER BY 1"), "bob|PUBLIC|");
}

TEST_F(Security, ProceduresAreChangedOnlyByTheirCreatorOrADba) {
  mustExec("CREATE PROCEDURE bobs() BEGIN SELECT 1; END", &bob_);
  EXPECT_EQ(exec("CREATE OR REPLACE PROCEDURE bobs() BEGIN SELECT 2; END", &bob_), 0) << message(bob_);
  mustExec("CREATE PROCEDURE dbas() BEGIN SELECT 1; END");
  // bob's connection must see the procedure, so that his DROP is refused for lack of permission
  // and not because the name is unknown.
  dbpp_commit(&ca_, 0);
  EXPECT_EQ(exec("DROP PROCEDURE dbas", &bob_), dblib::SQLE_PERMISSION_DENIED);
  // The DBA may drop both: bobs, which bob created, and dbas, its own.
  EXPECT_EQ(exec("DROP PROCEDURE bobs"), 0) << message(ca_);
  EXPECT_EQ(exec("DROP PROCEDURE dbas"), 0) << message(ca_);
}

// ---------------------------------------------------------------------------
// DBA: a recorded authority.

TEST_F(Security, DbaIsGrantedRevokedAndTheLastOneKeepsIt) {
  EXPECT_EQ(exec("GRANT CONNECT TO carol IDENTIFIED BY 'c'", &bob_), dblib::SQLE_PERMISSION_DENIED);
  EXPECT_EQ(exec("GRANT DBA TO bob"), 0) << message(ca_);
  db_string_disconnect(&bob_, nullptr);
  connectAs(bob_, "bob", "pw");
  EXPECT_EQ(exec("GRANT CONNECT TO carol IDENTIFIED BY 'c'", &bob_), 0) << message(bob_);
  // Possible because bob is a DBA as well by now. It leaves him as the last one, so the next
  // statement, which would leave none, is refused.
  EXPECT_EQ(exec("REVOKE DBA FROM dba", &bob_), 0) << message(bob_);
  EXPECT_EQ(exec("REVOKE DBA FROM bob", &bob_), dblib::SQLE_PERMISSION_DENIED) << "the last DBA";
  EXPECT_EQ(exec("GRANT DBA TO nobody", &bob_), dblib::SQLE_PERMISSION_DENIED);
  // Authorities refer to a user by the rowid of its row, hence the join. Only bob's is left.
  EXPECT_EQ(raw("SELECT u.name FROM qor_sys_authority a JOIN qor_sys_user u ON u.rowid = a.user_id"), "bob|");
}

TEST_F(Security, ARevokedDbaLosesTheAuthorityAtOnce) {
  EXPECT_EQ(exec("GRANT DBA TO bob"), 0) << message(ca_);
  // bob has not connected again since the grant, nor does he after the revoke below, so the
  // authority has to be looked up for each statement and not remembered from the logon.
  EXPECT_EQ(exec("GRANT CONNECT TO carol IDENTIFIED BY 'c'", &bob_), 0) << message(bob_);
  EXPECT_EQ(exec("REVOKE DBA FROM bob"), 0) << message(ca_);
  EXPECT_EQ(exec("GRANT CONNECT TO dave IDENTIFIED BY 'd'", &bob_), dblib::SQLE_PERMISSION_DENIED);
  setPermanent(bob_, "PUBLIC", "row_counts", "ON");
  EXPECT_EQ(bob_.sqlcode, dblib::SQLE_PERMISSION_DENIED);
}

TEST_F(Security, AUserGivesItselfANewPasswordAndKeepsItsIdentity) {
  mustExec("CREATE TABLE bobs (x INT)", &bob_);
  mustExec("CREATE PROCEDURE bobp() BEGIN SELECT 1; END", &bob_);
  dbpp_commit(&bob_, 0);
  // Collects what a new password must leave alone. The rowid matters most, because authorities and
  // creators refer to it; salt and hash are left out, since they are expected to change.
  auto identity = [&] {
    return raw("SELECT rowid || name || iterations FROM qor_sys_user ORDER BY rowid") +
           raw("SELECT user_id || authority FROM qor_sys_authority ORDER BY 1") +
           raw("SELECT table_name || creator FROM qor_catalog_creator ORDER BY 1") +
           raw("SELECT proc_name || creator FROM qor_catalog_procedure ORDER BY 1");
  };
  const std::string before = identity();
  // Taken separately, because identity() does not cover hashes and a grant that hit the wrong row
  // would otherwise go unnoticed.
  const std::string dbaHash = raw("SELECT hex(hash) FROM qor_sys_user WHERE name = 'dba'");
  // The name as the user row has it, and in another case.
  for (const char *grant : {"GRANT CONNECT TO bob IDENTIFIED BY 'new1'", "GRANT CONNECT TO BOB IDENTIFIED BY 'new2'"})
    EXPECT_EQ(exec(grant, &bob_), 0) << grant << ": " << message(bob_);
  EXPECT_EQ(identity(), before);
  EXPECT_EQ(raw("SELECT hex(hash) FROM qor_sys_user WHERE name = 'dba'"), dbaHash);
  // The first password and the one set in between are both refused, so the grant to BOB changed
  // the row of bob and did not add a second user.
  EXPECT_EQ(logon("bob", "pw"), dblib::SQLE_INVALID_LOGON);
  EXPECT_EQ(logon("bob", "new1"), dblib::SQLE_INVALID_LOGON);
  EXPECT_EQ(logon("bob", "new2"), 0);
  // Still an ordinary user: no other user's password, no new user.
  EXPECT_EQ(exec("GRANT CONNECT TO dba IDENTIFIED BY 'x'", &bob_), dblib::SQLE_PERMISSION_DENIED);
  EXPECT_EQ(exec("GRANT CONNECT TO carol IDENTIFIED BY 'x'", &bob_), dblib::SQLE_PERMISSION_DENIED);
  EXPECT_EQ(logon("dba", "sql"), 0);
}

TEST(SecurityDatabase, ANewPasswordKeepsTheFirstUsersIdentityAndAuthority) {
  const fs::path dir = fs::temp_directory_path() / dbtest::uniqueName("qorsec");
  fs::create_directories(dir);
  const std::string file = (dir / "a.db").string();
  // createDatabase returns an error text, which is empty on success.
  ASSERT_EQ(dblib::createDatabase(file, "admin", "one", 1000), "");
  SQLCA ca{};
  db_init(&ca);
  db_string_connect(&ca, ("uid=admin;pwd=one;dbf=" + file).c_str());
  ASSERT_EQ(ca.sqlcode, 0);
  // The user changes its own password while connected; the new one is then used for a second
  // logon.
  dbpp_execute_imm(&ca, "GRANT CONNECT TO admin IDENTIFIED BY 'two'", 2);
  EXPECT_EQ(ca.sqlcode, 0);
  db_string_disconnect(&ca, nullptr);
  db_string_connect(&ca, ("uid=admin;pwd=two;dbf=" + file).c_str());
  ASSERT_EQ(ca.sqlcode, 0);
  // Creating a user takes DBA authority, so this shows whether the authority survived the change
  // of password.
  dbpp_execute_imm(&ca, "GRANT CONNECT TO eve IDENTIFIED BY 'e'", 2);
  EXPECT_EQ(ca.sqlcode, 0) << "admin is still DBA";
  db_string_disconnect(&ca, nullptr);
  db_fini(&ca);
  fs::remove_all(dir);
}

TEST(SecurityDatabase, AnOlderDatabaseGetsItsDbaRecordedOnOpen) {
  const fs::path dir = fs::temp_directory_path() / dbtest::uniqueName("qorsec");
  fs::create_directories(dir);
  const std::string file = (dir / "old.db").string();
  ASSERT_EQ(dblib::createDatabase(file, "dba", "sql", 1000), "");
  {
    // As the older engine left it: no authority table.
    sqlite3 *db = nullptr;
    // Uses plain SQLite, since the engine refuses changes to its own tables. The handle is closed
    // before the engine opens the file.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE qor_sys_authority", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  SQLCA ca{};
  db_init(&ca);
  db_string_connect(&ca, ("uid=dba;pwd=sql;dbf=" + file).c_str());
  ASSERT_EQ(ca.sqlcode, 0);
  // Succeeds only if opening the file recorded the authority again, because the table that held it
  // was dropped above.
  dbpp_execute_imm(&ca, "GRANT CONNECT TO eve IDENTIFIED BY 'e'", 2);
  EXPECT_EQ(ca.sqlcode, 0) << "dba is DBA";
  db_string_disconnect(&ca, nullptr);
  db_fini(&ca);
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Hardened handles.

TEST_F(Security, AnUnknownDoubleQuotedNameIsAMissingColumnNotAString) {
  mustExec("INSERT INTO mine VALUES (1, 'nmae')");
  dbpp_commit(&ca_, 0);
  // By default SQLite reads an unknown name in double quotes as a string. The condition would then
  // compare 'nmae' with itself, hold for each row, and empty the table.
  EXPECT_EQ(exec("DELETE FROM mine WHERE \"nmae\" = 'nmae'"), dblib::SQLE_COLUMN_NOT_FOUND);
  // Read as a string, the name would be stored in v as text instead of being reported.
  EXPECT_EQ(exec("UPDATE mine SET v = \"unknown\""), dblib::SQLE_COLUMN_NOT_FOUND);
  dbpp_rollback(&ca_, 0);
  EXPECT_EQ(queryInt("SELECT count(*) FROM mine"), 1);
}

TEST_F(Security, EvenTheDbaCannotReachAddressesOrUndoTheHardening) {
  // With one argument this function returns the address of a tokenizer inside the process.
  EXPECT_LT(exec("SELECT fts3_tokenizer('simple')"), 0);
  EXPECT_LT(exec("SELECT load_extension('libc.so.6')"), 0);
  EXPECT_LT(exec("PRAGMA trusted_schema=ON"), 0);
  EXPECT_LT(exec("PRAGMA writable_schema=ON"), 0);
  // This table gives access to raw pages, and page 1 holds the file header and the root of the
  // schema.
  EXPECT_LT(exec("UPDATE sqlite_dbpage SET data = zeroblob(4096) WHERE pgno = 1"), 0);
  EXPECT_EQ(exec("PRAGMA integrity_check"), 0) << message(ca_);
}

// ---------------------------------------------------------------------------
// Logon.

TEST_F(Security, OnlyAWrongUserOrPasswordIs103) {
  // A wrong password and an unknown user get the same code, so the answer does not tell which
  // names exist.
  EXPECT_EQ(logon("bob", "wrong"), dblib::SQLE_INVALID_LOGON);
  EXPECT_EQ(logon("nobody", "pw"), dblib::SQLE_INVALID_LOGON);
  EXPECT_EQ(logon("", ""), dblib::SQLE_INVALID_LOGON);
  EXPECT_EQ(logon("bob", "pw"), 0);
  // Every password costs the same work (an unknown user's too): a granted user
  // gets the database's iteration count, not one of its own.
  EXPECT_EQ(raw("SELECT DISTINCT iterations FROM qor_sys_user"), "1000|");
}

TEST(SecurityDatabase, ABusyFileIsNotAForeignOne) {
  const fs::path dir = fs::temp_directory_path() / dbtest::uniqueName("qorsec");
  fs::create_directories(dir);
  const std::string file = (dir / "busy.db").string();
  ASSERT_EQ(dblib::createDatabase(file, "dba", "sql", 1000), "");
  sqlite3 *db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  // In WAL mode BEGIN EXCLUSIVE alone still lets readers in; the exclusive locking mode keeps them
  // out too. The UPDATE makes the transaction a real writer, though it changes no value.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE qor_sys_info SET value = value",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Another process's writer holds the file for a moment: the logon waits for it.
  std::thread release([db] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  });
  SQLCA ca{};
  db_init(&ca);
  db_string_connect(&ca, ("uid=dba;pwd=sql;dbf=" + file).c_str());
  const int code = ca.sqlcode;
  // Joins before anything is checked: leaving the test with the thread still joinable would end
  // the process, and the directory can only be removed once the handle is closed.
  release.join();
  EXPECT_EQ(code, 0) << "neither -103 nor -82 for a busy file";
  if (code == 0) db_string_disconnect(&ca, nullptr);
  db_fini(&ca);
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Inputs that must not be cut, and a name that runs another file.

TEST_F(Security, AStringHoldingNulIsStoredWhole) {
  int16_t st = prepare("INSERT INTO mine VALUES (1, ?)");
  Sqlda in(1);
  // This layout carries its length in front of the data, so the zero byte is part of the value and
  // does not end it.
  struct {
    int16_t len;
    char data[8];
  } v{5, {'a', 'b', '\0', 'c', 'd'}};
  in[0].sqltype = DT_VARCHAR;
  // 2 bytes of length and 5 of data.
  in[0].sqllen = 7;
  in[0].sqldata = &v;
  in->sqld = 1;
  dbpp_execute_into(&ca_, nullptr, "QOR", &st, in.get(), nullptr);
  if (ca_.sqlcode == 0) {
    // length() of a text stops at the first zero byte and would give 2 for the whole value as
    // well. As a blob, all 5 bytes are counted.
    EXPECT_EQ(queryInt("SELECT length(CAST(v AS BLOB)) FROM mine WHERE id = 1"), 5);
  } else {
    EXPECT_LT(ca_.sqlcode, 0) << "refused, never cut";
    EXPECT_EQ(queryInt("SELECT count(*) FROM mine"), 0);
  }
}

TEST(SecurityDatabase, ANameRunningAnotherFileIsRefused) {
  const fs::path dir = fs::temp_directory_path() / dbtest::uniqueName("qorsec");
  // Two directories allow two files with the same name, from which the engine would derive the
  // same database name.
  fs::create_directories(dir / "A");
  fs::create_directories(dir / "B");
  const std::string a = (dir / "A" / "same.db").string(), b = (dir / "B" / "same.db").string();
  ASSERT_EQ(dblib::createDatabase(a, "dba", "sql", 1000), "");
  ASSERT_EQ(dblib::createDatabase(b, "dba", "sql", 1000), "");
  SQLCA ca{}, cb{};
  db_init(&ca);
  db_init(&cb);
  // This connection stays open through the loop, so the first file keeps running under the name.
  db_string_connect(&ca, ("uid=dba;pwd=sql;dbf=" + a).c_str());
  ASSERT_EQ(ca.sqlcode, 0);
  // The name clashes whether it is derived from the file, given for the database, or given for the
  // engine too. Accepting it would connect the client to the first file although it named the
  // second.
  for (const std::string &extra : {std::string(), std::string(";dbn=same"), std::string(";eng=same;dbn=same")}) {
    db_string_connect(&cb, ("uid=dba;pwd=sql;dbf=" + b + extra).c_str());
    EXPECT_EQ(cb.sqlcode, dblib::SQLE_DATABASE_NAME_NOT_UNIQUE) << extra;
    // Releases cb after an unexpected success, so that the next round starts unconnected.
    if (cb.sqlcode == 0) db_string_disconnect(&cb, nullptr);
  }
  db_string_disconnect(&ca, nullptr);
  db_fini(&ca);
  db_fini(&cb);
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// The catalog: creators live and die with their tables; the engine's own
// tables are not listed.

struct CreatorCase {
  const char *name;
  const char *create;  // makes `gone` as the DBA
  const char *drop;    // removes it, as the DBA
};

// The ways in which a name can go away: plain and conditional drops, a drop in another case, a
// view, a rename, and a drop inside a procedure.
const CreatorCase kCreatorCases[] = {
    {"drop_table", "CREATE TABLE gone (x INT)", "DROP TABLE gone"},
    {"drop_if_exists", "CREATE TABLE gone (x INT)", "DROP TABLE IF EXISTS gone"},
    {"drop_quoted_case", "CREATE TABLE gone (x INT)", "DROP TABLE \"GONE\""},
    {"drop_view", "CREATE VIEW gone AS SELECT 1 AS x", "DROP VIEW gone"},
    {"rename_away", "CREATE TABLE gone (x INT)", "ALTER TABLE gone RENAME TO elsewhere"},
    {"in_procedure", "CREATE TABLE gone (x INT)", "CALL dropper()"},
};

class Creators : public Security, public ::testing::WithParamInterface<CreatorCase> {};

TEST_P(Creators, GoWithTheirTableAndANewTableOfTheNameGetsItsOwn) {
  const CreatorCase &c = GetParam();
  // Created for each case, though only in_procedure calls it. The table it drops does not exist
  // yet; the name is looked up when the procedure runs.
  mustExec("CREATE PROCEDURE dropper() BEGIN DROP TABLE gone; END");
  mustExec(c.create);
  dbpp_commit(&ca_, 0);
  // raw() adds a bar to the number, so these values are compared with other results of raw().
  const std::string dba = raw("SELECT rowid FROM qor_sys_user WHERE name = 'dba'");
  const std::string bob = raw("SELECT rowid FROM qor_sys_user WHERE name = 'bob'");
  EXPECT_EQ(raw("SELECT creator FROM qor_catalog_creator WHERE table_name = 'gone'"), dba);
  mustExec(c.drop);
  dbpp_commit(&ca_, 0);
  EXPECT_EQ(raw("SELECT creator FROM qor_catalog_creator WHERE table_name = 'gone'"), "") << c.drop;
  // The same name is now taken by another user. An entry left from the dropped table would show
  // the DBA as the creator.
  mustExec("CREATE TABLE gone (y INT)", &bob_);
  dbpp_commit(&bob_, 0);
  EXPECT_EQ(raw("SELECT creator FROM qor_catalog_creator WHERE table_name = 'gone'"), bob);
  // The catalog view must agree with the stored entry; the bar is added to match the form of
  // raw().
  EXPECT_EQ(std::to_string(queryInt("SELECT creator FROM sys.systable WHERE table_name = 'gone'", &bob_)) + "|", bob);
  // Nothing but live tables and views has a creator.
  EXPECT_EQ(raw("SELECT count(*) FROM qor_catalog_creator WHERE table_name NOT IN"
                " (SELECT name FROM sqlite_master)"),
            "0|");
}

INSTANTIATE_TEST_SUITE_P(Table, Creators, ::testing::ValuesIn(kCreatorCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Security, ARenamedTableKeepsItsCreator) {
  mustExec("CREATE TABLE before_name (x INT)", &bob_);
  mustExec("ALTER TABLE before_name RENAME TO after_name", &bob_);
  dbpp_commit(&bob_, 0);
  const std::string bob = raw("SELECT rowid FROM qor_sys_user WHERE name = 'bob'");
  // The pattern fits the old and the new name, so an entry left under the old one would show up
  // here as well.
  EXPECT_EQ(raw("SELECT table_name || ':' || creator FROM qor_catalog_creator WHERE table_name LIKE '%_name'"),
            "after_name:" + bob);
  // A table made inside a procedure is recorded too, here for bob, who both created the procedure
  // and calls it.
  mustExec("CREATE PROCEDURE maker() BEGIN CREATE TABLE made (x INT); END", &bob_);
  mustExec("CALL maker()", &bob_);
  dbpp_commit(&bob_, 0);
  EXPECT_EQ(raw("SELECT creator FROM qor_catalog_creator WHERE table_name = 'made'"), bob);
}

TEST_F(Security, TheCatalogViewsListNoEngineTable) {
  // The DBA gets the same answers as bob, so the engine's tables are hidden from the views
  // themselves and not just from ordinary users.
  for (SQLCA *ca : {&ca_, &bob_}) {
    for (const char *q : {"SELECT count(*) FROM sys.systable WHERE table_name LIKE 'qor%'",
                          "SELECT count(*) FROM sys.syscolumn c JOIN sys.systable t ON t.table_id = c.table_id"
                          " WHERE t.table_name LIKE 'qor%'"}) {
      EXPECT_EQ(queryInt(q, ca), 0) << q;
      EXPECT_EQ(ca->sqlcode, 0) << message(*ca);
    }
    // The driver's own table list: the users' tables, nothing else.
    int16_t st = prepare("select table_name from sys.systable where table_type='BASE' order by 1", ca);
    dbpp_declare(ca, "names", nullptr, "QOR", &st, 0);
    dbpp_open(ca, "names", nullptr, "QOR", &st, nullptr, nullptr, 0, 0);
    ASSERT_EQ(ca->sqlcode, 0) << message(*ca);
    Sqlda d(1);
    char name[64];
    dbtest::bindString(d[0], name, sizeof name);
    d->sqld = 1;
    std::string names;
    // Fetches before the first test and again after each row, so the body runs only when name
    // holds a new row.
    for (dbpp_fetch(ca, "names", 2, 1, d.get(), nullptr, 0); ca->sqlcode == 0;
         dbpp_fetch(ca, "names", 2, 1, d.get(), nullptr, 0))
      names += std::string(name) + ";";
    dbpp_close(ca, "names");
    // Exactly the two tables of SetUp, in the order of their names.
    EXPECT_EQ(names, "dbas;mine;");
  }
}

// ---------------------------------------------------------------------------
// Bounded resources.

TEST_F(Security, AFunctionRecursingWithoutEndIsNestedTooDeep) {
  // n grows without a stopping condition, so only the engine's limit ends the calls. Functions
  // inside a SELECT and procedures through CALL must both reach it with the same code.
  mustExec("create function endless(n int) returns int begin return endless(n + 1); end");
  EXPECT_EQ(exec("SELECT endless(1)"), dblib::SQLE_NESTED_TOO_DEEP) << message(ca_);
  mustExec("create procedure again(n int) begin call again(n + 1); end");
  EXPECT_EQ(exec("CALL again(1)"), dblib::SQLE_NESTED_TOO_DEEP) << message(ca_);
  EXPECT_EQ(exec("INSERT INTO dbas VALUES (7)"), 0) << "the connection goes on";
}

// ---------------------------------------------------------------------------
// Secrets.

std::vector<std::string> gDebugLines;
// The callback is a plain function without an argument for its own data, so the lines are
// collected in a global.
void onDebug(SQLCA *, char *text) { gDebugLines.emplace_back(text); }

TEST_F(Security, NoSecretIsEchoedInErrorsOrDebugLines) {
  SQLCA ca{};
  db_init(&ca);
  // The semicolon ends the password early, and the rest of it is read as an unknown keyword. An
  // error that named this keyword would give away part of the password.
  db_string_connect(&ca, ("eng=" + engine_ + ";dbn=test;uid=dba;pwd=se;cretword=1").c_str());
  EXPECT_LT(ca.sqlcode, 0);
  EXPECT_EQ(message(ca).find("cretword"), std::string::npos) << message(ca);
  db_fini(&ca);

  // The list is global and may still hold lines from an earlier run of the test.
  gDebugLines.clear();
  SQLCA dbg{};
  db_init(&dbg);
  // Registered before the connect, so that lines sent during the logon are collected as well.
  db_register_a_callback(&dbg, DB_CALLBACK_DEBUG_MESSAGE, reinterpret_cast<SQL_CALLBACK>(&onDebug));
  db_string_connect(&dbg, (connectString() + ";debug=yes").c_str());
  ASSERT_EQ(dbg.sqlcode, 0) << message(dbg);
  // Each statement has a syntax error near the password: the keywords before it are missing, a
  // word follows it, or it is unquoted and a word follows. An error that quotes the text around
  // the fault would repeat it.
  const char *grants[] = {"GRANT CONNECT TO carol 'hunter2'", "GRANT CONNECT TO carol IDENTIFIED BY 'hunter2' x",
                          "GRANT CONNECT TO carol IDENTIFIED BY hunter2 extra"};
  for (const char *g : grants) {
    EXPECT_LT(exec(g, &dbg), 0) << g;
    EXPECT_EQ(message(dbg).find("hunter2"), std::string::npos) << message(dbg);
  }
  // The valid form is run too, so the debug lines are checked for accepted statements as well as
  // refused ones.
  EXPECT_EQ(exec("GRANT CONNECT TO carol IDENTIFIED BY 'hunter2'", &dbg), 0) << message(dbg);
  for (const std::string &line : gDebugLines) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  db_string_disconnect(&dbg, nullptr);
  db_fini(&dbg);
}

}  // namespace
