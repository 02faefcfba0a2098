// TQorBrowser: connection, catalogue, grid and status line of qorbrowse.
#include "tools/qorbrowse_window.h"

#include <QAction>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QTreeWidget>
#include <exception>
#include <string>

#include "asa/QorAsa.h"
#include "asa/QorAsaDS.h"
#include "base/QorApp.h"
#include "host/Forms.h"
#include "qt/QorDatasetModel.h"

namespace {

// Binary values are shown by their size; their bytes mean nothing as text.
class TBrowseDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Changes only what is painted: the model still holds the bytes. Other types keep Qt's usual
  // text.
  QString displayText(const QVariant& Value, const QLocale& Locale) const override {
    if (Value.typeId() == QMetaType::QByteArray) return QStringLiteral("(%1 bytes)").arg(Value.toByteArray().size());
    return QStyledItemDelegate::displayText(Value, Locale);
  }
};

// A catalogue name as an identifier in SQL: quoted, quotes doubled, so any
// table name selects that table and nothing else.
std::string QuoteIdentifier(const std::string& Name) {
  // For example a"b becomes "a""b". Without the doubling the inner quote would end the identifier
  // and the rest would be read as SQL.
  std::string Out = "\"";
  for (char C : Name) {
    if (C == '"') Out += '"';
    Out += C;
  }
  return Out + "\"";
}

// Latin-1 maps each byte to one character, so a name read from the catalogue comes back from Bytes
// with the same bytes when it is put into a query.
QString Text(const std::string& S) { return QString::fromLatin1(S.data(), static_cast<qsizetype>(S.size())); }
std::string Bytes(const QString& S) { return S.toLatin1().toStdString(); }

}  // namespace

TQorBrowser::TQorBrowser(QWidget* Parent) : QMainWindow(Parent) {
  setWindowTitle(QStringLiteral("qorbrowse"));

  auto* Bar = addToolBar(QStringLiteral("Connection"));
  Bar->setMovable(false);
  FFile = new QLineEdit;
  FFile->setPlaceholderText(QStringLiteral("database file"));
  FFile->setMinimumWidth(240);
  FUser = new QLineEdit(QStringLiteral("dba"));
  FUser->setMaximumWidth(100);
  FPassword = new QLineEdit;
  FPassword->setEchoMode(QLineEdit::Password);
  FPassword->setPlaceholderText(QStringLiteral("password"));
  FPassword->setMaximumWidth(120);
  FConnectButton = new QPushButton(QStringLiteral("Connect"));
  Bar->addWidget(new QLabel(QStringLiteral(" Database ")));
  Bar->addWidget(FFile);
  Bar->addWidget(new QLabel(QStringLiteral(" User ")));
  Bar->addWidget(FUser);
  Bar->addWidget(new QLabel(QStringLiteral(" Password ")));
  Bar->addWidget(FPassword);
  Bar->addWidget(FConnectButton);
  connect(FConnectButton, &QPushButton::clicked, this, [this] {
    if (IsConnected())
      Disconnect();
    else
      Connect();
  });
  // Unlike the button this does not toggle: Return while connected drops the connection and opens
  // a new one with the fields as they are now.
  connect(FPassword, &QLineEdit::returnPressed, this, &TQorBrowser::Connect);

  auto* Edit = addToolBar(QStringLiteral("Records"));
  Edit->addAction(QStringLiteral("Insert"), this, &TQorBrowser::InsertRecord);
  Edit->addAction(QStringLiteral("Delete"), this, &TQorBrowser::DeleteRecords);
  Edit->addAction(QStringLiteral("Post"), this, &TQorBrowser::PostRecord);
  Edit->addAction(QStringLiteral("Cancel"), this, &TQorBrowser::CancelRecord);
  Edit->addAction(QStringLiteral("Refresh"), this, &TQorBrowser::RefreshData);

  auto* Split = new QSplitter;
  FTree = new QTreeWidget;
  FTree->setHeaderHidden(true);
  // The two headings live as long as the tree. Disconnect removes only their children, and
  // CatalogueItemChosen tells tables from procedures by comparing an item's parent with them.
  FTablesItem = new QTreeWidgetItem(FTree, {QStringLiteral("Tables")});
  FProceduresItem = new QTreeWidgetItem(FTree, {QStringLiteral("Procedures")});
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) { CatalogueItemChosen(Item); });
  FGrid = new QTableView;
  // A view does not take ownership of its delegate, so the grid is given as parent to have it
  // deleted.
  FGrid->setItemDelegate(new TBrowseDelegate(FGrid));
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->verticalHeader()->setDefaultSectionSize(22);
  FModel = new qor::TQuorDatasetModel(this);
  FGrid->setModel(FModel);
  // Errors the model reports go straight to the status line, so the record methods below show a
  // text only on success.
  connect(FModel, &qor::TQuorDatasetModel::errorOccurred, this, &TQorBrowser::ShowStatus);
  Split->addWidget(FTree);
  Split->addWidget(FGrid);
  Split->setStretchFactor(1, 1);
  setCentralWidget(Split);

  // ShowStatus writes to this label, so nothing may call it before this point.
  FStatus = new QLabel;
  statusBar()->addWidget(FStatus, 1);
  ShowStatus(QStringLiteral("Not connected"));
  resize(900, 500);
}

