// Locate and Lookup on the real stack: every option, several fields, null keys, the search that
// starts at the current record, the scan that stops early on rows ordered by the key (and only
// where that order really holds), the record Lookup leaves alone, and the errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dataset/DatasetDb.h"

namespace qor::testing {
namespace {

using host::loCaseInsensitive;
using host::loPartialKey;
using host::TLocateOptions;
using host::Variant;

Variant Day(int Y, int M, int D) { return Variant::FromDate(host::EncodeDate(Y, M, D)); }

class DatasetLocate : public DatasetDb {
 protected:
  // id name   city   born
  //  1 Anna   Oslo   2001-01-31
  //  2 bert   Rome   2001-02-01
  //  3 Carl   NULL   2000-12-31
  //  4 anders Oslo   NULL
  //  5 Dora   Paris  2001-01-15
  //  6 Emil   Rome   2001-03-01
  void MakePeople() {
    Exec({"CREATE TABLE p (id INT PRIMARY KEY, name VARCHAR(20), city VARCHAR(20), born DATE)",
          "INSERT INTO p VALUES (1, 'Anna', 'Oslo', '2001-01-31'), (2, 'bert', 'Rome', '2001-02-01'), "
          "(3, 'Carl', NULL, '2000-12-31'), (4, 'anders', 'Oslo', NULL), (5, 'Dora', 'Paris', '2001-01-15'), "
          "(6, 'Emil', 'Rome', '2001-03-01')"});
  }
  static int Id(TAsaDataset* D) { return D->FieldByName("id")->GetAsInteger(); }
};

struct LocateCase {
  const char* Fields;
  Variant Values;
  TLocateOptions Options;
  int Id;  // 0: not found
};

TEST_F(DatasetLocate, LocateFindsTheFirstMatchingRowWithEveryOption) {
  MakePeople();
  const LocateCase Cases[] = {
      {"name", "Carl", {}, 3},
      {"name", "carl", {}, 0},
      {"name", "carl", {loCaseInsensitive}, 3},
      {"name", "an", {loPartialKey}, 4},
      {"name", "AN", {loPartialKey, loCaseInsensitive}, 1},
      {"name", "And", {loPartialKey, loCaseInsensitive}, 4},
      {"name", "Annabel", {loPartialKey}, 0},  // a key longer than the text is no prefix of it
      {"name", "Ann", {}, 0},                  // without the option a prefix is not enough
      {"city;name", host::VarArrayOf({"Oslo", "anders"}), {}, 4},
      {"city;name", host::VarArrayOf({"Oslo", "Carl"}), {}, 0},
      {"city", Variant::Null(), {}, 3},  // a null key matches a null column
      {"city;born", host::VarArrayOf({"Oslo", Variant::Null()}), {}, 4},
      {"born", Day(2001, 2, 1), {}, 2},
      {"born", Day(2001, 1, 15), {}, 5},
      {"id", 6, {}, 6},
      {"id", 99, {}, 0},
  };
  TAsaDataset* D = Query("SELECT id, name, city, born FROM p ORDER BY id");
  D->Open();
  for (const LocateCase& C : Cases) {
    D->First();
    EXPECT_EQ(D->Locate(C.Fields, C.Values, C.Options), C.Id != 0) << C.Fields << " " << host::VarToStr(C.Values);
    EXPECT_EQ(Id(D), C.Id != 0 ? C.Id : 1) << C.Fields << ": a failed search leaves the record where it was";
    EXPECT_EQ(D->GetState(), host::dsBrowse);
  }
}

TEST_F(DatasetLocate, LocateMovesTheDatasetSoThatBrowsingGoesOnFromTheFoundRow) {
  MakeNumbers(60);
  TAsaDataset* D = Query("SELECT id, name FROM t ORDER BY id");
  D->Open();
  int Scrolls = 0;
  D->AfterScroll = [&](host::TDataSet*) { ++Scrolls; };
  ASSERT_TRUE(D->Locate("name", "n40", {}));
  EXPECT_EQ(Scrolls, 1);
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 40);
  EXPECT_EQ(D->GetRecNo(), 40);
  D->Next();
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 41);
  D->Prior();
  D->Prior();
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 39);
  // A row inside the first fetch block, found from further on, and the rows around it.
  ASSERT_TRUE(D->Locate("id", 3, {}));
  D->Prior();
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 2);
  D->Next();
  D->Next();
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 4);
}

