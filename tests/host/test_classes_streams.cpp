// Streams: exact reads and writes, seeking, files, strings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/Classes.h"

using namespace host;

namespace {

// Construction makes a fresh directory and destruction removes it with all its contents. Declare
// it before the streams that use it, so that they are destroyed first. Pass it by reference: a
// copy would delete the directory at the end of its own life while the first object still uses it.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/qor_streams_XXXXXX";
    // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
    // string literal.
    Path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(Path); }
  std::string File(const char* Name) const { return Path + "/" + Name; }
  std::string Path;
};

// A stream over a fixed buffer: it reads and writes at most Limit bytes in
// total, then reports short transfers, as a full disk or a truncated file does.
class TLimitedStream : public TStream {
 public:
  explicit TLimitedStream(int64_t Limit) : Limit(Limit) {}
  int64_t Read(void*, int64_t Count) override { return Take(Count); }
  int64_t Write(const void*, int64_t Count) override { return Take(Count); }
  int64_t Seek(int64_t, TSeekOrigin) override { return Used; }
  int64_t Limit, Used = 0;

 private:
  // Reads and writes draw on one budget. With a Limit of 10, a first request for 6 gives 6, and a
  // second gives min(6, 10 - 6) = 4. No bytes are copied, so the caller's buffer stays as it was.
  int64_t Take(int64_t Count) {
    int64_t n = std::min(Count, Limit - Used);
    Used += n;
    return n;
  }
};

TEST(Stream, ReadBufferRaisesOnAShortRead) {
  TLimitedStream s(10);
  char buf[16];
  s.ReadBuffer(buf, 6);
  try {
    // Four of the ten bytes are left, so Read returns 4 for a request of 6, and ReadBuffer must
    // turn that into an exception.
    s.ReadBuffer(buf, 6);
    FAIL() << "short read accepted";
  } catch (const EReadError& e) {
    EXPECT_EQ(e.Message, "Stream read error");
  }
}

TEST(Stream, WriteBufferRaisesOnAShortWrite) {
  TLimitedStream s(4);
  EXPECT_THROW(s.WriteBuffer("12345", 5), EWriteError);
  // The exact fit is the boundary case: a transfer that uses up the limit to the last byte is
  // complete and must not raise.
  TLimitedStream ok(5);
  ok.WriteBuffer("12345", 5);
  EXPECT_EQ(ok.Used, 5);
}

TEST(Stream, NegativeCountsAreRefused) {
  TMemoryStream m;
  char c;
  EXPECT_THROW(m.ReadBuffer(&c, -1), EStreamError);
  EXPECT_THROW(m.WriteBuffer(&c, -1), EStreamError);
  // Plain Read may return fewer bytes than asked, yet a negative count is still an error and not a
  // short read.
  EXPECT_THROW(m.Read(&c, -1), EStreamError);
}

TEST(MemoryStream, GrowsOnWriteAndReadsBackFromAnyPosition) {
  TMemoryStream m;
  m.WriteBuffer("hello", 5);
  EXPECT_EQ(m.GetSize(), 5);
  EXPECT_EQ(m.GetPosition(), 5);
  m.SetPosition(1);
  char buf[8] = {};
  // From position 1 four of the five bytes remain. The zeroed buffer supplies the terminator that
  // the string comparison needs.
  EXPECT_EQ(m.Read(buf, 8), 4);
  EXPECT_STREQ(buf, "ello");
  EXPECT_EQ(m.Read(buf, 8), 0);
  // Two back from the end of 5 is position 3, so the write replaces "lo" and extends the stream to
  // 3 + 7 = 10 bytes.
  m.Seek(-2, soEnd);
  m.WriteBuffer("LOWORLD", 7);
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.GetSize())), "helLOWORLD");
  m.Seek(20, soBeginning);  // beyond the end is allowed; writing there fills with zeros
  // The stream holds 10 bytes, so bytes 10 to 19 form the gap and the new byte lands at 20, giving
  // a size of 21.
  m.WriteBuffer("!", 1);
  EXPECT_EQ(m.GetSize(), 21);
  EXPECT_EQ(m.Bytes()[15], 0);
}

