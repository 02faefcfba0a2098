// TQuorDatasetModel: any host dataset as a Qt table model, through a data link
// of its own, so Qt's item views become the dataset's data-aware controls.
//
// Columns are the dataset's visible fields. Rows: when the dataset is
// sequenced (its record count and numbers can be trusted) the model has
// RecordCount rows and reaches row r by record number; otherwise it learns
// the rows block by block through canFetchMore/fetchMore and reaches a block
// by the bookmark of its first record. Cells are read a block at a time: the
// model moves the dataset to the block, widens its link's window of records
// so the dataset's ring holds the whole block, reads the ring without moving
// the cursor, and puts the dataset back on the record it was on. A few
// blocks are kept, so painting a page costs nothing after its first cell and
// a view at row 900,000 never walks the result from the start.
//
// Editing: setData() edits the record and posts it; a refusal (the
// changed-record check, a read-only field, a value that does not convert,
// a failed post) leaves the model as it was and is reported by
// errorOccurred() with the database's message. insertRows() starts a new
// record (Insert or Append) that stays pending until submit(), or until a
// cell of another row is edited; revert() cancels it. removeRows() deletes.
// What the dataset does in code (scrolling, refresh, posts, close, reopen)
// reaches the views as the model's own signals.
//
// Values: DisplayRole and EditRole give the field's value typed: integers,
// doubles, booleans, text as QString (the host's ANSI bytes, Windows-1252,
// or UTF-8 when asked), ftDate as QDate, ftTime as QTime, ftDateTime as
// QDateTime (UTC spec, so a wall-clock value never falls in a DST gap),
// binary and blob fields as QByteArray, memos as QString, NULL as an
// invalid QVariant. TextAlignmentRole: numeric fields to the right, the
// rest to the left (the host's fields carry no alignment of their own).
// Headers: the field's DisplayName; "*" marks the pending new row.
//
// The model reads only in the dataset's browse state: while a record is
// being edited or inserted it serves the blocks it holds (and the edited
// row's live values), and refreshes once the dataset is browsing again.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/DB.h"

namespace qor {

class TQuorDatasetModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TTextEncoding { teAnsi, teUtf8 };

  explicit TQuorDatasetModel(QObject *Parent = nullptr);
  explicit TQuorDatasetModel(host::TDataSet *DataSet, QObject *Parent = nullptr);
  ~TQuorDatasetModel() override;

  // The model's own data source follows DataSet; SetDataSource links the
  // model to a source the application shares with other controls instead
  // (nullptr goes back to the model's own source).
  host::TDataSet *GetDataSet() const;
  void SetDataSet(host::TDataSet *DataSet);
  host::TDataSource *GetDataSource() const;
  void SetDataSource(host::TDataSource *Source);

  // Records read at a time (at least 8). Changing it drops the blocks held.
  int GetBlockSize() const { return FBlockSize; }
  void SetBlockSize(int Value);
  TTextEncoding GetTextEncoding() const { return FEncoding; }
  void SetTextEncoding(TTextEncoding Value);

  // The field shown in a column (nullptr out of range).
  host::TField *FieldAt(int Column) const;
  int ColumnOf(const host::TField *Field) const;
  // The row of the dataset's current record, -1 when not known (a record
  // the model has not read yet in a dataset that is not sequenced).
  int CurrentRow() const;
  // Makes the record of Row the dataset's current one (pending changes are
  // posted first); false with errorOccurred() when that fails.
  bool SetCurrentRow(int Row);
  // True while the model reads the dataset (its own scrolling).
  bool IsReading() const { return FReading; }
  QString LastError() const { return FLastError; }
  // Whether the row count comes from the dataset's RecordCount.
  bool IsSequenced() const { return FSequenced; }
  // The row of the pending inserted record, -1 when none.
  int PendingRow() const { return FInsertRow; }

