// Operating-system services over POSIX: dlopen and friends, the loader's
// search path, the current directory, errors, sleep and code-page tables.
#include "host/System.h"

#include <dlfcn.h>
#include <link.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace host {

namespace {

struct LastError {
  int Code = 0;
  std::string Text;  // the loader's message; empty means "use Code"
};

thread_local LastError tLastError;

void SetLoaderError() {
  const char* e = dlerror();
  tLastError.Code = 0;
  tLastError.Text = e ? e : "unknown dynamic loader error";
}

// Code page tables. Characters both sets have map to each other; the 1252
// characters without an 850 counterpart (typographic quotes, dashes, the
// euro sign ...) are paired with the 850 box-drawing codes that 1252 lacks,
// in order, so that the conversion is a permutation and a round trip never
// loses a byte.
constexpr unsigned char kAnsiToOem[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
    0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B,
    0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E,
    0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71,
    0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F, 0xB0, 0xB1, 0xB2, 0x9F, 0xB3,
    0xB4, 0xB9, 0xBA, 0xBB, 0xBC, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE,
    0xD5, 0xD9, 0xDA, 0xDB, 0xDC, 0xDF, 0xF2, 0xFE, 0xFF, 0xAD, 0xBD, 0x9C, 0xCF, 0xBE, 0xDD, 0xF5, 0xF9, 0xB8, 0xA6,
    0xAE, 0xAA, 0xF0, 0xA9, 0xEE, 0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA, 0xF7, 0xFB, 0xA7, 0xAF, 0xAC, 0xAB,
    0xF3, 0xA8, 0xB7, 0xB5, 0xB6, 0xC7, 0x8E, 0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3, 0xDE, 0xD6, 0xD7, 0xD8, 0xD1,
    0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E, 0x9D, 0xEB, 0xE9, 0xEA, 0x9A, 0xED, 0xE8, 0xE1, 0x85, 0xA0, 0x83, 0xC6,
    0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B, 0xD0, 0xA4, 0x95, 0xA2, 0x93, 0xE4, 0x94,
    0xF6, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0x98,
};

constexpr std::array<unsigned char, 256> Invert(const unsigned char (&T)[256]) {
  std::array<unsigned char, 256> r{};
  for (int i = 0; i < 256; ++i) r[T[i]] = static_cast<unsigned char>(i);
  return r;
}

constexpr std::array<unsigned char, 256> kOemToAnsi = Invert(kAnsiToOem);

void Split(const std::string& List, std::vector<std::string>& Out) {
  size_t i = 0;
  while (i <= List.size()) {
    size_t j = List.find(':', i);
    if (j == std::string::npos) j = List.size();
    // An empty entry means the current directory to the loader.
    Out.push_back(j == i ? std::string(".") : List.substr(i, j - i));
    i = j + 1;
  }
}

void AddUnique(std::vector<std::string>& Out, std::string Dir) {
  while (Dir.size() > 1 && Dir.back() == '/') Dir.pop_back();
  for (const auto& d : Out)
    if (d == Dir) return;
  Out.push_back(std::move(Dir));
}

// The folders of the loader cache, from `ldconfig -p` ("\tlibx.so (libc6,x86-64) => /path/libx.so").
void CacheFolders(std::vector<std::string>& Out) {
  for (const char* cmd : {"/sbin/ldconfig -p 2>/dev/null", "/usr/sbin/ldconfig -p 2>/dev/null"}) {
    FILE* p = ::popen(cmd, "r");
    if (!p) continue;
    char line[4096];
    bool any = false;
    while (std::fgets(line, sizeof line, p)) {
      const char* arrow = std::strstr(line, "=> ");
      if (!arrow) continue;
      std::string path = arrow + 3;
      while (!path.empty() && (path.back() == '\n' || path.back() == '\r' || path.back() == ' ')) path.pop_back();
      size_t slash = path.rfind('/');
      if (slash == std::string::npos) continue;
      AddUnique(Out, slash == 0 ? "/" : path.substr(0, slash));
      any = true;
    }
    ::pclose(p);
    if (any) return;
  }
}

}  // namespace

HMODULE LoadLibrary(const std::string& FileName) {
  if (FileName.empty()) {
    tLastError = {ENOENT, {}};
    return nullptr;
  }
  dlerror();
  void* h = dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) SetLoaderError();
  return h;
}

void* GetProcAddress(HMODULE Module, const std::string& ProcName) {
  if (!Module) {
    tLastError = {EINVAL, {}};
    return nullptr;
  }
  dlerror();
  void* p = dlsym(Module, ProcName.c_str());
  if (!p) {
    SetLoaderError();
    if (tLastError.Text == "unknown dynamic loader error") tLastError.Text = "symbol " + ProcName + " is null";
  }
  return p;
}

