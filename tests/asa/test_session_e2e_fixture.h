// End-to-end fixture: the real libdblib7.so and fresh database files made by qorinit in a
// temporary folder. Each database gets an engine name of its own, so tests never meet each
// other's engines in the process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "asa/AsaSession.h"

namespace qor::testing {

class RealDblibTest : public ::testing::Test {
 protected:
  std::filesystem::path Dir;

  void SetUp() override {
    char tmpl[] = "/tmp/qorasa-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
  }
  void TearDown() override {
    Sessions.clear();
    std::filesystem::remove_all(Dir);
  }

  // Creates NAME.db with user dba / the given password; returns its path.
  std::string CreateDatabase(const std::string& Name, const std::string& Password = "sql") {
    std::string file = (Dir / (Name + ".db")).string();
    std::string cmd =
        std::string(QOR_BIN_DIR) + "/qorinit '" + file + "' --password '" + Password + "' --iterations 1000 >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return file;
  }

  static std::string UniqueEngine() {
    static int counter = 0;
    return "e2e_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  }

  // A session on the real library for File, engine Engine, user dba; kept until TearDown.
  TAsaSession* NewSession(const std::string& File, const std::string& Engine, TAsaServerType Type = stServer,
                          const std::string& Password = "sql") {
    auto s = std::make_unique<TAsaSession>();
    s->SetLibraryPath(QOR_LIB_DIR);
    s->SetLoginDatabase(File);
    s->SetLoginEngineName(Engine);
    s->SetLoginUser("dba");
    s->SetLoginPassword(Password);
    s->SetServerType(Type);
    Sessions.push_back(std::move(s));
    return Sessions.back().get();
  }

  // Runs SQL on the session's connection and lets the session's Check judge it, raising when
  // the session wants exceptions.
  static bool Exec(TAsaSession* S, const std::string& Sql) {
    TDblib::dbpp_execute_imm(S->GetSqlcaInUse(), Sql.c_str(), 2);
    return S->Check(nullptr, 0, 0, S->GetWantExceptions());
  }
  // Rows an UPDATE touches: the count of a table without fetching.
  static int32_t Touch(TAsaSession* S, const std::string& Table) {
    if (!Exec(S, "UPDATE " + Table + " SET id = id")) return -1;
    return S->GetSqlcaInUse()->sqlerrd[2];
  }

  std::vector<std::unique_ptr<TAsaSession>> Sessions;
};

}  // namespace qor::testing
