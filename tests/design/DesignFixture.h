// Fixture of the design-time tests: a designer host that has loaded the base
// library's and the driver's packages, a temporary folder, and (on demand) a
// fresh database made by qorinit that sessions reach through the real
// libdblib7.so.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>

#include "asa/QorAsa.h"
#include "asa/QorAsaDS.h"
#include "host/Designer.h"
#include "host/Forms.h"
#include "host/System.h"

namespace qor::testing {

class DesignFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qor-design-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Folder = tmpl;
    Tag = tmpl + 16;
    Host = std::make_unique<host::TDesignerHost>();
    ASSERT_EQ(Host->LoadPackage(std::string(QOR_LIB_DIR) + "/libQorPack.so"), 2);
    ASSERT_EQ(Host->LoadPackage(std::string(QOR_LIB_DIR) + "/libQorSa.so"), 3);
  }

  void TearDown() override {
    Host.reset();
    std::error_code ec;
    std::filesystem::remove_all(Folder, ec);
  }

  // Makes the database file (once) and returns its path.
  const std::string& Database() {
    if (File.empty()) {
      File = (Folder / ("design" + Tag + ".db")).string();
      EXPECT_EQ(host::RunProgram({std::string(QOR_BIN_DIR) + "/qorinit", File, "--user", "dba", "--password", "sql",
                                  "--iterations", "1000"}),
                0);
    }
    return File;
  }

  // A session dropped on the designed root, set up to reach the database.
  TAsaSession* DropSession() {
    auto* s = static_cast<TAsaSession*>(Host->CreateComponent("TAsaSession"));
    s->SetLibraryFile("libdblib7.so");
    s->SetLibraryPath(QOR_LIB_DIR);
    s->SetLoginDatabase(Database());
    s->SetLoginUser("dba");
    s->SetLoginPassword("sql");
    s->SetServerType(stWorkgroup);
    return s;
  }

  void Exec(TAsaSession* S, std::initializer_list<std::string> Statements) {
    S->Open();
    TAsaSQL q;
    q.SetSession(S);
    for (const std::string& Text : Statements)
      ASSERT_TRUE(q.ExecuteImmediate(Text)) << Text << ": " << q.GetLastError();
  }

  std::string MakeFile(const std::string& Relative) {
    std::filesystem::path p = Folder / Relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p.string();
  }

  std::filesystem::path Folder;
  std::string Tag;
  std::string File;
  std::unique_ptr<host::TDesignerHost> Host;
};

}  // namespace qor::testing
