// TQuorDatasetModel: the data link's reactions, the block reader and the
// editing operations. See the header for the model's contract.
#include "qt/QorDatasetModel.h"

#include <QDate>
#include <QDateTime>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTime>
#include <algorithm>
#include <exception>

#include "base/QorMessages.h"

namespace qor {

using namespace host;

namespace {

// Datasets some model is reading right now. A model's read ends with
// EnableControls, which tells every link the dataset changed; another model
// on the same dataset must not take that for a change, or two views would
// make each other reread forever.
std::vector<const TDataSet *> &BeingRead() {
  static std::vector<const TDataSet *> Sets;
  return Sets;
}

bool IsBeingRead(const TDataSet *D) {
  const auto &S = BeingRead();
  return std::find(S.begin(), S.end(), D) != S.end();
}

class TReadingMark {
 public:
  explicit TReadingMark(const TDataSet *D) : FD(D) { BeingRead().push_back(D); }
  ~TReadingMark() {
    auto &S = BeingRead();
    auto It = std::find(S.begin(), S.end(), FD);
    if (It != S.end()) S.erase(It);
  }
  TReadingMark(const TReadingMark &) = delete;
  TReadingMark &operator=(const TReadingMark &) = delete;

 private:
  const TDataSet *FD;
};

QString MessageOf(const std::exception &E) {
  QString M = QString::fromUtf8(E.what());
  return M.isEmpty() ? QStringLiteral("Operation aborted") : M;
}

bool IsNumeric(TFieldType T) {
  switch (T) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint: return true;
    default: return false;
  }
}

bool IsText(TFieldType T) {
  switch (T) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
    case ftGuid: return true;
    default: return false;
  }
}

bool IsBinary(TFieldType T) { return T == ftBytes || T == ftVarBytes || (IsBlobType(T) && !IsText(T)); }

QDate ToQDate(TDateTime V) {
  int Y, M, D;
  DecodeDate(V, Y, M, D);
  return QDate(Y, M, D);
}

QTime ToQTime(TDateTime V) {
  int H, M, S, MS;
  DecodeTime(V, H, M, S, MS);
  return QTime(H, M, S, MS);
}

TDateTime FromQDate(const QDate &D) { return EncodeDate(D.year(), D.month(), D.day()); }

TDateTime FromQTime(const QTime &T) { return EncodeTime(T.hour(), T.minute(), T.second(), T.msec()); }

}  // namespace

// ---------------------------------------------------------------- the link

class TQuorDatasetModel::TLink : public TDataLink {
 public:
  explicit TLink(TQuorDatasetModel *Model) : FModel(Model) {}

 protected:
  void ActiveChanged() override { FModel->LinkActiveChanged(); }
  void CheckBrowseMode() override { FModel->LinkCheckBrowseMode(); }
  void DataSetChanged() override { FModel->LinkDataSetChanged(); }
  void DataSetScrolled(int) override { FModel->LinkScrolled(); }
  void EditingChanged() override { FModel->LinkEditingChanged(); }
  // New or rearranged fields: the columns are rebuilt.
  void LayoutChanged() override { FModel->LinkActiveChanged(); }
  void RecordChanged(TField *Field) override { FModel->LinkRecordChanged(Field); }

 private:
  TQuorDatasetModel *FModel;
};

// ---------------------------------------------------------------- setup

TQuorDatasetModel::TQuorDatasetModel(QObject *Parent)
    : QAbstractTableModel(Parent),
      FOwnSource(std::make_unique<TDataSource>(nullptr)),
      FLink(std::make_unique<TLink>(this)) {
  FBlocks.reserve(static_cast<size_t>(FMaxBlocks));
  FLink->SetDataSource(FOwnSource.get());
}

TQuorDatasetModel::TQuorDatasetModel(TDataSet *DataSet, QObject *Parent) : TQuorDatasetModel(Parent) {
  SetDataSet(DataSet);
}

TQuorDatasetModel::~TQuorDatasetModel() {
  FDestroying = true;
  FLink->SetDataSource(nullptr);
  FLink.reset();
  FOwnSource.reset();
}

TDataSet *TQuorDatasetModel::GetDataSet() const { return FLink->GetDataSet(); }

void TQuorDatasetModel::SetDataSet(TDataSet *DataSet) {
  if (FLink->GetDataSource() != FOwnSource.get()) FLink->SetDataSource(FOwnSource.get());
  FOwnSource->SetDataSet(DataSet);
}

TDataSource *TQuorDatasetModel::GetDataSource() const { return FLink->GetDataSource(); }

void TQuorDatasetModel::SetDataSource(TDataSource *Source) { FLink->SetDataSource(Source ? Source : FOwnSource.get()); }

void TQuorDatasetModel::SetBlockSize(int Value) {
  Value = std::max(Value, 8);
  if (Value == FBlockSize) return;
  FResetting = true;
  beginResetModel();
  FBlockSize = Value;
  ResetFromDataSet();
  endResetModel();
  FResetting = false;
}

