// The catalog helpers over the screen's forms and data modules, and their
// catalogue queries on a real database.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DatasetDb.h"
#include "base/QorApp.h"
#include "base/QorUtil.h"
#include "host/Forms.h"

namespace qor::testing {
namespace {

std::vector<std::string> Lines(const host::TStrings& L) {
  std::vector<std::string> out;
  for (int i = 0; i < L.GetCount(); ++i) out.push_back(L[i]);
  return out;
}

TAsaSession* SessionOn(host::TComponent* Owner, const std::string& Database) {
  auto* s = new TAsaSession(Owner);
  s->SetLoginDatabase(Database);
  return s;
}

TEST(CatalogNames, DatabasesAreNamedAfterTheirFilesFormsFirstThenDataModules) {
  // Created out of order: the screen's order, not the creation of the sessions, decides.
  auto module = std::make_unique<host::TDataModule>(nullptr);
  auto first = std::make_unique<host::TForm>(nullptr);
  auto second = std::make_unique<host::TForm>(nullptr);
  TAsaSession* inModule = SessionOn(module.get(), "D:\\b\\DEMO.DB");  // loses to the forms' "demo"
  TAsaSession* onSecond = SessionOn(second.get(), "/srv/data/zoo.db");
  TAsaSession* demo = SessionOn(first.get(), "C:\\a\\demo.db");
  SessionOn(first.get(), "   ");  // blank: no name
  SessionOn(first.get(), "");
  TAsaSession* later = SessionOn(second.get(), "/other/Demo.db");  // the first session found wins
  TAsaSession* noExt = SessionOn(module.get(), "/x.y/plain");
  auto* owned = new host::TComponent(first.get());  // only direct children count
  SessionOn(owned, "/deep/hidden.db");
  new host::TEdit(first.get());

  host::TStringList names;
  names.Add("stale");
  QorGetDatabaseNames(&names);
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"demo", "plain", "zoo"}));
  EXPECT_EQ(names.Objects(0), demo);
  EXPECT_EQ(names.Objects(1), noExt);
  EXPECT_EQ(names.Objects(2), onSecond);
  EXPECT_EQ(QorFindDatabase("DEMO"), demo);
  EXPECT_EQ(QorFindDatabase("Zoo"), onSecond);
  EXPECT_EQ(QorFindDatabase("hidden"), nullptr);
  EXPECT_EQ(QorFindDatabase(""), nullptr);
  (void)inModule;
  (void)later;
  // Forms going away take their sessions out of the list.
  first.reset();
  EXPECT_EQ(QorFindDatabase("demo"), later);
  second.reset();
  EXPECT_EQ(QorFindDatabase("demo"), inModule);
  module.reset();
  QorGetDatabaseNames(&names);
  EXPECT_EQ(names.GetCount(), 0);
}

// A query dataset that remembers the text it ran.
std::vector<std::string> gTexts;
class TRecordingDataset : public TAsaDataset {
 public:
  using TAsaDataset::TAsaDataset;
  ~TRecordingDataset() override { gTexts.push_back(GetSQL()->GetText()); }
};

class CatalogQueries : public DatasetDb {
 protected:
  void SetUp() override {
    DatasetDb::SetUp();
    Form = std::make_unique<host::TForm>(nullptr);
    // A session on the form, as an application places it; the fixture's own is not on any form.
    Placed = NewSession().release();
    Form->InsertComponent(Placed);
    Name = QorExtractFilePrefix(host::ExtractFileName(File));
    Exec({"create table zebra(a int)", "create table Apple(a int)", "create table mango(a int)",
          "create view v as select a from zebra", "create procedure pz() begin select 1; end",
          "create procedure pa(in x int) begin select x; end"},
         Placed);
    Placed->Close();
  }
  void TearDown() override {
    Form.reset();
    DatasetDb::TearDown();
  }
  std::unique_ptr<host::TForm> Form;
  TAsaSession* Placed = nullptr;
  std::string Name;
};

TEST_F(CatalogQueries, TablesAndProceduresComeInNameOrderAndTheSessionIsLeftAsItWas) {
  host::TStringList list;
  list.Add("stale");
  Placed->SetKeepConnection(false);
  QorGetTableNames(Name, false, &list, QorDatasetClass<TAsaDataset>());
  std::vector<std::string> tables = Lines(list);
  // The user's base tables only (no view, no catalogue table), in the query's order.
  EXPECT_EQ(tables, (std::vector<std::string>{"Apple", "mango", "zebra"}));
  EXPECT_FALSE(Placed->GetConnected());  // connected for the query and disconnected after
  EXPECT_EQ(Placed->GetSessionCount(), 0);
  host::TStringList all;
  QorGetTableNames(host::UpperCase(Name), true, &all, QorDatasetClass<TAsaDataset>());
  // Every base table of the catalog, which lists no table of the engine's own.
  EXPECT_EQ(Lines(all), tables);
  EXPECT_EQ(all.IndexOf("v"), -1);
  for (const auto& t : tables) EXPECT_GE(all.IndexOf(t), 0) << t;
  // A connected session that keeps its connection stays connected.
  Placed->SetKeepConnection(true);
  Placed->Open();
  QorGetStoredProcNames(Name, &list, QorDatasetClass<TAsaDataset>());
  std::vector<std::string> procs;
  for (const auto& p : Lines(list))
    if (p == "pz" || p == "pa") procs.push_back(p);
  EXPECT_EQ(procs, (std::vector<std::string>{"pa", "pz"}));
  EXPECT_TRUE(Placed->GetConnected());
  EXPECT_EQ(Placed->GetSessionCount(), 0);
  // The texts, line by line.
  gTexts.clear();
  QorGetTableNames(Name, false, &list, QorDatasetClass<TRecordingDataset>());
  QorGetTableNames(Name, true, &list, QorDatasetClass<TRecordingDataset>());
  QorGetStoredProcNames(Name, &list, QorDatasetClass<TRecordingDataset>());
  EXPECT_EQ(gTexts, (std::vector<std::string>{
                        "select table_name from sys.systable where table_type='BASE'\n and creator=1\n order by 1\n",
                        "select table_name from sys.systable where table_type='BASE'\n order by 1\n",
                        "select proc_name from sys.sysprocedure order by 1\n"}));
}

TEST_F(CatalogQueries, UnknownNamesGiveEmptyListsAndFailuresLeaveTheSessionBalanced) {
  host::TStringList list;
  list.Add("stale");
  QorGetTableNames("nosuchdb", false, &list, QorDatasetClass<TAsaDataset>());
  EXPECT_EQ(list.GetCount(), 0);
  list.Add("stale");
  QorGetStoredProcNames("nosuchdb", &list, nullptr);  // no session: the class is never needed
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_THROW(QorGetTableNames(Name, false, &list, nullptr), EQuorException);
  EXPECT_EQ(list.GetUpdateCount(), 0);
  EXPECT_FALSE(Placed->GetConnected());
  // A session that cannot connect: the error reaches the caller, nothing is left open.
  Placed->SetLoginPassword("wrong");
  EXPECT_THROW(QorGetTableNames(Name, false, &list, QorDatasetClass<TAsaDataset>()), EQuorException);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetUpdateCount(), 0);
  EXPECT_EQ(Placed->GetSessionCount(), 0);
  EXPECT_FALSE(Placed->GetConnected());
  EXPECT_THROW(QorGetTableNames(Name, false, nullptr, QorDatasetClass<TAsaDataset>()), EQuorException);
}

}  // namespace
}  // namespace qor::testing
