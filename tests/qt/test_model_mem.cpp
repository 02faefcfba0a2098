// The dataset model over the in-memory dataset: columns and roles for every
// field kind, block reads that leave the dataset where it was, rows learnt
// through fetchMore, editing with its refusals, inserting and deleting, and
// the dataset's own changes reaching the views. Qt's model tester watches
// every signal in fatal mode.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDate>
#include <QDateTime>
#include <QSignalSpy>
#include <QTime>

#include "qt/QorDatasetModel.h"
#include "tests/qt/QtTestSupport.h"

namespace {

using namespace host;
using hosttest::TMemDataSet;
using qor::TQuorDatasetModel;
using qortest::NumberedDataSet;
using qortest::ProcessEvents;
using qortest::TUnsequencedMemDataSet;

// Each test fills and opens an in-memory dataset, puts the model over it through Watched and then
// compares three things: what the model's indexes return, what the dataset's store holds, and
// which signals the spies counted. Hooks such as OnInternalPost and FailAtRow make the dataset
// fail on demand, and they are set after the model is attached so that attaching succeeds. Work
// the model puts off, such as a first fetch, shows up once ProcessEvents has run. Rows in the
// model count from 0 and the dataset's record numbers from 1, so row 41 is record 42.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override { qortest::App(); }

  // The model with Qt's tester watching it for the rest of the test.
  std::unique_ptr<TQuorDatasetModel> Watched(TDataSet *D, int BlockSize = 128) {
    auto M = std::make_unique<TQuorDatasetModel>();
    // The block size and the tester come before SetDataSet, so the first read uses the wanted size
    // and the tester sees the model go from empty to filled.
    M->SetBlockSize(BlockSize);
    // The fixture owns the tester because it has to live on after this method returns. A second
    // call replaces the first tester, so one model is watched at a time.
    Tester = std::make_unique<QAbstractItemModelTester>(M.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    M->SetDataSet(D);
    return M;
  }

  // A NULL or unreadable cell gives an invalid QVariant, which becomes an empty string here. Tests
  // that must tell NULL from empty text look at the QVariant itself.
  static QString Text(const TQuorDatasetModel &M, int Row, int Column) {
    return M.index(Row, Column).data().toString();
  }

  void TearDown() override { Tester.reset(); }
  std::unique_ptr<QAbstractItemModelTester> Tester;
};

TEST_F(ModelTest, EveryFieldKindHasItsTypedValueAndNullIsInvalid) {
  TMemDataSet D;
  D.SetColumns({{"i", ftInteger},
                {"s", ftString, 20},
                {"big", ftLargeint},
                {"f", ftFloat},
                {"cur", ftCurrency},
                {"b", ftBoolean},
                {"d", ftDate},
                {"t", ftTime},
                {"dt", ftDateTime},
                {"vb", ftVarBytes, 8},
                {"memo", ftMemo},
                {"blob", ftBlob},
                {"sm", ftSmallint}});
  // A TDateTime counts days, with the time of day as the fraction, so the sum of a date and a time
  // is that moment: 02:30:15.250 is 9015.25 / 86400, about 0.104 of a day.
  TDateTime Day = EncodeDate(2026, 3, 29), Clock = EncodeTime(2, 30, 15, 250);
  // The text goes in as single bytes, E9 and 80, which the model must turn into Unicode. The
  // binary values are given with their lengths because they contain zero bytes, at which a plain C
  // string would end.
  D.AddRow({Variant(7), Variant("caf\xE9 \x80"), Variant::FromInt64(1LL << 40), Variant(2.5), Variant(12.75),
            Variant(true), Variant::FromDate(Day), Variant::FromDate(Clock), Variant::FromDate(Day + Clock),
            Variant(std::string("\x01\x00\x02", 3)), Variant("long text"), Variant(std::string("\xFF\x00", 2)),
            Variant(-3)});
  D.AddRow({});  // every cell NULL
  D.Open();
  D.FieldByName("s")->SetDisplayLabel("Name");
  auto M = Watched(&D);
  ASSERT_EQ(M->columnCount(), 13);
  ASSERT_EQ(M->rowCount(), 2);

  // Column is the position in the SetColumns list above, so a field added in the middle there
  // shifts the numbers here.
  struct Case {
    int Column;
    QVariant Want;
  } Cases[] = {
      {0, QVariant(7)},
      {1, QVariant(QString::fromUtf8("café €"))},  // Windows-1252 bytes
      {2, QVariant(qlonglong(1) << 40)},
      {3, QVariant(2.5)},
      {4, QVariant(12.75)},
      {5, QVariant(true)},
      {6, QVariant(QDate(2026, 3, 29))},
      {7, QVariant(QTime(2, 30, 15, 250))},
      // 02:30 on that day does not exist in much of Europe: UTC keeps it.
      {8, QVariant(QDateTime(QDate(2026, 3, 29), QTime(2, 30, 15, 250), Qt::UTC))},
      {9, QVariant(QByteArray("\x01\x00\x02", 3))},
      {10, QVariant(QStringLiteral("long text"))},
      {11, QVariant(QByteArray("\xFF\x00", 2))},
      {12, QVariant(-3)},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Column);
    for (int Role : {int(Qt::DisplayRole), int(Qt::EditRole)}) {
      QVariant V = M->index(0, C.Column).data(Role);
      // The type is compared as well as the value, because QVariant's equality converts between
      // number types: an int 7 equals a qlonglong 7, and a wrong type would pass unnoticed.
      EXPECT_EQ(V.metaType(), C.Want.metaType());
      EXPECT_EQ(V, C.Want);
      EXPECT_FALSE(M->index(1, C.Column).data(Role).isValid());
    }
  }
  EXPECT_EQ(M->headerData(1, Qt::Horizontal).toString(), "Name");
  EXPECT_EQ(M->headerData(0, Qt::Horizontal).toString(), "i");
  auto Align = [&](int Col) { return M->index(0, Col).data(Qt::TextAlignmentRole).toInt(); };
  EXPECT_EQ(Align(0), int(Qt::AlignRight | Qt::AlignVCenter));
  EXPECT_EQ(Align(3), int(Qt::AlignRight | Qt::AlignVCenter));
  EXPECT_EQ(Align(1), int(Qt::AlignLeft | Qt::AlignVCenter));

