// Session services end to end on the real DBLIB: a backup that opens as the same database,
// server location, ping, and starting and stopping a database on a running engine.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/asa/test_session_e2e_fixture.h"

namespace qor {
namespace {

namespace fs = std::filesystem;
using ServicesE2E = testing::RealDblibTest;

TEST_F(ServicesE2E, BackupCopyOpensAsTheSameDatabase) {
  const std::string file = CreateDatabase("stock");
  // Each session gets its own engine name, so the original and the copy, which share the database
  // name stock, can be open at the same time.
  TAsaSession* s = NewSession(file, UniqueEngine());
  s->Open();
  ASSERT_TRUE(Exec(s, "CREATE TABLE item (id INT PRIMARY KEY, name VARCHAR(20))"));
  for (int i = 1; i <= 50; ++i) ASSERT_TRUE(Exec(s, "INSERT INTO item VALUES (" + std::to_string(i) + ", 'n')"));
  // The 50 rows are committed before the backup, so they belong to the state that the copy must
  // show.
  s->Commit();
  int32_t progressCalls = 0, lastPage = 0, pages = 0;
  s->OnBackup = [&](host::TObject*, const std::string&, int32_t numPages, int32_t page) {
    ++progressCalls;
    lastPage = page;
    pages = numPages;
  };
  const fs::path target = Dir / "copy";
  fs::create_directory(target);
  ASSERT_TRUE(s->Backup(target.string(), btFull)) << s->GetLastError();
  EXPECT_GT(progressCalls, 0);
  // Both variables hold the values of the last callback, so equality means that the final file was
  // read to its end.
  EXPECT_EQ(lastPage, pages) << "progress ends on the last page of the last file";
  ASSERT_TRUE(fs::exists(target / "stock.db"));

  // Rows added after the backup are not in the copy.
  ASSERT_TRUE(Exec(s, "INSERT INTO item VALUES (51, 'late')"));
  s->Commit();
  TAsaSession* copy = NewSession((target / "stock.db").string(), UniqueEngine());
  copy->Open();
  // The row added and committed after the backup separates the two databases: the copy stays at 50
  // and the original has 51.
  EXPECT_EQ(Touch(copy, "item"), 50);
  EXPECT_EQ(Touch(s, "item"), 51);
}

TEST_F(ServicesE2E, BackupIntoAFolderThatCannotBeWrittenEndsWithTheMediaMessage) {
  TAsaSession* s = NewSession(CreateDatabase("media"), UniqueEngine());
  s->Open();
  try {
    s->Backup((Dir / "no" / "such" / "folder").string(), btFull);
    FAIL() << "must raise";
  } catch (const EQuorException& e) {
    EXPECT_EQ(e.Message, "Not able to backup to the selected media.");
  }
  // The backup was ended: a new one runs.
  const fs::path target = Dir / "second";
  fs::create_directory(target);
  // If the failed backup had been left open on this connection, the second one could not be relied
  // on to start.
  EXPECT_TRUE(s->Backup(target.string(), btFull)) << s->GetLastError();
}

TEST_F(ServicesE2E, LocateListsTheRunningEngines) {
  const std::string engine = UniqueEngine();
  TAsaSession* s = NewSession(CreateDatabase("where"), engine);
  s->Open();
  std::vector<std::string> names;
  s->OnLocateServers = [&](host::TObject*, const std::string& name, const std::string&, int32_t, bool&) {
    names.push_back(name);
  };
  ASSERT_TRUE(s->LocateServers()) << s->GetLastError();
  // Other engines may answer on the same network, so only the presence of this engine is checked
  // and not the whole list.
  EXPECT_NE(std::find(names.begin(), names.end(), engine), names.end());
}

TEST_F(ServicesE2E, PingAnswersForARunningEngineOnly) {
  const std::string engine = UniqueEngine();
  TAsaSession* s = NewSession(CreateDatabase("pong"), engine);
  s->Open();
  // The probe has no database and no engine name and is never opened; Ping works from the
  // parameters it is given.
  TAsaSession* probe = NewSession("", "", stClient);
  EXPECT_TRUE(probe->Ping("eng=" + engine)) << probe->GetLastError();
  EXPECT_FALSE(probe->Ping("eng=" + engine + "_absent"));
  // A negative code is an error; a positive one would only be a warning.
  EXPECT_LT(probe->GetLastErrorCode(), 0);
}

// The host session keeps the engine running with main open. The admin session logs in to main to
// start and later stop extra, and the user session shows from outside whether extra can be
// reached.
TEST_F(ServicesE2E, DatabaseIsStartedAndStoppedOnARunningEngine) {
  const std::string engine = UniqueEngine();
  const std::string mainFile = CreateDatabase("main");
  const std::string extraFile = CreateDatabase("extra");
  TAsaSession* host = NewSession(mainFile, engine);
  host->Open();

  TAsaSession* admin = NewSession(extraFile, engine, stClient);
  const std::string login = "eng=" + engine + ";dbn=main;uid=dba;pwd=sql";
  ASSERT_TRUE(admin->StartDatabase(login)) << admin->GetLastError();
  EXPECT_FALSE(admin->GetConnected());

  TAsaSession* user = NewSession(extraFile, engine, stClient);
  user->Open();
  std::string name;
  user->GetConnectionInfo(ciDatabaseName, name);
  EXPECT_EQ(name, "extra");
  // Closed first, so that this session holds no connection to extra when the database is stopped.
  user->Close();

  ASSERT_TRUE(admin->StopDatabase(login)) << admin->GetLastError();
  // A client session only connects and starts nothing itself, so opening must fail once extra is
  // stopped.
  EXPECT_THROW(user->Open(), EAsaException);
  EXPECT_TRUE(host->GetConnected()) << "the other database runs on";
}

}  // namespace
}  // namespace qor
