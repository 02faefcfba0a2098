// End-to-end fixture of the dataset tests: a fresh database made by qorinit in a temporary folder,
// sessions that start its engine in this process through the real libdblib7.so, and datasets on
// them. Sessions are not opened here: a dataset opens its session when it needs it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "asa/QorAsa.h"
#include "asa/QorAsaDS.h"
#include "dataset/QorBasDS.h"
#include "host/System.h"

namespace qor::testing {

class DatasetDb : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qor-ds-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Folder = tmpl;
    // Engines stay in the process after a test: each database gets a name of its own.
    File = (Folder / (std::string("ds") + (tmpl + 11) + ".db")).string();
    ASSERT_EQ(host::RunProgram({std::string(QOR_BIN_DIR) + "/qorinit", File, "--user", "dba", "--password", "sql",
                                "--iterations", "1000"}),
              0);
    Session = NewSession();
  }

  void TearDown() override {
    Datasets.clear();
    Other.reset();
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

  // Runs statements that must succeed on S (the fixture's session when null).
  void Exec(std::initializer_list<std::string> Statements, TAsaSession* S = nullptr) {
    if (!S) S = Session.get();
    const bool WasOpen = S->GetConnected();
    if (!WasOpen) S->Open();
    TAsaSQL q;
    q.SetSession(S);
    for (const std::string& Text : Statements)
      ASSERT_TRUE(q.ExecuteImmediate(Text)) << Text << ": " << q.GetLastError();
  }

  // A second connection to the same database, as another user's program would hold.
  TAsaSession* OtherConnection() {
    if (!Other) {
      Other = NewSession();
      Other->Open();
    }
    return Other.get();
  }

  // A dataset on the fixture's session with Text as its SQL; kept until TearDown.
  TAsaDataset* Query(const std::string& Text, bool ReadOnly = true) {
    auto d = std::make_unique<TAsaDataset>();
    d->SetSession(Session.get());
    d->SetReadOnly(ReadOnly);
    d->GetSQL()->SetText(Text);
    Datasets.push_back(std::move(d));
    return Datasets.back().get();
  }

  // The single value of a query, read through a statement of its own.
  host::Variant Scalar(const std::string& Text, TAsaSession* S = nullptr) {
    if (!S) S = Session.get();
    if (!S->GetConnected()) S->Open();
    TAsaSQL q;
    q.SetSession(S);
    EXPECT_TRUE(q.OpenRead(Text, {})) << Text << ": " << q.GetLastError();
    host::Variant V = q.IsFieldNull(host::Variant(0)) ? host::Null() : q.GetFieldValue(host::Variant(0));
    q.Close();
    return V;
  }

  // A table t(id INT PRIMARY KEY, name VARCHAR(30)) with ids 1..Rows and names "n<id>".
  void MakeNumbers(int Rows, const std::string& Table = "t", bool Key = true) {
    Exec({"CREATE TABLE " + Table + " (id INT " + (Key ? "PRIMARY KEY" : "") + ", name VARCHAR(30))",
          "INSERT INTO " + Table +
              " (id, name) WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
              std::to_string(Rows) + ") SELECT x, 'n' || x FROM c"});
  }

  std::filesystem::path Folder;
  std::string File;
  std::unique_ptr<TAsaSession> Session;
  std::unique_ptr<TAsaSession> Other;
  std::vector<std::unique_ptr<TAsaDataset>> Datasets;
};

}  // namespace qor::testing
