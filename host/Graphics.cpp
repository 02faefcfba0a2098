// Bitmaps, metafiles, icons and pictures: parsing and writing their file
// formats with every size and offset checked against the data present.
#include "host/Graphics.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

constexpr const char* SInvalidBitmap = "Bitmap image is not valid";
constexpr const char* SInvalidMetafile = "Metafile is not valid";
constexpr const char* SInvalidIcon = "Icon image is not valid";
constexpr const char* SUnknownExtension = "Unknown picture file extension (.%s)";
constexpr const char* SUnknownFormat = "Unknown picture format";
// Refuses headers that promise absurd sizes before anything is allocated.
constexpr int64_t MaxPixels = int64_t{1} << 26;

// Does not return, so a switch default that calls it needs no value afterwards; LoadFromStream
// relies on this to have its pixel format set.
[[noreturn]] void Invalid(const char* What, const std::string& Why) {
  throw EInvalidGraphic(std::string(What) + ": " + Why);
}

// Reads from the current position to the end and leaves the stream there, so bytes behind a
// picture are consumed too. At or past the end it returns an empty string, which the parsers' size
// checks then refuse.
std::string ReadRest(TStream& S) {
  int64_t Pos = S.GetPosition();
  int64_t Size = S.GetSize();
  std::string Out;
  if (Size > Pos) {
    Out.resize(static_cast<size_t>(Size - Pos));
    S.ReadBuffer(Out.data(), Size - Pos);
  }
  return Out;
}

// The readers copy with memcpy because file fields need not be aligned. They do no range check:
// the caller must know that At plus the field width lies inside D.
uint16_t U16(const std::string& D, size_t At) {
  uint16_t V;
  std::memcpy(&V, D.data() + At, 2);
  return V;
}
uint32_t U32(const std::string& D, size_t At) {
  uint32_t V;
  std::memcpy(&V, D.data() + At, 4);
  return V;
}
int32_t I32(const std::string& D, size_t At) { return static_cast<int32_t>(U32(D, At)); }
int16_t I16(const std::string& D, size_t At) { return static_cast<int16_t>(U16(D, At)); }

void Put16(std::string& D, uint16_t V) { D.append(reinterpret_cast<const char*>(&V), 2); }
void Put32(std::string& D, uint32_t V) { D.append(reinterpret_cast<const char*>(&V), 4); }

// A colour keeps red in the lowest byte, while bitmap files store blue first. B=1, G=2, R=3 gives
// 0x010203.
TColor FromBGR(uint8_t B, uint8_t G, uint8_t R) { return TColor(R) | (TColor(G) << 8) | (TColor(B) << 16); }
uint8_t RedOf(TColor C) { return C & 0xFF; }
uint8_t GreenOf(TColor C) { return (C >> 8) & 0xFF; }
uint8_t BlueOf(TColor C) { return (C >> 16) & 0xFF; }

// A dot before the last separator belongs to a folder name: "x/Pic.BMP" gives "bmp", but "a.b/c"
// gives an empty string.
std::string LowerExt(const std::string& FileName) {
  size_t Slash = FileName.find_last_of("/\\:");
  size_t Dot = FileName.rfind('.');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return {};
  return LowerCase(FileName.substr(Dot + 1));
}

bool IsEmfHeader(const std::string& D) { return D.size() >= 44 && U32(D, 0) == 1 && U32(D, 40) == 0x464D4520; }
bool IsPlaceableWmf(const std::string& D) { return D.size() >= 4 && U32(D, 0) == 0x9AC6CDD7; }
// The second word is the header length in 16-bit words: 9 words are the 18 bytes demanded first.
bool IsPlainWmf(const std::string& D) {
  return D.size() >= 18 && (U16(D, 0) == 1 || U16(D, 0) == 2) && U16(D, 2) == 9 &&
         (U16(D, 4) == 0x100 || U16(D, 4) == 0x300);
}

}  // namespace

// ---------------------------------------------------------------- TGraphic

