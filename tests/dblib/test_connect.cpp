/* Engines, databases, users and connections through the C API. */
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#include "DblibFixture.h"
#include "dblib/ConnString.h"
#include "dblib/Errors.h"

using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

// Drives the connection side of the C API against running engines and checks the sqlcode that each
// step leaves in the SQLCA. The fixture supplies an engine with a database called test, their
// names and paths, and the connected SQLCA ca_; a test that needs a further connection sets up an
// SQLCA of its own with db_init and ends it with db_fini. Parameterised suites cover parsing,
// refused logons and quoting. Two pieces of state outlive a test and must be put back: the engine
// the fixture will stop, and the interface level set by db_version_check.
struct ParseCase {
  const char *text;
  // When this is false, parse must throw, and key and value are not looked at.
  bool ok;
  const char *key;
  const char *value;
};

class ConnStringParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ConnStringParse, AcceptsWellFormedAndRefusesMalformedText) {
  const ParseCase &c = GetParam();
  try {
    dblib::ConnParams p = dblib::ConnParams::parse(c.text);
    // Getting here means that parse accepted the text, so a case marked as malformed fails at this
    // point.
    ASSERT_TRUE(c.ok) << c.text;
    EXPECT_EQ(p.get(c.key), c.value);
  } catch (const dblib::SqlError &e) {
    ASSERT_FALSE(c.ok) << c.text << ": " << e.what();
    EXPECT_EQ(e.code, dblib::SQLE_CONNECTION_PARSE_ERROR);
  }
}

// Inside quotes a semicolon is plain text and a doubled quote stands for one: "a;b""c" gives
// a;b"c. Blanks around keys, values and a closing quote are skipped, but other text after the
// closing quote is an error. Empty parts are allowed, so ;;; parses and eng reads as empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnStringParse,
    ::testing::Values(ParseCase{"eng=a;dbn=b", true, "dbn", "b"}, ParseCase{"ENG = a ; DBN=b;", true, "eng", "a"},
                      ParseCase{"EngineName=srv", true, "eng", "srv"},
                      ParseCase{"pwd=\"a;b\"\"c\"", true, "pwd", "a;b\"c"}, ParseCase{"uid=dba;pwd=", true, "pwd", ""},
                      ParseCase{"pwd=\"x\"  ;uid=u", true, "uid", "u"}, ParseCase{"pwd=\"unterminated", false, "", ""},
                      ParseCase{"eng", false, "", ""}, ParseCase{"=x", false, "", ""},
                      ParseCase{"pwd=\"a\"b", false, "", ""}, ParseCase{"nosuchkey=1", false, "", ""},
                      ParseCase{";;;", true, "eng", ""}));

// The closing quote is left out on purpose: parse has to fail while it is reading the password,
// which is when the value could slip into the message.
TEST(ConnStringParse, ErrorTextNeverShowsAValue) {
  try {
    dblib::ConnParams::parse("uid=dba;pwd=\"s3cret");
    FAIL();
  } catch (const dblib::SqlError &e) {
    EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos);
  }
}

struct ConnectCase {
  const char *name;
  // A function and not a finished string, because the cases are built before the fixture has
  // chosen its engine name.
  std::string (*text)(const std::string &eng);
  int32_t code;
};

// DblibTest already is a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class ConnectErrors : public DblibTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectErrors, RefusedConnectLeavesTheSqlcaUnconnected) {
  SQLCA ca;
  ASSERT_TRUE(db_init(&ca));
  std::string text = GetParam().text(engine_);
  db_string_connect(&ca, text.c_str());
  EXPECT_EQ(ca.sqlcode, GetParam().code) << text;
  std::string msg = message(ca);
  // The cases that send this password must not find it in the error text, whatever the reason for
  // the refusal.
  EXPECT_EQ(msg.find("Wr0ngPass"), std::string::npos) << msg;
  // A refused connect must leave no half-open connection behind, so the next statement reports
  // that there is none.
  EXPECT_EQ(exec("SELECT 1", &ca), dblib::SQLE_NOT_CONNECTED);
  db_fini(&ca);
}

