// Stored procedures through TAsaStoredProc on the real stack: parameters found in the catalogue,
// the call statement, input, input/output, output and result values of every kind, result sets
// browsed and resumed, the refusals, and names that must not change the call.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/QorMessages.h"
#include "tests/dataset/DatasetDb.h"

namespace qor::testing {
namespace {

using host::Variant;

// Fixture for the tests below. Datasets made through Proc live in Procs until TearDown, so a test
// can hold several raw pointers at once: growing the vector moves the unique_ptrs, not the
// datasets they own.
class StoredProc : public DatasetDb {
 protected:
  // Creates a dataset, ties it to the fixture's Session and names it, but neither prepares nor
  // opens it, so each test decides when the catalogue is read. Procs keeps ownership and the
  // caller must not delete the result. An empty name gets through here and is refused only when
  // the dataset is opened.
  TAsaStoredProc* Proc(const std::string& Name) {
    Procs.push_back(std::make_unique<TAsaStoredProc>());
    TAsaStoredProc* P = Procs.back().get();
    P->SetSession(Session.get());
    P->SetProcName(Name);
    return P;
  }
  void TearDown() override {
    // The datasets were given the raw Session pointer, so they are destroyed before the base class
    // does its own teardown.
    Procs.clear();
    DatasetDb::TearDown();
  }
  // name:kind:type of every parameter, in order.
  static std::string Shape(const TQuorParams* L) {
    // The number in the middle is ParamType as an integer. In the expectations below 1 goes with
    // IN, 2 with INOUT, 3 with OUT and 4 with the value a function returns. DataType indexes the
    // name table directly, so it must be a valid field type. An empty list gives an empty string.
    std::string s;
    for (const TQuorParam* p : L->Items)
      s += (s.empty() ? "" : " ") + p->Name + ":" + std::to_string(int(p->ParamType)) + ":" +
           kQuorFieldTypeNames[p->DataType];
    return s;
  }
  std::vector<std::unique_ptr<TAsaStoredProc>> Procs;
};

TEST_F(StoredProc, ParametersComeFromTheCatalogueAndMakeTheCall) {
  Exec({"CREATE PROCEDURE calc(IN a INT, INOUT b INT, OUT c VARCHAR(20)) BEGIN SET b = b + a; SET c = 'sum ' || b; END",
        "CREATE FUNCTION twice(x INT) RETURNS INT BEGIN RETURN x * 2; END"});
  TAsaStoredProc* P = Proc("calc");
  P->Prepare();
  EXPECT_EQ(Shape(P->GetParams()), "a:1:qtInteger b:2:qtInteger c:3:qtString");
  // The statement is held as a list of lines, and GetText ends the line with a newline, so the
  // newline belongs to the expected text.
  EXPECT_EQ(P->GetSQL()->GetText(), "call calc(:a,:b,:c)\n");
  EXPECT_EQ(P->GetSQLText(), P->GetSQL()->GetText());
  P->UnPrepare();

  TAsaStoredProc* F = Proc("twice");
  F->Prepare();
  EXPECT_EQ(Shape(F->GetParams()), "twice:4:qtInteger x:1:qtInteger");  // the value is parm_id 1, as on the server
  // A function's return value is a parameter named after the function, and the call assigns to it
  // instead of listing it among the arguments.
  EXPECT_EQ(F->GetSQL()->GetText(), ":twice = call twice(:x)\n");
  F->UnPrepare();
}

TEST_F(StoredProc, ExecProcReturnsInputOutputOutputAndResultValues) {
  Exec({"CREATE PROCEDURE calc(IN a INT, INOUT b INT, OUT c VARCHAR(20)) BEGIN SET b = b + a; SET c = 'sum ' || b; END",
        "CREATE FUNCTION twice(x INT) RETURNS INT BEGIN RETURN x * 2; END"});
  TAsaStoredProc* P = Proc("calc");
  P->Prepare();
  P->ParamByName("a")->SetAsInteger(5);
  P->ParamByName("b")->SetAsInteger(37);
  P->ExecProc();
  // b goes in as 37 and comes back as 5 + 37 = 42 in the same parameter object.
  EXPECT_EQ(P->ParamByName("b")->GetAsInteger(), 42);
  TQuorParam* c = P->ParamByName("c");
  EXPECT_EQ(c->GetAsString(), "sum 42");
  // No value was ever set for c, so Bound must have been switched on by the call storing its
  // output.
  EXPECT_TRUE(c->Bound);
  EXPECT_FALSE(c->IsNull);
  // Again on the same preparation.
  P->ParamByName("a")->SetAsInteger(1);
  // b is deliberately not set again: it still holds the 42 of the first run, and that output is
  // the input now, which gives 42 + 1 = 43.
  P->ExecProc();
  EXPECT_EQ(P->ParamByName("b")->GetAsInteger(), 43);
  P->UnPrepare();

  TAsaStoredProc* F = Proc("twice");
  F->Prepare();
  F->ParamByName("x")->SetAsInteger(21);
  F->ExecProc();
  EXPECT_EQ(F->ParamByName("twice")->GetAsInteger(), 42);
  F->UnPrepare();
  // Once the explicit prepare has been given back, no usage flag may remain, not even one left
  // over from ExecProc.
  EXPECT_EQ(F->GetUsageFlags(), 0);
}

TEST_F(StoredProc, OutputValuesOfEveryTypeReachTheParameters) {
  Exec(
      {"CREATE PROCEDURE kinds(OUT s VARCHAR(40), OUT i INT, OUT f DOUBLE, OUT n NUMERIC(10,2), OUT d DATE, "
       "OUT t TIME, OUT ts TIMESTAMP, OUT flag BIT, OUT bin BINARY(8), OUT m LONG VARCHAR) BEGIN "
       "SET s = 'text'; SET i = -7; SET f = 2.5; SET n = 12.25; SET d = '2001-05-06'; SET t = '18:30:00'; "
       "SET ts = '2024-02-29 13:14:15.250'; SET flag = 1; SET bin = 'abcd'; "
       "SET m = 'memo'; END"});
  TAsaStoredProc* P = Proc("kinds");
  P->Prepare();
  // Every parameter is OUT, so the call runs without any value being set first.
  P->ExecProc();
  TQuorParams* L = P->GetParams();
  EXPECT_EQ(Shape(L),
            "s:3:qtString i:3:qtInteger f:3:qtFloat n:3:qtFloat d:3:qtDate t:3:qtTime ts:3:qtDateTime "
            "flag:3:qtBoolean bin:3:qtBinary m:3:qtMemo");
  EXPECT_EQ(L->ParamByName("s")->GetAsString(), "text");
  EXPECT_EQ(L->ParamByName("i")->GetAsInteger(), -7);
  EXPECT_DOUBLE_EQ(L->ParamByName("f")->GetAsFloat(), 2.5);
  // NUMERIC arrives as a float, as the shape above shows. 12.25 and 2.5 have exact binary forms,
  // so rounding cannot blur the comparison.
  EXPECT_DOUBLE_EQ(L->ParamByName("n")->GetAsFloat(), 12.25);
  EXPECT_DOUBLE_EQ(L->ParamByName("d")->GetAsDateTime(), host::EncodeDate(2001, 5, 6));
  EXPECT_DOUBLE_EQ(L->ParamByName("t")->GetAsDateTime(), host::EncodeTime(18, 30, 0, 0));
  // A timestamp is the date value plus the time value in one double. The .250 of the literal is
  // the 250 milliseconds given to EncodeTime.
  EXPECT_DOUBLE_EQ(L->ParamByName("ts")->GetAsDateTime(),
                   host::EncodeDate(2024, 2, 29) + host::EncodeTime(13, 14, 15, 250));
  EXPECT_TRUE(L->ParamByName("flag")->GetAsBoolean());
  EXPECT_EQ(L->ParamByName("bin")->GetAsBinary(), "abcd");  // its length, not the declared width
  EXPECT_EQ(L->ParamByName("m")->GetAsMemo(), "memo");
  // Every output must be marked as set and not null, whatever its type, in addition to carrying
  // the right value.
  for (const TQuorParam* p : L->Items) {
    EXPECT_TRUE(p->Bound) << p->Name;
    EXPECT_FALSE(p->IsNull) << p->Name;
  }
}

TEST_F(StoredProc, OwnerPrefixIsDroppedForTheCatalogueButKeptInTheCall) {
  Exec({"CREATE PROCEDURE dba.plus1(INOUT v INT) BEGIN SET v = v + 1; END"});
  TAsaStoredProc* P = Proc("dba.plus1");
  P->Prepare();
  EXPECT_EQ(Shape(P->GetParams()), "v:2:qtInteger");
  // The owner stays in the statement although the parameters were found by the bare name plus1.
  EXPECT_EQ(P->GetSQL()->GetText(), "call dba.plus1(:v)\n");
  P->ParamByName("v")->SetAsInteger(9);
  P->ExecProc();
  EXPECT_EQ(P->ParamByName("v")->GetAsInteger(), 10);
}

TEST_F(StoredProc, ResultSetsAreBrowsedAndResumed) {
  MakeNumbers(5);
  // With five rows and lim = 2 the first set holds ids 1 and 2 ascending, and the second holds 5,
  // 4 and 3 descending. The different order and length make it plain which set is being read.
  Exec(
      {"CREATE PROCEDURE two_sets(IN lim INT) BEGIN SELECT id, name FROM t WHERE id <= lim ORDER BY id; "
       "SELECT name FROM t WHERE id > lim ORDER BY id DESC; END"});
  TAsaStoredProc* P = Proc("two_sets");
  P->Prepare();
  P->ParamByName("lim")->SetAsInteger(2);
  P->Open();
  EXPECT_FALSE(P->GetCanModify());
  std::vector<std::string> first;
  for (P->First(); !P->GetEof(); P->Next()) first.push_back(P->FieldByName("name")->GetAsString());
  EXPECT_EQ(first, (std::vector<std::string>{"n1", "n2"}));
  // Going to the last row, id 2, and one back must land on id 1, so rows already passed can be
  // reached again.
  P->Last();
  P->Prior();
  EXPECT_EQ(P->FieldByName("id")->GetAsInteger(), 1);
  // The procedure has a second SELECT to deliver, so it counts as still running even after all
  // rows of the first set were read. The rest of the test depends on this, hence the ASSERT.
  ASSERT_TRUE(P->GetStillInProc());
  // Moves on to the next result set of the same call. The dataset stays active and the fields then
  // show the rows of the new set.
  P->Resume();
  ASSERT_TRUE(P->GetActive());
  std::vector<std::string> second;
  for (P->First(); !P->GetEof(); P->Next()) second.push_back(P->FieldByName("name")->GetAsString());
  EXPECT_EQ(second, (std::vector<std::string>{"n5", "n4", "n3"}));
  EXPECT_THROW(P->Edit(), host::EDatabaseError);
  EXPECT_THROW(P->SetProcName("other"), host::EDatabaseError);  // not while open
  P->Resume();                                                  // completed: closed and unprepared
  EXPECT_FALSE(P->GetActive());
  EXPECT_FALSE(P->GetPrepared());
  // With the call finished there is nothing left to resume, and that must be reported as an error
  // instead of silently ignored.
  try {
    P->Resume();
    FAIL();
  } catch (const host::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), QorLoadStr(SQorStoredProcCompleted));
  }
}

