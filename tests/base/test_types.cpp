// The shared vocabulary: the exception's code, entry-point binding with its
// fallbacks, the stand-ins for missing entry points, and the enumerations'
// one-byte storage and member names.
#include <gtest/gtest.h>

#include <cstring>

#include "base/QorMessages.h"
#include "base/QorTypes.h"

using namespace qor;

namespace {

int Real(int A, int B) { return A + B; }
// Gives Typed a non-null start below, so the null found there afterwards must come from the
// assignment.
void Fallback() {}

TEST(QuorException, KeepsMessageAndCodeAndIsAHostException) {
  const struct {
    const char* Message;
    int32_t Code;
  } Cases[] = {{"library error", 0}, {"Table 'x' not found", -141}, {"", 100}};
  for (const auto& C : Cases) {
    try {
      throw EQuorException(C.Message, C.Code, 99);
    } catch (const host::Exception& E) {
      // Catching by reference to the base keeps the thrown object whole, so the cast below can
      // still reach ErrorCode.
      EXPECT_EQ(E.Message, C.Message);
      EXPECT_STREQ(E.what(), C.Message);
      const auto* Q = dynamic_cast<const EQuorException*>(&E);
      // Stops the test here on a failed cast, because the next line dereferences Q.
      ASSERT_NE(Q, nullptr);
      EXPECT_EQ(Q->ErrorCode, C.Code);
    }
  }
}

TEST(AssignProcAddress, TakesTheAddressWhenPresentElseTheDefault) {
  // Arbitrary addresses that are only compared, never called or read through.
  void* A = reinterpret_cast<void*>(0x1000);
  void* D = reinterpret_cast<void*>(0x2000);
  const struct {
    void *Address, *Default, *Expected;
  } Cases[] = {{A, D, A}, {nullptr, D, D}, {A, nullptr, A}, {nullptr, nullptr, nullptr}};
  for (const auto& C : Cases) {
    // Differs from each expected result, so a call that left Proc untouched would fail in every
    // row, also where both sources are null and null must be stored.
    void* Proc = reinterpret_cast<void*>(0x3000);
    QorAssignProcAddress(Proc, C.Address, C.Default);
    EXPECT_EQ(Proc, C.Expected);
  }
  QorProc Typed = &Fallback;
  QorAssignProcAddress(Typed, nullptr, nullptr);
  EXPECT_EQ(Typed, nullptr);
}

TEST(AssignProcAddress, MissingEntryPointRaisesLibWrongWhenCalled) {
  int (*Add)(int, int) = nullptr;
  // The address arrives as an untyped pointer and is stored in a typed one; the sum 5 shows that
  // arguments and result pass through it correctly.
  QorAssignProcAddress(Add, reinterpret_cast<void*>(&Real), &QorDummyProc);
  EXPECT_EQ(Add(2, 3), 5);

  QorAssignProcAddress(Add, nullptr, &QorDummyProc);
  // Must stop the test on null, since the call below would otherwise jump through a null pointer.
  ASSERT_NE(Add, nullptr);
  try {
    Add(2, 3);
    // Reached only if the call comes back without throwing, which would let a missing entry point
    // go unnoticed.
    FAIL() << "the stand-in returned";
  } catch (const EQuorException& E) {
    EXPECT_EQ(E.Message, QorLoadStr(QUOR_ERR_LIB_WRONG));
    EXPECT_EQ(E.Message, "Function not supported by this version of the Database Interface library");
    EXPECT_EQ(E.ErrorCode, 0);
  }
}

TEST(AssignProcAddress, HarmlessStandInDoesNothingAndReturnsZero) {
  int (*Probe)(int, int) = nullptr;
  QorAssignProcAddress(Probe, nullptr, reinterpret_cast<QorProc>(&QorDummyProcNoExcept));
  EXPECT_EQ(Probe(7, 8), 0);
}

TEST(Enumerations, AreStoredInOneByteWithMemberNamesInOrdinalOrder) {
  static_assert(sizeof(TQuorFieldTypes) == 1 && sizeof(TQuorKeyIndicator) == 1);
  static_assert(sizeof(TQuorGraphicType) == 1 && sizeof(TQuorLocateOption) == 1);
  EXPECT_STREQ(kQuorFieldTypeNames[qtUnknown], "qtUnknown");
  EXPECT_STREQ(kQuorFieldTypeNames[qtBlob], "qtBlob");
  // Pins the ordinal itself: the name lookups above would still pass if a member and its name were
  // inserted together in the middle.
  EXPECT_EQ(static_cast<int>(qtBlob), 11);
  EXPECT_STREQ(kQuorKeyIndicatorNames[kiHiddenKeyField], "kiHiddenKeyField");
  EXPECT_STREQ(kQuorGraphicTypeNames[gtIcon], "gtIcon");
  EXPECT_STREQ(kQuorLocateOptionNames[qloPartialKey], "qloPartialKey");
  // Counts in int because a plain enumeration has no increment; the streamed T names the ordinal
  // that failed.
  for (int T = qtUnknown; T <= qtBlob; ++T)
    EXPECT_EQ(QorIsBlobType(static_cast<TQuorFieldTypes>(T)), T == qtMemo || T == qtBlob) << T;
}

}  // namespace
