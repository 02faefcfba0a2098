// Session services against the recording DBLIB: backup files and call sequences, connection
// information, ping, quoting test, request cancel, server location, database start and stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "asa/AsaSession.h"
#include "base/QorMessages.h"
#include "tests/TestNames.h"
#include "tests/asa/test_session_fake.h"

namespace qor {
namespace {

namespace fs = std::filesystem;
using testing::FakeDblib;
using testing::Lines;

// Binary mode keeps the bytes unchanged for the comparison with Fake.Page. A file that cannot be
// opened reads as an empty string, so callers that compare with a non-empty text fail rather than
// crash.
std::string ReadFile(const fs::path& P) {
  std::ifstream in(P, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Owns a fresh directory for the life of one test and removes it with everything in it. mkdtemp
// writes the chosen name over the X characters, so the template has to be a writable array and not
// a pointer to a literal.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/qorasa-XXXXXX";
    Path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(Path); }
  fs::path Path;
};

// Records the pauses a backup asks for instead of sleeping through them.
struct PauseRecordingSession : TAsaSession {
  std::vector<uint32_t> Pauses;
  void BackupPause(uint32_t Milliseconds) override { Pauses.push_back(Milliseconds); }
};

// Opens a session on a fake with four backup files, 3 + 2 + 1 + 2 = 8 pages in all. Numbers 0 and
// 1 count upward, while -1 and -2 are the two files with fixed numbers, demo.wri and the log.
class BackupTest : public ::testing::Test {
 protected:
  FakeDblib Fake;
  // Has to stay below Fake: the initializer calls NewSession, which reads Fake.FileName, and
  // reverse destruction ends the session while the fake still exists.
  std::unique_ptr<PauseRecordingSession> S = NewSession();

  // Builds the session by hand because these tests need the subclass that records pauses, with the
  // library file and path set so that the recording library is loaded.
  std::unique_ptr<PauseRecordingSession> NewSession() const {
    auto s = std::make_unique<PauseRecordingSession>();
    s->SetLibraryFile(Fake.FileName);
    s->SetLibraryPath(QOR_FAKE_LIB_DIR);
    return s;
  }
  TempDir Dir;
  std::vector<std::string> Progress;

