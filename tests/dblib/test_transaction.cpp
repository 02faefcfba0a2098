/* Chained transactions, isolation, options, request callbacks and cancel. */
#include "DblibFixture.h"
#include "dblib/Errors.h"

using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

// Exercises the client library against a live database to check when work is kept, which option
// values are accepted, when callbacks run and how errors are reported. The tests act through the
// fixture's SQLCA ca_ and judge calls mainly by the sqlcode left in it, so a check must come
// before the next call on the same SQLCA. Isolation tests connect a second SQLCA and commit a row
// there between two reads on ca_. Callback tests share gSeen, which each resets before registering
// a callback.
void setOption(SQLCA &ca, const char *name, const char *value) {
  Sqlda v(1);
  std::string text(value);
  // The bound length includes the terminating null, so "OFF" is bound as 4 bytes.
  dbtest::bindString(v[0], text.data(), static_cast<int>(text.size()) + 1);
  v->sqld = 1;
  // The 1 asks for a temporary setting, which ends with the connection; the permanent-option test
  // passes 0 instead.
  dbpp_setoption(&ca, 1, nullptr, name, v.get());
}

// A failed read comes back as text such as "error -200", so callers can compare success and
// failure with one string check.
std::string getOption(SQLCA &ca, const char *name) {
  Sqlda v(1);
  char buf[31] = {};
  // Binding 30 of the 31 zeroed bytes keeps the last one zero, so buf stays terminated.
  dbtest::bindString(v[0], buf, 30);
  v->sqld = 1;
  dbpp_getoption(&ca, 0, nullptr, name, v.get());
  return ca.sqlcode == 0 ? buf : "error " + std::to_string(ca.sqlcode);
}

TEST_F(DblibTest, WorkIsKeptOnlyByCommit) {
  mustExec("CREATE TABLE w (a INT)");
  mustExec("INSERT INTO w VALUES (1)");
  // This undoes the insert but not the table, so the count below can still run and finds 0 rows.
  dbpp_rollback(&ca_, 0);
  EXPECT_EQ(ca_.sqlcode, 0);
  EXPECT_EQ(queryInt("SELECT count(*) FROM w", &ca_), 0);
  mustExec("INSERT INTO w VALUES (2)");
  dbpp_commit(&ca_, 0);
  dbpp_rollback(&ca_, 0);
  EXPECT_EQ(queryInt("SELECT count(*) FROM w", &ca_), 1);
}

TEST_F(DblibTest, SchemaChangeCommitsTheWorkBeforeIt) {
  mustExec("CREATE TABLE w (a INT)");
  mustExec("INSERT INTO w VALUES (1)");
  // The second CREATE TABLE commits the pending insert, leaving the rollback nothing to undo.
  mustExec("CREATE TABLE other (b INT)");
  dbpp_rollback(&ca_, 0);
  EXPECT_EQ(queryInt("SELECT count(*) FROM w", &ca_), 1);
}

TEST_F(DblibTest, ChainedOffCommitsEveryStatement) {
  mustExec("CREATE TABLE w (a INT)");
  setOption(ca_, "chained", "OFF");
  ASSERT_EQ(ca_.sqlcode, 0);
  // With chaining off this insert commits by itself, so the rollback that follows cannot remove
  // it.
  mustExec("INSERT INTO w VALUES (1)");
  dbpp_rollback(&ca_, 0);
  EXPECT_EQ(queryInt("SELECT count(*) FROM w", &ca_), 1);
}

// seesNewRow tells whether a second count in the same transaction includes a row that another
// connection committed after the first count.
struct IsolationCase {
  const char *level;
  bool seesNewRow;
};
class Isolation : public DblibTest, public ::testing::WithParamInterface<IsolationCase> {};

TEST_P(Isolation, ReadsSeeOtherCommitsUnlessTheLevelRepeatsThem) {
  mustExec("CREATE TABLE w (a INT)");
  dbpp_commit(&ca_, 0);
  setOption(ca_, "isolation_level", GetParam().level);
  ASSERT_EQ(ca_.sqlcode, 0);
  // This first read is essential: it starts the transaction's view of w before the other
  // connection inserts, so levels 2 and 3 have a result to repeat.
  EXPECT_EQ(queryInt("SELECT count(*) FROM w", &ca_), 0);
  SQLCA other;
  db_init(&other);
  connect(other);
  mustExec("INSERT INTO w VALUES (1)", &other);
  dbpp_commit(&other, 0);
  EXPECT_EQ(queryInt("SELECT count(*) FROM w", &ca_), GetParam().seesNewRow ? 1 : 0);
  dbpp_commit(&ca_, 0);
  EXPECT_EQ(queryInt("SELECT count(*) FROM w", &ca_), 1) << "a new transaction sees everything";
  db_string_disconnect(&other, nullptr);
  db_fini(&other);
}

INSTANTIATE_TEST_SUITE_P(Cases, Isolation,
                         ::testing::Values(IsolationCase{"0", true}, IsolationCase{"1", true},
                                           IsolationCase{"2", false}, IsolationCase{"3", false}));