// A wrong password, an unknown user and a missing user share one code, so the answer does not tell
// which part was wrong. The last argument turns the name field into the test name, so names must
// be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectErrors,
    ::testing::Values(
        ConnectCase{"WrongPassword",
                    [](const std::string &e) { return "eng=" + e + ";dbn=test;uid=dba;pwd=Wr0ngPass"; },
                    dblib::SQLE_INVALID_LOGON},
        ConnectCase{"UnknownUser",
                    [](const std::string &e) { return "eng=" + e + ";dbn=test;uid=nobody;pwd=Wr0ngPass"; },
                    dblib::SQLE_INVALID_LOGON},
        ConnectCase{"NoUser", [](const std::string &e) { return "eng=" + e + ";dbn=test"; }, dblib::SQLE_INVALID_LOGON},
        ConnectCase{"EngineNotRunning",
                    [](const std::string &) { return std::string("eng=nosuchengine;uid=dba;pwd=sql"); },
                    dblib::SQLE_ENGINE_NOT_RUNNING},
        ConnectCase{"DatabaseNotRunning",
                    [](const std::string &e) { return "eng=" + e + ";dbn=other;uid=dba;pwd=sql"; },
                    dblib::SQLE_DATABASE_NOT_FOUND},
        ConnectCase{"MissingFile",
                    [](const std::string &) { return std::string("dbf=/nonexistent/x.db;uid=dba;pwd=sql"); },
                    dblib::SQLE_DATABASE_NOT_FOUND},
        ConnectCase{"Malformed", [](const std::string &e) { return "eng=" + e + ";pwd=\"Wr0ngPass"; },
                    dblib::SQLE_CONNECTION_PARSE_ERROR}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DblibTest, StartingARunningEngineAnswers96AndItsDatabase77) {
  db_start_engine(&ca_, ("eng=" + engine_ + ";dbf=" + file_).c_str());
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_ENGINE_ALREADY_RUNNING);
  db_start_database(&ca_, ("eng=" + engine_ + ";dbf=" + file_ + ";dbn=test").c_str());
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_DATABASE_NAME_NOT_UNIQUE);
  // Finding an engine that runs sets the code back to 0, so the error of the call before does not
  // linger.
  db_find_engine(&ca_, engine_.c_str());
  EXPECT_EQ(ca_.sqlcode, 0);
  db_find_engine(&ca_, "nosuchengine");
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_ENGINE_NOT_RUNNING);
}

TEST_F(DblibTest, DatabaseStartedOnARunningEngineAcceptsConnections) {
  std::string other = (dir_ / "second.db").string();
  // The password holds a semicolon and a quote, so the connect string below has to quote it and
  // double the inner quote: pw;"x is written as "pw;""x".
  ASSERT_EQ(dblib::createDatabase(other, "boss", "pw;\"x", 1000), "");
  db_start_database(&ca_, ("eng=" + engine_ + ";dbf=" + other).c_str());
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  SQLCA ca;
  db_init(&ca);
  db_string_connect(&ca, ("eng=" + engine_ + ";dbn=second;uid=boss;pwd=\"pw;\"\"x\"").c_str());
  ASSERT_EQ(ca.sqlcode, 0) << message(ca);
  Sqlda da(1);
  char buf[64];
  dbtest::bindString(da[0], buf, sizeof buf);
  da->sqld = 1;
  // Number 3 answers with the database name and number 2, below, with the engine name; a return of
  // 1 means that the value was delivered.
  EXPECT_EQ(db_connection_info(&ca, 3, da.get()), 1);
  EXPECT_STREQ(buf, "second");
  EXPECT_EQ(db_connection_info(&ca, 2, da.get()), 1);
  EXPECT_EQ(buf, engine_);
  // The database is stopped through ca_ while ca is still connected to it; ca learns of this at
  // its next statement.
  db_stop_database(&ca_, ("eng=" + engine_ + ";dbn=second").c_str());
  EXPECT_EQ(ca_.sqlcode, 0);
  EXPECT_EQ(exec("SELECT 1", &ca), dblib::SQLE_CONNECTION_TERMINATED);
  db_fini(&ca);
}

void onDropped(SQLCA *, char *text);
// The callback has no user argument, so the name reaches the test through this global.
std::string gDroppedName;
void onDropped(SQLCA *, char *text) { gDroppedName = text; }