  // Editability follows the field.
  D.FieldByName("i")->SetReadOnly(true);
  // The model was attached before the field became read-only, so the flags have to follow the
  // field's present setting and not one taken at attachment.
  EXPECT_FALSE(M->flags(M->index(0, 0)) & Qt::ItemIsEditable);
  EXPECT_TRUE(M->flags(M->index(0, 1)) & Qt::ItemIsEditable);
  // Column 1 was editable just above, so this shows the dataset's own setting overriding a field
  // that allows edits.
  D.SetReadOnly(true);
  EXPECT_FALSE(M->flags(M->index(0, 1)) & Qt::ItemIsEditable);
}

TEST_F(ModelTest, EditRoleValuesGoBackIntoEveryFieldKind) {
  TMemDataSet D;
  D.SetColumns({{"i", ftInteger},
                {"s", ftString, 20},
                {"f", ftFloat},
                {"b", ftBoolean},
                {"d", ftDate},
                {"t", ftTime},
                {"dt", ftDateTime},
                {"vb", ftVarBytes, 8},
                {"memo", ftMemo},
                {"blob", ftBlob},
                {"big", ftLargeint}});
  D.AddRow({Variant(1)});
  D.Open();
  auto M = Watched(&D);
  // The cases run in order on the same row, so the last one clears the 0.125 stored earlier in
  // column 2. Two dates lie before day zero, 1899-12-30: 1899-12-29 is -1, and 1800-01-02 is
  // -36521. For negative values the fraction still counts forward from midnight, so 06:00 is
  // subtracted as a quarter day, giving -36521.25 and not -36520.75.
  struct Case {
    int Column;
    QVariant Value;
    Variant Stored;
  } Cases[] = {
      {0, QVariant(42), Variant(42)},
      {0, QVariant(QStringLiteral("17")), Variant(17)},
      {1,
       QVariant(QString::fromUtf8("na\xC3\xAF"
                                  "ve \xE2\x82\xAC")),
       Variant("na\xEFve \x80")},
      {2, QVariant(0.125), Variant(0.125)},
      {3, QVariant(true), Variant(true)},
      {4, QVariant(QDate(1899, 12, 29)), Variant::FromDate(EncodeDate(1899, 12, 29))},
      {5, QVariant(QTime(23, 59, 58, 5)), Variant::FromDate(EncodeTime(23, 59, 58, 5))},
      {6, QVariant(QDateTime(QDate(1800, 1, 2), QTime(6, 0), Qt::UTC)),
       Variant::FromDate(EncodeDate(1800, 1, 2) - 0.25)},
      {7, QVariant(QByteArray("\x00\x01", 2)), Variant(std::string("\x00\x01", 2))},
      {8, QVariant(QStringLiteral("memo text")), Variant("memo text")},
      {9, QVariant(QByteArray("\x00\xFE", 2)), Variant(std::string("\x00\xFE", 2))},
      {10, QVariant(qlonglong(-5000000000LL)), Variant::FromInt64(-5000000000LL)},
      {2, QVariant(), Null()},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Column);
    ASSERT_TRUE(M->setData(M->index(0, C.Column), C.Value)) << M->LastError().toStdString();
    Variant Got = D.StoredValue(0, C.Column);
    // Date plus time passes through floating-point sums, so it gets a tolerance; 1e-9 of a day is
    // about 0.09 milliseconds, finer than the milliseconds a QTime holds.
    if (C.Column == 6) {
      EXPECT_NEAR(Got.AsDouble(), C.Stored.AsDouble(), 1e-9);
    } else {
      EXPECT_EQ(Got, C.Stored) << Got;
    }
    // setData on an existing record posts at once, so no edit may be left open for the next case
    // to run into.
    EXPECT_EQ(D.GetState(), dsBrowse);
    QVariant Back = M->index(0, C.Column).data(Qt::EditRole);
    // String inputs are left out because "17" written to the integer column comes back as a
    // number, and the NULL case because it has no value to compare. Those cases rest on the stored
    // value checked above.
    if (C.Value.isValid() && C.Value.typeId() != QMetaType::QString) {
      EXPECT_EQ(Back, C.Value);
    }
  }
}

