// Operating-system services: libraries, search path, folders, errors and the
// ANSI/OEM code pages.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "host/System.h"

using namespace host;

namespace {

// Checks code page conversion against a fixed table and over the full byte range, then runs the
// library, directory, path and error services on the real system. The library, directory and error
// tests work on process-wide state: the last error, LD_LIBRARY_PATH and the working directory.
// They read the error text straight after the call that failed, since a later call may replace it.
// The two tests that change the environment or the directory put the old value back, so that later
// tests start from the same state.
struct CodePageCase {
  unsigned char Ansi, Oem;
  const char* Char;
};

TEST(CodePage, KnownCharactersMapToTheirOemCodes) {
  const CodePageCase cases[] = {
      {0xC4, 0x8E, "A umlaut"}, {0xE4, 0x84, "a umlaut"},  {0xD6, 0x99, "O umlaut"}, {0xF6, 0x94, "o umlaut"},
      {0xDC, 0x9A, "U umlaut"}, {0xFC, 0x81, "u umlaut"},  {0xDF, 0xE1, "sharp s"},  {0xE9, 0x82, "e acute"},
      {0xE8, 0x8A, "e grave"},  {0xC7, 0x80, "C cedilla"}, {0xF1, 0xA4, "n tilde"},  {0xA3, 0x9C, "pound"},
      {0xA7, 0xF5, "section"},  {0xB0, 0xF8, "degree"},    {0x83, 0x9F, "florin"},   {0xA0, 0xFF, "no-break space"},
  };
  for (const auto& c : cases) {
    // One row covers both directions: 0xC4 has to become 0x8E, and 0x8E has to come back as 0xC4.
    EXPECT_EQ(AnsiToOemChar(c.Ansi), c.Oem) << c.Char;
    EXPECT_EQ(OemToAnsiChar(c.Oem), c.Ansi) << c.Char;
  }
  for (int b = 0; b < 128; ++b) EXPECT_EQ(AnsiToOemChar(static_cast<unsigned char>(b)), b) << "ASCII changes: " << b;
}

TEST(CodePage, ConversionIsAPermutationSoARoundTripLosesNothing) {
  std::set<int> images;
  for (int b = 0; b < 256; ++b) {
    unsigned char o = AnsiToOemChar(static_cast<unsigned char>(b));
    images.insert(o);
    EXPECT_EQ(OemToAnsiChar(o), b);
  }
  // The set drops duplicates, so 256 entries mean that no two ANSI codes share an OEM code.
  EXPECT_EQ(images.size(), 256u);
}

TEST(CodePage, BufferConversionWorksInPlaceByteForByte) {
  std::string all(256, '\0');
  // The zero byte comes first, so a conversion that stopped at a terminator would change nothing
  // and fail the EXPECT_NE below.
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<char>(i);
  std::string s = all;
  CharToOemBuff(s.data(), s.data(), s.size());
  EXPECT_EQ(s.size(), 256u);
  EXPECT_NE(s, all);
  OemToCharBuff(s.data(), s.data(), s.size());
  EXPECT_EQ(s, all);
  // The literal is split because a hex escape takes in all hex digits that follow, so "\xDFe"
  // would be read as one oversized character.
  std::string word =
      "Gr\xFC\xDF"
      "e";
  CharToOemInPlace(word);
  EXPECT_EQ(word,
            "Gr\x81\xE1"
            "e");
  OemToCharInPlace(word);
  EXPECT_EQ(word,
            "Gr\xFC\xDF"
            "e");
  char dest[3] = {'x', 'x', 'x'};
  CharToOemBuff("\xC4\xC4", dest, 2);  // only Length bytes are written
  EXPECT_EQ(dest[2], 'x');
}

TEST(DynamicLibrary, LoadsResolvesAndUnloads) {
  std::string libm = FindLibrary("libm.so.6");
  ASSERT_FALSE(libm.empty());
  HMODULE h = LoadLibrary("libm.so.6");
  ASSERT_NE(h, nullptr) << GetLastErrorText();
  // GetProcAddress knows no signature. The cast has to match cos exactly, because a call through a
  // wrong function type is undefined.
  auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(h, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_FALSE(GetModuleFileName(h).empty());
  EXPECT_EQ(GetProcAddress(h, "no_such_symbol_here"), nullptr);
  EXPECT_NE(GetLastErrorText().find("no_such_symbol_here"), std::string::npos) << GetLastErrorText();
  EXPECT_TRUE(FreeLibrary(h));
}

TEST(DynamicLibrary, FailuresReturnNothingAndKeepTheLoadersReason) {
  EXPECT_EQ(LoadLibrary("/nonexistent/libnothing.so"), nullptr);
  EXPECT_NE(GetLastErrorText().find("libnothing.so"), std::string::npos) << GetLastErrorText();
  EXPECT_EQ(LoadLibrary(""), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "cos"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
  // A file that is not a library.
  std::string self = std::string(QOR_SOURCE_DIR) + "/CMakeLists.txt";
  // The file exists, so the failure comes from its content and not from a missing path.
  EXPECT_EQ(LoadLibrary(self), nullptr);
  EXPECT_FALSE(GetLastErrorText().empty());
}

// Owns a fresh folder and deletes it with its contents on destruction, which also covers a test
// that leaves early through an ASSERT.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the six X's, so the template has to be a writable array.
    char tmpl[] = "/tmp/qor_system_XXXXXX";
    Path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(Path); }
  std::string Path;
};

TEST(LibrarySearch, LdLibraryPathComesFirstAndTheDefaultFoldersAreIncluded) {
  TempDir dir;
  // The file holds one letter, so the search has to find it by name without loading it.
  std::ofstream(dir.Path + "/libqor_probe_only_here.so") << "x";
  const char* old = std::getenv("LD_LIBRARY_PATH");
  // The text is copied before setenv, which may invalidate the pointer from getenv. After that,
  // old only tells whether the variable was set.
  std::string saved = old ? old : "";
  setenv("LD_LIBRARY_PATH", (dir.Path + ":/nonexistent").c_str(), 1);
  auto path = LibrarySearchPath();
  std::string found = FindLibrary("libqor_probe_only_here.so");
  // The variable is restored before the first ASSERT, which would otherwise return and leave the
  // changed path to later tests.
  if (old)
    setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
  else
    unsetenv("LD_LIBRARY_PATH");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), dir.Path);
  EXPECT_EQ(found, dir.Path + "/libqor_probe_only_here.so");
  for (const char* d : {"/lib", "/usr/lib", "/lib64", "/usr/lib64"})
    EXPECT_NE(std::find(path.begin(), path.end(), d), path.end()) << d;
  std::set<std::string> unique(path.begin(), path.end());
  EXPECT_EQ(unique.size(), path.size());
  EXPECT_EQ(FindLibrary("libqor_no_such_library.so"), "");
}

