// Format and the string routines used across the library.
#include <gtest/gtest.h>

#include "host/Text.h"

using namespace host;

namespace {

// The whole table is built before the loop runs, so a Format call that throws ends the test before
// a row is compared. The less common directives are "%*d", which takes its width from the
// arguments (4, then the value 7), "%1:s", which picks an argument by its zero-based index, and
// "%.3d", which pads with zeros to three digits.
TEST(Format, FormatsTheDirectivesOfTheHost) {
  struct Row {
    std::string Got, Want;
  } rows[] = {
      {Format("%s = call %s(%s)", "r", "p", ":a, :b"), "r = call p(:a, :b)"},
      {Format("Error %d: %s (%s)", -103, "Invalid user ID or password", "28000"),
       "Error -103: Invalid user ID or password (28000)"},
      {Format("blobparam%d", 3), "blobparam3"},
      {Format("%5d|%-5d|", 42, 42), "   42|42   |"},
      {Format("%.3d", 7), "007"},
      {Format("%x %X", 255, 255), "ff FF"},
      {Format("%.2f", 2.345), "2.35"},
      {Format("%n", 1234567.5), "1,234,567.50"},
      {Format("%g", 0.1), "0.1"},
      {Format("%.2s", "abcdef"), "ab"},
      {Format("%*d", 4, 7), "   7"},
      {Format("%1:s %0:s", "a", "b"), "b a"},
      {Format("100%%"), "100%"},
      {Format("%d", int64_t{5000000000}), "5000000000"},
      {Format("%u", 4000000000u), "4000000000"},
      {Format("%s", std::string("std")), "std"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.Got, r.Want);
}

// Arguments are not converted to suit the directive: text for %d raises, and so does a number for
// %s. Too few arguments, an unknown letter, a lone percent sign and an index past the last
// argument raise as well.
TEST(Format, MismatchedOrMissingArgumentsRaise) {
  EXPECT_THROW(Format("%d", "text"), EConvertError);
  EXPECT_THROW(Format("%s", 5), EConvertError);
  EXPECT_THROW(Format("%s %s", "one"), EConvertError);
  EXPECT_THROW(Format("%q", 1), EConvertError);
  EXPECT_THROW(Format("%", 1), EConvertError);
  EXPECT_THROW(Format("%5:s", "a"), EConvertError);
}

// Surrounding blanks and both hexadecimal prefixes are accepted. The limits are tested from both
// sides: 2147483647 fits, while one more overflows and is refused instead of wrapping round.
TEST(TextNumbers, ParsingRefusesWhatIsNotANumber) {
  struct Row {
    const char* Text;
    bool Ok;
    int32_t Value;
  } rows[] = {{"12", true, 12},
              {" -12 ", true, -12},
              {"$FF", true, 255},
              {"0x10", true, 16},
              {"2147483647", true, INT32_MAX},
              {"2147483648", false, 0},
              {"-2147483648", true, INT32_MIN},
              {"12a", false, 0},
              {"", false, 0},
              {"1.5", false, 0},
              {"--1", false, 0}};
  for (const Row& r : rows) {
    // No row expects -99, so a parser that reports success without storing a value is caught. What
    // v holds after a refusal is left open.
    int32_t v = -99;
    EXPECT_EQ(TryStrToInt(r.Text, v), r.Ok) << r.Text;
    if (r.Ok) {
      EXPECT_EQ(v, r.Value) << r.Text;
    }
  }
  EXPECT_THROW(StrToInt("x"), EConvertError);
  EXPECT_EQ(StrToIntDef("x", 7), 7);
  double d;
  // The C function strtod accepts both "inf" and hexadecimal floats, so a parser built on it has
  // to reject them itself.
  EXPECT_FALSE(TryStrToFloat("inf", d));
  EXPECT_FALSE(TryStrToFloat("0x1p3", d));
  EXPECT_TRUE(TryStrToFloat("+1.5e2", d));
  EXPECT_EQ(d, 150.0);
}

TEST(TextNumbers, FloatToStrReadsBackExactly) {
  // The comparison is exact, with no tolerance, so the text must carry enough digits to identify
  // the double; 1.0 / 3.0 can need 17.
  for (double v : {0.1, 1.0 / 3.0, 123456789.125, 1e-300, -2.5e300, 0.0}) EXPECT_EQ(StrToFloat(FloatToStr(v)), v) << v;
}

TEST(TextCase, AnsiCaseMappingCoversLatinLetters) {
  // The bytes are Windows-1252 codes. Most pairs lie 0x20 apart, as E4 and C4 do, but FF maps to
  // 9F, so subtracting 0x20 throughout would be wrong.
  EXPECT_EQ(AnsiUpperCase("abc\xE4\xF6\xFC\xE9\xFF"), "ABC\xC4\xD6\xDC\xC9\x9F");
  EXPECT_EQ(AnsiLowerCase("\xC4\xD7"), "\xE4\xD7");  // the multiplication sign has no case
  EXPECT_EQ(UpperCase("\xE4x"), "\xE4X");            // UpperCase is ASCII only
  EXPECT_TRUE(AnsiSameText("\xC4rger", "\xE4RGER"));
  EXPECT_FALSE(SameText("\xC4", "\xE4"));
}

TEST(TextCompare, AnsiCollationSortsAccentedLettersBesideTheirBase) {
  EXPECT_LT(AnsiCompareText("apple", "Banana"), 0);
  EXPECT_LT(AnsiCompareText("\xE4pfel", "birne"), 0);  // ä sorts with a, before b
  EXPECT_EQ(AnsiCompareText("ABC", "abc"), 0);
  // The Text variants ignore case, while the Str variants still tell the two spellings apart.
  EXPECT_NE(AnsiCompareStr("ABC", "abc"), 0);
  EXPECT_LT(AnsiCompareStr("abc", "ABC"), 0);  // lower case first
  EXPECT_LT(AnsiCompareText("ab", "abc"), 0);
  // CompareStr goes by character code, 'B' being 66 and 'a' 97, unlike the collation above.
  EXPECT_LT(CompareStr("B", "a"), 0);
}

TEST(TextMisc, TrimQuoteAndIdentifiers) {
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
  EXPECT_EQ(TrimLeft("  x "), "x ");
  EXPECT_EQ(TrimRight("  x "), "  x");
  // A quote inside the text is doubled, and then the whole is enclosed in quotes.
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  for (const char* ok : {"a", "_x", "Session1", "A_b_9"}) EXPECT_TRUE(IsValidIdent(ok)) << ok;
  for (const char* bad : {"", "1a", "a b", "a.b", "a-b", "\xE4"}) EXPECT_FALSE(IsValidIdent(bad)) << bad;
}

}  // namespace