TEST_F(ModelTest, ReadingABlockLeavesTheDatasetWhereItWasAndNeverWalksFromTheStart) {
  auto D = NumberedDataSet(100000);
  D->Open();
  D->MoveBy(41);  // record 42
  auto M = Watched(D.get());
  ASSERT_TRUE(M->IsSequenced());
  ASSERT_EQ(M->rowCount(), 100000);
  // GetRecordCalls counts the records fetched from the store, which makes it the measure of how
  // much a read costs.
  int Before = D->GetRecordCalls;
  EXPECT_EQ(Text(*M, 99999, 1), "name99999");
  EXPECT_EQ(M->index(99990, 2).data().toInt(), 999900);
  // One block read: its records, and one record each to go there and back.
  EXPECT_LT(D->GetRecordCalls - Before, 128 + 8);
  Before = D->GetRecordCalls;
  // 99968 is 781 * 128, so these are the 32 rows of the last block, the one that the read of row
  // 99999 has already brought in.
  for (int Row = 99968; Row < 100000; ++Row)
    for (int Col = 0; Col < 3; ++Col) (void)M->index(Row, Col).data();
  EXPECT_EQ(D->GetRecordCalls, Before) << "a page inside the block held reads nothing";
  EXPECT_EQ(Text(*M, 50000, 1), "name50000");
  EXPECT_EQ(Text(*M, 0, 1), "name0");
  // The reads above jumped to the end, the middle and the start, yet the dataset must still stand
  // on record 42, with neither end flag set and its buffer count back at 1.
  EXPECT_EQ(D->GetRecNo(), 42);
  EXPECT_FALSE(D->GetEof());
  EXPECT_FALSE(D->GetBof());
  EXPECT_EQ(D->GetBufferCount(), 1);
  ProcessEvents();

  // Eof and Bof are put back too.
  D->Last();
  // Next on the last record is what makes Eof certain. The record number alone would not show the
  // loss of the flag, since it is 100000 with or without it.
  D->Next();
  ASSERT_TRUE(D->GetEof());
  M->SetBlockSize(64);
  EXPECT_EQ(Text(*M, 300, 0), "300");
  EXPECT_TRUE(D->GetEof());
  EXPECT_EQ(D->GetRecNo(), 100000);
  // The same check at the other end: First sets Bof, and the read of row 700 must not clear it.
  D->First();
  EXPECT_EQ(Text(*M, 700, 0), "700");
  EXPECT_TRUE(D->GetBof());
}

