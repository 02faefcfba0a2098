// The dataset model on the real stack: TAsaDataset over the real libdblib7.so
// on a fresh database. Qt's model tester watches while the test scrolls,
// edits, inserts, deletes and refreshes; a table view shows the demo
// database's orders and is grabbed to a PNG; qorbrowse is driven through
// its window.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <set>

#include "qt/QorDatasetModel.h"
#include "tests/dataset/DatasetDb.h"
#include "tests/qt/QtTestSupport.h"
#include "tools/qorbrowse_window.h"

namespace {

using namespace host;
using qor::TAsaDataset;
using qor::TQuorDatasetModel;
using qortest::ProcessEvents;

class AsaModelTest : public qor::testing::DatasetDb, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    qortest::App();
    DatasetDb::SetUp();
  }

  // An editable dataset over t, in id order.
  TAsaDataset* Numbers() {
    TAsaDataset* D = Query("select id, name from t order by id", false);
    D->Open();
    return D;
  }

  // The demo database of tools/demo.sql.
  void LoadDemo() {
    std::ifstream In(std::string(QOR_SOURCE_DIR) + "/tools/demo.sql");
    ASSERT_TRUE(In);
    std::string Line, Current;
    std::vector<std::string> Statements;
    while (std::getline(In, Line)) {
      std::string T = Trim(Line);
      if (SameText(T, "go")) {
        if (!Trim(Current).empty()) Statements.push_back(Current);
        Current.clear();
      } else if (T.rfind("--", 0) != 0) {
        Current += Line + "\n";
      }
    }
    for (const std::string& S : Statements) Exec({S});
  }

  std::string Name(int Id) { return VarToStr(Scalar("select name from t where id = " + std::to_string(Id))); }
  int Count() { return Scalar("select count(*) from t").AsInteger(); }
};

// Sequenced (exact row counts) and not (rows learnt through fetchMore).
INSTANTIATE_TEST_SUITE_P(RowCounts, AsaModelTest, ::testing::Bool(),
                         [](const auto& Info) { return Info.param ? "Sequenced" : "Unsequenced"; });

