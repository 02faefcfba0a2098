// Variant conversions, equality, arrays and byte arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include "host/Variant.h"

using namespace host;

namespace {

// Pins down how variants convert, compare, hold arrays and print. Two tables drive parameterized
// tests: a conversion row gives a source, a target type and either the expected value or the kind
// of exception, and an equality row gives two values and whether they match. The conversion test
// itself relies on variant equality, which compares across types, so a broken comparison can show
// up as failed conversions too. The later tests cover what tables express badly, such as array
// bounds, copies, moves and raw byte access.
enum class Outcome { Value, TypeCast, Overflow };

// Result defaults to Value, so rows that succeed leave it out. Rows that expect an exception pass
// {} for Expected, which the test then does not read.
struct ConversionCase {
  const char* Name;
  Variant In;
  TVarType To;
  Variant Expected;
  Outcome Result = Outcome::Value;
  // GoogleTest finds this friend by argument-dependent lookup and prints the row's name instead of
  // its raw bytes.
  friend void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.Name; }
};

// GoogleTest builds the test name from this text, so row names have to be unique in the table and
// hold no blanks or dashes.
std::string CaseName(const testing::TestParamInfo<ConversionCase>& I) { return I.param.Name; }

class VariantConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(VariantConversion, FollowsTheHostRules) {
  const ConversionCase& c = GetParam();
  switch (c.Result) {
    case Outcome::Value: {
      Variant got = VarAsType(c.In, c.To);
      // The type needs its own check because equality ignores it: a result left as the text "12"
      // would still equal the integer 12.
      EXPECT_EQ(VarType(got), c.To);
      EXPECT_TRUE(got == c.Expected) << VarToStr(got) << " vs " << VarToStr(c.Expected);
      break;
    }
    case Outcome::TypeCast: EXPECT_THROW(VarAsType(c.In, c.To), EVariantTypeCastError); break;
    case Outcome::Overflow: EXPECT_THROW(VarAsType(c.In, c.To), EVariantOverflowError); break;
  }
}

