// Errors a program branches on, against the real engine: the SQLCODE by its named constant and
// the SQLSTATE as a field of the exception; and where the session looks for a database file
// given by a relative name (the caller's directory, which connecting never changes).
#include <gtest/gtest.h>
#include <unistd.h>

#include "asa/AsaErrors.h"
#include "dblib/Errors.h"
#include "host/System.h"
#include "tests/asa/test_session_e2e_fixture.h"

namespace qor {
namespace {

// The public names are the engine's own codes.
static_assert(SQLE_NOTFOUND == dblib::SQLE_NOTFOUND && SQLE_PROCEDURE_COMPLETE == dblib::SQLE_PROCEDURE_COMPLETE);
// The unqualified names are the public ones and the dblib:: names the engine's. A pair that drifts
// apart stops the build, so programs that compare ErrorCode with a public name keep working.
static_assert(SQLE_DATABASE_NOT_FOUND == dblib::SQLE_DATABASE_NOT_FOUND &&
              SQLE_INVALID_LOGON == dblib::SQLE_INVALID_LOGON);
static_assert(SQLE_SYNTAX_ERROR == dblib::SQLE_SYNTAX_ERROR && SQLE_TABLE_NOT_FOUND == dblib::SQLE_TABLE_NOT_FOUND);
static_assert(SQLE_PRIMARY_KEY_NOT_UNIQUE == dblib::SQLE_PRIMARY_KEY_NOT_UNIQUE);
static_assert(SQLE_COLUMN_CANNOT_BE_NULL == dblib::SQLE_COLUMN_CANNOT_BE_NULL);
static_assert(SQLE_CONVERSION_ERROR == dblib::SQLE_CONVERSION_ERROR &&
              SQLE_ALREADY_EXISTS == dblib::SQLE_ALREADY_CONNECTED);
static_assert(SQLE_CONNECTION_TERMINATED == dblib::SQLE_CONNECTION_TERMINATED &&
              SQLE_INTERRUPTED == dblib::SQLE_INTERRUPTED);
static_assert(SQLE_WRONG_PARAMETER_COUNT == dblib::SQLE_WRONG_PARAMETER_COUNT && SQLE_LOCKED == dblib::SQLE_LOCKED);

using testing::RealDblibTest;

// One failing statement with the SQLCODE and the five-character SQLSTATE it must produce.
struct ErrorCase {
  const char* Name;
  const char* Sql;
  int32_t Code;
  const char* State;
};

// RealDblibTest is already a gtest Test, so the parameter comes in through WithParamInterface.
// TestWithParam would bring in a second Test base.
class SessionErrors : public RealDblibTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(SessionErrors, ExceptionCarriesTheNamedCodeAndTheSqlState) {
  const ErrorCase& c = GetParam();
  TAsaSession* s = NewSession(CreateDatabase("errs"), UniqueEngine());
  s->Open();
  // Exec passes this setting on to Check, so from here a failing statement raises, those of the
  // preparation included.
  s->SetWantExceptions(true);
  ASSERT_TRUE(Exec(s, "CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(10) NOT NULL)"));
  // The DuplicateKey case needs this row to collide with. NullInNotNull uses id 2 instead, so that
  // the NULL name is the one thing wrong with it.
  ASSERT_TRUE(Exec(s, "INSERT INTO t VALUES (1, 'one')"));
  try {
    Exec(s, c.Sql);
    FAIL() << "must raise";
  } catch (const EAsaException& e) {
    EXPECT_EQ(e.ErrorCode, c.Code) << e.Message;
    EXPECT_EQ(e.SQLState, c.State) << e.Message;
    // The state also appears in the text in parentheses, for example "(42W33)".
    EXPECT_NE(e.Message.find(std::string("(") + c.State + ")"), std::string::npos) << e.Message;
  }
  // The session keeps the same code and state after raising, so a caller may read them from either
  // place until the next statement.
  EXPECT_EQ(s->GetLastErrorCode(), c.Code);
  EXPECT_EQ(s->GetLastSQLState(), c.State);
  EXPECT_TRUE(Exec(s, "SELECT 1"));
  EXPECT_EQ(s->GetLastSQLState(), "") << "a success clears it";
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionErrors,
                         ::testing::Values(ErrorCase{"Syntax", "SELEKT 1", SQLE_SYNTAX_ERROR, "42W04"},
                                           ErrorCase{"NoTable", "SELECT * FROM nothere", SQLE_TABLE_NOT_FOUND, "42W33"},
                                           ErrorCase{"DuplicateKey", "INSERT INTO t VALUES (1, 'again')",
                                                     SQLE_PRIMARY_KEY_NOT_UNIQUE, "23W01"},
                                           ErrorCase{"NullInNotNull", "INSERT INTO t VALUES (2, NULL)",
                                                     SQLE_COLUMN_CANNOT_BE_NULL, "23502"}),
                         [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.Name); });

TEST_F(RealDblibTest, WrongPasswordRaisesInvalidLogonWithItsStateAndNoPassword) {
  // CreateDatabase gave the file its default password, and "wrong-secret" is just what the session
  // logs in with. As a server kind it starts the engine itself, so the login is what fails.
  TAsaSession* s = NewSession(CreateDatabase("logon"), UniqueEngine(), stServer, "wrong-secret");
  try {
    s->Open();
    FAIL() << "must raise";
  } catch (const EAsaException& e) {
    EXPECT_EQ(e.ErrorCode, SQLE_INVALID_LOGON);
    EXPECT_EQ(e.SQLState, "28000");
    EXPECT_EQ(e.Message.find("wrong-secret"), std::string::npos) << e.Message;
  }
  EXPECT_FALSE(s->GetConnected());
}

// Changes into Dir for one test and back.
class InDirectory {
 public:
  // Saved is initialised before the constructor body changes the directory, so it holds the old
  // one. EXPECT is used because a fatal ASSERT cannot return from a constructor.
  explicit InDirectory(const std::string& Dir) : Saved(host::GetCurrentDir()) { EXPECT_TRUE(host::SetCurrentDir(Dir)); }
  // Going back in the destructor also covers a test that leaves early through an ASSERT. It
  // happens before TearDown deletes Dir, so the process is not left in a removed folder.
  ~InDirectory() { host::SetCurrentDir(Saved); }