TEST_F(DblibTest, StoppingTheEngineDropsItsConnections) {
  SQLCA ca;
  db_init(&ca);
  // SQL_CALLBACK is one general type for callbacks of different kinds, hence the cast. Registering
  // before the connect means the callback is in place for the whole life of the connection.
  db_register_a_callback(&ca, DB_CALLBACK_CONN_DROPPED, reinterpret_cast<SQL_CALLBACK>(&onDropped));
  db_string_connect(&ca, connectString(";con=worker").c_str());
  ASSERT_EQ(ca.sqlcode, 0);
  gDroppedName.clear();
  db_stop_engine(&ca_, ("eng=" + engine_).c_str());
  ASSERT_EQ(ca_.sqlcode, 0);
  // The callback receives the connection name given by con=, and it must have run by the time
  // db_stop_engine returns.
  EXPECT_EQ(gDroppedName, "worker");
  EXPECT_EQ(exec("SELECT 1", &ca), dblib::SQLE_CONNECTION_TERMINATED);
  // The same statement runs again to show that the state lasts and is not cleared by reporting it
  // once.
  EXPECT_EQ(exec("SELECT 1", &ca), dblib::SQLE_CONNECTION_TERMINATED);
  db_string_ping_server(&ca, ("eng=" + engine_).c_str(), 0);
  EXPECT_EQ(ca.sqlcode, dblib::SQLE_ENGINE_NOT_RUNNING);
  db_fini(&ca);
  // Keep TearDown's stop harmless: start it again.
  db_start_engine(&ca_, ("eng=" + engine_ + ";dbf=" + file_ + ";dbn=test").c_str());
  ASSERT_EQ(ca_.sqlcode, 0);
}

TEST_F(DblibTest, ConnectingByFileStartsTheEngineAndStopsItWithTheLastConnection) {
  std::string other = (dir_ / "auto.db").string();
  ASSERT_EQ(dblib::createDatabase(other, "dba", "sql", 1000), "");
  SQLCA ca;
  db_init(&ca);
  // No eng= is given, so the engine takes its name from the file: auto.db runs as auto, which the
  // lookup below relies on.
  db_string_connect(&ca, ("dbf=" + other + ";uid=dba;pwd=sql").c_str());
  ASSERT_EQ(ca.sqlcode, 0) << message(ca);
  db_find_engine(&ca, "auto");
  EXPECT_EQ(ca.sqlcode, 0);
  EXPECT_EQ(exec("CREATE TABLE x (a INT)", &ca), 0);
  db_string_disconnect(&ca, nullptr);
  EXPECT_EQ(ca.sqlcode, 0);
  // The engine was started by the connect and not by db_start_engine, so it goes away when its
  // last connection closes.
  db_find_engine(&ca, "auto");
  EXPECT_EQ(ca.sqlcode, dblib::SQLE_ENGINE_NOT_RUNNING);
  db_fini(&ca);
}

TEST_F(DblibTest, SecondConnectOnOneSqlcaIsRefused) {
  db_string_connect(&ca_, connectString().c_str());
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_ALREADY_CONNECTED);
  // The refusal must not harm the first connection, which still runs statements.
  EXPECT_EQ(exec("SELECT 1"), 0);
}

TEST_F(DblibTest, NullOrForeignSqlcaIsRefusedWithoutTouchingIt) {
  // These two calls pass simply by returning; there is no SQLCA in which an error could be
  // reported.
  db_string_connect(nullptr, connectString().c_str());
  dbpp_execute_imm(nullptr, "SELECT 1", 2);
  SQLCA bogus;
  // Every byte is 0x5A, so this block was clearly not set up by db_init. The copy lets the test
  // compare all bytes after the calls and notice even a changed sqlcode.
  std::memset(&bogus, 0x5A, sizeof bogus);
  SQLCA copy = bogus;
  db_string_connect(&bogus, connectString().c_str());
  dbpp_execute_imm(&bogus, "SELECT 1", 2);
  EXPECT_EQ(std::memcmp(&bogus, &copy, sizeof bogus), 0);
  EXPECT_EQ(db_fini(&bogus), 0);
  EXPECT_EQ(db_init(nullptr), 0);
}

