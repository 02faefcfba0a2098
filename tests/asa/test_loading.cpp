// Loading DBLIB by file and folder, binding its entry points, finding the interface level and
// sharing the library between sessions, against the recording DBLIB.
#include <gtest/gtest.h>

#include <cstring>

#include "base/QorMessages.h"
#include "tests/TestNames.h"
#include "tests/asa/test_session_fake.h"

namespace qor {
namespace {

using testing::FakeDblib;
using testing::Lines;

// Sessions load the library lazily: the paths are set first, and the first real call, here Commit,
// loads it, binds its entry points and initialises it. DblibState is shared by the whole process
// and counts the sessions using the library, so the tests let each session die before they look
// for a clean state. FakeDblib selects a library variant, queues answers with Push, and returns
// the recorded calls through Calls, Count and Since. Answers that steer loading have to be queued
// before the session's first call.
TEST(Loading, FolderWithoutTrailingSlashIsCompletedAndCurrentDirectoryRestored) {
  FakeDblib fake;
  const std::string before = host::GetCurrentDir();
  auto session = fake.NewSession();
  // Blanks on both sides and no trailing slash: the path in use must come out trimmed and with the
  // slash added.
  session->SetLibraryPath(std::string("  ") + QOR_FAKE_LIB_DIR + " ");
  session->Commit();  // any use loads the library
  EXPECT_EQ(DblibState().LibraryPathInUse, std::string(QOR_FAKE_LIB_DIR) + "/");
  EXPECT_EQ(host::GetCurrentDir(), before);
  EXPECT_TRUE(session->GetLibraryLoaded());
  EXPECT_EQ(std::string(session->GetSessionSqlca()->sqlcaid), "SQLCA");
  EXPECT_EQ(session->GetSessionSqlca()->sqlcabc, 136);
  // Initialisation has to be the first recorded call, ahead of the commit that triggered the load.
  EXPECT_EQ(fake.Since().front(), "db_init()");
}

TEST(Loading, RelativeFolderIsTakenFromTheCurrentDirectory) {
  FakeDblib fake;
  const std::string before = host::GetCurrentDir();
  const std::string lib = QOR_FAKE_LIB_DIR;
  // Moves to the parent folder, so that the last part of the library folder's path is a valid
  // relative path by itself.
  ASSERT_TRUE(host::SetCurrentDir(host::ExtractFilePath(lib)));
  {
    // The inner scope destroys the session, and so releases the library, before the current
    // directory is put back.
    auto session = fake.NewSession();
    session->SetLibraryPath(host::ExtractFileName(lib));
    EXPECT_NO_THROW(session->Commit());
    // The path in use stays relative; it is completed with a slash but not expanded.
    EXPECT_EQ(DblibState().LibraryPathInUse, host::ExtractFileName(lib) + "/");
  }
  host::SetCurrentDir(before);
}

// Prefix holds just the fixed start of the message, since the system's reason after it differs
// between platforms.
struct LoadFailure {
  const char* Path;
  const char* File;
  const char* Prefix;
};

class LoadingFailure : public ::testing::TestWithParam<LoadFailure> {};

TEST_P(LoadingFailure, RaisesTheLoadMessageWithTheReasonAndTriesAgainLater) {
  const LoadFailure& c = GetParam();
  const std::string before = host::GetCurrentDir();
  TAsaSession session;
  session.SetLibraryPath(c.Path);
  session.SetLibraryFile(c.File);
  try {
    session.Commit();
    FAIL() << "loading must fail";
  } catch (const EAsaException& e) {
    std::string msg = e.Message;
    EXPECT_EQ(msg.rfind(c.Prefix, 0), 0u) << msg;
    EXPECT_EQ(msg.back(), ')');
    // The 2 leaves room for the closing parenthesis and one more character, so anything longer
    // must contain text from the system.
    EXPECT_GT(msg.size(), std::strlen(c.Prefix) + 2) << "the system's reason follows";
    EXPECT_EQ(e.ErrorCode, 0);
    EXPECT_EQ(session.GetLastError(), msg);
  }
  EXPECT_EQ(host::GetCurrentDir(), before);
  // A failed load must hold no reference and leave no handle, or later sessions would take the
  // library for loaded.
  EXPECT_EQ(DblibState().ReferenceCount, 0);
  EXPECT_FALSE(session.GetLibraryLoaded());
  EXPECT_EQ(DblibState().Handle, nullptr);
}

// The cases are a missing file in an existing folder, a missing file with no folder given, and a
// missing folder. The last one is reported as a path error, with the slash already added to the
// folder.
INSTANTIATE_TEST_SUITE_P(Cases, LoadingFailure,
                         ::testing::Values(LoadFailure{QOR_LIB_DIR, "libnothere.so",
                                                       "Could not load the Database Interface library (libnothere.so,"},
                                           LoadFailure{"", "libnothere.so",
                                                       "Could not load the Database Interface library (libnothere.so,"},
                                           LoadFailure{"/no/such/folder", "libfakedblib.so",
                                                       "Could not find database library path (/no/such/folder/,"}),
                         [](const auto& i) {
                           // Two cases share a file name, so the one with the empty path gets a
                           // prefix that tells them apart in the test report.
                           return qor::testing::TestName(i.index, std::string(i.param.Path).empty()
                                                                      ? std::string("SearchPath_") + i.param.File
                                                                      : std::string(i.param.File));
                         });

// The reference count goes 1, 2, 1, 0 here, and the handle must stay the same until the last step.
TEST(Loading, SecondSessionSharesTheLibraryAndTheLastOneUnloadsIt) {
  FakeDblib fake;
  auto first = fake.NewSession();
  first->Commit();
  void* handle = DblibState().Handle;
  ASSERT_NE(handle, nullptr);
  {
    TAsaSession second;  // its own settings are ignored while the library is loaded
    second.SetLibraryFile("libnothere.so");
    second.Commit();
    EXPECT_EQ(DblibState().Handle, handle);
    EXPECT_EQ(DblibState().ReferenceCount, 2);
  }
  EXPECT_EQ(DblibState().ReferenceCount, 1);
  EXPECT_EQ(DblibState().Handle, handle);
  // Destroying the last session is what unloads the library and resets the shared state.
  first.reset();
  EXPECT_EQ(DblibState().ReferenceCount, 0);
  EXPECT_EQ(DblibState().Handle, nullptr);
  EXPECT_TRUE(DblibState().LibraryPathInUse.empty());
  // Pointers into an unloaded library would dangle, so each entry must be cleared.
  for (QorProc p : DblibState().Procs) EXPECT_EQ(p, nullptr);
  // Each session initialised and finished DBLIB on its own SQLCA.
  EXPECT_EQ(fake.Count("db_init()"), 2);
  EXPECT_EQ(fake.Count("db_fini()"), 2);
}

struct LevelCase {
  const char* Variant;
  int Refused;  // how many of the checks 8, 7, 6 refuse
  int Level;
  const char* Context;  // what precedes the commit's own argument
};

class LoadingLevel : public ::testing::TestWithParam<LevelCase> {};

// Loading asks for level 8, then 7, then 6, and takes the first one accepted: with two refusals, 8
// and 7 fail and 6 is the level. Three refusals give 5, and a library without the check gives 4
// with no call made. Levels 7 and 8 pass no context to the commit, while lower levels put one
// before its argument.
TEST_P(LoadingLevel, VersionCheckSetsTheLevelAndTheCallContext) {
  const LevelCase& c = GetParam();
  FakeDblib fake(c.Variant);
  // Each queued 0 refuses one check, in the order the checks are made.
  for (int i = 0; i < c.Refused; ++i) fake.Push("db_version_check", 0, 0, 0);
  auto session = fake.NewSession();
  session->Commit();
  EXPECT_EQ(DblibVersion, c.Level);
  EXPECT_EQ(fake.Calls({"dbpp_commit"}), Lines{std::string("dbpp_commit(") + c.Context + "0)"});
  Lines checks = fake.Calls({"db_version_check"});
  if (std::string(c.Variant) == "fakedblib") {
    Lines expected;
    // One check is expected per refusal plus the one that succeeds: one refusal gives 8 and 7.
    // With three refusals the lower bound of 6 ends the list.
    for (int level = 8; level >= 6 && static_cast<int>(expected.size()) <= c.Refused; --level)
      expected.push_back("db_version_check(" + std::to_string(level) + ")");
    EXPECT_EQ(checks, expected);
  } else {
    EXPECT_TRUE(checks.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, LoadingLevel,
                         ::testing::Values(LevelCase{"fakedblib", 0, 8, ""}, LevelCase{"fakedblib", 1, 7, ""},
                                           LevelCase{"fakedblib", 2, 6, "ctx6,"}, LevelCase{"fakedblib", 3, 5, "ctx4,"},
                                           LevelCase{"fakedblib_noversion", 0, 4, "ctx4,"}),
                         [](const auto& i) {
                           return qor::testing::TestName(
                               i.index, std::string(i.param.Variant) + "_Refused" + std::to_string(i.param.Refused));
                         });

TEST(Loading, MissingRequiredEntryPointRaisesOnlyWhenCalled) {
  FakeDblib fake("fakedblib_nocommit");
  auto session = fake.NewSession();
  try {
    // Loading succeeds in spite of the gap; the exception comes from calling the unbound entry.
    session->Commit();
    FAIL() << "commit must raise";
  } catch (const EQuorException& e) {
    EXPECT_EQ(e.Message, QorLoadStr(QUOR_ERR_LIB_WRONG));
    EXPECT_EQ(e.ErrorCode, 0);
  }
  // The rest of the library works.
  session->Rollback();
  EXPECT_EQ(fake.Calls({"dbpp_rollback"}).size(), 1u);
  EXPECT_TRUE(TDblib::Bound(epDbVersionCheck));
}

TEST(Loading, MissingOptionalEntryPointsStayUnbound) {
  for (auto [variant, entry] :
       {std::pair{"fakedblib_noping", epDbStringPingServer}, std::pair{"fakedblib_nolocate", epDbLocateServers},
        std::pair{"fakedblib_noversion", epDbVersionCheck}}) {
    // Library and session live for one pass only. The session is declared last and destroyed
    // first, so the library is unloaded before the next variant is loaded.
    FakeDblib fake(variant);
    auto session = fake.NewSession();
    session->Rollback();
    EXPECT_FALSE(TDblib::Bound(entry)) << variant;
    // Checks the other entries too, so one missing name cannot disturb the binding of its
    // neighbours.
    for (int e = 0; e < DblibEntryCount; ++e)
      if (e != entry) {
        EXPECT_TRUE(TDblib::Bound(static_cast<TDblibEntry>(e))) << variant << " " << DblibEntryName(e);
      }
  }
}

TEST(Loading, FailedInitRaisesAndTheSessionStillFinishesOnDestruction) {
  FakeDblib fake;
  // The queued 0 makes the initialisation report failure.
  fake.Push("db_init", 0, 0, 0);
  {
    auto session = fake.NewSession();
    try {
      session->Commit();
      FAIL() << "init must fail";
    } catch (const EAsaException& e) {
      EXPECT_EQ(e.Message, QorLoadStr(QUOR_ERR_LIB_INIT_FAILED));
    }
    // The load itself succeeded, so the session keeps its reference although Commit raised. Its
    // destructor must still finish DBLIB once and give the reference back.
    EXPECT_TRUE(session->GetLibraryLoaded());
    EXPECT_EQ(DblibState().ReferenceCount, 1);
  }
  EXPECT_EQ(fake.Count("db_fini()"), 1);
  EXPECT_EQ(DblibState().ReferenceCount, 0);
}

}  // namespace
}  // namespace qor
