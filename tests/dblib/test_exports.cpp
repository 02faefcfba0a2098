// libdblib7.so shows exactly the 47 entry points: everything else of the
// engine stays inside, so nothing can bind to its internals.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The entry points as the version script lists them.
std::vector<std::string> exportedNames() {
  std::ifstream in(std::string(QOR_SOURCE_DIR) + "/dblib/dblib7.map");
  std::vector<std::string> names;
  std::string line;
  bool global = false;
  while (std::getline(in, line)) {
    if (line.find("global:") != std::string::npos)
      global = true;
    else if (line.find("local:") != std::string::npos)
      global = false;
    else if (global && line.find(';') != std::string::npos) {
      std::istringstream w(line);
      std::string name;
      w >> name;
      name.pop_back();
      names.push_back(name);
    }
  }
  return names;
}

TEST(Exports, TheLibraryShowsTheEntryPointsAndNothingElse) {
  void *lib = dlopen((std::string(QOR_LIB_DIR) + "/libdblib7.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  const std::vector<std::string> names = exportedNames();
  EXPECT_EQ(names.size(), 47u);
  for (const std::string &n : names) EXPECT_NE(dlsym(lib, n.c_str()), nullptr) << n;
  for (const char *inside : {"dbpp_commit_l7", "dbpp_open_l7", "gInterfaceLevel",
                             "_ZN5dblib4failEiRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"})
    EXPECT_EQ(dlsym(lib, inside), nullptr) << inside;
  dlclose(lib);
}

}  // namespace
