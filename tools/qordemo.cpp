// qordemo: the program behind `./quor demo`. It creates the demo database with qorinit when the
// file is missing, connects to it with a TAsaSession that starts the engine in this process,
// and prints the engine version and the connection information.
//
//   qordemo DATABASE DEMO_SQL LIBRARY_FOLDER [USER [PASSWORD]]
//
// USER and PASSWORD default to those qorinit gives a new database's first user.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "asa/QorAsa.h"
#include "host/System.h"

extern char** environ;

namespace {

// The folder of this program: qorinit is built beside it.
std::string ProgramFolder() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  return host::ExtractFilePath(std::string(buf.data(), static_cast<std::size_t>(n)));
}

// Runs a program with arguments, no shell in between; returns its exit status.
int Run(const std::vector<std::string>& Args) {
  std::vector<char*> argv;
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: qordemo DATABASE DEMO_SQL LIBRARY_FOLDER [USER [PASSWORD]]\n";
    return 2;
  }
  // Absolute: while connecting, the library folder is the current directory.
  const std::string database = std::filesystem::absolute(argv[1]).string();
  const std::string libraryFolder = argv[3];
  const std::string user = argc > 4 ? argv[4] : "dba";
  const std::string password = argc > 5 ? argv[5] : "sql";

  if (!host::FileExists(database)) {
    const std::string init = ProgramFolder() + "qorinit";
    std::cout << "Creating " << database << std::endl;
    // A file name starting with "-" would read as an option.
    const std::string file = database.rfind('-', 0) == 0 ? "./" + database : database;
    if (Run({init, file, "--user", user, "--password", password}) != 0) {
      std::cerr << "qordemo: " << init << " could not create " << database << "\n";
      return 1;
    }
  }

  try {
    qor::TAsaSession session;
    session.SetLibraryPath(libraryFolder);
    session.SetLoginDatabase(database);
    session.SetLoginUser(user);
    session.SetLoginPassword(password);
    session.SetServerType(qor::stWorkgroup);
    session.SetWantExceptions(true);
    session.Open();

    std::string engine, name;
    session.GetConnectionInfo(qor::ciEngineName, engine);
    session.GetConnectionInfo(qor::ciDatabaseName, name);
    std::cout << "Connected with " << qor::szQuorLibraryName << " " << qor::szQuorDBVersion << "\n"
              << "  engine version: " << session.GetLibraryVersion() << "\n"
              << "  engine name:    " << engine << "\n"
              << "  database name:  " << name << "\n"
              << "  database file:  " << database << "\n";
    session.Close();
  } catch (const std::exception& e) {
    std::cerr << "qordemo: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
