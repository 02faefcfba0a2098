// End-to-end fixture of the statement tests: a fresh database made by qorinit in a temporary
// folder, a session that starts the engine in this process through the real libdblib7.so, and a
// statement attached to it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "asa/QorAsa.h"
#include "host/System.h"

namespace qor::testing {

class SqlDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qor-sql-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Folder = tmpl;
    // Engines stay in the process after a test: each database gets a name of its own.
    File = (Folder / (std::string("db") + (tmpl + 12) + ".db")).string();
    ASSERT_EQ(host::RunProgram({std::string(QOR_BIN_DIR) + "/qorinit", File, "--user", "dba", "--password", "sql"}), 0);
    Session = NewSession();
    Session->Open();
    Sql = std::make_unique<TAsaSQL>();
    Sql->SetSession(Session.get());
  }

  void TearDown() override {
    Sql.reset();
    Session.reset();
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }

  std::unique_ptr<TAsaSession> NewSession() const {
    auto s = std::make_unique<TAsaSession>();
    s->SetLibraryFile("libdblib7.so");
    s->SetLibraryPath(QOR_LIB_DIR);
    s->SetLoginDatabase(File);
    s->SetLoginUser("dba");
    s->SetLoginPassword("sql");
    s->SetServerType(stWorkgroup);
    return s;
  }

  // Runs statements that must succeed (through a statement of its own, so Sql stays untouched).
  void Exec(std::initializer_list<const char*> Statements) {
    TAsaSQL s;
    s.SetSession(Session.get());
    for (const char* Text : Statements) ASSERT_TRUE(s.ExecuteImmediate(Text)) << Text << ": " << s.GetLastError();
  }

  std::filesystem::path Folder;
  std::string File;
  std::unique_ptr<TAsaSession> Session;
  std::unique_ptr<TAsaSQL> Sql;
};

}  // namespace qor::testing