  void SetUp() override {
    Fake.SetPageSize(32);
    Fake.AddBackupFile(0, "C:\\db\\demo.db", 3);
    Fake.AddBackupFile(1, "/db/demo2.db", 2);
    Fake.AddBackupFile(-1, "demo.wri", 1);
    Fake.AddBackupFile(-2, "demo.log", 2);
    S->OnBackup = [this](host::TObject*, const std::string& file, int32_t pages, int32_t page) {
      // Only the file name is kept, so the expected texts do not depend on the folder. Page
      // numbers count from 1: the first page of a three-page file gives "demo.db 1/3".
      Progress.push_back(fs::path(file).filename().string() + " " + std::to_string(page) + "/" + std::to_string(pages));
    };
    S->Open();
  }
  // Joins the fake's pages in order to get the content a complete copy must have. Expected(1, 2)
  // is page 0 followed by page 1 of file 1; pages count from 0 here, unlike in the progress texts.
  std::string Expected(int File, int Pages) const {
    std::string out;
    for (int p = 0; p < Pages; ++p) out += Fake.Page(File, p);
    return out;
  }
  Lines BackupCalls(int From) const { return Fake.Calls({"db_backup"}, From); }
};

// Written lists the files that must exist afterwards; a file not listed must be absent.
// LogOperation is the first argument of the db_backup calls that read the log pages, 3 or 6.
struct BackupCase {
  const char* Name;
  TBackupType Type;
  std::vector<const char*> Written;
  int LogOperation;
};

class BackupKind : public BackupTest, public ::testing::WithParamInterface<BackupCase> {};

// The kind decides what is written and how the log is read, but not how much is read: all three
// kinds go through the same 8 pages and report the same progress, even RenameLog, which writes no
// file.
TEST_P(BackupKind, WritesTheFilesOfItsKindAndReadsEveryPage) {
  const BackupCase& c = GetParam();
  // Taken after SetUp has opened the session, so the counts below cover this backup alone.
  int mark = Fake.Mark();
  ASSERT_TRUE(S->Backup(Dir.Path.string(), c.Type));  // no trailing slash
  // Each name is paired with its DBLIB file number and page count, the two arguments Expected
  // takes.
  const std::pair<const char*, std::pair<int, int>> files[] = {
      {"demo.db", {0, 3}}, {"demo2.db", {1, 2}}, {"demo.wri", {-1, 1}}, {"demo.log", {-2, 2}}};
  for (auto& [name, fp] : files) {
    bool written = std::find_if(c.Written.begin(), c.Written.end(),
                                [&](const char* w) { return std::string(w) == name; }) != c.Written.end();
    // Comparing with the flag checks both directions: a listed file that is absent fails, and so
    // does an unlisted file that was created.
    EXPECT_EQ(fs::exists(Dir.Path / name), written) << name;
    if (written) {
      EXPECT_EQ(ReadFile(Dir.Path / name), Expected(fp.first, fp.second)) << name;
    }
  }
  EXPECT_EQ(Progress, (Lines{"demo.db 1/3", "demo.db 2/3", "demo.db 3/3", "demo2.db 1/2", "demo2.db 2/2",
                             "demo.wri 1/1", "demo.log 1/2", "demo.log 2/2"}));
  Lines calls = BackupCalls(mark);
  // Operation 1 starts the backup and operation 5 ends it; everything else has to lie between
  // them.
  EXPECT_EQ(calls.front(), "db_backup(1,0,0,null)");
  EXPECT_EQ(calls.back(), "db_backup(5,0,0,null)");
  const std::string op = std::to_string(c.LogOperation);
  // Both log pages must be read once with the operation of this kind. For FullRenameLog that is
  // db_backup(6,-2,0,da) and then db_backup(6,-2,1,da).
  EXPECT_EQ(Fake.Count("db_backup(" + op + ",-2,0,da)", mark), 1);
  EXPECT_EQ(Fake.Count("db_backup(" + op + ",-2,1,da)", mark), 1);
  // Files 0 and 1 exist, so number 2 is asked for once, is not found, and number 3 is never tried.
  EXPECT_EQ(Fake.Count("db_backup(2,2,0,null)", mark), 1) << "numbered files end at the first missing one";
  EXPECT_EQ(Fake.Count("db_backup(2,3,0,null)", mark), 0);
  // Operation 4 is due once for each file, before its pages are read, also for files this kind
  // does not write.
  for (int f : {0, 1, -1, -2}) EXPECT_EQ(Fake.Count("db_backup(4," + std::to_string(f) + ",0,null)", mark), 1);
  EXPECT_EQ(Fake.LiveSqldas(), 0);
  EXPECT_TRUE(S->Pauses.empty()) << "no pause without a busy log";
}

// The two kinds that rename the log read it with operation 6 and leave no demo.log in the folder;
// Full reads it with 3 like any other file and writes it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BackupKind,
    ::testing::Values(BackupCase{"Full", btFull, {"demo.db", "demo2.db", "demo.wri", "demo.log"}, 3},
                      BackupCase{"FullRenameLog", btFullRenameLog, {"demo.db", "demo2.db", "demo.wri"}, 6},
                      BackupCase{"RenameLog", btRenameLog, {}, 6}),
    [](const ::testing::TestParamInfo<BackupCase>& i) { return std::string(i.param.Name); });

// After the reset the fake no longer offers file 0. Asking for it is then the last step before the
// end call: no page is read, no file is created and the result is false.
TEST_F(BackupTest, MissingFirstFileReadsNothingAndStillEndsTheBackup) {
  Fake.Reset();
  int mark = Fake.Mark();
  EXPECT_FALSE(S->Backup(Dir.Path.string(), btFull));
  EXPECT_EQ(BackupCalls(mark), (Lines{"db_backup(1,0,0,null)", "db_backup(2,0,0,null)", "db_backup(5,0,0,null)"}));
  EXPECT_TRUE(fs::is_empty(Dir.Path));
}

TEST_F(BackupTest, FailedStartReturnsFalseWithoutEnding) {
  // The key names the function and its first argument, so this reply goes to the start call.
  // Nothing was started, hence no operation 5 follows.
  Fake.Push("db_backup:1", -121, 0, 1);
  int mark = Fake.Mark();
  EXPECT_FALSE(S->Backup(Dir.Path.string(), btFull));
  EXPECT_EQ(BackupCalls(mark), Lines{"db_backup(1,0,0,null)"});
  EXPECT_EQ(S->GetLastErrorCode(), -121);
}

// Code -242 is the busy answer. The two queued replies go to the first two reads of page 0 and the
// third read succeeds, so the page is requested three times with two pauses between.
TEST_F(BackupTest, LogBusyRepeatsTheSamePageUntilAnotherAnswer) {
  Fake.Push("db_backup:3", -242, 0, 1);
  Fake.Push("db_backup:3", -242, 0, 1);
  int mark = Fake.Mark();
  ASSERT_TRUE(S->Backup(Dir.Path.string(), btFull));
  Lines calls = BackupCalls(mark);
  auto first = std::find(calls.begin(), calls.end(), "db_backup(3,0,0,da)");
  ASSERT_NE(first, calls.end());
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "db_backup(3,0,0,da)"), 3);
  // The three requests for page 0 stand side by side, so the next entry must already be page 1. A
  // skipped page or another call in between would shift it.
  EXPECT_EQ(*(first + 3), "db_backup(3,0,1,da)");
  EXPECT_EQ(S->Pauses, (std::vector<uint32_t>{1000, 1000})) << "one pause of a second before each repeat";
  EXPECT_EQ(ReadFile(Dir.Path / "demo.db"), Expected(0, 3));
}

