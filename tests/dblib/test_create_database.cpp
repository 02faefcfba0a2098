/* CREATE DATABASE on a connection to utility_db, through the C API. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dblib/dblib.h"
#include "tests/dblib/DblibFixture.h"

namespace {

class CreateDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / dbtest::uniqueName("qorcreatedb");
    std::filesystem::create_directories(dir_);
    ASSERT_TRUE(db_init(&ca_));
    db_string_connect(&ca_, "dbn=utility_db;uid=DBA");
    ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  }
  void TearDown() override {
    db_string_disconnect(&ca_, nullptr);
    db_fini(&ca_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static std::string message(SQLCA &ca) {
    char buf[512];
    sqlerror_message(&ca, buf, sizeof buf);
    return buf;
  }
  int exec(const std::string &sql, SQLCA &ca) {
    dbpp_execute_imm(&ca, sql.c_str(), 2);
    return ca.sqlcode;
  }
  /* Connects to file as user/pwd and runs a statement; returns SQLCODE of the first failure. */
  int useDatabase(const std::string &file, const std::string &user, const std::string &pwd) {
    SQLCA ca;
    if (!db_init(&ca)) return -1;
    const std::string conn = "dbf=" + file + ";eng=" + dbtest::uniqueName("e") + ";uid=" + user + ";pwd=" + pwd;
    db_string_connect(&ca, conn.c_str());
    int code = ca.sqlcode;
    if (code == 0) code = exec("create table t (a int)", ca);
    if (code == 0) code = exec("insert into t values (1)", ca);
    db_string_disconnect(&ca, nullptr);
    db_fini(&ca);
    return code;
  }
  std::filesystem::path dir_;
  SQLCA ca_;
};

TEST_F(CreateDatabaseTest, CreatesADatabaseItsUserCanUse) {
  // A quote in the file name is written twice in the literal and reaches the file system as one.
  const std::string file = (dir_ / "it's.db").string();
  std::string lit;
  for (char c : file) lit += c == '\'' ? std::string("''") : std::string(1, c);
  ASSERT_EQ(exec("CREATE DATABASE '" + lit + "' DBA USER 'boss' DBA PASSWORD 'se''cret'", ca_), 0) << message(ca_);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(useDatabase(file, "boss", "se'cret"), 0);
  EXPECT_EQ(useDatabase(file, "boss", "wrong"), -103);
  // The user defaults to dba.
  const std::string second = (dir_ / "second.db").string();
  ASSERT_EQ(exec("create database '" + second + "' dba password 'pw2';", ca_), 0) << message(ca_);
  EXPECT_EQ(useDatabase(second, "dba", "pw2"), 0);
}

TEST_F(CreateDatabaseTest, RefusesBadRequestsWithoutShowingThePassword) {
  const std::string file = (dir_ / "a.db").string();
  ASSERT_EQ(exec("CREATE DATABASE '" + file + "' DBA PASSWORD 'topsecret1'", ca_), 0) << message(ca_);
  struct Case {
    std::string sql;
    int code;
  };
  const std::string fresh = (dir_ / "b.db").string();
  const Case cases[] = {
      {"CREATE DATABASE '" + file + "' DBA PASSWORD 'topsecret1'", -110},  // the file exists
      {"CREATE DATABASE '" + fresh + "'", -130},                           // no password: none is built in
      {"CREATE DATABASE '" + fresh + "' DBA PASSWORD ''", -130},
      {"CREATE DATABASE " + fresh + " DBA PASSWORD 'topsecret1'", -130},   // the file must be a literal
      {"CREATE DATABASE '" + fresh + "' DBA PASSWORD 'topsecret1", -130},  // unterminated
      {"CREATE DATABASE '" + fresh + "' DBA PASSWORD 'topsecret1' DBA PASSWORD 'topsecret1'", -130},
      {"CREATE DATABASE '" + fresh + "' DBA PASSWORD 'topsecret1'; drop table x", -130},
      {"CREATE DATABASE '" + dir_.string() + "/no/such/dir/c.db' DBA PASSWORD 'topsecret1'", -300},
      {"select 1", -130},  // nothing else runs on utility_db
  };
  for (const Case &c : cases) {
    EXPECT_EQ(exec(c.sql, ca_), c.code) << c.sql;
    EXPECT_EQ(message(ca_).find("topsecret1"), std::string::npos) << message(ca_);
  }
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(useDatabase(file, "dba", "topsecret1"), 0);
}

TEST_F(CreateDatabaseTest, OnlyTheUtilityUserConnects) {
  SQLCA ca;
  ASSERT_TRUE(db_init(&ca));
  db_string_connect(&ca, "dbn=utility_db;uid=someone;pwd=x");
  EXPECT_EQ(ca.sqlcode, -103);
  db_fini(&ca);
}

// qorinit makes its database through utility_db when no cost of its own is given.
TEST_F(CreateDatabaseTest, QorinitMakesTheDatabaseThroughTheEngine) {
  const std::string file = (dir_ / "q'init.db").string();
  const std::string quoted =
      "'" + std::string(QOR_BIN_DIR) + "/qorinit' \"" + file + "\" --user boss --password \"p'w\" >/dev/null 2>&1";
  ASSERT_EQ(std::system(quoted.c_str()), 0);
  EXPECT_EQ(useDatabase(file, "boss", "p'w"), 0);
  EXPECT_NE(std::system(quoted.c_str()), 0) << "an existing file is refused";
}

// A password from standard input never appears on the command line.
TEST_F(CreateDatabaseTest, QorinitReadsThePasswordFromStandardInput) {
  const std::string file = (dir_ / "stdin.db").string();
  const std::string tool = "'" + std::string(QOR_BIN_DIR) + "/qorinit' \"" + file + "\" --password-stdin";
  EXPECT_NE(std::system(("printf '' | " + tool + " >/dev/null 2>&1").c_str()), 0) << "no password is refused";
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_EQ(std::system(("printf 'se cret\\n' | " + tool + " >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(useDatabase(file, "dba", "se cret"), 0);
  EXPECT_NE(useDatabase(file, "dba", "sql"), 0);
}

}  // namespace