TEST_F(ModelTest, RowsOfADatasetThatIsNotSequencedArriveThroughFetchMore) {
  auto D = NumberedDataSet<TUnsequencedMemDataSet>(300);
  D->Open();
  auto M = Watched(D.get(), 128);
  ASSERT_FALSE(M->IsSequenced());
  // The tester may already have fetched: count what is there.
  while (M->canFetchMore(QModelIndex())) M->fetchMore(QModelIndex());
  EXPECT_EQ(M->rowCount(), 300);
  // These are the first and last rows of each block: 0 to 127, 128 to 255, and the short one from
  // 256 to 299. An error of one row at a boundary would show here.
  for (int Row : {0, 127, 128, 255, 256, 299}) EXPECT_EQ(Text(*M, Row, 1), QString("name%1").arg(Row)) << Row;
  EXPECT_FALSE(M->canFetchMore(QModelIndex()));
  EXPECT_EQ(D->GetRecNo(), 1);

  // A fresh model on it fetches its first block by itself.
  TQuorDatasetModel Fresh(D.get());
  EXPECT_EQ(Fresh.rowCount(), 0);
  ProcessEvents();
  EXPECT_EQ(Fresh.rowCount(), 128);
  EXPECT_TRUE(Fresh.canFetchMore(QModelIndex()));

  // Rows deleted in code: rereading finds the shorter result.
  D->DisableControls();
  D->Last();
  for (int i = 0; i < 50; ++i) D->Delete();
  D->EnableControls();
  EXPECT_EQ(Text(*M, 200, 1), "name200");
  // Row 260 no longer exists in the dataset, so it must give no value even before the events run;
  // the count is checked after them.
  EXPECT_FALSE(M->index(260, 1).data().isValid());
  ProcessEvents();
  EXPECT_EQ(M->rowCount(), 250);
}

TEST_F(ModelTest, SetDataEditsAndPostsTheRecord) {
  auto D = NumberedDataSet(500);
  D->Open();
  auto M = Watched(D.get());
  QSignalSpy Changed(M.get(), &TQuorDatasetModel::dataChanged);
  ASSERT_TRUE(M->setData(M->index(321, 1), QStringLiteral("renamed")));
  EXPECT_EQ(D->StoredValue(321, 1), Variant("renamed"));
  EXPECT_EQ(Text(*M, 321, 1), "renamed");
  EXPECT_EQ(D->GetState(), dsBrowse);
  EXPECT_EQ(D->GetRecNo(),
            322);  // the edited record becomes current, as in a grid
  EXPECT_GE(Changed.count(), 1);
  EXPECT_EQ(M->rowCount(), 500);
}

