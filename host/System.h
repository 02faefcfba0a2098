// Operating-system services the library relies on: dynamic libraries (the
// host layer's only user of dlopen/dlsym/dlclose),
// the loader's search path, the current directory, the last system error's
// text, a millisecond sleep and the ANSI (Windows-1252) <-> OEM (code page
// 850) conversion, byte for byte in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// An opaque handle of a loaded library; nullptr when loading failed.
using HMODULE = void*;

// Loads a library by file name or path (dlopen, symbols resolved now and kept
// local). A name without '/' is searched on the loader's path. On failure
// returns nullptr and the reason is GetLastErrorText().
HMODULE LoadLibrary(const std::string& FileName);
// nullptr when the symbol is missing (reason in GetLastErrorText()).
void* GetProcAddress(HMODULE Module, const std::string& ProcName);
// Unloads; false (with the reason kept) when the handle is not a library.
bool FreeLibrary(HMODULE Module);
// The path of the file the library was loaded from ("" when unknown).
std::string GetModuleFileName(HMODULE Module);

// The folders the dynamic loader searches, in its order: LD_LIBRARY_PATH,
// the folders of the loader cache (`ldconfig -p`), then /lib, /usr/lib,
// /lib64, /usr/lib64 and the multiarch folders. No duplicates.
std::vector<std::string> LibrarySearchPath();
// The full path of FileName on that search path, or "" when not found.
std::string FindLibrary(const std::string& FileName);

std::string GetCurrentDir();
bool SetCurrentDir(const std::string& Dir);  // false on failure, reason kept
// Folder part of a path with its trailing separator ("/a/b/" of "/a/b/c.so");
// '/', '\' and ':' all separate.
std::string ExtractFilePath(std::string_view FileName);
std::string ExtractFileName(std::string_view FileName);
std::string IncludeTrailingPathDelimiter(std::string_view Dir);
bool FileExists(const std::string& FileName);
bool DirectoryExists(const std::string& Dir);

// The last error of a host call on this thread: the loader's message after a
// failed library call, else the text of errno. GetLastError is its code (0 for
// loader errors without one).
int GetLastError();
std::string GetLastErrorText();
void SetLastError(int Code);
std::string SysErrorMessage(int Code);  // strerror, thread-safe

void Sleep(uint32_t Milliseconds);

// Runs a program (Args[0], a path) with its arguments, no shell in between, and
// waits for it: its exit status, or -1 when it could not start or did not exit.
int RunProgram(const std::vector<std::string>& Args);

// Character set conversion, byte for byte; Source and Dest may be the same.
void CharToOemBuff(const char* Source, char* Dest, size_t Length);
void OemToCharBuff(const char* Source, char* Dest, size_t Length);
void CharToOemInPlace(std::string& S);
void OemToCharInPlace(std::string& S);
unsigned char AnsiToOemChar(unsigned char C);
unsigned char OemToAnsiChar(unsigned char C);

}  // namespace host