TEST_F(DatasetLocate, AValueInTheCurrentRecordIsFoundWithoutGoingBackToTheFirstRow) {
  MakePeople();
  TAsaDataset* D = Query("SELECT id, name, city FROM p ORDER BY id");
  D->Open();
  ASSERT_TRUE(D->Locate("name", "anders", {}));
  ASSERT_TRUE(D->Locate("city", "Oslo", {}));
  EXPECT_EQ(Id(D), 4) << "Oslo is also in row 1, but the current row matches";
  D->Next();  // 5 Paris
  ASSERT_TRUE(D->Locate("city", "Oslo", {}));
  EXPECT_EQ(Id(D), 1) << "the current row does not match: the search starts again at the first row";
}

struct StopCase {
  const char* Sql;
  const char* Key;
  TLocateOptions Options;
  int StopsAt;  // the statement's row number where the scan ended; -1: read to the end
};

// "n1" .. "n20" sort as n1 n10 .. n19 n2 n20 n3 .. n9.
TEST_F(DatasetLocate, AScanStopsAtTheFirstGreaterRowOnlyWhereTheRowsAreOrderedByTheKey) {
  MakeNumbers(20);
  Exec({"ALTER TABLE t ADD grp INT", "UPDATE t SET grp = id % 3"});
  const StopCase Cases[] = {
      {"SELECT id, name FROM t ORDER BY name", "n15x", {}, 7},        // at n16
      {"SELECT id, name FROM t ORDER BY name DESC", "n15x", {}, 13},  // at n15
      {"SELECT id, name FROM t ORDER BY name", "n15x", {loPartialKey}, 7},
      {"SELECT id, name FROM t ORDER BY id", "n15x", {}, -1},  // not ordered by name
      {"SELECT id, name FROM t ORDER BY name, id", "n15x", {}, 7},
      // Letters that match regardless of case are anywhere in an order of bytes.
      {"SELECT id, name FROM t ORDER BY name", "N15X", {loCaseInsensitive}, -1},
      // After an ORDER BY item that is no field the rows are not sorted by the next one.
      {"SELECT id, name FROM t ORDER BY grp, name", "n15x", {}, -1},
  };
  for (const StopCase& C : Cases) {
    TAsaDataset* D = Query(C.Sql);
    D->Open();
    EXPECT_FALSE(D->Locate("name", C.Key, C.Options)) << C.Sql;
    TQuorSQL* S = D->GetStatement();
    if (C.StopsAt < 0) {
      EXPECT_TRUE(S->Eof) << C.Sql;
    } else {
      EXPECT_FALSE(S->Eof) << C.Sql;
      EXPECT_EQ(S->RecNo, C.StopsAt) << C.Sql;
    }
    EXPECT_EQ(D->GetRecNo(), 1) << C.Sql;
    D->Next();  // the dataset finds its place again after the scan moved the statement
    EXPECT_EQ(D->GetRecNo(), 2) << C.Sql;
    D->Close();
  }
}

TEST_F(DatasetLocate, AnOrderedScanFromACurrentRowPastTheKeyStartsAgainAndFindsIt) {
  MakeNumbers(20);
  TAsaDataset* D = Query("SELECT id, name FROM t ORDER BY name");
  D->Open();
  D->Last();  // n9
  ASSERT_TRUE(D->Locate("name", "n15", {}));
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 15);
}

TEST_F(DatasetLocate, ASecondFieldDoesNotStopAScanWhoseFirstFieldMatchedOnlyByPrefix) {
  // Sorted by (name, grp): ("n1", 5) comes before ("n10", 3); a stop at the first row would
  // miss the second.
  Exec({"CREATE TABLE g (id INT PRIMARY KEY, name VARCHAR(10), grp INT)",
        "INSERT INTO g VALUES (1, 'n1', 5), (2, 'n10', 3), (3, 'n11', 9)"});
  TAsaDataset* D = Query("SELECT id, name, grp FROM g ORDER BY name, grp");
  D->Open();
  ASSERT_TRUE(D->Locate("name;grp", host::VarArrayOf({"n1", 3}), {loPartialKey}));
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 2);
}

TEST_F(DatasetLocate, AtTheEndAFailedSearchLeavesTheCursorAtTheEnd) {
  MakeNumbers(10);
  TAsaDataset* D = Query("SELECT id, name FROM t ORDER BY id");
  D->Open();
  D->Last();
  EXPECT_FALSE(D->Locate("name", "none", {}));
  EXPECT_TRUE(D->GetStatement()->Eof);
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 10);
  D->Prior();
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 9);
}