TEST_F(ModelTest, ARefusedEditLeavesTheModelUnchangedAndReportsTheMessage) {
  // Arrange prepares the refusal on a fresh dataset, and an empty Message means that any non-empty
  // text will do. The last case puts 30 characters into a field 20 wide.
  struct Case {
    const char *Name;
    int Column;
    QVariant Value;
    std::function<void(TMemDataSet &)> Arrange;
    std::string Message;
  } Cases[] = {
      {"changed record", 1, QVariant(QStringLiteral("x")),
       [](TMemDataSet &D) {
         D.OnInternalEdit = [] {
           DatabaseError(
               "Couldn't perform the edit because another user "
               "changed the record");
         };
       },
       "Couldn't perform the edit because another user changed the record"},
      {"read-only field", 1, QVariant(QStringLiteral("x")),
       [](TMemDataSet &D) { D.FieldByName("name")->SetReadOnly(true); }, "Field 'name' cannot be modified"},
      {"conversion", 2, QVariant(QStringLiteral("twelve")), [](TMemDataSet &) {},
       "'twelve' is not a valid integer value for field 'qty'"},
      {"failed post", 2, QVariant(5),
       [](TMemDataSet &D) { D.OnInternalPost = [] { DatabaseError("Column 'qty' violates a check constraint"); }; },
       "Column 'qty' violates a check constraint"},
      {"too long", 1, QVariant(QString(30, 'z')), [](TMemDataSet &) {}, ""},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    auto D = NumberedDataSet(20);
    D->Open();
    auto M = Watched(D.get());
    // The failure is arranged after the model is attached and before the old value is read, so
    // that setData is the step that meets it.
    C.Arrange(*D);
    QVariant Old = M->index(7, C.Column).data();
    QSignalSpy Errors(M.get(), &TQuorDatasetModel::errorOccurred);
    QSignalSpy Inserted(M.get(), &TQuorDatasetModel::rowsInserted), Removed(M.get(), &TQuorDatasetModel::rowsRemoved);
    EXPECT_FALSE(M->setData(M->index(7, C.Column), C.Value));
    ASSERT_EQ(Errors.count(), 1);
    if (!C.Message.empty()) {
      EXPECT_EQ(Errors.at(0).at(0).toString().toStdString(), C.Message);
    }
    EXPECT_FALSE(Errors.at(0).at(0).toString().isEmpty());
    EXPECT_EQ(M->index(7, C.Column).data(), Old);
    // Row 7 was filled with "name7" and 7 * 10 = 70, so the store is checked against the original
    // data as well as against what the model shows.
    EXPECT_EQ(D->StoredValue(7, C.Column), C.Column == 1 ? Variant("name7") : Variant(70));
    EXPECT_EQ(M->rowCount(), 20);
    EXPECT_EQ(Inserted.count() + Removed.count(), 0);
    // A refused edit of an existing record is given up altogether, even when the post is what
    // failed. A new record is treated differently: it stays pending after a refused submit.
    EXPECT_EQ(D->GetState(), dsBrowse);
    // The model ends with this turn of the loop while the fixture's tester would live on, so the
    // tester is dropped first.
    Tester.reset();
  }
}

