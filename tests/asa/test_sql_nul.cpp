// A statement text holding a zero character is refused before anything is
// sent: the C library would run the text cut at the zero (a DELETE without
// its last condition). A string value holding a zero is stored whole.
#include <functional>

#include "tests/asa/test_sql_db.h"

namespace qor::testing {
namespace {

class SqlNul : public SqlDatabase {
 protected:
  int Rows() {
    TAsaSQL s;
    s.SetSession(Session.get());
    EXPECT_TRUE(s.OpenRead("select count(*) as n from d", {}));
    const int n = host::VarToInt(s.GetFieldValue(host::Variant("n")));
    s.Close();
    return n;
  }
};

TEST_F(SqlNul, AStatementTextWithAZeroIsRefusedOnEveryPath) {
  Exec({"create table d (id int primary key, s varchar(20))", "insert into d values (1, 'a')",
        "insert into d values (2, 'b')", "insert into d values (3, 'c')"});
  Session->Commit();
  std::string text = "delete from d where id > 0";
  text.push_back('\0');
  text += " and id = 1";
  const std::pair<const char*, std::function<bool()>> paths[] = {
      {"ExecuteImmediate", [&] { return Sql->ExecuteImmediate(text); }},
      {"Execute", [&] { return Sql->Execute(text, {}); }},
      {"PrepareExecute", [&] { return Sql->PrepareExecute(text) && Sql->ExecutePrepared({}); }},
      {"Open", [&] { return Sql->OpenRead("select * from d where id > 0" + text.substr(text.find('\0')), {}); }},
  };
  for (const auto& [name, run] : paths) {
    bool ran = false;
    try {
      ran = run();
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(ran) << name;
    Session->Commit();
    EXPECT_EQ(Rows(), 3) << name;
  }
}

TEST_F(SqlNul, AStringValueWithAZeroIsRefusedNeverCut) {
  Exec({"create table d (id int primary key, s varchar(20))"});
  const std::string value("ab\0cd", 5);
  bool ran = false;
  try {
    ran = Sql->Execute("insert into d values (?, ?)", {host::Variant(1), host::Variant(value)});
  } catch (const std::exception&) {
  }
  EXPECT_FALSE(ran);
  Session->Commit();
  EXPECT_EQ(Rows(), 0) << "nothing stored cut at the zero";
}

}  // namespace
}  // namespace qor::testing