// A copy with a page missing is no backup: the failure is reported, never a success.
TEST_F(BackupTest, FailedPageReadFailsTheBackupAndEndsIt) {
  Fake.Push("db_backup:3", -121, 0, 1);
  const int mark = Fake.Mark();
  EXPECT_FALSE(S->Backup(Dir.Path.string(), btFull));
  // The very first page read fails, and a page that was not read must not be reported as progress.
  EXPECT_TRUE(Progress.empty());
  Lines calls = BackupCalls(mark);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "db_backup(5,0,0,null)");
}

TEST_F(BackupTest, FailedLogPageFailsTheBackupToo) {
  // Six good answers use up the pages before the log, so the seventh read is log page 0. One queue
  // is enough because btFull reads the log with operation 3 as well.
  for (int i = 0; i < 3 + 2 + 1; ++i) Fake.Push("db_backup:3", 0, 0, 1);  // the pages of files 0, 1, -1
  Fake.Push("db_backup:3", -121, 0, 1);                                   // the first page of the log
  EXPECT_FALSE(S->Backup(Dir.Path.string(), btFull));
}

TEST_F(BackupTest, UnwritableFolderRaisesTheMediaMessageAndEndsTheBackup) {
  int mark = Fake.Mark();
  try {
    // Neither parent folder exists, so the target file cannot be created.
    S->Backup((Dir.Path / "missing" / "deeper").string(), btFull);
    FAIL() << "must raise";
  } catch (const EAsaException&) {
    FAIL() << "the media error is the library's own exception";
  } catch (const EQuorException& e) {
    EXPECT_EQ(e.Message, "Not able to backup to the selected media.");
    // No DBLIB call failed, so the exception carries no DBLIB code.
    EXPECT_EQ(e.ErrorCode, 0);
  }
  EXPECT_EQ(S->GetLastError(), "Not able to backup to the selected media.");
  Lines calls = BackupCalls(mark);
  // File 0 is found and operation 4 is done, but no page is read once its target cannot be opened.
  // The end call is still made although an exception leaves Backup.
  EXPECT_EQ(calls, (Lines{"db_backup(1,0,0,null)", "db_backup(2,0,0,null)", "db_backup(4,0,0,null)",
                          "db_backup(5,0,0,null)"}));
  // The descriptor must be released on the exception path too.
  EXPECT_EQ(Fake.LiveSqldas(), 0);
}