TEST_F(DblibTest, CommittedChangesOfOneConnectionAreSeenByAnother) {
  SQLCA other;
  db_init(&other);
  connect(other);
  mustExec("CREATE TABLE shared (a INT)");
  mustExec("INSERT INTO shared VALUES (1)");
  // Not yet committed: the other connection sees nothing.
  Sqlda da(1);
  // Starting at -1 makes sure that the 0 expected below was really fetched.
  int32_t n = -1;
  dbtest::bindInt(da[0], &n);
  da->sqld = 1;
  int16_t st = prepare("SELECT count(*) FROM shared", &other);
  dbpp_execute_into(&other, nullptr, "QOR", &st, nullptr, da.get());
  EXPECT_EQ(n, 0);
  dbpp_commit(&ca_, 0);
  ASSERT_EQ(ca_.sqlcode, 0);
  // The statement prepared before the commit is executed again without a new prepare and has to
  // see the new row.
  dbpp_execute_into(&other, nullptr, "QOR", &st, nullptr, da.get());
  EXPECT_EQ(n, 1);
  db_string_disconnect(&other, nullptr);
  db_fini(&other);
}

TEST_F(DblibTest, DisconnectRollsBackUncommittedWork) {
  mustExec("CREATE TABLE w (a INT)");
  mustExec("INSERT INTO w VALUES (1)");
  db_string_disconnect(&ca_, nullptr);
  connect(ca_);
  // Table w must still exist for this count to run, so the disconnect may undo the insert but not
  // the CREATE TABLE.
  EXPECT_EQ(queryInt("SELECT count(*) FROM w"), 0);
}

// Returns the exit status of qorinit, or -1 if the shell did not end normally. The arguments go
// through the shell as they are, so callers quote values with blanks themselves, as in 'p w'.
int runQorinit(const std::string &args) {
  std::string cmd = std::string(QOR_BIN_DIR) + "/qorinit " + args + " >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST_F(DblibTest, QorinitCreatesADatabaseWithTheGivenFirstUser) {
  std::string f = (dir_ / "made.db").string();
  ASSERT_EQ(runQorinit(f + " --user Owner --password 'p w' --iterations 1000"), 0);
  EXPECT_NE(runQorinit(f), 0) << "an existing file is never overwritten";
  SQLCA ca;
  db_init(&ca);
  // The user was created as Owner and connects as owner: user names are matched without regard to
  // case.
  db_string_connect(&ca, ("dbf=" + f + ";uid=owner;pwd=\"p w\"").c_str());
  EXPECT_EQ(ca.sqlcode, 0) << message(ca);
  // The disconnect has to come first, since a connect on a connected SQLCA is refused before the
  // logon is even checked.
  db_string_disconnect(&ca, nullptr);
  db_string_connect(&ca, ("dbf=" + f + ";uid=dba;pwd=sql").c_str());
  // With another first user named, no dba account exists beside it.
  EXPECT_EQ(ca.sqlcode, dblib::SQLE_INVALID_LOGON);
  db_fini(&ca);
  // The file holds no password in the clear.
  std::ifstream in(f, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("p w"), std::string::npos);
}

TEST_F(DblibTest, PlainSqliteFileIsNotAcceptedAsDatabase) {
  std::string f = (dir_ / "plain.db").string();
  // The temporary stream is closed at the end of this statement, so the text is on file before the
  // engine opens it.
  std::ofstream(f) << "not a database";
  db_start_database(&ca_, ("eng=" + engine_ + ";dbf=" + f).c_str());
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_UNABLE_TO_START_DATABASE);
}

TEST_F(DblibTest, UserSqlCannotReadOrChangePasswordHashes) {
  Sqlda da(1);
  // Buffer and indicator start out as a non-NULL value, so an indicator of -1 must have been set
  // by the fetch.
  char buf[100] = "x";
  short ind = 0;
  dbtest::bindString(da[0], buf, sizeof buf);
  da[0].sqlind = &ind;
  da->sqld = 1;
  int16_t st = prepare("SELECT hash FROM qor_sys_user");
  dbpp_execute_into(&ca_, nullptr, "QOR", &st, nullptr, da.get());
  EXPECT_EQ(ind, -1) << "the secret column reads as NULL";
  // Reading the table is allowed with the hash hidden, while changing a row, deleting rows and
  // dropping the table are all refused.
  EXPECT_EQ(exec("UPDATE qor_sys_user SET name = 'x'"), dblib::SQLE_PERMISSION_DENIED);
  EXPECT_EQ(exec("DELETE FROM qor_sys_user"), dblib::SQLE_PERMISSION_DENIED);
  EXPECT_EQ(exec("DROP TABLE qor_sys_user"), dblib::SQLE_PERMISSION_DENIED);
}

