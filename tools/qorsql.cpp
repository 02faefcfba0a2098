// qorsql: the command-line front end.
//
//   qorsql init FILE [-u USER] [--password-stdin | -p PASSWORD]   create a database
//   qorsql DATABASE [-c SQL]... [-f FILE] [-m MODE] ...              run SQL, or a prompt
//
// DATABASE is a database file or a connection string (eng=...;dbn=...;uid=...;pwd=...). The
// password comes from -p, --password-stdin, the connection string or QORSQL_PASSWORD, else a
// prompt without echo on a terminal; there is no built-in one. Exit codes: see TExitCode.
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <editline/readline.h>

#include "host/System.h"
#include "tools/qorsql.h"

namespace {

using namespace qorsql;

// Reads a line from the terminal without echo; false when there is no terminal.
bool PromptHidden(const std::string& Prompt, std::string& Value) {
  // Opening the terminal itself keeps the prompt out of a redirected standard output. Without a
  // controlling terminal the open fails and Value is left as it was.
  FILE* tty = std::fopen("/dev/tty", "r+");
  if (!tty) return false;
  const int fd = fileno(tty);
  termios saved{};
  const bool isTerm = tcgetattr(fd, &saved) == 0;
  if (isTerm) {
    // Only ECHO is cleared in the copy, so line editing such as backspace still works, and saved
    // stays untouched for the way back. TCSAFLUSH also throws away input typed before the switch.
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::fputs(Prompt.c_str(), tty);
  // The stream is open for both directions, and C requires a flush between writing to it and
  // reading from it.
  std::fflush(tty);
  char buf[1024];
  const bool got = std::fgets(buf, sizeof buf, tty) != nullptr;
  // Restored before got is looked at, so end of input cannot leave the terminal without echo. The
  // user's Enter was not shown either, hence the newline written next.
  if (isTerm) tcsetattr(fd, TCSAFLUSH, &saved);
  std::fputs("\n", tty);
  std::fclose(tty);
  if (!got) return false;
  Value = buf;
  while (!Value.empty() && (Value.back() == '\n' || Value.back() == '\r')) Value.pop_back();
  return true;
}

// Takes one line and leaves the rest of standard input for the script that main runs: "secret",
// then "select 1;" gives the password secret and one statement. An empty line counts as an empty
// password; false means nothing could be read.
bool ReadPasswordLine(std::string& Value) {
  if (!std::getline(std::cin, Value)) return false;
  if (!Value.empty() && Value.back() == '\r') Value.pop_back();
  return true;
}

// key=value;... as the engine reads it: keys without regard to case, a value in double quotes
// may hold ";" with "" for a quote.
bool ParseConnectionString(const std::string& Text, std::vector<std::pair<std::string, std::string>>& Pairs) {
  // i stays on the first unread character. For eng=sales;pwd="a;b""c" the loop adds (eng, sales),
  // skips the ";", then adds (pwd, a;b"c).
  std::size_t i = 0;
  while (i < Text.size()) {
    while (i < Text.size() && (Text[i] == ';' || Text[i] == ' ')) ++i;
    if (i >= Text.size()) break;
    const std::size_t eq = Text.find('=', i);
    // A part without "=" spoils the whole string. Pairs may already hold earlier entries by then,
    // so a caller must use it only when the result is true.
    if (eq == std::string::npos) return false;
    std::string key = Text.substr(i, eq - i);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    // Lower case here lets main compare keys with plain ==. The cast matters because tolower is
    // undefined for a negative char.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    i = eq + 1;
    std::string value;
    if (i < Text.size() && Text[i] == '"') {
      ++i;
      for (;;) {
        if (i >= Text.size()) return false;
        if (Text[i] == '"') {
          // Two quotes in a row stand for one and the value goes on; a single one ends it. Running
          // out of text before that closing quote is an error.
          if (i + 1 < Text.size() && Text[i + 1] == '"') {
            value += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += Text[i++];
      }
    } else {
      // An unquoted value ends only at ";" or the end of the text, so it may contain "=" and keeps
      // its spaces.
      const std::size_t end = Text.find(';', i);
      value = Text.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end == std::string::npos ? Text.size() : end;
    }
    Pairs.emplace_back(key, value);
  }
  // Text with nothing but separators yields no pair and counts as unreadable.
  return !Pairs.empty();
}

// The reverse of the quoting in ParseConnectionString, used when main passes unknown keys on. A
// plain value stays bare; a;b becomes "a;b", and a quote inside is doubled so that it does not end
// the value.
std::string QuoteParam(const std::string& Value) {
  if (Value.find_first_of(";\"= ") == std::string::npos) return Value;
  std::string out = "\"";
  for (char c : Value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Empty when HOME is unset or empty; Interactive then neither reads nor writes a history.
std::string HistoryFile() {
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) + "/.qorsql_history" : std::string();
}

// Loops until a command sets QuitRequested or input ends. Failed statements do not change the exit
// code: the result is exOk either way.
int Interactive(TShell& Shell) {
  std::cout << "qorsql " << qor::szQuorDBVersion << ". \".help\" lists the commands; statements end with \";\".\n";
  const std::string history = HistoryFile();
  using_history();
  if (!history.empty()) read_history(history.c_str());
  TShell::TSplitter splitter;
  while (!Shell.QuitRequested) {
    // The prompt shows whether the splitter still holds an unfinished statement. readline
    // allocates the line, so it is copied and freed at once.
    char* raw = readline(splitter.Pending() ? "   ...> " : "qorsql> ");
    if (!raw) break;  // end of input
    std::string line = raw;
    std::free(raw);
    const auto b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    add_history(line.c_str());
    // A leading dot means a command only between statements. Inside an unfinished one the line
    // belongs to the SQL, so a continuation such as ".5 from t" reaches the splitter.
    if (!splitter.Pending() && line[b] == '.') {
      Shell.RunDot(line.substr(b));
      continue;
    }
    for (const std::string& statement : splitter.Add(line)) Shell.RunSql(statement);
  }
  if (!history.empty()) write_history(history.c_str());
  if (!Shell.QuitRequested) std::cout << "\n";
  return exOk;
}

// Gets the password: -p, --password-stdin, the environment, a prompt. False: none to be had.
bool GetPassword(const std::optional<std::string>& Option, bool FromStdin, const std::string& Prompt,
                 std::string& Password) {
  if (Option) {
    Password = *Option;
    return true;
  }
  if (FromStdin) return ReadPasswordLine(Password);
  // A variable that is set but empty still counts as a password, and no prompt follows.
  if (const char* env = std::getenv("QORSQL_PASSWORD")) {
    Password = env;
    return true;
  }
  // The prompt is tried only when standard input is a terminal, so a piped run fails at once
  // instead of waiting for someone to type.
  return isatty(STDIN_FILENO) && PromptHidden(Prompt, Password);
}

int Init(const std::string& File, const std::string& User, const std::optional<std::string>& PasswordOption,
         bool PasswordStdin, const std::string& LibraryPath) {
  if (host::FileExists(File)) {
    std::cerr << "qorsql: " << File << " exists already\n";
    return exConnect;
  }
  std::string password;
  // With one of these sources present GetPassword never gets as far as its prompt, hence the empty
  // prompt text. Only the standard input source can fail, which is why the message names it.
  if (PasswordOption || PasswordStdin || std::getenv("QORSQL_PASSWORD")) {
    if (!GetPassword(PasswordOption, PasswordStdin, "", password)) {
      std::cerr << "qorsql: no password on standard input\n";
      return exUsage;
    }
  } else {
    std::string again;
    // A new password is typed without echo, so it is asked for twice and compared before the
    // database is made.
    if (!isatty(STDIN_FILENO) || !PromptHidden("Password for " + User + ": ", password) ||
        !PromptHidden("Again: ", again)) {
      std::cerr << "qorsql: a password is needed: -p, --password-stdin or QORSQL_PASSWORD\n";
      return exUsage;
    }
    if (again != password) {
      std::cerr << "qorsql: the passwords differ\n";
      return exUsage;
    }
  }
  if (password.empty()) {
    std::cerr << "qorsql: the password must not be empty\n";
    return exUsage;
  }
  // The engine makes it: CREATE DATABASE on a connection to its utility_db, so the
  // password goes through no command line.
  auto literal = [](const std::string& Text) {
    // Doubling single quotes keeps a name or password inside its SQL literal: o'neil becomes
    // 'o''neil'.
    std::string out = "'";
    for (char c : Text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  };
  try {
    qor::TAsaSession session;
    session.SetServerType(qor::stClient);
    if (!LibraryPath.empty()) session.SetLibraryPath(LibraryPath);
    session.SetLoginDatabase("utility_db");
    session.SetLoginUser("DBA");
    session.Open();
    qor::TAsaSQL sql;
    sql.SetSession(&session);
    const bool ok = sql.ExecuteImmediate("CREATE DATABASE " + literal(File) + " DBA USER " + literal(User) +
                                         " DBA PASSWORD " + literal(password));
    std::fill(password.begin(), password.end(), '\0');
    // Failure can arrive as a false result or as an exception; both end in exConnect, with the
    // text taken from the statement or from the exception.
    if (!ok) {
      std::cerr << "qorsql: could not create " << File << ": " << sql.GetLastError() << "\n";
      return exConnect;
    }
    session.Close();
  } catch (const std::exception& e) {
    std::cerr << "qorsql: could not create " << File << ": " << e.what() << "\n";
    return exConnect;
  }
  return exOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"qorsql: runs SQL on a Quorbase database, from the command line, a file or a prompt", "qorsql"};
  app.set_version_flag("--version", std::string("qorsql ") + qor::szQuorDBVersion);
  app.footer(
      "DATABASE is a database file or a connection string such as \"eng=sales;dbn=sales;uid=dba\".\n"
      "The password: -p, --password-stdin, pwd= in the connection string, QORSQL_PASSWORD, or a prompt.\n"
      "Exit codes: 0 success, 1 a statement failed, 2 bad usage, 3 no connection, 4 a file could not be read.\n"
      "At the prompt .help lists the dot commands.");
  // None or one subcommand, so that plain "qorsql DATABASE" is accepted as well as init.
  app.require_subcommand(0, 1);

  std::string target;
  std::vector<std::string> commands;
  std::string mode = "table";
  bool noHeaders = false;
  std::string user = "dba";
  std::optional<std::string> password;
  bool passwordStdin = false;
  bool keepGoing = false;
  bool trace = false;
  std::string libraryPath;
  app.add_option("database", target, "database file or connection string");
  std::vector<std::string> files;
  CLI::Option* commandOption =
      app.add_option("-c,--command", commands, "run SQL or a dot command, then exit (repeatable; in the order given)");
  CLI::Option* fileOption =
      app.add_option("-f,--file", files, "run the statements and dot commands of FILE, then exit (repeatable)");
  app.add_option("-m,--mode", mode, "output: table, csv, json or line")
      ->check(CLI::IsMember({"table", "csv", "json", "line"}));
  app.add_flag("--no-headers", noHeaders, "no column names in table and CSV output");
  app.add_option("-u,--user", user, "user name (default dba)");
  app.add_option("-p,--password", password, "password (visible to other users of this machine; prefer the others)");
  app.add_flag("--password-stdin", passwordStdin, "read the password from the first line of standard input");
  app.add_flag("--keep-going", keepGoing, "go on after a failed statement of -c or -f");
  app.add_flag("--trace", trace, "print every prepare, open, execute and fetch with its time to standard error");
  app.add_option("--library-path", libraryPath, "folder of libdblib7.so (default: found by the loader)");

  CLI::App* init = app.add_subcommand("init", "create a database file with its first user");
  std::string initFile;
  init->add_option("file", initFile, "the database file to create")->required();
  // These options write to the same variables as the main ones, so Init gets the value whether it
  // stands before or after the word init.
  init->add_option("-u,--user", user, "the first user's name (default dba)");
  init->add_option("-p,--password", password, "the first user's password");
  init->add_flag("--password-stdin", passwordStdin, "read the password from the first line of standard input");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help and --version; exit prints their text and returns 0. Its
    // various error codes are all turned into exUsage.
    const int rc = app.exit(e);
    return rc == 0 ? exOk : exUsage;
  }

  if (init->parsed()) return Init(initFile, user, password, passwordStdin, libraryPath);
  if (target.empty()) {
    std::cerr << "qorsql: a database is needed (qorsql --help)\n";
    return exUsage;
  }

  qor::TAsaSession session;
  session.SetServerType(qor::stWorkgroup);
  if (!libraryPath.empty()) session.SetLibraryPath(libraryPath);
  std::optional<std::string> connPassword;
  // Any "=" makes the target a connection string, so a file name containing one has to be given as
  // dbf=NAME.
  if (target.find('=') != std::string::npos) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!ParseConnectionString(target, pairs)) {
      std::cerr << "qorsql: cannot read the connection string\n";
      return exUsage;
    }
    std::string client;
    // uid replaces the user from -u. For eng=s;dbf=/d/a.db;dbn=a the engine is s, the database
    // /d/a.db, and dbn=a joins the other unclaimed keys in client, because dbn fills the login
    // database only while that is empty.
    for (const auto& [key, value] : pairs) {
      if (key == "uid" || key == "userid")
        user = value;
      else if (key == "pwd" || key == "password")
        connPassword = value;
      else if (key == "dbf" || key == "databasefile")
        session.SetLoginDatabase(value);
      else if (key == "eng" || key == "enginename" || key == "servername")
        session.SetLoginEngineName(value);
      else if ((key == "dbn" || key == "databasename") && session.GetLoginDatabase().empty())
        session.SetLoginDatabase(value);
      else
        client += (client.empty() ? "" : ";") + key + "=" + QuoteParam(value);
    }
    session.SetClientParams(client);
  } else {
    session.SetLoginDatabase(target);
  }
  std::string pwd;
  // An explicit -p wins over pwd=. Stored as the option, pwd= in turn comes before
  // --password-stdin and the environment.
  if (!password && connPassword) password = connPassword;
  if (!GetPassword(password, passwordStdin, "Password for " + user + ": ", pwd)) {
    std::cerr << "qorsql: a password is needed: -p, --password-stdin, pwd= or QORSQL_PASSWORD\n";
    return exUsage;
  }
  session.SetLoginUser(user);
  session.SetLoginPassword(pwd);
  // Set before Open so that connecting can be traced too. The lines go to standard error, apart
  // from the query results on standard output.
  if (trace) {
    session.SetTrace(true);
    session.OnDebugMessage = [](host::TObject*, const std::string& Line) { std::cerr << "trace: " << Line << "\n"; };
  }
  // The shell's events (server messages) must be set before connecting registers them.
  TShell shell(session, std::cout, std::cerr);
  try {
    session.Open();
  } catch (const std::exception& e) {
    std::cerr << "qorsql: " << e.what() << "\n";
    return exConnect;
  }

  // Dereferenced without a test because IsMember has already refused other names. A mode added to
  // that list must be known to ModeFromName as well.
  shell.Mode = *ModeFromName(mode);
  shell.Headers = !noHeaders;
  shell.ProgressBars = isatty(STDERR_FILENO);
  int rc = exOk;
  if (!commands.empty() || !files.empty()) {
    shell.Interactive = keepGoing;
    // -c and -f run in the order they were given.
    std::size_t nextCommand = 0, nextFile = 0;
    // Each list has its own index, and the parse order says which one to advance: -c A -f F -c B
    // runs A, F, B.
    for (CLI::Option* option : app.parse_order()) {
      // With --keep-going a later success does not reset rc, so the exit code is that of the last
      // failure.
      if (shell.QuitRequested || (rc != exOk && !keepGoing)) break;
      if (option == commandOption && nextCommand < commands.size()) {
        std::istringstream in(commands[nextCommand++]);
        if (!shell.RunScript(in, "-c")) rc = exSqlError;
      } else if (option == fileOption && nextFile < files.size()) {
        const std::string& file = files[nextFile++];
        std::ifstream in(file);
        if (!in) {
          std::cerr << "qorsql: cannot open " << file << "\n";
          rc = exInput;
        } else if (!shell.RunScript(in, file)) {
          rc = exSqlError;
        }
      }
    }
  } else if (isatty(STDIN_FILENO) && !passwordStdin) {
    shell.Interactive = true;
    rc = Interactive(shell);
  } else {
    // Reached for piped input, and also on a terminal with --password-stdin, where the lines after
    // the password are the script.
    if (!shell.RunScript(std::cin, "-")) rc = exSqlError;
  }
  try {
    session.Close();
  } catch (const std::exception& e) {
    std::cerr << "qorsql: " << e.what() << "\n";
    // A failed close changes the exit code only if nothing failed earlier, so the first cause is
    // not hidden.
    if (rc == exOk) rc = exSqlError;
  }
  return rc;
}