 private:
  std::string Saved;
};

TEST_F(RealDblibTest, RelativeDatabaseFileResolvesAgainstTheCallersDirectory) {
  CreateDatabase("here");
  InDirectory in(Dir.string());
  // The path is read back instead of taken from Dir, so the later comparisons use one spelling
  // even if the temporary folder is reached through a symbolic link.
  const std::string cwd = host::GetCurrentDir();
  TAsaSession* s = NewSession("here.db", UniqueEngine());
  // With exceptions wanted, a failed connect raises and the ASSERT_NO_THROW below stops the test.
  s->SetWantExceptions(true);
  ASSERT_NO_THROW(s->Open());
  EXPECT_TRUE(s->GetConnected());
  EXPECT_EQ(host::GetCurrentDir(), cwd);
  // The directory is compared again after Close, since disconnecting must leave it alone too.
  s->Close();
  EXPECT_EQ(host::GetCurrentDir(), cwd);
}

// Relative chooses whether the session is given the bare file name or the full path; the message
// must name the full path in both cases.
struct MissingCase {
  const char* Name;
  TAsaServerType Type;
  bool Relative;
};

class MissingDatabase : public RealDblibTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingDatabase, IsReportedWithThePathTried) {
  const MissingCase& c = GetParam();
  InDirectory in(Dir.string());
  // Built from the current directory, which InDirectory has just set to the test's folder. For the
  // relative cases the session gets "absent.db" alone, so finding this path in the message proves
  // which directory was used.
  const std::string absolute = host::IncludeTrailingPathDelimiter(host::GetCurrentDir()) + "absent.db";
  TAsaSession* s = NewSession(c.Relative ? "absent.db" : absolute, UniqueEngine(), c.Type);
  try {
    s->Open();
    FAIL() << "must raise";
  } catch (const EAsaException& e) {
    EXPECT_EQ(e.ErrorCode, SQLE_DATABASE_NOT_FOUND) << e.Message;
    EXPECT_EQ(e.SQLState, "08W04");
    EXPECT_NE(e.Message.find(absolute), std::string::npos) << e.Message;
  }
  EXPECT_FALSE(s->GetConnected());
  // An engine that created the missing file would turn a mistyped path into a new, empty database.
  EXPECT_FALSE(std::filesystem::exists(absolute)) << "nothing is created on the way";
}

// Both server kinds listed start an engine when none answers, and with a fresh engine name none
// does, so the missing file is met while starting.
INSTANTIATE_TEST_SUITE_P(Cases, MissingDatabase,
                         ::testing::Values(MissingCase{"RelativeServer", stServer, true},
                                           MissingCase{"RelativeWorkgroup", stWorkgroup, true},
                                           MissingCase{"AbsoluteServer", stServer, false}),
                         [](const ::testing::TestParamInfo<MissingCase>& i) { return std::string(i.param.Name); });

}  // namespace
}  // namespace qor