// Halves round to the even neighbour, so 2.5 gives 2 and "13.5" gives 14. Empty becomes the zero
// of the target type, while Null raises a type cast error. Text that cannot be read is a type cast
// error too, but a number too large for the target is an overflow. True becomes -1 as an integer.
// Currency counts ten-thousandths, so 1.23456 is stored as 12346, and 25000 is 2.5. A date is a
// day number with the time as its fraction: 36556.75 is 18:00 on 2000-01-31.
const ConversionCase kConversions[] = {
    {"TextToInteger", "12", varInteger, 12},
    {"TextWithBlanksToInteger", " 12 ", varInteger, 12},
    {"NegativeTextToInteger", "-7", varInteger, -7},
    {"HexTextToInteger", "$1F", varInteger, 31},
    {"DecimalTextRoundsHalfToEven", "12.5", varInteger, 12},
    {"DecimalTextRoundsUp", "13.5", varInteger, 14},
    {"LetterTextToInteger", "abc", varInteger, {}, Outcome::TypeCast},
    {"EmptyTextToInteger", "", varInteger, {}, Outcome::TypeCast},
    {"TextToDouble", "1.25", varDouble, 1.25},
    {"ExponentTextToDouble", "1e3", varDouble, 1000.0},
    {"CommaTextToDouble", "1,5", varDouble, {}, Outcome::TypeCast},
    {"NullToInteger", Null(), varInteger, {}, Outcome::TypeCast},
    {"NullToDouble", Null(), varDouble, {}, Outcome::TypeCast},
    {"NullToBoolean", Null(), varBoolean, {}, Outcome::TypeCast},
    {"NullToDate", Null(), varDate, {}, Outcome::TypeCast},
    {"NullToString", Null(), varString, {}, Outcome::TypeCast},
    {"EmptyToInteger", Variant(), varInteger, 0},
    {"EmptyToString", Variant(), varString, ""},
    {"EmptyToBoolean", Variant(), varBoolean, false},
    {"EmptyToDouble", Variant(), varDouble, 0.0},
    {"TrueToInteger", true, varInteger, -1},
    {"FalseToInteger", false, varInteger, 0},
    {"TrueToString", true, varString, "True"},
    {"TrueTextToBoolean", "true", varBoolean, true},
    {"FalseTextToBoolean", "FALSE", varBoolean, false},
    {"ZeroTextToBoolean", "0", varBoolean, false},
    {"NumberTextToBoolean", "2", varBoolean, true},
    {"WordTextToBoolean", "yes", varBoolean, {}, Outcome::TypeCast},
    {"DoubleToIntegerHalfToEven", 2.5, varInteger, 2},
    {"NegativeDoubleToInteger", -2.5, varInteger, -2},
    {"DoubleToIntegerRoundsUp", 2.6, varInteger, 3},
    {"HugeDoubleToInteger", 3e10, varInteger, {}, Outcome::Overflow},
    {"HugeDoubleToInt64", 1e300, varInt64, {}, Outcome::Overflow},
    {"Int64ToIntegerOverflow", Variant::FromInt64(5000000000LL), varInteger, {}, Outcome::Overflow},
    {"Int64ToString", Variant::FromInt64(5000000000LL), varString, "5000000000"},
    {"IntegerToByteOverflow", 300, varByte, {}, Outcome::Overflow},
    {"NegativeToWordOverflow", -1, varWord, {}, Outcome::Overflow},
    {"ByteToInteger", Variant::FromByte(200), varInteger, 200},
    {"IntegerToSmallint", 1234, varSmallint, Variant::FromSmallint(1234)},
    {"CurrencyToString", Currency::FromScaled(123456), varString, "12.3456"},
    {"NegativeCurrencyToString", Currency::FromScaled(-1), varString, "-0.0001"},
    {"CurrencyToIntegerHalfToEven", Currency::FromScaled(25000), varInteger, 2},
    {"DoubleToCurrencyRounds", 1.23456, varCurrency, Currency::FromScaled(12346)},
    {"HugeDoubleToCurrency", 1e300, varCurrency, {}, Outcome::Overflow},
    {"DoubleToString", 0.1, varString, "0.1"},
    {"BigDoubleToString", 1e20, varString, "1E20"},
    {"SmallDoubleToString", 1.5e-7, varString, "1.5E-7"},
    {"WholeDoubleToString", 3.0, varString, "3"},
    {"SingleToStringShowsSinglePrecision", 0.1f, varString, "0.1"},
    {"DateToString", Variant::FromDate(36556.75), varString, "2000-01-31 18:00:00"},
    {"MidnightDateToString", Variant::FromDate(36556.0), varString, "2000-01-31"},
    {"TextToDate", "2000-01-31", varDate, Variant::FromDate(36556.0)},
    {"TextWithTimeToDate", "2000-01-31 18:00", varDate, Variant::FromDate(36556.75)},
    {"BadDateText", "2000-02-30", varDate, {}, Outcome::TypeCast},
    {"DateToDouble", Variant::FromDate(1.5), varDouble, 1.5},
    {"ByteArrayToString", VarByteArrayOf("ab", 2), varString, {}, Outcome::TypeCast},
    {"ByteArrayToInteger", VarByteArrayOf("ab", 2), varInteger, {}, Outcome::TypeCast},
    {"VariantArrayToDouble", VarArrayOf({1, 2}), varDouble, {}, Outcome::TypeCast},
};

// Each row becomes a test of its own, so one failing conversion does not hide the rest.
INSTANTIATE_TEST_SUITE_P(Table, VariantConversion, testing::ValuesIn(kConversions), CaseName);

TEST(VariantConvert, VarToStrGivesEmptyTextForNullButAsStringRaises) {
  EXPECT_EQ(VarToStr(Null()), "");
  EXPECT_EQ(VarToStrDef(Null(), "n/a"), "n/a");
  // AsString is the strict form. Code that may meet Null has to use VarToStr, or VarToStrDef where
  // Null needs a text of its own.
  EXPECT_THROW(Null().AsString(), EVariantTypeCastError);
  EXPECT_EQ(VarToStr(42), "42");
}

TEST(VariantConvert, FailedConversionMessageNamesBothTypes) {
  try {
    VarToInt(Variant("abc"));
    // Without FAIL the test would pass when nothing is thrown, because the catch block would
    // simply be skipped.
    FAIL() << "no exception";
  } catch (const EVariantTypeCastError& e) {
    // VarToInt converts by way of Int64, so the message names that type and not Integer.
    EXPECT_EQ(e.Message, "Could not convert variant of type (String) into type (Int64)");
  }
  try {
    VarToFloat(Null());
    FAIL() << "no exception";
  } catch (const EVariantTypeCastError& e) {
    EXPECT_EQ(e.Message, "Could not convert variant of type (Null) into type (Double)");
  }
}

