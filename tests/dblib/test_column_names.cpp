// Result columns are named as the user wrote them: an unaliased expression by
// its text, a lone variable or procedure parameter by its own name, and an
// alias always wins, whatever the engine rewrites behind the scenes
// (connection variables, procedure parameters, ||, IF expressions, TOP).
#include <cstring>

#include "tests/dblib/DblibFixture.h"

using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

class ColumnNames : public DblibTest {
 protected:
  void SetUp() override {
    DblibTest::SetUp();
    makeNumbers(3);
    mustExec("create variable v int");
    mustExec("set v = 7");
    mustExec("create variable \"my var\" varchar(10)");
    mustExec("set \"my var\" = 'x'");
    mustExec("create procedure p(in a int) begin select a * 3; select a * 3 as tripled; select a, v; end");
  }
  // Names of the open cursor's columns, "a|b".
  std::string names(const char *cursor) {
    Sqlda d(8);
    dbpp_describe_cursor(&ca_, cursor, d.get(), 1);
    EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);
    std::string r;
    for (int i = 0; i < d->sqld; ++i)
      r.append(i ? "|" : "").append(d[i].sqlname.data, static_cast<size_t>(d[i].sqlname.length));
    return r;
  }
};

TEST_F(ColumnNames, QueryColumnsAreNamedAsWritten) {
  struct Case {
    const char *sql;
    const char *names;
  } cases[] = {
      {"select v", "v"},
      {"select V", "V"},
      {"select v + 1", "v + 1"},
      {"select v as total", "total"},
      {"select v total", "total"},
      {"select \"my var\"", "my var"},
      {"select v, id from t", "v|id"},
      {"select distinct v, t.name from t", "v|name"},
      {"select top 1 v from t order by id", "v"},
      {"select first v from t", "v"},
      {"select 'a' || name from t", "'a' || name"},
      {"select name || 'b' as nb, id from t", "nb|id"},
      {"select if id > 1 then 1 else 0 endif from t", "if id > 1 then 1 else 0 endif"},
      {"select count(*) n, max(v) from t", "n|max(v)"},
      {"select id x from t", "x"},
      {"select (select v) from t", "(select v)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sql);
    open("c", c.sql, 0x0002);
    EXPECT_EQ(names("c"), c.names);
    dbpp_close(&ca_, "c");
  }
}

TEST_F(ColumnNames, ProcedureResultColumnsAreNamedAsWrittenInTheBody) {
  open("c", "call p(2)", 0x0002);
  const char *const sets[] = {"a * 3", "tripled", "a|v"};
  for (size_t k = 0; k < std::size(sets); ++k) {
    SCOPED_TRACE(sets[k]);
    if (k > 0) {
      dbpp_resume(&ca_, "c");
      ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
    }
    EXPECT_EQ(names("c"), sets[k]);
  }
  dbpp_close(&ca_, "c");
}

}  // namespace
