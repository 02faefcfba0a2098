// Memo and binary fields read and written through the dataset's blob stream on the real stack:
// values of several megabytes, files and bitmaps, seeking, writing in place, truncating,
// cancelling, the refusals of the stream, the null indicator it keeps, the field-change signal
// and the OEM conversion of text.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "base/QorMessages.h"
#include "host/DBConsts.h"
#include "host/Forms.h"
#include "host/Graphics.h"
#include "tests/dataset/DatasetDb.h"

namespace qor::testing {
namespace {

using host::Variant;

// Bytes that are not text: every byte value, zeros included, in a pattern that does not repeat
// at a block boundary.
std::string BinaryOf(size_t N) {
  // The buffer gets its final size up front; the loop then overwrites every byte by index.
  std::string s(N, '\0');
  // The seed must not be zero, because shifts and xors of zero give zero again. It is fixed, so
  // every call yields the same sequence and a shorter value is a prefix of a longer one.
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < N; ++i) {
    // The comma operator runs the three steps left to right, each on the result of the one before.
    // The unsigned 32-bit type drops the bits shifted out at the top; only the lowest eight bits
    // become the byte.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    s[i] = static_cast<char>(x & 0xFF);
  }
  return s;
}

// Lower-case letters only, so no conversion can alter them. Position i holds letter (i * 7 + i /
// 1000) % 26: 0, 1, 2 and 3 give a, h, o and v. The i / 1000 term moves the pattern on by one
// letter every thousand characters: position 1000 gives 7001 % 26 = 7, an h, where the plain
// pattern would give g.
std::string TextOf(size_t N) {
  std::string s(N, 'a');
  for (size_t i = 0; i < N; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
  return s;
}

// Reads from the current position to the end in pieces of up to 64 KB. It does not rewind, so the
// stream stands at its end afterwards; a result of zero or less ends the loop.
std::string ReadAll(host::TStream& S) {
  std::string out;
  char chunk[65536];
  for (;;) {
    int64_t n = S.Read(chunk, sizeof chunk);
    if (n <= 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  return out;
}

// Each test starts with two rows: row 1 has a short memo and a NULL binary, row 2 has NULL in
// both. Many expectations below rest on exactly these values.
class BlobField : public DatasetDb {
 protected:
  void SetUp() override {
    DatasetDb::SetUp();
    Exec({"CREATE TABLE b (id INT PRIMARY KEY, m LONG VARCHAR, bin LONG BINARY)",
          "INSERT INTO b (id, m, bin) VALUES (1, 'short memo', NULL)", "INSERT INTO b (id) VALUES (2)"});
  }
  // The default is a dataset that can be edited, the opposite of Query called without its second
  // argument. Pass true for a dataset that only reads.
  TAsaDataset* Blobs(bool ReadOnly = false) { return Query("SELECT id, m, bin FROM b ORDER BY id", ReadOnly); }
  // The cast gives null for a column that is not a blob, and callers use the result unchecked, so
  // Name has to be "m" or "bin".
  host::TBlobField* Field(TAsaDataset* D, const char* Name) {
    return dynamic_cast<host::TBlobField*>(D->FieldByName(Name));
  }
};

TEST_F(BlobField, MegabyteValuesGoThroughTheStreamBothWays) {
  // The sizes are 3145745 and 5242883 bytes, neither a multiple of a power-of-two block, so the
  // last piece of each transfer is a partial one.
  const std::string text = TextOf(3 * 1024 * 1024 + 17);
  const std::string bytes = BinaryOf(5 * 1024 * 1024 + 3);
  TAsaDataset* D = Blobs();
  D->Open();
  D->Edit();
  // The two fields take different ways in: the memo is assigned as a string, the binary is copied
  // from a stream. One Post sends both.
  Field(D, "m")->SetAsString(text);
  host::TStringStream src(bytes);
  Field(D, "bin")->LoadFromStream(src);
  D->Post();
  // The lengths are computed by the server in a separate query, so they tell what was stored and
  // not what the dataset still holds.
  EXPECT_EQ(Scalar("SELECT length(m) FROM b WHERE id = 1").AsInteger(), static_cast<int>(text.size()));
  EXPECT_EQ(Scalar("SELECT length(bin) FROM b WHERE id = 1").AsInteger(), static_cast<int>(bytes.size()));

  // A second dataset fetches the values itself instead of reusing what D wrote.
  TAsaDataset* R = Blobs(true);
  R->Open();
  EXPECT_EQ(Field(R, "m")->GetAsString(), text);
  host::TStringStream back;
  Field(R, "bin")->SaveToStream(back);
  // Compared inside EXPECT_TRUE so that a mismatch does not print five megabytes of binary data.
  EXPECT_TRUE(back.GetDataString() == bytes);
  // Moving away and back reads the value again from the server.
  R->Next();
  EXPECT_TRUE(Field(R, "m")->IsNull());
  R->Prior();
  EXPECT_EQ(Field(R, "bin")->GetBlobSize(), static_cast<int64_t>(bytes.size()));
}

TEST_F(BlobField, SeekingReadsFromAnyPlace) {
  const std::string bytes = BinaryOf(2 * 1024 * 1024);
  TAsaDataset* D = Blobs();
  D->Open();
  D->Edit();
  Field(D, "bin")->SetAsString(bytes);
  D->Post();
  // Reopening makes the stream below work on a value fetched from the database, not on the one
  // just assigned.
  D->Close();
  D->Open();
  auto S = D->CreateBlobStream(D->FieldByName("bin"), host::bmRead);
  EXPECT_EQ(S->Seek(0, host::soEnd), static_cast<int64_t>(bytes.size()));
  // The cases share one stream and depend on their order. The second reads the last ten bytes and
  // leaves the position at the end, 2097152; from there -500 relative to the current position
  // gives 2096652.
  struct Case {
    int64_t Offset;
    host::TSeekOrigin Origin;
    int64_t Expected;
  } cases[] = {{1000000, host::soBeginning, 1000000},
               {-10, host::soEnd, static_cast<int64_t>(bytes.size()) - 10},
               {-500, host::soCurrent, static_cast<int64_t>(bytes.size()) - 500},  // after the read
               {0, host::soBeginning, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Offset);
    ASSERT_EQ(S->Seek(c.Offset, c.Origin), c.Expected);
    char got[10];
    const int64_t n = S->Read(got, sizeof got);
    // No more can be read than lies between the position and the end. All the present cases leave
    // at least ten bytes; one at four bytes from the end would expect 4.
    const int64_t want = std::min<int64_t>(10, static_cast<int64_t>(bytes.size()) - c.Expected);
    ASSERT_EQ(n, want);
    EXPECT_EQ(std::string(got, static_cast<size_t>(n)),
              bytes.substr(static_cast<size_t>(c.Expected), static_cast<size_t>(n)));
  }
}

TEST_F(BlobField, NullFieldReadsNothingAndSeeksToZeroFromItsEnd) {
  TAsaDataset* D = Blobs(true);
  D->Open();
  D->Next();  // row 2: both null
  // A NULL value still gets a stream; it behaves as an empty one, with size, end position and
  // bytes read all zero.
  auto S = D->CreateBlobStream(D->FieldByName("m"), host::bmRead);
  char buf[16];
  EXPECT_EQ(S->Read(buf, sizeof buf), 0);
  EXPECT_EQ(S->Seek(0, host::soEnd), 0);
  EXPECT_EQ(S->GetSize(), 0);
  EXPECT_TRUE(Field(D, "bin")->IsNull());
}

TEST_F(BlobField, WritingSetsTheNullIndicatorAndTruncateClearsIt) {
  TAsaDataset* D = Blobs();
  D->Open();
  D->Next();
  D->Edit();
  {
    auto S = D->CreateBlobStream(D->FieldByName("m"), host::bmWrite);
    // The null indicator and Truncate are reached through the concrete stream class, hence the
    // cast from the general stream.
    auto* Blob = dynamic_cast<TQuorDatasetBlobStream*>(S.get());
    ASSERT_NE(Blob, nullptr);
    EXPECT_TRUE(Blob->GetIsNull());  // opening for writing empties the value
    EXPECT_EQ(S->Write("0123456789", 10), 10);
    EXPECT_FALSE(Blob->GetIsNull());
    // The field sees the written value while the stream is still open and before any post.
    EXPECT_FALSE(Field(D, "m")->IsNull());
    Blob->Truncate();
    EXPECT_TRUE(Blob->GetIsNull());
    // Truncate also puts the stream back to its start: the posted value is "abc" alone, with
    // nothing left of the ten digits.
    EXPECT_EQ(S->Write("abc", 3), 3);
  }
  D->Post();
  EXPECT_EQ(VarToStr(Scalar("SELECT m FROM b WHERE id = 2")), "abc");

  // Truncated and posted: the column becomes NULL.
  D->Edit();
  {
    // Unlike bmWrite, this mode keeps the existing value, so it can be read first. Reading leaves
    // the position at 3, the end, yet Truncate drops the whole value and not just what follows the
    // position.
    auto S = D->CreateBlobStream(D->FieldByName("m"), host::bmReadWrite);
    EXPECT_EQ(ReadAll(*S), "abc");
    dynamic_cast<TQuorDatasetBlobStream*>(S.get())->Truncate();
  }
  D->Post();
  EXPECT_TRUE(Scalar("SELECT m FROM b WHERE id = 2").IsNull());
}

TEST_F(BlobField, AWriteStreamLeftUnwrittenMarksTheFieldNullAndChanged) {
  TAsaDataset* D = Blobs();
  D->Open();
  host::TDataSource Source(nullptr);
  Source.SetDataSet(D);
  std::vector<host::TField*> changes;
  // The event also comes without a field, for changes that concern more than one; only calls
  // naming a field are collected.
  Source.OnDataChange = [&](host::TObject*, host::TField* F) {
    if (F) changes.push_back(F);
  };
  D->Edit();
  // The temporary stream is destroyed at once without a Write. Opening it already emptied the
  // value, so the field ends up NULL and modified, and the listener hears of it exactly once.
  D->CreateBlobStream(D->FieldByName("m"), host::bmWrite).reset();
  EXPECT_TRUE(Field(D, "m")->IsNull());
  EXPECT_TRUE(Field(D, "m")->GetModified());
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], D->FieldByName("m"));
  // A read stream signals nothing.
  D->CreateBlobStream(D->FieldByName("bin"), host::bmRead).reset();
  EXPECT_EQ(changes.size(), 1u);
  D->Post();
  EXPECT_TRUE(Scalar("SELECT m FROM b WHERE id = 1").IsNull());
}

TEST_F(BlobField, AnErrorOfTheChangeSignalGoesToTheApplication) {
  TAsaDataset* D = Blobs();
  D->Open();
  host::TDataSource Source(nullptr);
  Source.SetDataSet(D);
  // Only the signal for a single field fails; throwing on every call would also disturb the state
  // changes of Edit and Post.
  Source.OnDataChange = [](host::TObject*, host::TField* F) {
    if (F) throw host::EDatabaseError("listener failed");
  };
  std::vector<std::string> handled;
  // The handler belongs to the global application object, so it is saved here and put back right
  // after the assignment. EXPECT_NO_THROW catches whatever escapes, so the restoring line runs in
  // either case.
  auto saved = host::Application->OnException;
  host::Application->OnException = [&](host::TObject*, const std::exception& E) { handled.push_back(E.what()); };
  D->Edit();
  EXPECT_NO_THROW(Field(D, "m")->SetAsString("new"));
  host::Application->OnException = saved;
  EXPECT_EQ(handled, std::vector<std::string>{"listener failed"});
  // The listener's failure does not undo the assignment: the field stays modified and the post
  // writes the new value.
  EXPECT_TRUE(Field(D, "m")->GetModified());
  D->Post();
  EXPECT_EQ(VarToStr(Scalar("SELECT m FROM b WHERE id = 1")), "new");
}

TEST_F(BlobField, CancelDropsTheWrittenValue) {
  TAsaDataset* D = Blobs();
  D->Open();
  D->Edit();
  Field(D, "m")->SetAsString(TextOf(100000));
  Field(D, "bin")->SetAsString("xyz");
  D->Cancel();
  // Both directions are covered: a memo that had a value gets it back, and a binary that was NULL
  // becomes NULL again. The separate query shows that nothing reached the table.
  EXPECT_EQ(Field(D, "m")->GetAsString(), "short memo");
  EXPECT_TRUE(Field(D, "bin")->IsNull());
  EXPECT_EQ(VarToStr(Scalar("SELECT m FROM b WHERE id = 1")), "short memo");
}

TEST_F(BlobField, WriteStreamsAreRefusedOutsideEditingAndOnReadOnlyFields) {
  TAsaDataset* D = Blobs();
  D->Open();
  try {
    // In browse state a bmWrite stream is refused on creation. FAIL returns from the test and
    // throws nothing, so the handler below cannot swallow it.
    D->CreateBlobStream(D->FieldByName("m"), host::bmWrite);
    FAIL() << "accepted in browse state";
  } catch (const host::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), host::SNotEditing);
  }
  // With the dataset in edit state the refusal can come only from the field's own read-only flag,
  // and its message names the field.
  D->FieldByName("bin")->SetReadOnly(true);
  D->Edit();
  try {
    D->CreateBlobStream(D->FieldByName("bin"), host::bmWrite);
    FAIL() << "accepted on a read-only field";
  } catch (const host::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Field 'bin' cannot be modified");
  }
  // Reading stays allowed.
  EXPECT_NO_THROW(D->CreateBlobStream(D->FieldByName("bin"), host::bmRead));
  // A field that is not a blob is no blob stream's.
  EXPECT_THROW(D->CreateBlobStream(D->FieldByName("id"), host::bmRead), host::EInvalidCast);
  D->Cancel();
}

