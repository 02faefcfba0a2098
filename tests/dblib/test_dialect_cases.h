// Tables of dialect cases run through the C API on a real database file:
// each case is a statement and the server's documented answer, a value (as
// text, "NULL" for NULL) or a SQLCODE.
#ifndef QOR_TESTS_DBLIB_TEST_DIALECT_CASES_H
#define QOR_TESTS_DBLIB_TEST_DIALECT_CASES_H

#include <string>
#include <vector>

#include "DblibFixture.h"

namespace dialect_cases {

struct Case {
  const char *sql;
  const char *value;  // expected text of the first column of the first row; nullptr when code is expected
  int code = 0;       // expected SQLCODE when value is nullptr
};

class DialectApi : public dbtest::DblibTest {
 protected:
  struct Answer {
    int code = 0;
    std::string text;
    std::string message;
  };
  // The first column of the first row as text, or the SQLCODE of the failure.
  Answer ask(const std::string &sql) {
    Answer a;
    int16_t st = 0;
    dbpp_prepare(&ca_, nullptr, "QOR", &st, sql.c_str(), nullptr, 1);
    if (ca_.sqlcode < 0) {
      a.code = ca_.sqlcode;
      a.message = message(ca_);
      return a;
    }
    dbtest::Sqlda out(1);
    char buf[512] = {};
    int16_t ind = 0;
    dbtest::bindString(out[0], buf, sizeof buf);
    out[0].sqlind = &ind;
    out->sqld = 1;
    dbpp_execute_into(&ca_, nullptr, "QOR", &st, nullptr, out.get());
    a.code = ca_.sqlcode;
    if (a.code < 0) a.message = message(ca_);
    a.text = ind < 0 ? "NULL" : buf;
    dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
    return a;
  }
  void check(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      const Answer a = ask(c.sql);
      if (c.value) {
        EXPECT_EQ(a.code, 0) << c.sql << ": " << a.message;
        if (a.code == 0) {
          EXPECT_EQ(a.text, c.value) << c.sql;
        }
      } else {
        EXPECT_EQ(a.code, c.code) << c.sql << ": " << a.message << " / " << a.text;
      }
    }
  }
};

}  // namespace dialect_cases

#endif
