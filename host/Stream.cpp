// TStream and its memory, file and string streams.
#include "host/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "host/System.h"
#include "host/Text.h"

namespace host {

namespace {

// Moves bytes between callers and a memory block, a string or a file descriptor behind one stream
// interface. The exact-count calls and CopyFrom loop over the virtual Read and Write, which may
// move less than asked, and turn a stop into an exception. Memory and string streams share the Buf
// templates, which work on a container and a position, while a file stream leaves its position to
// the system. A file error in Read or Write is recorded with SetLastError and reported as 0 bytes,
// so the exact-count loops raise on it.
[[noreturn]] void SeekError() { throw EStreamError("Stream seek error"); }

// New position of a seek within a stream of Size bytes.
int64_t SeekTarget(int64_t Pos, int64_t Size, int64_t Offset, TSeekOrigin Origin) {
  int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? Pos : Size;
  // The overflow test comes before the sum is formed. A target past the end is allowed: with Size
  // 10, soEnd and Offset -3 give 7, and Offset 5 gives 15.
  if ((Offset > 0 && base > INT64_MAX - Offset) || base + Offset < 0) SeekError();
  return base + Offset;
}

void CheckCount(int64_t Count) {
  if (Count < 0) throw EStreamError(Format("Invalid stream byte count (%d)", Count));
}

// Reading, writing and resizing a stream held in a byte container (the
// memory stream's vector, the string stream's string).
template <class Buf>
int64_t BufRead(const Buf& B, int64_t& Pos, void* Buffer, int64_t Count) {
  CheckCount(Count);
  int64_t size = static_cast<int64_t>(B.size());
  // A position at or past the end reads nothing and is not an error.
  if (Pos >= size || Count == 0) return 0;
  int64_t n = std::min(Count, size - Pos);
  std::memcpy(Buffer, B.data() + Pos, static_cast<size_t>(n));
  Pos += n;
  return n;
}

template <class Buf>
void BufSetSize(Buf& B, int64_t& Pos, int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Stream size cannot be negative");
  try {
    // Thrown inside the try so that an impossible size ends as EOutOfMemory, just like a failed
    // allocation.
    if (static_cast<uint64_t>(NewSize) > B.max_size()) throw std::bad_alloc();
    B.resize(static_cast<size_t>(NewSize));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory while expanding memory stream");
  } catch (const std::length_error&) {
    throw EOutOfMemory("Out of memory while expanding memory stream");
  }
  if (Pos > NewSize) Pos = NewSize;
}

template <class Buf>
int64_t BufWrite(Buf& B, int64_t& Pos, const void* Buffer, int64_t Count) {
  CheckCount(Count);
  if (Count == 0) return 0;
  if (Pos > INT64_MAX - Count) throw EWriteError("Stream write error");
  int64_t end = Pos + Count;
  if (end > static_cast<int64_t>(B.size())) {
    // Growing does not move the position, so a copy is passed and Pos changes only once the bytes
    // are in. With 4 bytes held, Pos 6 and Count 2, the size becomes 8, bytes 4 and 5 are zero and
    // Pos ends at 8.
    int64_t keep = Pos;
    BufSetSize(B, keep, end);
  }
  std::memcpy(B.data() + Pos, Buffer, static_cast<size_t>(Count));
  Pos = end;
  return Count;
}

}  // namespace

void TStream::SetSize(int64_t) { throw EStreamError(Format("%s does not support resizing", ClassName())); }

int64_t TStream::GetSize() {
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  // The caller's position has to survive the size query, since the second Seek left it at the end.
  Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  CheckCount(Count);
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(Buffer);
  while (done < Count) {
    int64_t n = Read(p + done, Count - done);
    // Zero means the end or a failure; without this test the loop would never finish.
    if (n <= 0) throw EReadError("Stream read error");
    done += n;
  }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  CheckCount(Count);
  int64_t done = 0;
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (done < Count) {
    int64_t n = Write(p + done, Count - done);
    if (n <= 0) throw EWriteError("Stream write error");
    done += n;
  }
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  CheckCount(Count);
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.GetSize();
  }
  // The buffer is at most 64 KiB, so a large copy runs in pieces. An empty source gives an empty
  // buffer and no loop pass.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(Count, 64 * 1024)));
  int64_t left = Count;
  while (left > 0) {
    int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buf.size()));
    Source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    left -= n;
  }
  return Count;
}