TEST(MemoryStream, SeekingBeforeTheStartRaisesAndKeepsThePosition) {
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  // The position is 3, so moving by -4 would give -1.
  EXPECT_THROW(m.Seek(-4, soCurrent), EStreamError);
  EXPECT_THROW(m.Seek(-1, soBeginning), EStreamError);
  EXPECT_EQ(m.GetPosition(), 3);
}

TEST(MemoryStream, SetSizeTruncatesAndPullsThePositionBack) {
  TMemoryStream m;
  m.WriteBuffer("abcdef", 6);
  m.SetSize(2);
  EXPECT_EQ(m.GetPosition(), 2);
  EXPECT_THROW(m.SetSize(-1), EStreamError);
  m.Clear();
  EXPECT_EQ(m.GetSize(), 0);
  EXPECT_EQ(m.GetPosition(), 0);
}

TEST(StringStream, HoldsItsContentsAsAString) {
  TStringStream s("abc");
  EXPECT_EQ(s.ReadString(2), "ab");
  EXPECT_EQ(s.ReadString(5), "c");
  EXPECT_EQ(s.ReadString(5), "");
  // The reads have left the position at the end, so the text is appended; from an earlier position
  // it would overwrite.
  s.WriteString("XYZ");
  EXPECT_EQ(s.GetDataString(), "abcXYZ");
  s.SetSize(1);
  EXPECT_EQ(s.GetDataString(), "a");
  EXPECT_EQ(s.GetPosition(), 1);
}

TEST(FileStream, CreateWriteReopenAndRead) {
  TempDir dir;
  std::string name = dir.File("data.bin");
  {
    // The inner block ends this stream's life before the same file is opened again for reading.
    TFileStream f(name, fmCreate);
    f.WriteBuffer("0123456789", 10);
    f.SetSize(8);
  }
  TFileStream f(name, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(f.GetSize(), 8);
  char buf[8];
  f.ReadBuffer(buf, 8);
  EXPECT_EQ(std::string(buf, 8), "01234567");
  EXPECT_THROW(f.ReadBuffer(buf, 1), EReadError);
}

TEST(FileStream, WritingAFileOpenedForReadingRaises) {
  TempDir dir;
  std::string name = dir.File("ro.bin");
  { TFileStream f(name, fmCreate); }
  TFileStream f(name, fmOpenRead);
  // Opening succeeds; it is the write that fails, and it must not go unnoticed.
  EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
}

TEST(FileStream, OpenFailuresNameTheFileAndTheReason) {
  TempDir dir;
  std::string missing = dir.File("missing.bin");
  try {
    TFileStream f(missing, fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message.find(missing), std::string::npos);
    EXPECT_NE(e.Message.find("No such file"), std::string::npos);
  }
  EXPECT_THROW(TFileStream(dir.File("no/such/dir.bin"), fmCreate), EFCreateError);
  EXPECT_THROW(TFileStream(dir.Path, fmOpenRead), EFOpenError);  // a folder is not a file
}

TEST(Stream, CopyFromCopiesTheWholeSourceWhenCountIsZero) {
  TStringStream src("payload");
  src.SetPosition(3);
  TMemoryStream dst;
  // A count of zero ignores the source position of 3 and copies from the start, hence 7 bytes and
  // not 4.
  EXPECT_EQ(dst.CopyFrom(src, 0), 7);
  EXPECT_EQ(std::string(static_cast<const char*>(dst.Memory()), 7), "payload");
  src.SetPosition(5);
  EXPECT_THROW(dst.CopyFrom(src, 5), EReadError);  // only two bytes left
}

TEST(StringListFiles, SaveAndLoadThroughAFile) {
  TempDir dir;
  TStringList a;
  a.Add("first");
  // The empty line in the middle must survive the round trip, or the lists would differ in length.
  a.Add("");
  a.Add("third");
  a.SaveToFile(dir.File("lines.txt"));
  TStringList b;
  b.LoadFromFile(dir.File("lines.txt"));
  EXPECT_TRUE(a.Equals(b));
  EXPECT_THROW(b.LoadFromFile(dir.File("none.txt")), EFOpenError);
}

}  // namespace
