// Pictures as the framework stores them: TBitmap (Windows BMP files),
// TMetafile (enhanced EMF and Windows WMF files, kept as their bytes), TIcon
// (ICO files, kept as their bytes) and TPicture, which holds one of them.
// Each graphic loads and saves its own file format and refuses anything
// else with EInvalidGraphic naming what is wrong.
//
// BMP layout read and written here (little-endian):
//   file header  14 bytes: "BM", u32 file size, u32 reserved, u32 pixel offset
//   info header  40 bytes (108 and 124 accepted when reading): u32 size,
//                i32 width, i32 height (negative: rows top-down), u16 planes
//                (1), u16 bits per pixel (1, 4, 8, 24, 32), u32 compression
//                (0 = none; 3 = bit fields, 32 bits only), u32 image size,
//                i32/i32 resolution, u32 colours used, u32 important
//   palette      for 1, 4, 8 bits: colours-used (or 2^bits) entries B, G, R, 0
//   pixels       rows padded to 4 bytes, bottom row first
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/Classes.h"

namespace host {

HOST_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

// A colour as 0x00BBGGRR.
using TColor = uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clBlue = 0xFF0000;

class TGraphic : public TPersistent {
 public:
  ~TGraphic() override = default;

  virtual bool GetEmpty() const = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  // Reads the graphic from the stream's position to its end; on failure the
  // graphic is unchanged.
  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) const = 0;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;
  // A copy of the same class.
  virtual std::unique_ptr<TGraphic> Clone() const = 0;
  bool GetModified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }

  TNotifyEvent OnChange;

 protected:
  void Changed();
  bool FModified = false;
};

enum TPixelFormat : uint8_t { pf1bit, pf4bit, pf8bit, pf24bit, pf32bit };

class TBitmap : public TGraphic {
 public:
  TBitmap() = default;
  ~TBitmap() override = default;

  bool GetEmpty() const override { return FWidth == 0 || FHeight == 0; }
  int GetWidth() const override { return FWidth; }
  int GetHeight() const override { return FHeight; }
  // Resizes keeping the pixels that remain in range; new pixels are white
  // (or palette entry 0).
  void SetSize(int Width, int Height);
  void SetWidth(int Value) { SetSize(Value, FHeight); }
  void SetHeight(int Value) { SetSize(FWidth, Value); }
  TPixelFormat GetPixelFormat() const { return FPixelFormat; }
  // Changing to a palette format maps the pixels to the nearest entry of a
  // grey-scale palette (or the existing one when it has the right size).
  void SetPixelFormat(TPixelFormat Value);
  const std::vector<TColor>& GetPalette() const { return FPalette; }
  void SetPalette(const std::vector<TColor>& Colors);  // 1 .. 2^bits entries, palette formats only
  TColor GetPixel(int X, int Y) const;                 // EInvalidGraphic out of range
  void SetPixel(int X, int Y, TColor Color);           // nearest palette entry for palette formats

  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
  std::unique_ptr<TGraphic> Clone() const override;
  void Assign(TPersistent* Source) override;  // a bitmap, or nullptr to empty

 private:
  int Bits() const;
  int NearestIndex(TColor Color) const;
  int FWidth = 0, FHeight = 0;
  TPixelFormat FPixelFormat = pf24bit;
  std::vector<TColor> FPalette;
  // Row-major, top row first: the colour, or the palette index.
  std::vector<uint32_t> FPixels;
};

// A graphic kept as its file's bytes, with the size its header gives.
class TFileGraphic : public TGraphic {
 public:
  bool GetEmpty() const override { return FData.empty(); }
  int GetWidth() const override { return FWidth; }
  int GetHeight() const override { return FHeight; }
  const std::string& GetData() const { return FData; }
  void SaveToStream(TStream& Stream) const override;

 protected:
  // Takes Source's bytes when it is of this class (Same), empties on nullptr.
  template <class Same>
  bool AssignFile(TPersistent* Source);
  virtual void Reset() { FData.clear(), FWidth = FHeight = 0; }
  virtual void CopyFrom(const TFileGraphic& Source);
  std::string FData;
  int FWidth = 0, FHeight = 0;
};

// Metafiles: width and height are the bounds of an enhanced metafile, the
// placeable header's box at 96 dots per inch, 0 for a WMF without one.
class TMetafile : public TFileGraphic {
 public:
  bool GetEnhanced() const { return FEnhanced; }
  void LoadFromStream(TStream& Stream) override;
  std::unique_ptr<TGraphic> Clone() const override;
  void Assign(TPersistent* Source) override;

 protected:
  void Reset() override { TFileGraphic::Reset(), FEnhanced = false; }
  void CopyFrom(const TFileGraphic& Source) override;

 private:
  bool FEnhanced = false;
};

// Icons: width and height are those of the first image in the directory.
class TIcon : public TFileGraphic {
 public:
  int GetImageCount() const { return FCount; }
  void LoadFromStream(TStream& Stream) override;
  std::unique_ptr<TGraphic> Clone() const override;
  void Assign(TPersistent* Source) override;

 protected:
  void Reset() override { TFileGraphic::Reset(), FCount = 0; }
  void CopyFrom(const TFileGraphic& Source) override;

 private:
  int FCount = 0;
};

class TPicture : public TPersistent {
 public:
  TPicture() = default;
  ~TPicture() override = default;

  TGraphic* GetGraphic() const { return FGraphic.get(); }
  // Holds a copy of Value (nullptr empties the picture).
  void SetGraphic(const TGraphic* Value);
  // The picture as that kind of graphic; a picture holding another kind is
  // emptied and given a new empty one.
  TBitmap* GetBitmap();
  TIcon* GetIcon();
  TMetafile* GetMetafile();
  int GetWidth() const { return FGraphic ? FGraphic->GetWidth() : 0; }
  int GetHeight() const { return FGraphic ? FGraphic->GetHeight() : 0; }

  // By extension: .bmp, .ico, .emf, .wmf; EInvalidGraphic "Unknown picture
  // file extension (.%s)" otherwise.
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;
  // By the data's signature.
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;

  // A picture or a graphic (copied), or nullptr to empty.
  void Assign(TPersistent* Source) override;

  TNotifyEvent OnChange;

 protected:
  void AssignTo(TPersistent* Dest) override;  // a graphic of the held kind receives a copy

 private:
  void Changed();
  std::unique_ptr<TGraphic> FGraphic;
};

}  // namespace host