// The model is a child widget object and outlives this body, so it has to let go of the dataset
// first. The dataset goes next because it uses the session, which was made on the module released
// last.
TQorBrowser::~TQorBrowser() {
  FModel->SetDataSet(nullptr);
  CloseTable();
  FModule.reset();
}

// Only fills in the fields; connecting is left to the button or the Return key.
void TQorBrowser::SetConnection(const QString& File, const QString& User, const QString& Password) {
  FFile->setText(File);
  FUser->setText(User);
  FPassword->setText(Password);
}

// FSession is null before the first connection and after Disconnect, so it is tested before it is
// asked.
bool TQorBrowser::IsConnected() const { return FSession && FSession->GetConnected(); }

QString TQorBrowser::StatusText() const { return FStatus->text(); }

void TQorBrowser::ShowStatus(const QString& Text) { FStatus->setText(Text); }

// Builds the session on a local module and hands it to the members only once Open has succeeded.
// After a failure the module goes out of scope, FSession stays null and the button still says
// Connect.
bool TQorBrowser::Connect() {
  // Closes the table and the old session first, so there is one connection at most and the
  // catalogue lists start out empty.
  Disconnect();
  auto Module = std::make_unique<host::TDataModule>(nullptr);
  auto* S = new qor::TAsaSession(Module.get());
  S->SetLibraryFile("libdblib7.so");
  S->SetLibraryPath(Bytes(FLibraryPath));
  S->SetLoginDatabase(Bytes(FFile->text()));
  S->SetLoginUser(Bytes(FUser->text()));
  S->SetLoginPassword(Bytes(FPassword->text()));
  S->SetServerType(qor::stWorkgroup);
  // The catalogue helpers close what they open; the browser's connection stays.
  S->SetKeepConnection(true);
  // Set before Open, so that messages sent while connecting can be shown as well.
  S->OnServerMessage = [this](host::TObject*, qor::TServerMessageType, int32_t, const std::string& Msg) {
    ShowStatus(Text(Msg));
  };
  try {
    S->Open();
  } catch (const std::exception& E) {
    ShowStatus(QString::fromUtf8(E.what()));
    return false;
  }
  FModule = std::move(Module);
  // Moving the module's pointer does not move the module, so S stays valid. LoadCatalogue finds
  // its database by this pointer and must come after it.
  FSession = S;
  FConnectButton->setText(QStringLiteral("Disconnect"));
  LoadCatalogue();
  ShowStatus(QStringLiteral("Connected to %1: %2 tables, %3 procedures")
                 .arg(FFile->text())
                 .arg(FTables.size())
                 .arg(FProcedures.size()));
  return true;
}

// May be called without a connection: it then only clears the lists and the tree. The table is
// closed first because its dataset works through the session.
void TQorBrowser::Disconnect() {
  CloseTable();
  // takeChildren hands the items over to the caller, so they have to be deleted here.
  qDeleteAll(FTablesItem->takeChildren());
  qDeleteAll(FProceduresItem->takeChildren());
  FTables.clear();
  FProcedures.clear();
  if (FSession) {
    // An exception from Close does not keep the session: the pointer and the module are dropped in
    // either case, and Connect can start afresh.
    try {
      FSession->Close();
    } catch (const std::exception& E) {
      ShowStatus(QString::fromUtf8(E.what()));
    }
    FSession = nullptr;
    FModule.reset();
    ShowStatus(QStringLiteral("Disconnected"));
  }
  FConnectButton->setText(QStringLiteral("Connect"));
}

