// A connection-less harness for the dialect layer: an in-memory SQLite
// database with a DialectSession, running statements the way the engine does
// (plan, then either step the rewritten SQL or run the special statement).
#ifndef QOR_TESTS_DBLIB_TEST_DIALECT_FIXTURE_H
#define QOR_TESTS_DBLIB_TEST_DIALECT_FIXTURE_H

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "dblib/DialectSession.h"
#include "dblib/SqliteValue.h"

namespace dialect_test {

// Runs SQL against a private in-memory SQLite database through a DialectSession and reduces what
// happened to values a test can compare. SetUp opens the database and installs the session's
// catalog. run() plans a text, prepares and steps the planned SQL, then either hands the first row
// to runSpecial or calls afterExecute and renders the rows with show(). ok() and rows() wrap run()
// for statements that must succeed. Tests in one fixture object share db_, so variables and tables
// made by one run() are seen by the next.
struct Outcome {
  int code = 0;
  std::string message;
  std::string rows;  // "a|b;c|d", NULL for null values
  dblib::SpecialOutcome special;
};

// A blob is written as x and two uppercase digits per byte, high half first: the bytes 61 00 FF 31
// become x6100FF31, so it can't be mistaken for the text it might spell.
inline std::string show(const dblib::Value &v) {
  if (v.isNull()) return "NULL";
  if (v.kind == dblib::Value::Blob) {
    static const char hex[] = "0123456789ABCDEF";
    std::string r = "x";
    for (unsigned char c : v.s) r += {hex[c >> 4], hex[c & 15]};
    return r;
  }
  return v.asText();
}

inline std::string show(const dblib::ResultSet &rs) {
  std::string r;
  for (const auto &row : rs.rows) {
    if (!r.empty()) r += ';';
    for (size_t c = 0; c < row.size(); ++c) r += (c ? "|" : "") + show(row[c]);
  }
  return r;
}

class DialectDb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    session_ = std::make_unique<dblib::DialectSession>(db_);
    session_->setUser(1, true);
    session_->onMessage = [this](int type, const std::string &text) { messages_.emplace_back(type, text); };
    ASSERT_FALSE(session_->install()) << "catalog install";
  }
  void TearDown() override {
    // The session was built on the raw db_ pointer, so it has to go before the connection is
    // closed.
    session_.reset();
    sqlite3_close(db_);
  }

  // Runs one statement; binds named host variables from `binds` in order.
  Outcome run(const std::string &sql, const std::vector<dblib::Value> &binds = {}) {
    Outcome o;
    dblib::StatementPlan p = session_->plan(sql);
    if (p.error) {
      o.code = p.error.code;
      o.message = p.error.message;
      return o;
    }
    // Set only once planning succeeded; after a planning error it still holds the plan of an
    // earlier run.
    lastPlan_ = p;
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db_, p.sql.c_str(), -1, &st, nullptr);
    // The first prepare may fail over a function the session can supply on demand. SQLite's
    // message is passed on, and a true answer earns exactly one more attempt.
    if (rc != SQLITE_OK && session_->resolveMissingFunction(sqlite3_errmsg(db_)))
      rc = sqlite3_prepare_v2(db_, p.sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) {
      o.code = -300;
      o.message = sqlite3_errmsg(db_);
      return o;
    }
    for (size_t k = 0; k < binds.size(); ++k) dblib::bindValue(st, static_cast<int>(k + 1), binds[k]);
    dblib::ResultSet rs;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::vector<dblib::Value> row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) row.push_back(dblib::columnValue(st, c));
      rs.rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
      o.code = -300;
      o.message = sqlite3_errmsg(db_);
    }
    sqlite3_finalize(st);
    // A failed step ends here, before runSpecial or afterExecute could act on a statement that did
    // not complete.
    if (o.code) return o;
    if (p.special()) {
      // For a special statement the SQL just stepped yields its input values: the first row is
      // passed on, or an empty list when there was none.
      o.special = session_->runSpecial(p, rs.rows.empty() ? std::vector<dblib::Value>{} : rs.rows[0]);
      o.code = o.special.error.code;
      o.message = o.special.error.message;
    } else {
      session_->afterExecute(p);
      o.rows = show(rs);
    }
    return o;
  }

  // Runs statements that must succeed.
  void ok(const std::vector<std::string> &sqls) {
    // The ASSERT leaves only this helper, at the first failing statement; the calling test body
    // carries on.
    for (const std::string &s : sqls) {
      Outcome o = run(s);
      ASSERT_EQ(o.code, 0) << s << ": " << o.message;
    }
  }

  std::string rows(const std::string &sql, const std::vector<dblib::Value> &binds = {}) {
    Outcome o = run(sql, binds);
    EXPECT_EQ(o.code, 0) << sql << ": " << o.message;
    return o.rows;
  }

  void companySchema() {
    ok({"create table dept(id integer primary key, name varchar(20) not null)",
        "create table emp(id integer primary key, dept_id integer references dept(id), name varchar(20),"
        " photo long binary)",
        "insert into dept values (1, 'Sales'), (2, 'R&D')",
        "insert into emp values (1, 1, 'Ann', null), (2, 1, 'Bob', null), (3, 2, 'Cid', x'0102')"});
  }

  // Owned by the fixture and borrowed by session_.
  sqlite3 *db_ = nullptr;
  std::unique_ptr<dblib::DialectSession> session_;
  std::vector<std::pair<int, std::string>> messages_;
  dblib::StatementPlan lastPlan_;
};

}  // namespace dialect_test

#endif