void TQuorDatasetModel::SetTextEncoding(TTextEncoding Value) {
  if (Value == FEncoding) return;
  FEncoding = Value;
  DropBlocks();
  if (FRowCount > 0 && !FColumns.empty())
    emit dataChanged(index(0, 0), index(FRowCount - 1, static_cast<int>(FColumns.size()) - 1));
}

TField *TQuorDatasetModel::FieldAt(int Column) const {
  return Column >= 0 && Column < static_cast<int>(FColumns.size()) ? FColumns[static_cast<size_t>(Column)] : nullptr;
}

int TQuorDatasetModel::ColumnOf(const TField *Field) const {
  auto It = std::find(FColumns.begin(), FColumns.end(), Field);
  return It == FColumns.end() ? -1 : static_cast<int>(It - FColumns.begin());
}

// ---------------------------------------------------------------- link
// reactions

void TQuorDatasetModel::LinkActiveChanged() {
  if (FDestroying) return;
  FResetting = true;
  beginResetModel();
  ResetFromDataSet();
  endResetModel();
  FResetting = false;
  ScheduleCurrentRow();
}

void TQuorDatasetModel::ResetFromDataSet() {
  DropBlocks();
  FColumns.clear();
  FStarts.clear();
  FRowCount = 0;
  FSequenced = false;
  FAllFetched = false;
  FInsertRow = FEditRow = -1;
  FTrimTo = -1;
  FCurrentKnown = false;
  FLastMark.clear();
  FLastRecNo = -1;
  TDataSet *D = GetDataSet();
  if (!D || !FLink->GetActive()) return;
  for (TField *F : D->GetFields()->List())
    if (F->GetVisible()) FColumns.push_back(F);
  try {
    int N = D->IsSequenced() ? D->GetRecordCount() : -1;
    FSequenced = N >= 0;
    FRowCount = FSequenced ? N : 0;
    if (D->GetState() == dsInsert) FInsertRow = FRowCount++;
  } catch (const std::exception &E) {
    ReportLater(MessageOf(E));
  }
  NoteCurrent();
  // Rows of a dataset that is not sequenced arrive through fetchMore; the
  // first block comes without waiting for a view to ask.
  if (!FSequenced)
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (DataRows() == 0 && canFetchMore(QModelIndex())) fetchMore(QModelIndex());
        },
        Qt::QueuedConnection);
}

void TQuorDatasetModel::LinkDataSetChanged() {
  if (FDestroying || FReading) return;
  TDataSet *D = GetDataSet();
  if (D && IsBeingRead(D)) return;
  if (FBusy) {
    FDirty = true;
    return;
  }
  NoteCurrent();
  Reconcile();
  ScheduleCurrentRow();
}

void TQuorDatasetModel::LinkScrolled() {
  if (FDestroying || FReading) return;
  TDataSet *D = GetDataSet();
  if (D && IsBeingRead(D)) return;
  NoteCurrent();
  ScheduleCurrentRow();
}

void TQuorDatasetModel::LinkCheckBrowseMode() {
  if (FDestroying || FReading) return;
  TDataSet *D = GetDataSet();
  if (!D || IsBeingRead(D)) return;
  // The last browse position: where an Insert puts its new record.
  if (D->GetState() == dsBrowse) NoteCurrent();
}

void TQuorDatasetModel::LinkRecordChanged(TField *) {
  if (FDestroying || FReading) return;
  TDataSet *D = GetDataSet();
  if (!D || FColumns.empty()) return;
  int Row = D->GetState() == dsInsert ? FInsertRow : D->GetState() == dsEdit ? FEditRow : -1;
  if (Row >= 0 && Row < FRowCount) emit dataChanged(index(Row, 0), index(Row, static_cast<int>(FColumns.size()) - 1));
}

void TQuorDatasetModel::LinkEditingChanged() {
  if (FDestroying || FReading) return;
  TDataSet *D = GetDataSet();
  if (!D || !FLink->GetActive()) return;
  TDataSetState S = D->GetState();
  FCurrentKnown = false;
  if (S == dsInsert) {
    if (FInsertRow >= 0) return;
    int Row;
    if (FExpectInsert >= 0) {
      Row = FExpectInsert;
    } else if (D->GetEof() && !FLastEof) {
      Row = DataRows();  // Append: the new record follows the last one
    } else {
      // Insert: the new record precedes the one that was current.
      Row = FSequenced && FLastRecNo > 0 ? RecordToRow(FLastRecNo - 1) : RowOfBookmark(FLastMark);
      if (Row < 0) Row = DataRows();
    }
    Row = std::clamp(Row, 0, FRowCount);
    beginInsertRows(QModelIndex(), Row, Row);
    FInsertRow = Row;
    ++FRowCount;
    endInsertRows();
    return;
  }
  if (S == dsEdit) {
    try {
      FEditRow = FSequenced ? RecordToRow(D->GetRecNo() - 1) : RowOfBookmark(D->GetBookmark());
    } catch (const std::exception &) {
      FEditRow = -1;
    }
    return;
  }
  FEditRow = -1;
  if (FInsertRow >= 0) {
    bool Posted = true;
    if (FFinishAs >= 0) {
      Posted = FFinishAs == 1;
    } else if (FSequenced && S == dsBrowse) {
      try {
        Posted = D->GetRecordCount() > DataRows();
      } catch (const std::exception &) {
      }
    }
    FinishInsert(Posted);
  }
}