bool FreeLibrary(HMODULE Module) {
  if (!Module) {
    tLastError = {EINVAL, {}};
    return false;
  }
  dlerror();
  if (dlclose(Module) != 0) {
    SetLoaderError();
    return false;
  }
  return true;
}

std::string GetModuleFileName(HMODULE Module) {
  if (!Module) return {};
  struct link_map* map = nullptr;
  if (dlinfo(Module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
  return map->l_name;
}

std::vector<std::string> LibrarySearchPath() {
  std::vector<std::string> out;
  if (const char* env = std::getenv("LD_LIBRARY_PATH"); env && *env) {
    std::vector<std::string> parts;
    Split(env, parts);
    for (auto& p : parts) AddUnique(out, p);
  }
  CacheFolders(out);
  for (const char* d : {"/lib", "/usr/lib", "/lib64", "/usr/lib64"}) AddUnique(out, d);
  for (const char* d : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib/aarch64-linux-gnu",
                        "/usr/lib/aarch64-linux-gnu", "/lib/i386-linux-gnu", "/usr/lib/i386-linux-gnu"})
    if (DirectoryExists(d)) AddUnique(out, d);
  return out;
}

std::string FindLibrary(const std::string& FileName) {
  if (FileName.empty()) return {};
  if (FileName.find('/') != std::string::npos) return FileExists(FileName) ? FileName : std::string();
  for (const auto& dir : LibrarySearchPath()) {
    std::string p = IncludeTrailingPathDelimiter(dir) + FileName;
    if (FileExists(p)) return p;
  }
  return {};
}

std::string GetCurrentDir() {
  std::string buf(256, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) {
      buf.resize(std::strlen(buf.c_str()));
      return buf;
    }
    if (errno != ERANGE || buf.size() > (1u << 20)) {
      tLastError = {errno, {}};
      return {};
    }
    buf.resize(buf.size() * 2);
  }
}

bool SetCurrentDir(const std::string& Dir) {
  if (::chdir(Dir.c_str()) != 0) {
    tLastError = {errno, {}};
    return false;
  }
  return true;
}

namespace {
bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }
}  // namespace

std::string ExtractFilePath(std::string_view FileName) {
  size_t i = FileName.size();
  while (i > 0 && !IsSeparator(FileName[i - 1])) --i;
  return std::string(FileName.substr(0, i));
}

std::string ExtractFileName(std::string_view FileName) {
  size_t i = FileName.size();
  while (i > 0 && !IsSeparator(FileName[i - 1])) --i;
  return std::string(FileName.substr(i));
}

std::string IncludeTrailingPathDelimiter(std::string_view Dir) {
  std::string r(Dir);
  if (r.empty() || r.back() != '/') r += '/';
  return r;
}

bool FileExists(const std::string& FileName) {
  struct stat st;
  return ::stat(FileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& Dir) {
  struct stat st;
  return ::stat(Dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int GetLastError() { return tLastError.Code; }

std::string GetLastErrorText() {
  if (!tLastError.Text.empty()) return tLastError.Text;
  return SysErrorMessage(tLastError.Code);
}

void SetLastError(int Code) { tLastError = {Code, {}}; }

std::string SysErrorMessage(int Code) {
  char buf[256];
  // The GNU strerror_r returns the text, which may or may not be in buf.
  const char* s = strerror_r(Code, buf, sizeof buf);
  return s ? s : "";
}

void Sleep(uint32_t Milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds)); }

unsigned char AnsiToOemChar(unsigned char C) { return kAnsiToOem[C]; }
unsigned char OemToAnsiChar(unsigned char C) { return kOemToAnsi[C]; }

void CharToOemBuff(const char* Source, char* Dest, size_t Length) {
  for (size_t i = 0; i < Length; ++i) Dest[i] = static_cast<char>(kAnsiToOem[static_cast<unsigned char>(Source[i])]);
}

void OemToCharBuff(const char* Source, char* Dest, size_t Length) {
  for (size_t i = 0; i < Length; ++i) Dest[i] = static_cast<char>(kOemToAnsi[static_cast<unsigned char>(Source[i])]);
}

void CharToOemInPlace(std::string& S) { CharToOemBuff(S.data(), S.data(), S.size()); }
void OemToCharInPlace(std::string& S) { OemToCharBuff(S.data(), S.data(), S.size()); }

int RunProgram(const std::vector<std::string>& Args) {
  if (Args.empty()) return -1;
  std::vector<char*> argv;
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace host