TEST_F(BackupTest, PageLengthBeyondTheBufferIsNeverTrusted) {
  // The fake now claims 65535 bytes for a page of 32. Copying by that length would read past the
  // page buffer, so the copy must hold no more than the page size for each page.
  Fake.SetPageLength(0xFFFF);
  ASSERT_TRUE(S->Backup(Dir.Path.string(), btFull));
  EXPECT_EQ(ReadFile(Dir.Path / "demo.db"), Expected(0, 3)) << "each page capped at the page size";
}

TEST_F(BackupTest, PageTooLargeForOneVariableIsRefusedClearlyAndTheBackupEnded) {
  // Changed after SetUp opened the session with 32, so the refusal shows that Backup works with
  // the size valid when it starts.
  Fake.SetPageSize(40000);
  // The refusal follows WantExceptions like a DBLIB error: false is returned when it is off and
  // EAsaException is raised when it is on. The text and the calls are the same in both rounds.
  for (bool raise : {false, true}) {
    S->SetWantExceptions(raise);
    int mark = Fake.Mark();
    if (raise)
      EXPECT_THROW(S->Backup(Dir.Path.string(), btFull), EAsaException);
    else
      EXPECT_FALSE(S->Backup(Dir.Path.string(), btFull));
    EXPECT_NE(S->GetLastError().find("40000"), std::string::npos) << S->GetLastError();
    // The size is checked straight after the start call, before file 0 is asked for, and the
    // started backup is still ended.
    EXPECT_EQ(BackupCalls(mark), (Lines{"db_backup(1,0,0,null)", "db_backup(5,0,0,null)"})) << raise;
  }
  EXPECT_TRUE(fs::is_empty(Dir.Path));
  EXPECT_EQ(Fake.LiveSqldas(), 0);
}

TEST(Services, ConnectionInfoDeliversTheTextOfEachKind) {
  FakeDblib fake;
  auto s = fake.NewSession();
  s->SetLoginDatabase("/db/sales.db");
  s->Open();
  std::string value;
  EXPECT_TRUE(s->GetConnectionInfo(ciEngineName, value));
  EXPECT_EQ(value, "sales");
  EXPECT_TRUE(s->GetConnectionInfo(ciDatabaseName, value));
  EXPECT_EQ(value, "sales");
  // The reply delivers no value although it carries a text. Since value still holds "sales" from
  // the call before, the empty result shows that it is cleared and not left alone, while the call
  // itself succeeds.
  fake.Push("db_connection_info:1", 0, 0, 0, "ignored");
  EXPECT_TRUE(s->GetConnectionInfo(ciEngineVersion, value));
  EXPECT_EQ(value, "") << "nothing delivered";
  EXPECT_EQ(fake.Calls({"db_connection_info"}),
            (Lines{"db_connection_info(2)", "db_connection_info(3)", "db_connection_info(1)"}));
  EXPECT_EQ(fake.LiveSqldas(), 0);
}

// Variant is the fake library to load, one with the ping entry point or one without, and Expected
// is the single call that Ping has to make.
struct PingCase {
  const char* Variant;
  const char* Params;
  const char* Expected;
};

class ServicesPing : public ::testing::TestWithParam<PingCase> {};

