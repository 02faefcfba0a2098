// Field classes: conversions in both directions and their errors, the
// buffer forms, display names and text events, transliteration, blob fields
// with streams, and field definitions.
#include <gtest/gtest.h>

#include <cstring>

#include "host/System.h"
#include "tests/host/DataSetFixture.h"

using namespace hosttest;

namespace {

// Builds a fresh dataset with one column per field type, opens it and starts a new record. The
// Append matters: the field setters work only while a record is being edited or inserted, so a
// caller can write at once. Nothing is posted, and every field starts out null.
std::unique_ptr<TMemDataSet> AllTypes() {
  auto DS = std::make_unique<TMemDataSet>();
  DS->SetColumns({{"S", ftString, 5},
                  {"I", ftInteger},
                  {"SI", ftSmallint},
                  {"W", ftWord},
                  {"L", ftLargeint},
                  {"F", ftFloat},
                  {"C", ftCurrency},
                  {"B", ftBoolean},
                  {"D", ftDate},
                  {"T", ftTime},
                  {"DT", ftDateTime},
                  {"BY", ftBytes, 4},
                  {"VB", ftVarBytes, 4},
                  {"M", ftMemo},
                  {"BL", ftBlob}});
  DS->Open();
  DS->Append();
  return DS;
}

// Names the setter a case goes through, since the same field may take a value by one route and
// refuse it by another: "B" accepts the text "True" but not the integer 1.
enum class Via { String, Integer, Float, Boolean, DateTime, Variant };

struct ConvCase {
  const char* Field;
  Via Setter;
  Variant Input;
  const char* Expect;  // AsString afterwards; "!convert", "!db" for the error expected
};

// The input is unpacked to the setter's own type first, so the field sees a plain string, number
// or date. Only Via::Variant hands the variant over as it is and leaves the choice of conversion
// to the field.
void Apply(TField* F, Via V, const Variant& In) {
  switch (V) {
    case Via::String: F->SetAsString(In.AsString()); break;
    case Via::Integer: F->SetAsInteger(In.AsInteger()); break;
    case Via::Float: F->SetAsFloat(In.AsDouble()); break;
    case Via::Boolean: F->SetAsBoolean(In.AsBoolean()); break;
    case Via::DateTime: F->SetAsDateTime(In.AsDouble()); break;
    case Via::Variant: F->SetAsVariant(In); break;
  }
}

}  // namespace

