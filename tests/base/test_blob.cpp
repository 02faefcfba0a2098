// Blob streams and the blob manager, alone and through a statement whose driver loads the current
// row's value on demand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/Graphics.h"
#include "test_sql_driver.h"

namespace qortest {
namespace {

std::string ReadAll(host::TStream& S) {
  std::string Out(static_cast<size_t>(S.GetSize()), '\0');
  S.SetPosition(0);
  Out.resize(static_cast<size_t>(S.Read(Out.data(), static_cast<int64_t>(Out.size()))));
  return Out;
}

TEST(BlobStream, BaseStreamReportsWhatWasWritten) {
  TQuorBlobStream S(nullptr, "DATA");
  EXPECT_EQ(S.GetBlobSize(), 0);
  EXPECT_FALSE(S.Modified);
  EXPECT_EQ(S.Write("0123456789", 10), 10);
  EXPECT_EQ(S.GetBlobSize(), 10);
  EXPECT_EQ(S.GetSize(), 10);
  EXPECT_TRUE(S.Modified);
  EXPECT_FALSE(S.Empty);
  EXPECT_EQ(ReadAll(S), "0123456789");
  S.Clear();
  EXPECT_EQ(S.GetBlobSize(), 0);
  EXPECT_FALSE(S.Modified);
  EXPECT_TRUE(S.Empty);
  EXPECT_EQ(S.Position, 0);
}

TEST(BlobStream, TruncateEmptiesButCountsAsChanged) {
  TQuorBlobStream S(nullptr, "DATA");
  S.Write("abc", 3);
  S.Truncate();
  EXPECT_EQ(S.GetBlobSize(), 0);
  EXPECT_EQ(S.Size, 0);
  EXPECT_TRUE(S.Modified);
}

TEST(BlobStream, SeekMovesWithoutClamping) {
  TQuorBlobStream S(nullptr, "DATA");
  struct Step {
    int64_t Offset;
    host::TSeekOrigin Origin;
    int32_t Expect;
  };
  const Step Never[] = {{5, host::soEnd, 5},
                        {3, host::soBeginning, 3},
                        {-10, host::soCurrent, -7},
                        {100, host::soBeginning, 100},
                        {0, host::TSeekOrigin(3), 100}};
  for (const Step& St : Never) EXPECT_EQ(S.Seek(St.Offset, St.Origin), St.Expect);
  S.Clear();
  S.Write("0123", 4);
  EXPECT_EQ(S.Seek(-1, host::soEnd), 3);
  char C = 0;
  EXPECT_EQ(S.Read(&C, 1), 1);
  EXPECT_EQ(C, '3');
  EXPECT_EQ(S.Read(&C, 1), 0);
  S.Seek(-2, host::soBeginning);
  EXPECT_EQ(S.Read(&C, 1), 0);
}

TEST(BlobStream, WritesAwayFromTheEndStayInsideTheBlock) {
  TQuorBlobStream S(nullptr, "DATA");
  S.Write("abcdef", 6);
  S.Seek(2, host::soBeginning);
  EXPECT_EQ(S.Write("XY", 2), 2);
  EXPECT_EQ(S.Size, 6);
  S.Seek(10, host::soBeginning);
  EXPECT_EQ(S.Write("Z", 1), 1);
  EXPECT_EQ(S.Size, 11);
  EXPECT_EQ(ReadAll(S), std::string("abXYef\0\0\0\0Z", 11));
  S.Seek(-3, host::soBeginning);
  EXPECT_EQ(S.Write("no", 2), 0);
  EXPECT_EQ(S.Size, 11);
  EXPECT_EQ(S.Write("no", -1), 0);
}

TEST(BlobStream, ZeroByteWriteToAnEmptyStreamChangesNothing) {
  TQuorBlobStream S(nullptr, "DATA");
  S.Clear();
  EXPECT_EQ(S.Write("", 0), 0);
  EXPECT_FALSE(S.Modified);
  EXPECT_TRUE(S.Empty);
}

TEST(BlobManager, RegistersFindsAndDestroysItsStreams) {
  TQuorBlobManager M(nullptr);
  auto* A = new TQuorBlobStream(&M, "MEMO");
  auto* B = new TQuorBlobStream(&M, "PICTURE");
  EXPECT_EQ(M.Count(), 2);
  EXPECT_EQ(A->Manager, &M);
  EXPECT_EQ(M.BlobByName("memo"), A);
  EXPECT_EQ(M.GetBlob(1), B);
  EXPECT_EQ(MessageOf([&] { M.BlobByName("other"); }), "Field \"other\" is not a blob");
  EXPECT_EQ(MessageOf([&] { M.GetBlob(2); }), "Field \"2\" is not a blob");
  A->Write("xyz", 3);
  M.ClearBlobs();
  EXPECT_EQ(M.Count(), 2);
  EXPECT_EQ(A->Size, 0);
  EXPECT_FALSE(A->Modified);
  delete B;  // a destroyed stream leaves the registry
  EXPECT_EQ(M.Count(), 1);
  M.RemoveBlob(A);
  EXPECT_EQ(A->Manager, nullptr);
  EXPECT_EQ(M.Count(), 0);
  M.AddBlob(A);
  EXPECT_EQ(A->Manager, &M);
  M.Clear();
  EXPECT_EQ(M.Count(), 0);
}

TEST(BlobManager, SameNameTwiceFindsTheFirst) {
  TQuorBlobManager M(nullptr);
  auto* A = new TQuorBlobStream(&M, "DOC");
  new TQuorBlobStream(&M, "doc");
  EXPECT_EQ(M.GetBlob(1), A);
  EXPECT_EQ(A->GetFieldNo(), -1);  // no statement to ask
}

class BlobColumns : public ::testing::Test {
 protected:
  void SetUp() override {
    SQL.SetSession(&Session);
    SQL.Columns = {{"ID", qtInteger, 4}, {"NOTES", qtMemo, 4}, {"IMAGE", qtBlob, 4}};
    SQL.Rows = {{Variant(1), Variant("first notes"), host::VarByteArrayOf(std::string("\x01\x00\x02", 3))},
                {Variant(2), host::Null(), host::Null()}};
    ASSERT_TRUE(SQL.OpenWrite("select", {}));
  }
  TMemBlobStream* Blob(const char* Name) { return static_cast<TMemBlobStream*>(SQL.BlobManager->BlobByName(Name)); }
  TTestSession Session;
  TMemSQL SQL;
};

TEST_F(BlobColumns, StreamsKnowTheirColumns) {
  EXPECT_EQ(SQL.BlobManager->Count(), 2);
  EXPECT_EQ(Blob("notes")->GetFieldNo(), 1);
  EXPECT_EQ(Blob("IMAGE")->GetFieldExtType(), 100 + qtBlob);
  EXPECT_EQ(MessageOf([&] { SQL.BlobManager->BlobByName("id"); }), "Field \"id\" is not a blob");
  EXPECT_EQ(Session.GetLastError(), "Field \"id\" is not a blob");
}

TEST_F(BlobColumns, BlobToStreamLoadsTheCurrentRowOnceAndRewinds) {
  host::TMemoryStream Out;
  SQL.BlobToStream("notes", &Out);
  EXPECT_EQ(Out.GetPosition(), 0);
  EXPECT_EQ(ReadAll(Out), "first notes");
  EXPECT_EQ(Blob("notes")->Loads, 1);
  host::TMemoryStream Bytes;
  SQL.BlobToStream(Variant(2), &Bytes);
  EXPECT_EQ(ReadAll(Bytes), std::string("\x01\x00\x02", 3));
  EXPECT_TRUE(SQL.GetFieldValue("NOTES") == Variant("first notes"));
  EXPECT_EQ(Blob("notes")->Loads, 1);
  ASSERT_TRUE(SQL.Next());  // the row changed: the streams are emptied and load again
  EXPECT_EQ(Blob("notes")->Size, 0);
  host::TMemoryStream Empty;
  SQL.BlobToStream("notes", &Empty);
  EXPECT_EQ(Empty.GetSize(), 0);
  EXPECT_EQ(Blob("notes")->Loads, 2);
}

TEST_F(BlobColumns, StreamToBlobReplacesTheValueAndMarksTheColumnNotNull) {
  ASSERT_TRUE(SQL.Next());
  EXPECT_TRUE(SQL.IsFieldNull("NOTES"));
  host::TStringStream In("new notes");
  In.SetPosition(4);  // copied from its beginning whatever its position
  SQL.StreamToBlob("notes", &In);
  EXPECT_FALSE(SQL.IsFieldNull("NOTES"));
  EXPECT_TRUE(SQL.IsFieldDirty("NOTES"));
  EXPECT_TRUE(SQL.GetFieldValue("NOTES") == Variant("new notes"));
  ASSERT_TRUE(SQL.Modify());
  EXPECT_TRUE(SQL.Rows[1][1] == Variant("new notes"));
}

TEST_F(BlobColumns, EmptySourceLeavesAnUnmodifiedBlobButANotNullColumn) {
  ASSERT_TRUE(SQL.Next());
  host::TMemoryStream In;
  SQL.StreamToBlob("IMAGE", &In);
  EXPECT_EQ(Blob("IMAGE")->Size, 0);
  EXPECT_FALSE(Blob("IMAGE")->Modified);
  EXPECT_FALSE(SQL.IsFieldNull("IMAGE"));
  EXPECT_TRUE(SQL.IsFieldDirty("IMAGE"));  // its null state changed
}

TEST_F(BlobColumns, TruncatedBlobMakesTheRowDirty) {
  EXPECT_FALSE(SQL.IsDirty());
  Blob("notes")->Truncate();
  EXPECT_TRUE(SQL.IsFieldDirty("notes"));
  EXPECT_TRUE(SQL.IsDirty());
}

TEST_F(BlobColumns, ArgumentChecksComeBeforeTheBlobIsTouched) {
  host::TMemoryStream Loaded;
  SQL.BlobToStream("notes", &Loaded);
  const int32_t Before = Blob("notes")->Size;
  host::TMemoryStream S;
  struct Case {
    const char* What;
    std::function<void()> Call;
    int32_t Id;
  };
  const Case Cases[] = {
      {"nil into blob", [&] { SQL.StreamToBlob("notes", nullptr); }, QUOR_ERR_BLOB_STREAM_INVALID},
      {"nil out of blob", [&] { SQL.BlobToStream("notes", nullptr); }, QUOR_ERR_BLOB_STREAM_INVALID},
  };
  for (const Case& C : Cases) EXPECT_EQ(MessageOf(C.Call), QorLoadStr(C.Id)) << C.What;
  EXPECT_EQ(MessageOf([&] { SQL.StreamToBlob("none", &S); }), "Field \"none\" not found");
  EXPECT_EQ(MessageOf([&] { SQL.StreamToBlob("ID", &S); }), "Field \"ID\" is not a blob");
  EXPECT_EQ(Blob("notes")->Size, Before);
  ASSERT_TRUE(SQL.OpenRead("select", {}));
  SQL.BlobToStream("notes", &Loaded);
  EXPECT_EQ(MessageOf([&] { SQL.StreamToBlob("notes", &S); }), QorLoadStr(QUOR_ERR_CURS_READ_ONLY));
  EXPECT_EQ(MessageOf([&] { SQL.StreamToBlob("notes", nullptr); }), QorLoadStr(QUOR_ERR_CURS_READ_ONLY));
  EXPECT_EQ(Blob("notes")->Size, 11);
}

// A source that claims more bytes than it can deliver: the copy fails after a first chunk was
// already written into the blob.
class TBrokenStream : public host::TStream {
 public:
  int64_t Read(void* Dest, int64_t Count) override {
    const int64_t N = std::max<int64_t>(0, std::min<int64_t>(Count, kDelivered - Pos));
    std::memset(Dest, 'x', static_cast<size_t>(N));
    Pos += N;
    return N;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, host::TSeekOrigin Origin) override {
    Pos = Origin == host::soBeginning ? Offset : Origin == host::soCurrent ? Pos + Offset : kClaimed + Offset;
    return Pos;
  }
  static constexpr int64_t kDelivered = 100000, kClaimed = 200000;
  int64_t Pos = 0;
};

TEST_F(BlobColumns, FailedFillNeitherLeavesAHalfWrittenValueNorChangesTheNullState) {
  host::TPicture Picture;
  Picture.GetBitmap()->SetSize(2, 2);
  TBrokenStream Broken;
  struct Case {
    const char* What;
    std::function<void()> Call;
    int32_t SizeAfter;
  };
  const Case Cases[] = {
      // the copy had begun: the old value is gone, and so is the part already copied
      {"stream that fails midway", [&] { SQL.StreamToBlob("NOTES", &Broken); }, 0},
      // refused before the blob is touched
      {"unknown graphic kind", [&] { SQL.GraphicToBlob("NOTES", &Picture, static_cast<TQuorGraphicType>(7)); }, 11},
  };
  for (const Case& C : Cases) {
    ASSERT_TRUE(SQL.OpenWrite("select", {}));
    host::TMemoryStream Loaded;
    SQL.BlobToStream("NOTES", &Loaded);  // "first notes"
    EXPECT_THROW(C.Call(), host::Exception) << C.What;
    EXPECT_EQ(Blob("NOTES")->Size, C.SizeAfter) << C.What;
    EXPECT_FALSE(Blob("NOTES")->Modified) << C.What;
    EXPECT_FALSE(SQL.IsFieldNull("NOTES")) << C.What;
    EXPECT_FALSE(SQL.IsDirty()) << C.What;  // nothing half-written would be posted
  }
}

TEST_F(BlobColumns, UnprepareDestroysTheStreams) {
  SQL.UnprepareOpen();
  EXPECT_EQ(SQL.BlobManager->Count(), 0);
}

}  // namespace
}  // namespace qortest

