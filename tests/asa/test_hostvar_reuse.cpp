// Host variables on the real DBLIB are described and bound once and then rewritten in place:
// values of the same types and sizes cost one request per execute or open, and what arrives is
// the new values (the bound descriptor reads the buffer they were written into). A change of
// type, a string that grows into a long value, and every long value bind again. Requests are
// counted with the session's request-start event, which DBLIB fires once per call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/asa/test_sql_db.h"

namespace qor {
namespace {

using testing::SqlDatabase;

class HostVarReuse : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    Exec({"create table r (id int not null primary key, name long varchar, amount double)"});
    // A session of its own whose requests are counted (the event is registered at connect).
    Counted = NewSession();
    Counted->OnServerStart = [this](host::TObject*) { ++Requests; };
    Counted->Open();
    Stmt = std::make_unique<TAsaSQL>();
    Stmt->SetSession(Counted.get());
  }
  void TearDown() override {
    Stmt.reset();
    Counted.reset();
    SqlDatabase::TearDown();
  }
  // Requests DBLIB served for F.
  template <class F>
  int RequestsOf(F&& Run) {
    const int Before = Requests;
    Run();
    return Requests - Before;
  }
  std::string Row(int Id) {
    TAsaSQL q;
    q.SetSession(Session.get());
    std::string s = q.OpenRead("select name || '/' || amount from r where id = ?", {host::Variant(Id)})
                        ? q.GetFieldAsString(0)
                        : "<none>";
    q.Close();  // a cursor left open would keep this connection's snapshot
    q.SetSession(nullptr);
    return s;
  }

  std::unique_ptr<TAsaSession> Counted;
  std::unique_ptr<TAsaSQL> Stmt;
  int Requests = 0;
};

TEST_F(HostVarReuse, ExecutesOfTheSameShapeBindOnceAndWriteInPlace) {
  const std::string Wide(9000, 'w');  // beyond a string variable: a long value
  struct Step {
    const char* What;
    TQuorValues Values;
    bool Ok;
    bool Binds;
    std::string Stored;  // what the row holds afterwards
  };
  const Step Steps[] = {
      {"first", {host::Variant(1), host::Variant("a"), host::Variant(1.5)}, true, true, "a/1.5"},
      {"same shape", {host::Variant(2), host::Variant("bb"), host::Variant(2.5)}, true, false, "bb/2.5"},
      {"same shape again", {host::Variant(3), host::Variant("ccc"), host::Variant(3.5)}, true, false, "ccc/3.5"},
      {"a failing execute keeps the binding",
       {host::Variant(3), host::Variant("dup"), host::Variant(0.5)},
       false,
       false,
       "ccc/3.5"},
      {"after the failure", {host::Variant(4), host::Variant("d"), host::Variant(4.5)}, true, false, "d/4.5"},
      {"grows into a long value",
       {host::Variant(5), host::Variant(Wide), host::Variant(5.5)},
       true,
       true,
       Wide + "/5.5"},
      {"long values bind every time",
       {host::Variant(6), host::Variant(Wide), host::Variant(6.5)},
       true,
       true,
       Wide + "/6.5"},
      {"short again", {host::Variant(7), host::Variant("e"), host::Variant(7.5)}, true, true, "e/7.5"},
      {"another type", {host::Variant(8), host::Variant("f"), host::Variant(8)}, true, true, "f/8.0"},
      {"that shape again", {host::Variant(9), host::Variant("g"), host::Variant(9)}, true, false, "g/9.0"},
  };
  int Reused = -1;  // requests of an execute that binds nothing
  for (const Step& S : Steps) {
    SCOPED_TRACE(S.What);
    bool Ok = false;
    const int N = RequestsOf([&] { Ok = Stmt->Execute("insert into r values (?, ?, ?)", S.Values); });
    EXPECT_EQ(Ok, S.Ok) << Stmt->GetLastError();
    if (!S.Binds && Reused < 0) Reused = N;
    if (S.Binds)
      EXPECT_GT(N, Reused);
    else
      EXPECT_EQ(N, Reused);
    EXPECT_EQ(Row(host::VarToInt(S.Values[0])), S.Stored);
  }
  EXPECT_LE(Reused, 2) << "the execute and its automatic commit";
}

TEST_F(HostVarReuse, PreparedCursorOpensOfTheSameShapeBindOnce) {
  Exec({"insert into r values (1, 'one', 1)", "insert into r values (2, 'two', 2)",
        "insert into r values (3, 'three', 3)"});
  ASSERT_TRUE(Stmt->PrepareOpen("select name from r where id = ?")) << Stmt->GetLastError();
  struct Step {
    host::Variant Id;
    bool Binds;
    const char* Name;
  };
  const Step Steps[] = {
      {host::Variant(1), true, "one"},    {host::Variant(2), false, "two"},
      {host::Variant(3), false, "three"}, {host::Variant("2"), true, "two"},  // text now: described and bound again
      {host::Variant("1"), false, "one"},
  };
  int Reused = -1;
  for (const Step& S : Steps) {
    SCOPED_TRACE(S.Name);
    std::string Got;
    const int N = RequestsOf([&] {
      if (Stmt->OpenReadPrepared({S.Id})) Got = Stmt->GetFieldAsString(0);
      Stmt->Close();
    });
    EXPECT_EQ(Got, S.Name);
    if (!S.Binds && Reused < 0) Reused = N;
    if (S.Binds)
      EXPECT_GT(N, Reused);
    else
      EXPECT_EQ(N, Reused);
  }
}

TEST_F(HostVarReuse, ValuesGivenAsOneArrayReuseTheBindingOfAList) {
  ASSERT_TRUE(
      Stmt->Execute("insert into r values (?, ?, ?)", {host::Variant(1), host::Variant("x"), host::Variant(1.0)}));
  const int N = RequestsOf([&] {
    EXPECT_TRUE(Stmt->Execute("insert into r values (?, ?, ?)",
                              {host::VarArrayOf({host::Variant(2), host::Variant("y"), host::Variant(2.0)})}));
  });
  const int M = RequestsOf([&] {
    EXPECT_TRUE(
        Stmt->Execute("insert into r values (?, ?, ?)", {host::Variant(3), host::Variant("z"), host::Variant(3.0)}));
  });
  EXPECT_EQ(N, M) << "the same variables either way";
  EXPECT_EQ(Row(2), "y/2.0");
  EXPECT_EQ(Row(3), "z/3.0");
}

}  // namespace
}  // namespace qor