TEST(CurrentDirectory, ChangesAndReportsFailures) {
  TempDir dir;
  std::string before = GetCurrentDir();
  ASSERT_TRUE(SetCurrentDir(dir.Path));
  // Both sides are made canonical because the reported folder may have its symbolic links
  // resolved.
  EXPECT_EQ(std::filesystem::canonical(GetCurrentDir()), std::filesystem::canonical(dir.Path));
  // The process leaves the folder before the TempDir destructor removes it.
  ASSERT_TRUE(SetCurrentDir(before));
  EXPECT_FALSE(SetCurrentDir(dir.Path + "/missing"));
  EXPECT_EQ(GetLastError(), ENOENT);
  EXPECT_EQ(GetLastErrorText(), std::strerror(ENOENT));
  EXPECT_EQ(GetCurrentDir(), before);
}

TEST(Paths, FileAndFolderPartsSplitAtAnySeparator) {
  struct Row {
    const char* Path;
    const char* Folder;
    const char* File;
  } rows[] = {{"/usr/lib/libdblib7.so", "/usr/lib/", "libdblib7.so"},
              {"C:\\Program Files\\dblib7.dll", "C:\\Program Files\\", "dblib7.dll"},
              {"C:dblib7.dll", "C:", "dblib7.dll"},
              {"dblib7.dll", "", "dblib7.dll"},
              {"/opt/", "/opt/", ""}};
  for (const Row& r : rows) {
    // The folder keeps its last separator, so folder plus file gives the path back: "C:dblib7.dll"
    // splits into "C:" and "dblib7.dll".
    EXPECT_EQ(ExtractFilePath(r.Path), r.Folder) << r.Path;
    EXPECT_EQ(ExtractFileName(r.Path), r.File) << r.Path;
  }
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
}

TEST(SystemErrors, MessagesComeFromTheSystem) {
  EXPECT_EQ(SysErrorMessage(EACCES), std::strerror(EACCES));
  SetLastError(EPERM);
  EXPECT_EQ(GetLastError(), EPERM);
  EXPECT_EQ(GetLastErrorText(), std::strerror(EPERM));
}

}  // namespace