struct QuoteCase {
  const char *ident;
  bool quotes;
};
class NeedsQuotes : public DblibTest, public ::testing::WithParamInterface<QuoteCase> {};
// A name that can stand bare leaves sqlcode at 0; one that needs quotes sets SQLE_NEEDS_QUOTES,
// which is a result here and not a failure.
TEST_P(NeedsQuotes, Answers200OnlyForIdentifiersThatNeedQuotes) {
  sql_needs_quotes(&ca_, GetParam().ident);
  EXPECT_EQ(ca_.sqlcode, GetParam().quotes ? dblib::SQLE_NEEDS_QUOTES : 0) << GetParam().ident;
}
// Quotes are needed for a keyword, a blank, a leading digit, a hyphen and the empty name.
// Capitals, underscores, later digits and a leading # do without.
INSTANTIATE_TEST_SUITE_P(Cases, NeedsQuotes,
                         ::testing::Values(QuoteCase{"customer", false}, QuoteCase{"Order_2", false},
                                           QuoteCase{"select", true}, QuoteCase{"two words", true},
                                           QuoteCase{"1abc", true}, QuoteCase{"", true}, QuoteCase{"a-b", true},
                                           QuoteCase{"#tmp", false}));

TEST(DblibLevels, VersionCheckAcceptsTheLevelsItImplements) {
  EXPECT_EQ(db_version_check(8), 1);
  EXPECT_EQ(db_version_check(7), 1);
  EXPECT_EQ(db_version_check(9), 0);
  EXPECT_EQ(db_version_check(3), 0);
  // An accepted level stays in force for later calls, so the test ends on 8, the level the
  // header's prototypes belong to.
  EXPECT_EQ(db_version_check(8), 1);
}

int gLocated = 0;
int onServer(SQLCA *, a_server_address *a, void *user) {
  ++gLocated;
  *static_cast<std::string *>(user) = a->name;
  // Returning 0 ends the search, so the count stays at 1 however many engines run.
  return 0;
}

TEST_F(DblibTest, LocateServersReportsRunningEnginesUntilTheCallbackStops) {
  SQLCA ca;
  db_init(&ca);
  // With this second engine at least two are running, so a count of 1 shows that the callback's
  // answer was obeyed.
  db_start_engine(&ca, ("eng=" + engine_ + "b").c_str());
  gLocated = 0;
  std::string seen;
  db_locate_servers(&ca_, &onServer, &seen);
  EXPECT_EQ(ca_.sqlcode, 0);
  EXPECT_EQ(gLocated, 1);
  EXPECT_FALSE(seen.empty());
  db_stop_engine(&ca, ("eng=" + engine_ + "b").c_str());
  db_fini(&ca);
}

}  // namespace

namespace {

TEST_F(DblibTest, PingAndConnectionInfoAnswerForARunningEngine) {
  db_string_ping_server(&ca_, ("eng=" + engine_ + ";dbn=test").c_str(), 0);
  EXPECT_EQ(ca_.sqlcode, 0);
  // A ping that names a database checks this too, so a running engine alone is not enough.
  db_string_ping_server(&ca_, ("eng=" + engine_ + ";dbn=nosuch").c_str(), 0);
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_DATABASE_NOT_FOUND);
  Sqlda da(1);
  char buf[200] = {};
  dbtest::bindString(da[0], buf, sizeof buf);
  da->sqld = 1;
  EXPECT_EQ(db_connection_info(&ca_, 1, da.get()), 1);
  EXPECT_NE(std::string(buf).find("SQLite"), std::string::npos);
  // An unknown number returns 0 and leaves a negative sqlcode.
  EXPECT_EQ(db_connection_info(&ca_, 42, da.get()), 0);
  EXPECT_LT(ca_.sqlcode, 0);
}

}  // namespace