void TGraphic::LoadFromFile(const std::string& FileName) {
  TFileStream F(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(F);
}

void TGraphic::SaveToFile(const std::string& FileName) const {
  TFileStream F(FileName, fmCreate);
  SaveToStream(F);
}

// The flag is set before the handler runs, so a handler already sees the graphic as modified.
void TGraphic::Changed() {
  FModified = true;
  if (OnChange) OnChange(this);
}

// ---------------------------------------------------------------- TBitmap

int TBitmap::Bits() const {
  switch (FPixelFormat) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf24bit: return 24;
    default: return 32;
  }
}

// Keeps the top left part that both sizes share. Going from 3x2 to 2x4 copies two columns of two
// rows and fills the other two rows. An unchanged size returns early without a change notice.
void TBitmap::SetSize(int Width, int Height) {
  if (Width < 0 || Height < 0 || int64_t(Width) * Height > MaxPixels) Invalid(SInvalidBitmap, "size out of range");
  if (Width == FWidth && Height == FHeight) return;
  // New pixels are index 0 in palette formats, since a colour value there would point past the
  // palette.
  uint32_t Fill = Bits() <= 8 ? 0 : clWhite;
  std::vector<uint32_t> P(size_t(Width) * size_t(Height), Fill);
  for (int y = 0; y < std::min(Height, FHeight); ++y)
    for (int x = 0; x < std::min(Width, FWidth); ++x) P[size_t(y) * Width + x] = FPixels[size_t(y) * FWidth + x];
  FPixels = std::move(P);
  FWidth = Width;
  FHeight = Height;
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == FPixelFormat) return;
  // Every pixel is resolved to a colour while the old format and palette are still in place; once
  // FPixelFormat changes, Bits() would make the old values read wrongly.
  std::vector<TColor> Colors(FPixels.size());
  for (size_t i = 0; i < FPixels.size(); ++i)
    Colors[i] = Bits() <= 8 ? (FPixels[i] < FPalette.size() ? FPalette[FPixels[i]] : 0) : FPixels[i];
  FPixelFormat = Value;
  int B = Bits();
  if (B <= 8) {
    size_t N = size_t(1) << B;
    // A palette that already has the right length is kept. Otherwise all its entries, old ones
    // included, become an even grey ramp: 16 entries step by 255 / 15 = 17, and 2 entries are
    // black and white.
    if (FPalette.size() != N) {
      FPalette.resize(N);
      for (size_t i = 0; i < N; ++i) {
        auto G = static_cast<uint8_t>(N == 1 ? 0 : i * 255 / (N - 1));
        FPalette[i] = FromBGR(G, G, G);
      }
    }
    // Needs the finished palette, because NearestIndex searches FPalette.
    for (size_t i = 0; i < Colors.size(); ++i) FPixels[i] = static_cast<uint32_t>(NearestIndex(Colors[i]));
  } else {
    FPalette.clear();
    FPixels = std::move(Colors);
  }
  Changed();
}

// The palette may be shorter than the format allows. Pixels that would then point past its end
// fall back to entry 0: with three colours in a 4-bit image, index 5 becomes 0 and index 2 stays.
void TBitmap::SetPalette(const std::vector<TColor>& Colors) {
  if (Bits() > 8) Invalid(SInvalidBitmap, "a palette needs a format of 8 bits or fewer");
  if (Colors.empty() || Colors.size() > (size_t(1) << Bits())) Invalid(SInvalidBitmap, "palette size out of range");
  FPalette = Colors;
  for (auto& P : FPixels)
    if (P >= FPalette.size()) P = 0;
  Changed();
}