TEST_F(BlobField, WithoutARecordTheStreamReadsAndWritesNothing) {
  Exec({"DELETE FROM b"});
  TAsaDataset* D = Blobs();
  D->Open();
  ASSERT_TRUE(D->IsEmpty());
  // With a current row this call would be refused in browse state. Without one the stream is
  // handed out but takes and gives zero bytes.
  auto S = D->CreateBlobStream(D->FieldByName("m"), host::bmWrite);
  EXPECT_EQ(S->Write("abc", 3), 0);
  char buf[4];
  EXPECT_EQ(S->Read(buf, sizeof buf), 0);
  EXPECT_EQ(S->Seek(0, host::soEnd), 0);
}

TEST_F(BlobField, OemConversionKeepsTheTextAndTheCallersBuffer) {
  // Switched on before the dataset opens; the field then reports that its text is converted.
  Session->SetOEMConvert(true);
  TAsaDataset* D = Blobs();
  D->Open();
  ASSERT_TRUE(Field(D, "m")->GetTransliterate());
  const std::string text = "Z\xfcrich \xe9t\xe9 \xa3 5";  // Windows-1252
  // A copy is written so that it can be compared afterwards: the conversion to OEM has to happen
  // in memory other than the caller's.
  std::string buffer = text;
  D->Edit();
  {
    auto S = D->CreateBlobStream(D->FieldByName("m"), host::bmWrite);
    EXPECT_EQ(S->Write(buffer.data(), static_cast<int64_t>(buffer.size())), static_cast<int64_t>(buffer.size()));
  }
  EXPECT_EQ(buffer, text);
  D->Post();
  EXPECT_EQ(Field(D, "m")->GetAsString(), text);
  // The database holds the OEM bytes: a connection without the conversion sees them.
  Session->Close();
  Session->SetOEMConvert(false);
  // The same characters under other byte values: FC becomes 81, E9 becomes 82 and A3 becomes 9C.
  // Plain ASCII letters are unchanged.
  EXPECT_EQ(VarToStr(Scalar("SELECT m FROM b WHERE id = 1")), "Z\x81rich \x82t\x82 \x9c 5");  // code page 850
}