void TQuorDatasetModel::FinishInsert(bool Posted) {
  if (FInsertRow < 0) return;
  if (Posted) {
    // The record is part of the data now; the reread that follows the post
    // shows it where the dataset put it.
    FInsertRow = -1;
    return;
  }
  beginRemoveRows(QModelIndex(), FInsertRow, FInsertRow);
  FInsertRow = -1;
  --FRowCount;
  endRemoveRows();
}

void TQuorDatasetModel::NoteCurrent() {
  FCurrentKnown = false;
  TDataSet *D = GetDataSet();
  if (!D || !FLink->GetActive() || D->GetState() != dsBrowse) return;
  try {
    FLastMark = D->GetBookmark();
    FLastEof = D->GetEof();
    // While the application scans with the controls disabled, no record
    // number is asked for: a dataset may have to count to answer.
    FLastRecNo = FSequenced && !D->ControlsDisabled() ? D->GetRecNo() : -1;
  } catch (const std::exception &) {
    FLastMark.clear();
    FLastRecNo = -1;
  }
}

int TQuorDatasetModel::CurrentRow() const {
  if (FCurrentKnown) return FCurrentRow;
  TDataSet *D = GetDataSet();
  int Row = -1;
  if (D && FLink->GetActive()) {
    if (D->GetState() == dsInsert) {
      Row = FInsertRow;
    } else if (D->GetState() == dsEdit) {
      Row = FEditRow;
    } else {
      try {
        if (FSequenced) {
          int N = D->GetRecNo();
          Row = N > 0 ? RecordToRow(N - 1) : -1;
        } else {
          Row = RowOfBookmark(D->GetBookmark());
        }
      } catch (const std::exception &) {
        Row = -1;
      }
    }
  }
  FCurrentRow = Row;
  FCurrentKnown = true;
  return Row;
}

void TQuorDatasetModel::ScheduleCurrentRow() {
  if (FCurrentQueued || FDestroying) return;
  FCurrentQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FCurrentQueued = false;
        emit currentRowChanged(CurrentRow());
      },
      Qt::QueuedConnection);
}

void TQuorDatasetModel::ScheduleTrim(int Records) {
  bool Queued = FTrimTo >= 0;
  FTrimTo = FTrimTo >= 0 ? std::min(FTrimTo, Records) : Records;
  if (Queued) return;
  // Rows go away outside data(): a view must not lose rows while it paints.
  QMetaObject::invokeMethod(
      this,
      [this] {
        int To = FTrimTo;
        FTrimTo = -1;
        if (To < 0 || To >= DataRows()) return;
        if (!FSequenced) FAllFetched = true;
        int Want = To + (FInsertRow >= 0 ? 1 : 0);
        SetRowCount(std::max(Want, FInsertRow + 1));
      },
      Qt::QueuedConnection);
}

void TQuorDatasetModel::Reconcile() {
  DropBlocks();
  FStarts.clear();
  FTrimTo = -1;
  TDataSet *D = GetDataSet();
  if (!D || !FLink->GetActive()) return;
  if (FSequenced) {
    int N = 0;
    try {
      N = D->GetRecordCount();
    } catch (const std::exception &E) {
      ReportLater(MessageOf(E));
    }
    SetRowCount(std::max(N, 0) + (FInsertRow >= 0 ? 1 : 0));
  } else {
    // The rows known so far stay; rereading finds where the result ends now.
    FAllFetched = false;
  }
  if (FRowCount > 0 && !FColumns.empty())
    emit dataChanged(index(0, 0), index(FRowCount - 1, static_cast<int>(FColumns.size()) - 1));
}

void TQuorDatasetModel::SetRowCount(int Want) {
  Want = std::max(Want, FInsertRow + 1);
  if (Want == FRowCount) return;
  if (Want > FRowCount) {
    beginInsertRows(QModelIndex(), FRowCount, Want - 1);
    FRowCount = Want;
    endInsertRows();
  } else {
    beginRemoveRows(QModelIndex(), Want, FRowCount - 1);
    FRowCount = Want;
    endRemoveRows();
  }
  // A view may have read while it heard of the change, when the last block
  // still ended at the old count.
  DropBlocks();
}

void TQuorDatasetModel::DropBlocks() {
  FBlocks.clear();
  FLastBlock = nullptr;
}

// ---------------------------------------------------------------- reading

bool TQuorDatasetModel::CanRead() const {
  TDataSet *D = GetDataSet();
  return D && FLink->GetActive() && D->GetState() == dsBrowse && !FReading && !IsBeingRead(D);
}

int TQuorDatasetModel::RowToRecord(int Row) const {
  if (FInsertRow < 0 || Row < FInsertRow) return Row;
  return Row == FInsertRow ? -1 : Row - 1;
}

int TQuorDatasetModel::RecordToRow(int Record) const {
  if (Record < 0) return -1;
  return FInsertRow >= 0 && Record >= FInsertRow ? Record + 1 : Record;
}