// readBack is compared only when code is 0; after a refusal the value read before the call is
// expected instead.
struct OptionCase {
  const char *name;
  const char *value;
  int32_t code;
  const char *readBack;
};
class Options : public DblibTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(Options, SetOptionValidatesNameAndValue) {
  const OptionCase &c = GetParam();
  // An unknown option works here too, since it reads as the same error text before and after the
  // refused set.
  const std::string before = getOption(ca_, c.name);
  setOption(ca_, c.name, c.value);
  EXPECT_EQ(ca_.sqlcode, c.code) << c.name << "=" << c.value;
  EXPECT_EQ(getOption(ca_, c.name), c.code == 0 ? std::string(c.readBack) : before);
}

// Accepted cases also show that names ignore case and switches are normalised: setting row_counts
// to "on" reads back as "ON".
INSTANTIATE_TEST_SUITE_P(
    Cases, Options,
    ::testing::Values(OptionCase{"isolation_level", "2", 0, "2"}, OptionCase{"ISOLATION_LEVEL", "3", 0, "3"},
                      OptionCase{"isolation_level", "7", dblib::SQLE_INVALID_OPTION_SETTING, ""},
                      OptionCase{"row_counts", "on", 0, "ON"}, OptionCase{"row_counts", "OFF", 0, "OFF"},
                      OptionCase{"row_counts", "maybe", dblib::SQLE_INVALID_OPTION_SETTING, ""},
                      OptionCase{"blocking_timeout", "250", 0, "250"},
                      OptionCase{"blocking_timeout", "-1", dblib::SQLE_INVALID_OPTION_SETTING, ""},
                      OptionCase{"date_format", "DD.MM.YYYY", 0, "DD.MM.YYYY"},
                      OptionCase{"no_such_option", "1", dblib::SQLE_INVALID_OPTION, "error -200"}));

TEST_F(DblibTest, RowCountsDefaultsOff) { EXPECT_EQ(getOption(ca_, "row_counts"), "OFF"); }

/* Callbacks count what they see; the wait callback cancels the request. */
struct Seen {
  int starts = 0, finishes = 0, waits = 0;
  unsigned short workingInWait = 0;
  int32_t nested = 0;
};
// Callbacks receive nothing but the SQLCA pointer, so their findings have to go through a global.
Seen gSeen;
void onStart(SQLCA *) { ++gSeen.starts; }
void onFinish(SQLCA *) { ++gSeen.finishes; }
// The working state is read before the cancel, while the request is certainly still running.
void onWaitCancel(SQLCA *ca) {
  ++gSeen.waits;
  gSeen.workingInWait = db_is_working(ca);
  db_cancel_request(ca);
}
void onWaitNested(SQLCA *ca) {
  ++gSeen.waits;
  dbpp_execute_imm(ca, "SELECT 1", 2);  // a second request on a busy SQLCA
  // Copied at once, because the cancelled outer request later puts its own result in the same
  // sqlcode.
  gSeen.nested = ca->sqlcode;
  db_cancel_request(ca);
}

// Counting to 200 million takes long enough for the wait callback to run before the query could
// finish.
const char *kLongQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200000000) SELECT count(*) FROM c";

TEST_F(DblibTest, StartAndFinishCallbacksSurroundEveryRequest) {
  gSeen = Seen{};
  db_register_a_callback(&ca_, DB_CALLBACK_START, reinterpret_cast<SQL_CALLBACK>(&onStart));
  db_register_a_callback(&ca_, DB_CALLBACK_FINISH, reinterpret_cast<SQL_CALLBACK>(&onFinish));
  mustExec("SELECT 1");
  dbpp_commit(&ca_, 0);
  // The SELECT and the commit are one request each, which makes two; the SELECT after
  // unregistering must leave the count there.
  EXPECT_EQ(gSeen.starts, 2);
  EXPECT_EQ(gSeen.finishes, 2);
  db_register_a_callback(&ca_, DB_CALLBACK_START, nullptr);
  db_register_a_callback(&ca_, DB_CALLBACK_FINISH, nullptr);
  mustExec("SELECT 1");
  EXPECT_EQ(gSeen.starts, 2);
}

TEST_F(DblibTest, CancelFromTheWaitCallbackEndsTheRequestWith299) {
  gSeen = Seen{};
  db_register_a_callback(&ca_, DB_CALLBACK_WAIT, reinterpret_cast<SQL_CALLBACK>(&onWaitCancel));
  EXPECT_EQ(db_is_working(&ca_), 0);
  EXPECT_EQ(exec(kLongQuery), dblib::SQLE_INTERRUPTED);
  EXPECT_EQ(std::string(ca_.sqlstate), "57014");
  EXPECT_GE(gSeen.waits, 1);
  EXPECT_EQ(gSeen.workingInWait, 1);
  // Without this the callback would stay registered and could cancel the next request as well.
  db_register_a_callback(&ca_, DB_CALLBACK_WAIT, nullptr);
  EXPECT_EQ(exec("SELECT 1"), 0) << "the next request runs normally";
}

