// The statement core over the in-memory driver: prepare/open/close state, host-variable typing,
// the block-fetch buffers, the session link, automatic commit and the failure messages.
#include <gtest/gtest.h>

#include <memory>

#include "host/Streaming.h"
#include "test_sql_driver.h"

namespace qortest {
namespace {

// Each test starts with a session and one attached statement over a small in-memory result of two
// columns and seven rows. A test calls the public methods of the statement and then looks at two
// things: its state and buffers, and the counters and call names the driver kept. The cursor side
// (Open, Prepare, fetching) and the statement side (Execute) have separate texts, variables and
// prepared flags, and several tests check that one leaves the other alone. The session supplies
// error recording, text conversion and the decision on automatic commits.
class SqlCore : public ::testing::Test {
 protected:
  void SetUp() override {
    Session = std::make_unique<TTestSession>();
    SQL = std::make_unique<TMemSQL>();
    SQL->SetSession(Session.get());
    SQL->Columns = {{"ID", qtInteger, 4}, {"NAME", qtString, 11}};
    // ID is the row index times ten and NAME is "n" plus the index, so row 5 holds 50 and "n5" and
    // a test can work out what it should find.
    for (int I = 0; I < 7; ++I) SQL->Rows.push_back({Variant(I * 10), Variant("n" + std::to_string(I))});
  }
  // The statement goes first, while the session it is linked to still exists. Tests that have
  // already reset one of them are fine, as a second reset does nothing.
  void TearDown() override {
    SQL.reset();
    Session.reset();
  }
  std::unique_ptr<TTestSession> Session;
  std::unique_ptr<TMemSQL> SQL;
};

TEST_F(SqlCore, OpenWithSameTextReopensWithoutPreparingAgain) {
  ASSERT_TRUE(SQL->Open("select a", {}, true));
  ASSERT_TRUE(SQL->Open("select a", {}, true));
  EXPECT_EQ(SQL->Prepares, 1);
  // The single Close comes from the second Open, which has to close the open cursor before it can
  // open it again.
  EXPECT_EQ(SQL->CountCalls("Close"), 1);
  ASSERT_TRUE(SQL->Open("select b", {}, true));
  EXPECT_EQ(SQL->Prepares, 2);
  EXPECT_EQ(SQL->Unprepares, 1);
  EXPECT_EQ(SQL->CursorSQL, "select b");
  EXPECT_TRUE(SQL->CursorOpened);
}

// A read can run on a cursor prepared for writing, so the fourth step prepares nothing. It does
// set ReadOnly, though, and that makes the fifth step prepare a third time even though the second
// had prepared for writing.
TEST_F(SqlCore, OpenWriteAfterOpenReadPreparesAgainButNotTheOtherWayRound) {
  struct Step {
    bool Write;
    int Prepares;
  };
  const Step Steps[] = {{false, 1}, {true, 2}, {true, 2}, {false, 2}, {true, 3}};
  for (const Step& S : Steps) {
    if (S.Write)
      EXPECT_TRUE(SQL->OpenWrite("select", {}));
    else
      EXPECT_TRUE(SQL->OpenRead("select", {}));
    EXPECT_EQ(SQL->Prepares, S.Prepares);
    EXPECT_EQ(SQL->ReadOnly, !S.Write);
  }
}

TEST_F(SqlCore, OpenReadOnEmptyResultReturnsFalseFiresNoAfterOpenAndLeavesCursorOpen) {
  SQL->Rows.clear();
  int AfterOpens = 0;
  SQL->AfterOpen = [&](host::TObject* Sender) {
    EXPECT_EQ(Sender, SQL.get());
    ++AfterOpens;
  };
  // False here means that there is no first row, not that opening failed. A caller that needs to
  // know the difference has to look at CursorOpened.
  EXPECT_FALSE(SQL->OpenRead("select", {}));
  EXPECT_EQ(AfterOpens, 0);
  EXPECT_TRUE(SQL->CursorOpened);
  SQL->Rows.push_back({Variant(1), Variant("x")});
  EXPECT_TRUE(SQL->OpenRead("select", {}));
  EXPECT_EQ(AfterOpens, 1);
  EXPECT_TRUE(SQL->Open("select", {}, true));
  EXPECT_EQ(AfterOpens, 2);
}

// A forward-only cursor gets its first row through FetchNext, a scrolling one through FetchFirst.
// Both end on row 0, as RecNo counts from zero.
TEST_F(SqlCore, FirstFetchFollowsUniDirectional) {
  for (bool Uni : {true, false}) {
    SQL->Calls.clear();
    SQL->SetUniDirectional(Uni);
    ASSERT_TRUE(SQL->OpenRead("select", {}));
    EXPECT_EQ(SQL->CountCalls("FetchNext"), Uni ? 1 : 0);
    EXPECT_EQ(SQL->CountCalls("FetchFirst"), Uni ? 0 : 1);
    EXPECT_EQ(SQL->RecNo, 0);
    EXPECT_EQ(SQL->GetFieldValue("NAME").AsString(), "n0");
  }
}

TEST_F(SqlCore, FailedPrepareMakesOpenReturnFalseWithoutOpening) {
  int AfterOpens = 0;
  SQL->AfterOpen = [&](host::TObject*) { ++AfterOpens; };
  EXPECT_FALSE(SQL->Open("fail", {Variant(1)}, true));
  EXPECT_FALSE(SQL->CursorPrepared);
  EXPECT_FALSE(SQL->CursorOpened);
  EXPECT_EQ(AfterOpens, 0);
  // The variables were typed before the prepare failed and keep their values.
  ASSERT_EQ(SQL->CursorVariables->GetCount(), 1);
  EXPECT_EQ(SQL->CursorVariables->GetItem(0)->FieldType, qtInteger);
}

// Calling these in the wrong state raises at once, unlike a failed prepare, which makes Open
// return false. The text is also kept in the session, with code 0 because no database call was
// made.
TEST_F(SqlCore, PreparedOperationsOnUnpreparedSidesRaiseAndRecordTheError) {
  struct Case {
    const char* What;
    std::function<void()> Call;
    int32_t Id;
  };
  const Case Cases[] = {
      {"OpenPrepared", [&] { SQL->OpenPrepared({}, true); }, QUOR_ERR_CURS_NOT_PREPARED},
      {"OpenReadPrepared", [&] { SQL->OpenReadPrepared({}); }, QUOR_ERR_CURS_NOT_PREPARED},
      {"OpenWritePrepared", [&] { SQL->OpenWritePrepared({}); }, QUOR_ERR_CURS_NOT_PREPARED},
      {"ExecutePrepared", [&] { SQL->ExecutePrepared({}); }, QUOR_ERR_STMT_NOT_PREPARED},
      {"MoveToFirst", [&] { SQL->MoveToFirst(); }, QUOR_ERR_CURS_NOT_OPENED},
      {"MoveToLast", [&] { SQL->MoveToLast(); }, QUOR_ERR_CURS_NOT_OPENED},
      {"MoveTo", [&] { SQL->MoveTo(2); }, QUOR_ERR_CURS_NOT_OPENED},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(MessageOf(C.Call), QorLoadStr(C.Id));
    EXPECT_EQ(Session->GetLastError(), QorLoadStr(C.Id));
    EXPECT_EQ(Session->GetLastErrorCode(), 0);
    EXPECT_FALSE(SQL->CursorOpened);
  }
  // The state is checked before the driver is reached, so none of the calls opened anything.
  EXPECT_EQ(SQL->CountCalls("OpenRead") + SQL->CountCalls("OpenWrite"), 0);
}

TEST_F(SqlCore, OpenPreparedReusesThePreparedCursorWhateverTheMode) {
  ASSERT_TRUE(SQL->PrepareOpen("select"));
  EXPECT_TRUE(SQL->OpenReadPrepared({}));
  EXPECT_TRUE(SQL->OpenWritePrepared({}));
  EXPECT_TRUE(SQL->OpenPrepared({}, true));
  EXPECT_EQ(SQL->Prepares, 1);
  // Three opens give two closes: the first finds the cursor closed, and the other two close what
  // the one before had opened. A change of mode does not prepare again here, as it does with
  // OpenWrite.
  EXPECT_EQ(SQL->CountCalls("Close"), 2);
}

TEST_F(SqlCore, MoveToOnClosedCursorLeavesTheFetchBlockUntouched) {
  ASSERT_TRUE(SQL->OpenRead("select", {}));
  SQL->Close();
  // Closing keeps the buffers, which belong to the prepared cursor, so the bytes can be compared.
  // MoveTo has to check for an open cursor before it clears the block.
  const std::vector<uint8_t> Before(SQL->FetchBuffer, SQL->FetchBuffer + SQL->FetchCount * SQL->RecordSize);
  EXPECT_THROW(SQL->MoveTo(1), EQuorException);
  EXPECT_EQ(std::vector<uint8_t>(SQL->FetchBuffer, SQL->FetchBuffer + SQL->FetchCount * SQL->RecordSize), Before);
}

TEST_F(SqlCore, MoveToOutsideTheResultClearsTheBlockAndReportsNoRow) {
  SQL->SetMaxFetchCount(3);
  ASSERT_TRUE(SQL->OpenRead("select", {}));
  // Valid rows are 0 to 6, so these are one before the start, one past the end and far beyond it.
  for (int32_t Target : {-1, 7, 100}) {
    SCOPED_TRACE(Target);
    EXPECT_FALSE(SQL->MoveTo(Target));
    for (int32_t R = 0; R < SQL->FetchCount; ++R)
      for (TQuorFieldDef* D : SQL->FieldDefs->GetList()) {
        // Every row of the block has to read as null and zero, or values from the previous block
        // could be taken for the missing row's. Row R starts at R times RecordSize, and the column
        // lies at its Offset within it.
        EXPECT_TRUE(SQL->GetNullIndicator(SQL->FetchIndicators + R * SQL->IndicatorSize, D->FieldNo));
        for (int32_t B = 0; B < D->Size; ++B) EXPECT_EQ(SQL->FetchBuffer[R * SQL->RecordSize + D->Offset + B], 0);
      }
  }
  // A miss does no lasting harm: the cursor is still open and the next valid target is fetched as
  // usual.
  EXPECT_TRUE(SQL->MoveTo(5));
  EXPECT_EQ(SQL->RecNo, 5);
  EXPECT_EQ(SQL->GetFieldValue(0).AsInteger(), 50);
}

// Walks the whole result forwards and back with several block sizes: every row lands in the
// block at the index the arithmetic says, and the current row is its copy.
TEST_F(SqlCore, BlockFetchWalksEveryRowWithEveryBlockSize) {
  for (int32_t Max : {1, 2, 3, 7, 25}) {
    SCOPED_TRACE(Max);
    SQL->SetMaxFetchCount(Max);
    // The walk back uses Last and Prev, and a new statement is forward-only by default.
    SQL->SetUniDirectional(false);
    // The text differs in each pass to force a new prepare. With the same text the cursor would be
    // reopened without preparing, and the block would not be allocated for the new size.
    ASSERT_TRUE(SQL->OpenRead("select " + std::to_string(Max), {}));
    EXPECT_EQ(SQL->AllocatedFetchCount, Max);
    // Starts at 1 because OpenRead has already fetched the first row.
    int32_t Seen = 1;
    do {
      EXPECT_EQ(SQL->RecNo, Seen - 1);
      // The position within the block is the row number modulo the block size. With a size of 3,
      // the fifth row has RecNo 4, index 1 and ID 40.
      EXPECT_EQ(SQL->FetchIndex, (Seen - 1) % Max);
      EXPECT_EQ(SQL->GetFieldValue("ID").AsInteger(), (Seen - 1) * 10);
      EXPECT_EQ(std::memcmp(SQL->RecordBuffer, SQL->FetchBuffer + SQL->FetchIndex * SQL->RecordSize, SQL->RecordSize),
                0);
    } while (SQL->Next() && ++Seen);
    EXPECT_EQ(Seen, 7);
    EXPECT_TRUE(SQL->Eof);
    ASSERT_TRUE(SQL->Last());
    // Last lands on row 6, so the first Prev must give row 5. After row 0 one more Prev fails and
    // sets Bof.
    for (int32_t Expect = 5; Expect >= 0; --Expect) {
      ASSERT_TRUE(SQL->Prev());
      EXPECT_EQ(SQL->RecNo, Expect);
      EXPECT_EQ(SQL->GetFieldValue("NAME").AsString(), "n" + std::to_string(Expect));
    }
    EXPECT_FALSE(SQL->Prev());
    EXPECT_TRUE(SQL->Bof);
  }
}

TEST_F(SqlCore, BuffersFollowTheDescribedLayoutAndGoAwayOnUnprepare) {
  SQL->SetMaxFetchCount(4);
  ASSERT_TRUE(SQL->PrepareOpen("select"));
  // 4 bytes for ID and 11 for NAME, packed without padding.
  EXPECT_EQ(SQL->RecordSize, 15);
  EXPECT_EQ(SQL->IndicatorSize, 4);
  EXPECT_EQ(SQL->AllocatedFetchCount, 4);
  for (uint8_t* P : {SQL->FetchBuffer, SQL->RecordBuffer, SQL->OldRecordBuffer, SQL->FetchIndicators, SQL->Indicators,
                     SQL->OldIndicators})
    EXPECT_NE(P, nullptr);
  SQL->UnprepareOpen();
  for (uint8_t* P : {SQL->FetchBuffer, SQL->RecordBuffer, SQL->OldRecordBuffer, SQL->FetchIndicators, SQL->Indicators,
                     SQL->OldIndicators})
    EXPECT_EQ(P, nullptr);
  EXPECT_EQ(SQL->RecordSize, 0);
  EXPECT_EQ(SQL->IndicatorSize, 0);
  EXPECT_EQ(SQL->AllocatedFetchCount, 0);
  // The fetch count is a setting and survives the unprepare; the number of rows actually allocated
  // goes back to 0.
  EXPECT_EQ(SQL->FetchCount, 4);
  EXPECT_EQ(SQL->FieldDefs->GetCount(), 0);
  EXPECT_FALSE(SQL->CursorPrepared);
}

// With 15 bytes per record the block of five rows has 75 bytes. A count of 2 clears bytes 0 to 29
// and leaves byte 30 at 0xAB. A count of 50 would mean 750 bytes, so clearing has to stop at the
// allocated 75.
TEST_F(SqlCore, LoweredFetchCountClearsOnlyItsRowsAndARaisedOneStaysInsideTheBlock) {
  SQL->SetMaxFetchCount(5);
  ASSERT_TRUE(SQL->OpenRead("select", {}));
  std::memset(SQL->FetchBuffer, 0xAB, 5 * SQL->RecordSize);
  SQL->FetchCount = 2;
  SQL->MoveToFirst();
  EXPECT_EQ(SQL->FetchBuffer[2 * SQL->RecordSize - 1], 0);
  EXPECT_EQ(SQL->FetchBuffer[2 * SQL->RecordSize], 0xAB);
  SQL->FetchCount = 50;  // a driver going wrong: nothing beyond the allocated rows is touched
  SQL->MoveToFirst();
  EXPECT_EQ(SQL->FetchBuffer[5 * SQL->RecordSize - 1], 0);
}

TEST_F(SqlCore, DuplicateColumnNamesAreNumbered) {
  SQL->Columns = {{"ID", qtInteger, 4}, {"id", qtInteger, 4}, {"ID", qtInteger, 4}, {"ID_1", qtInteger, 4}};
  SQL->Rows.clear();
  ASSERT_TRUE(SQL->PrepareOpen("select"));
  std::vector<std::string> Names;
  for (int32_t I = 0; I < SQL->GetFieldCount(); ++I) Names.push_back(SQL->GetFieldName(I));
  // Names are compared without regard to case, and each keeps its own spelling. The third column
  // tries ID_1, which the second already holds as id_1, and becomes ID_2. The fourth is called
  // ID_1 from the start, collides with the same name and becomes ID_1_1.
  EXPECT_EQ(Names, (std::vector<std::string>{"ID", "id_1", "ID_2", "ID_1_1"}));
  EXPECT_EQ(SQL->FieldDefs->GetItem(3)->Offset, 12);
}

// The fetch count accepts 1 to 1000 and the blob size 0 to 32763, both ends included. Other values
// are ignored without an error, so the caller has to read the setting back to notice.
TEST_F(SqlCore, SettingsOutsideTheirRangeKeepThePreviousValue) {
  SQL->SetMaxFetchCount(40);
  for (int32_t V : {0, -1, 1001}) SQL->SetMaxFetchCount(V);
  EXPECT_EQ(SQL->GetMaxFetchCount(), 40);
  SQL->SetMaxFetchCount(1000);
  EXPECT_EQ(SQL->GetMaxFetchCount(), 1000);
  SQL->SetBlobSize(32763);
  for (int32_t V : {32764, -1}) SQL->SetBlobSize(V);
  EXPECT_EQ(SQL->GetBlobSize(), 32763);
  SQL->SetBlobSize(0);
  EXPECT_EQ(SQL->GetBlobSize(), 0);
}

TEST_F(SqlCore, DefaultsOfANewStatement) {
  TMemSQL Fresh;
  EXPECT_TRUE(Fresh.GetUniDirectional());
  EXPECT_FALSE(Fresh.GetWantExceptions());
  EXPECT_EQ(Fresh.GetMaxFetchCount(), 25);
  EXPECT_EQ(Fresh.GetSessionObject(), nullptr);
  EXPECT_NE(Fresh.BlobManager, nullptr);
  EXPECT_EQ(Fresh.BlobManager->SQL, &Fresh);
}

// ---- Host variables. ------------------------------------------------------------------------------

TEST_F(SqlCore, HostVariableTypeAndLengthFollowTheValueKind) {
  // Strings of up to 20 characters share the length 21, which lets short texts of different
  // lengths reuse one variable; longer ones become memos of their own length. Byte arrays change
  // from binary to blob above 10 bytes. An int64 too wide for the 4-byte integer travels as a
  // string.
  struct Case {
    const char* What;
    Variant Value;
    TQuorFieldTypes Type;
    int32_t Length;
  };
  const Case Cases[] = {
      {"smallint", Variant::FromSmallint(3), qtInteger, 4},
      {"integer", Variant(7), qtInteger, 4},
      {"byte", Variant::FromByte(200), qtInteger, 4},
      {"small int64", Variant::FromInt64(-5), qtInteger, 4},
      {"wide int64", Variant::FromInt64(int64_t(1) << 40), qtString, 21},
      {"single", Variant(1.5f), qtFloat, 8},
      {"double", Variant(2.5), qtFloat, 8},
      {"currency", Variant(host::Currency::FromScaled(12345)), qtCurrency, 8},
      {"date", Variant::FromDate(40000.5), qtDateTime, 8},
      {"string", Variant("abc"), qtString, 21},
      {"olestr", Variant::FromOleStr("abc"), qtString, 21},
      {"string of 20", Variant(std::string(20, 'x')), qtString, 21},
      {"string of 21", Variant(std::string(21, 'x')), qtMemo, 21},
      {"long string", Variant(std::string(500, 'x')), qtMemo, 500},
      {"boolean", Variant(true), qtBoolean, 2},
      {"bytes", host::VarByteArrayOf("0123456789", 10), qtBinary, 10},
      {"long bytes", host::VarByteArrayOf("0123456789A", 11), qtBlob, 11},
      {"null", host::Null(), qtUnknown, 0},
      {"empty", Variant(), qtUnknown, 0},
      {"array of variants", host::VarArrayOf({Variant(1)}), qtUnknown, 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // A value no case expects, so a path that forgets to set the length is noticed, also for null
    // and empty values where 0 is expected.
    int32_t Length = -99;
    EXPECT_EQ(SQL->InternalGetVariableTypeAndLength(C.Value, Length), C.Type);
    EXPECT_EQ(Length, C.Length);
  }
}

TEST_F(SqlCore, ValueListsBecomeOneVariantOrNoVariables) {
  const Variant Pair = SQL->InternalCheckVarValues({Variant(5), Variant("x")});
  // When the first value is an array it is taken as the whole list, and the 9 after it is ignored.
  const Variant Wrapped = SQL->InternalCheckVarValues({host::VarArrayOf({Variant(5), Variant("x")}), Variant(9)});
  EXPECT_TRUE(Pair == Wrapped);
  EXPECT_EQ(Pair.ArrayCount(), 2);
  for (const TQuorValues& None : {TQuorValues{}, TQuorValues{host::Null()}, TQuorValues{Variant()}})
    EXPECT_TRUE(SQL->InternalCheckVarValues(None).IsNull());
  // One null means no variables, but two nulls are a list of two values.
  EXPECT_EQ(SQL->InternalCheckVarValues({host::Null(), host::Null()}).ArrayCount(), 2);
}

TEST_F(SqlCore, ListOfValuesAndOneArrayOfThemGiveTheSameVariables) {
  for (const TQuorValues& Values :
       {TQuorValues{Variant(5), Variant("x")}, TQuorValues{host::VarArrayOf({Variant(5), Variant("x")})}}) {
    // The second pass runs the same statement with the same shape, so the recorded executions are
    // cleared to leave a single one to check.
    SQL->Executed.clear();
    ASSERT_TRUE(SQL->Execute("update", Values));
    ASSERT_EQ(SQL->StatementVariables->GetCount(), 2);
    EXPECT_EQ(SQL->StatementVariables->GetItem(0)->FieldType, qtInteger);
    EXPECT_EQ(SQL->StatementVariables->GetItem(1)->FieldType, qtString);
    EXPECT_EQ(SQL->StatementVariables->GetItem(1)->Offset, 4);
    // The integer takes bytes 0 to 3 and the short string the 21 bytes from offset 4, which makes
    // 25.
    EXPECT_EQ(SQL->StatementVariables->GetBufSize(), 25);
    ASSERT_EQ(SQL->Executed.size(), 1u);
    EXPECT_EQ(SQL->Executed[0][0].AsInteger(), 5);
    EXPECT_EQ(SQL->Executed[0][1].AsString(), "x");
  }
}

TEST_F(SqlCore, SingleNullValueMeansNoHostVariables) {
  ASSERT_TRUE(SQL->Execute("update", {host::Null()}));
  EXPECT_EQ(SQL->StatementVariables->GetCount(), 0);
  EXPECT_EQ(SQL->Executed.back().size(), 0u);
}

// Binding again is needed when a type changes or a value no longer fits, and the driver's count
// shows when it happened. Steps three and four both pass 30 characters and still bind twice, as
// memos are not written in place.
TEST_F(SqlCore, ValuesOfTheSameShapeReuseTheBoundVariables) {
  struct Step {
    TQuorValues Values;
    int Binds;
    TQuorFieldTypes SecondType;
  };
  const Step Steps[] = {
      {{Variant(1), Variant("short")}, 1, qtString},
      {{Variant(2), Variant("other")}, 1, qtString},             // same shape: written in place
      {{Variant(3), Variant(std::string(30, 'y'))}, 2, qtMemo},  // grew beyond the driver's length
      {{Variant(4), Variant(std::string(30, 'z'))}, 3, qtMemo},  // long values bind every time
      {{Variant(5), Variant("short")}, 4, qtString},
      {{Variant(6.5), Variant("short")}, 5, qtString},  // another type
  };
  for (const Step& S : Steps) {
    ASSERT_TRUE(SQL->Execute("update t", S.Values));
    EXPECT_EQ(SQL->ExecBinds, S.Binds);
    EXPECT_EQ(SQL->StatementVariables->GetItem(1)->FieldType, S.SecondType);
    EXPECT_TRUE(SQL->Executed.back()[1] == S.Values[1]);
  }
  EXPECT_EQ(SQL->Executes, 6);
  // The execute side has its own prepared state; six executions never touched the cursor side.
  EXPECT_EQ(SQL->CountCalls("PrepareOpen"), 0);
}

TEST_F(SqlCore, NeedNewVariablesUnlessEveryElementMatches) {
  // Binds an integer and a short string as the shape the cases are compared with. The text "bb"
  // still matches because its length is also 21.
  SQL->InternalSetVariables(host::VarArrayOf({Variant(1), Variant("a")}), SQL->StatementVariables.get());
  struct Case {
    const char* What;
    Variant Values;
    bool Need;
  };
  const Case Cases[] = {
      {"same shape", host::VarArrayOf({Variant(9), Variant("bb")}), false},
      {"fewer", host::VarArrayOf({Variant(9)}), true},
      {"more", host::VarArrayOf({Variant(9), Variant("bb"), Variant(1)}), true},
      {"other type", host::VarArrayOf({Variant(9.5), Variant("bb")}), true},
      {"not an array", Variant(9), true},
      {"null", host::Null(), true},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(SQL->InternalNeedNewVariables(C.Values, SQL->StatementVariables.get()), C.Need);
  }
}

TEST_F(SqlCore, ExecuteWithNewTextUnpreparesAndTemporaryNamesReachTheDriver) {
  ASSERT_TRUE(SQL->Execute("call p(?)", {Variant(std::string(40, 'm'))}));
  // A text of 40 characters is over the limit of 20, so it is bound as a memo, and this is the
  // name the driver receives for it. The next text has no such value and must not inherit the
  // name.
  EXPECT_EQ(SQL->TempNames, (std::vector<std::string>{"blobparam0"}));
  EXPECT_EQ(SQL->StatementSQL, "call p(?)");
  ASSERT_TRUE(SQL->Execute("call q()", {}));
  EXPECT_EQ(SQL->StatementSQL, "call q()");
  EXPECT_TRUE(SQL->TempNames.empty());
  EXPECT_EQ(SQL->GetRowsProcessed(), 0);
  ASSERT_TRUE(SQL->PrepareExecute("call r(?)"));
  EXPECT_TRUE(SQL->ExecutePrepared({Variant(1)}));
  EXPECT_EQ(SQL->GetRowsProcessed(), 1);
}

TEST_F(SqlCore, GetOutVarPrefersOutputVariablesAndRaisesForUnknownNames) {
  SQL->OutColumns = {{"R", qtInteger, 4}, {"S", qtString, 9}};
  SQL->OutValues = {Variant(42), Variant("out")};
  ASSERT_TRUE(SQL->Execute("call p(?, ?)", {Variant(7), Variant("in")}));
  // The input variables are named by hand to create a clash: R now exists as an input holding 7
  // and as an output holding 42. The output wins, the search ignores case, and IN2 is found among
  // the inputs because no output has that name.
  SQL->StatementVariables->GetItem(0)->Name = "R";
  SQL->StatementVariables->GetItem(1)->Name = "IN2";
  struct Case {
    Variant Name;
    Variant Expect;
  };
  const Case Cases[] = {{Variant("r"), Variant(42)},
                        {Variant(1), Variant("out")},
                        {Variant("in2"), Variant("in")},
                        {Variant("S"), Variant("out")}};
  for (const Case& C : Cases) {
    Variant Value;
    SQL->GetOutVar(C.Name, Value);
    EXPECT_TRUE(Value == C.Expect) << host::VarToStr(C.Name);
  }
  // Starts with a real value so that the check after the failed lookup proves it was reset to
  // null.
  Variant Value = Variant(1);
  EXPECT_EQ(MessageOf([&] { SQL->GetOutVar("nope", Value); }), "Host variable \"nope\" not found");
  EXPECT_TRUE(Value.IsNull());
  // An index out of range gives the same message, with the number in the place of the name.
  EXPECT_EQ(MessageOf([&] { SQL->GetOutVar(Variant(5), Value); }), "Host variable \"5\" not found");
}

TEST_F(SqlCore, OutputBufferIsClearedBeforeEachExecution) {
  SQL->OutColumns = {{"R", qtInteger, 4}};
  SQL->OutValues = {Variant(42)};
  ASSERT_TRUE(SQL->Execute("call p(?)", {Variant(1)}));
  SQL->OutValues.clear();
  ASSERT_TRUE(SQL->Execute("call p(?)", {Variant(2)}));
  // The variables were not bound again, so both runs share one output buffer. The second run
  // delivers nothing, and without clearing the buffer the 42 of the first would be read as its
  // result.
  EXPECT_EQ(SQL->ExecBinds, 1);
  Variant Value;
  SQL->GetOutVar("R", Value);
  EXPECT_EQ(Value.AsInteger(), 0);
}

// ---- Session link, conversion and automatic commit. -------------------------------------------------

TEST_F(SqlCore, StatementWithoutSessionRaisesTheSessionMessageUnlessDesigned) {
  SQL->SetSession(nullptr);
  EXPECT_EQ(MessageOf([&] { SQL->Open("select", {}, true); }), QorLoadStr(QUOR_ERR_SESS_NIL));
  EXPECT_EQ(MessageOf([&] { SQL->GetSession(); }), QorLoadStr(QUOR_ERR_SESS_NIL));
  // In the designer a missing session is allowed, and GetSession returns null instead of raising.
  // Code that calls it has to expect null in that state.
  SQL->SetDesigning(true);
  EXPECT_EQ(SQL->GetSession(), nullptr);
  // In the designer the statement still reports its own errors, with nothing to record them in.
  EXPECT_EQ(MessageOf([&] { SQL->OpenPrepared({}, true); }), QorLoadStr(QUOR_ERR_CURS_NOT_PREPARED));
  EXPECT_EQ(SQL->GetLastError(), "");
  EXPECT_EQ(SQL->GetLastErrorCode(), 0);
  EXPECT_FALSE(SQL->Check(nullptr, 0, 0, false));
  EXPECT_TRUE(SQL->Open("select", {}, true));
  SQL->Close();  // the automatic commit has no session to ask
}

TEST_F(SqlCore, DestroyedSessionLeavesTheStatementWithoutSession) {
  Session->Open();
  ASSERT_TRUE(SQL->OpenRead("select", {}));
  // The session is destroyed first while the cursor is open. It has to unprepare the statement and
  // clear its link, or the statement would keep a pointer to a destroyed object.
  Session.reset();
  EXPECT_EQ(SQL->GetSessionObject(), nullptr);
  EXPECT_FALSE(SQL->CursorPrepared);
  EXPECT_EQ(MessageOf([&] { SQL->OpenRead("select", {}); }), QorLoadStr(QUOR_ERR_SESS_NIL));
}

TEST_F(SqlCore, SessionLinkMovesBetweenSessionsAndDestructionDetaches) {
  TTestSession Other;
  SQL->SetSession(&Other);
  EXPECT_EQ(SQL->GetSessionObject(), &Other);
  EXPECT_TRUE(Session->GetQueries().empty());
  // Assigning the same session again must not add the statement to its list a second time.
  SQL->SetSession(&Other);
  EXPECT_EQ(Other.GetQueries().size(), 1u);
  SQL.reset();
  EXPECT_TRUE(Other.GetQueries().empty());
}

TEST_F(SqlCore, OemConversionAppliesToTheTextThatIsPreparedAndCompared) {
  Session->SetOEMConvert(true);
  std::string Text = "select '\xE9'";
  ASSERT_TRUE(SQL->PrepareOpen(Text));
  EXPECT_EQ(SQL->CursorSQL, "select '\x82'");
  // The caller's text is converted before it is compared with the kept one. Comparing it as given
  // would find byte E9 against 82 and prepare again at each Open.
  ASSERT_TRUE(SQL->Open(Text, {}, true));
  EXPECT_EQ(SQL->Prepares, 1);
  // A text holding a zero character is refused whole, never sent cut at the zero.
  Text.push_back('\0');
  Text += "ignored";
  EXPECT_ANY_THROW(SQL->PrepareOpen(Text));
  EXPECT_EQ(SQL->Prepares, 1);
  Session->SetOEMConvert(false);
  std::string Plain = "select '\xE9'";
  // Changes the string in place, and with conversion switched off it leaves the bytes as they are.
  SQL->StatementToOem(Plain);
  EXPECT_EQ(Plain, "select '\xE9'");
}

TEST_F(SqlCore, AutomaticCommitOnlyWithoutUserTransaction) {
  struct Case {
    bool AutoCommit;
    bool InTransaction;
    int Commits;
  };
  const Case Cases[] = {{true, false, 1}, {true, true, 0}, {false, false, 0}, {false, true, 0}};
  for (const Case& C : Cases) {
    Session->AutoCommits = 0;
    Session->SetAutoCommit(C.AutoCommit);
    // Sets the flag directly, so each row gets its state without starting and ending transactions.
    Session->SetInTransaction(C.InTransaction);
    ASSERT_TRUE(SQL->Execute("update", {}));
    EXPECT_EQ(Session->AutoCommits, C.Commits);
    ASSERT_TRUE(SQL->Open("select", {}, true));
    SQL->Close();
    // Execute and the closing of the cursor each ask for one automatic commit, which makes two per
    // row where it is allowed. Commits counts the other kind and stays at 0.
    EXPECT_EQ(Session->AutoCommits, 2 * C.Commits);
    EXPECT_EQ(Session->Commits, 0);
  }
}

TEST_F(SqlCore, SessionCloseUnpreparesBothSides) {
  Session->Open();
  ASSERT_TRUE(SQL->OpenRead("select", {}));
  ASSERT_TRUE(SQL->Execute("update", {Variant(1)}));
  Session->Close();
  EXPECT_FALSE(SQL->CursorPrepared);
  EXPECT_FALSE(SQL->CursorOpened);
  EXPECT_FALSE(SQL->StatementPrepared);
  EXPECT_EQ(SQL->StatementVariables->GetCount(), 0);
}

TEST_F(SqlCore, DescribeReportsWhetherTheStatementHasColumns) {
  EXPECT_TRUE(SQL->Describe("select"));
  SQL->Open("select", {}, true);
  EXPECT_TRUE(SQL->Describe("select"));
  EXPECT_FALSE(SQL->CursorOpened);
  // The first Describe prepares the text, and Open and the second Describe reuse it. Describe does
  // close a cursor that is open, as the check above shows.
  EXPECT_EQ(SQL->Prepares, 1);
  SQL->Columns.clear();
  EXPECT_FALSE(SQL->Describe("update"));
  // A text that cannot be prepared also gives false, so the result alone does not tell it from a
  // statement without columns.
  EXPECT_FALSE(SQL->Describe("fail"));
}

TEST_F(SqlCore, TableNameComesFromTheCursorText) {
  ASSERT_TRUE(SQL->PrepareOpen("select * from customer where id = 1"));
  EXPECT_EQ(SQL->GetTableName(), "customer");
  EXPECT_FALSE(SQL->GetStillInProc());
  EXPECT_FALSE(SQL->Resume());
}

TEST_F(SqlCore, UnimplementedDriverOperationsRaiseInsteadOfDoingNothing) {
  // Overrides nothing, so the calls below reach the base class's own versions of the driver
  // operations.
  class TBare : public TQuorSQL {};
  TBare Bare;
  // Without a session these calls could raise the missing-session error instead, and the test
  // would pass for the wrong reason.
  Bare.SetSession(Session.get());
  EXPECT_THROW(Bare.Next(), EQuorException);
  EXPECT_THROW(Bare.Prepare("select"), EQuorException);
  EXPECT_THROW(Bare.Execute("update", {}), EQuorException);
}

}  // namespace
}  // namespace qortest

namespace qortest {
namespace {

// The empty bodies publish nothing of their own; the Session property the test looks for comes
// with the parent class.
HOST_REGISTER_CLASS(TTestSession, TQuorSession) {}
HOST_REGISTER_CLASS(TMemSQL, TQuorSQL) {}

TEST(SqlFormFile, SessionLinkIsStoredByNameAndResolvedOnReading) {
  host::TComponent Root(nullptr);
  Root.SetName("Module1");
  auto* S = new TTestSession(&Root);
  S->SetName("Session1");
  auto* Q = new TMemSQL(&Root);
  Q->SetName("Query1");
  auto* Loose = new TMemSQL(&Root);
  Loose->SetName("Query2");
  Q->SetSession(S);
  const std::string Text = host::ComponentToString(&Root);
  EXPECT_NE(Text.find("Session = Session1"), std::string::npos) << Text;
  // The search starts at the name Query2, so the link written for Query1 is not found again. An
  // unset link is left out of the text.
  EXPECT_EQ(Text.find("Session = ", Text.find("Query2")), std::string::npos) << Text;

  std::unique_ptr<host::TComponent> Copy(host::StringToComponent(Text));
  auto* ReadQ = dynamic_cast<TMemSQL*>(Copy->FindComponent("Query1"));
  auto* ReadS = dynamic_cast<TTestSession*>(Copy->FindComponent("Session1"));
  ASSERT_NE(ReadQ, nullptr);
  ASSERT_NE(ReadS, nullptr);
  // The name has to lead to the session created in the copy, not to the original S, which still
  // exists under the same name.
  EXPECT_EQ(ReadQ->GetSessionObject(), ReadS);
  EXPECT_EQ(ReadS->GetQueries().size(), 1u);
}

}  // namespace
}  // namespace qortest
