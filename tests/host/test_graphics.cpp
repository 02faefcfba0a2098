// Graphics: BMP files round trip in every pixel format, metafiles and icons
// are recognised by their headers, and every graphic refuses data that is not
// its format, leaving itself unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "host/Graphics.h"
#include "tests/host/DataSetFixture.h"

using namespace host;

namespace {

// Copies the value's bytes as they lie in memory, so the files built from these helpers are
// little-endian when the host is. The explicit length keeps zero bytes.
std::string Le16(uint16_t V) { return std::string(reinterpret_cast<const char*>(&V), 2); }
std::string Le32(uint32_t V) { return std::string(reinterpret_cast<const char*>(&V), 4); }

// A BMP file built byte by byte: W x H at 24 bits, rows as given (top first).
std::string Bmp24(int W, int H, bool TopDown, const std::vector<TColor>& Pixels, uint16_t Planes = 1,
                  uint32_t Compression = 0) {
  // Each row is padded to a multiple of four bytes: W = 3 gives (72 + 31) / 32 * 4 = 12 bytes for
  // 9 bytes of colour.
  size_t Stride = ((size_t(W) * 24 + 31) / 32) * 4;
  std::string D = "BM" + Le32(uint32_t(54 + Stride * H)) + Le32(0) + Le32(54);
  // A negative height marks rows stored top first; the cast to unsigned keeps its two's complement
  // bits.
  D += Le32(40) + Le32(uint32_t(W)) + Le32(uint32_t(TopDown ? -H : H)) + Le16(Planes) + Le16(24) + Le32(Compression) +
       Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
  for (int r = 0; r < H; ++r) {
    // Pixels come in top first, so a bottom-up file takes them in reverse: with H = 2, file row 0
    // holds pixel row 1.
    int y = TopDown ? r : H - 1 - r;
    std::string Row(Stride, '\0');
    for (int x = 0; x < W; ++x) {
      TColor C = Pixels[size_t(y) * W + x];
      // TColor keeps red in its low byte while BMP stores blue, green, red, so 0x123456 becomes
      // the bytes 12 34 56.
      Row[x * 3] = char((C >> 16) & 0xFF);
      Row[x * 3 + 1] = char((C >> 8) & 0xFF);
      Row[x * 3 + 2] = char(C & 0xFF);
    }
    D += Row;
  }
  return D;
}

std::string Save(const TGraphic& G) {
  TStringStream S;
  G.SaveToStream(S);
  return S.GetDataString();
}

// A template, so that the same call serves a TPicture as well as the graphic classes. An exception
// from the read passes through to the test.
template <class G>
void Load(G& Graphic, const std::string& Data) {
  TStringStream S(Data);
  Graphic.LoadFromStream(S);
}

// Builds the smallest enhanced metafile: an 88-byte header record and a 20-byte end record. The
// bounds are inclusive, so 0 to 99 is 100 units wide.
std::string Emf(int32_t L, int32_t T, int32_t R, int32_t B) {
  std::string D = Le32(1) + Le32(88) + Le32(uint32_t(L)) + Le32(uint32_t(T)) + Le32(uint32_t(R)) + Le32(uint32_t(B));
  D += std::string(16, '\0');  // frame
  // The signature " EMF", the version, the total size of 108 bytes and the count of two records.
  D += Le32(0x464D4520) + Le32(0x10000) + Le32(88 + 20) + Le32(2);
  // Fills the rest of the header with zeros; 56 bytes are written so far.
  D.resize(88, '\0');
  D += Le32(14) + Le32(20) + std::string(12, '\0');  // EOF record
  return D;
}

// The 18 bytes written here are the header's 9 words. SizeWords is the size of the whole metafile
// in 16-bit words, header included.
std::string WmfHeader(uint32_t SizeWords) {
  return Le16(1) + Le16(9) + Le16(0x300) + Le32(SizeWords) + Le16(0) + Le32(3) + Le16(0);
}

// Puts the 22-byte placeable prefix, which carries bounds and units per inch, before a minimal
// metafile. With GoodSum false the checksum is wrong by one bit and all else stays valid.
std::string Placeable(int16_t L, int16_t T, int16_t R, int16_t B, uint16_t Inch, bool GoodSum = true) {
  std::string H = Le32(0x9AC6CDD7) + Le16(0) + Le16(uint16_t(L)) + Le16(uint16_t(T)) + Le16(uint16_t(R)) +
                  Le16(uint16_t(B)) + Le16(Inch) + Le32(0);
  uint16_t Sum = 0;
  // The checksum is the XOR of the ten words before it, which are the 20 bytes gathered in H so
  // far.
  for (int i = 0; i < 10; ++i) {
    uint16_t W;
    std::memcpy(&W, H.data() + i * 2, 2);
    Sum ^= W;
  }
  H += Le16(GoodSum ? Sum : uint16_t(Sum ^ 1));
  // Header (9 words) plus the end record (3 words).
  return H + WmfHeader(12) + Le32(3) + Le16(0);
}

// One directory of 6 bytes and one entry of 16, so image data starts at 22, the default Offset.
// The 40 bytes of 'x' are no real image; the tests need just their place and size.
std::string Ico(uint8_t W, uint8_t H, uint16_t Type = 1, uint32_t Offset = 22, uint32_t Size = 40) {
  std::string D = Le16(0) + Le16(Type) + Le16(1);
  D += std::string(1, char(W)) + std::string(1, char(H)) + '\0' + '\0' + Le16(1) + Le16(32) + Le32(Size) + Le32(Offset);
  D += std::string(40, 'x');
  return D;
}

// Must be called from a running test, since the directory name includes the current test's name.
// The caller removes the directory.
std::filesystem::path TempDir() {
  auto P = std::filesystem::temp_directory_path() /
           ("hostgfx_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(P);
  return P;
}

}  // namespace

TEST(Bitmaps, EveryPixelFormatRoundTripsThroughABmpFile) {
  const TPixelFormat Formats[] = {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit};
  // Odd widths leave partly filled bytes and padded rows: 33 pixels at 1 bit need 5 bytes, stored
  // as 8.
  const std::pair<int, int> Sizes[] = {{1, 1}, {3, 2}, {7, 5}, {33, 3}};
  for (TPixelFormat Fmt : Formats) {
    for (auto [W, H] : Sizes) {
      SCOPED_TRACE(testing::Message() << "format " << int(Fmt) << " size " << W << "x" << H);
      TBitmap B;
      B.SetPixelFormat(Fmt);
      B.SetSize(W, H);
      std::vector<TColor> Palette;
      // Relies on the palette formats coming first in the enumeration.
      if (Fmt <= pf8bit) {
        size_t N = Fmt == pf1bit ? 2 : Fmt == pf4bit ? 16 : 256;
        // The product is taken before the mask, so entry 1 is 0x010307 and entry 2 is 0x02060E.
        for (size_t i = 0; i < N; ++i) Palette.push_back(TColor(i * 0x010307 & 0xFFFFFF) | TColor(i));
        B.SetPalette(Palette);
      }
      // Serves both to paint and to check. With a palette it returns exact entries, so no colour
      // has to be approximated: at 4 bits, (6, 4) gives 38 % 16, entry 6.
      auto ColorAt = [&](int x, int y) {
        if (!Palette.empty()) return Palette[size_t(x * 3 + y * 5) % Palette.size()];
        return TColor((x * 37 + y * 91) & 0xFF) | TColor((x * 11) & 0xFF) << 8 | TColor((y * 53) & 0xFF) << 16;
      };
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) B.SetPixel(x, y, ColorAt(x, y));
      std::string File = Save(B);
      ASSERT_EQ(File.substr(0, 2), "BM");
      uint32_t FileSize;
      std::memcpy(&FileSize, File.data() + 2, 4);
      EXPECT_EQ(FileSize, File.size());
      TBitmap C;
      Load(C, File);
      EXPECT_EQ(C.GetWidth(), W);
      EXPECT_EQ(C.GetHeight(), H);
      EXPECT_EQ(C.GetPixelFormat(), Fmt);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(C.GetPixel(x, y), ColorAt(x, y)) << x << "," << y;
      // Saving the copy must give the same bytes, which also covers header, palette and row
      // padding.
      EXPECT_EQ(Save(C), File);
    }
  }
}