TEST_P(AsaModelTest, TheModelTesterWatchesScrollingEditingInsertingDeletingAndRefreshing) {
  MakeNumbers(3000);
  Session->SetWantRowCounts(GetParam());
  TAsaDataset* D = Numbers();
  TQuorDatasetModel M;
  QAbstractItemModelTester Tester(&M, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy Errors(&M, &TQuorDatasetModel::errorOccurred);
  M.SetDataSet(D);
  ASSERT_EQ(M.IsSequenced(), GetParam());
  while (M.canFetchMore(QModelIndex())) M.fetchMore(QModelIndex());
  ASSERT_EQ(M.rowCount(), 3000);
  ASSERT_EQ(M.columnCount(), 2);
  EXPECT_EQ(M.headerData(1, Qt::Horizontal).toString(), "name");

  // Scrolling the view from the bottom up, and the dataset in code.
  EXPECT_EQ(M.index(2999, 1).data().toString(), "n3000");
  EXPECT_EQ(M.index(1500, 0).data().toInt(), 1501);
  EXPECT_EQ(M.index(0, 1).data().toString(), "n1");
  EXPECT_EQ(D->GetRecNo(), 1) << "reading leaves the dataset on its record";
  QSignalSpy Current(&M, &TQuorDatasetModel::currentRowChanged);
  D->MoveBy(9);
  ProcessEvents();
  ASSERT_GE(Current.count(), 1);
  EXPECT_EQ(Current.last().at(0).toInt(), 9);

  // An edit through the model is posted to the database.
  ASSERT_TRUE(M.setData(M.index(1999, 1), QStringLiteral("edited"))) << M.LastError().toStdString();
  EXPECT_EQ(Name(2000), "edited");
  EXPECT_EQ(M.index(1999, 1).data().toString(), "edited");

  // Another user changes a record: the edit is refused with the database's
  // message and the model keeps what it showed; a refresh shows theirs.
  EXPECT_EQ(M.index(2499, 1).data().toString(), "n2500");  // what the person sees
  Exec({"UPDATE t SET name = 'theirs' WHERE id = 2500"}, OtherConnection());
  int Before = Errors.count();
  EXPECT_FALSE(M.setData(M.index(2499, 1), QStringLiteral("mine")));
  ASSERT_EQ(Errors.count(), Before + 1);
  EXPECT_EQ(Errors.last().at(0).toString(), "Couldn't perform the edit because another user changed the record");
  EXPECT_EQ(M.index(2499, 1).data().toString(), "n2500");
  EXPECT_EQ(Name(2500), "theirs");
  D->Refresh();
  while (M.canFetchMore(QModelIndex())) M.fetchMore(QModelIndex());
  EXPECT_EQ(M.index(2499, 1).data().toString(), "theirs");

  // A value that does not convert is refused too.
  EXPECT_FALSE(M.setData(M.index(3, 0), QStringLiteral("four")));
  EXPECT_EQ(M.index(3, 0).data().toInt(), 4);
  EXPECT_EQ(M.rowCount(), 3000);

  // Insert at the end, fill, submit.
  ASSERT_TRUE(M.insertRows(3000, 1)) << M.LastError().toStdString();
  ASSERT_TRUE(M.setData(M.index(3000, 0), 9000));
  ASSERT_TRUE(M.setData(M.index(3000, 1), QStringLiteral("appended")));
  ASSERT_TRUE(M.submit()) << M.LastError().toStdString();
  EXPECT_EQ(Count(), 3001);
  EXPECT_EQ(Name(9000), "appended");
  while (M.canFetchMore(QModelIndex())) M.fetchMore(QModelIndex());
  EXPECT_EQ(M.rowCount(), 3001);
  EXPECT_EQ(M.index(3000, 1).data().toString(), "appended");

  // Delete two records.
  ASSERT_TRUE(M.removeRows(0, 2)) << M.LastError().toStdString();
  EXPECT_EQ(Count(), 2999);
  EXPECT_EQ(M.index(0, 1).data().toString(), "n3");
  while (M.canFetchMore(QModelIndex())) M.fetchMore(QModelIndex());
  EXPECT_EQ(M.rowCount(), 2999);

  // Rows another user adds appear after a refresh.
  Exec({"INSERT INTO t VALUES (9001, 'late')"}, OtherConnection());
  QSignalSpy Changed(&M, &TQuorDatasetModel::dataChanged);
  D->Refresh();
  EXPECT_GE(Changed.count(), 1);
  while (M.canFetchMore(QModelIndex())) M.fetchMore(QModelIndex());
  ProcessEvents();
  EXPECT_EQ(M.rowCount(), 3000);
  ProcessEvents();
  EXPECT_EQ(M.index(2999, 1).data().toString(), "late");

  // Close and reopen.
  D->Close();
  EXPECT_EQ(M.rowCount(), 0);
  D->Open();
  while (M.canFetchMore(QModelIndex())) M.fetchMore(QModelIndex());
  EXPECT_EQ(M.rowCount(), 3000);
  EXPECT_EQ(M.index(2998, 1).data().toString(), "appended");
}

TEST_F(AsaModelTest, TheDemoOrdersInATableViewGrabbedToAPng) {
  LoadDemo();
  TAsaDataset* D = Query("select id, customer_id, product_id, quantity, ordered, note from sales_order order by id");
  D->Open();
  TQuorDatasetModel M(D);
  QTableView View;
  View.setModel(&M);
  View.resize(900, 240);
  View.show();
  View.resizeColumnsToContents();
  ProcessEvents();
  QPixmap Shot = View.grab();
  std::string Png = (Folder / "orders.png").string();
  ASSERT_TRUE(Shot.save(QString::fromStdString(Png), "PNG"));
  QImage Image(QString::fromStdString(Png));
  ASSERT_FALSE(Image.isNull());
  EXPECT_EQ(Image.size(), Shot.size());

  // The orders of tools/demo.sql, as the view draws their cells.
  const char* Want[4][6] = {
      {"1", "1", "2", "2", "2026-01-12 09:30:00", "Deliver before noon"},
      {"2", "2", "1", "10", "2026-02-03 14:05:10", ""},
      {"3", "1", "3", "1", "2026-03-22 17:45:00", "Gift wrap"},
      {"4", "4", "2", "3", "2026-06-30 08:00:00", ""},
  };
  ASSERT_EQ(M.rowCount(), 4);
  ASSERT_EQ(M.columnCount(), 6);
  auto* Delegate = qobject_cast<QStyledItemDelegate*>(View.itemDelegate());
  ASSERT_NE(Delegate, nullptr);
  for (int Row = 0; Row < 4; ++Row)
    for (int Col = 0; Col < 6; ++Col) {
      SCOPED_TRACE(testing::Message() << Row << "," << Col);
      QModelIndex I = M.index(Row, Col);
      QVariant V = I.data();
      QString Shown = V.isValid() ? Delegate->displayText(V, View.locale()) : QString();
      QString Expected = QString::fromUtf8(Want[Row][Col]);
      if (Col == 4) {
        QDateTime When = QDateTime::fromString(Expected, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        When.setTimeSpec(Qt::UTC);
        EXPECT_EQ(V.toDateTime(), When);
        Expected = View.locale().toString(When, QLocale::ShortFormat);
      }
      EXPECT_EQ(Shown, Expected);
      // The cell is on the picture, and a cell with text is not blank.
      QRect R = View.visualRect(I).translated(View.viewport()->pos());
      ASSERT_TRUE(Image.rect().contains(R)) << R.x() << " " << R.y();
      std::set<QRgb> Colours;
      for (int y = R.top(); y <= R.bottom(); ++y)
        for (int x = R.left(); x <= R.right(); ++x) Colours.insert(Image.pixel(x, y));
      EXPECT_EQ(Colours.size() > 1, !Shown.isEmpty()) << Shown.toStdString();
    }
}

TEST_F(AsaModelTest, QorbrowseOpensAChosenTableAndEditsACellThroughTheView) {
  LoadDemo();
  Exec({"CREATE PROCEDURE order_count() RESULT (n INT) BEGIN SELECT count(*) FROM sales_order; END"});
  Session->Close();
  TQorBrowser W;
  W.SetLibraryPath(QOR_LIB_DIR);
  W.SetConnection(QString::fromStdString(File), "dba", "wrong");
  W.show();
  EXPECT_FALSE(W.Connect());
  EXPECT_FALSE(W.StatusText().isEmpty());
  EXPECT_FALSE(W.StatusText().contains("wrong")) << "no password in a message";
  W.SetConnection(QString::fromStdString(File), "dba", "sql");
  ASSERT_TRUE(W.Connect()) << W.StatusText().toStdString();
  EXPECT_EQ(W.Tables(), QStringList({"customer", "product", "sales_order"}));
  EXPECT_EQ(W.Procedures(), QStringList({"customer_orders", "order_count"}));  // the demo's own and this one

  // Choose the table in the catalogue, as a click does.
  QTreeWidget* Tree = W.Catalogue();
  QList<QTreeWidgetItem*> Found = Tree->findItems("customer", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(Found.size(), 1);
  Tree->setCurrentItem(Found[0]);
  ProcessEvents();
  ASSERT_EQ(W.CurrentTable(), "customer");
  QTableView* Grid = W.Grid();
  ASSERT_EQ(Grid->model()->rowCount(), 4);
  EXPECT_EQ(Grid->model()->headerData(1, Qt::Horizontal).toString(), "name");

  // Edit a cell: open the editor, type, press Enter.
  QModelIndex Cell = Grid->model()->index(0, 1);
  Grid->setCurrentIndex(Cell);
  Grid->edit(Cell);
  ProcessEvents();
  auto* Editor = Grid->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(Editor, nullptr);
  Editor->selectAll();
  QTest::keyClicks(Editor, "Ada King");
  QTest::keyClick(Editor, Qt::Key_Return);
  ProcessEvents();
  EXPECT_EQ(Cell.data().toString(), "Ada King");
  EXPECT_EQ(VarToStr(Scalar("select name from customer where id = 1")), "Ada King");

  // A refusal lands in the status line with the database's words.
  QModelIndex Id = Grid->model()->index(1, 0);
  Grid->setCurrentIndex(Id);
  Grid->edit(Id);
  ProcessEvents();
  Editor = Grid->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(Editor, nullptr);
  Editor->selectAll();
  QTest::keyClicks(Editor, "1");
  QTest::keyClick(Editor, Qt::Key_Return);
  ProcessEvents();
  EXPECT_EQ(Id.data().toInt(), 2);
  EXPECT_FALSE(W.StatusText().isEmpty());
  EXPECT_EQ(Scalar("select count(*) from customer where id = 2").AsInteger(), 1);

  // Insert and delete through the window's actions.
  Grid->setCurrentIndex(Grid->model()->index(4 - 1, 0));
  W.InsertRecord();
  ASSERT_EQ(Grid->model()->rowCount(), 5);
  int NewRow = W.Model()->PendingRow();
  ASSERT_GE(NewRow, 0);
  ASSERT_TRUE(Grid->model()->setData(Grid->model()->index(NewRow, 0), 5));
  ASSERT_TRUE(Grid->model()->setData(Grid->model()->index(NewRow, 1), QStringLiteral("Alan Turing")));
  W.PostRecord();
  EXPECT_EQ(W.StatusText(), "Posted");
  EXPECT_EQ(VarToStr(Scalar("select name from customer where id = 5")), "Alan Turing");
  EXPECT_EQ(Grid->model()->rowCount(), 5);
  QModelIndexList Hit = Grid->model()->match(Grid->model()->index(0, 0), Qt::DisplayRole, 5, 1, Qt::MatchExactly);
  ASSERT_EQ(Hit.size(), 1);
  Grid->setCurrentIndex(Hit[0]);
  W.DeleteRecords();
  EXPECT_EQ(Grid->model()->rowCount(), 4);
  EXPECT_EQ(Scalar("select count(*) from customer").AsInteger(), 4);
  W.Disconnect();
  EXPECT_FALSE(W.IsConnected());
  EXPECT_EQ(Grid->model()->rowCount(), 0);
}

}  // namespace
