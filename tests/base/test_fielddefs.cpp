// Column and host-variable descriptions: packed layout, numbering, lookup,
// ownership (a description unlinks itself) and the variable buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/QorFieldDefs.h"

using namespace qor;

namespace {

// Adds one description per size, filling Size before the next is added.
void AddSized(TQuorFieldDefs& Defs, const std::vector<int32_t>& Sizes) {
  for (size_t I = 0; I < Sizes.size(); ++I) Defs.AddFieldDef("F" + std::to_string(I))->Size = Sizes[I];
}

TEST(FieldDefs, PacksValuesInListOrderWithoutGaps) {
  const struct {
    std::vector<int32_t> Sizes;
    std::vector<int32_t> Offsets;
    int32_t Total;
  } Cases[] = {
      {{4, 8, 2}, {0, 4, 12}, 14},
      {{}, {}, 0},
      {{0, 5, 0, 1}, {0, 0, 5, 5}, 6},
      {{32767, 4}, {0, 32767}, 32771},
  };
  for (const auto& C : Cases) {
    TQuorFieldDefs Defs;
    AddSized(Defs, C.Sizes);
    ASSERT_EQ(Defs.GetCount(), static_cast<int32_t>(C.Sizes.size()));
    for (int32_t I = 0; I < Defs.GetCount(); ++I) {
      EXPECT_EQ(Defs.GetItem(I)->Offset, C.Offsets[I]);
      EXPECT_EQ(Defs.GetItem(I)->FieldNo, I);
      EXPECT_EQ(Defs.GetItem(I)->Owner, &Defs);
    }
    EXPECT_EQ(Defs.Size(), C.Total);
  }
}

TEST(FieldDefs, NewDescriptionStartsEmpty) {
  TQuorFieldDefs Defs;
  TQuorFieldDef* D = Defs.AddFieldDef("id");
  EXPECT_EQ(D->Name, "id");
  EXPECT_EQ(D->FieldType, qtUnknown);
  EXPECT_EQ(D->KeyIndicator, kiRegularField);
  EXPECT_FALSE(D->Nulls);
  EXPECT_EQ(D->Size + D->Length + D->Decimals + D->ExtType, 0);
}

TEST(FieldDefs, GetItemOutsideTheListIsNull) {
  TQuorFieldDefs Defs;
  AddSized(Defs, {4, 4});
  for (int32_t Index : {-1, 2, 1000, INT32_MIN}) EXPECT_EQ(Defs.GetItem(Index), nullptr) << Index;
  EXPECT_NE(Defs.GetItem(1), nullptr);
}

TEST(FieldDefs, IndexOfIgnoresCaseAndTheFirstEqualNameWins) {
  TQuorFieldDefs Defs;
  for (const char* Name : {"ID", "Name", "id", "\xC9T\xC9"}) Defs.AddFieldDef(Name);
  const struct {
    const char* Name;
    int32_t Index;
  } Cases[] = {{"id", 0}, {"ID", 0}, {"NAME", 1}, {"\xE9t\xE9", 3}, {"missing", -1}, {"", -1}, {"I", -1}};
  for (const auto& C : Cases) {
    EXPECT_EQ(Defs.IndexOf(C.Name), C.Index) << C.Name;
    EXPECT_EQ(Defs.FieldByName(C.Name), Defs.GetItem(C.Index)) << C.Name;
  }
}

TEST(FieldDefs, AnyBlobIsTrueOnlyWithAMemoOrBlobDescription) {
  const struct {
    std::vector<TQuorFieldTypes> Types;
    bool AnyBlob;
  } Cases[] = {
      {{}, false},
      {{qtString, qtInteger, qtBinary}, false},
      {{qtString, qtMemo}, true},
      {{qtBlob}, true},
  };
  for (const auto& C : Cases) {
    TQuorFieldDefs Defs;
    for (TQuorFieldTypes T : C.Types) Defs.AddFieldDef("c")->FieldType = T;
    EXPECT_EQ(Defs.AnyBlob(), C.AnyBlob);
  }
}

TEST(FieldDefs, DestroyingADescriptionRemovesItFromItsOwner) {
  TQuorFieldDefs Defs;
  AddSized(Defs, {1, 2, 3});
  TQuorFieldDef* Middle = Defs.GetItem(1);
  delete Middle;
  ASSERT_EQ(Defs.GetCount(), 2);
  EXPECT_EQ(Defs.GetItem(0)->Name, "F0");
  EXPECT_EQ(Defs.GetItem(1)->Name, "F2");
  EXPECT_EQ(Defs.GetItem(1)->FieldNo, 2);  // not renumbered

  // A description created for a list joins it; one without an owner stays alone.
  auto* Joined = new TQuorFieldDef(&Defs, "late");
  EXPECT_EQ(Defs.GetItem(2), Joined);
  TQuorFieldDef Alone(nullptr, "alone");
  EXPECT_EQ(Alone.Owner, nullptr);
  EXPECT_EQ(Defs.GetCount(), 3);

  Defs.Clear();
  EXPECT_EQ(Defs.GetCount(), 0);
  EXPECT_EQ(Defs.Size(), 0);
  EXPECT_EQ(Defs.AddFieldDef("again")->FieldNo, 0);
}

TEST(VariableDefs, BufferFollowsSetBufSizeZeroFilled) {
  TQuorVariableDefs Vars;
  EXPECT_EQ(Vars.GetBuffer(), nullptr);
  for (int32_t Size : {16, 3, 0, -5, 1}) {
    Vars.SetBufSize(Size);
    const int32_t Expected = std::max(Size, 0);
    EXPECT_EQ(Vars.GetBufSize(), Expected);
    if (Expected == 0) {
      EXPECT_EQ(Vars.GetBuffer(), nullptr);
      Vars.ClearBuffer();  // nothing to clear, must not touch memory
      continue;
    }
    ASSERT_NE(Vars.GetBuffer(), nullptr);
    EXPECT_TRUE(std::all_of(Vars.GetBuffer(), Vars.GetBuffer() + Expected, [](uint8_t B) { return B == 0; }));
    std::fill(Vars.GetBuffer(), Vars.GetBuffer() + Expected, uint8_t{0xAB});
    Vars.ClearBuffer();
    EXPECT_TRUE(std::all_of(Vars.GetBuffer(), Vars.GetBuffer() + Expected, [](uint8_t B) { return B == 0; }));
  }
}

TEST(VariableDefs, ClearFreesTheBufferAndDropsBound) {
  TQuorVariableDefs Vars;
  AddSized(Vars, {4, 8});
  Vars.SetBufSize(Vars.Size());
  Vars.Bound = true;
  TQuorFieldDefs& AsList = Vars;
  AsList.Clear();  // virtual: the variable list's own Clear runs
  EXPECT_EQ(Vars.GetCount(), 0);
  EXPECT_EQ(Vars.GetBuffer(), nullptr);
  EXPECT_EQ(Vars.GetBufSize(), 0);
  EXPECT_FALSE(Vars.Bound);
}

}  // namespace