TEST(Bitmaps, RowsAreReadInTheOrderTheHeaderDeclares) {
  // The last colour has three different channel bytes, so a swap of red and blue would show.
  const std::vector<TColor> Px = {clRed, clLime, clBlue, clWhite, clBlack, 0x123456};
  for (bool TopDown : {false, true}) {
    SCOPED_TRACE(TopDown);
    TBitmap B;
    Load(B, Bmp24(3, 2, TopDown, Px));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(B.GetPixel(i % 3, i / 3), Px[size_t(i)]);
  }
}

TEST(Bitmaps, DataThatIsNotAValidBmpIsRefusedAndTheBitmapKept) {
  const std::vector<TColor> Px(4, clRed);
  std::string Good = Bmp24(2, 2, false, Px);
  std::string Huge = Good;
  // The width is at offset 18 and the height at 22. A product of 2^40 pixels would wrap to zero in
  // 32-bit arithmetic, so a size check done that way would pass.
  uint32_t Big = 1u << 20;
  std::memcpy(Huge.data() + 18, &Big, 4);
  std::memcpy(Huge.data() + 22, &Big, 4);
  std::string BadOffset = Good;
  // Offset 10 says where the pixels start; the whole file is 54 + 2 * 8 = 70 bytes.
  uint32_t Off = 5000;
  std::memcpy(BadOffset.data() + 10, &Off, 4);
  std::string BigPalette = Good;
  // Eight bits can index 256 colours, so the 300 declared at offset 46 are too many.
  uint16_t Eight = 8;
  uint32_t Colors = 300;
  std::memcpy(BigPalette.data() + 28, &Eight, 2);
  std::memcpy(BigPalette.data() + 46, &Colors, 4);
  const std::pair<const char*, std::string> Cases[] = {
      {"empty", ""},
      {"not a bitmap", "GIF89a......................................................"},
      {"truncated header", Good.substr(0, 30)},
      {"truncated pixels", Good.substr(0, Good.size() - 1)},
      {"two planes", Bmp24(2, 2, false, Px, 2)},
      {"run-length compression", Bmp24(2, 2, false, Px, 1, 1)},
      {"zero width", Bmp24(0, 2, false, {})},
      {"dimensions beyond the data", Huge},
      {"pixel offset past the end", BadOffset},
      {"palette larger than the bit count allows", BigPalette},
  };
  for (const auto& [Name, Data] : Cases) {
    SCOPED_TRACE(Name);
    // A blue 1 x 1 bitmap differs from the red 2 x 2 data in size and colour, so a partly applied
    // load would be noticed.
    TBitmap B;
    B.SetSize(1, 1);
    B.SetPixel(0, 0, clBlue);
    try {
      Load(B, Data);
      FAIL() << "accepted";
    } catch (const EInvalidGraphic& E) {
      // A search with rfind from position 0 tests for a prefix, leaving the rest of the message
      // free.
      EXPECT_EQ(std::string(E.Message).rfind("Bitmap image is not valid", 0), 0u) << E.Message;
    }
    EXPECT_EQ(B.GetWidth(), 1);
    EXPECT_EQ(B.GetPixel(0, 0), clBlue);
  }
}