TEST_F(ModelTest, InsertRowsStartsARecordThatSubmitPostsAndRevertCancels) {
  auto D = NumberedDataSet(10);
  D->Open();
  auto M = Watched(D.get());
  QSignalSpy Inserted(M.get(), &TQuorDatasetModel::rowsInserted);
  // The new record takes row 3 and pushes the old row 3 to 4 in the model, while the store keeps
  // its 10 rows until submit.
  ASSERT_TRUE(M->insertRows(3, 1));
  EXPECT_EQ(Inserted.count(), 1);
  EXPECT_EQ(M->rowCount(), 11);
  EXPECT_EQ(M->PendingRow(), 3);
  EXPECT_EQ(D->GetState(), dsInsert);
  EXPECT_EQ(M->headerData(3, Qt::Vertical).toString(), "*");
  EXPECT_FALSE(M->insertRows(0, 1)) << "one new record at a time";
  // On the pending row setData fills in the field without posting, unlike on an existing row, so
  // several cells can be set before submit.
  ASSERT_TRUE(M->setData(M->index(3, 0), 100));
  ASSERT_TRUE(M->setData(M->index(3, 1), QStringLiteral("new one")));
  EXPECT_EQ(Text(*M, 3, 1), "new one");
  EXPECT_EQ(Text(*M, 4, 1), "name3");
  EXPECT_EQ(D->RowCountStored(), 10) << "nothing posted before submit";
  ASSERT_TRUE(M->submit());
  EXPECT_EQ(D->GetState(), dsBrowse);
  EXPECT_EQ(D->RowCountStored(), 11);
  EXPECT_EQ(D->StoredValue(3, 1), Variant("new one"));
  EXPECT_EQ(M->rowCount(), 11);
  EXPECT_EQ(M->PendingRow(), -1);
  EXPECT_EQ(Text(*M, 3, 1), "new one");
  EXPECT_EQ(Text(*M, 4, 1), "name3");

  // Appending at the end, then thinking better of it.
  QSignalSpy Removed(M.get(), &TQuorDatasetModel::rowsRemoved);
  // A row equal to the current count, here 11, asks for an append.
  ASSERT_TRUE(M->insertRows(11, 1));
  EXPECT_EQ(M->rowCount(), 12);
  ASSERT_TRUE(M->setData(M->index(11, 1), QStringLiteral("maybe")));
  M->revert();
  EXPECT_EQ(Removed.count(), 1);
  EXPECT_EQ(M->rowCount(), 11);
  EXPECT_EQ(D->RowCountStored(), 11);
  EXPECT_EQ(D->GetState(), dsBrowse);

  // A pending record is posted when another row is edited.
  ASSERT_TRUE(M->insertRows(0, 1));
  ASSERT_TRUE(M->setData(M->index(0, 1), QStringLiteral("first")));
  // Row 5 is counted with the pending row 0 included. Posting that record makes it stored row 0,
  // so 5 means the same record before and after.
  ASSERT_TRUE(M->setData(M->index(5, 1), QStringLiteral("edited")));
  EXPECT_EQ(D->RowCountStored(), 12);
  EXPECT_EQ(D->StoredValue(0, 1), Variant("first"));
  EXPECT_EQ(D->StoredValue(5, 1), Variant("edited"));
  EXPECT_EQ(M->rowCount(), 12);

  // A refused submit keeps the pending record.
  D->OnInternalPost = [] { DatabaseError("Primary key for table 't' is not unique"); };
  ASSERT_TRUE(M->insertRows(2, 1));
  QSignalSpy Errors(M.get(), &TQuorDatasetModel::errorOccurred);
  ASSERT_TRUE(M->setData(M->index(2, 1), QStringLiteral("dup")));
  EXPECT_FALSE(M->submit());
  ASSERT_EQ(Errors.count(), 1);
  EXPECT_EQ(Errors.at(0).at(0).toString(), "Primary key for table 't' is not unique");
  EXPECT_EQ(M->PendingRow(), 2);
  EXPECT_EQ(M->rowCount(), 13);
  EXPECT_EQ(D->GetState(), dsInsert);
  ASSERT_TRUE(M->removeRows(2, 1)) << "removing the pending row cancels it";
  EXPECT_EQ(M->rowCount(), 12);
  EXPECT_EQ(D->GetState(), dsBrowse);
}

