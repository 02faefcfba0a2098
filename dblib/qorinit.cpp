/* qorinit: creates a database file of the embedded engine with its first user.
 *
 *   qorinit FILE [--user NAME] [--password PWD] [--iterations N]
 *
 * The user defaults to dba with password sql; both are settings of this tool,
 * not built into the engine. The password is stored only as a salted hash.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dblib/Users.h"

int main(int argc, char **argv) {
  std::string file, user = "dba", password = "sql";
  int iterations = dblib::kDefaultIterations;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char *opt) -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "qorinit: %s needs a value\n", opt);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--user") user = value("--user");
    else if (a == "--password") password = value("--password");
    else if (a == "--iterations") iterations = std::atoi(value("--iterations").c_str());
    else if (a == "-h" || a == "--help") {
      std::printf("usage: qorinit FILE [--user NAME] [--password PWD] [--iterations N]\n");
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "qorinit: unknown option %s\n", a.c_str());
      return 2;
    } else if (file.empty()) file = a;
    else {
      std::fprintf(stderr, "qorinit: only one database file may be given\n");
      return 2;
    }
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: qorinit FILE [--user NAME] [--password PWD] [--iterations N]\n");
    return 2;
  }
  if (iterations < 1000) {
    std::fprintf(stderr, "qorinit: --iterations must be at least 1000\n");
    return 2;
  }
  std::string err = dblib::createDatabase(file, user, password, iterations);
  if (!err.empty()) {
    std::fprintf(stderr, "qorinit: %s\n", err.c_str());
    return 1;
  }
  std::printf("created %s with user %s\n", file.c_str(), user.c_str());
  return 0;
}