TEST(FieldConversions, EveryTypeStoresWhatItCanAndRefusesWhatItCannot) {
  // Carries both a date and a time, so the same value shows what each type keeps: "D" only the
  // day, "T" only 04:05:06, and "DT" both.
  const TDateTime Day = EncodeDate(2001, 2, 3) + EncodeTime(4, 5, 6, 0);
  // Text that cannot be parsed gives a conversion error, while a value that parses but does not
  // fit gives a database error: for "I", "abc" is the first kind and "99999999999", too large for
  // 32 bits, the second. The numeric cases sit at the edges: -32768 and 65535 are the last values
  // that fit "SI" and "W". The float 2.5 becomes 3, so halves are not rounded to the even
  // neighbour.
  const std::vector<ConvCase> Cases = {
      {"S", Via::String, "hello", "hello"},
      {"S", Via::String, "toolong", "!db"},
      {"S", Via::Integer, 123, "123"},
      {"S", Via::Variant, Null(), ""},
      {"I", Via::String, "42", "42"},
      {"I", Via::String, " 7 ", "7"},
      {"I", Via::String, "abc", "!convert"},
      {"I", Via::Float, 2.5, "3"},
      {"I", Via::Variant, "12", "12"},
      {"I", Via::Variant, 3.0, "3"},
      {"I", Via::Boolean, true, "!db"},
      {"I", Via::String, "99999999999", "!db"},
      {"SI", Via::Integer, -32768, "-32768"},
      {"SI", Via::Integer, 40000, "!db"},
      {"W", Via::Integer, 65535, "65535"},
      {"W", Via::Integer, -1, "!db"},
      {"L", Via::String, "9000000000", "9000000000"},
      {"F", Via::String, "1.5", "1.5"},
      {"F", Via::String, "x", "!convert"},
      {"F", Via::Integer, 7, "7"},
      {"C", Via::Float, 12.34, "12.34"},
      {"B", Via::String, "True", "True"},
      {"B", Via::String, "false", "False"},
      {"B", Via::String, "maybe", "!convert"},
      {"B", Via::Variant, true, "True"},
      {"B", Via::Integer, 1, "!db"},
      {"D", Via::String, "2001-02-03", "2001-02-03"},
      {"D", Via::DateTime, Day, "2001-02-03"},
      {"D", Via::String, "2001-02-30", "!convert"},
      {"T", Via::String, "18:30", "18:30:00"},
      {"T", Via::DateTime, Day, "04:05:06"},
      {"DT", Via::DateTime, Day, "2001-02-03 04:05:06"},
      {"DT", Via::String, "garbage", "!convert"},
      {"DT", Via::Variant, Variant::FromDate(Day), "2001-02-03 04:05:06"},
      {"BY", Via::String, "ab", std::string("ab\0\0", 4).c_str()},
      {"BY", Via::String, "abcde", "!db"},
      {"VB", Via::String, "ab", "ab"},
      {"VB", Via::Variant, VarByteArrayOf("xyz"), "xyz"},
      {"M", Via::String, "long text", "long text"},
      {"BL", Via::Variant, VarByteArrayOf(std::string("\0\1", 2)), "\0\1"},
  };
  for (size_t i = 0; i < Cases.size(); ++i) {
    const ConvCase& C = Cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i << " field " << C.Field);
    // Each case gets its own dataset. A value left by an earlier case would otherwise spoil the
    // IsNull checks, which prove that a refused value leaves the field untouched.
    auto DS = AllTypes();
    TField* F = DS->FieldByName(C.Field);
    std::string Expect = C.Expect;
    if (Expect == "!convert") {
      EXPECT_THROW(Apply(F, C.Setter, C.Input), EConvertError);
      EXPECT_TRUE(F->IsNull());
    } else if (Expect == "!db") {
      EXPECT_THROW(Apply(F, C.Setter, C.Input), EDatabaseError);
      EXPECT_TRUE(F->IsNull());
    } else {
      Apply(F, C.Setter, C.Input);
      if (std::string(C.Field) == "BY") Expect = std::string("ab\0\0", 4);
      // A const char* ends at its first zero byte, so "\0\1" from the table arrives here as an
      // empty string. The expected two bytes are rebuilt with an explicit length.
      if (std::string(C.Field) == "BL") Expect = std::string("\0\1", 2);
      EXPECT_EQ(F->GetAsString(), Expect);
    }
  }
}

TEST(FieldConversions, ReadingThroughTheWrongTypeNamesTheFieldAndTheType) {
  auto DS = AllTypes();
  DS->FieldByName("B")->SetAsBoolean(true);
  try {
    DS->FieldByName("B")->GetAsInteger();
    // Reached only when the read did not throw. The check on the message then cannot be skipped
    // unnoticed.
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, "Cannot access field 'B' as type Integer");
  }
  // 1 << 40 needs more than 32 bits. The field does support integer reads, so the failure is a
  // conversion error about this value, unlike the database error above, which is about the type.
  DS->FieldByName("L")->SetAsLargeInt(int64_t{1} << 40);
  EXPECT_THROW(DS->FieldByName("L")->GetAsInteger(), EConvertError);
  EXPECT_EQ(DS->FieldByName("L")->GetAsLargeInt(), int64_t{1} << 40);
}

TEST(FieldConversions, NullValuesReadAsZeroEmptyAndNull) {
  auto DS = AllTypes();
  for (const char* Name : {"S", "I", "F", "B", "D", "DT", "BY", "M"}) {
    SCOPED_TRACE(Name);
    TField* F = DS->FieldByName(Name);
    EXPECT_TRUE(F->IsNull());
    EXPECT_TRUE(F->GetAsVariant().IsNull());
    EXPECT_EQ(F->GetAsString(), "");
  }
  // The typed getters return zero or false for null without throwing, so a caller that must tell
  // null from a stored zero has to ask IsNull first.
  EXPECT_EQ(DS->FieldByName("I")->GetAsInteger(), 0);
  EXPECT_EQ(DS->FieldByName("F")->GetAsFloat(), 0.0);
  EXPECT_FALSE(DS->FieldByName("B")->GetAsBoolean());
}