int TQuorDatasetModel::RowOfBookmark(const TBookmarkStr &Mark) const {
  if (Mark.empty()) return -1;
  for (const TBlock &B : FBlocks)
    for (size_t i = 0; i < B.Marks.size(); ++i)
      if (B.Marks[i] == Mark) return RecordToRow(B.Number * FBlockSize + static_cast<int>(i));
  for (size_t k = 1; k < FStarts.size(); ++k)
    if (FStarts[k] == Mark) return RecordToRow(static_cast<int>(k) * FBlockSize);
  return -1;
}

TQuorDatasetModel::TBlock *TQuorDatasetModel::EnsureBlock(int Number) {
  if (FLastBlock && FLastBlock->Number == Number) return FLastBlock;
  for (TBlock &B : FBlocks)
    if (B.Number == Number) {
      B.Used = ++FUseClock;
      FLastBlock = &B;
      return &B;
    }
  if (!CanRead()) return nullptr;
  if (!FSequenced) {
    // A block is reached from the first record of the block before it: walk
    // from the last block whose start is known.
    if (FStarts.empty()) FStarts.emplace_back();
    while (Number >= static_cast<int>(FStarts.size())) {
      int K = static_cast<int>(FStarts.size()) - 1;
      TBlock *B = nullptr;
      for (TBlock &C : FBlocks)
        if (C.Number == K) B = &C;
      if (!B) B = ReadBlock(K);
      if (!B || B->Count == 0) return nullptr;
      if (Number >= static_cast<int>(FStarts.size())) {
        if (static_cast<int>(FStarts.size()) == K + 1) return nullptr;  // the result ends before the block
      }
    }
  }
  TBlock *B = ReadBlock(Number);
  return B && B->Count > 0 ? B : nullptr;
}

void TQuorDatasetModel::CaptureRecord(TBlock &Block) {
  TDataSet *D = GetDataSet();
  Block.Marks.push_back(D->GetBookmark());
  for (TField *F : FColumns) {
    try {
      Block.Values.push_back(ValueOf(F));
    } catch (const std::exception &) {
      Block.Values.emplace_back();
    }
  }
  ++Block.Count;
}

bool TQuorDatasetModel::PositionOnBlock(int Number) {
  TDataSet *D = GetDataSet();
  if (FSequenced) {
    int Target = Number * FBlockSize + 1;
    D->SetRecNo(Target);
    int Now = D->GetRecNo();
    if (Now != Target) {
      // A dataset whose SetRecNo does not reach the record: count from where it
      // is.
      if (Now <= 0) {
        D->First();
        Now = D->GetRecNo();
      }
      if (Now > 0 && Now != Target) D->MoveBy(Target - Now);
      Now = D->GetRecNo();
    }
    return Now == Target;
  }
  if (Number == 0) {
    D->First();
    return !D->IsEmpty();
  }
  D->GotoBookmark(FStarts[static_cast<size_t>(Number)]);
  return true;
}

void TQuorDatasetModel::RestorePosition(const TBookmarkStr &Mark, bool WasBof, bool WasEof) {
  TDataSet *D = GetDataSet();
  if (Mark.empty()) {
    if (!D->IsEmpty()) D->First();
    return;
  }
  D->GotoBookmark(Mark);
  // Bof and Eof are part of where the application left the dataset.
  if (WasEof) {
    if (D->MoveBy(1) != 0) D->GotoBookmark(Mark);
  } else if (WasBof) {
    if (D->MoveBy(-1) != 0) D->GotoBookmark(Mark);
  }
}