// With the entry point the parameters are passed on whole. Without it db_find_engine gets the
// value of the eng key, found in any letter case and position: "links=tcpip;Eng=Srv2" gives Srv2.
// With no eng key the whole string is passed. The session is never opened.
TEST_P(ServicesPing, UsesPingOrFindsTheEngineNamed) {
  FakeDblib fake(GetParam().Variant);
  auto s = fake.NewSession();
  EXPECT_TRUE(s->Ping(GetParam().Params));
  EXPECT_EQ(fake.Calls({"db_string_ping_server", "db_find_engine"}), Lines{GetParam().Expected});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServicesPing,
    ::testing::Values(PingCase{"fakedblib", "eng=a;links=tcpip", "db_string_ping_server(eng=a;links=tcpip,0)"},
                      PingCase{"fakedblib_noping", "ENG=Srv1;LINKS=tcpip", "db_find_engine(Srv1)"},
                      PingCase{"fakedblib_noping", "links=tcpip;Eng=Srv2", "db_find_engine(Srv2)"},
                      PingCase{"fakedblib_noping", "links=tcpip", "db_find_engine(links=tcpip)"}),
    [](const auto& i) { return qor::testing::TestName(i.index, std::string(i.param.Variant) + "_" + i.param.Params); });

TEST(Services, PingReportsAnEngineThatDoesNotAnswer) {
  FakeDblib fake;
  auto s = fake.NewSession();
  fake.Push("db_string_ping_server", -100, 0, 0, "Database server not found", "08001");
  EXPECT_FALSE(s->Ping("eng=gone"));
  // Shows the layout of an error text: code, message, then the SQLSTATE in parentheses.
  EXPECT_EQ(s->GetLastError(), "Error -100: Database server not found (08001)");
}

// The positive code 200 is the "yes" here. Another warning such as 100 and an error such as -131
// both give false, so neither the sign nor a non-zero code may decide.
TEST(Services, NeedQuotesIsTrueOnlyFor200) {
  FakeDblib fake;
  auto s = fake.NewSession();
  for (auto [code, expected] :
       {std::pair{200, true}, std::pair{0, false}, std::pair{100, false}, std::pair{-131, false}}) {
    fake.Push("sql_needs_quotes", code);
    EXPECT_EQ(s->NeedQuotes("my table"), expected) << code;
  }
  EXPECT_EQ(fake.Count("sql_needs_quotes(my table)"), 4);
}

TEST(Services, StopCancelsOnlyARunningRequest) {
  FakeDblib fake;
  auto s = fake.NewSession();
  // With nothing running there is nothing to cancel, and that counts as success.
  EXPECT_TRUE(s->Stop());
  EXPECT_FALSE(s->IsWorking());
  EXPECT_EQ(fake.Count("db_cancel_request()"), 0);
  // One queued reply makes the next db_is_working answer 1, so this Stop sees a running request
  // and cancels it.
  fake.Push("db_is_working", 0, 0, 1);
  EXPECT_TRUE(s->Stop());
  EXPECT_EQ(fake.Count("db_cancel_request()"), 1);
}

TEST(Services, LocateReportsServersUntilTheHandlerAborts) {
  FakeDblib fake;
  fake.AddServer("alpha", "10.0.0.1", 2638);
  fake.AddServer("beta", "10.0.0.2", 2639);
  fake.AddServer("gamma", "10.0.0.3", 2640);
  auto s = fake.NewSession();
  // The handler is checked before DBLIB is called, so nothing is recorded.
  EXPECT_FALSE(s->LocateServers()) << "without a handler";
  EXPECT_TRUE(fake.Calls({"db_locate_servers"}).empty());

  std::vector<std::string> seen;
  s->OnLocateServers = [&](host::TObject*, const std::string& name, const std::string& address, int32_t port,
                           bool& abortLocate) {
    EXPECT_FALSE(abortLocate);
    seen.push_back(name + "@" + address + ":" + std::to_string(port));
    // The flag is passed by reference and arrives false. Setting it at beta ends the search, so
    // gamma is not reported.
    abortLocate = name == "beta";
  };
  EXPECT_TRUE(s->LocateServers());
  EXPECT_EQ(seen, (Lines{"alpha@10.0.0.1:2638", "beta@10.0.0.2:2639"}));
  // The locate entries hold what the session's callback answers to DBLIB: 1 to go on after alpha,
  // 0 to stop after beta.
  EXPECT_EQ(fake.Calls({"db_locate_servers", "locate:"}),
            (Lines{"db_locate_servers(fn,user)", "locate:alpha=1", "locate:beta=0"}));
}

