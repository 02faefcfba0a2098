/* DblibFixture.h: a fresh database in a temporary folder, an engine running
 * it and a connected SQLCA, plus small helpers that call the C API the way
 * the driver does. */
#ifndef QOR_TESTS_DBLIB_FIXTURE_H
#define QOR_TESTS_DBLIB_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dblib/Users.h"
#include "dblib/dblib.h"

namespace dbtest {

/* A SQLDA freed with the routine that matches its allocation. */
class Sqlda {
 public:
  explicit Sqlda(unsigned n, bool indicators = true)
      : da_(indicators ? alloc_sqlda(n) : alloc_sqlda_noind(n)), ind_(indicators) {}
  ~Sqlda() { ind_ ? free_sqlda(da_) : free_sqlda_noind(da_); }
  Sqlda(const Sqlda &) = delete;
  Sqlda &operator=(const Sqlda &) = delete;
  SQLDA *get() const { return da_; }
  SQLDA *operator->() const { return da_; }
  sqlvar &operator[](int i) const { return da_->sqlvar[i]; }

 private:
  SQLDA *da_;
  bool ind_;
};

inline std::string uniqueName(const char *prefix) {
  static std::atomic<int> n{0};
  return std::string(prefix) + std::to_string(::getpid()) + "_" + std::to_string(n++);
}

class DblibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / uniqueName("qordblib");
    std::filesystem::create_directories(dir_);
    file_ = (dir_ / "test.db").string();
    ASSERT_EQ(dblib::createDatabase(file_, "dba", "sql", 1000), "");
    engine_ = uniqueName("eng");
    ASSERT_TRUE(db_init(&ca_));
    db_start_engine(&ca_, ("eng=" + engine_ + ";dbf=" + file_ + ";dbn=test").c_str());
    ASSERT_EQ(ca_.sqlcode, 0);
    connect(ca_);
  }
  void TearDown() override {
    db_string_disconnect(&ca_, nullptr);
    db_stop_engine(&ca_, ("eng=" + engine_).c_str());
    db_fini(&ca_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string connectString(const std::string &extra = "") const {
    return "eng=" + engine_ + ";dbn=test;uid=dba;pwd=sql" + extra;
  }
  void connect(SQLCA &ca) {
    db_string_connect(&ca, connectString().c_str());
    ASSERT_EQ(ca.sqlcode, 0) << message(ca);
  }
  static std::string message(SQLCA &ca) {
    char buf[512];
    sqlerror_message(&ca, buf, sizeof buf);
    return buf;
  }
  /* Runs a statement; returns SQLCODE. */
  int exec(const std::string &sql, SQLCA *ca = nullptr) {
    SQLCA &c = ca ? *ca : ca_;
    dbpp_execute_imm(&c, sql.c_str(), 2);
    return c.sqlcode;
  }
  void mustExec(const std::string &sql, SQLCA *ca = nullptr) {
    SQLCA &c = ca ? *ca : ca_;
    ASSERT_EQ(exec(sql, &c), 0) << sql << ": " << message(c);
  }
  int16_t prepare(const std::string &sql, SQLCA *ca = nullptr) {
    SQLCA &c = ca ? *ca : ca_;
    int16_t st = 0;
    dbpp_prepare(&c, nullptr, "QOR", &st, sql.c_str(), nullptr, 1);
    EXPECT_EQ(c.sqlcode, 0) << sql << ": " << message(c);
    return st;
  }
  /* Declares and opens cursor name over sql; returns SQLCOUNT of the open. */
  int32_t open(const std::string &name, const std::string &sql, int opts, SQLDA *in = nullptr, SQLCA *ca = nullptr) {
    SQLCA &c = ca ? *ca : ca_;
    int16_t st = prepare(sql, &c);
    dbpp_declare(&c, name.c_str(), nullptr, "QOR", &st, opts);
    dbpp_open(&c, name.c_str(), nullptr, "QOR", &st, in, nullptr, 0, opts);
    EXPECT_EQ(c.sqlcode, 0) << sql << ": " << message(c);
    return c.sqlerrd[2];
  }
  /* The INT in the first row of a query; the SQLCODE is left in the SQLCA. */
  int32_t queryInt(const std::string &sql, SQLCA *ca = nullptr) {
    SQLCA &c = ca ? *ca : ca_;
    int16_t st = prepare(sql, &c);
    SQLDA *out = alloc_sqlda(1);
    int32_t n = -1;
    out->sqlvar[0].sqltype = DT_INT;
    out->sqlvar[0].sqllen = 4;
    out->sqlvar[0].sqldata = &n;
    out->sqld = 1;
    dbpp_execute_into(&c, nullptr, "QOR", &st, nullptr, out);
    const int32_t code = c.sqlcode;
    free_sqlda(out);
    dbpp_dropstmt(&c, nullptr, "QOR", &st);
    c.sqlcode = code;
    return n;
  }
  /* Table t(id INT, name VARCHAR(40)) with ids 1..n. */
  void makeNumbers(int n) {
    mustExec("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(40))");
    mustExec("WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " + std::to_string(n) +
             ") INSERT INTO t SELECT i, 'row' || i FROM s");
    dbpp_commit(&ca_, 0);
  }

  std::filesystem::path dir_;
  std::string file_;
  std::string engine_;
  SQLCA ca_{};
};

/* Points variable v at an int. */
inline void bindInt(sqlvar &v, int32_t *p) {
  v.sqltype = DT_INT;
  v.sqllen = 4;
  v.sqldata = p;
}
inline void bindString(sqlvar &v, char *p, int len) {
  v.sqltype = DT_STRING;
  v.sqllen = static_cast<int16_t>(len);
  v.sqldata = p;
}

/* A row of (INT, VARCHAR(40)) to fetch into, with indicators. */
struct IdNameRow {
  IdNameRow() {
    bindInt(da[0], &id);
    bindString(da[1], name, sizeof name);
    da->sqld = 2;
  }
  Sqlda da{2};
  int32_t id = 0;
  char name[41] = {};
};

}  // namespace dbtest

#endif
