// TQorBrowser: the window of qorbrowse, a small data browser. A connection
// bar (database file, user, password), the database's tables and procedures
// from its catalogue, a grid on a TAsaDataset of the chosen table with edit,
// insert and delete, and a status line with the database's messages. The
// window is a class of its own so a test can drive it like a person would.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace host {
class TDataModule;
}  // namespace host

namespace qor {
class TAsaDataset;
class TAsaSession;
class TQuorDatasetModel;
}  // namespace qor

class TQorBrowser : public QMainWindow {
  Q_OBJECT

 public:
  explicit TQorBrowser(QWidget* Parent = nullptr);
  ~TQorBrowser() override;

  // The connection bar's fields; LibraryPath is the folder of libdblib7.so
  // ("" for the loader's search path).
  void SetConnection(const QString& File, const QString& User, const QString& Password);
  void SetLibraryPath(const QString& Path) { FLibraryPath = Path; }
  bool IsConnected() const;
  QStringList Tables() const { return FTables; }
  QStringList Procedures() const { return FProcedures; }
  // The table shown in the grid ("" when none).
  QString CurrentTable() const { return FCurrentTable; }
  // The last text of the status line.
  QString StatusText() const;

  QTreeWidget* Catalogue() const { return FTree; }
  QTableView* Grid() const { return FGrid; }
  qor::TQuorDatasetModel* Model() const { return FModel; }
  qor::TAsaDataset* DataSet() const { return FDataSet.get(); }
  qor::TAsaSession* Session() const { return FSession; }

 public slots:
  bool Connect();
  void Disconnect();
  // Shows a table of the catalogue in the grid.
  bool OpenTable(const QString& Name);
  void InsertRecord();
  void DeleteRecords();
  void PostRecord();
  void CancelRecord();
  void RefreshData();

 private slots:
  void CatalogueItemChosen(QTreeWidgetItem* Item);

 private:
  void ShowStatus(const QString& Text);
  void LoadCatalogue();
  void CloseTable();

  QLineEdit* FFile = nullptr;
  QLineEdit* FUser = nullptr;
  QLineEdit* FPassword = nullptr;
  QPushButton* FConnectButton = nullptr;
  QTreeWidget* FTree = nullptr;
  QTreeWidgetItem* FTablesItem = nullptr;
  QTreeWidgetItem* FProceduresItem = nullptr;
  QTableView* FGrid = nullptr;
  QLabel* FStatus = nullptr;
  qor::TQuorDatasetModel* FModel = nullptr;
  // The session lives on a data module of its own, where the catalogue
  // helpers find an application's databases; the module owns it.
  std::unique_ptr<host::TDataModule> FModule;
  qor::TAsaSession* FSession = nullptr;
  std::unique_ptr<qor::TAsaDataset> FDataSet;
  QString FLibraryPath;
  QStringList FTables, FProcedures;
  QString FCurrentTable;
};