// Picks the entry with the smallest squared distance over red, green and blue. Only a strictly
// smaller distance replaces the best, so the lowest index wins a tie; an empty palette gives 0.
int TBitmap::NearestIndex(TColor Color) const {
  int Best = 0;
  // Minus one marks that no entry has been measured yet, as a real distance cannot be negative.
  long BestDist = -1;
  for (size_t i = 0; i < FPalette.size(); ++i) {
    long dr = long(RedOf(Color)) - RedOf(FPalette[i]);
    long dg = long(GreenOf(Color)) - GreenOf(FPalette[i]);
    long db = long(BlueOf(Color)) - BlueOf(FPalette[i]);
    long D = dr * dr + dg * dg + db * db;
    if (BestDist < 0 || D < BestDist) {
      BestDist = D;
      Best = static_cast<int>(i);
    }
  }
  return Best;
}

TColor TBitmap::GetPixel(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) Invalid(SInvalidBitmap, "pixel out of range");
  uint32_t V = FPixels[size_t(Y) * FWidth + X];
  if (Bits() <= 8) return V < FPalette.size() ? FPalette[V] : 0;
  return V & 0xFFFFFF;
}

// In palette formats the nearest entry is stored, so GetPixel may return a different colour from
// the one set. Each call raises a change notice.
void TBitmap::SetPixel(int X, int Y, TColor Color) {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) Invalid(SInvalidBitmap, "pixel out of range");
  FPixels[size_t(Y) * FWidth + X] = Bits() <= 8 ? static_cast<uint32_t>(NearestIndex(Color)) : (Color & 0xFFFFFF);
  Changed();
}