TEST_F(ModelTest, RemoveRowsDeletesTheRecords) {
  auto D = NumberedDataSet(300);
  D->Open();
  auto M = Watched(D.get());
  QSignalSpy Removed(M.get(), &TQuorDatasetModel::rowsRemoved);
  // Rows 126 to 129 lie on both sides of the boundary at 128. They go one record at a time, hence
  // four rowsRemoved signals and not one for the range, and the old row 130 moves up to 126.
  ASSERT_TRUE(M->removeRows(126, 4));  // across a block boundary
  EXPECT_EQ(Removed.count(), 4);
  EXPECT_EQ(M->rowCount(), 296);
  EXPECT_EQ(D->RowCountStored(), 296);
  EXPECT_EQ(Text(*M, 125, 1), "name125");
  EXPECT_EQ(Text(*M, 126, 1), "name130");
  EXPECT_EQ(D->StoredValue(126, 1), Variant("name130"));

  QSignalSpy Errors(M.get(), &TQuorDatasetModel::errorOccurred);
  // The refusal comes from the dataset's delete itself, so the model must not have taken the row
  // away beforehand.
  D->OnInternalDelete = [] { DatabaseError("Foreign key 'fk' is violated"); };
  EXPECT_FALSE(M->removeRows(0, 1));
  ASSERT_EQ(Errors.count(), 1);
  EXPECT_EQ(Errors.at(0).at(0).toString(), "Foreign key 'fk' is violated");
  EXPECT_EQ(M->rowCount(), 296);
  EXPECT_EQ(Text(*M, 0, 1), "name0");
}

TEST_F(ModelTest, ChangesMadeInCodeReachTheModelAsSignals) {
  auto D = NumberedDataSet(50);
  D->Open();
  auto M = Watched(D.get(), 16);
  // This read makes the model hold the block of 16 with rows 16 to 31, so the changes below meet
  // rows already read.
  EXPECT_EQ(Text(*M, 20, 1), "name20");
  QSignalSpy Changed(M.get(), &TQuorDatasetModel::dataChanged);
  QSignalSpy Inserted(M.get(), &TQuorDatasetModel::rowsInserted);
  QSignalSpy Removed(M.get(), &TQuorDatasetModel::rowsRemoved);
  QSignalSpy Reset(M.get(), &TQuorDatasetModel::modelReset);
  QSignalSpy Current(M.get(), &TQuorDatasetModel::currentRowChanged);

  // Scrolling.
  D->MoveBy(20);
  ProcessEvents();
  ASSERT_GE(Current.count(), 1);
  EXPECT_EQ(Current.last().at(0).toInt(), 20);
  EXPECT_EQ(M->CurrentRow(), 20);

  // An edit posted in code: the live value while editing, the stored one after.
  D->Edit();
  D->FieldByName("name")->SetAsString("live");
  // The record is not posted yet, so the text has to come from the dataset's edit buffer and not
  // from the block read earlier.
  EXPECT_EQ(Text(*M, 20, 1), "live");
  EXPECT_GE(Changed.count(), 1);
  D->Post();
  EXPECT_EQ(Text(*M, 20, 1), "live");

  // A post from elsewhere (straight into the store), seen after a refresh.
  D->SetStoredValue(30, 1, Variant("elsewhere"));
  Changed.clear();
  D->Refresh();
  EXPECT_GE(Changed.count(), 1);
  EXPECT_EQ(Text(*M, 30, 1), "elsewhere");

  // Insert in code puts a row before the current record; cancel takes it away.
  D->Insert();
  ASSERT_EQ(Inserted.count(), 1);
  // The arguments of rowsInserted and rowsRemoved are parent, first and last, so at(1) is the
  // first row affected.
  EXPECT_EQ(Inserted.last().at(1).toInt(), 20);
  EXPECT_EQ(M->PendingRow(), 20);
  EXPECT_EQ(M->rowCount(), 51);
  D->Cancel();
  ASSERT_EQ(Removed.count(), 1);
  EXPECT_EQ(Removed.last().at(1).toInt(), 20);
  EXPECT_EQ(M->rowCount(), 50);

  // Append in code, posted.
  Inserted.clear();
  // Append puts the new record after the last of the 50 rows, wherever the current record is, so
  // it is announced as row 50.
  D->Append();
  ASSERT_EQ(Inserted.count(), 1);
  EXPECT_EQ(Inserted.last().at(1).toInt(), 50);
  D->FieldByName("name")->SetAsString("appended");
  D->Post();
  EXPECT_EQ(M->rowCount(), 51);
  EXPECT_EQ(Text(*M, 50, 1), "appended");

  // Delete in code.
  D->First();
  D->Delete();
  EXPECT_EQ(M->rowCount(), 50);
  EXPECT_EQ(Text(*M, 0, 1), "name1");

  // Close and reopen.
  Reset.clear();
  // Closing takes the columns away too, so it is announced as a reset and not as removed rows;
  // opening again is the second reset.
  D->Close();
  EXPECT_EQ(Reset.count(), 1);
  EXPECT_EQ(M->rowCount(), 0);
  EXPECT_EQ(M->columnCount(), 0);
  D->Open();
  EXPECT_EQ(Reset.count(), 2);
  EXPECT_EQ(M->rowCount(), 50);
  EXPECT_EQ(M->columnCount(), 3);
  // 50 rows, one appended and one deleted, make 50 again, with the appended record last at row 49.
  EXPECT_EQ(Text(*M, 49, 1), "appended");

  // The dataset goes away under the model.
  D.reset();
  EXPECT_EQ(M->rowCount(), 0);
  EXPECT_EQ(M->GetDataSet(), nullptr);
}

