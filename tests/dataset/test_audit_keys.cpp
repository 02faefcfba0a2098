// Key searches whose key record must survive what happens between setting it and searching with
// it (browsing, reopening), and key values longer than their field, which no row can hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dataset/DatasetDb.h"

namespace qor::testing {
namespace {

using host::Variant;

int Id(TAsaDataset* D) { return D->FieldByName("id")->GetAsInteger(); }

TEST_F(DatasetDb, KeyValuesOutliveBrowsingAndReopening) {
  MakeNumbers(10);
  TAsaDataset* D = Query("SELECT id, name FROM t ORDER BY id");
  D->Open();
  D->SetKeyFields({Variant(3)});
  D->Next();  // the next row is fetched into the framework's spare buffer
  D->Next();
  ASSERT_TRUE(D->GotoKey());
  EXPECT_EQ(Id(D), 3) << "the key set before browsing is the one searched";

  D->SetKeyFields({Variant(7)});
  D->Close();
  D->Open();
  EXPECT_FALSE(D->GotoKey()) << "a key of the closed cursor is gone";
  EXPECT_EQ(Id(D), 1);
  EXPECT_TRUE(D->FindKey({Variant(8)}));
  EXPECT_EQ(Id(D), 8);
}

TEST_F(DatasetDb, AKeyLongerThanItsFieldMatchesNoRow) {
  Exec({"CREATE TABLE c (id INT PRIMARY KEY, code VARCHAR(3))", "INSERT INTO c VALUES (1, 'abc'), (2, 'abd')"});
  TAsaDataset* D = Query("SELECT id, code FROM c ORDER BY code");
  D->Open();
  ASSERT_EQ(D->FieldByName("code")->GetSize(), 3);
  D->Last();
  struct Case {
    const char* Key;
    host::TLocateOptions Options;
    int Id;  // 0: not found, the dataset stays on the last row
  } Cases[] = {
      {"abc", {}, 1},
      {"abcd", {}, 0},
      {"abcd", {host::loPartialKey}, 0},
      {"ABCD", {host::loCaseInsensitive}, 0},
      {"ab", {host::loPartialKey}, 2},  // the current row matches first
  };
  for (const Case& C : Cases) {
    D->Last();
    EXPECT_EQ(D->Locate("code", Variant(std::string(C.Key)), C.Options), C.Id != 0) << C.Key;
    EXPECT_EQ(Id(D), C.Id ? C.Id : 2) << C.Key;
  }
  EXPECT_TRUE(host::VarIsNull(D->Lookup("code", Variant(std::string("abcx")), "id")));
  EXPECT_EQ(host::VarToInt(D->Lookup("code", Variant(std::string("abd")), "id")), 2);
  D->First();
  EXPECT_FALSE(D->FindKey({Variant(std::string("abcz"))}));
  EXPECT_EQ(Id(D), 1);
  EXPECT_TRUE(D->FindKey({Variant(std::string("abd"))}));
  EXPECT_EQ(Id(D), 2);
}

TEST_F(DatasetDb, TheNearestRowToAKeyLongerThanItsFieldSortsAfterIt) {
  Exec({"CREATE TABLE c (id INT PRIMARY KEY, code VARCHAR(3))",
        "INSERT INTO c VALUES (1, 'abc'), (2, 'abd'), (3, 'abe')"});
  struct Case {
    const char* Order;
    const char* Key;
    int Id;
  } Cases[] = {
      {"", "abcd", 2},                       // abc < abcd < abd
      {"", "abc", 1},      {"", "abez", 3},  // past every row: the last one
      {"DESC", "abcd", 1},                   // abe abd abc: abc is the first the key does not sort before
      {"DESC", "abdz", 2},
  };
  for (const Case& C : Cases) {
    TAsaDataset* D = Query(std::string("SELECT id, code FROM c ORDER BY code ") + C.Order);
    D->Open();
    D->FindNearest({Variant(std::string(C.Key))});
    EXPECT_EQ(Id(D), C.Id) << C.Order << " " << C.Key;
    D->Close();
  }
}

}  // namespace
}  // namespace qor::testing