TEST_F(DblibTest, SecondRequestOnABusySqlcaAnswers298) {
  gSeen = Seen{};
  db_register_a_callback(&ca_, DB_CALLBACK_WAIT, reinterpret_cast<SQL_CALLBACK>(&onWaitNested));
  // The outer query ends by the cancel, not by the nested call: the refused request leaves the
  // running one alone.
  EXPECT_EQ(exec(kLongQuery), dblib::SQLE_INTERRUPTED);
  EXPECT_EQ(gSeen.nested, dblib::SQLE_TWO_REQUESTS);
  db_register_a_callback(&ca_, DB_CALLBACK_WAIT, nullptr);
}

TEST_F(DblibTest, ErrorMessageDescribesTheLastRequestOnly) {
  EXPECT_EQ(exec("SELECT * FROM nosuch"), dblib::SQLE_TABLE_NOT_FOUND);
  EXPECT_NE(message(ca_).find("nosuch"), std::string::npos);
  EXPECT_EQ(exec("SELECT 1"), 0);
  EXPECT_EQ(message(ca_), "");
  char tiny[4];
  exec("SELECT * FROM nosuch");
  sqlerror_message(&ca_, tiny, sizeof tiny);
  // A 4-byte buffer holds 3 characters and the null, so a long message is cut but still
  // terminated.
  EXPECT_EQ(std::strlen(tiny), 3u);
}

TEST_F(DblibTest, CallsOnADisconnectedSqlcaAnswer101) {
  db_string_disconnect(&ca_, nullptr);
  EXPECT_EQ(exec("SELECT 1"), dblib::SQLE_NOT_CONNECTED);
  dbpp_commit(&ca_, 0);
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_NOT_CONNECTED);
  db_string_disconnect(&ca_, nullptr);
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_NOT_CONNECTED);
  // Puts ca_ back in the connected state in which the test received it.
  connect(ca_);
}

}  // namespace

namespace {

// The table holds one row before the cursor opens and another connection adds a second: level 1
// then counts 2, level 3 still counts 1.
struct CursorIsolationCase {
  int isolation;
  int32_t countAfterOtherCommit;
};
class CursorIsolation : public DblibTest, public ::testing::WithParamInterface<CursorIsolationCase> {};

TEST_P(CursorIsolation, IsolationGivenAtOpenHoldsForTheTransaction) {
  mustExec("CREATE TABLE w (a INT)");
  mustExec("INSERT INTO w VALUES (1)");
  dbpp_commit(&ca_, 0);
  int16_t st = prepare("SELECT a FROM w");
  dbpp_declare(&ca_, "c", nullptr, "QOR", &st, 0x0042);
  // The level is passed to the open alone, yet the count below, a different statement in the same
  // transaction, must obey it.
  dbpp_open(&ca_, "c", nullptr, "QOR", &st, nullptr, nullptr, GetParam().isolation, 0x0042);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  SQLCA other;
  db_init(&other);
  connect(other);
  mustExec("INSERT INTO w VALUES (2)", &other);
  dbpp_commit(&other, 0);
  EXPECT_EQ(queryInt("SELECT count(*) FROM w"), GetParam().countAfterOtherCommit);
  db_string_disconnect(&other, nullptr);
  db_fini(&other);
}

INSTANTIATE_TEST_SUITE_P(Cases, CursorIsolation,
                         ::testing::Values(CursorIsolationCase{1, 2}, CursorIsolationCase{3, 1}));

TEST_F(DblibTest, OpenWithAnInvalidIsolationLevelIsRefused) {
  mustExec("CREATE TABLE w (a INT)");
  int16_t st = prepare("SELECT a FROM w");
  // Level 9 gives the same error as a bad isolation_level option value.
  dbpp_open(&ca_, "c", nullptr, "QOR", &st, nullptr, nullptr, 9, 0x0042);
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_INVALID_OPTION_SETTING);
}

}  // namespace

namespace {

TEST_F(DblibTest, PermanentOptionsOutliveTheConnectionTemporaryOnesDoNot) {
  Sqlda v(1);
  char on[] = "ON", three[] = "3";
  dbtest::bindString(v[0], on, sizeof on);
  v->sqld = 1;
  // The 0 makes row_counts permanent, while the 1 two calls below keeps isolation_level temporary;
  // the reconnect then tells them apart.
  dbpp_setoption(&ca_, 0, nullptr, "row_counts", v.get());
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  dbtest::bindString(v[0], three, sizeof three);
  dbpp_setoption(&ca_, 1, nullptr, "isolation_level", v.get());
  dbpp_setoption(&ca_, 0, nullptr, "no_such_option", v.get());
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_INVALID_OPTION);
  db_string_disconnect(&ca_, nullptr);
  connect(ca_);
  EXPECT_EQ(getOption(ca_, "row_counts"), "ON");
  EXPECT_EQ(getOption(ca_, "isolation_level"), "0");
  // The option table refuses a direct DELETE even from the user who may set permanent options.
  EXPECT_EQ(exec("DELETE FROM qor_sys_option"), dblib::SQLE_PERMISSION_DENIED);
}

}  // namespace
