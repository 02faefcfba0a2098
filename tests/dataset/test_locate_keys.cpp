// The key searches over the ORDER BY columns on the real stack: the index definitions taken from
// the query text, FindKey and FindNearest with full and partial keys, nulls, descending order,
// dates and times in their order, a result without ORDER BY, and the value comparisons of every
// column type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/dataset/DatasetDb.h"

namespace qor::testing {
namespace {

using host::Variant;
using Keys = std::vector<Variant>;

Variant Day(int Y, int M, int D) { return Variant::FromDate(host::EncodeDate(Y, M, D)); }
// The date is the whole part of the value and the time of day its fraction, so the sum is one
// moment: 22:00 adds 22/24 of a day.
Variant Moment(int Y, int M, int D, int H, int N = 0) {
  return Variant::FromDate(host::EncodeDate(Y, M, D) + host::EncodeTime(H, N, 0, 0));
}

// Rows are told apart by id, because the search columns repeat values: a is 1 in three rows and b
// is 'x' in two. Both a and b also hold one null, which the cases with missing or null key values
// depend on.
class DatasetKeys : public DatasetDb {
 protected:
  // In the order of "ORDER BY a, b" (nulls first): 6 (NULL, z), 3 (1, NULL), 1 (1, x),
  // 2 (1, y), 4 (2, x), 5 (3, a).
  void MakeKeys() {
    Exec({"CREATE TABLE k (id INT PRIMARY KEY, a INT, b VARCHAR(10))",
          "INSERT INTO k VALUES (1, 1, 'x'), (2, 1, 'y'), (3, 1, NULL), (4, 2, 'x'), (5, 3, 'a'), (6, NULL, 'z')"});
  }
  static int Id(TAsaDataset* D) { return D->FieldByName("id")->GetAsInteger(); }
  // The index definitions as "name+" (ascending) and "name-" (descending), separated by ";".
  static std::string Defs(TAsaDataset* D) {
    // For "ORDER BY a DESC, b" the result is "a-;b+". Names are printed as the definitions hold
    // them, so a difference in letter case shows up too.
    std::string Out;
    TQuorIndexDefs* O = D->GetOrderDefs();
    for (int i = 0; i < O->GetCount(); ++i)
      Out += (i ? ";" : "") + O->GetItem(i)->Name + (O->GetItem(i)->Descending ? "-" : "+");
    return Out;
  }
};

// The comparisons alone, on slots in the driver's row form (no database needed).
TEST(QuorDatasetCompare, NullsStringsAndValuesOfEachTypeCompareAsKeyAgainstRow) {
  TAsaDataset D;
  TQuorFieldDefs Defs;
  TQuorFieldDef* Col = Defs.AddFieldDef("c");
  // FieldNo 1 selects the second element of the indicator rows below. The first element holds the
  // opposite state, so looking at the wrong column would change the outcome of all four cases.
  Col->FieldNo = 1;
  Col->Size = 8;

  // Indicator rows of two columns; column 1 is the one compared.
  const int16_t NotNull[2] = {-1, 0}, Null[2] = {0, -1};
  // The sign is that of the key against the row, with null sorting before a value: a null key
  // against a filled row gives -1. Both tells whether the values still have to be compared. When
  // it is false, Cmp is already the final answer, and two nulls count as equal.
  const struct {
    const int16_t* Key;
    const int16_t* Row;
    int Cmp;
    bool Both;
  } Nulls[] = {
      {NotNull, NotNull, 0, true}, {NotNull, Null, 1, false}, {Null, NotNull, -1, false}, {Null, Null, 0, false}};
  for (const auto& C : Nulls) {
    // Starts with the wrong answer, so a call that forgets to write Both is caught.
    bool Both = !C.Both;
    EXPECT_EQ(
        D.CompareNulls(reinterpret_cast<const uint8_t*>(C.Key), reinterpret_cast<const uint8_t*>(C.Row), Both, Col),
        C.Cmp);
    EXPECT_EQ(Both, C.Both);
  }

  // A Length of -1 compares the whole texts, while a positive one compares at most that many
  // characters: "abX" and "abY" are equal over 2. A text that ends inside the length is the
  // smaller one, as "ab" is against "abc" over 3. Results are exactly -1, 0 or 1, not just a sign.
  const struct {
    const char* A;
    const char* B;
    bool CaseInsensitive;
    int32_t Length;
    int Cmp;
  } Texts[] = {{"abc", "abd", false, -1, -1}, {"abd", "abc", false, -1, 1}, {"abc", "abc", false, -1, 0},
               {"ABC", "abc", true, -1, 0},   {"ABC", "abd", true, -1, -1}, {"abX", "abY", false, 2, 0},
               {"ab", "abc", false, 3, -1},   {"", "a", false, -1, -1},     {"abc", "ab", false, 2, 0}};
  for (const auto& C : Texts)
    EXPECT_EQ(D.CompareStringValue(C.A, C.B, C.CaseInsensitive, C.Length), C.Cmp) << C.A << " " << C.B;

  // Copies the value to the front of a zeroed 8-byte buffer. The zero padding matters for ftBytes,
  // where all 8 bytes are compared, and V must not be larger than 8 bytes.
  auto Slot = [](auto V) {
    std::vector<uint8_t> B(8, 0);
    std::memcpy(B.data(), &V, sizeof V);
    return B;
  };
  // Besides the ordinary types this pins two fallbacks. Unequal byte values give 1 whichever side
  // is larger, so the result says "different" and must not be used to decide that a scan has
  // passed its key. ftUnknown gives 0 even for 1 against 2. The smallint case is stored in a
  // 32-bit slot.
  const struct {
    host::TFieldType Type;
    std::vector<uint8_t> Key, Row;
    int Cmp;
  } Values[] = {
      {host::ftInteger, Slot(int32_t{-5}), Slot(int32_t{3}), -1},
      {host::ftInteger, Slot(int32_t{7}), Slot(int32_t{7}), 0},
      {host::ftSmallint, Slot(int32_t{300}), Slot(int32_t{-300}), 1},
      {host::ftBoolean, Slot(uint8_t{1}), Slot(uint8_t{0}), 1},
      {host::ftFloat, Slot(-0.5), Slot(0.25), -1},
      {host::ftCurrency, Slot(12.5), Slot(12.5), 0},
      {host::ftLargeint, Slot(int64_t{1} << 40), Slot(int64_t{1} << 39), 1},
      {host::ftBytes, Slot(uint32_t{0x01020304}), Slot(uint32_t{0x01020305}), 1},  // unequal bytes have no order
      {host::ftBytes, Slot(uint32_t{0x01020304}), Slot(uint32_t{0x01020304}), 0},
      {host::ftUnknown, Slot(int32_t{1}), Slot(int32_t{2}), 0},
  };
  for (const auto& C : Values)
    EXPECT_EQ(D.CompareValues(C.Key.data(), C.Row.data(), 8, Col, C.Type, false), C.Cmp) << static_cast<int>(C.Type);
}

TEST(QuorIndexDefs, DefinitionsLeaveTheirListAndANameThatIsNoFieldAddsNothing) {
  TQuorIndexDefs Free(nullptr);
  TQuorIndexDef* A = Free.Add("a", false);
  Free.Add("b", true);
  EXPECT_EQ(Free.GetCount(), 2);
  EXPECT_EQ(Free.GetFields()->GetCount(), 0) << "no dataset, no fields";
  // Deleting a definition takes it out of its list, and the later ones move up: "b" goes from
  // index 1 to index 0.
  delete A;
  ASSERT_EQ(Free.GetCount(), 1);
  EXPECT_EQ(Free.GetItem(0)->Name, "b");
  EXPECT_TRUE(Free.GetItem(0)->Descending);
  Free.Clear();
  EXPECT_EQ(Free.GetCount(), 0);
  // With a null list the definition stands alone, and its destructor has no list to leave when the
  // scope ends.
  TQuorIndexDef Alone(nullptr, "x", false);
  EXPECT_EQ(Alone.Owner, nullptr);
}

TEST_F(DatasetKeys, AnIndexDefinitionOfAMissingFieldIsRefusedWholly) {
  MakeKeys();
  TAsaDataset* D = Query("SELECT id, a, b FROM k ORDER BY a");
  D->Open();
  TQuorIndexDefs* O = D->GetOrderDefs();
  // The definitions and their fields are two lists that must stay the same length. A name that
  // fails the field lookup may leave neither list longer, so both still hold just the entry for a.
  EXPECT_THROW(O->Add("nosuch", false), host::EDatabaseError);
  EXPECT_EQ(O->GetCount(), 1);
  EXPECT_EQ(O->GetFields()->GetCount(), 1);
}

TEST_F(DatasetKeys, TheIndexDefinitionsAreTheOrderByItemsThatAreFields) {
  MakeKeys();
  // The names keep the spelling of the query text, hence "B-" for a field called b. An item that
  // is no field is dropped together with its direction, so DESC of a skipped a does not pass on to
  // b.
  const struct {
    const char* Sql;
    const char* Defs;
  } Cases[] = {
      {"SELECT id, a, b FROM k ORDER BY a, b", "a+;b+"},
      {"SELECT id, a, b FROM k ORDER BY a DESC, b", "a-;b+"},
      {"SELECT id, a, b FROM k ORDER BY b ASC, a DESC", "b+;a-"},
      {"SELECT id, b FROM k ORDER BY a DESC, b", "b+"},  // a is no field: skipped with its DESC
      {"SELECT id, a, b FROM k ORDER BY B DESC", "B-"},
      {"SELECT id, a, b FROM k", ""},
  };
  for (const auto& C : Cases) {
    TAsaDataset* D = Query(C.Sql);
    D->Open();
    EXPECT_EQ(Defs(D), C.Defs) << C.Sql;
    TQuorIndexDefs* O = D->GetOrderDefs();
    ASSERT_EQ(O->GetFields()->GetCount(), O->GetCount()) << C.Sql;
    // Position i means the same column in both lists. Comparing the field pointers shows that the
    // name, whatever its case, led to the dataset's own field.
    for (int i = 0; i < O->GetCount(); ++i)
      EXPECT_EQ(O->GetFields()->Get(i), D->FieldByName(O->GetItem(i)->Name)) << C.Sql;
    D->Close();
    EXPECT_EQ(D->GetOrderDefs()->GetCount(), 0) << "closing forgets them";
  }
}

TEST_F(DatasetKeys, MapsToIndexOnlyForALeadingPartOfTheOrderByInItsOrder) {
  MakeKeys();
  TAsaDataset* D = Query("SELECT id, a, b FROM k ORDER BY a, b");
  D->Open();
  // "A;b" maps because names are matched without regard to case. "b" alone is in the ORDER BY but
  // does not lead it, and "a;b;id" fails because it is longer than the order.
  const struct {
    const char* Fields;
    bool Maps;
  } Cases[] = {{"a", true}, {"A;b", true}, {"b", false}, {"b;a", false}, {"a;b;id", false}, {"id", false}};
  for (const auto& C : Cases) {
    host::TList Fields;
    D->GetFieldList(&Fields, C.Fields);
    EXPECT_EQ(D->MapsToIndex(&Fields), C.Maps) << C.Fields;
  }
}

struct KeyCase {
  Keys Values;
  int Id;  // 0: not found
};

TEST_F(DatasetKeys, FindKeyMatchesEveryOrderByColumnAndTreatsMissingValuesAsNull) {
  MakeKeys();
  // {1} stands for (1, NULL), which is row 3, and not for "any row whose a is 1". {2} therefore
  // finds nothing: the one row with a = 2 has b = 'x'.
  const KeyCase Cases[] = {
      {{1, "y"}, 2}, {{1}, 3},  // fewer values: only the row whose b is null
      {{2}, 0},      {{Variant::Null(), "z"}, 6},
      {{3, "a"}, 5}, {{1, "q"}, 0},
      {{9}, 0},
  };
  TAsaDataset* D = Query("SELECT id, a, b FROM k ORDER BY a, b");
  D->Open();
  for (const KeyCase& C : Cases) {
    D->First();
    EXPECT_EQ(D->FindKey(C.Values), C.Id != 0) << C.Id;
    if (C.Id) {
      EXPECT_EQ(Id(D), C.Id);
    }
  }
  ASSERT_TRUE(D->FindKey({1, "x"}));
  D->Next();
  EXPECT_EQ(Id(D), 2);
  D->Next();
  EXPECT_EQ(Id(D), 4) << "browsing goes on in the query's order";
  // The two-step form of FindKey: SetKeyFields stores the key, then GotoKey searches for it. The
  // order of the calls matters.
  D->SetKeyFields({3, "a"});
  EXPECT_TRUE(D->GotoKey());
  EXPECT_EQ(Id(D), 5);
}

TEST_F(DatasetKeys, FindNearestGoesToTheFirstRowTheKeyDoesNotSortAfter) {
  MakeKeys();
  // {1, "xa"} passes (NULL, z), (1, NULL) and (1, x) and stops at (1, y), id 2. {0} passes the
  // null row, because null sorts before 0, and stops at id 3. {1, "zz"} is past the rows with a =
  // 1 and lands on (2, x), id 4.
  const KeyCase Cases[] = {
      {{1, "xa"}, 2}, {{1, "x"}, 1}, {{2, ""}, 4}, {{0}, 3}, {{1, "zz"}, 4}, {{Variant::Null(), "a"}, 6},
      {{5}, 5},  // past every row: the last one
  };
  TAsaDataset* D = Query("SELECT id, a, b FROM k ORDER BY a, b");
  D->Open();
  for (const KeyCase& C : Cases) {
    // Gives the cases a common starting row, so the result of one does not depend on where the one
    // before it ended.
    D->First();
    D->FindNearest(C.Values);
    EXPECT_EQ(Id(D), C.Id);
  }
  D->SetKeyFields({2});
  D->GotoNearest();
  EXPECT_EQ(Id(D), 5) << "b of the key is null, so (2, x) is no match and (3, a) is the nearest";
}

TEST_F(DatasetKeys, OnDescendingOrderTheNearestRowIsTheFirstThatIsNotGreater) {
  MakeNumbers(20);  // DESC by name: n9 n8 .. n3 n20 n2 n19 .. n10 n1
  TAsaDataset* D = Query("SELECT id, name FROM t ORDER BY name DESC");
  D->Open();
  // "n15x" sorts after "n15" and before "n16". Going down, n16 is still greater than the key and
  // n15 is the first row that is not.
  D->FindNearest({"n15x"});
  EXPECT_EQ(Id(D), 15);
  D->FindNearest({"n2"});
  EXPECT_EQ(Id(D), 2);
  D->FindNearest({"n0"});
  EXPECT_EQ(Id(D), 1) << "every row is greater: the last one";
  EXPECT_TRUE(D->FindKey({"n7"}));
  EXPECT_EQ(Id(D), 7);
  EXPECT_FALSE(D->FindKey({"n15x"}));
  // The statement counts rows from 0. Before n15 come n9 to n3 (seven rows), n20, n2, and n19 to
  // n16, thirteen in all, so n15 has number 13.
  EXPECT_EQ(D->GetStatement()->RecNo, 13) << "stopped at n15, the first row past the key";
}

TEST_F(DatasetKeys, WithoutOrderByColumnsThereIsNoIndexToSearch) {
  MakeKeys();
  // The second query does have an ORDER BY, but its column is not selected. No definition comes
  // out of it, and it ends in the same error as a query without the clause.
  for (const char* Sql : {"SELECT id, a, b FROM k", "SELECT id FROM k ORDER BY a"}) {
    TAsaDataset* D = Query(Sql);
    D->Open();
    for (int Nearest = 0; Nearest < 2; ++Nearest) {
      try {
        if (Nearest)
          D->FindNearest({1});
        else
          D->FindKey({1});
        ADD_FAILURE() << Sql << ": no error";
      } catch (const host::EDatabaseError& E) {
        EXPECT_EQ(E.Message, "Missing ORDER BY clause to build index") << Sql;
      }
    }
    EXPECT_EQ(D->GetState(), host::dsBrowse);
  }
}

TEST_F(DatasetKeys, RowsAfterAnOrderByItemThatIsNoFieldAreStillAllSearched) {
  // By a DESC: (1, m) then (2, c); the rows are not sorted by b, so "c" after "m" is found.
  Exec({"CREATE TABLE g (id INT PRIMARY KEY, a INT, b VARCHAR(10))", "INSERT INTO g VALUES (1, 3, 'm'), (2, 2, 'c')"});
  TAsaDataset* D = Query("SELECT id, b FROM g ORDER BY a DESC, b");
  D->Open();
  EXPECT_EQ(Defs(D), "b+");
  EXPECT_TRUE(D->FindKey({"c"}));
  EXPECT_EQ(Id(D), 2);
  // Locate tries the current record first. Without going back to row 1 it would match row 2 at
  // once, and the scan past "m" would not be tried.
  D->First();
  EXPECT_TRUE(D->Locate("b", "c", {}));
  EXPECT_EQ(Id(D), 2);
}

TEST_F(DatasetKeys, ACaseInsensitiveSearchIsNotCutShortByAnOrderOfBytes) {
  // By bytes: Anna Carl anders bert; "BERT" ignoring case sorts before "Carl" but is the last row.
  Exec({"CREATE TABLE p (id INT PRIMARY KEY, name VARCHAR(20))",
        "INSERT INTO p VALUES (1, 'Anna'), (2, 'bert'), (3, 'Carl'), (4, 'anders')"});
  TAsaDataset* D = Query("SELECT id, name FROM p ORDER BY name");
  D->Open();
  EXPECT_TRUE(D->Locate("name", "BERT", {host::loCaseInsensitive}));
  EXPECT_EQ(Id(D), 2);
}

TEST_F(DatasetKeys, DatesAndTimesAreComparedInTheirOrder) {
  Exec({"CREATE TABLE d (id INT PRIMARY KEY, d DATE, ts TIMESTAMP)",
        "INSERT INTO d VALUES (1, '2000-12-31', '2001-01-31 23:00:00'), (2, '2001-01-15', '2001-02-01 01:00:00'), "
        "(3, '2001-01-31', '2001-01-31 22:00:00'), (4, '2001-02-01', '2001-03-01 00:00:00'), "
        "(5, '2001-03-01', '2000-12-31 12:00:00')"});
  // The values cross month and year ends on purpose. 2001-02-01 has a lower day than 2001-01-31,
  // and 2000-12-31 a higher month than the rest, so comparing day or month before year would pick
  // another row. By ts the order is 5, 3, 1, 2, 4, so 22:15 on January 31 falls between ids 3 and
  // 1 and goes to 1.
  const struct {
    const char* Sql;
    Variant Key;
    int Nearest;
  } Cases[] = {
      {"SELECT id, d FROM d ORDER BY d", Day(2001, 1, 20), 3},
      {"SELECT id, d FROM d ORDER BY d", Day(2001, 1, 31), 3},
      {"SELECT id, d FROM d ORDER BY d", Day(2001, 2, 1), 4},
      {"SELECT id, d FROM d ORDER BY d DESC", Day(2001, 1, 20), 2},
      {"SELECT id, ts FROM d ORDER BY ts", Moment(2001, 1, 31, 22), 3},
      {"SELECT id, ts FROM d ORDER BY ts", Moment(2001, 1, 31, 22, 15), 1},
      {"SELECT id, ts FROM d ORDER BY ts", Moment(2001, 2, 1, 0), 2},
  };
  for (const auto& C : Cases) {
    TAsaDataset* D = Query(C.Sql);
    D->Open();
    D->FindNearest({C.Key});
    EXPECT_EQ(Id(D), C.Nearest) << C.Sql << " " << host::VarToStr(C.Key);
    D->Close();
  }
  TAsaDataset* D = Query("SELECT id, d FROM d ORDER BY d");
  D->Open();
  EXPECT_TRUE(D->FindKey({Day(2001, 2, 1)}));
  EXPECT_EQ(Id(D), 4);
  EXPECT_FALSE(D->Locate("d", Day(2001, 1, 20), {}));
  // Row numbers start at 0: 2000-12-31 is 0, 2001-01-15 is 1, and 2001-01-31, the first date past
  // the key, is 2.
  EXPECT_EQ(D->GetStatement()->RecNo, 2) << "stopped at 2001-01-31, after 2001-01-15";
}

TEST_F(DatasetKeys, LocateComparesEveryColumnTypeByValue) {
  Exec({"CREATE TABLE v (id INT PRIMARY KEY, f DOUBLE, m NUMERIC(10,2), bit BIT, bin BINARY(4), c CHAR(6))",
        "INSERT INTO v VALUES (1, 1.5, 10.25, 0, x'01020304', 'ab'), (2, -2.25, 3.5, 1, x'01020305', 'abc'), "
        "(3, 1e10, -7, 0, x'FF000000', 'b')"});
  // Near misses guard against comparing too little: the binary values of rows 1 and 2 differ in
  // their last byte alone, and "abc" must not stop at 'ab' in row 1. The numeric column is
  // searched with a floating-point key.
  const struct {
    const char* Field;
    Variant Key;
    int Id;
  } Cases[] = {
      {"f", -2.25, 2},
      {"f", 1e10, 3},
      {"f", 1.25, 0},
      {"m", 3.5, 2},
      {"bit", true, 2},
      {"bin", host::VarByteArrayOf("\x01\x02\x03\x05", 4), 2},
      {"bin", host::VarByteArrayOf("\xFF\x00\x00\x00", 4), 3},
      {"bin", host::VarByteArrayOf("\x01\x02\x03\x06", 4), 0},
      {"c", "abc", 2},
      {"c", "b", 3},
  };
  TAsaDataset* D = Query("SELECT * FROM v ORDER BY id");
  D->Open();
  for (const auto& C : Cases) {
    D->First();
    EXPECT_EQ(D->Locate(C.Field, C.Key, {}), C.Id != 0) << C.Field << " " << host::VarToStr(C.Key);
    EXPECT_EQ(Id(D), C.Id ? C.Id : 1) << C.Field;
  }
  // Doubles in descending order stop the scan once past the key.
  TAsaDataset* E = Query("SELECT id, f FROM v ORDER BY f DESC");
  E->Open();
  EXPECT_FALSE(E->Locate("f", 0.0, {}));
  // In descending order the rows are 1e10 (0), 1.5 (1) and -2.25 (2). The last is the first one
  // below 0.0.
  EXPECT_EQ(E->GetStatement()->RecNo, 2) << "stopped at -2.25";
}

}  // namespace
}  // namespace qor::testing