TEST_F(DatasetLocate, LookupReturnsTheResultFieldsAndLeavesTheCurrentRecordAlone) {
  MakePeople();
  TAsaDataset* D = Query("SELECT id, name, city, born FROM p ORDER BY id");
  D->Open();
  D->Next();  // 2 bert
  EXPECT_EQ(host::VarToStr(D->Lookup("name", "Dora", "city")), "Paris");
  EXPECT_EQ(Id(D), 2);
  const Variant Two = D->Lookup("city;name", host::VarArrayOf({"Rome", "Emil"}), "id;born");
  ASSERT_TRUE(Two.IsArray());
  EXPECT_EQ(host::VarToInt(Two.GetElement(0)), 6);
  EXPECT_DOUBLE_EQ(host::VarToDateTime(Two.GetElement(1)), host::EncodeDate(2001, 3, 1));
  EXPECT_TRUE(host::VarIsNull(D->Lookup("name", "nobody", "city")));
  EXPECT_TRUE(host::VarIsNull(D->Lookup("name", "Carl", "city"))) << "found, and its city is null";
  EXPECT_EQ(Id(D), 2);
  EXPECT_EQ(D->FieldByName("name")->GetAsString(), "bert");
  D->Next();
  EXPECT_EQ(Id(D), 3) << "browsing goes on from the record Lookup left alone";
  D->Last();
  EXPECT_EQ(host::VarToInt(D->Lookup("name", "Anna", "id")), 1);
  EXPECT_EQ(Id(D), 6);
  D->Next();
  EXPECT_TRUE(D->GetEof());
  D->Prior();
  EXPECT_EQ(Id(D), 5);
}

TEST_F(DatasetLocate, BadKeysRaiseAndLeaveTheDatasetBrowsing) {
  MakePeople();
  TAsaDataset* D = Query("SELECT id, name, city FROM p ORDER BY id");
  D->Open();
  D->Next();
  EXPECT_THROW(D->Locate("nosuch", "x", {}), host::EDatabaseError);
  EXPECT_THROW(D->Locate("id", "abc", {}), host::Exception) << "a key value that is no number";
  EXPECT_THROW(D->Locate("id;name", 3, {}), host::Exception) << "two fields, one value";
  EXPECT_THROW(D->Lookup("name", "Carl", "nosuch"), host::EDatabaseError);
  EXPECT_EQ(D->GetState(), host::dsBrowse);
  EXPECT_EQ(Id(D), 2);
  ASSERT_TRUE(D->Locate("id", 3, {}));
  EXPECT_EQ(Id(D), 3);
  EXPECT_FALSE(D->Locate("", 3, {})) << "no fields: nothing to find";
}

TEST_F(DatasetLocate, OnAnEmptyResultNothingIsFound) {
  Exec({"CREATE TABLE e (id INT PRIMARY KEY, name VARCHAR(10))"});
  TAsaDataset* D = Query("SELECT id, name FROM e ORDER BY name");
  D->Open();
  EXPECT_FALSE(D->Locate("name", "x", {}));
  EXPECT_TRUE(host::VarIsNull(D->Lookup("name", "x", "id")));
  EXPECT_TRUE(D->IsEmpty());
}

TEST_F(DatasetLocate, LookupComputesTheCalculatedFieldsOfTheRowItFound) {
  MakePeople();
  TAsaDataset* D = Query("SELECT id, name, city FROM p ORDER BY id");
  D->GetFieldDefs()->Update();
  for (int i = 0; i < D->GetFieldDefs()->GetCount(); ++i) D->GetFieldDefs()->GetItem(i)->CreateField(D);
  auto* Label = new host::TStringField(D);
  Label->SetFieldName("label");
  Label->SetFieldKind(host::fkCalculated);
  Label->SetSize(40);
  Label->SetDataSet(D);
  D->OnCalcFields = [](host::TDataSet* S) {
    S->FieldByName("label")->SetAsString(S->FieldByName("name")->GetAsString() + "@" +
                                         S->FieldByName("city")->GetAsString());
  };
  D->Open();
  EXPECT_EQ(D->FieldByName("label")->GetAsString(), "Anna@Oslo");
  EXPECT_EQ(host::VarToStr(D->Lookup("id", 5, "label")), "Dora@Paris");
  EXPECT_EQ(D->FieldByName("label")->GetAsString(), "Anna@Oslo") << "the current record keeps its own";
  D->Next();
  EXPECT_EQ(D->FieldByName("label")->GetAsString(), "bert@Rome");
}

}  // namespace
}  // namespace qor::testing