TEST_F(StoredProc, RefusalsNameTheParameter) {
  Exec({"CREATE PROCEDURE one(IN a INT) BEGIN END"});
  // Setup builds the parameter list by hand in place of the catalogue. The procedure itself
  // exists, so the refusal comes from the parameters and not from a missing name.
  struct Case {
    const char* What;
    std::function<void(TQuorParams*)> Setup;
    std::string Message;
  } cases[] = {
      {"no value", [](TQuorParams* L) { (new TQuorParam(L, "a"))->ParamType = qptInput; },
       "No value for parameter 'a'"},
      {"no kind",
       [](TQuorParams* L) {
         // A value is set but ParamType is left alone, so this entry fails on its missing kind and
         // not on a missing value.
         auto* p = new TQuorParam(L, "a");
         p->Alias = "a";
         p->SetAsInteger(1);
       },
       "No parameter type for parameter 'a'"},
      {"two results",
       [](TQuorParams* L) {
         for (const char* n : {"r1", "r2"}) {
           auto* p = new TQuorParam(L, n);
           p->Alias = n;
           p->SetAsInteger(0);
           // Both entries have a value and a kind. Only the second result makes the list invalid,
           // as a call has room for one return value.
           p->ParamType = qptResult;
         }
       },
       "Too many Stored Function result parameters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TAsaStoredProc* P = Proc("one");
    c.Setup(P->GetParams());
    // The first case leaves Alias unset, so it is filled in here for all of them. Reading Items[0]
    // relies on each Setup adding at least one parameter.
    P->GetParams()->Items[0]->Alias = P->GetParams()->Items[0]->Name;
    try {
      P->ExecProc();
      ADD_FAILURE() << "accepted";
    } catch (const host::EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
    // ExecProc on an unprepared dataset must undo whatever it had begun, so neither the prepared
    // state nor a usage flag outlives the refusal.
    EXPECT_FALSE(P->GetPrepared());
    EXPECT_EQ(P->GetUsageFlags(), 0);
  }
  TAsaStoredProc* Empty = Proc("");
  try {
    Empty->Open();
    FAIL();
  } catch (const host::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Empty or missing Stored Procedure name");
  }
  EXPECT_EQ(Empty->GetUsageFlags(), 0);
}

TEST_F(StoredProc, BadCallsReportTheEngineOrTheParameterAndChangeNothing) {
  Exec({"CREATE TABLE calls (v INT)",
        "CREATE PROCEDURE logged(IN a INT, OUT b INT) BEGIN SET b = a + 1; INSERT INTO calls VALUES (a); END",
        "CREATE PROCEDURE odd(IN u UNIQUEIDENTIFIER, IN n INT) BEGIN END"});
  struct Case {
    const char* What;
    const char* Name;
    // Null when the case needs no preparation. A Setup that calls Prepare also changes what the
    // dataset must look like after the failure.
    std::function<void(TAsaStoredProc*)> Setup;
    std::function<void(TAsaStoredProc*)> Run;
    std::string Message;
    int32_t Code;  // 0: the dataset's own refusal, no database error
  } cases[] = {
      {"no such procedure, executed", "nope", nullptr, [](TAsaStoredProc* P) { P->ExecProc(); },
       "Procedure 'nope' not found", -265},
      {"no such procedure, opened", "dba.nope", nullptr, [](TAsaStoredProc* P) { P->Open(); },
       "Procedure 'nope' not found", -265},
      {"a parameter of a domain without a type", "odd", nullptr, [](TAsaStoredProc* P) { P->ExecProc(); },
       "No value for parameter 'u'", 0},
      {"text where a number belongs", "logged",
       [](TAsaStoredProc* P) {
         P->Prepare();
         // The setter accepts the text. Setup runs outside the try block, so the conversion error
         // has to come from the execution.
         P->ParamByName("a")->SetAsString("abc");
       },
       [](TAsaStoredProc* P) { P->ExecProc(); }, "Cannot convert value: 'abc' to INT", -157},
      {"bytes where a number belongs", "logged",
       [](TAsaStoredProc* P) {
         P->Prepare();
         P->ParamByName("a")->SetAsBlob(std::string("\x01\x02", 2));
       },
       [](TAsaStoredProc* P) { P->ExecProc(); }, "Cannot convert value: binary value to INT", -157},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TAsaStoredProc* P = Proc(c.Name);
    // Calling an empty std::function would throw std::bad_function_call, so null entries are
    // skipped.
    if (c.Setup) c.Setup(P);
    // Read after Setup and before Run, to serve as the state that the failed call has to restore.
    const bool WasPrepared = P->GetPrepared();
    try {
      c.Run(P);
      ADD_FAILURE() << "accepted";
    } catch (const EQuorDatasetError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
      EXPECT_EQ(e.ErrorCode, c.Code);
    } catch (const host::EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
      EXPECT_EQ(c.Code, 0);
    }
    EXPECT_FALSE(P->GetActive());
    EXPECT_EQ(P->GetPrepared(), WasPrepared);
    EXPECT_EQ(P->GetUsageFlags(), WasPrepared ? 0x02 : 0x00);  // only the explicit prepare stays
    if (WasPrepared) P->UnPrepare();
    // Counted after the explicit prepare is released, so a use of the session left behind by the
    // failed call would show up as a number above zero.
    EXPECT_EQ(Session->GetSessionCount(), 0);
  }
  // The body of logged inserts a row for each completed call, so an empty table shows that neither
  // refused value got through.
  EXPECT_EQ(Scalar("SELECT count(*) FROM calls").AsInteger(), 0);
  // The same dataset called properly afterwards works.
  TAsaStoredProc* P = Proc("logged");
  P->Prepare();
  P->ParamByName("a")->SetAsString("12");  // text that is a number is taken as one
  P->ExecProc();
  EXPECT_EQ(P->ParamByName("b")->GetAsInteger(), 13);
}

TEST_F(StoredProc, AtSignParametersAreCalledByTheirNameAndGetTheirOutputs) {
  Exec({"CREATE PROCEDURE swap(INOUT x INT, INOUT y INT) BEGIN DECLARE t INT; SET t = x; SET x = y; SET y = t; END"});
  TAsaStoredProc* P = Proc("swap");
  // The parameters are made by hand with a leading @, while the procedure declares plain x and y.
  for (auto [name, value] : {std::pair{"@x", 1}, std::pair{"@y", 2}}) {
    auto* p = new TQuorParam(P->GetParams(), name);
    p->Alias = name;
    p->ParamType = qptInputOutput;
    p->SetAsInteger(value);
  }
  P->ExecProc();
  // The @ is dropped in the statement only. The lookups below still use @x and @y, and the swapped
  // values 2 and 1 show that each output found its own parameter.
  EXPECT_EQ(P->GetSQL()->GetText(), "call swap(:x,:y)\n");
  EXPECT_EQ(P->ParamByName("@x")->GetAsInteger(), 2);
  EXPECT_EQ(P->ParamByName("@y")->GetAsInteger(), 1);
}

TEST_F(StoredProc, NamesThatAreNoIdentifiersNeverChangeTheCall) {
  // victim starts with one row. That count is checked after each refused call and must still be 1.
  Exec({"CREATE TABLE victim (id INT)", "INSERT INTO victim VALUES (1)", "CREATE PROCEDURE one(IN a INT) BEGIN END"});
  // A procedure name is quoted part by part.
  struct Case {
    std::string Name;
    std::string Call;
  } names[] = {
      {"one", "one"},
      {"dba.one", "dba.one"},
      {"\"dba\".\"one\"", "\"dba\".\"one\""},
      {"one(1); drop table victim; --", "\"one(1); drop table victim; --\""},
      {"dba.one; delete from victim", "dba.\"one; delete from victim\""},
      {"x\"y", "\"x\"\"y\""},
      {"\"open.dba", "\"\"\"open.dba\""},
  };
  // The name is split at dots outside quotes. Plain identifiers and properly quoted parts stay as
  // they are, and any other part is wrapped in quotes with inner quotes doubled, so x"y becomes
  // "x""y". A quote that is never closed does not protect a part: "open.dba is quoted as a whole,
  // its dot included.
  for (const auto& c : names) EXPECT_EQ(TAsaStoredProc::QuoteProcName(c.Name), c.Call) << c.Name;

  TAsaStoredProc* P = Proc("one); delete from victim; call one(1");
  // The parameter is complete, with kind and value, so the failure can only come from the
  // procedure name.
  auto* a = new TQuorParam(P->GetParams(), "a");
  a->Alias = "a";
  a->ParamType = qptInput;
  a->SetAsInteger(1);
  EXPECT_THROW(P->ExecProc(), EQuorDatasetError);  // no such procedure
  EXPECT_EQ(Scalar("SELECT count(*) FROM victim").AsInteger(), 1);

  // A parameter name that is no identifier is refused before anything runs.
  TAsaStoredProc* Q = Proc("one");
  // Parameter names are written into the call text after a colon, so a name must be an identifier
  // before it may be used there.
  auto* bad = new TQuorParam(Q->GetParams(), "a); delete from victim; --");
  bad->Alias = bad->Name;
  bad->ParamType = qptInput;
  bad->SetAsInteger(1);
  try {
    Q->ExecProc();
    FAIL();
  } catch (const host::EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("is not an identifier"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Scalar("SELECT count(*) FROM victim").AsInteger(), 1);
}

TEST_F(StoredProc, NameChangesClearTheParametersAndTheSameNameKeepsThem) {
  Exec({"CREATE PROCEDURE one(IN a INT) BEGIN END", "CREATE PROCEDURE other(IN b INT, IN c INT) BEGIN END"});
  TAsaStoredProc* P = Proc("one");
  P->Prepare();
  P->UnPrepare();
  // The parameters found by Prepare outlive UnPrepare. Without that, the check of the unchanged
  // name below would prove nothing.
  ASSERT_EQ(P->GetParams()->Count(), 1);
  P->SetProcName("one");
  EXPECT_EQ(P->GetParams()->Count(), 1);
  // Surrounding blanks are trimmed before the name is stored. A really different name empties both
  // the parameters and the statement, since both belonged to the old procedure.
  P->SetProcName("  other ");
  EXPECT_EQ(P->GetStoredProcName(), "other");
  EXPECT_EQ(P->GetParams()->Count(), 0);
  EXPECT_EQ(P->GetSQL()->GetCount(), 0);
  P->Prepare();
  EXPECT_EQ(Shape(P->GetParams()), "b:1:qtInteger c:1:qtInteger");
  P->UnPrepare();
  // The provider's view: no table, the command text is the procedure name.
  EXPECT_EQ(P->PSGetTableName(), "");
  // An empty command text is ignored and does not clear the name.
  P->PSSetCommandText("");
  EXPECT_EQ(P->GetStoredProcName(), "other");
  P->PSSetCommandText("one");
  EXPECT_EQ(P->GetStoredProcName(), "one");
  EXPECT_EQ(P->GetParams()->Count(), 0);
  // The list is empty and nothing was prepared, so PSExecute has to fetch the parameters from the
  // catalogue itself.
  P->PSExecute();
  EXPECT_EQ(Shape(P->GetParams()), "a:1:qtInteger");
}

TEST_F(StoredProc, CopyParamsDiscoversWithoutStayingPrepared) {
  Exec({"CREATE PROCEDURE calc(IN a INT, INOUT b INT, OUT c VARCHAR(20)) BEGIN END"});
  // Starting from a closed session forces CopyParams to connect on its own.
  Session->Close();
  TAsaStoredProc* P = Proc("calc");
  TQuorParams copy(nullptr);
  P->CopyParams(&copy);
  EXPECT_EQ(Shape(&copy), "a:1:qtInteger b:2:qtInteger c:3:qtString");
  EXPECT_FALSE(P->GetPrepared());
  EXPECT_EQ(P->GetUsageFlags(), 0);
  EXPECT_EQ(Session->GetSessionCount(), 0);  // it connected for the discovery only
  // With the parameters known it only copies them.
  TQuorParams again(nullptr);
  P->CopyParams(&again);
  // The second copy must equal the first, so the dataset kept the parameters it discovered
  // although it is no longer prepared.
  EXPECT_TRUE(again.IsEqual(&copy));
}

TEST_F(StoredProc, ParamsListReplacesTheWholeList) {
  Exec({"CREATE PROCEDURE calc(IN a INT, INOUT b INT, OUT c VARCHAR(20)) BEGIN SET b = b + a; SET c = 'x'; END"});
  TAsaStoredProc* P = Proc("calc");
  P->Prepare();
  TQuorParams mine(nullptr);
  mine.Assign(P->GetParams());
  mine.ParamByName("a")->SetAsInteger(2);
  mine.ParamByName("b")->SetAsInteger(3);
  // The values were set only in mine, so the result 2 + 3 = 5 is possible only if the list's
  // values reached the dataset. Replacing the list must not cost it its preparation.
  P->SetParamsList(&mine);
  EXPECT_TRUE(P->GetPrepared());
  P->ExecProc();
  EXPECT_EQ(P->ParamByName("b")->GetAsInteger(), 5);
}

TEST_F(StoredProc, SkippedCatalogueKindsMakeNoParameterAndCodesMapToTypes) {
  // A procedure with a RESULT column: its catalogue row has kind 0 and is no parameter.
  Exec({"CREATE PROCEDURE listing(IN lim INT) RESULT (id INT) BEGIN SELECT 1; END"});
  TAsaStoredProc* P = Proc("listing");
  P->Prepare();
  EXPECT_EQ(Shape(P->GetParams()), "lim:1:qtInteger");
  P->UnPrepare();
  struct Case {
    int32_t Code;
    TQuorFieldTypes Type;
  } codes[] = {{0, qtUnknown},   {1, qtInteger},  {5, qtDate},          {9, qtMemo},     {11, qtBlob},
               {12, qtDateTime}, {13, qtTime},    {14, qtUnknown},      {23, qtBoolean}, {27, qtBinary},
               {29, qtUnknown},  {30, qtUnknown}, {256 + 2, qtInteger}, {-1, qtUnknown}};
  // Codes without a mapping, such as 14 or -1, give qtUnknown instead of an error, while 256 + 2
  // still maps to qtInteger.
  for (const auto& c : codes) EXPECT_EQ(TQuorCustomStoredProc::ParamTypeOfCatalogCode(c.Code), c.Type) << c.Code;
}

TEST_F(StoredProc, StoredProcNameAndParamsTravelThroughAFormFile) {
  Exec({"CREATE PROCEDURE calc(IN a INT, INOUT b INT, OUT c VARCHAR(20)) BEGIN SET b = b + a; SET c = 'ok'; END"});
  TAsaStoredProc* P = Proc("calc");
  P->SetName("Proc1");
  // Preparing once fills the parameter list, and it stays after UnPrepare, so there is something
  // to write to the form text.
  P->Prepare();
  P->UnPrepare();
  P->ParamByName("a")->SetAsInteger(4);
  P->ParamByName("b")->SetAsInteger(6);
  P->SetSession(nullptr);  // the session is no part of this form
  const std::string text = host::ComponentToString(P);
  EXPECT_NE(text.find("StoredProcName = 'calc'"), std::string::npos) << text;
  EXPECT_NE(text.find("Params.Data = {"), std::string::npos) << text;
  // back owns the component that was read, and R below is only a typed view of it. It is destroyed
  // when the test body ends, before TearDown.
  std::unique_ptr<host::TComponent> back(host::StringToComponent(text));
  auto* R = dynamic_cast<TAsaStoredProc*>(back.get());
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->GetStoredProcName(), "calc");
  EXPECT_EQ(Shape(R->GetParams()), "a:1:qtInteger b:2:qtInteger c:3:qtString");
  R->SetSession(Session.get());
  // No value was set on R and it was not prepared, so 4 + 6 = 10 shows that the parameter values
  // travelled in the text along with their names and types.
  R->ExecProc();
  EXPECT_EQ(R->ParamByName("b")->GetAsInteger(), 10);
  EXPECT_EQ(R->ParamByName("c")->GetAsString(), "ok");
}

}  // namespace
}  // namespace qor::testing
