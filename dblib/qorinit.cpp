/* qorinit: creates a database file of the embedded engine with its first user.
 *
 *   qorinit FILE [--user NAME] [--password PWD | --password-stdin] [--iterations N]
 *
 * The user defaults to dba with password sql; both are settings of this tool,
 * not built into the engine. The password is stored only as a salted hash.
 * --password-stdin reads it from the first line of standard input, so that it
 * shows neither in the process list nor in a shell's history.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "dblib/Users.h"
#include "dblib/dblib.h"

namespace {

std::string literal(const std::string &text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

/* CREATE DATABASE on a connection to the engine's utility_db, as any program
 * of the library would make one. Returns an empty string or the reason. */
std::string createThroughEngine(const std::string &file, const std::string &user, const std::string &password) {
  SQLCA ca;
  if (!db_init(&ca)) return "the engine cannot start";
  auto message = [&]() {
    char buf[512];
    sqlerror_message(&ca, buf, sizeof buf);
    return std::string(buf);
  };
  std::string err;
  db_string_connect(&ca, "dbn=utility_db;uid=DBA");
  if (ca.sqlcode != 0) {
    err = message();
  } else {
    const std::string sql =
        "CREATE DATABASE " + literal(file) + " DBA USER " + literal(user) + " DBA PASSWORD " + literal(password);
    dbpp_execute_imm(&ca, sql.c_str(), 2);
    if (ca.sqlcode < 0) err = message();
    db_string_disconnect(&ca, nullptr);
  }
  db_fini(&ca);
  return err;
}

}  // namespace

int main(int argc, char **argv) {
  std::string file, user = "dba", password = "sql";
  int iterations = dblib::kDefaultIterations;
  bool ownIterations = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char *opt) -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "qorinit: %s needs a value\n", opt);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--user")
      user = value("--user");
    else if (a == "--password")
      password = value("--password");
    else if (a == "--password-stdin") {
      if (!std::getline(std::cin, password)) {
        std::fprintf(stderr, "qorinit: --password-stdin: no password on standard input\n");
        return 2;
      }
      if (!password.empty() && password.back() == '\r') password.pop_back();
      if (password.empty()) {
        std::fprintf(stderr, "qorinit: --password-stdin: the password is empty\n");
        return 2;
      }
    }
    else if (a == "--iterations") {
      iterations = std::atoi(value("--iterations").c_str());
      ownIterations = true;
    } else if (a == "-h" || a == "--help") {
      std::printf("usage: qorinit FILE [--user NAME] [--password PWD | --password-stdin] [--iterations N]\n");
      return 0;
    } else if (a == "--version") {
      std::printf("qorinit (Quorbase) 1.90\n");
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "qorinit: unknown option %s\n", a.c_str());
      return 2;
    } else if (file.empty())
      file = a;
    else {
      std::fprintf(stderr, "qorinit: only one database file may be given\n");
      return 2;
    }
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: qorinit FILE [--user NAME] [--password PWD | --password-stdin] [--iterations N]\n");
    return 2;
  }
  if (iterations < 1000) {
    std::fprintf(stderr, "qorinit: --iterations must be at least 1000\n");
    return 2;
  }
  // A cost of its own (a cheaper one for tests) is no part of CREATE DATABASE: that
  // goes to the same function the statement ends in.
  std::string err = ownIterations ? dblib::createDatabase(file, user, password, iterations)
                                  : createThroughEngine(file, user, password);
  if (!err.empty()) {
    std::fprintf(stderr, "qorinit: %s\n", err.c_str());
    return 1;
  }
  std::printf("created %s with user %s\n", file.c_str(), user.c_str());
  return 0;
}
