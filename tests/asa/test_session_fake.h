// Test access to the recording DBLIB: loads a variant the way the driver will (same file, so
// the same module), resolves its control functions, and builds sessions that load it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "asa/AsaSession.h"
#include "host/System.h"
#include "tests/fakedblib/fakedblib.h"

namespace qor::testing {

class FakeDblib {
 public:
  // Variant: "fakedblib", "fakedblib_noversion", "fakedblib_noping", "fakedblib_nolocate",
  // "fakedblib_nocommit". The module stays loaded for the whole test program, so its state
  // survives the driver unloading it; Reset forgets it.
  explicit FakeDblib(const std::string& Variant = "fakedblib") : FileName("lib" + Variant + ".so") {
    static std::map<std::string, host::HMODULE> loaded;
    host::HMODULE& module = loaded[FileName];
    if (!module) module = host::LoadLibrary(std::string(QOR_FAKE_LIB_DIR) + "/" + FileName);
    if (!module) throw std::runtime_error("cannot load " + FileName + ": " + host::GetLastErrorText());
    Bind(module, "fake_reset", ResetFn);
    Bind(module, "fake_log", LogFn);
    Bind(module, "fake_call_count", CountFn);
    Bind(module, "fake_call_sqlca", SqlcaFn);
    Bind(module, "fake_push", PushFn);
    Bind(module, "fake_add_server", AddServerFn);
    Bind(module, "fake_add_backup_file", AddFileFn);
    Bind(module, "fake_set_page_size", PageSizeFn);
    Bind(module, "fake_set_page_length", PageLengthFn);
    Bind(module, "fake_backup_page", PageFn);
    Bind(module, "fake_fire", FireFn);
    Bind(module, "fake_sqlda_live", LiveFn);
    Bind(module, "fake_option", OptionFn);
    ResetFn();
  }

  const std::string FileName;

  void Reset() { ResetFn(); }
  std::string Log() const { return LogFn(); }
  int Mark() const { return CountFn(); }
  SQLCA* CallSqlca(int Index) const { return SqlcaFn(Index); }
  // Calls from index From on, one line each.
  std::vector<std::string> Since(int From = 0) const {
    std::vector<std::string> lines;
    std::istringstream in(Log());
    std::string line;
    for (int i = 0; std::getline(in, line); ++i)
      if (i >= From) lines.push_back(line);
    return lines;
  }
  // Calls from From on whose text starts with one of the prefixes.
  std::vector<std::string> Calls(std::initializer_list<const char*> Prefixes, int From = 0) const {
    std::vector<std::string> out;
    for (const std::string& line : Since(From))
      for (const char* p : Prefixes)
        if (line.rfind(p, 0) == 0) {
          out.push_back(line);
          break;
        }
    return out;
  }
  int Count(const std::string& Line, int From = 0) const {
    int n = 0;
    for (const std::string& l : Since(From)) n += l == Line;
    return n;
  }
  void Push(const char* Key, int Code, int Count = 0, int Ret = 0, const char* Text = nullptr,
            const char* State = nullptr) {
    PushFn(Key, Code, Count, Ret, Text, State);
  }
  void AddServer(const char* Name, const char* Address, int Port) { AddServerFn(Name, Address, Port); }
  void AddBackupFile(int File, const char* Name, int Pages) { AddFileFn(File, Name, Pages); }
  void SetPageSize(int Size) { PageSizeFn(Size); }
  void SetPageLength(int Length) { PageLengthFn(Length); }
  std::string Page(int File, int PageNo) const {
    unsigned char buf[4096];
    int n = PageFn(File, PageNo, buf, sizeof buf);
    return std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
  }
  int Fire(int Kind, int Type = 0, int Code = 0, const char* Text = nullptr, SQLCA* Ca = nullptr) {
    return FireFn(Ca, Kind, Type, Code, Text);
  }
  int LiveSqldas() const { return LiveFn(); }
  std::string Option(const char* Name) const { return OptionFn(Name); }

  // A session that loads this variant from the test doubles' folder.
  std::unique_ptr<TAsaSession> NewSession(host::TComponent* Owner = nullptr) const {
    auto s = std::make_unique<TAsaSession>(Owner);
    s->SetLibraryFile(FileName);
    s->SetLibraryPath(QOR_FAKE_LIB_DIR);
    return s;
  }

 private:
  template <class F>
  static void Bind(host::HMODULE Module, const char* Name, F& Fn) {
    Fn = reinterpret_cast<F>(host::GetProcAddress(Module, Name));
    if (!Fn) throw std::runtime_error(std::string("missing ") + Name);
  }
  void (*ResetFn)() = nullptr;
  const char* (*LogFn)() = nullptr;
  int (*CountFn)() = nullptr;
  SQLCA* (*SqlcaFn)(int) = nullptr;
  void (*PushFn)(const char*, int, int, int, const char*, const char*) = nullptr;
  void (*AddServerFn)(const char*, const char*, int) = nullptr;
  void (*AddFileFn)(int, const char*, int) = nullptr;
  void (*PageSizeFn)(int) = nullptr;
  void (*PageLengthFn)(int) = nullptr;
  int (*PageFn)(int, int, unsigned char*, int) = nullptr;
  int (*FireFn)(SQLCA*, int, int, int, const char*) = nullptr;
  int (*LiveFn)() = nullptr;
  const char* (*OptionFn)(const char*) = nullptr;
};

using Lines = std::vector<std::string>;

}  // namespace qor::testing