TEST(Services, LocateWithoutTheEntryPointReturnsFalse) {
  FakeDblib fake("fakedblib_nolocate");
  auto s = fake.NewSession();
  // An empty handler is set so that false can only come from the library lacking the entry point,
  // not from the check for a handler.
  s->OnLocateServers = [](host::TObject*, const std::string&, const std::string&, int32_t, bool&) {};
  EXPECT_FALSE(s->LocateServers());
}

// The session is set up but left closed, because starting and stopping are refused while
// connected. The "db_string" prefix in Calls selects both the connect and the disconnect calls.
class DatabaseTest : public ::testing::Test {
 protected:
  FakeDblib Fake;
  std::unique_ptr<TAsaSession> S = Fake.NewSession();
  void SetUp() override {
    S->SetLoginDatabase("/db/sales.db");
    S->SetClientParams("links=shmem");
  }
  Lines Calls(int From = 0) const { return Fake.Calls({"db_string", "db_start_database", "db_stop_database"}, From); }
};

// The caller's string is used unchanged for a temporary connection, while the start parameters
// come from the session's own settings. The session does not count as connected afterwards.
TEST_F(DatabaseTest, StartWithConnectionStringConnectsStartsAndDisconnects) {
  EXPECT_TRUE(S->StartDatabase("eng=srv;uid=dba;pwd=sql"));
  EXPECT_EQ(Calls(), (Lines{"db_string_connect(eng=srv;uid=dba;pwd=sql)",
                            "db_start_database(eng=sales;links=shmem;dbf=/db/sales.db;dbn=sales)",
                            "db_string_disconnect(eng=srv;uid=dba;pwd=sql)"}));
  EXPECT_FALSE(S->GetConnected());
}

// The start call passes the whole path, /db/sales.db, the stop call only sales.db. The disconnect
// follows even though the stop failed, and must not replace the error code -83.
TEST_F(DatabaseTest, StopUsesTheFileNameOnly) {
  Fake.Push("db_stop_database", -83, 0, 0, "Database not found");
  EXPECT_FALSE(S->StopDatabase("eng=srv"));
  EXPECT_EQ(S->GetLastErrorCode(), -83);
  EXPECT_EQ(Calls(),
            (Lines{"db_string_connect(eng=srv)", "db_stop_database(eng=sales;links=shmem;dbf=sales.db;dbn=sales)",
                   "db_string_disconnect(eng=srv)"}));
}

TEST_F(DatabaseTest, FailedConnectEndsBeforeStarting) {
  Fake.Push("db_string_connect", -103);
  EXPECT_FALSE(S->StartDatabase("eng=srv;uid=x"));
  // No connection was made, so there is no start call and nothing to disconnect.
  EXPECT_EQ(Calls(), Lines{"db_string_connect(eng=srv;uid=x)"});
}

// A string of blanks counts as none, so the start is tried directly. The queued -100 fails that
// first try; the session then connects with the engine parameters alone and repeats the same
// start, which succeeds.
TEST_F(DatabaseTest, WithoutConnectionStringAMissingServerIsReachedThroughTheEngine) {
  Fake.Push("db_start_database", -100);
  EXPECT_TRUE(S->StartDatabase("  "));
  const char* start = "db_start_database(eng=sales;links=shmem;dbf=/db/sales.db;dbn=sales)";
  EXPECT_EQ(Calls(), (Lines{start, "db_string_connect(eng=sales;links=shmem)", start}));
}

TEST_F(DatabaseTest, RefusedWhileConnected) {
  S->Open();
  // An empty string is passed, so the open connection alone must cause the refusal, for the start
  // and the stop alike.
  for (bool start : {true, false}) {
    try {
      start ? S->StartDatabase("") : S->StopDatabase("");
      FAIL() << "must raise";
    } catch (const EAsaException& e) {
      EXPECT_EQ(e.Message, QorLoadStr(QUOR_ERR_SESS_CONNECTED));
    }
  }
}

}  // namespace
}  // namespace qor