TEST_F(ModelTest, TwoModelsOnOneDatasetDoNotMakeEachOtherReread) {
  auto D = NumberedDataSet(1000);
  D->Open();
  TQuorDatasetModel A(D.get()), B(D.get());
  QSignalSpy ChangedA(&A, &TQuorDatasetModel::dataChanged), ChangedB(&B, &TQuorDatasetModel::dataChanged);
  // Both models read through the dataset's single current record, so each read moves it for the
  // other as well. Those moves must not pass for changes, or each model would drop its block and
  // read again in turn.
  EXPECT_EQ(A.index(900, 1).data().toString(), "name900");
  EXPECT_EQ(B.index(500, 1).data().toString(), "name500");
  ProcessEvents();
  EXPECT_EQ(ChangedA.count(), 0);
  EXPECT_EQ(ChangedB.count(), 0);
  // A change in code reaches both.
  D->Refresh();
  // Exactly one signal for each model: the refresh is neither missed nor passed back and forth
  // between them.
  EXPECT_EQ(ChangedA.count(), 1);
  EXPECT_EQ(ChangedB.count(), 1);
}

TEST_F(ModelTest, AReadErrorIsReportedOnceAndLeavesTheCellsEmpty) {
  auto D = NumberedDataSet(400);
  D->Open();
  auto M = Watched(D.get());
  D->FailAtRow = 300;
  QSignalSpy Errors(M.get(), &TQuorDatasetModel::errorOccurred);
  // Row 300 alone fails, but it shares the block from 256 to 383 with all the rows asked for, so
  // the whole block stays empty. The 64 reads must not bring 64 messages.
  for (int Row = 256; Row < 320; ++Row) EXPECT_FALSE(M->index(Row, 1).data().isValid());
  ProcessEvents();
  ASSERT_EQ(Errors.count(), 1);
  EXPECT_EQ(Errors.at(0).at(0).toString(), "Row 300 cannot be read");
  // The failure comes in the middle of a block, and the dataset must be put back on its record
  // even then.
  EXPECT_EQ(D->GetRecNo(), 1);
  D->FailAtRow = -1;
  // Lifting the failure is followed by a refresh, which makes the model read the failed block
  // again.
  D->Refresh();
  EXPECT_EQ(M->index(300, 1).data().toString(), "name300");
}

}  // namespace