// Everything is parsed into locals and the members are replaced only at the end, so a refused file
// leaves the current image as it was.
void TBitmap::LoadFromStream(TStream& Stream) {
  std::string D = ReadRest(Stream);
  if (D.size() < 14 + 12 || D[0] != 'B' || D[1] != 'M') Invalid(SInvalidBitmap, "no BMP file header");
  uint32_t OffBits = U32(D, 10);
  uint32_t HeaderSize = U32(D, 14);
  if (HeaderSize != 40 && HeaderSize != 108 && HeaderSize != 124)
    Invalid(SInvalidBitmap, "unsupported info header size " + IntToStr(HeaderSize));
  // The info header starts at byte 14 and must be complete before the fixed offsets below are
  // read.
  if (D.size() < 14 + size_t(HeaderSize)) Invalid(SInvalidBitmap, "truncated info header");
  int32_t W = I32(D, 18), H = I32(D, 22);
  uint16_t Planes = U16(D, 26), BitCount = U16(D, 28);
  uint32_t Compression = U32(D, 30), ClrUsed = U32(D, 46);
  if (Planes != 1) Invalid(SInvalidBitmap, "plane count must be 1");
  if (W <= 0 || H == 0 || H == INT32_MIN) Invalid(SInvalidBitmap, "bad dimensions");
  // A negative height means the rows are stored from the top down. The sign is dropped in 64 bits.
  bool TopDown = H < 0;
  int64_t AbsH = TopDown ? -int64_t(H) : H;
  if (int64_t(W) * AbsH > MaxPixels) Invalid(SInvalidBitmap, "image too large");
  TPixelFormat Fmt;
  switch (BitCount) {
    case 1: Fmt = pf1bit; break;
    case 4: Fmt = pf4bit; break;
    case 8: Fmt = pf8bit; break;
    case 24: Fmt = pf24bit; break;
    case 32: Fmt = pf32bit; break;
    default: Invalid(SInvalidBitmap, "unsupported bit count " + IntToStr(BitCount));
  }
  if (Compression != 0 && !(Compression == 3 && BitCount == 32))
    Invalid(SInvalidBitmap, "unsupported compression " + IntToStr(Compression));
  std::vector<TColor> Palette;
  size_t PalAt = 14 + HeaderSize;
  if (Compression == 3 && HeaderSize == 40) PalAt += 12;  // the three masks follow the header
  // Offset 54 suits all three header sizes: the masks come right after a 40-byte header and lie
  // inside the two longer ones.
  if (Compression == 3) {
    // Only the standard 8-8-8 layout is accepted.
    size_t MaskAt = 14 + 40;
    if (D.size() < MaskAt + 12 || U32(D, MaskAt) != 0xFF0000 || U32(D, MaskAt + 4) != 0xFF00 ||
        U32(D, MaskAt + 8) != 0xFF)
      Invalid(SInvalidBitmap, "unsupported bit masks");
  }
  if (BitCount <= 8) {
    size_t Max = size_t(1) << BitCount;
    // A count of zero stands for the full palette, such as 16 entries at 4 bits. Larger counts are
    // refused before N is multiplied, which keeps the size check from overflowing.
    size_t N = ClrUsed == 0 ? Max : ClrUsed;
    if (N > Max) Invalid(SInvalidBitmap, "palette larger than the bit count allows");
    if (D.size() < PalAt + N * 4) Invalid(SInvalidBitmap, "truncated palette");
    for (size_t i = 0; i < N; ++i) {
      const auto* p = reinterpret_cast<const uint8_t*>(D.data() + PalAt + i * 4);
      // Entries are four bytes, blue, green, red and one that is ignored.
      Palette.push_back(FromBGR(p[0], p[1], p[2]));
    }
  }
  // Rows are padded to whole 4-byte units. Five pixels at 24 bits are 120 bits, (120 + 31) / 32 =
  // 4 units, so 16 bytes. As W is at least 1, Stride is never zero and can be divided by below.
  size_t Stride = ((size_t(W) * BitCount + 31) / 32) * 4;
  // OffBits is compared with the size before the subtraction, which would otherwise wrap. Dividing
  // by Stride avoids multiplying by the height; the last row must be present with its padding.
  if (OffBits < 14 + HeaderSize || OffBits > D.size() || (D.size() - OffBits) / Stride < size_t(AbsH))
    Invalid(SInvalidBitmap, "pixel data missing or truncated");
  std::vector<uint32_t> Pixels(size_t(W) * size_t(AbsH));
  for (int64_t r = 0; r < AbsH; ++r) {
    const auto* Row = reinterpret_cast<const uint8_t*>(D.data() + OffBits + size_t(r) * Stride);
    // FPixels runs from the top down, while a file with positive height starts at the bottom: of
    // three rows, stored row 0 becomes y = 2.
    int64_t y = TopDown ? r : AbsH - 1 - r;
    uint32_t* Out = Pixels.data() + size_t(y) * W;
    for (int32_t x = 0; x < W; ++x) {
      uint32_t V;
      // The leftmost pixel sits in the highest bits. At 1 bit, x = 10 is byte 1 shifted right by
      // 5; at 4 bits, x = 3 is the low half of byte 1. The fourth byte of a 32-bit pixel is
      // ignored.
      switch (BitCount) {
        case 1: V = (Row[x / 8] >> (7 - x % 8)) & 1; break;
        case 4: V = (Row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF; break;
        case 8: V = Row[x]; break;
        case 24: V = FromBGR(Row[x * 3], Row[x * 3 + 1], Row[x * 3 + 2]); break;
        default: V = FromBGR(Row[x * 4], Row[x * 4 + 1], Row[x * 4 + 2]); break;
      }
      // A file may declare fewer colours than its bit count can address, so an index can fit its
      // bits and still have no entry.
      if (BitCount <= 8 && V >= Palette.size()) Invalid(SInvalidBitmap, "pixel refers past the palette");
      Out[x] = V;
    }
  }
  FWidth = W;
  FHeight = static_cast<int>(AbsH);
  FPixelFormat = Fmt;
  FPalette = std::move(Palette);
  FPixels = std::move(Pixels);
  Changed();
}

// Writes one fixed form whatever was loaded: a 40-byte info header, no compression, rows from the
// bottom up. The fields must stay in this order to land on the offsets LoadFromStream reads. The
// whole image is built in memory and written in one call.
void TBitmap::SaveToStream(TStream& Stream) const {
  int B = Bits();
  size_t Stride = ((size_t(FWidth) * B + 31) / 32) * 4;
  size_t PalBytes = B <= 8 ? FPalette.size() * 4 : 0;
  // Three palette colours take 12 bytes, which puts the pixels at 14 + 40 + 12 = 66.
  uint32_t OffBits = static_cast<uint32_t>(14 + 40 + PalBytes);
  size_t ImageSize = Stride * size_t(FHeight);
  std::string D;
  D.reserve(OffBits + ImageSize);
  D += "BM";
  Put32(D, static_cast<uint32_t>(OffBits + ImageSize));
  Put32(D, 0);
  Put32(D, OffBits);
  Put32(D, 40);
  Put32(D, static_cast<uint32_t>(FWidth));
  Put32(D, static_cast<uint32_t>(FHeight));
  Put16(D, 1);
  Put16(D, static_cast<uint16_t>(B));
  Put32(D, 0);
  Put32(D, static_cast<uint32_t>(ImageSize));
  Put32(D, 2835);  // 72 dots per inch
  Put32(D, 2835);
  // Storing the real count lets a short palette load again at its own length.
  Put32(D, B <= 8 ? static_cast<uint32_t>(FPalette.size()) : 0);
  Put32(D, 0);
  if (B <= 8)
    for (TColor C : FPalette) {
      D += static_cast<char>(BlueOf(C));
      D += static_cast<char>(GreenOf(C));
      D += static_cast<char>(RedOf(C));
      D += '\0';
    }
  std::string Row(Stride, '\0');
  for (int y = FHeight - 1; y >= 0; --y) {
    // The 1-bit and 4-bit cases OR into the row, so bits left from the previous row would mix in.
    // Clearing also keeps the padding zero.
    std::fill(Row.begin(), Row.end(), '\0');
    auto* R = reinterpret_cast<uint8_t*>(Row.data());
    const uint32_t* In = FPixels.data() + size_t(y) * FWidth;
    for (int x = 0; x < FWidth; ++x) {
      uint32_t V = In[x];
      switch (B) {
        case 1: R[x / 8] |= static_cast<uint8_t>((V & 1) << (7 - x % 8)); break;
        case 4: R[x / 2] |= static_cast<uint8_t>((V & 0xF) << (x % 2 ? 0 : 4)); break;
        case 8: R[x] = static_cast<uint8_t>(V); break;
        case 24:
          R[x * 3] = BlueOf(V);
          R[x * 3 + 1] = GreenOf(V);
          R[x * 3 + 2] = RedOf(V);
          break;
        default:
          R[x * 4] = BlueOf(V);
          R[x * 4 + 1] = GreenOf(V);
          R[x * 4 + 2] = RedOf(V);
          R[x * 4 + 3] = 0;
          break;
      }
    }
    D += Row;
  }
  Stream.WriteBuffer(D.data(), static_cast<int64_t>(D.size()));
}

std::unique_ptr<TGraphic> TBitmap::Clone() const {
  auto B = std::make_unique<TBitmap>();
  // The cast only satisfies Assign's parameter type, as Assign does not write to its source. Going
  // through Assign also marks the clone as modified.
  B->Assign(const_cast<TBitmap*>(this));
  return B;
}

// Null empties the bitmap and returns it to pf24bit. Assigning a bitmap to itself does nothing and
// gives no notice; other kinds of source go to the base class.
void TBitmap::Assign(TPersistent* Source) {
  if (!Source) {
    FWidth = FHeight = 0;
    FPixels.clear();
    FPalette.clear();
    FPixelFormat = pf24bit;
    Changed();
    return;
  }
  if (auto* S = dynamic_cast<TBitmap*>(Source)) {
    if (S == this) return;
    FWidth = S->FWidth;
    FHeight = S->FHeight;
    FPixelFormat = S->FPixelFormat;
    FPalette = S->FPalette;
    FPixels = S->FPixels;
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

// ---------------------------------------------------------------- TFileGraphic

void TFileGraphic::SaveToStream(TStream& Stream) const {
  // The bytes kept at loading are written back unchanged, with no encoding step.
  Stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TFileGraphic::CopyFrom(const TFileGraphic& Source) {
  FData = Source.FData;
  FWidth = Source.FWidth;
  FHeight = Source.FHeight;
}

// Returns false only when Source is not a Same, so the caller can pass it to TGraphic::Assign.
// Null resets the object, and self-assignment counts as handled without a notice. Same should be
// the calling class itself, because its CopyFrom casts the source to that type.
template <class Same>
bool TFileGraphic::AssignFile(TPersistent* Source) {
  if (!Source) {
    Reset();
    Changed();
    return true;
  }
  auto* S = dynamic_cast<Same*>(Source);
  if (!S) return false;
  if (S != this) {
    CopyFrom(*S);
    Changed();
  }
  return true;
}

// ---------------------------------------------------------------- TMetafile

void TMetafile::LoadFromStream(TStream& Stream) {
  std::string D = ReadRest(Stream);
  int W = 0, H = 0;
  bool Enhanced = false;
  if (IsEmfHeader(D)) {
    uint32_t HeaderSize = U32(D, 4), Bytes = U32(D, 48);
    if (D.size() < 88 || HeaderSize < 88 || Bytes < HeaderSize || Bytes > D.size())
      Invalid(SInvalidMetafile, "enhanced metafile header sizes do not fit the data");
    int32_t L = I32(D, 8), T = I32(D, 12), R = I32(D, 16), B = I32(D, 20);
    if (R < L || B < T) Invalid(SInvalidMetafile, "bad bounds");
    // The bounds include both edges, so 0 to 99 is 100 wide. The sum is done in 64 bits because
    // the difference of two 32-bit values can overflow, and is then capped.
    W = static_cast<int>(std::min<int64_t>(int64_t(R) - L + 1, INT32_MAX));
    H = static_cast<int>(std::min<int64_t>(int64_t(B) - T + 1, INT32_MAX));
    // Cuts off whatever followed the metafile in the stream, so saving does not write it back.
    D.resize(Bytes);
    Enhanced = true;
  } else if (IsPlaceableWmf(D)) {
    if (D.size() < 22 + 18) Invalid(SInvalidMetafile, "truncated placeable header");
    uint16_t Sum = 0;
    // The checksum is the XOR of the first ten 16-bit words and is stored as the eleventh, at byte
    // 20.
    for (size_t i = 0; i < 10; ++i) Sum ^= U16(D, i * 2);
    if (Sum != U16(D, 20)) Invalid(SInvalidMetafile, "placeable header checksum mismatch");
    std::string Rest = D.substr(22);
    if (!IsPlainWmf(Rest)) Invalid(SInvalidMetafile, "no metafile header after the placeable header");
    // The size is counted in 16-bit words and doubled in 64 bits. In 32 bits, 0x80000009 words
    // would wrap to 18 bytes and pass the check.
    uint64_t Bytes = uint64_t(U32(Rest, 6)) * 2;
    if (Bytes < 18 || Bytes > Rest.size()) Invalid(SInvalidMetafile, "metafile size does not fit the data");
    uint16_t Inch = U16(D, 14);
    if (Inch == 0) Invalid(SInvalidMetafile, "zero units per inch");
    int L = I16(D, 6), T = I16(D, 8), R = I16(D, 10), B = I16(D, 12);
    // Converts metafile units to pixels at 96 per inch, rounding down: 2880 units at 1440 per inch
    // are 192 pixels. The absolute value accepts swapped edges.
    W = std::abs(R - L) * 96 / Inch;
    H = std::abs(B - T) * 96 / Inch;
    D.resize(22 + size_t(Bytes));
  } else if (IsPlainWmf(D)) {
    // This form carries no bounds, so width and height stay 0.
    uint64_t Bytes = uint64_t(U32(D, 6)) * 2;
    if (Bytes < 18 || Bytes > D.size()) Invalid(SInvalidMetafile, "metafile size does not fit the data");
    D.resize(size_t(Bytes));
  } else {
    Invalid(SInvalidMetafile, "no EMF or WMF header");
  }
  FData = std::move(D);
  FWidth = W;
  FHeight = H;
  FEnhanced = Enhanced;
  Changed();
}

std::unique_ptr<TGraphic> TMetafile::Clone() const {
  auto M = std::make_unique<TMetafile>();
  // CopyFrom raises no change notice, so unlike a bitmap's clone this one is not marked as
  // modified by copying.
  M->CopyFrom(*this);
  return M;
}

void TMetafile::Assign(TPersistent* Source) {
  if (!AssignFile<TMetafile>(Source)) TGraphic::Assign(Source);
}

void TMetafile::CopyFrom(const TFileGraphic& Source) {
  TFileGraphic::CopyFrom(Source);
  // The cast is unchecked: Source must really be a TMetafile. Clone and AssignFile see to that.
  FEnhanced = static_cast<const TMetafile&>(Source).FEnhanced;
}

// ---------------------------------------------------------------- TIcon

void TIcon::LoadFromStream(TStream& Stream) {
  std::string D = ReadRest(Stream);
  if (D.size() < 6 || U16(D, 0) != 0 || U16(D, 2) != 1) Invalid(SInvalidIcon, "no icon directory");
  uint16_t Count = U16(D, 4);
  if (Count == 0) Invalid(SInvalidIcon, "no images");
  size_t DirEnd = 6 + size_t(Count) * 16;
  if (D.size() < DirEnd) Invalid(SInvalidIcon, "truncated directory");
  // Tracks the furthest byte an image uses, so that trailing data can be cut. One 1000-byte image
  // at offset 22 gives 1022.
  size_t End = DirEnd;
  for (uint16_t i = 0; i < Count; ++i) {
    size_t E = 6 + size_t(i) * 16;
    // Held in 64 bits so that the sum cannot wrap: offset 0xFFFFFFF0 plus size 0x20 would be 0x10
    // in 32 bits.
    uint64_t Size = U32(D, E + 8), Offset = U32(D, E + 12);
    if (Size == 0 || Offset < DirEnd || Offset + Size > D.size())
      Invalid(SInvalidIcon, "image " + IntToStr(i) + " lies outside the data");
    End = std::max<size_t>(End, size_t(Offset + Size));
  }
  // One byte cannot hold 256, so 0 stands for it. The cast matters where char is signed, as 128
  // would read as -128.
  FWidth = static_cast<uint8_t>(D[6]) == 0 ? 256 : static_cast<uint8_t>(D[6]);
  FHeight = static_cast<uint8_t>(D[7]) == 0 ? 256 : static_cast<uint8_t>(D[7]);
  FCount = Count;
  D.resize(End);
  FData = std::move(D);
  Changed();
}

std::unique_ptr<TGraphic> TIcon::Clone() const {
  auto I = std::make_unique<TIcon>();
  I->CopyFrom(*this);
  return I;
}

void TIcon::Assign(TPersistent* Source) {
  if (!AssignFile<TIcon>(Source)) TGraphic::Assign(Source);
}

void TIcon::CopyFrom(const TFileGraphic& Source) {
  TFileGraphic::CopyFrom(Source);
  FCount = static_cast<const TIcon&>(Source).FCount;
}

// ---------------------------------------------------------------- TPicture

void TPicture::Changed() {
  if (OnChange) OnChange(this);
}

// Stores a copy, so the caller keeps its own object. The clone is made before the old graphic is
// released, which lets Value be the graphic already held.
void TPicture::SetGraphic(const TGraphic* Value) {
  FGraphic = Value ? Value->Clone() : nullptr;
  Changed();
}

// Returns the held graphic if it is a G. Otherwise an empty G replaces it, which destroys the old
// graphic and invalidates pointers handed out earlier, with no change notice. The picture owns the
// result.
template <class G>
static G* Ensure(std::unique_ptr<TGraphic>& Graphic) {
  if (auto* P = dynamic_cast<G*>(Graphic.get())) return P;
  auto N = std::make_unique<G>();
  G* P = N.get();
  Graphic = std::move(N);
  return P;
}

// These getters can discard content: GetIcon on a picture holding a bitmap drops the bitmap.
TBitmap* TPicture::GetBitmap() { return Ensure<TBitmap>(FGraphic); }
TIcon* TPicture::GetIcon() { return Ensure<TIcon>(FGraphic); }
TMetafile* TPicture::GetMetafile() { return Ensure<TMetafile>(FGraphic); }

// The extension picks the class, whose parser then checks the content. TMetafile tells its formats
// apart by their headers, so "emf" and "wmf" are interchangeable here.
void TPicture::LoadFromFile(const std::string& FileName) {
  std::string Ext = LowerExt(FileName);
  std::unique_ptr<TGraphic> G;
  if (Ext == "bmp")
    G = std::make_unique<TBitmap>();
  else if (Ext == "ico")
    G = std::make_unique<TIcon>();
  else if (Ext == "emf" || Ext == "wmf")
    G = std::make_unique<TMetafile>();
  else
    throw EInvalidGraphic(Format(SUnknownExtension, Ext));
  // Loading into a separate object keeps the current graphic if the file is refused.
  G->LoadFromFile(FileName);
  FGraphic = std::move(G);
  Changed();
}

// The format follows the graphic held, not the extension: a bitmap saved as "a.ico" is still
// written as BMP. Without a graphic no file is created.
void TPicture::SaveToFile(const std::string& FileName) const {
  if (FGraphic) FGraphic->SaveToFile(FileName);
}

// Chooses the class from the first bytes, then goes back to Start so the parser sees the whole
// picture; the stream must therefore be seekable.
void TPicture::LoadFromStream(TStream& Stream) {
  int64_t Start = Stream.GetPosition();
  // Long enough for the furthest probe, the EMF signature ending at byte 44.
  char Head[48] = {};
  int64_t N = Stream.Read(Head, sizeof Head);
  Stream.SetPosition(Start);
  std::string H(Head, static_cast<size_t>(std::max<int64_t>(N, 0)));
  std::unique_ptr<TGraphic> G;
  // No two of these tests match the same bytes, and each is only a first sorting; the chosen
  // parser makes the full checks.
  if (H.size() >= 2 && H[0] == 'B' && H[1] == 'M')
    G = std::make_unique<TBitmap>();
  else if (H.size() >= 4 && U16(H, 0) == 0 && U16(H, 2) == 1)
    G = std::make_unique<TIcon>();
  else if (IsEmfHeader(H) || IsPlaceableWmf(H) || IsPlainWmf(H))
    G = std::make_unique<TMetafile>();
  else
    throw EInvalidGraphic(SUnknownFormat);
  G->LoadFromStream(Stream);
  FGraphic = std::move(G);
  Changed();
}

void TPicture::SaveToStream(TStream& Stream) const {
  if (FGraphic) FGraphic->SaveToStream(Stream);
}

// Accepts another picture or a bare graphic and clones either; null or an empty picture clears
// this one.
void TPicture::Assign(TPersistent* Source) {
  if (!Source) {
    SetGraphic(nullptr);
    return;
  }
  if (auto* P = dynamic_cast<TPicture*>(Source)) {
    if (P != this) SetGraphic(P->FGraphic.get());
    return;
  }
  if (auto* G = dynamic_cast<TGraphic*>(Source)) {
    SetGraphic(G);
    return;
  }
  TPersistent::Assign(Source);
}

void TPicture::AssignTo(TPersistent* Dest) {
  if (auto* G = dynamic_cast<TGraphic*>(Dest); G && FGraphic) {
    // Succeeds when the kinds match, since the target's Assign passes other kinds on to
    // TGraphic::Assign.
    G->Assign(FGraphic.get());
    return;
  }
  TPersistent::AssignTo(Dest);
}

}  // namespace host