TEST(VariantConvert, ConstructorsPickTheTypeFromTheArgument) {
  // Small C++ integers become Integer, and Smallint comes from its own factory. An unsigned int
  // goes to Int64, because its upper half does not fit a signed Integer. A float stays Single and
  // is not widened to Double.
  struct Row {
    Variant V;
    TVarType Type;
  } rows[] = {
      {Variant(), varEmpty},
      {Null(), varNull},
      {true, varBoolean},
      {int16_t{3}, varInteger},
      {3, varInteger},
      {3u, varInt64},
      {int64_t{3}, varInt64},
      {uint8_t{3}, varInteger},
      {2.5, varDouble},
      {2.5f, varSingle},
      {"x", varString},
      {std::string("x"), varString},
      {Currency::FromScaled(1), varCurrency},
      {Variant::FromDate(1), varDate},
      {Variant::FromOleStr("x"), varOleStr},
      {Variant::FromSmallint(1), varSmallint},
  };
  for (const Row& r : rows) EXPECT_EQ(VarType(r.V), r.Type) << VarTypeAsText(r.Type);
}

struct EqualityCase {
  const char* Name;
  Variant A, B;
  bool Equal;
  friend void PrintTo(const EqualityCase& c, std::ostream* os) { *os << c.Name; }
};

class VariantEquality : public testing::TestWithParam<EqualityCase> {};

TEST_P(VariantEquality, ComparesByValueAcrossTypes) {
  const EqualityCase& c = GetParam();
  EXPECT_EQ(c.A == c.B, c.Equal);
  // The operands are swapped because a comparison of mixed types could depend on which side is
  // converted.
  EXPECT_EQ(c.B == c.A, c.Equal);
}

const EqualityCase kEquality[] = {
    {"IntegerAndDouble", 2, 2.0, true},
    {"IntegerAndInt64", 2, Variant::FromInt64(2), true},
    {"DifferentIntegers", 2, 3, false},
    {"NullAndNull", Null(), Null(), true},
    {"NullAndEmpty", Null(), Variant(), false},
    {"NullAndZero", Null(), 0, false},
    {"EmptyAndEmpty", Variant(), Variant(), true},
    {"EmptyAndZero", Variant(), 0, false},
    {"SameStrings", "abc", "abc", true},
    {"StringsDifferInCase", "abc", "ABC", false},
    {"NumericStringAndNumber", "12", 12, true},
    {"TextAndNumber", "abc", 12, false},
    {"CurrencyAndDouble", Currency::FromScaled(15000), 1.5, true},
    {"SameByteArrays", VarByteArrayOf("ab", 2), VarByteArrayOf("ab", 2), true},
    {"DifferentByteArrays", VarByteArrayOf("ab", 2), VarByteArrayOf("ac", 2), false},
    {"ArraysOfDifferentLength", VarArrayOf({1}), VarArrayOf({1, 2}), false},
    {"ArrayAndScalar", VarArrayOf({1}), 1, false},
    {"EqualVariantArrays", VarArrayOf({1, "x", Null()}), VarArrayOf({1.0, "x", Null()}), true},
};

// The explicit std::string sets the return type of the lambda, which would otherwise be a plain
// character pointer.
INSTANTIATE_TEST_SUITE_P(Table, VariantEquality, testing::ValuesIn(kEquality),
                         [](const testing::TestParamInfo<EqualityCase>& I) { return std::string(I.param.Name); });