TEST(FieldBuffers, DatesTimesAndBooleansUseTheFrameworksBufferForms) {
  auto DS = AllTypes();
  // The 0.75 is 18:00 on that day. The buffer of a date field holds whole days only, so this part
  // must not show in the number read below.
  DS->FieldByName("D")->SetAsDateTime(EncodeDate(2000, 1, 1) + 0.75);
  DS->FieldByName("T")->SetAsDateTime(EncodeTime(18, 30, 0, 0));
  DS->FieldByName("DT")->SetAsDateTime(EncodeDate(2000, 1, 1) + EncodeTime(18, 30, 0, 0));
  DS->FieldByName("B")->SetAsBoolean(true);
  // Eight bytes hold the largest form read here, the double of "DT". The values are copied out
  // with memcpy, at the width each type uses: four bytes for date and time, eight for date with
  // time, two for a boolean.
  alignas(8) char Buf[8] = {};
  int32_t I32;
  ASSERT_TRUE(DS->FieldByName("D")->GetData(Buf));
  std::memcpy(&I32, Buf, 4);
  // Days counted with 1 January of year 1 as day 1, which makes 1 January 2000 day 730120.
  EXPECT_EQ(I32, 730120);
  ASSERT_TRUE(DS->FieldByName("T")->GetData(Buf));
  std::memcpy(&I32, Buf, 4);
  // Milliseconds since midnight: 18.5 hours * 3600 * 1000 = 66600000.
  EXPECT_EQ(I32, 66600000);
  double MSecs;
  ASSERT_TRUE(DS->FieldByName("DT")->GetData(Buf));
  std::memcpy(&MSecs, Buf, 8);
  // Days times the milliseconds in a day, plus the time of day. The sum is a whole number well
  // below 2^53, so a double holds it exactly and comparing with EQ is sound.
  EXPECT_EQ(MSecs, 730120.0 * 86400000 + 66600000);
  int16_t B16;
  ASSERT_TRUE(DS->FieldByName("B")->GetData(Buf));
  std::memcpy(&B16, Buf, 2);
  EXPECT_EQ(B16, 1);
  // A buffer no date can come from is reported, not turned into a date.
  int32_t Zero = 0;
  char Bad[8] = {};
  std::memcpy(Bad, &Zero, 4);
  // SetData takes the raw bytes without complaint, and the error comes only when the field is read
  // as a date. Day 0 lies just before the first valid day.
  DS->FieldByName("D")->SetData(Bad);
  EXPECT_THROW(DS->FieldByName("D")->GetAsDateTime(), EDatabaseError);
}

TEST(FieldText, DisplayNamesAndTextEventsAreUsed) {
  auto DS = AllTypes();
  TField* I = DS->FieldByName("I");
  EXPECT_EQ(I->GetDisplayName(), "I");
  I->SetDisplayLabel("Quantity");
  EXPECT_EQ(I->GetDisplayName(), "Quantity");
  I->SetAsInteger(5);
  // GetText calls this with Display false and GetDisplayText with true, hence "5" and "[5]". The
  // handler reads through GetAsString, because GetText would call the handler again without end.
  I->OnGetText = [](TField* F, std::string& Text, bool Display) {
    Text = (Display ? "[" : "") + F->GetAsString() + (Display ? "]" : "");
  };
  // The handler takes over the storing: SetText("4") writes nothing by itself, and the field ends
  // up with 4 * 10 = 40.
  I->OnSetText = [](TField* F, const std::string& Text) { F->SetAsInteger(StrToInt(Text) * 10); };
  EXPECT_EQ(I->GetText(), "5");
  EXPECT_EQ(I->GetDisplayText(), "[5]");
  I->SetText("4");
  EXPECT_EQ(I->GetAsInteger(), 40);
  auto* B = dynamic_cast<TBooleanField*>(DS->FieldByName("B"));
  ASSERT_NE(B, nullptr);
  // The text for true comes first, then the text for false. Input is matched without regard to
  // case, so "no" is stored as false and reads back in the configured spelling, "No".
  B->SetDisplayValues("Yes;No");
  B->SetAsString("no");
  EXPECT_EQ(B->GetAsString(), "No");
  EXPECT_FALSE(B->GetAsBoolean());
}