// ---- TBufferStream ----------------------------------------------------------

template <class Buf>
int64_t TBufferStream<Buf>::Read(void* Buffer, int64_t Count) {
  return BufRead(FData, FPosition, Buffer, Count);
}

template <class Buf>
int64_t TBufferStream<Buf>::Write(const void* Buffer, int64_t Count) {
  return BufWrite(FData, FPosition, Buffer, Count);
}

template <class Buf>
int64_t TBufferStream<Buf>::Seek(int64_t Offset, TSeekOrigin Origin) {
  FPosition = SeekTarget(FPosition, GetSize(), Offset, Origin);
  return FPosition;
}

template <class Buf>
void TBufferStream<Buf>::SetSize(int64_t NewSize) {
  BufSetSize(FData, FPosition, NewSize);
}

// The member templates are defined only here, so these two instantiations are what the extern
// declarations in the header link to. Another Buf type needs its own line.
template class TBufferStream<std::vector<uint8_t>>;
template class TBufferStream<std::string>;

// ---- TMemoryStream ----------------------------------------------------------

void TMemoryStream::Clear() {
  FData.clear();
  // clear() keeps the capacity; this asks the vector to give the memory back.
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  int64_t n = Stream.GetSize();
  SetSize(n);
  if (n) Stream.ReadBuffer(FData.data(), n);
  FPosition = 0;
}

void TMemoryStream::SaveToStream(TStream& Stream) {
  if (!FData.empty()) Stream.WriteBuffer(FData.data(), GetSize());
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

// ---- TFileStream ------------------------------------------------------------

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : FFileName(FileName) {
  // Only the high byte decides, so fmCreate may carry share bits in the low byte.
  if (Mode == fmCreate || (Mode & 0xFF00) == fmCreate) {
    FHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0) {
      // Saved at once, because the calls that build the message may change errno.
      int e = errno;
      SetLastError(e);
      throw EFCreateError(Format("Cannot create file \"%s\". %s", FileName, SysErrorMessage(e)));
    }
    return;
  }
  int flags = O_CLOEXEC;
  switch (Mode & 0x3) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  FHandle = ::open(FileName.c_str(), flags);
  if (FHandle >= 0) {
    struct stat st;
    // A directory can be opened read-only without an error, so it is turned away here and sent
    // down the common failure path. The handle is closed by hand because a throwing constructor
    // runs no destructor.
    if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(FHandle);
      FHandle = -1;
      errno = EISDIR;
    }
  }
  if (FHandle < 0) {
    int e = errno;
    SetLastError(e);
    throw EFOpenError(Format("Cannot open file \"%s\". %s", FileName, SysErrorMessage(e)));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  CheckCount(Count);
  for (;;) {
    // One call asks for at most 1 GiB; ReadBuffer loops for the rest.
    ssize_t n = ::read(FHandle, Buffer, static_cast<size_t>(std::min<int64_t>(Count, 1 << 30)));
    if (n >= 0) return n;
    if (errno != EINTR) {
      SetLastError(errno);
      return 0;
    }
  }
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  CheckCount(Count);
  for (;;) {
    ssize_t n = ::write(FHandle, Buffer, static_cast<size_t>(std::min<int64_t>(Count, 1 << 30)));
    if (n >= 0) return n;
    if (errno != EINTR) {
      SetLastError(errno);
      return 0;
    }
  }
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  if (r < 0) SeekError();
  return r;
}

void TFileStream::SetSize(int64_t NewSize) {
  if (NewSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0)
    throw EStreamError(Format("Cannot resize file \"%s\". %s", FFileName, SysErrorMessage(errno)));
  // ftruncate leaves the file offset alone, so it is pulled back to the new end.
  if (GetPosition() > NewSize) SetPosition(NewSize);
}

// ---- TStringStream ----------------------------------------------------------

std::string TStringStream::ReadString(int64_t Count) {
  CheckCount(Count);
  // With 5 bytes and the position at 8 this gives 0, and the start below is capped at 5, since
  // substr raises when it starts beyond the end.
  int64_t n = std::min(Count, std::max<int64_t>(0, GetSize() - FPosition));
  std::string r = FData.substr(static_cast<size_t>(std::min<int64_t>(FPosition, GetSize())), static_cast<size_t>(n));
  FPosition += n;
  return r;
}

void TStringStream::WriteString(std::string_view S) { Write(S.data(), static_cast<int64_t>(S.size())); }

}  // namespace host
