// TAsaSession details a user relies on beyond the connect sequences: that the current
// directory stays the caller's while connecting, what a connect that fails after DBLIB
// accepted it leaves behind, and the order in which form files carry the session's properties.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "host/Streaming.h"
#include "tests/TestNames.h"
#include "tests/asa/test_session_fake.h"

namespace qor {
namespace {

namespace fs = std::filesystem;
using testing::FakeDblib;
using testing::Lines;

// FailingCall is the key under which the fake queues a failure, so it picks the step at which
// OnError fires and the directory is sampled. Name becomes the suffix of the generated test name.
struct DirCase {
  const char* Name;
  const char* FailingCall;
};

class SessionDirectory : public ::testing::TestWithParam<DirCase> {};

// Loading DBLIB and connecting never change the process's current directory, not even for a
// moment: another thread may rely on it, and a relative database file resolves against it.
TEST_P(SessionDirectory, CallerDirectoryStaysCurrentAtEveryStepOfConnecting) {
  const DirCase& c = GetParam();
  FakeDblib fake;
  const std::string before = host::GetCurrentDir();
  // If the tests already ran in the fake library's folder, a session that changed into that folder
  // would leave the path equal to before, and the comparisons below would prove nothing.
  ASSERT_FALSE(fs::equivalent(before, QOR_FAKE_LIB_DIR)) << "the test needs another current directory";
  auto s = fake.NewSession();
  // A level set before Open gives connecting an option to send, which the OptionsAfterConnect case
  // needs in order to fail at dbpp_setoption.
  s->SetTransIsolation(atReadCommitted);
  std::string seen;
  // The handler runs while Open is still working, so it catches a directory that is changed and
  // then put back. A check after Open alone would miss that.
  s->OnError = [&](host::TObject*) { seen = host::GetCurrentDir(); };
  fake.Push(c.FailingCall, -193, 0, 0, "refused");
  // Whether Open raises or returns does not matter here; the failure serves to make OnError fire.
  try {
    s->Open();
  } catch (const EAsaException&) {
  }
  // An empty string means the directory was never sampled, so the test stops here instead of
  // comparing nothing.
  ASSERT_FALSE(seen.empty()) << "OnError must have fired";
  EXPECT_EQ(seen, before);
  EXPECT_EQ(host::GetCurrentDir(), before);
}

INSTANTIATE_TEST_SUITE_P(Steps, SessionDirectory,
                         ::testing::Values(DirCase{"Connect", "db_string_connect"},
                                           DirCase{"OptionsAfterConnect", "dbpp_setoption"}),
                         [](const ::testing::TestParamInfo<DirCase>& i) { return std::string(i.param.Name); });

// The parameter is the SQLCODE that the refused option reports.
class SessionOptionFailure : public ::testing::TestWithParam<int> {};

TEST_P(SessionOptionFailure, RaisingOptionOnConnectLeavesNoConnectionOrCallbackBehind) {
  FakeDblib fake;
  auto s = fake.NewSession();
  // With exceptions wanted, the refused option raises out of Open after db_string_connect has
  // succeeded, so Open itself has to undo the connection.
  s->SetWantExceptions(true);
  s->SetTransIsolation(atSerializable);
  int starts = 0;
  s->OnServerStart = [&](host::TObject*) { ++starts; };
  s->OnServerMessage = [](host::TObject*, TServerMessageType, int32_t, const std::string&) {};
  // The pools are reached through a free function and not through the session, so other users may
  // hold entries. The counts are therefore compared with this baseline and not with zero.
  const int startsInUse = AsaCallbackPool(DB_CALLBACK_START).InUseCount();
  const int messagesInUse = AsaCallbackPool(DB_CALLBACK_MESSAGE).InUseCount();
  fake.Push("dbpp_setoption", GetParam(), 0, 0, "refused");
  EXPECT_THROW(s->Open(), EAsaException);
  EXPECT_FALSE(s->GetConnected());
  // For -308 Check has already closed the connection by the time Open cleans up, so a second
  // disconnect on that path would make this count 2.
  EXPECT_EQ(fake.Count("db_string_disconnect(null)"), 1) << "disconnected exactly once";
  EXPECT_EQ(fake.Count("db_register_a_callback(0,null)"), 1);
  EXPECT_EQ(fake.Count("db_register_a_callback(7,null)"), 1);
  EXPECT_EQ(AsaCallbackPool(DB_CALLBACK_START).InUseCount(), startsInUse);
  EXPECT_EQ(AsaCallbackPool(DB_CALLBACK_MESSAGE).InUseCount(), messagesInUse);
  EXPECT_EQ(fake.Fire(DB_CALLBACK_START), 0) << "nothing left registered";

  // The queued failure was used up by the first Open, so the same session now connects. One event
  // from one Fire shows that the handler is registered again, and that the Fire before this Open
  // never reached it.
  s->Open();
  EXPECT_TRUE(s->GetConnected());
  fake.Fire(DB_CALLBACK_START);
  EXPECT_EQ(starts, 1);
}

// An ordinary refusal, and a lost connection that Check has already closed.
INSTANTIATE_TEST_SUITE_P(Codes, SessionOptionFailure, ::testing::Values(-193, -308), [](const auto& i) {
  // The sign is dropped because gtest names may not contain a minus: -193 gives "Code193".
  return qor::testing::TestName(i.index, "Code" + std::to_string(-i.param));
});

TEST(SessionIsolation, LevelIsKeptEvenWhenTheServerRefusesItWithAnException) {
  FakeDblib fake;
  auto s = fake.NewSession();
  s->Open();
  // Exceptions are switched on after Open, so it is the setter that raises.
  s->SetWantExceptions(true);
  fake.Push("dbpp_setoption", -193, 0, 0, "refused");
  EXPECT_THROW(s->SetTransIsolation(atSerializable), EAsaException);
  EXPECT_EQ(s->GetTransIsolation(), atSerializable);
  s->Close();
  // The mark leaves out the calls made so far. What follows shows that the refused level was
  // stored and is sent as 3 by the next connect.
  const int mark = fake.Mark();
  s->Open();
  EXPECT_EQ(fake.Calls({"dbpp_setoption(1,null,isolation"}, mark), Lines{"dbpp_setoption(1,null,isolation_level,3)"});
}

TEST(SessionOptions, ValueTooLongForOneVariableIsRefusedBeforeDblib) {
  FakeDblib fake;
  auto s = fake.NewSession();
  s->Open();
  // 0x7FFF is 32767 characters, one more than the longest value accepted below, so the two calls
  // pin the limit from both sides.
  const std::string huge(0x7FFF, 'x');
  // Both ways of reporting must refuse with the same text and without a dbpp_setoption call.
  for (bool raise : {false, true}) {
    s->SetWantExceptions(raise);
    const int mark = fake.Mark();
    if (raise)
      EXPECT_THROW(s->SetOption("date_format", huge), EAsaException);
    else
      EXPECT_FALSE(s->SetOption("date_format", huge));
    EXPECT_EQ(s->GetLastError(), "The value of option date_format is too long.");
    EXPECT_TRUE(fake.Calls({"dbpp_setoption"}, mark).empty()) << raise;
  }
  s->SetWantExceptions(false);
  EXPECT_TRUE(s->SetOption("date_format", std::string(0x7FFE, 'y'))) << "the longest value that fits";
  EXPECT_EQ(fake.Option("date_format").size(), 0x7FFEu);
  // Zero live descriptors shows that the accepted call released what it allocated.
  EXPECT_EQ(fake.LiveSqldas(), 0);
}

TEST(SessionFormFile, PropertiesAreWrittenInTheirDeclaredOrder) {
  TAsaSession s;
  s.SetName("Session1");
  s.SetCommitOnDisconnect(false);
  s.SetKeepConnection(false);
  s.SetClientParams("links=tcpip");
  s.SetLibraryPath("/opt/dblib");
  s.SetLoginDatabase("/db/sales.db");
  s.SetLoginEngineName("main");
  s.SetLoginPassword("secret");
  s.SetLoginUser("dba");
  s.SetOEMConvert(true);
  s.SetServerParams("-c 8M");
  s.SetServerType(stServer);
  s.SetTransIsolation(atReadCommitted);
  s.SetTrimBlanks(true);
  s.SetWantExceptions(true);
  s.SetWantRowCounts(false);
  std::istringstream text(host::ComponentToString(&s));
  Lines names;
  for (std::string line; std::getline(text, line);) {
    // Lines without " = " are skipped. From an indented line such as "  ServerType = stServer" the
    // name is what lies between the indentation and the equals sign.
    std::size_t eq = line.find(" = ");
    if (eq != std::string::npos)
      names.push_back(line.substr(line.find_first_not_of(' '), eq - line.find_first_not_of(' ')));
  }
  // AutoCommit and LibraryFile are expected although the test never sets them. LoginPassword is
  // set above yet must be absent, since the form file does not carry it.
  EXPECT_EQ(names, (Lines{"AutoCommit", "ClientParams", "CommitOnDisconnect", "KeepConnection", "LibraryFile",
                          "LibraryPath", "LoginDatabase", "LoginEngineName", "LoginUser", "OEMConvert", "ServerParams",
                          "ServerType", "TransIsolation", "TrimBlanks", "WantExceptions", "WantRowCounts"}));
}

}  // namespace
}  // namespace qor