TEST(VariantArray, BoundsAreInclusiveAndIndexesOutsideThemRaise) {
  Variant a = VarArrayCreate(1, 3, varVariant);
  // An array's type code is the varArray flag combined with the type of its elements.
  EXPECT_EQ(VarType(a), varArray | varVariant);
  EXPECT_EQ(VarArrayDimCount(a), 1);
  EXPECT_EQ(VarArrayLowBound(a), 1);
  EXPECT_EQ(VarArrayHighBound(a), 3);
  // An element that was never set in an array of variants reads as Empty, not as Null.
  EXPECT_TRUE(VarIsEmpty(VarArrayGet(a, 2)));
  // The value comes before the index, and swapping two integers here would still compile.
  VarArrayPut(a, "x", 3);
  EXPECT_EQ(VarToStr(VarArrayGet(a, 3)), "x");
  EXPECT_THROW(VarArrayGet(a, 0), EVariantBadIndexError);
  EXPECT_THROW(VarArrayGet(a, 4), EVariantBadIndexError);
  EXPECT_THROW(VarArrayPut(a, 1, 4), EVariantBadIndexError);
  // The second argument is the dimension, counted from 1. This array has one dimension, so asking
  // for the second raises.
  EXPECT_THROW(VarArrayHighBound(a, 2), EVariantBadIndexError);
  EXPECT_THROW(VarArrayLowBound(Variant(5)), EVariantError);
}

TEST(VariantArray, TypedArraysStartWithTheZeroOfTheirType) {
  struct Row {
    TVarType Type;
    Variant Zero;
  } rows[] = {{varInteger, 0},
              {varDouble, 0.0},
              {varBoolean, false},
              {varString, ""},
              {varOleStr, Variant::FromOleStr("")},
              {varDate, Variant::FromDate(0)}};
  for (const Row& r : rows) {
    // Bounds 0 to 0 give one element, which is read before anything is put in.
    Variant a = VarArrayCreate(0, 0, r.Type);
    Variant e = VarArrayGet(a, 0);
    // Equality alone would let an Integer 0 pass for a Double 0.0, so the type is checked first.
    EXPECT_EQ(VarType(e), r.Type) << VarTypeAsText(r.Type);
    EXPECT_TRUE(e == r.Zero) << VarTypeAsText(r.Type) << ": " << VarToStr(e);
  }
}

TEST(VariantArray, TypedArraysConvertWhatIsPutIntoThem) {
  Variant a = VarArrayCreate(0, 1, varInteger);
  EXPECT_TRUE(VarArrayGet(a, 0) == 0);
  // The text is converted on the way in, so the array holds the Integer 41 and readers never see
  // the string.
  VarArrayPut(a, "41", 0);
  EXPECT_EQ(VarType(VarArrayGet(a, 0)), varInteger);
  EXPECT_EQ(VarToInt(VarArrayGet(a, 0)), 41);
  EXPECT_THROW(VarArrayPut(a, "x", 1), EVariantTypeCastError);
}

TEST(VariantArray, EmptyArrayHasHighBoundBelowLowBound) {
  Variant a = VarArrayOf(std::vector<Variant>{});
  // The count is high minus low plus one, so an array from 0 to -1 holds nothing.
  EXPECT_EQ(VarArrayHighBound(a), -1);
  EXPECT_EQ(a.ArrayCount(), 0);
  Variant b = VarByteArrayOf("", 0);
  // A byte array without bytes is still a byte array and must not collapse into Empty or Null.
  EXPECT_TRUE(VarIsByteArray(b));
  EXPECT_EQ(VarByteArrayToString(b), "");
}

TEST(VariantArray, CreateRefusesImpossibleBoundsAndTypes) {
  // Bounds from 5 to 3 would give a count of -1. This differs from an empty array, whose high
  // bound lies just one below the low bound.
  EXPECT_THROW(VarArrayCreate(5, 3, varVariant), EVariantArrayCreateError);
  EXPECT_THROW(VarArrayCreate(0, 1, varNull), EVariantArrayCreateError);
  EXPECT_THROW(VarArrayCreate(0, 1, 0x0FF0), EVariantArrayCreateError);
}

TEST(VariantArray, CopiesAreIndependent) {
  Variant a = VarArrayOf({1, 2});
  Variant b = a;
  VarArrayPut(b, 9, 0);
  EXPECT_TRUE(VarArrayGet(a, 0) == 1);
  Variant blob = VarByteArrayOf("abc", 3);
  Variant copy = blob;
  // The locked pointer reaches the bytes without passing through VarArrayPut, so a buffer shared
  // between the copies would show the 'z' in blob as well.
  static_cast<uint8_t*>(VarArrayLock(copy))[0] = 'z';
  VarArrayUnlock(copy);
  EXPECT_EQ(VarByteArrayToString(blob), "abc");
  EXPECT_EQ(VarByteArrayToString(copy), "zbc");
}