  // QAbstractItemModel.
  int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &Index) const override;
  bool setData(const QModelIndex &Index, const QVariant &Value, int Role = Qt::EditRole) override;
  bool insertRows(int Row, int Count, const QModelIndex &Parent = QModelIndex()) override;
  bool removeRows(int Row, int Count, const QModelIndex &Parent = QModelIndex()) override;
  bool canFetchMore(const QModelIndex &Parent) const override;
  void fetchMore(const QModelIndex &Parent) override;

 public slots:
  // Posts a pending edit or insert; false (with errorOccurred) when refused.
  bool submit() override;
  // Cancels a pending edit or insert.
  void revert() override;

 signals:
  // A read, edit, insert, delete or post failed; Message is the database's.
  void errorOccurred(const QString &Message);
  // The dataset's current record moved (queued; -1 when its row is unknown).
  void currentRowChanged(int Row);

 private:
  class TLink;
  friend class TLink;
  struct TBlock {
    int Number = -1;  // block index: records [Number * BlockSize, + Count)
    int Count = 0;
    uint64_t Used = 0;
    std::vector<QVariant> Values;           // Count * columns, row by row
    std::vector<host::TBookmarkStr> Marks;  // one per record
  };

  // Reactions to the data link.
  void LinkActiveChanged();
  void LinkDataSetChanged();
  void LinkScrolled();
  void LinkRecordChanged(host::TField *Field);
  void LinkEditingChanged();
  void LinkCheckBrowseMode();

  void ResetFromDataSet();
  void Reconcile();
  void DropBlocks();
  void SetRowCount(int Want);
  void NoteCurrent();
  void ScheduleCurrentRow();
  void ScheduleTrim(int Records);
  bool CanRead() const;
  TBlock *EnsureBlock(int Number);
  TBlock *ReadBlock(int Number);
  bool PositionOnBlock(int Number);
  void RestorePosition(const host::TBookmarkStr &Mark, bool WasBof, bool WasEof);
  int DataRows() const { return FInsertRow >= 0 ? FRowCount - 1 : FRowCount; }
  int RowToRecord(int Row) const;
  int RecordToRow(int Record) const;
  int RowOfBookmark(const host::TBookmarkStr &Mark) const;
  host::TBookmarkStr BookmarkOfRow(int Row);
  bool GotoRow(int Row);
  void CheckShownValues(int Row);
  bool IsLiveRow(int Row) const;
  void FinishInsert(bool Posted);
  void Report(const QString &Message);
  void ReportLater(const QString &Message);
  void CaptureRecord(TBlock &Block);
  QVariant ValueOf(host::TField *Field) const;
  void PutValue(host::TField *Field, const QVariant &Value);
  QString ToQString(const std::string &S) const;
  std::string FromQString(const QString &S) const;

  std::unique_ptr<host::TDataSource> FOwnSource;
  std::unique_ptr<TLink> FLink;
  std::vector<host::TField *> FColumns;
  int FRowCount = 0;
  int FBlockSize = 128;
  int FMaxBlocks = 8;
  bool FSequenced = false;
  bool FAllFetched = false;                 // not sequenced: the end was reached
  std::vector<host::TBookmarkStr> FStarts;  // not sequenced: first record of each block
  mutable std::vector<TBlock> FBlocks;
  mutable uint64_t FUseClock = 0;
  mutable TBlock *FLastBlock = nullptr;
  mutable bool FReading = false;
  int FBusy = 0;        // the model's own edit/insert/delete is running
  bool FDirty = false;  // the dataset changed while busy
  int FInsertRow = -1;
  int FExpectInsert = -1;  // where the model's own insert puts its row
  int FFinishAs = -1;      // how the model's own op ends an insert: 1 post, 0 cancel
  int FEditRow = -1;
  // Where the dataset stood at its last browse-mode check or scroll.
  int FLastRecNo = -1;
  host::TBookmarkStr FLastMark;
  bool FLastEof = false;
  mutable int FCurrentRow = -1;
  mutable bool FCurrentKnown = false;
  bool FCurrentQueued = false;
  int FTrimTo = -1;
  bool FDestroying = false;
  bool FResetting = false;  // a reset is being announced
  bool FFetching = false;   // fetchMore is announcing its rows
  TTextEncoding FEncoding = teAnsi;
  QString FLastError;
};

}  // namespace qor