TEST(Metafiles, EnhancedAndWindowsMetafilesAreRecognisedByTheirHeaders) {
  TMetafile M;
  Load(M, Emf(0, 0, 99, 49));
  EXPECT_TRUE(M.GetEnhanced());
  EXPECT_EQ(M.GetWidth(), 100);
  EXPECT_EQ(M.GetHeight(), 50);
  EXPECT_EQ(Save(M), Emf(0, 0, 99, 49));

  // Loaded over the enhanced metafile, so the old state must be replaced. 1440 units at 1440 per
  // inch are one inch, or 96 pixels.
  Load(M, Placeable(0, 0, 1440, 720, 1440));
  EXPECT_FALSE(M.GetEnhanced());
  EXPECT_EQ(M.GetWidth(), 96);
  EXPECT_EQ(M.GetHeight(), 48);
  EXPECT_EQ(Save(M), Placeable(0, 0, 1440, 720, 1440));

  // Without the placeable prefix there are no bounds, so the width is 0 although the metafile is
  // not empty.
  Load(M, WmfHeader(12) + Le32(3) + Le16(0));
  EXPECT_FALSE(M.GetEmpty());
  EXPECT_EQ(M.GetWidth(), 0);

  std::string ShortEmf = Emf(0, 0, 9, 9);
  // The header still declares 108 bytes.
  ShortEmf.resize(100);
  const std::pair<const char*, std::string> Bad[] = {
      {"bitmap", Bmp24(1, 1, false, {clRed})},
      {"checksum", Placeable(0, 0, 10, 10, 96, false)},
      {"emf shorter than it says", ShortEmf},
      {"wmf longer than the data", WmfHeader(500)},
      {"zero units per inch", Placeable(0, 0, 10, 10, 0)},
  };
  for (const auto& [Name, Data] : Bad) {
    SCOPED_TRACE(Name);
    TMetafile N;
    EXPECT_THROW(Load(N, Data), EInvalidGraphic);
    EXPECT_TRUE(N.GetEmpty());
  }
}

TEST(Icons, IconFilesAreCheckedEntryByEntry) {
  TIcon I;
  Load(I, Ico(16, 32));
  EXPECT_EQ(I.GetWidth(), 16);
  EXPECT_EQ(I.GetHeight(), 32);
  EXPECT_EQ(I.GetImageCount(), 1);
  EXPECT_EQ(Save(I), Ico(16, 32));
  // A size byte of 0 stands for 256 in an icon entry.
  Load(I, Ico(0, 0));
  EXPECT_EQ(I.GetWidth(), 256);
  // The valid file has 62 bytes. The bad entries reach 22 + 400 = 422, or start at 4, inside the
  // 22-byte directory.
  const std::pair<const char*, std::string> Bad[] = {
      {"cursor", Ico(16, 16, 2)},
      {"image past the end", Ico(16, 16, 1, 22, 400)},
      {"image inside the directory", Ico(16, 16, 1, 4)},
      {"no images", Le16(0) + Le16(1) + Le16(0)},
      {"bitmap", Bmp24(1, 1, false, {clRed})},
  };
  for (const auto& [Name, Data] : Bad) {
    SCOPED_TRACE(Name);
    TIcon N;
    try {
      Load(N, Data);
      FAIL();
    } catch (const EInvalidGraphic& E) {
      EXPECT_EQ(std::string(E.Message).rfind("Icon image is not valid", 0), 0u) << E.Message;
    }
    EXPECT_TRUE(N.GetEmpty());
  }
}