namespace qortest {
namespace {

TEST_F(BlobColumns, BitmapGoesIntoTheColumnAndComesBack) {
  host::TPicture Picture;
  host::TBitmap* Bitmap = Picture.GetBitmap();
  Bitmap->SetSize(3, 2);
  Bitmap->SetPixel(2, 1, 0x00FF8040);
  ASSERT_TRUE(SQL.Next());
  EXPECT_TRUE(SQL.IsFieldNull("IMAGE"));
  SQL.GraphicToBlob("IMAGE", &Picture, gtBitmap);
  EXPECT_FALSE(SQL.IsFieldNull("IMAGE"));
  EXPECT_TRUE(Blob("IMAGE")->Modified);
  const std::string Data = std::string(Blob("IMAGE")->Buffer.begin(), Blob("IMAGE")->Buffer.end());
  EXPECT_EQ(Data.substr(0, 2), "BM");

  host::TPicture Back;
  SQL.BlobToGraphic("IMAGE", &Back, gtBitmap);
  ASSERT_NE(Back.GetBitmap(), nullptr);
  EXPECT_EQ(Back.GetWidth(), 3);
  EXPECT_EQ(Back.GetHeight(), 2);
  EXPECT_EQ(Back.GetBitmap()->GetPixel(2, 1), Bitmap->GetPixel(2, 1));
}

TEST_F(BlobColumns, PictureChecksComeBeforeTheBlobIsTouchedAndBadDataPropagates) {
  host::TMemoryStream Loaded;
  SQL.BlobToStream("IMAGE", &Loaded);  // three bytes that are no picture
  host::TPicture Picture;
  EXPECT_EQ(MessageOf([&] { SQL.GraphicToBlob("IMAGE", nullptr, gtBitmap); }),
            QorLoadStr(QUOR_ERR_BLOB_PICTURE_INVALID));
  EXPECT_EQ(MessageOf([&] { SQL.BlobToGraphic("IMAGE", nullptr, gtIcon); }), QorLoadStr(QUOR_ERR_BLOB_PICTURE_INVALID));
  EXPECT_EQ(MessageOf([&] { SQL.GraphicToBlob("ID", &Picture, gtBitmap); }), "Field \"ID\" is not a blob");
  EXPECT_EQ(Blob("IMAGE")->Size, 3);
  EXPECT_THROW(SQL.BlobToGraphic("IMAGE", &Picture, gtBitmap), host::Exception);
  ASSERT_TRUE(SQL.OpenRead("select", {}));
  EXPECT_EQ(MessageOf([&] { SQL.GraphicToBlob("IMAGE", &Picture, gtBitmap); }), QorLoadStr(QUOR_ERR_CURS_READ_ONLY));
}

}  // namespace
}  // namespace qortest
