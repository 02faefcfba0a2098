// Streams of the host environment. Read/Write move at most Count bytes and
// return how many moved; ReadBuffer/WriteBuffer move exactly Count bytes or
// raise EReadError "Stream read error" / EWriteError "Stream write error".
// Positions and sizes are 64-bit. A subclass implements Read, Write and Seek,
// and SetSize when it can change its size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/Component.h"

namespace host {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream : public TObject {
 public:
  ~TStream() override = default;

  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Returns the new position. Seeking before the start raises EStreamError.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual void SetSize(int64_t NewSize);  // base: EStreamError (fixed-size stream)
  virtual int64_t GetSize();              // base: seeks to the end and back

  int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);
  // Copies Count bytes from Source (from its start and the whole of it when
  // Count is 0); raises as ReadBuffer/WriteBuffer do.
  int64_t CopyFrom(TStream& Source, int64_t Count);

  // Little-endian helpers over ReadBuffer/WriteBuffer.
  template <class T>
  T ReadValue() {
    T v{};
    ReadBuffer(&v, sizeof v);
    return v;
  }
  template <class T>
  void WriteValue(const T& v) {
    WriteBuffer(&v, sizeof v);
  }
};

// A stream held in a byte container (Buf is std::vector<uint8_t> or
// std::string) that grows as it is written; writing past the end fills the gap
// with zeros.
template <class Buf>
class TBufferStream : public TStream {
 public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }

 protected:
  TBufferStream() = default;
  explicit TBufferStream(Buf Data) : FData(std::move(Data)) {}
  Buf FData;
  int64_t FPosition = 0;
};

extern template class TBufferStream<std::vector<uint8_t>>;
extern template class TBufferStream<std::string>;

// A stream over a block of memory.
class TMemoryStream : public TBufferStream<std::vector<uint8_t>> {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override = default;

  void Clear();
  void* Memory() { return FData.data(); }
  const void* Memory() const { return FData.data(); }
  const std::vector<uint8_t>& Bytes() const { return FData; }
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
};

// File modes: one of fmCreate / fmOpenRead / fmOpenWrite / fmOpenReadWrite,
// optionally or-ed with a share mode (accepted for compatibility; ignored).
inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

class TFileStream : public TStream {
 public:
  // Raises EFCreateError / EFOpenError naming the file and the system's reason.
  TFileStream(const std::string& FileName, uint16_t Mode);
  ~TFileStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  const std::string& GetFileName() const { return FFileName; }
  int GetHandle() const { return FHandle; }

 private:
  std::string FFileName;
  int FHandle = -1;
};

// A memory stream whose contents are a string.
class TStringStream : public TBufferStream<std::string> {
 public:
  explicit TStringStream(std::string AString = {}) : TBufferStream(std::move(AString)) {}
  ~TStringStream() override = default;

  std::string ReadString(int64_t Count);  // at most Count bytes from the position
  void WriteString(std::string_view S);
  const std::string& GetDataString() const { return FData; }
};

}  // namespace host