TEST(VariantArray, MovedFromVariantIsEmpty) {
  Variant a = VarByteArrayOf("abc", 3);
  Variant b = std::move(a);
  // The standard leaves most moved-from objects unspecified, but here the source has to end up
  // Empty, so a move must also reset its type.
  EXPECT_TRUE(VarIsEmpty(a));  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(VarByteArrayToString(b), "abc");
}

TEST(VariantByteArray, HoldsTheBytesContiguouslyWithBoundsFromZero) {
  // The bytes include a zero and 0xFF, to catch code that stops at a terminator or treats char as
  // signed. The array has no terminator of its own, so sizeof gives 4.
  const char data[] = {'\0', '\x01', '\xFF', 'a'};
  Variant v = VarByteArrayOf(data, sizeof data);
  EXPECT_EQ(VarType(v), varArray | varByte);
  EXPECT_EQ(VarArrayLowBound(v), 0);
  EXPECT_EQ(VarArrayHighBound(v), 3);
  // 0xFF has to read as 255, not as -1.
  EXPECT_EQ(VarToInt(VarArrayGet(v, 2)), 255);
  EXPECT_EQ(VarByteArrayToString(v), std::string(data, sizeof data));
  VarArrayPut(v, 7, 0);
  EXPECT_EQ(v.ByteData()[0], 7);
  EXPECT_THROW(VarArrayPut(v, 256, 0), EVariantOverflowError);
  // The argument is the new high bound, not a count: 5 makes six elements. The old bytes stay in
  // place and the last new one reads zero.
  VarArrayRedim(v, 5);
  EXPECT_EQ(v.ArrayCount(), 6);
  EXPECT_EQ(v.ByteData()[5], 0);
  EXPECT_EQ(v.ByteData()[3], 'a');
}

TEST(VariantByteArray, OnlyByteArraysGiveTheirBytes) {
  Variant s = "abc";
  // A string is not taken as bytes, although it holds characters. The caller has to build a byte
  // array first.
  EXPECT_THROW(VarByteArrayToString(s), EVariantTypeCastError);
  EXPECT_THROW(VarArrayLock(s), EVariantError);
  Variant a = VarArrayOf({1});
  // ByteData reports a wrong kind of array with a null pointer, while VarByteArrayToBytes raises,
  // so callers of ByteData have to test the result.
  EXPECT_EQ(a.ByteData(), nullptr);
  EXPECT_THROW(VarByteArrayToBytes(a), EVariantTypeCastError);
}

TEST(VariantPrint, ShowsTypeAndValue) {
  // Strings are printed in quotes with inner quotes doubled, so it's becomes 'it''s'. A byte array
  // shows its bounds and not its content, which gives [0..2] for three bytes.
  struct Row {
    Variant V;
    const char* Text;
  } rows[] = {{Variant(), "Empty"},
              {Null(), "Null"},
              {5, "Integer 5"},
              {"it's", "String 'it''s'"},
              {VarByteArrayOf("abc", 3), "Array Byte [0..2]"},
              {true, "Boolean True"}};
  for (const Row& r : rows) {
    std::ostringstream s;
    s << r.V;
    EXPECT_EQ(s.str(), r.Text);
  }
}

TEST(VariantClassify, PredicatesSeparateTheKinds) {
  EXPECT_TRUE(VarIsNumeric(3));
  EXPECT_TRUE(VarIsNumeric(Currency::FromScaled(1)));
  // A Boolean counts as ordinal but not as numeric, so code that tests for numbers has to handle
  // it separately.
  EXPECT_FALSE(VarIsNumeric(true));
  EXPECT_TRUE(VarIsOrdinal(true));
  EXPECT_FALSE(VarIsNumeric("3"));
  EXPECT_TRUE(VarIsStr(Variant::FromOleStr("3")));
  EXPECT_TRUE(VarIsFloat(2.5));
  // A date is built from a double but is a kind of its own, so VarIsFloat leaves it out.
  EXPECT_FALSE(VarIsFloat(Variant::FromDate(2.5)));
  EXPECT_TRUE(VarIsArray(VarArrayOf({1})));
  EXPECT_FALSE(VarIsByteArray(VarArrayOf({1})));
}

}  // namespace