TEST_F(BlobField, FilesAndBitmapsAreLoadedIntoTheFieldAndComeBackWhole) {
  const std::string bytes = BinaryOf(4 * 1024 * 1024 + 5);
  const std::string in = (Folder / "in.bin").string(), out = (Folder / "out.bin").string();
  // The temporary file stream is destroyed at the end of this statement, which flushes and closes
  // the file before LoadFromFile opens it.
  std::ofstream(in, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  host::TBitmap picture;
  picture.SetSize(37, 21);  // rows padded in the file
  // Each pixel packs three values into separate bytes. Their largest values are 36 * 7 = 252, 20 *
  // 11 = 220 and 56 * 3 = 168, so none spills into its neighbour.
  for (int y = 0; y < picture.GetHeight(); ++y)
    for (int x = 0; x < picture.GetWidth(); ++x)
      picture.SetPixel(x, y, static_cast<host::TColor>((x * 7) | (y * 11) << 8 | ((x + y) * 3) << 16));
  host::TMemoryStream image;
  // The image is not rewound afterwards, nor between its two loads into fields; the size checks
  // below expect LoadFromStream to take the whole stream wherever it stands.
  picture.SaveToStream(image);

  TAsaDataset* D = Blobs();
  D->Open();
  D->Insert();
  D->FieldByName("id")->SetAsInteger(3);
  Field(D, "bin")->LoadFromFile(in);
  Field(D, "m")->LoadFromStream(image);  // a memo holds any bytes too
  D->Post();
  D->Insert();
  D->FieldByName("id")->SetAsInteger(4);
  Field(D, "bin")->LoadFromStream(image);
  D->Post();
  EXPECT_EQ(Scalar("SELECT length(bin) FROM b WHERE id = 3").AsInteger(), static_cast<int>(bytes.size()));

  TAsaDataset* R = Query("SELECT id, m, bin FROM b WHERE id >= 3 ORDER BY id");
  R->Open();
  Field(R, "bin")->SaveToFile(out);
  std::ifstream back(out, std::ios::binary);
  const std::string copy((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(copy == bytes) << copy.size();
  R->Next();
  {
    host::TMemoryStream stored;
    Field(R, "bin")->SaveToStream(stored);
    // The bitmap is read from the current position, which is the end after saving, so the stream
    // has to be rewound.
    stored.SetPosition(0);
    host::TBitmap again;
    again.LoadFromStream(stored);
    // Fatal checks, because the loop below uses the first picture's dimensions to index the
    // second.
    ASSERT_EQ(again.GetWidth(), picture.GetWidth());
    ASSERT_EQ(again.GetHeight(), picture.GetHeight());
    for (int y = 0; y < picture.GetHeight(); ++y)
      for (int x = 0; x < picture.GetWidth(); ++x)
        ASSERT_EQ(again.GetPixel(x, y), picture.GetPixel(x, y)) << x << "," << y;
  }
  R->Prior();
  EXPECT_EQ(Field(R, "m")->GetBlobSize(), image.GetSize());

  // A file that cannot be opened changes nothing.
  D->Edit();
  EXPECT_THROW(Field(D, "bin")->LoadFromFile((Folder / "missing.bin").string()), host::Exception);
  // Opening the file fails before the field is touched. Even a write stream left unwritten would
  // have set this flag.
  EXPECT_FALSE(Field(D, "bin")->GetModified());
  D->Post();
  EXPECT_EQ(Scalar("SELECT length(bin) FROM b WHERE id = 4").AsInteger(), static_cast<int>(image.GetSize()));
}

TEST_F(BlobField, WritingInPlaceKeepsTheBytesAroundAndCancelRestoresTheValue) {
  const std::string bytes = BinaryOf(3 * 1024 * 1024);
  Exec({"UPDATE b SET bin = x'00' WHERE id = 1"});
  TAsaDataset* D = Blobs();
  D->Open();
  D->Edit();
  Field(D, "bin")->SetAsString(bytes);
  D->Post();
  D->Close();
  D->Open();
  // Overwrite in the middle, then past the end: the rest of the value stays.
  D->Edit();
  {
    auto S = D->CreateBlobStream(D->FieldByName("bin"), host::bmReadWrite);
    ASSERT_EQ(S->Seek(1000000, host::soBeginning), 1000000);
    ASSERT_EQ(S->Write("MIDDLE", 6), 6);
    // The value has 3145728 bytes. Four bytes written two before its end overwrite the last two
    // and lengthen it to 3145730.
    ASSERT_EQ(S->Seek(-2, host::soEnd), static_cast<int64_t>(bytes.size()) - 2);
    ASSERT_EQ(S->Write("TAIL", 4), 4);
  }
  std::string expected = bytes;
  expected.replace(1000000, 6, "MIDDLE");
  // bytes.size() still marks the old end here, since replacing six bytes by six did not shift
  // anything.
  expected.replace(bytes.size() - 2, 2, "TAIL");
  D->Post();
  TAsaDataset* R = Blobs(true);
  R->Open();
  EXPECT_TRUE(Field(R, "bin")->GetAsString() == expected);
  R->Close();
  // A memo written in place, then truncated through the stream and cancelled: both undone.
  D->Edit();
  {
    auto S = D->CreateBlobStream(D->FieldByName("m"), host::bmReadWrite);
    // Position 6 is just after "short ", so the four letters replace exactly "memo".
    ASSERT_EQ(S->Seek(6, host::soBeginning), 6);
    ASSERT_EQ(S->Write("MEMO", 4), 4);
  }
  EXPECT_EQ(Field(D, "m")->GetAsString(), "short MEMO");
  {
    auto S = D->CreateBlobStream(D->FieldByName("m"), host::bmReadWrite);
    dynamic_cast<TQuorDatasetBlobStream*>(S.get())->Truncate();
  }
  EXPECT_TRUE(Field(D, "m")->IsNull());
  // Cancel returns to the value as fetched, past both the truncation and the earlier "short MEMO".
  D->Cancel();
  EXPECT_EQ(Field(D, "m")->GetAsString(), "short memo");
  EXPECT_TRUE(Field(D, "bin")->GetAsString() == expected);
  // A new row written through the stream and cancelled leaves no row and the old values.
  D->Insert();
  D->FieldByName("id")->SetAsInteger(9);
  {
    auto S = D->CreateBlobStream(D->FieldByName("bin"), host::bmWrite);
    S->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  EXPECT_EQ(Field(D, "bin")->GetBlobSize(), static_cast<int64_t>(bytes.size()));
  D->Cancel();
  // Cancelling the insert brings back the row that was current before it, row 1, with its posted
  // binary.
  EXPECT_EQ(D->FieldByName("id")->GetAsInteger(), 1);
  EXPECT_TRUE(Field(D, "bin")->GetAsString() == expected);
  EXPECT_EQ(Scalar("SELECT count(*) FROM b").AsInteger(), 2);
}

TEST_F(BlobField, StreamsChangeNothingOutsideAnEditOrWhenOpenedForReading) {
  TAsaDataset* D = Blobs();
  D->Open();
  // Each call opens its own stream, so no position or value carries over. Creation stands outside
  // the try block: these modes must open without error, and the refusal has to come from Act.
  auto Refused = [&](host::TBlobStreamMode Mode, const std::function<void(TQuorDatasetBlobStream&)>& Act,
                     const std::string& Message) {
    auto S = D->CreateBlobStream(D->FieldByName("m"), Mode);
    auto* Blob = dynamic_cast<TQuorDatasetBlobStream*>(S.get());
    ASSERT_NE(Blob, nullptr);
    try {
      Act(*Blob);
      ADD_FAILURE() << "accepted: " << Message;
    } catch (const host::EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), Message);
    }
  };
  const auto Write = [](TQuorDatasetBlobStream& S) { S.Write("xyz", 3); };
  const auto Truncate = [](TQuorDatasetBlobStream& S) { S.Truncate(); };
  // Browsing: a read stream, and a read-write one, read but do not write.
  Refused(host::bmRead, Write, "Field 'm' cannot be modified");
  Refused(host::bmRead, Truncate, "Field 'm' cannot be modified");
  // A stream of a writable mode passes the mode check and is then refused for the dataset's state,
  // so the message differs from that of a read stream.
  Refused(host::bmReadWrite, Write, host::SNotEditing);
  Refused(host::bmReadWrite, Truncate, host::SNotEditing);
  // Editing: still no writing through a read stream, nor into a read-only field.
  D->Edit();
  Refused(host::bmRead, Write, "Field 'm' cannot be modified");
  D->FieldByName("m")->SetReadOnly(true);
  Refused(host::bmReadWrite, Write, "Field 'm' cannot be modified");
  // The flag is lifted again because the write stream below needs a field that can be modified.
  D->FieldByName("m")->SetReadOnly(false);
  // A write stream kept past the post writes nothing more.
  auto Kept = D->CreateBlobStream(D->FieldByName("m"), host::bmWrite);
  Kept->WriteBuffer("posted", 6);
  D->Post();
  // The stream's right to write ends with the edit that it was opened in.
  EXPECT_THROW(Kept->Write("later", 5), host::EDatabaseError);
  // Destroying the outdated stream must leave no trace: the value stays the posted one and the
  // dataset is not marked modified.
  Kept.reset();
  EXPECT_EQ(Field(D, "m")->GetAsString(), "posted");
  EXPECT_FALSE(D->GetModified());
  D->Edit();  // the cached value is the row's: no other user changed it
  D->Cancel();
  EXPECT_EQ(VarToStr(Scalar("SELECT m FROM b WHERE id = 1")), "posted");
}

TEST_F(BlobField, FilterStateRefusesTheStream) {
  // Opens up members that the test cannot reach from outside and sets the search buffer by hand,
  // so the filter state can be entered without a real filter.
  class TFilteringDataset : public TAsaDataset {
   public:
    using TAsaDataset::RestoreState;
    using TAsaDataset::SetTempState;
    // A search in progress compares through its own buffer.
    void Searching(bool On) { SearchBuffer = On ? ActiveBuffer() : nullptr; }
  };
  auto D = std::make_unique<TFilteringDataset>();
  D->SetSession(Session.get());
  D->GetSQL()->SetText("SELECT id, m FROM b");
  D->Open();
  host::TDataSetState saved = D->SetTempState(host::dsFilter);
  D->Searching(true);
  try {
    D->CreateBlobStream(D->FieldByName("m"), host::bmRead);
    // ADD_FAILURE lets the test go on; FAIL would return here and skip the restoring of buffer and
    // state below.
    ADD_FAILURE() << "accepted in the filter state";
  } catch (const host::EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot access field 'm' in a filter");
  }
  // The buffer pointer is dropped and the saved state put back before the dataset is destroyed.
  D->Searching(false);
  D->RestoreState(saved);
}

}  // namespace
}  // namespace qor::testing