// The catalogue through the catalogue helpers: the base tables of the
// database's owner, and every procedure.
void TQorBrowser::LoadCatalogue() {
  // The lists are filled only after both helpers have returned, so if either throws, both stay
  // empty and the tree shows just its headings.
  try {
    host::TStringList Databases, Tables, Procs;
    qor::QorGetDatabaseNames(&Databases);
    std::string Name;
    // The helpers take a database name and not a session, so the name is the one listed with this
    // session as its object.
    for (int i = 0; i < Databases.GetCount(); ++i)
      if (Databases.Objects(i) == FSession) Name = Databases[i];
    qor::QorGetTableNames(Name, false, &Tables, qor::QorDatasetClass<qor::TAsaDataset>());
    qor::QorGetStoredProcNames(Name, &Procs, qor::QorDatasetClass<qor::TAsaDataset>());
    for (int i = 0; i < Tables.GetCount(); ++i) FTables << Text(Tables[i]);
    for (int i = 0; i < Procs.GetCount(); ++i) FProcedures << Text(Procs[i]);
  } catch (const std::exception& E) {
    ShowStatus(QString::fromUtf8(E.what()));
  }
  // An item made with a parent adds itself to the tree and belongs to it.
  for (const QString& T : FTables) new QTreeWidgetItem(FTablesItem, {T});
  for (const QString& P : FProcedures) new QTreeWidgetItem(FProceduresItem, {P});
  FTree->expandAll();
}

// Item is null when the tree loses its current item. The headings have no parent, so choosing one
// does nothing.
void TQorBrowser::CatalogueItemChosen(QTreeWidgetItem* Item) {
  if (!Item) return;
  if (Item->parent() == FTablesItem) {
    OpenTable(Item->text(0));
  } else if (Item->parent() == FProceduresItem) {
    ShowStatus(QStringLiteral("Procedure %1").arg(Item->text(0)));
  }
}

// May be called with no table open. The model is detached before the dataset is closed and
// deleted, so the grid does not read from it in between. Exceptions stop here because the
// destructor calls this too.
void TQorBrowser::CloseTable() {
  FModel->SetDataSet(nullptr);
  if (FDataSet) {
    try {
      FDataSet->Close();
    } catch (const std::exception&) {
    }
    FDataSet.reset();
  }
  FCurrentTable.clear();
}

// Accepts only names found in the catalogue. The table shown before is closed even if the new one
// then fails to open, which leaves the grid empty and FCurrentTable blank.
bool TQorBrowser::OpenTable(const QString& Name) {
  if (!IsConnected() || !FTables.contains(Name)) return false;
  CloseTable();
  auto D = std::make_unique<qor::TAsaDataset>();
  D->SetSession(FSession);
  D->SetReadOnly(false);
  D->GetSQL()->SetText("select * from " + QuoteIdentifier(Bytes(Name)));
  try {
    D->Open();
  } catch (const std::exception& E) {
    ShowStatus(QString::fromUtf8(E.what()));
    return false;
  }
  FDataSet = std::move(D);
  FCurrentTable = Name;
  // The model gets a plain pointer; FDataSet stays the owner. That is why CloseTable takes it away
  // from the model before the reset.
  FModel->SetDataSet(FDataSet.get());
  FGrid->resizeColumnsToContents();
  ShowStatus(QStringLiteral("%1: %2 rows").arg(Name).arg(FModel->rowCount()));
  return true;
}

void TQorBrowser::InsertRecord() {
  if (!FDataSet) return;
  QModelIndex At = FGrid->currentIndex();
  // The new row goes in before the current one, or after the last if none is current.
  int Row = At.isValid() ? At.row() : FModel->rowCount();
  if (FModel->insertRows(Row, 1)) {
    FGrid->setCurrentIndex(FModel->index(Row, 0));
    ShowStatus(QStringLiteral("New record: Post stores it"));
  }
}

// Deletes the current row only, even if several are selected.
void TQorBrowser::DeleteRecords() {
  if (!FDataSet) return;
  QModelIndex At = FGrid->currentIndex();
  if (!At.isValid()) return;
  if (FModel->removeRows(At.row(), 1)) ShowStatus(QStringLiteral("Record deleted"));
}

void TQorBrowser::PostRecord() {
  if (FDataSet && FModel->submit()) ShowStatus(QStringLiteral("Posted"));
}

void TQorBrowser::CancelRecord() {
  if (FDataSet) FModel->revert();
}

// Calls the dataset itself and not the model, so exceptions have to be caught here. The row count
// is read again afterwards because the refresh may change it.
void TQorBrowser::RefreshData() {
  if (!FDataSet) return;
  try {
    FDataSet->Refresh();
    ShowStatus(QStringLiteral("%1: %2 rows").arg(FCurrentTable).arg(FModel->rowCount()));
  } catch (const std::exception& E) {
    ShowStatus(QString::fromUtf8(E.what()));
  }
}