TEST(FieldText, TransliteratedTextIsStoredInTheOemSetAndReadBackUnchanged) {
  const std::string Ansi = "K\xE4se \xDF";  // "Käse ß" in Windows-1252
  std::string Oem = Ansi;
  CharToOemInPlace(Oem);
  // Guards the test itself: if the conversion left these bytes alone, the stored value would look
  // the same with and without transliteration.
  ASSERT_NE(Oem, Ansi);
  for (bool Translit : {true, false}) {
    SCOPED_TRACE(Translit);
    auto DS = std::make_unique<TMemDataSet>();
    DS->SetColumns({{"S", ftString, 20}});
    // The dataset converts in both runs, so only the field's own flag decides whether the stored
    // bytes differ.
    DS->OemConvert = true;
    DS->Open();
    DS->FieldByName("S")->SetTransliterate(Translit);
    DS->Append();
    DS->FieldByName("S")->SetAsString(Ansi);
    DS->Post();
    // StoredValue looks at the record behind the field, which is where the two runs differ.
    // Reading through the field must give the original text in both, as the conversion is undone
    // on the way out.
    EXPECT_EQ(DS->StoredValue(0, 0).AsString(), Translit ? Oem : Ansi);
    EXPECT_EQ(DS->FieldByName("S")->GetAsString(), Ansi);
  }
}

TEST(BlobFields, StreamsRoundTripAndMarkTheFieldModified) {
  auto DS = std::make_unique<TMemDataSet>();
  DS->SetColumns({{"ID", ftInteger}, {"DATA", ftBlob}, {"NOTE", ftMemo}});
  DS->AddRow({1, Null(), "first note"});
  DS->Open();
  auto* Data = dynamic_cast<TBlobField*>(DS->FieldByName("DATA"));
  ASSERT_NE(Data, nullptr);
  EXPECT_TRUE(Data->IsNull());
  EXPECT_EQ(Data->GetAsString(), "");
  EXPECT_EQ(DS->FieldByName("NOTE")->GetAsString(), "first note");
  EXPECT_THROW(Data->SetAsString("x"), EDatabaseError);  // browsing

  std::string Bytes;
  // Since 7 and 256 share no factor, i * 7 runs through all 256 byte values, zero included, so a
  // path that treats the data as text and stops at a zero byte would fail the comparison.
  for (int i = 0; i < 20000; ++i) Bytes += static_cast<char>(i * 7);
  TStringStream In(Bytes);
  DS->Edit();
  // Loading counts as a write, so it needs the Edit before it. The checks that follow run before
  // Post and see the value still pending in the field.
  Data->LoadFromStream(In);
  EXPECT_TRUE(Data->GetModified());
  EXPECT_FALSE(Data->IsNull());
  EXPECT_EQ(Data->GetBlobSize(), 20000);
  DS->Post();
  TStringStream Out;
  Data->SaveToStream(Out);
  EXPECT_EQ(Out.GetDataString(), Bytes);
  EXPECT_EQ(Data->GetAsVariant().AsString(), Bytes);

  // Cancel drops a value written since the record was fetched.
  DS->Edit();
  Data->SetAsString("replaced");
  DS->Cancel();
  EXPECT_EQ(Data->GetAsString(), Bytes);
  // Clear empties it for good.
  DS->Edit();
  Data->Clear();
  EXPECT_TRUE(Data->IsNull());
  DS->Post();
  EXPECT_TRUE(DS->StoredValue(0, 1).IsNull());

  TStringList Lines;
  DS->Edit();
  // The final line break ends the second line and does not start a third, so two lines come back.
  Lines.SetText("a\nb\n");
  DS->FieldByName("NOTE")->Assign(&Lines);
  DS->Post();
  TStringList Back;
  // The field works as a source too: the list takes its lines from the memo, the reverse of the
  // Assign above.
  Back.Assign(DS->FieldByName("NOTE"));
  EXPECT_EQ(Back.GetCount(), 2);
  EXPECT_EQ(Back[1], "b");
}