TQuorDatasetModel::TBlock *TQuorDatasetModel::ReadBlock(int Number) {
  TDataSet *D = GetDataSet();
  int First = Number * FBlockSize;
  int Want;
  if (FSequenced) {
    Want = std::min(FBlockSize, DataRows() - First);
    if (Want <= 0) return nullptr;
  } else {
    Want = FBlockSize + 1;  // the extra record starts the next block
  }
  TBlock Block;
  Block.Number = Number;
  Block.Values.reserve(static_cast<size_t>(Want) * FColumns.size());
  Block.Marks.reserve(static_cast<size_t>(Want));
  QString Error;
  {
    TReadingMark Mark(D);
    FReading = true;
    D->DisableControls();
    TBookmarkStr Saved;
    bool WasBof = false, WasEof = false;
    bool Saving = true;
    try {
      Saved = D->GetBookmark();
      WasBof = D->GetBof();
      WasEof = D->GetEof();
      Saving = false;
      if (PositionOnBlock(Number)) {
        // The dataset's ring holds the block once the link asks for that
        // many records; they are read without moving the cursor.
        FLink->SetBufferCount(Want);
        int A = FLink->GetActiveRecord(), N = FLink->GetRecordCount();
        for (int i = A; i < N && Block.Count < Want; ++i) {
          FLink->SetActiveRecord(i);
          CaptureRecord(Block);
        }
        FLink->SetActiveRecord(A);
        // A wider ring kept for another control may not start at the block:
        // the rest is read record by record.
        if (Block.Count < Want && N > A && D->MoveBy(N - A) == N - A) {
          CaptureRecord(Block);
          while (Block.Count < Want && D->MoveBy(1) == 1) CaptureRecord(Block);
        }
      }
    } catch (const std::exception &E) {
      Error = MessageOf(E);
    }
    try {
      FLink->SetBufferCount(1);
      if (!Saving) RestorePosition(Saved, WasBof, WasEof);
    } catch (const std::exception &E) {
      if (Error.isEmpty()) Error = MessageOf(E);
    }
    try {
      D->EnableControls();
    } catch (const std::exception &E) {
      if (Error.isEmpty()) Error = MessageOf(E);
    }
    FReading = false;
  }
  if (!Error.isEmpty()) {
    // The block is kept empty so painting does not retry it cell by cell;
    // the next change of the dataset drops it.
    Block.Count = 0;
    Block.Values.clear();
    Block.Marks.clear();
    ReportLater(Error);
  } else if (FSequenced) {
    if (Block.Count < Want) ScheduleTrim(First + Block.Count);
  } else if (Block.Count == FBlockSize + 1) {
    if (static_cast<int>(FStarts.size()) == Number + 1) FStarts.push_back(Block.Marks.back());
    Block.Marks.pop_back();
    Block.Values.resize(static_cast<size_t>(FBlockSize) * FColumns.size());
    Block.Count = FBlockSize;
  } else {
    int Total = First + Block.Count;
    if (Total < DataRows()) ScheduleTrim(Total);
    if (Total <= DataRows()) FAllFetched = true;
  }
  Block.Used = ++FUseClock;
  TBlock *Slot;
  if (static_cast<int>(FBlocks.size()) < FMaxBlocks) {
    FBlocks.push_back(std::move(Block));
    Slot = &FBlocks.back();
  } else {
    Slot = &*std::min_element(FBlocks.begin(), FBlocks.end(),
                              [](const TBlock &L, const TBlock &R) { return L.Used < R.Used; });
    *Slot = std::move(Block);
  }
  FLastBlock = Slot;
  return Slot;
}

bool TQuorDatasetModel::IsLiveRow(int Row) const {
  TDataSet *D = GetDataSet();
  if (!D || Row < 0) return false;
  return (D->GetState() == dsInsert && Row == FInsertRow) || (D->GetState() == dsEdit && Row == FEditRow);
}

QVariant TQuorDatasetModel::ValueOf(TField *F) const {
  if (F->GetIsNull()) return QVariant();
  TFieldType T = F->GetDataType();
  switch (T) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc: return QVariant(static_cast<int>(F->GetAsInteger()));
    case ftLargeint: return QVariant(static_cast<qlonglong>(F->GetAsLargeInt()));
    case ftBoolean: return QVariant(F->GetAsBoolean());
    case ftFloat:
    case ftCurrency:
    case ftBCD: return QVariant(F->GetAsFloat());
    case ftDate: return QVariant(ToQDate(F->GetAsDateTime()));
    case ftTime: return QVariant(ToQTime(F->GetAsDateTime()));
    case ftDateTime: {
      TDateTime V = F->GetAsDateTime();
      return QVariant(QDateTime(ToQDate(V), ToQTime(V), Qt::UTC));
    }
    default: break;
  }
  std::string S = F->GetAsString();
  if (IsBinary(T)) return QVariant(QByteArray(S.data(), static_cast<qsizetype>(S.size())));
  return QVariant(ToQString(S));
}

void TQuorDatasetModel::PutValue(TField *F, const QVariant &V) {
  if (!V.isValid()) {
    F->Clear();
    return;
  }
  switch (V.typeId()) {
    case QMetaType::Bool: F->SetAsVariant(Variant(V.toBool())); return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long: F->SetAsVariant(Variant(static_cast<int64_t>(V.toLongLong()))); return;
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
      bool Ok = false;
      qulonglong U = V.toULongLong(&Ok);
      if (!Ok || U > static_cast<qulonglong>(INT64_MAX)) DatabaseErrorFmt(SFieldValueError, F->GetDisplayName());
      F->SetAsVariant(Variant(static_cast<int64_t>(U)));
      return;
    }
    case QMetaType::Double:
    case QMetaType::Float: F->SetAsVariant(Variant(V.toDouble())); return;
    case QMetaType::QDate: {
      QDate D = V.toDate();
      if (!D.isValid())
        F->Clear();
      else
        F->SetAsDateTime(FromQDate(D));
      return;
    }
    case QMetaType::QTime: {
      QTime T = V.toTime();
      if (!T.isValid())
        F->Clear();
      else
        F->SetAsDateTime(FromQTime(T));
      return;
    }
    case QMetaType::QDateTime: {
      QDateTime DT = V.toDateTime();
      if (!DT.isValid()) {
        F->Clear();
        return;
      }
      TDateTime Day = FromQDate(DT.date()), Time = FromQTime(DT.time());
      // Days before 1899-12-30 are negative with the time still counting forward.
      F->SetAsDateTime(Day < 0 ? Day - Time : Day + Time);
      return;
    }
    case QMetaType::QByteArray: {
      QByteArray B = V.toByteArray();
      std::string S(B.constData(), static_cast<size_t>(B.size()));
      if (IsBinary(F->GetDataType()))
        F->SetAsVariant(VarByteArrayOf(S));
      else
        F->SetAsString(S);
      return;
    }
    case QMetaType::QString: F->SetAsString(FromQString(V.toString())); return;
    default:
      if (V.canConvert<QString>()) {
        F->SetAsString(FromQString(V.toString()));
        return;
      }
      DatabaseErrorFmt(SFieldValueError, F->GetDisplayName());
  }
}

