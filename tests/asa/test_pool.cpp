// The statement-number pool of a session: reuse of dropped numbers and the interface-level rule.
#include <gtest/gtest.h>

#include "asa/AsaDblib.h"
#include "asa/AsaStatementPool.h"
#include "tests/TestNames.h"

namespace qor {
namespace {

// Sets the process-wide interface level for one test and puts it back.
class LevelGuard {
 public:
  // The old level is saved before it is overwritten. The destructor restores it even when an
  // ASSERT leaves the test early, so no level leaks into later tests.
  explicit LevelGuard(uint8_t Level) : Saved(DblibVersion) { DblibVersion = Level; }
  ~LevelGuard() { DblibVersion = Saved; }

 private:
  uint8_t Saved;
};

TEST(StatementPool, ReservesTheCapacityItIsCreatedWith) {
  TAsaStatementPool pool(0x7FFF);
  // Capacity is only reserved room: the pool still counts no entries.
  EXPECT_GE(pool.Capacity(), 0x7FFFu);
  EXPECT_EQ(pool.Count(), 0u);
}

class StatementPoolLevel : public ::testing::TestWithParam<int> {};

// From level 6 on, Use(3) records the number and Drop(3) frees it, so Next offers 3. Below that,
// Use records nothing, and Next answers 0, meaning no number to reuse.
TEST_P(StatementPoolLevel, UseAddsUnknownNumbersOnlyFromLevelSix) {
  LevelGuard level(static_cast<uint8_t>(GetParam()));
  TAsaStatementPool pool(4);
  pool.Use(3);
  pool.Drop(3);
  if (GetParam() >= 6) {
    ASSERT_NE(pool.Find(3), nullptr);
    EXPECT_EQ(pool.Next(), 3);
  } else {
    EXPECT_EQ(pool.Find(3), nullptr);
    EXPECT_EQ(pool.Next(), 0) << "below level 6 every prepare asks DBLIB for a new number";
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, StatementPoolLevel, ::testing::Values(4, 5, 6, 7, 8), [](const auto& i) {
  return qor::testing::TestName(i.index, "Level" + std::to_string(i.param));
});

TEST(StatementPool, DroppedNumberIsOfferedAgainUntilReused) {
  LevelGuard level(7);
  TAsaStatementPool pool(4);
  pool.Use(3);
  EXPECT_EQ(pool.Next(), 0) << "a number in use is not offered";
  pool.Drop(3);
  EXPECT_EQ(pool.Next(), 3);
  // DBLIB answers the offered 3 with 5: 5 is recorded in use and 3 stays free.
  pool.Use(5);
  EXPECT_TRUE(pool.Find(5)->InUse);
  EXPECT_FALSE(pool.Find(3)->InUse);
  EXPECT_EQ(pool.Next(), 3);
  pool.Use(3);
  EXPECT_EQ(pool.Next(), 0);
}

// The list order is 9, 4, 7. Although 7 was dropped first, 4 stands earlier in the list and is
// offered first.
TEST(StatementPool, FirstFreeEntryInListOrderIsReusedFirst) {
  LevelGuard level(8);
  TAsaStatementPool pool(4);
  for (int n : {9, 4, 7}) pool.Use(n);
  pool.Drop(7);
  pool.Drop(4);
  EXPECT_EQ(pool.Next(), 4);
}

TEST(StatementPool, DropOfUnknownNumberChangesNothing) {
  LevelGuard level(8);
  TAsaStatementPool pool(4);
  pool.Use(2);
  // An unknown number is neither added nor marked free, and 2 is still in use, so Next has nothing
  // to offer.
  pool.Drop(11);
  EXPECT_EQ(pool.Count(), 1u);
  EXPECT_EQ(pool.Next(), 0);
}

TEST(StatementPool, ClearForgetsEveryEntry) {
  LevelGuard level(8);
  TAsaStatementPool pool(4);
  for (int n : {1, 2, 3}) pool.Use(n);
  // Leaves 2 free before the clear; a surviving entry would show up as Next returning 2.
  pool.Drop(2);
  pool.Clear();
  EXPECT_EQ(pool.Count(), 0u);
  EXPECT_EQ(pool.Next(), 0);
  EXPECT_EQ(pool.Find(2), nullptr);
}

}  // namespace
}  // namespace qor