namespace {

/* The level-6 forms: a context pointer follows the SQLCA. */
using Prepare6 = void (*)(SQLCA *, void *, const char *, const char *, int16_t *, const char *, SQLDA *, int);
using Declare6 = void (*)(SQLCA *, void *, const char *, const char *, const char *, int16_t *, int);
using Open6 = void (*)(SQLCA *, void *, const char *, const char *, const char *, int16_t *, SQLDA *, void *, int, int);
using FetchArray6 = void (*)(SQLCA *, void *, const char *, int, int32_t, SQLDA *, void *, int, uint16_t);
using DescribeNames6 = void (*)(SQLCA *, void *, const char *, const char *, int16_t *, const char *, SQLDA *, int,
                                int);
using Imm6 = void (*)(SQLCA *, void *, const char *, int);

/* An entry point seen in another of its forms; the detour through a plain
 * function pointer says the change of type is meant. */
template <typename To, typename From>
To levelForm(From *fn) {
  return reinterpret_cast<To>(reinterpret_cast<void (*)()>(fn));
}

TEST_F(DblibTest, BelowLevel7EntryPointsSkipTheContextArgument) {
  makeNumbers(5);
  // From here until level 8 is set again, the entry points expect the context as second argument,
  // so the calls go through levelForm.
  ASSERT_EQ(db_version_check(6), 1);
  char context[22] = {};
  int16_t st = 0;
  levelForm<Prepare6> (&dbpp_prepare)(&ca_, context, nullptr, "QOR", &st, "SELECT id FROM t ORDER BY id", nullptr, 1);
  // Results are kept in locals and checked at the end. An ASSERT in between would leave the test
  // with level 6 still in force and upset the tests that follow; the next call would also
  // overwrite ca_.
  const int32_t prepared = ca_.sqlcode;
  levelForm<Declare6> (&dbpp_declare)(&ca_, context, "c6", nullptr, "QOR", &st, 0x0002);
  levelForm<Open6> (&dbpp_open)(&ca_, context, "c6", nullptr, "QOR", &st, nullptr, nullptr, 0, 0x0002);
  const int32_t opened = ca_.sqlcode, count = ca_.sqlerrd[2];
  // One column times three rows needs three variables: row i of the array fetch lands in ids[i].
  SQLDA *da = alloc_sqlda(3);
  int32_t ids[3] = {};
  for (int i = 0; i < 3; ++i) {
    da->sqlvar[i].sqltype = DT_INT;
    da->sqlvar[i].sqldata = &ids[i];
  }
  da->sqld = 3;
  // The fetch starts at row 2 and asks for 3 rows, so of the ids 1 to 5 it returns 2, 3 and 4.
  levelForm<FetchArray6> (&dbpp_fetch_array)(&ca_, context, "c6", 1, 2, da, nullptr, 0, 3);
  const int32_t fetched = ca_.sqlcode, rows = ca_.sqlerrd[2];
  SQLDA *name = alloc_sqlda(1);
  name->sqlvar[0].sqltype = DT_STRING;
  name->sqlvar[0].sqllen = 64;
  name->sqld = 1;
  fill_sqlda(name);
  levelForm<DescribeNames6> (&dbpp_describe_names)(&ca_, context, nullptr, nullptr, nullptr, "c6", name, 5, 2);
  // The name is copied now because its buffer is released before the checks run.
  const std::string table = static_cast<char *>(name->sqlvar[0].sqldata);
  levelForm<Imm6> (&dbpp_execute_imm)(&ca_, context, "DELETE FROM t WHERE id = 1", 2);
  const int32_t deleted = ca_.sqlerrd[2];
  ASSERT_EQ(db_version_check(8), 1);  // back to the prototypes of the header
  // fill_sqlda allocated the buffer in name, so it is freed along with the descriptor. The
  // variables of da point at the local array ids, so there only the descriptor itself may be
  // freed.
  free_filled_sqlda(name);
  free_sqlda(da);
  EXPECT_EQ(prepared, 0);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(fetched, 0);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[2], 4);
  EXPECT_EQ(table, "t");
  EXPECT_EQ(deleted, 1);
}

}  // namespace