TEST(FieldDefinitions, NamesAreUniqueAndLookupsFailClearly) {
  TFieldDefs Defs(nullptr);
  Defs.Add("ID", ftInteger);
  // Names are compared without regard to case, so "id" collides with "ID".
  EXPECT_THROW(Defs.Add("id", ftString, 5), EDatabaseError);
  EXPECT_THROW(Defs.Add("", ftString, 5), EDatabaseError);
  auto* D = Defs.Add("NAME", ftString, 30, true);
  // Field numbers count from 1 and list indexes from 0, so the second definition has number 2 and
  // index 1. The two refused Adds used up no number.
  EXPECT_EQ(D->GetFieldNo(), 2);
  EXPECT_TRUE(D->GetRequired());
  EXPECT_EQ(Defs.IndexOf("name"), 1);
  EXPECT_EQ(Defs.Find("Name"), D);
  try {
    Defs.Find("X");
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, "Field 'X' not found");
  }
  // An unsupported type can be defined. It is refused only when a field is to be created from it.
  auto* Odd = Defs.Add("OBJ", ftADT);
  EXPECT_THROW(Odd->CreateField(nullptr), EDatabaseError);
  // Deleting a definition takes it out of its list, which drops from three entries to two and no
  // longer finds the name.
  delete D;
  EXPECT_EQ(Defs.GetCount(), 2);
  EXPECT_EQ(Defs.IndexOf("NAME"), -1);
}

TEST(FieldDefinitions, PersistentFieldsMustMatchTheirColumns) {
  auto DS = MakeRows(2);
  DS->SetName("Rows");
  // A field that exists before Open is checked against the column of its name. Here an integer
  // field is bound to the string column NAME.
  auto* Wrong = new TIntegerField(DS.get());
  Wrong->SetFieldName("NAME");
  Wrong->SetDataSet(DS.get());
  try {
    DS->Open();
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, "Rows: Type mismatch for field 'NAME', expecting: Integer actual: String");
  }
  EXPECT_FALSE(DS->GetActive());
  // The field must go before the next Open, which would otherwise fail on the same mismatch again
  // instead of testing the missing column.
  delete Wrong;
  auto* Missing = new TIntegerField(DS.get());
  Missing->SetFieldName("GONE");
  Missing->SetDataSet(DS.get());
  EXPECT_THROW(DS->Open(), EDatabaseError);
  delete Missing;
  // With no persistent fields left, opening creates one field per column, hence the count of 2.
  DS->Open();
  EXPECT_EQ(DS->GetFieldCount(), 2);
  // Fields cannot be renamed, added or moved while the dataset is open.
  EXPECT_THROW(DS->FieldByName("ID")->SetFieldName("X"), EDatabaseError);
  TIntegerField Late(nullptr);
  Late.SetFieldName("LATE");
  EXPECT_THROW(Late.SetDataSet(DS.get()), EDatabaseError);
  try {
    DS->FieldByName("NOPE");
    FAIL();
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message, "Rows: Field 'NOPE' not found");
  }
}

TEST(FieldValues, SeveralFieldsAreReadAndWrittenAsOneArray) {
  auto DS = MakeRows(2);
  DS->Open();
  Variant V = DS->GetFieldValues("ID;NAME");
  ASSERT_TRUE(V.IsArray());
  EXPECT_EQ(V.GetElement(0).AsInteger(), 1);
  EXPECT_EQ(V.GetElement(1).AsString(), "row1");
  DS->Edit();
  // The names are given in the opposite order to the columns, so this passes only if values are
  // paired with names by position in the list: "z" goes to NAME and 9 to ID.
  DS->SetFieldValues("NAME;ID", VarArrayOf({"z", 9}));
  DS->Post();
  EXPECT_EQ(DS->StoredValue(0, 0).AsInteger(), 9);
  EXPECT_EQ(DS->StoredValue(0, 1).AsString(), "z");
  // A single name gives the plain value, not an array of one.
  EXPECT_EQ(DS->GetFieldValues("NAME").AsString(), "z");
}