TEST(Pictures, FilesAreReadByExtensionAndStreamsBySignature) {
  auto Dir = TempDir();
  TBitmap B;
  B.SetSize(2, 3);
  B.SetPixel(1, 2, clRed);
  B.SaveToFile((Dir / "a.bmp").string());
  {
    TFileStream F((Dir / "b.ico").string(), fmCreate);
    std::string D = Ico(8, 8);
    F.WriteBuffer(D.data(), int64_t(D.size()));
  }
  TPicture P;
  int Changes = 0;
  // Counts change events; the total of 2 below shows that the two refused loads raised none.
  P.OnChange = [&](TObject*) { ++Changes; };
  P.LoadFromFile((Dir / "a.bmp").string());
  ASSERT_NE(dynamic_cast<TBitmap*>(P.GetGraphic()), nullptr);
  EXPECT_EQ(P.GetBitmap()->GetPixel(1, 2), clRed);
  P.LoadFromFile((Dir / "b.ico").string());
  EXPECT_NE(dynamic_cast<TIcon*>(P.GetGraphic()), nullptr);
  EXPECT_EQ(P.GetWidth(), 8);
  try {
    // This file was never created, so the expected message also shows that the extension is judged
    // before the file is opened.
    P.LoadFromFile((Dir / "c.gif").string());
    FAIL();
  } catch (const EInvalidGraphic& E) {
    EXPECT_EQ(E.Message, "Unknown picture file extension (.gif)");
  }
  // A bitmap file renamed .ico is refused and the picture kept.
  std::filesystem::copy_file(Dir / "a.bmp", Dir / "d.ico");
  EXPECT_THROW(P.LoadFromFile((Dir / "d.ico").string()), EInvalidGraphic);
  EXPECT_NE(dynamic_cast<TIcon*>(P.GetGraphic()), nullptr);
  EXPECT_EQ(Changes, 2);

  // A stream has no file name, so the leading bytes must decide which graphic class is made.
  for (const std::string& Data : {Save(B), Ico(4, 4), Emf(0, 0, 3, 3)}) {
    TPicture Q;
    Load(Q, Data);
    ASSERT_NE(Q.GetGraphic(), nullptr);
    EXPECT_EQ(Save(*Q.GetGraphic()), Data);
  }
  TPicture Q;
  EXPECT_THROW(Load(Q, "plain text, not a picture at all......................"), EInvalidGraphic);
  EXPECT_EQ(Q.GetGraphic(), nullptr);
  // Asking for a bitmap of an icon picture gives a new empty bitmap.
  Q.Assign(&P);
  EXPECT_NE(dynamic_cast<TIcon*>(Q.GetGraphic()), nullptr);
  EXPECT_TRUE(Q.GetBitmap()->GetEmpty());
  std::filesystem::remove_all(Dir);
}

TEST(GraphicFields, StoreAPictureAsItsFileAndGiveItBack) {
  hosttest::TMemDataSet DS;
  DS.SetColumns({{"PIC", ftGraphic}});
  DS.Open();
  auto* Field = dynamic_cast<TGraphicField*>(DS.FieldByName("PIC"));
  ASSERT_NE(Field, nullptr);
  TPicture P;
  // On an empty picture GetBitmap creates a bitmap that the picture keeps, so these calls paint
  // the picture itself.
  P.GetBitmap()->SetSize(4, 4);
  P.GetBitmap()->SetPixel(3, 3, clLime);
  DS.Append();
  Field->Assign(&P);
  DS.Post();
  // The stored value is byte for byte what SaveToStream writes.
  EXPECT_EQ(DS.StoredValue(0, 0).AsString(), Save(*P.GetGraphic()));
  TPicture Back;
  Back.Assign(Field);
  ASSERT_NE(dynamic_cast<TBitmap*>(Back.GetGraphic()), nullptr);
  EXPECT_EQ(Back.GetBitmap()->GetPixel(3, 3), clLime);
  // An empty picture clears the field, and a null field empties a picture.
  TPicture Empty;
  DS.Edit();
  Field->Assign(&Empty);
  DS.Post();
  EXPECT_TRUE(Field->IsNull());
  Back.Assign(Field);
  EXPECT_EQ(Back.GetGraphic(), nullptr);
}
