// Parameters and their collection: typed values, lookups, conversions to and
// from the framework's parameters, and the "Data" stream that form files keep
// them in, including streams that are damaged or hostile.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/QorMessages.h"
#include "dataset/QorDatasetError.h"
#include "dataset/QorParams.h"
#include "host/DB.h"
#include "host/Graphics.h"
#include "host/Params.h"
#include "host/Streaming.h"

namespace qortest {
namespace {

using namespace qor;
using host::Variant;

// ---- helpers -----------------------------------------------------------------

std::string Bytes(const TQuorParams& P) {
  // Returns the raw bytes WriteBinaryData produces, so cases can compare, cut or feed them back
  // through ReadBytes.
  host::TStringStream s;
  P.WriteBinaryData(s);
  return s.GetDataString();
}

// Reads the text as one complete stream. If the read raises, the exception goes on to the caller,
// and P can then be checked for being unchanged.
void ReadBytes(TQuorParams& P, const std::string& Data) {
  host::TStringStream s(Data);
  P.ReadBinaryData(s);
}

// Everything about each member as it is stored, raw list order.
std::string Describe(const TQuorParams& P) {
  std::string out;
  // Walks Items directly. GetParam(i) resolves by name, so with two members of the same name it
  // would show the first one twice.
  for (const TQuorParam* p : P.Items) {
    std::ostringstream line;
    line << p->Name << "|" << p->Alias << "|" << int(p->DataType) << "|" << p->Value << "|" << p->IsNull << p->Bound
         << int(p->ParamType) << "\n";
    out += line.str();
  }
  return out;
}

// Lowest byte first whatever the byte order of the machine: LE32(7) is the bytes 7, 0, 0, 0.
// Expected streams are built with this and not with the code under test.
std::string LE32(uint32_t V) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((V >> (8 * i)) & 0xFF);
  return s;
}

// Builds one record by hand: name, then the same text as alias, each behind its length, then the
// type byte. Type 0 has neither length nor value. The three tail bytes are IsNull, Bound and
// ParamType, by default a bound input that is not null. Flags = false leaves them out, which gives
// the older layout. Data is not checked against Type, so damaged records can be made too.
std::string Record(const std::string& Name, uint8_t Type, const std::string& Data, bool Flags = true,
                   std::string Tail = std::string("\0\1\1", 3)) {
  std::string r = LE32(static_cast<uint32_t>(Name.size())) + Name + LE32(static_cast<uint32_t>(Name.size())) + Name;
  r += static_cast<char>(Type);
  if (Type != 0) r += LE32(static_cast<uint32_t>(Data.size())) + Data;
  if (Flags) r += Tail;
  return r;
}

// Stands before the count in the current layout. The older layout has no marker and starts with
// the count itself, so the first four bytes decide how the rest is read.
const std::string kMarker = LE32(0x7FFFFF01);

host::TDateTime DT(int Y, int M, int D, int H = 0, int N = 0, int S = 0, int MS = 0) {
  return host::EncodeDate(Y, M, D) + host::EncodeTime(H, N, S, MS);
}

// ---- values ------------------------------------------------------------------

TEST(QuorParam, NewParameterIsUnknownUnboundAndNotNull) {
  TQuorParams list(nullptr);
  // Constructing a member with a list is what adds it; there is no separate add call. With a null
  // list, as in many cases below, the parameter stands alone.
  auto* p = new TQuorParam(&list, "A");
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(p->Owner, &list);
  EXPECT_EQ(p->Name, "A");
  EXPECT_EQ(p->DataType, qtUnknown);
  EXPECT_EQ(p->ParamType, qptUnknown);
  EXPECT_FALSE(p->Bound);
  EXPECT_FALSE(p->IsNull);
  // The initial value is the integer 0 and not a null variant, although the type is unknown.
  // Whether a parameter is null is told by IsNull, not by its Value.
  EXPECT_EQ(host::VarType(p->Value), host::varInteger);
  EXPECT_EQ(p->Value.AsInteger(), 0);
  delete p;  // leaves its list
  EXPECT_EQ(list.Count(), 0);
}

TEST(QuorParam, DateAndTimeSettersKeepTheirPart) {
  TQuorParam p(nullptr, "T");
  p.SetAsTime(DT(2001, 5, 6, 12, 30));
  EXPECT_EQ(p.DataType, qtTime);
  // A time alone is kept on 1899-12-30, the day numbered 0, so the date given to the setter is
  // gone.
  EXPECT_DOUBLE_EQ(p.GetAsDateTime(), DT(1899, 12, 30, 12, 30));
  p.SetAsDate(DT(2001, 5, 6, 12, 30));
  EXPECT_EQ(p.DataType, qtDate);
  EXPECT_DOUBLE_EQ(p.GetAsDateTime(), DT(2001, 5, 6));
  p.SetAsCurrency(12.5);
  EXPECT_EQ(p.DataType, qtCurrency);
  // Currency is held as a double. The DataType alone tells it from a float.
  EXPECT_EQ(host::VarType(p.Value), host::varDouble);
}

TEST(QuorParam, SetTextConvertsOrFallsBackToZero) {
  struct Case {
    TQuorParamDataType Type;
    std::string Text;
    Variant Expected;
    TQuorParamDataType After;
  } cases[] = {
      {qtInteger, "42", Variant(42), qtInteger},
      {qtInteger, "abc", Variant(0), qtInteger},
      {qtInteger, "99999999999", Variant(0), qtInteger},
      {qtFloat, "2.5", Variant(2.5), qtFloat},
      {qtCurrency, "x", Variant(0), qtCurrency},
      {qtDate, "2001-05-06", Variant::FromDate(DT(2001, 5, 6)), qtDate},
      {qtDateTime, "not a date", Variant(0), qtDateTime},
      {qtBoolean, "True", Variant(true), qtBoolean},
      {qtBoolean, "maybe", Variant(0), qtBoolean},
      {qtUnknown, "hello", Variant("hello"), qtString},
      {qtMemo, "12", Variant("12"), qtMemo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TQuorParam p(nullptr, "P");
    p.SetDataType(c.Type);
    // Makes the parameter null first, so the check that IsNull is false shows that SetText resets
    // it.
    p.Clear();
    p.SetText(c.Text);
    EXPECT_EQ(p.DataType, c.After);
    EXPECT_FALSE(p.IsNull);
    EXPECT_TRUE(p.Bound);
    // Compared apart from the value, since 0 as an integer and 0 as a double could pass as equal.
    EXPECT_EQ(host::VarType(p.Value), host::VarType(c.Expected));
    EXPECT_TRUE(p.Value == c.Expected) << p.Value;
  }
}

TEST(QuorParam, SetAsVariantTypesByVariantAndClearsOnTheRest) {
  struct Case {
    Variant V;
    TQuorParamDataType Type;
    bool Null;
  } cases[] = {
      {Variant::FromSmallint(3), qtInteger, false},
      {Variant(7), qtInteger, false},
      {Variant(1.5f), qtFloat, false},
      {Variant(1.5), qtFloat, false},
      {Variant(host::Currency::FromDouble(2.25)), qtCurrency, false},
      {Variant::FromDate(DT(2020, 1, 2)), qtDateTime, false},
      {Variant::FromOleStr("w"), qtString, false},
      {Variant("s"), qtString, false},
      {Variant(true), qtBoolean, false},
      {host::Null(), qtUnknown, true},
      {Variant(), qtUnknown, true},
      {Variant::FromByte(1), qtUnknown, true},
      {Variant::FromInt64(1LL << 40), qtUnknown, true},
      {host::VarByteArrayOf("ab"), qtUnknown, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.V);
    TQuorParam p(nullptr, "P");
    p.SetAsVariant(c.V);
    EXPECT_EQ(p.DataType, c.Type);
    EXPECT_EQ(p.IsNull, c.Null);
    EXPECT_TRUE(p.Bound);
    EXPECT_EQ(host::VarType(p.Value), host::VarType(c.V));  // stored even when unsupported
  }
  TQuorParam self(nullptr, "S");
  // A byte is a kind that takes the clearing path, and the next call passes the parameter's own
  // Value. If that were cleared before the argument had been saved, the 9 would be lost.
  self.SetAsVariant(Variant::FromByte(9));
  self.SetAsVariant(self.Value);  // its own value survives the Clear
  EXPECT_EQ(self.Value.AsInteger(), 9);
}

TEST(QuorParam, AsStringByType) {
  // Steps through the type numbers from qtUnknown to qtBlob, so a type added between them is
  // covered without a change here.
  for (int t = qtUnknown; t <= qtBlob; ++t) {
    TQuorParam p(nullptr, "P");
    p.SetDataType(static_cast<TQuorParamDataType>(t));
    p.Clear();
    EXPECT_EQ(p.GetAsString(), "") << t;
  }
  TQuorParam p(nullptr, "P");
  p.SetAsBoolean(true);
  EXPECT_EQ(p.GetAsString(), "True");
  p.SetAsBoolean(false);
  EXPECT_EQ(p.GetAsString(), "False");
  p.SetAsDateTime(DT(2001, 5, 6, 12, 30));
  EXPECT_EQ(p.GetAsString(), "2001-05-06 12:30:00");
  // SetAsString sets both type and value; the direct write to DataType that follows changes the
  // type alone, which leaves "x" labelled as a date.
  p.SetAsString("x");
  p.DataType = qtDate;  // a value that is no date reads as empty text
  EXPECT_EQ(p.GetAsString(), "");
  p.SetAsInteger(5);
  EXPECT_EQ(p.GetAsString(), "5");
}

TEST(QuorParam, BinaryAndBlobReadAsByteArrays) {
  TQuorParam p(nullptr, "B");
  // The length is given because the data starts with a zero byte, and a plain literal would end
  // there. The array runs from 0 to 2, one element for each byte.
  p.SetAsBinary(std::string("\0\1\2", 3));
  Variant v = p.GetAsVariant();
  ASSERT_TRUE(host::VarIsByteArray(v));
  EXPECT_EQ(host::VarArrayLowBound(v), 0);
  EXPECT_EQ(host::VarArrayHighBound(v), 2);
  EXPECT_EQ(host::VarByteArrayToString(v), std::string("\0\1\2", 3));
  p.SetAsBlob("");
  EXPECT_TRUE(host::VarIsNull(p.GetAsVariant()));
  p.SetAsString("abc");
  EXPECT_EQ(host::VarType(p.GetAsVariant()), host::varString);
}

TEST(QuorParam, AssignCopiesFromParamsStringsAndBitmaps) {
  TQuorParam src(nullptr, "Src");
  src.Alias = "SrcAlias";
  src.SetAsBinary("xyz");
  src.ParamType = qptOutput;
  TQuorParam dst(nullptr, "Dst");
  dst.ParamType = qptInput;
  dst.Assign(&src);
  EXPECT_EQ(dst.Name, "Src");
  EXPECT_EQ(dst.Alias, "SrcAlias");
  EXPECT_EQ(dst.DataType, qtBinary);
  EXPECT_TRUE(host::VarIsByteArray(dst.Value));
  EXPECT_EQ(dst.GetAsBlob(), "xyz");   // a byte-array value still reads as its bytes
  EXPECT_EQ(dst.ParamType, qptInput);  // kept: only an unknown kind is taken over
  dst.Assign(&dst);
  EXPECT_EQ(dst.GetAsBlob(), "xyz");

  // Clear leaves the kind at output. The new target has an unknown kind, so it takes that over,
  // whereas dst above kept its own input kind.
  src.Clear();
  TQuorParam nul(nullptr, "N");
  nul.Assign(&src);
  EXPECT_TRUE(nul.IsNull);
  EXPECT_EQ(nul.ParamType, qptOutput);

  host::TStringList lines;
  lines.Add("one");
  lines.Add("two");
  TQuorParam memo(nullptr, "M");
  memo.Assign(&lines);
  EXPECT_EQ(memo.DataType, qtMemo);
  EXPECT_EQ(memo.GetAsMemo(), lines.GetText());

  // The expected blob is whatever the bitmap writes to a stream. A picture that holds the bitmap
  // has to give the same bytes as the bitmap itself.
  host::TBitmap bmp;
  bmp.SetSize(2, 3);
  host::TMemoryStream expected;
  bmp.SaveToStream(expected);
  std::string bmpBytes(static_cast<const char*>(expected.Memory()), expected.Bytes().size());
  TQuorParam blob(nullptr, "G");
  blob.Assign(&bmp);
  EXPECT_EQ(blob.DataType, qtBlob);
  EXPECT_EQ(blob.GetAsBlob(), bmpBytes);
  host::TPicture pic;
  pic.SetGraphic(&bmp);
  TQuorParam fromPic(nullptr, "G");
  fromPic.Assign(&pic);
  EXPECT_EQ(fromPic.GetAsBlob(), bmpBytes);

  // A picture is accepted for the bitmap in it. One that holds an icon raises, and so does a whole
  // parameter collection, because one parameter cannot take over several.
  host::TPicture icon;
  icon.GetIcon();
  EXPECT_THROW(fromPic.Assign(&icon), host::EConvertError);
  host::TParams vcl;
  EXPECT_THROW(fromPic.Assign(&vcl), host::EConvertError);
}

TEST(QuorParam, LoadFromFileReadsTheWholeFileOrRaises) {
  // The process id in the name keeps test runs that go on at the same time from sharing a file.
  auto path = std::filesystem::temp_directory_path() / ("qor_param_" + std::to_string(::getpid()) + ".bin");
  {
    host::TFileStream f(path.string(), host::fmCreate);
    // The zero byte in the middle shows that the whole file is loaded and the text is not cut at
    // the first zero. The enclosing block closes the stream before the file is read again.
    f.WriteBuffer("ab\0cd", 5);
  }
  TQuorParam p(nullptr, "F");
  p.LoadFromFile(path.string(), qtMemo);
  EXPECT_EQ(p.DataType, qtMemo);
  EXPECT_EQ(p.GetAsMemo(), std::string("ab\0cd", 5));
  std::filesystem::remove(path);
  EXPECT_THROW(p.LoadFromFile(path.string(), qtBlob), host::EFOpenError);
}

// ---- the collection -------------------------------------------------------------

TEST(QuorParams, NamesResolveToTheFirstMemberIgnoringCase) {
  TQuorParams list(nullptr);
  auto* first = new TQuorParam(&list, "ID");
  auto* second = new TQuorParam(&list, "id");
  EXPECT_EQ(list.ParamByName("Id"), first);
  // An index is turned into that member's name, and the name is then looked up. Index 1 is "id",
  // which finds "ID" at index 0 first. Items[1] is the way to reach the second member itself.
  EXPECT_EQ(list.GetParam(1), first);
  EXPECT_EQ(list.Items[1], second);
  first->Alias = "x";
  second->Alias = "X";
  EXPECT_EQ(list.ParamByAlias("X"), first);
  try {
    list.ParamByName("nope");
    FAIL();
  } catch (const EQuorException& e) {
    EXPECT_STREQ(e.what(), "Host variable \"nope\" not found");
    EXPECT_EQ(e.ErrorCode, 0);
  }
  EXPECT_THROW(list.ParamByAlias("ID"), EQuorException);
  EXPECT_THROW(list.GetParam(2), host::EListError);
}

TEST(QuorParams, AssignValuesMatchesNamesExactly) {
  TQuorParams mine(nullptr), other(nullptr);
  auto* a = new TQuorParam(&mine, "Name");
  a->SetAsInteger(1);
  auto* b = new TQuorParam(&mine, "City");
  b->SetAsString("old");
  (new TQuorParam(&other, "NAME"))->SetAsInteger(99);
  (new TQuorParam(&other, "City"))->SetAsString("new");
  // Names are compared here with regard to case, unlike in ParamByName. A member without an exact
  // partner in the other collection keeps its value, so a stays 1.
  mine.AssignValues(&other);
  EXPECT_EQ(a->GetAsInteger(), 1);  // "NAME" is not "Name"
  EXPECT_EQ(b->GetAsString(), "new");
}

TEST(QuorParams, ParamValuesHoldTheInputsInOrder) {
  TQuorParams list(nullptr);
  auto* out = new TQuorParam(&list, "O");
  out->ParamType = qptOutput;
  auto* res = new TQuorParam(&list, "R");
  res->ParamType = qptResult;
  // Output and result members are left out. With no member remaining the answer is null, not an
  // array of length zero.
  EXPECT_TRUE(host::VarIsNull(list.GetParamValues()));

  auto* in = new TQuorParam(&list, "I");
  in->ParamType = qptInput;
  in->SetAsInteger(5);
  auto* blob = new TQuorParam(&list, "B");
  blob->ParamType = qptInputOutput;
  blob->SetAsBlob("");
  // Its kind is left unknown, and unknown counts as an input here. The array therefore has three
  // elements, for I, B and U, and its high bound is 2.
  auto* unk = new TQuorParam(&list, "U");
  unk->SetAsString("s");
  unk->Clear();
  Variant v = list.GetParamValues();
  ASSERT_TRUE(host::VarIsArray(v));
  ASSERT_EQ(host::VarArrayHighBound(v), 2);
  EXPECT_EQ(host::VarArrayGet(v, 0).AsInteger(), 5);
  EXPECT_TRUE(host::VarIsNull(host::VarArrayGet(v, 1)));  // an empty blob
  EXPECT_TRUE(host::VarIsNull(host::VarArrayGet(v, 2)));  // a null member
}

TEST(QuorParams, AssignFromFrameworkParamsMapsKinds) {
  host::TParams vcl;
  struct Case {
    host::TParamType From;
    TQuorParamType To;
  } cases[] = {{host::ptUnknown, qptUnknown},
               {host::ptInput, qptInput},
               {host::ptOutput, qptOutput},
               {host::ptInputOutput, qptInputOutput},
               {host::ptResult, qptResult}};
  // Name and value are both made from the number of the kind, so after the copy a mixed-up member
  // is noticed by its value as well as by its kind.
  for (const auto& c : cases) {
    auto* p = vcl.CreateParam(host::ftInteger, "P" + std::to_string(int(c.From)), c.From);
    p->SetAsInteger(int(c.From) * 10);
  }
  TQuorParams list(nullptr);
  new TQuorParam(&list, "old");
  list.Assign(&vcl);
  // Five and not six: Assign replaces the members, so "old" is gone.
  ASSERT_EQ(list.Count(), 5);
  for (const auto& c : cases) {
    TQuorParam* p = list.ParamByName("P" + std::to_string(int(c.From)));
    EXPECT_EQ(p->ParamType, c.To);
    EXPECT_EQ(p->Alias, p->Name);
    EXPECT_EQ(p->DataType, qtInteger);
    EXPECT_EQ(p->GetAsInteger(), int(c.From) * 10);
  }
}

TEST(QuorParams, AssignCopiesAnotherCollection) {
  TQuorParams a(nullptr), b(nullptr);
  (new TQuorParam(&a, "X"))->SetAsFloat(1.25);
  (new TQuorParam(&a, "Y"))->SetAsMemo("m");
  new TQuorParam(&b, "gone");
  b.Assign(&a);
  EXPECT_TRUE(b.IsEqual(&a));
  // Replacing the contents of a list by those of itself would empty it if the clearing came before
  // the copying.
  b.Assign(&b);  // assigning to itself keeps it
  EXPECT_TRUE(b.IsEqual(&a));
  b.ParamByName("Y")->SetAsMemo("n");
  EXPECT_FALSE(b.IsEqual(&a));
  host::TStringList notParams;
  EXPECT_THROW(b.Assign(&notParams), host::EConvertError);
}

TEST(QuorDatasetError, OnlyNegativeCodesRaise) {
  // Zero and positive codes, here a warning of 100, return normally, so a caller gets control back
  // and has to look at such codes itself.
  EXPECT_NO_THROW(QuorCheckError("fine", 0));
  EXPECT_NO_THROW(QuorCheckError("warning", 100));
  try {
    QuorCheckError("Table not found", -141);
    FAIL();
  } catch (const host::EDatabaseError& e) {
    // It is caught as the framework's database error, so general handlers work. The cast shows
    // that the SQL code is still there for those who ask for it.
    auto* q = dynamic_cast<const EQuorDatasetError*>(&e);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->ErrorCode, -141);
    EXPECT_STREQ(e.what(), "Table not found");
  }
}

// ---- the "Data" stream ---------------------------------------------------------

TEST(ParamData, LayoutIsByteExact) {
  TQuorParams list(nullptr);
  auto* a = new TQuorParam(&list, "A");
  a->Alias = "AB";
  a->SetAsInteger(7);
  a->ParamType = qptInput;
  auto* u = new TQuorParam(&list, "U");
  u->ParamType = qptResult;
  // The header takes 8 bytes. The record of "A" takes 4+1 for the name, 4+2 for the alias, 1 for
  // the type, 4+4 for the value and 3 flags, 23 in all. "U" has an unknown type and so neither
  // value length nor value: 4+1, 4, 1 and 3 make 13. Any change to this layout breaks the reading
  // of stored forms.
  std::string expected = kMarker + LE32(2) +                             // marker, count
                         LE32(1) + "A" + LE32(2) + "AB" + "\x02" +       // name, alias, qtInteger
                         LE32(4) + LE32(7) + std::string("\0\1\1", 3) +  // LV, value, flags
                         LE32(1) + "U" + LE32(0) + std::string("\0", 1) + std::string("\0\0\4", 3);
  EXPECT_EQ(Bytes(list), expected);
}

TEST(ParamData, EveryTypeComesBack) {
  TQuorParams list(nullptr);
  (new TQuorParam(&list, "s"))->SetAsString("text");
  (new TQuorParam(&list, "i"))->SetAsInteger(-123456);
  (new TQuorParam(&list, "f"))->SetAsFloat(3.141592653589793);
  (new TQuorParam(&list, "c"))->SetAsCurrency(19.99);
  (new TQuorParam(&list, "d"))->SetAsDate(DT(1650, 7, 1, 9));
  (new TQuorParam(&list, "t"))->SetAsTime(DT(2001, 5, 6, 23, 59, 58, 997));
  (new TQuorParam(&list, "dt"))->SetAsDateTime(DT(2024, 2, 29, 13, 14, 15, 16));
  (new TQuorParam(&list, "b"))->SetAsBoolean(true);
  (new TQuorParam(&list, "m"))->SetAsMemo("line1\r\nline2");
  (new TQuorParam(&list, "bin"))->SetAsBinary(std::string("\0\xff\x10", 3));
  (new TQuorParam(&list, "blob"))->SetAsBlob(std::string("\0\0", 2));
  auto* unk = new TQuorParam(&list, "u");
  unk->ParamType = qptOutput;
  // Bound and IsNull are set by hand, because with an unknown type there is no value from which a
  // reader could work them out. They must come from the flag bytes.
  unk->Bound = true;
  unk->IsNull = true;
  auto* nul = new TQuorParam(&list, "n");
  nul->SetAsInteger(1);
  nul->Clear();
  nul->ParamType = qptInputOutput;
  for (TQuorParam* p : list.Items) {
    // Giving the alias a text of its own would reveal a reader that swaps the two or copies the
    // name. Unknown kinds are changed to input so that the kind byte is not zero.
    p->Alias = p->Name + "_alias";
    if (p->ParamType == qptUnknown) p->ParamType = qptInput;
  }

  TQuorParams back(nullptr);
  ReadBytes(back, Bytes(list));
  ASSERT_EQ(back.Count(), list.Count());
  for (int i = 0; i < list.Count(); ++i) {
    const TQuorParam* w = list.Items[i];
    const TQuorParam* r = back.Items[i];
    SCOPED_TRACE(w->Name);
    EXPECT_EQ(r->Name, w->Name);
    EXPECT_EQ(r->Alias, w->Alias);
    EXPECT_EQ(r->IsNull, w->IsNull);
    EXPECT_EQ(r->Bound, w->Bound);
    EXPECT_EQ(r->ParamType, w->ParamType);
    if (w->DataType == qtBinary) {
      EXPECT_EQ(r->DataType, qtBlob);  // the stream does not tell binary from blob
      EXPECT_EQ(r->GetAsBlob(), w->GetAsBlob());
    } else {
      EXPECT_EQ(r->DataType, w->DataType);
      // Exact equality, for floating-point and date values too: the stream must not round them,
      // not even the milliseconds or the date in 1650.
      EXPECT_TRUE(r->Value == w->Value) << r->Value << " vs " << w->Value;
    }
  }
  // A second trip changes nothing more.
  TQuorParams again(nullptr);
  // The first trip has turned qtBinary into qtBlob, so from here on the collections can be
  // compared whole with IsEqual.
  ReadBytes(again, Bytes(back));
  EXPECT_TRUE(again.IsEqual(&back));
}

TEST(ParamData, ByteArrayValueIsWrittenAsItsBytes) {
  TQuorParam src(nullptr, "B");
  src.SetAsBlob(std::string("\x01\x00\x02", 3));
  TQuorParams list(nullptr);
  auto* p = new TQuorParam(&list, "");
  p->AssignParam(&src);  // Value is now a byte array
  ASSERT_TRUE(host::VarIsByteArray(p->Value));
  // The size counts the bytes in the array, including the zero in the middle.
  EXPECT_EQ(p->GetDataSize(), 3);
  TQuorParams back(nullptr);
  ReadBytes(back, Bytes(list));
  EXPECT_EQ(back.Items[0]->GetAsBlob(), std::string("\x01\x00\x02", 3));
}

TEST(ParamData, LongValuesAreCutAt2048Bytes) {
  TQuorParams list(nullptr);
  (new TQuorParam(&list, "S"))->SetAsString(std::string(3000, 'x'));
  (new TQuorParam(&list, "B"))->SetAsBlob(std::string(5000, 'y'));
  std::string data = Bytes(list);
  // The value length stands at offset 18: 8 for the header, 5 for the name, 4 for the empty alias
  // and 1 for the type. Values are cut while writing, which keeps them within the 2048 bytes the
  // reader accepts.
  EXPECT_EQ(data.substr(8 + 4 + 1 + 4 + 1, 4), LE32(2048));  // marker, count, "S", empty alias, type
  TQuorParams back(nullptr);
  ReadBytes(back, data);
  EXPECT_EQ(back.Items[0]->GetAsString(), std::string(2048, 'x'));  // no zero byte: ends at LV
  EXPECT_EQ(back.Items[1]->GetAsBlob(), std::string(2048, 'y'));
}

TEST(ParamData, StringEndsAtItsZeroByteInsideTheValue) {
  TQuorParams list(nullptr);
  // The text ends at the zero, but all five bytes are consumed. Otherwise "cd" would be taken for
  // the flags that follow.
  ReadBytes(list, kMarker + LE32(1) + Record("S", qtString, std::string("ab\0cd", 5)));
  EXPECT_EQ(list.Items[0]->GetAsString(), "ab");
  ReadBytes(list, kMarker + LE32(1) + Record("M", qtMemo, ""));
  EXPECT_EQ(list.Items[0]->GetAsMemo(), "");
  EXPECT_EQ(list.Items[0]->DataType, qtMemo);
}

TEST(ParamData, OlderLayoutWithoutFlagsIsRead) {
  TQuorParams list(nullptr);
  // The first four bytes are not the marker, so they are the count, 2. With no flags to read,
  // Bound follows from the type: the integer X is bound and the unknown Y is not. Both are not
  // null, and their kind is unknown.
  ReadBytes(list, LE32(2) + Record("X", qtInteger, LE32(5), false) + Record("Y", qtUnknown, "", false));
  ASSERT_EQ(list.Count(), 2);
  const TQuorParam* x = list.Items[0];
  EXPECT_EQ(x->Name, "X");
  EXPECT_EQ(x->Alias, "X");
  EXPECT_EQ(x->GetAsInteger(), 5);
  EXPECT_TRUE(x->Bound);
  EXPECT_FALSE(x->IsNull);
  EXPECT_EQ(x->ParamType, qptUnknown);
  const TQuorParam* y = list.Items[1];
  EXPECT_EQ(y->DataType, qtUnknown);
  EXPECT_FALSE(y->Bound);
  EXPECT_FALSE(y->IsNull);
}

TEST(ParamData, EmptyCollectionWritesHeaderOnly) {
  TQuorParams list(nullptr);
  EXPECT_EQ(Bytes(list), kMarker + LE32(0));
  new TQuorParam(&list, "gone");
  // Reading replaces the collection, so a count of zero removes the member that was there.
  ReadBytes(list, kMarker + LE32(0));
  EXPECT_EQ(list.Count(), 0);
}

// A collection whose stream exercises every record shape.
void Fill(TQuorParams& L) {
  (new TQuorParam(&L, "name"))->SetAsString("Smith");
  (new TQuorParam(&L, "n"))->SetAsInteger(3);
  (new TQuorParam(&L, "when"))->SetAsDateTime(DT(2000, 1, 2, 3, 4, 5));
  (new TQuorParam(&L, "day"))->SetAsDate(DT(2000, 1, 2));
  (new TQuorParam(&L, "ok"))->SetAsBoolean(true);
  (new TQuorParam(&L, "data"))->SetAsBlob("\x01\x02");
  new TQuorParam(&L, "unknown");
}

TEST(ParamData, EveryTruncationIsRefusedAndKeepsTheCollection) {
  TQuorParams src(nullptr);
  Fill(src);
  const std::string full = Bytes(src);
  TQuorParams target(nullptr);
  (new TQuorParam(&target, "keep"))->SetAsString("me");
  const std::string before = Describe(target);
  // Tries each proper prefix, from the empty stream to one byte short. The cut falls once at every
  // position in lengths, names, values and flags. The target must stay as it was, so new members
  // may replace the old ones only after the whole stream has been read.
  for (size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_THROW(ReadBytes(target, full.substr(0, n)), host::EReadError);
    EXPECT_EQ(Describe(target), before);
  }
  // The older layout too (its records are the current ones without the flags).
  const std::string old = LE32(2) + Record("a", qtString, std::string("xy\0", 3), false) +
                          Record("b", qtFloat, std::string(8, '\0'), false);
  for (size_t n = 0; n < old.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_THROW(ReadBytes(target, old.substr(0, n)), host::EReadError);
    EXPECT_EQ(Describe(target), before);
  }
  ReadBytes(target, full);
  // Comparing by Describe works because Fill uses a blob. A binary member would come back as a
  // blob, and its type number would differ.
  EXPECT_EQ(Describe(target), Describe(src));
}

TEST(ParamData, MalformedStreamsAreRefusedWithAClearMessage) {
  // Name and alias of a record, ready for a type byte and a value that the Record helper would not
  // write, such as a length that does not match the data.
  const std::string name = LE32(1) + "p" + LE32(1) + "p";
  struct Case {
    const char* What;
    std::string Data;
    const char* Message;
  } cases[] = {
      {"huge count", kMarker + LE32(0x7FFFFFFF) + Record("p", 2, LE32(1)), "cannot fit"},
      {"huge count, old layout", LE32(0x7FFFFF00), "cannot fit"},
      {"negative count", kMarker + LE32(0xFFFFFFFF), "negative parameter count"},
      {"huge name length", kMarker + LE32(1) + LE32(0x7FFFFFF0) + std::string(20, 'a'), "ends inside a parameter name"},
      {"negative name length", kMarker + LE32(1) + LE32(0x80000000) + std::string(20, 'a'), "negative length"},
      {"huge alias length", kMarker + LE32(1) + LE32(1) + "p" + LE32(1000) + std::string(20, 'a'),
       "ends inside a parameter alias"},
      {"value length above 2048",
       kMarker + LE32(1) + name + "\x01" + LE32(2049) + std::string(2049, 'a') + std::string("\0\1\1", 3),
       "outside 0..2048"},
      {"negative value length", kMarker + LE32(1) + name + "\x0b" + LE32(0xFFFFFFFE) + std::string(8, 'a'),
       "outside 0..2048"},
      {"value longer than the stream", kMarker + LE32(1) + name + "\x0b" + LE32(2000) + std::string(100, 'a'),
       "ends inside a parameter value"},
      {"unknown type", kMarker + LE32(1) + name + "\x0c" + std::string(12, '\0'), "unknown data type 12"},
      {"unknown kind", kMarker + LE32(1) + Record("p", 0, "", true, std::string("\0\0\5", 3)), "unknown kind 5"},
      {"bad flag", kMarker + LE32(1) + Record("p", 0, "", true, std::string("\2\0\0", 3)), "not 0 or 1"},
      {"integer too short", kMarker + LE32(1) + Record("p", qtInteger, "ab"), "needs 4 bytes"},
      {"invalid day", kMarker + LE32(1) + Record("p", qtDate, LE32(0)), "bad qtDate value"},
      {"invalid time", kMarker + LE32(1) + Record("p", qtTime, LE32(86400000)), "bad qtTime value"},
      {"invalid timestamp", kMarker + LE32(1) + Record("p", qtDateTime, std::string("\0\0\0\0\0\0\xf8\x7f", 8)),
       "bad qtDateTime value"},
  };
  // The expected message differs from case to case, so a stream that is refused for another reason
  // than the intended one also fails. The lengths are signed: 0x80000000 and 0xFFFFFFFE count as
  // negative. Kind 5 is the first past qptResult, which is stored as 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TQuorParams list(nullptr);
    (new TQuorParam(&list, "keep"))->SetAsInteger(1);
    const std::string before = Describe(list);
    try {
      ReadBytes(list, c.Data);
      // ADD_FAILURE and not FAIL, so that the loop goes on to the check of the list and to the
      // remaining cases.
      ADD_FAILURE() << "accepted";
    } catch (const host::EReadError& e) {
      EXPECT_NE(std::string(e.what()).find("Invalid parameter data"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    EXPECT_EQ(Describe(list), before);
  }
}

TEST(ParamData, SetDataNeverReadsPastTheGivenBytes) {
  TQuorParam p(nullptr, "P");
  p.SetDataType(qtString);
  const char noZero[3] = {'a', 'b', 'c'};
  // The array has no closing zero, so the text can end only at the given size. For a float the
  // same three bytes are too few, and the call raises.
  p.SetData(noZero, sizeof noZero);
  EXPECT_EQ(p.GetAsString(), "abc");
  p.SetDataType(qtFloat);
  EXPECT_THROW(p.SetData(noZero, sizeof noZero), host::EReadError);
  // The unbounded form, for callers that hold a full representation.
  TQuorParam q(nullptr, "Q");
  q.SetAsDateTime(DT(1999, 12, 31, 23, 59, 59));
  // The size has to be asked first: GetData is given no length and writes into whatever buffer it
  // gets.
  std::vector<char> buf(q.GetDataSize());
  q.GetData(buf.data());
  TQuorParam r(nullptr, "R");
  r.SetDataType(qtDateTime);
  // Without a length the type decides how much is read, so the type must be set before this call
  // and the buffer must hold a full value of it.
  r.SetData(buf.data());
  EXPECT_DOUBLE_EQ(r.GetAsDateTime(), q.GetAsDateTime());
  r.SetDataType(qtBinary);
  r.SetData(buf.data());  // binary and unknown types are not in a fixed form: empty text
  EXPECT_EQ(r.DataType, qtBinary);
  EXPECT_EQ(r.GetAsBinary(), "");
}

// ---- form files ------------------------------------------------------------------

class TParamHolder : public host::TComponent {
 public:
  // The collection gets the component as its owner, while its lifetime belongs to the unique_ptr.
  explicit TParamHolder(host::TComponent* AOwner) : TComponent(AOwner), Params(std::make_unique<TQuorParams>(this)) {}
  TQuorParams* GetParams() const { return Params.get(); }
  std::unique_ptr<TQuorParams> Params;
};

// Registration lets the form reader create the class by its name, and makes the collection a
// property whose stream is written as "Params.Data".
HOST_REGISTER_CLASS(TParamHolder, host::TComponent) { cls.Persistent("Params", &TParamHolder::GetParams); }

TEST(ParamForm, ParamsTravelThroughAFormFile) {
  TParamHolder holder(nullptr);
  holder.SetName("Holder1");
  std::string empty = host::ComponentToString(&holder);
  EXPECT_EQ(empty.find("Params.Data"), std::string::npos);  // nothing to store

  Fill(*holder.Params);
  // A kind other than the default, so that its way through the form text is checked as well.
  holder.Params->ParamByName("n")->ParamType = qptInputOutput;
  std::string text = host::ComponentToString(&holder);
  EXPECT_NE(text.find("Params.Data = {"), std::string::npos) << text;
  EXPECT_EQ(holder.Params->GetOwner(), &holder);

  // The caller owns the component that is built from the text.
  std::unique_ptr<host::TComponent> back(host::StringToComponent(text));
  auto* read = dynamic_cast<TParamHolder*>(back.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Describe(*read->Params), Describe(*holder.Params));
}

TEST(ParamForm, DamagedDataInAFormIsRefusedWithItsLine) {
  TParamHolder holder(nullptr);
  holder.SetName("Holder1");
  (new TQuorParam(holder.Params.get(), "p"))->SetAsInteger(1);
  std::string text = host::ComponentToString(&holder);
  // Cut the record short: drop the last six hex digits (the three flag bytes).
  size_t close = text.find('}');
  ASSERT_NE(close, std::string::npos);
  // Works because the digits end directly before the brace. Taking away six, an even number,
  // leaves whole bytes, so the hexadecimal text is still valid and it is the parameter reader that
  // has to object.
  std::string damaged = text.substr(0, close - 6) + text.substr(close);
  try {
    std::unique_ptr<host::TComponent> c(host::StringToComponent(damaged));
    FAIL() << "accepted";
  } catch (const host::EReadError& e) {
    // The error has to carry both parts: the line in the form text and the reason given by the
    // parameter reader.
    EXPECT_NE(std::string(e.what()).find("Line "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Invalid parameter data"), std::string::npos) << e.what();
  }
}

// A filer that records what DefineProperties offers, with an ancestor to compare with.
class TProbeFiler : public host::TFiler {
 public:
  explicit TProbeFiler(host::TPersistent* Ancestor) { FAncestor = Ancestor; }
  void DefineProperty(const std::string&, const TReaderProc&, const TWriterProc&, bool) override {}
  void DefineBinaryProperty(const std::string& Name, const TStreamProc&, const TStreamProc&, bool HasData) override {
    // Records the name and the decision whether to store. The two stream procedures are not
    // called, so nothing is read or written.
    Defined = Name;
    Stored = HasData;
  }
  std::string Defined;
  bool Stored = false;
};

class TProbeParams : public TQuorParams {
 public:
  using TQuorParams::DefineProperties;
  using TQuorParams::TQuorParams;
};

TEST(ParamForm, DataIsStoredWhenItDiffersFromTheAncestor) {
  TProbeParams mine(nullptr);
  TQuorParams ancestor(nullptr);
  TProbeFiler noAncestor(nullptr);
  mine.DefineProperties(noAncestor);
  EXPECT_EQ(noAncestor.Defined, "Data");
  // Without an ancestor an empty collection has nothing to store.
  EXPECT_FALSE(noAncestor.Stored);

  TProbeFiler same(&ancestor);
  mine.DefineProperties(same);
  EXPECT_FALSE(same.Stored);  // both empty

  (new TQuorParam(&mine, "a"))->SetAsInteger(1);
  (new TQuorParam(&ancestor, "a"))->SetAsInteger(1);
  // Equal contents are enough; the members are different objects in the two collections.
  TProbeFiler equal(&ancestor);
  mine.DefineProperties(equal);
  EXPECT_FALSE(equal.Stored);

  ancestor.Items[0]->SetAsInteger(2);
  TProbeFiler differs(&ancestor);
  mine.DefineProperties(differs);
  EXPECT_TRUE(differs.Stored);

  // An emptied list has to be stored although it holds nothing. If it were left out, loading on
  // top of the ancestor would keep the ancestor's members.
  mine.Clear();
  TProbeFiler emptied(&ancestor);
  mine.DefineProperties(emptied);
  EXPECT_TRUE(emptied.Stored);  // an emptied list differs from a filled ancestor
}

}  // namespace
}  // namespace qortest
