// Sessions on different threads are independent: each thread connects, queries and disconnects
// its own session again and again while the others do the same, sharing the one DBLIB the
// process loaded (its loading and holder count are guarded) and the callback pools.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "asa/QorAsa.h"
#include "tests/asa/test_session_e2e_fixture.h"

namespace qor {
namespace {

using testing::RealDblibTest;

// The session logs in to its own database file, raising on errors.
void LogIn(TAsaSession& S, const std::string& File) {
  S.SetLibraryPath(QOR_LIB_DIR);
  S.SetLoginDatabase(File);
  S.SetLoginUser("dba");
  S.SetLoginPassword("sql");
  S.SetServerType(stWorkgroup);
  S.SetWantExceptions(true);
}

// Runs "select :a + 1" with a host variable on the statement; returns how many rows gave A + 1.
int RowsOfAPlusOne(TAsaSQL& Q, int A) {
  int rows = 0;
  for (bool row = Q.OpenRead("select :a + 1", {host::Variant(A)}); row; row = Q.Next())
    rows += host::VarToInt(Q.GetFieldValue(host::Variant(0))) == A + 1;
  Q.Close();
  return rows;
}

TEST_F(RealDblibTest, SessionsOnSeveralThreadsWorkSideBySide) {
  constexpr int kThreads = 4, kRounds = 6;
  std::vector<std::string> files;
  for (int t = 0; t < kThreads; ++t) files.push_back(CreateDatabase("threads" + std::to_string(t)));
  std::atomic<int> rows{0}, failures{0};
  std::mutex firstLock;
  std::string first;  // the first failure's message, for the report
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        try {
          TAsaSession s;  // each round loads its reference on DBLIB and gives it back
          LogIn(s, files[static_cast<std::size_t>(t)]);
          // Events take bindings from the process-wide callback pools at every connect.
          s.OnServerMessage = [](host::TObject*, TServerMessageType, int32_t, const std::string&) {};
          s.OnServerStart = [](host::TObject*) {};
          s.Open();
          TAsaSQL q;
          q.SetSession(&s);
          q.SetWantExceptions(true);
          rows += RowsOfAPlusOne(q, r);
          s.Close();
        } catch (const std::exception& e) {
          if (++failures == 1) {
            std::lock_guard<std::mutex> g(firstLock);
            first = e.what();
          }
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0) << first;
  EXPECT_EQ(rows.load(), kThreads * kRounds);
  EXPECT_EQ(DblibState().ReferenceCount, 0) << "every holder gave its reference back";
}

// A session taking its reference while another one runs statements: the newcomer's level
// detection must never let the running session call by another level's form (a context
// argument slipped in shifts every argument, so DBLIB reads the statement number from "QOR").
TEST_F(RealDblibTest, SessionsTakingTheLibraryLeaveRunningStatementsAlone) {
  constexpr int kQueries = 4000;
  const std::string file = CreateDatabase("running");
  std::atomic<bool> done{false};
  std::atomic<int> loads{0};
  std::thread newcomers([&] {
    while (!done) {
      TAsaSession s;  // takes its reference (db_init, level detection) and gives it back
      s.SetLibraryPath(QOR_LIB_DIR);
      s.IsWorking();
      ++loads;
    }
  });
  int rows = 0;
  std::string failure;
  try {
    TAsaSession s;
    LogIn(s, file);
    s.Open();
    while (loads == 0) std::this_thread::yield();  // the newcomers are under way
    TAsaSQL q;
    q.SetSession(&s);
    q.SetWantExceptions(true);
    for (int i = 0; i < kQueries; ++i) rows += RowsOfAPlusOne(q, i);
    s.Close();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  done = true;
  newcomers.join();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(rows, kQueries);
  EXPECT_EQ(DblibState().ReferenceCount, 0);
}

}  // namespace
}  // namespace qor