QString TQuorDatasetModel::ToQString(const std::string &S) const {
  if (FEncoding == teUtf8) return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
  // Windows-1252 is Latin-1 but for 0x80..0x9F.
  bool Latin1 = std::none_of(S.begin(), S.end(), [](char C) {
    auto U = static_cast<unsigned char>(C);
    return U >= 0x80 && U <= 0x9F;
  });
  if (!Latin1) {
    QStringDecoder Dec("windows-1252");
    if (Dec.isValid()) return Dec(QByteArrayView(S.data(), static_cast<qsizetype>(S.size())));
  }
  return QString::fromLatin1(S.data(), static_cast<qsizetype>(S.size()));
}

std::string TQuorDatasetModel::FromQString(const QString &S) const {
  QByteArray B;
  if (FEncoding == teUtf8) {
    B = S.toUtf8();
  } else {
    QStringEncoder Enc("windows-1252");
    B = Enc.isValid() ? QByteArray(Enc(S)) : S.toLatin1();
  }
  return std::string(B.constData(), static_cast<size_t>(B.size()));
}

// ---------------------------------------------------------------- the model
// interface

int TQuorDatasetModel::rowCount(const QModelIndex &Parent) const { return Parent.isValid() ? 0 : FRowCount; }

int TQuorDatasetModel::columnCount(const QModelIndex &Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TQuorDatasetModel::data(const QModelIndex &Index, int Role) const {
  if (!Index.isValid() || Index.row() >= FRowCount || Index.column() >= static_cast<int>(FColumns.size()))
    return QVariant();
  TField *F = FColumns[static_cast<size_t>(Index.column())];
  if (Role == Qt::TextAlignmentRole)
    return QVariant(
        static_cast<int>((IsNumeric(F->GetDataType()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
  if (Role != Qt::DisplayRole && Role != Qt::EditRole) return QVariant();
  int Row = Index.row();
  if (IsLiveRow(Row)) {
    try {
      return ValueOf(F);
    } catch (const std::exception &) {
      return QVariant();
    }
  }
  int Record = RowToRecord(Row);
  if (Record < 0) return QVariant();
  auto *Self = const_cast<TQuorDatasetModel *>(this);
  TBlock *B = Self->EnsureBlock(Record / FBlockSize);
  if (!B) return QVariant();
  int Offset = Record % FBlockSize;
  if (Offset >= B->Count) return QVariant();
  return B->Values[static_cast<size_t>(Offset) * FColumns.size() + static_cast<size_t>(Index.column())];
}

QVariant TQuorDatasetModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation == Qt::Horizontal) {
    TField *F = FieldAt(Section);
    if (!F) return QVariant();
    if (Role == Qt::DisplayRole) return QVariant(ToQString(F->GetDisplayName()));
    if (Role == Qt::TextAlignmentRole)
      return QVariant(
          static_cast<int>((IsNumeric(F->GetDataType()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    return QVariant();
  }
  if (Section < 0 || Section >= FRowCount) return QVariant();
  if (Role == Qt::DisplayRole) return Section == FInsertRow ? QVariant(QStringLiteral("*")) : QVariant(Section + 1);
  return QVariant();
}

Qt::ItemFlags TQuorDatasetModel::flags(const QModelIndex &Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags Flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  TField *F = FieldAt(Index.column());
  if (F && F->GetCanModify()) Flags |= Qt::ItemIsEditable;
  return Flags;
}

TBookmarkStr TQuorDatasetModel::BookmarkOfRow(int Row) {
  int Record = RowToRecord(Row);
  if (Record < 0) return {};
  TBlock *B = EnsureBlock(Record / FBlockSize);
  int Offset = Record % FBlockSize;
  if (!B || Offset >= B->Count) return {};
  return B->Marks[static_cast<size_t>(Offset)];
}

bool TQuorDatasetModel::GotoRow(int Row) {
  TBookmarkStr Mark = BookmarkOfRow(Row);
  if (Mark.empty()) return false;
  TDataSet *D = GetDataSet();
  if (D->GetBookmark() != Mark) D->GotoBookmark(Mark);
  return true;
}

void TQuorDatasetModel::CheckShownValues(int Row) {
  // Going to the record read it again: if it is no longer what the row
  // shows, someone changed it since, and an edit made on what the person
  // saw would overwrite their change unseen.
  int Record = RowToRecord(Row);
  TBlock *B = nullptr;
  for (TBlock &C : FBlocks)
    if (Record >= 0 && C.Number == Record / FBlockSize) B = &C;
  if (!B || Record % FBlockSize >= B->Count) return;
  size_t At = static_cast<size_t>(Record % FBlockSize) * FColumns.size();
  for (size_t c = 0; c < FColumns.size(); ++c) {
    QVariant Now;
    try {
      Now = ValueOf(FColumns[c]);
    } catch (const std::exception &) {
    }
    if (Now != B->Values[At + c]) DatabaseError(QorLoadStr(SQorRowChanged));
  }
}

bool TQuorDatasetModel::SetCurrentRow(int Row) {
  TDataSet *D = GetDataSet();
  if (!D || !FLink->GetActive() || Row < 0 || Row >= FRowCount) return false;
  if (Row == FInsertRow) return D->GetState() == dsInsert;
  QString Error;
  ++FBusy;
  FDirty = false;
  bool Changed = false;
  try {
    if (D->GetState() != dsBrowse) {
      FFinishAs = D->GetModified() ? 1 : 0;
      int Pending = FInsertRow;
      D->CheckBrowseMode();
      DropBlocks();  // a post on the way may have moved every record
      FStarts.clear();
      Changed = true;
      if (Pending >= 0 && FInsertRow < 0 && FFinishAs == 0 && Row > Pending) --Row;
      FFinishAs = -1;
    }
    if (!GotoRow(Row)) DatabaseError(SRecordNotFound);
  } catch (const std::exception &E) {
    Error = MessageOf(E);
  }
  FFinishAs = -1;
  --FBusy;
  NoteCurrent();
  // Moving the cursor changes no data; only a post on the way does.
  if (Changed) Reconcile();
  ScheduleCurrentRow();
  if (!Error.isEmpty()) {
    Report(Error);
    return false;
  }
  return true;
}

bool TQuorDatasetModel::setData(const QModelIndex &Index, const QVariant &Value, int Role) {
  if (!Index.isValid() || Index.model() != this || (Role != Qt::EditRole && Role != Qt::DisplayRole)) return false;
  TDataSet *D = GetDataSet();
  TField *F = FieldAt(Index.column());
  int Row = Index.row();
  if (!D || !F || !FLink->GetActive() || Row >= FRowCount) return false;
  QString Error;
  bool Posted = false, Changed = false;
  ++FBusy;
  FDirty = false;
  try {
    if (Row == FInsertRow && D->GetState() == dsInsert) {
      // A new record collects its values until it is submitted.
      PutValue(F, Value);
    } else {
      if (!(D->GetState() == dsEdit && Row == FEditRow)) {
        if (D->GetState() != dsBrowse) {
          FFinishAs = D->GetModified() ? 1 : 0;
          int Pending = FInsertRow;
          D->CheckBrowseMode();
          DropBlocks();  // a post on the way may have moved every record
          FStarts.clear();
          Changed = true;
          if (Pending >= 0 && FInsertRow < 0 && FFinishAs == 0 && Row > Pending) --Row;
          FFinishAs = -1;
        }
        if (!GotoRow(Row)) DatabaseError(SRecordNotFound);
        CheckShownValues(Row);
        D->Edit();
      }
      PutValue(F, Value);
      Posted = true;
      D->Post();
    }
  } catch (const std::exception &E) {
    Error = MessageOf(E);
    try {
      if (D->GetState() == dsEdit) D->Cancel();
    } catch (const std::exception &) {
    }
  }
  FFinishAs = -1;
  --FBusy;
  NoteCurrent();
  // Going to the record changes nothing the rows show; a post may change all.
  if (Posted || Changed) Reconcile();
  if (!Error.isEmpty()) {
    if (Index.row() < FRowCount) emit dataChanged(index(Index.row(), 0), index(Index.row(), columnCount() - 1));
    Report(Error);
    return false;
  }
  emit dataChanged(Index, Index);
  return true;
}

bool TQuorDatasetModel::insertRows(int Row, int Count, const QModelIndex &Parent) {
  TDataSet *D = GetDataSet();
  if (Parent.isValid() || Count != 1 || Row < 0 || Row > FRowCount || !D || !FLink->GetActive()) return false;
  if (FInsertRow >= 0) return false;  // one new record at a time
  QString Error;
  ++FBusy;
  FDirty = false;
  bool Changed = false;
  try {
    if (D->GetState() != dsBrowse) {
      FFinishAs = D->GetModified() ? 1 : 0;
      D->CheckBrowseMode();
      DropBlocks();  // a post on the way may have moved every record
      FStarts.clear();
      Changed = true;
      FFinishAs = -1;
      Row = std::min(Row, FRowCount);
    }
    FFinishAs = 0;  // a new record left during Insert itself failed
    FExpectInsert = Row;
    if (Row >= DataRows()) {
      D->Append();
    } else {
      if (!GotoRow(Row)) DatabaseError(SRecordNotFound);
      D->Insert();
    }
  } catch (const std::exception &E) {
    Error = MessageOf(E);
  }
  FExpectInsert = -1;
  FFinishAs = -1;
  --FBusy;
  NoteCurrent();
  if (Changed) Reconcile();
  ScheduleCurrentRow();
  if (Error.isEmpty() && (D->GetState() != dsInsert || FInsertRow < 0))
    Error = QStringLiteral("The new record was not started");
  if (!Error.isEmpty()) {
    Report(Error);
    return false;
  }
  return true;
}

bool TQuorDatasetModel::removeRows(int Row, int Count, const QModelIndex &Parent) {
  TDataSet *D = GetDataSet();
  if (Parent.isValid() || Count < 1 || Row < 0 || Row + Count > FRowCount || !D || !FLink->GetActive()) return false;
  QString Error;
  ++FBusy;
  FDirty = false;
  try {
    if (FInsertRow >= Row && FInsertRow < Row + Count && D->GetState() == dsInsert) {
      FFinishAs = 0;
      D->Cancel();
      FFinishAs = -1;
      --Count;
    }
    if (Count > 0) {
      if (D->GetState() != dsBrowse) {
        FFinishAs = D->GetModified() ? 1 : 0;
        D->CheckBrowseMode();
        DropBlocks();  // a post on the way may have moved every record
        FStarts.clear();
        FFinishAs = -1;
      }
      std::vector<TBookmarkStr> Marks;
      for (int r = Row; r < Row + Count; ++r) {
        TBookmarkStr M = BookmarkOfRow(r);
        if (M.empty()) DatabaseError(SRecordNotFound);
        Marks.push_back(std::move(M));
      }
      // From the last one: row numbers before it stay valid.
      for (int i = Count - 1; i >= 0; --i) {
        D->GotoBookmark(Marks[static_cast<size_t>(i)]);
        D->Delete();
        int At = Row + i;
        beginRemoveRows(QModelIndex(), At, At);
        if (FInsertRow > At) --FInsertRow;
        --FRowCount;
        DropBlocks();
        FStarts.clear();
        endRemoveRows();
      }
    }
  } catch (const std::exception &E) {
    Error = MessageOf(E);
  }
  FFinishAs = -1;
  --FBusy;
  NoteCurrent();
  Reconcile();
  ScheduleCurrentRow();
  if (!Error.isEmpty()) {
    Report(Error);
    return false;
  }
  return true;
}

bool TQuorDatasetModel::canFetchMore(const QModelIndex &Parent) const {
  return !Parent.isValid() && !FSequenced && !FAllFetched && GetDataSet() && FLink->GetActive();
}

void TQuorDatasetModel::fetchMore(const QModelIndex &Parent) {
  if (!canFetchMore(Parent) || !CanRead() || FFetching) return;
  if (FResetting) {
    // Asked while the reset is being announced: rows arrive once it is over.
    QMetaObject::invokeMethod(
        this, [this] { fetchMore(QModelIndex()); }, Qt::QueuedConnection);
    return;
  }
  int Have = DataRows();
  int Number = Have / FBlockSize;
  int Total = Have;
  bool More = false;
  for (int Step = 0; Step < 2 && Total == Have; ++Step, ++Number) {
    TBlock *B = EnsureBlock(Number);
    if (!B) {
      More = false;
      break;
    }
    Total = Number * FBlockSize + B->Count;
    More = static_cast<int>(FStarts.size()) > Number + 1;
    if (!More) break;
  }
  if (!More) FAllFetched = true;
  if (Total > Have) {
    // A view may ask again while it hears of these rows: that asks too early.
    FFetching = true;
    beginInsertRows(QModelIndex(), FRowCount, FRowCount + (Total - Have) - 1);
    FRowCount += Total - Have;
    endInsertRows();
    FFetching = false;
  }
}

bool TQuorDatasetModel::submit() {
  TDataSet *D = GetDataSet();
  if (!D || !FLink->GetActive() || (D->GetState() != dsEdit && D->GetState() != dsInsert)) return true;
  QString Error;
  ++FBusy;
  FFinishAs = 1;
  try {
    D->Post();
  } catch (const std::exception &E) {
    Error = MessageOf(E);
  }
  FFinishAs = -1;
  --FBusy;
  NoteCurrent();
  if (Error.isEmpty()) Reconcile();
  ScheduleCurrentRow();
  if (!Error.isEmpty()) {
    Report(Error);
    return false;
  }
  return true;
}

void TQuorDatasetModel::revert() {
  TDataSet *D = GetDataSet();
  if (!D || !FLink->GetActive() || (D->GetState() != dsEdit && D->GetState() != dsInsert)) return;
  ++FBusy;
  FFinishAs = 0;
  QString Error;
  try {
    D->Cancel();
  } catch (const std::exception &E) {
    Error = MessageOf(E);
  }
  FFinishAs = -1;
  --FBusy;
  NoteCurrent();
  Reconcile();
  ScheduleCurrentRow();
  if (!Error.isEmpty()) Report(Error);
}

void TQuorDatasetModel::Report(const QString &Message) {
  FLastError = Message;
  emit errorOccurred(Message);
}

void TQuorDatasetModel::ReportLater(const QString &Message) {
  FLastError = Message;
  QMetaObject::invokeMethod(
      this, [this, Message] { emit errorOccurred(Message); }, Qt::QueuedConnection);
}

}  // namespace qor
