// qorsql's shell: statements split from lines (a BEGIN ... END batch is one statement), run on
// the session through TAsaSQL, and the dot commands in the habits of the sqlite3 shell.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/QorMessages.h"
#include "host/DateTime.h"
#include "tools/qorsql.h"

namespace qorsql {

namespace {

std::string Upper(std::string S) {
  // The cast to unsigned char matters: toupper is undefined for the negative values that bytes
  // above 127 have where char is signed.
  for (char& c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

std::string Trim(const std::string& S) {
  const auto b = S.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return S.substr(b, S.find_last_not_of(" \t\r\n") - b + 1);
}

// The first word of a statement, past blanks, comments and opening parentheses.
std::string FirstWord(const std::string& Sql) {
  std::size_t i = 0;
  for (;;) {
    while (i < Sql.size() && (std::isspace(static_cast<unsigned char>(Sql[i])) || Sql[i] == '(')) ++i;
    if (Sql.compare(i, 2, "--") == 0) {
      i = Sql.find('\n', i);
      if (i == std::string::npos) return {};
    } else if (Sql.compare(i, 2, "/*") == 0) {
      i = Sql.find("*/", i + 2);
      if (i == std::string::npos) return {};
      i += 2;
    } else {
      break;
    }
  }
  std::size_t e = i;
  while (e < Sql.size() && (std::isalnum(static_cast<unsigned char>(Sql[e])) || Sql[e] == '_')) ++e;
  return Upper(Sql.substr(i, e - i));
}

// "name" with embedded quotes doubled: a table or column name taken from the user or the
// catalogue goes into SQL only this way.
std::string QuoteIdentifier(const std::string& Name) {
  // The doubling keeps a quote in the name from ending the identifier early: a"b becomes "a""b".
  std::string out = "\"";
  for (char c : Name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// A procedure name as .call accepts it: [owner.]name of letters, digits and underscores.
bool PlainProcedureName(const std::string& Name) {
  // DotCall puts the name into the CALL text unquoted, so this check is what keeps other SQL out
  // of it.
  if (Name.empty() || Name.size() > 257) return false;
  int dots = 0;
  // True while a part of the name still lacks its first character. It refuses a leading digit, an
  // empty part such as ".p", and, through the final return, a name that ends in a dot.
  bool lead = true;
  for (char c : Name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '.') {
      if (lead || ++dots > 1) return false;
      lead = true;
      continue;
    }
    if (lead && std::isdigit(u)) return false;
    if (!std::isalnum(u) && c != '_') return false;
    lead = false;
  }
  return !lead;
}

std::string DomainText(int Domain, int Width, int Scale) {
  // The numbers are domain_id values of the catalogue. An unlisted one gives an empty string,
  // which DotCall takes as a type it cannot declare a variable with.
  switch (Domain) {
    case 1: return "SMALLINT";
    case 2: return "INTEGER";
    case 3: return "NUMERIC(" + std::to_string(Width) + "," + std::to_string(Scale) + ")";
    case 4: return "FLOAT";
    case 5: return "DATE";
    case 7: return "CHAR(" + std::to_string(Width) + ")";
    case 8: return "VARCHAR(" + std::to_string(Width) + ")";
    case 9: return "LONG VARCHAR";
    case 10: return "BINARY(" + std::to_string(Width) + ")";
    case 11: return "LONG BINARY";
    case 12: return "TIMESTAMP";
    case 13: return "TIME";
    case 18: return "TINYINT";
    case 19: return "DOUBLE";
    case 20: return "BIGINT";
    case 21: return "UNSIGNED INT";
    case 23: return "BIT";
    default: return "";
  }
}

// A CALL of a procedure that returns no result set: the open ran it to its end (DBLIB answered
// 105, "procedure complete") on a cursor without columns, or, with a DBLIB that closes such a
// cursor, the first fetch finds none. The work is done; there is nothing to show.
bool NoResultSet(qor::TAsaSQL& Sql) {
  const int32_t code = Sql.GetLastErrorCode();
  // Must be asked before the plain test for a negative code, because SQLE_CURSOR_NOT_OPEN counts
  // as success here when there are no columns. Any other negative code stays an error for the
  // caller.
  return Sql.GetFieldCount() == 0 && (code >= 0 || code == qor::SQLE_CURSOR_NOT_OPEN);
}

// Why a CSV field cannot go into a column of the catalogue's domain, or null when it can. Text
// bound to a typed column would otherwise be turned into a number or date by rules that never
// refuse, or stored as it is: checked here, so that a bad line is named instead.
std::string FieldProblem(const std::string& Field, int Domain, int Width) {
  // Typed columns are judged without surrounding blanks; CHAR and VARCHAR use the field as it is,
  // since its blanks are stored too. An empty result means the field fits, and DotImport passes no
  // empty field in.
  const std::string t = Trim(Field);
  switch (Domain) {
    case 1:
    case 2:
    case 18:
    case 20:
    case 21:
    case 23: {  // integers and BIT
      // A sign is skipped only when something follows it, so "-5" is checked from the 5 while "-"
      // alone fails as a non-digit.
      std::size_t i = (t.size() > 1 && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
      if (i >= t.size()) return "is not a whole number";
      for (; i < t.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return "is not a whole number";
      return {};
    }
    case 3:
    case 4:
    case 19: {  // NUMERIC, FLOAT, DOUBLE
      char* end = nullptr;
      const double d = std::strtod(t.c_str(), &end);
      // strtod reads as far as it can, so anything left at end, as in "12abc", is refused. The
      // finite test turns away "inf", "nan" and overflow such as "1e999"; the empty test is needed
      // because strtod leaves end on the terminator there.
      if (t.empty() || *end != 0 || !std::isfinite(d)) return "is not a number";
      return {};
    }
    case 5:
    case 12: {  // DATE, TIMESTAMP
      host::TDateTime v;
      return host::TryStrToDateTime(t, v) ? std::string() : "is not a date";
    }
    case 13:  // TIME
      // StrToTime tells a bad time by throwing; the exception becomes the same kind of message as
      // the other cases.
      try {
        (void)host::StrToTime(t);
        return {};
      } catch (const std::exception&) {
        return "is not a time";
      }
    case 7:
    case 8:  // CHAR, VARCHAR: the engine would cut a longer value
      if (Width > 0 && Field.size() > static_cast<std::size_t>(Width))
        return "is longer than the column's " + std::to_string(Width) + " characters";
      return {};
    default: return {};
  }
}

// RunDot's message for an unknown command points here, so a new command needs its line in this
// text.
const char* kHelp =
    "SQL statements end with \";\" (a BEGIN ... END batch ends with \"END;\") or with a line \"go\".\n"
    ".backup FOLDER          back up the database into FOLDER, with a progress bar\n"
    ".call PROC [ARG ...]    call a procedure; show its output parameters and every result set\n"
    ".headers on|off         column names in table and CSV output\n"
    ".help                   this text\n"
    ".import FILE TABLE      load CSV rows into TABLE in one transaction (all or none)\n"
    ".locate                 list the database servers that answer\n"
    ".mode table|csv|json|line  how result sets are printed\n"
    ".procedures [PATTERN]   list procedures (PATTERN as in LIKE)\n"
    ".quit, .exit            leave\n"
    ".read FILE              run the statements and dot commands of FILE\n"
    ".schema [TABLE]         the definition of TABLE, or of every table, view and procedure\n"
    ".tables [PATTERN]       list tables and views (PATTERN as in LIKE)\n"
    ".timer on|off           show the time each statement takes\n";

}  // namespace

std::vector<std::string> SplitWords(const std::string& Line) {
  // Quotes count only at the start of a word: a"b c" gives the words a"b and c". A quoted pair
  // with nothing inside gives an empty word, which lets a caller pass an empty argument, and a
  // missing closing quote takes the rest of the line.
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < Line.size()) {
    while (i < Line.size() && std::isspace(static_cast<unsigned char>(Line[i]))) ++i;
    if (i >= Line.size()) break;
    std::string w;
    if (Line[i] == '"' || Line[i] == '\'') {
      const char q = Line[i++];
      while (i < Line.size()) {
        if (Line[i] == q) {
          // A doubled quote inside quotes is one character of the word, so 'it''s' gives it's.
          if (i + 1 < Line.size() && Line[i + 1] == q) {
            w += q;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        w += Line[i++];
      }
    } else {
      while (i < Line.size() && !std::isspace(static_cast<unsigned char>(Line[i]))) w += Line[i++];
    }
    words.push_back(std::move(w));
  }
  return words;
}

// ---- statement splitting ----

std::vector<std::string> TShell::TSplitter::Add(const std::string& Line) {
  std::vector<std::string> done;
  // Tested before the line is scanned, so the word never reaches the statement. It ends the text
  // even with a block still open, hence the reset of Depth; inside a string or block comment it is
  // plain content.
  if (!Quote && !InComment && Upper(Trim(Line)) == "GO") {
    if (!Trim(Text).empty()) done.push_back(Text);
    Text.clear();
    Depth = 0;
    LastWord.clear();
    return done;
  }
  // getline has removed the line break. Putting it back ends a word at the end of the line and
  // keeps words of neighbouring lines apart.
  const std::string line = Line + "\n";
  std::string word;
  // A BEGIN or END is judged by the word after it: BEGIN TRANSACTION opens no block, END IF
  // (and LOOP, WHILE, FOR) closes none that was counted.
  auto finishWord = [&] {
    if (word.empty()) return;
    const std::string w = Upper(word);
    word.clear();
    // The depth lags one word behind. In "BEGIN SELECT 1; END;" it rises to 1 at SELECT, so the
    // first semicolon completes nothing; at the second one settle counts the END, the depth is 0
    // and the batch is whole.
    if (LastWord == "BEGIN" && w != "TRAN" && w != "TRANSACTION") ++Depth;
    if (LastWord == "END" && w != "IF" && w != "LOOP" && w != "WHILE" && w != "FOR" && Depth > 0) --Depth;
    // CASE opens a level of its own because it too is closed by END. In END CASE the line above
    // has already closed that level, so the word must not open another.
    if (w == "CASE" && LastWord != "END") ++Depth;
    LastWord = w;
  };
  auto settle = [&] {
    // A pending BEGIN at a ";" is SQLite's BEGIN (a transaction); a pending END closes.
    if (LastWord == "END" && Depth > 0) --Depth;
    // Without this, an END just closed would be counted a second time by the first word of what
    // follows, and a BEGIN that stood alone would open a block there.
    LastWord.clear();
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    Text += c;
    if (InComment) {
      // Both characters of the closing mark are consumed together, so its slash cannot be read as
      // the start of something else.
      if (c == '*' && i + 1 < line.size() && line[i + 1] == '/') {
        Text += '/';
        ++i;
        InComment = false;
      }
      continue;
    }
    if (Quote) {
      // The kind of quote is compared, so an apostrophe inside "..." does not end it. The state is
      // a member, which lets a string run over several lines.
      if (c == Quote) Quote = 0;  // a doubled quote closes and reopens: same outcome
      continue;
    }
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += c;
      continue;
    }
    // Any character that is not part of a word ends the one before it, so the depth is up to date
    // before a semicolon is judged.
    finishWord();
    if (c == '\'' || c == '"') {
      Quote = c;
    } else if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') {
      // The rest of the line is a comment: left out, so that nothing appended to the text
      // later can end up inside it.
      Text.back() = '\n';
      break;
    } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
      Text += '*';
      ++i;
      InComment = true;
    } else if (c == ';') {
      settle();
      if (Depth == 0) {
        // The semicolon stays in the statement and RunSql removes it. A semicolon with nothing
        // before it is dropped.
        if (!Trim(Text.substr(0, Text.size() - 1)).empty()) done.push_back(Text);
        // Scanning goes on with an empty text, so one line can complete several statements:
        // "select 1; select 2;" returns two.
        Text.clear();
      }
    }
  }
  finishWord();
  return done;
}

// Hands over the unfinished text and resets all state, an open quote or comment included, so the
// splitter can start afresh. Blank text comes back as an empty string.
std::string TShell::TSplitter::Rest() {
  std::string rest = Trim(Text).empty() ? std::string() : Text;
  Text.clear();
  Depth = 0;
  Quote = 0;
  InComment = false;
  LastWord.clear();
  return rest;
}

// Blank leftovers, such as the line break after a semicolon, do not count. RunScript depends on
// that to recognise a dot command on the next line.
bool TShell::TSplitter::Pending() const { return !Trim(Text).empty() || Quote || InComment; }

// ---- the shell ----

TShell::TShell(qor::TAsaSession& ASession, std::ostream& AOut, std::ostream& AErr)
    : Session(ASession), Out(AOut), Err(AErr) {
  // Server messages (MESSAGE ... TO CLIENT) go to standard error, so result output stays
  // clean for a program reading it.
  Session.OnServerMessage = [this](host::TObject*, qor::TServerMessageType, int32_t, const std::string& Msg) {
    // Ends a bar that is still being drawn, so the message gets a line of its own.
    EndProgress();
    Err << "message: " << Msg << "\n";
  };
}

// The handler captures this shell, so it must not outlive it. The session is held by reference and
// has to exist until here.
TShell::~TShell() { Session.OnServerMessage = nullptr; }

// Returning false on every call lets callers write "return Report(...)" to print and fail in one
// step.
bool TShell::Report(const std::string& What) {
  EndProgress();
  Err << "qorsql: " << What << "\n";
  Err.flush();
  return false;
}

bool TShell::ReportException(const std::exception& E) { return Report(E.what()); }

void TShell::Progress(const std::string& Label, int64_t Done, int64_t Total) {
  if (!ProgressBars) return;
  const int width = 30;
  // A total of zero or less is replaced by 1 to avoid dividing by zero.
  const int64_t total = Total > 0 ? Total : 1;
  // Whole-number arithmetic, capped at the full width: 500 of 2000 gives 30 * 500 / 2000 = 7 marks
  // and 25 percent. The cap matters when more is reported done than the total.
  const int filled = static_cast<int>(std::min<int64_t>(width, width * Done / total));
  const int percent = static_cast<int>(std::min<int64_t>(100, 100 * Done / total));
  // The carriage return without a line feed makes the next call draw over this one; EndProgress
  // supplies the line feed.
  Err << "\r" << Label << " [" << std::string(filled, '#') << std::string(width - filled, ' ') << "] " << percent << "%"
      << std::flush;
  ProgressShown = true;
}

void TShell::EndProgress() {
  if (!ProgressShown) return;
  Err << "\n" << std::flush;
  ProgressShown = false;
}

// Prints the result set the cursor is on and leaves the statement open for the caller. Next
// returning false ends the loop whatever the reason, so callers that must tell a failed fetch from
// the end look at the error code afterwards, as RunQuery does.
void TShell::PrintResult(qor::TAsaSQL& Sql, bool FirstRow) {
  std::vector<std::string> names;
  std::vector<TCellKind> kinds;
  std::vector<qor::TQuorFieldTypes> types;
  const int32_t n = Sql.GetFieldCount();
  for (int32_t c = 0; c < n; ++c) {
    names.push_back(Sql.GetFieldName(c));
    // The types are read once, before the rows, and reused for each cell.
    types.push_back(Sql.GetFieldType(host::Variant(c)));
    kinds.push_back(KindOf(types.back()));
  }
  TPrinter printer(Out, Mode, Headers);
  printer.Begin(names, kinds);
  // FirstRow: the cursor stands on the first row (false for an empty result).
  for (bool row = FirstRow; row; row = Sql.Next()) {
    std::vector<TCell> cells;
    for (int32_t c = 0; c < n; ++c) cells.push_back(CellOf(Sql, c, types[static_cast<std::size_t>(c)]));
    printer.Row(cells);
  }
  // Runs for an empty result too, so headers, the row count or the closing bracket still appear.
  printer.End();
}

bool TShell::RunQuery(qor::TAsaSQL& Sql, const std::string& Text) {
  const bool first = Sql.OpenRead(Text, {});
  // Comes before the error test, because a procedure without a result set may leave a negative
  // code that is no failure.
  if (NoResultSet(Sql)) return true;
  if (Sql.GetLastErrorCode() < 0) return Report(Sql.GetLastError());
  PrintResult(Sql, first);
  // Catches an error met while fetching; the rows before it have already been handed to the
  // printer.
  if (Sql.GetLastErrorCode() < 0) return Report(Sql.GetLastError());
  // Further result sets of a procedure: Resume is false both for an empty one (the call is
  // still in the procedure) and when there is none left.
  while (Sql.GetStillInProc()) {
    const bool row = Sql.Resume();
    if (Sql.GetLastErrorCode() < 0) return Report(Sql.GetLastError());
    // Only a false answer together with having left the procedure means there are no more sets. A
    // false answer while still inside it is an empty set and gets printed.
    if (!row && !Sql.GetStillInProc()) break;
    Out << "\n";
    PrintResult(Sql, row);
  }
  Sql.Close();
  return true;
}

bool TShell::RunSql(const std::string& Input) {
  std::string text = Trim(Input);
  // Takes off one closing semicolon, so the END; of a batch becomes END. What is left empty counts
  // as success, which lets blank input pass without a message.
  if (!text.empty() && text.back() == ';') text = Trim(text.substr(0, text.size() - 1));
  if (text.empty()) return true;
  const auto start = std::chrono::steady_clock::now();
  bool ok = true;
  try {
    qor::TAsaSQL sql;
    sql.SetSession(&Session);
    const std::string first = FirstWord(text);
    // These four can return rows and go through a cursor; the choice rests on the first word
    // alone, after comments and parentheses.
    if (first == "SELECT" || first == "WITH" || first == "CALL" || first == "VALUES") {
      ok = RunQuery(sql, text);
    } else {
      // DML goes through Execute, which keeps the count of rows it touched (the automatic
      // commit after it clears the SQLCA's); anything else, batches included, runs immediately.
      const bool dml = first == "INSERT" || first == "UPDATE" || first == "DELETE" || first == "MERGE";
      ok = dml ? sql.Execute(text, {}) : sql.ExecuteImmediate(text);
      if (!ok) {
        Report(sql.GetLastError());
      } else if (dml && (Mode == TMode::Table || Mode == TMode::Line)) {
        // Shown in table and line mode alone, so that CSV and JSON output holds no extra sentence
        // a program would stumble over.
        const int32_t n = sql.GetRowsProcessed();
        Out << "(" << n << (n == 1 ? " row" : " rows") << " affected)\n";
      }
    }
  } catch (const std::exception& e) {
    // An exception ends as an ordinary failure with its text on Err, so the loop in RunScript goes
    // on or stops by one rule.
    ok = ReportException(e);
  }
  // Measured for failed statements as well; the time includes fetching and printing the rows.
  if (Timer) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char buf[64];
    std::snprintf(buf, sizeof buf, "Time: %.3f ms\n", ms);
    Out << buf;
  }
  Out.flush();
  return ok;
}

bool TShell::RunScript(std::istream& In, const std::string& Name) {
  (void)Name;
  // Local to the run, so a script started by .read begins with no half-finished statement of the
  // one that called it.
  TSplitter splitter;
  std::string line;
  bool ok = true;
  while (!QuitRequested && std::getline(In, line)) {
    // A line starting with a dot is a command only when no statement is open; within one it is
    // SQL, such as a number written .5 on a line of its own. Blanks before the dot are allowed.
    if (!splitter.Pending() && !Trim(line).empty() && Trim(line)[0] == '.') {
      if (!RunDot(Trim(line))) {
        ok = false;
        // Leaves at once, so later statements, even those completed by the same line, are not run.
        // An interactive run goes on but still returns false at the end.
        if (!Interactive) return false;
      }
      continue;
    }
    for (const std::string& statement : splitter.Add(line)) {
      if (!RunSql(statement)) {
        ok = false;
        if (!Interactive) return false;
      }
      if (QuitRequested) break;
    }
  }
  // The last statement of a script may lack its semicolon; it is run here unless .quit came first.
  const std::string rest = splitter.Rest();
  if (!QuitRequested && !rest.empty() && !RunSql(rest)) ok = false;
  return ok;
}

// ---- dot commands ----

bool TShell::RunDot(const std::string& Line) {
  std::vector<std::string> words = SplitWords(Line);
  if (words.empty()) return true;
  const std::string cmd = words[0];
  std::vector<std::string> args(words.begin() + 1, words.end());
  // Shared by .headers and .timer: takes exactly one word, "on" or "off" in lower case, and leaves
  // the flag as it was on anything else.
  auto onOff = [&](bool& Flag) {
    if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) return Report("usage: " + cmd + " on|off");
    Flag = args[0] == "on";
    return true;
  };
  try {
    if (cmd == ".quit" || cmd == ".exit") {
      // Just sets the flag; RunScript looks at it before reading the next line, so nested scripts
      // end one after the other.
      QuitRequested = true;
      return true;
    }
    if (cmd == ".help") {
      Out << kHelp;
      return true;
    }
    if (cmd == ".mode") {
      if (args.empty()) {
        Out << ModeName(Mode) << "\n";
        return true;
      }
      auto m = ModeFromName(args[0]);
      if (!m || args.size() > 1) return Report("usage: .mode table|csv|json|line");
      Mode = *m;
      return true;
    }
    if (cmd == ".headers") return onOff(Headers);
    if (cmd == ".timer") return onOff(Timer);
    if (cmd == ".tables") return DotTables(args);
    if (cmd == ".procedures") return DotProcedures(args);
    if (cmd == ".schema") return DotSchema(args);
    if (cmd == ".import") return DotImport(args);
    if (cmd == ".read") return DotRead(args);
    if (cmd == ".call") {
      // DotCall gets the untouched rest of the line and splits it itself, so quoted arguments keep
      // their blanks.
      const std::size_t at = Line.find(".call");
      return DotCall(Trim(Line.substr(at + 5)));
    }
    if (cmd == ".backup") return DotBackup(args);
    if (cmd == ".locate") return DotLocate(args);
  } catch (const std::exception& e) {
    // One place for exceptions of all the commands; a command needs its own handler only when it
    // has something to undo, as .import and .backup do.
    return ReportException(e);
  }
  return Report("unknown command " + cmd + " (.help lists them)");
}

bool TShell::DotTables(const std::vector<std::string>& Args) {
  // Without an argument the pattern is "%", which matches every name. It travels as a host
  // variable, so quotes in it need no care.
  if (Args.size() > 1) return Report("usage: .tables [PATTERN]");
  qor::TAsaSQL sql;
  sql.SetSession(&Session);
  const bool first =
      sql.OpenRead("select table_name from sys.systable where table_name like :p and creator <> 0 order by table_name",
                   {host::Variant(Args.empty() ? std::string("%") : Args[0])});
  // Tested before printing, so a failed query shows the error and not an empty result.
  if (sql.GetLastErrorCode() < 0) return Report(sql.GetLastError());
  PrintResult(sql, first);
  return true;
}

bool TShell::DotProcedures(const std::vector<std::string>& Args) {
  if (Args.size() > 1) return Report("usage: .procedures [PATTERN]");
  qor::TAsaSQL sql;
  sql.SetSession(&Session);
  const bool first = sql.OpenRead("select proc_name from sys.sysprocedure where proc_name like :p order by proc_name",
                                  {host::Variant(Args.empty() ? std::string("%") : Args[0])});
  if (sql.GetLastErrorCode() < 0) return Report(sql.GetLastError());
  PrintResult(sql, first);
  return true;
}

bool TShell::DotSchema(const std::vector<std::string>& Args) {
  if (Args.size() > 1) return Report("usage: .schema [TABLE]");
  struct TTable {
    int64_t Id;
    std::string Name, Type, ViewDef;
  };
  // The whole list is read and the cursor closed first, because the same statement object then
  // runs one column query per table.
  std::vector<TTable> tables;
  qor::TAsaSQL sql;
  sql.SetSession(&Session);
  for (bool row = sql.OpenRead("select table_id, table_name, table_type, view_def from sys.systable"
                               " where table_name like :p and creator <> 0 order by table_name",
                               {host::Variant(Args.empty() ? std::string("%") : Args[0])});
       row; row = sql.Next())
    tables.push_back(
        {host::VarToInt(sql.GetFieldValue(host::Variant(0))), host::VarToStr(sql.GetFieldValue(host::Variant(1))),
         host::VarToStr(sql.GetFieldValue(host::Variant(2))), host::VarToStr(sql.GetFieldValue(host::Variant(3)))});
  if (sql.GetLastErrorCode() < 0) return Report(sql.GetLastError());
  sql.Close();
  // An empty list is an error only when a name was asked for; a database without tables simply
  // prints none. The argument is matched with LIKE, so "ord%" shows several tables.
  if (!Args.empty() && tables.empty()) return Report("no table or view " + Args[0]);
  for (const TTable& t : tables) {
    if (t.Type == "VIEW") {
      // A view is printed from its stored text, while a table has to be put together from its
      // columns.
      Out << t.ViewDef << ";\n";
      continue;
    }
    std::vector<std::string> columns, keys;
    for (bool row = sql.OpenRead("select column_name, domain_id, width, scale, nulls, pkey from sys.syscolumn"
                                 " where table_id = :t order by column_id",
                                 {host::Variant(static_cast<int32_t>(t.Id))});
         row; row = sql.Next()) {
      const std::string name = host::VarToStr(sql.GetFieldValue(host::Variant(0)));
      std::string c = "  " + QuoteIdentifier(name) + " " +
                      DomainText(host::VarToInt(sql.GetFieldValue(host::Variant(1))),
                                 host::VarToInt(sql.GetFieldValue(host::Variant(2))),
                                 host::VarToInt(sql.GetFieldValue(host::Variant(3))));
      if (host::VarToStr(sql.GetFieldValue(host::Variant(4))) == "N") c += " NOT NULL";
      // Key columns are gathered in column order while the lines are built, and become one clause
      // after the loop.
      if (host::VarToStr(sql.GetFieldValue(host::Variant(5))) == "Y") keys.push_back(QuoteIdentifier(name));
      columns.push_back(c);
    }
    if (sql.GetLastErrorCode() < 0) return Report(sql.GetLastError());
    sql.Close();
    if (!keys.empty()) {
      std::string k = "  PRIMARY KEY (";
      for (std::size_t i = 0; i < keys.size(); ++i) k += (i ? ", " : "") + keys[i];
      // Added as one more entry of the list, so the comma rule below covers it: every line but the
      // last gets one.
      columns.push_back(k + ")");
    }
    Out << "CREATE TABLE " << QuoteIdentifier(t.Name) << " (\n";
    for (std::size_t i = 0; i < columns.size(); ++i) Out << columns[i] << (i + 1 < columns.size() ? ",\n" : "\n");
    Out << ");\n";
  }
  // Procedures belong to the full listing and are left out when a table was named.
  if (Args.empty()) {
    for (bool row = sql.OpenRead("select proc_defn from sys.sysprocedure order by proc_name", {}); row;
         row = sql.Next())
      Out << host::VarToStr(sql.GetFieldValue(host::Variant(0))) << ";\n";
    if (sql.GetLastErrorCode() < 0) return Report(sql.GetLastError());
  }
  return true;
}

bool TShell::DotImport(const std::vector<std::string>& Args) {
  if (Args.size() != 2) return Report("usage: .import FILE TABLE");
  const std::string& file = Args[0];
  const std::string& table = Args[1];
  // Binary mode hands line ends to the reader unchanged and makes tellg count plain bytes,
  // comparable with the file size.
  std::ifstream in(file, std::ios::binary);
  if (!in) return Report("cannot open " + file);
  std::error_code ec;
  const auto size = static_cast<int64_t>(std::filesystem::file_size(file, ec));

  std::vector<std::string> columns;
  std::vector<int> domains, widths;
  {
    qor::TAsaSQL sql;
    sql.SetSession(&Session);
    for (bool row = sql.OpenRead("select c.column_name, c.domain_id, c.width from sys.syscolumn c join sys.systable t"
                                 " on t.table_id = c.table_id where t.table_name = :t order by c.column_id",
                                 {host::Variant(table)});
         row; row = sql.Next()) {
      // The three lists run in parallel in column_id order; the fields of a CSV record are matched
      // to them by position.
      columns.push_back(host::VarToStr(sql.GetFieldValue(host::Variant(0))));
      domains.push_back(host::VarToInt(sql.GetFieldValue(host::Variant(1))));
      widths.push_back(host::VarToInt(sql.GetFieldValue(host::Variant(2))));
    }
    if (sql.GetLastErrorCode() < 0) return Report(sql.GetLastError());
  }
  // A table that does not exist shows up as a query without rows, so this is the test for its
  // name.
  if (columns.empty()) return Report("no table " + table);

  // For a table t with columns a and b this builds: insert into "t" ("a", "b") values (?, ?).
  // Names are quoted, values come later as host variables.
  std::string insert = "insert into " + QuoteIdentifier(table) + " (";
  std::string marks;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    insert += (i ? ", " : "") + QuoteIdentifier(columns[i]);
    marks += i ? ", ?" : "?";
  }
  insert += ") values (" + marks + ")";

  // One transaction: a line that fails leaves nothing of the file behind.
  if (Session.GetInTransaction()) return Report(".import runs in a transaction of its own; commit or roll back first");
  // From here to the commit everything stays inside the try, so that any failure reaches the
  // rollback. The check above ensures the rollback cannot undo work the user had begun.
  Session.StartTransaction();
  int64_t rows = 0;
  try {
    qor::TAsaSQL sql;
    sql.SetSession(&Session);
    // Prepared once and executed for every record with new values.
    if (!sql.PrepareExecute(insert)) throw std::runtime_error(sql.GetLastError());
    TCsvReader reader(in);
    std::vector<std::string> fields;
    bool first = true;
    qor::TQuorValues values(columns.size());
    while (reader.Next(fields)) {
      // The first record is a header only if it names all columns in the table's order, upper or
      // lower case aside. Otherwise it is data and goes through the checks like any other.
      const bool header = first && fields.size() == columns.size() &&
                          std::equal(fields.begin(), fields.end(), columns.begin(),
                                     [](const std::string& a, const std::string& b) { return Upper(a) == Upper(b); });
      first = false;
      if (header) continue;
      // Also holds for a table with a single column: an empty line there is skipped and adds no
      // NULL row.
      if (fields.size() == 1 && fields[0].empty()) continue;  // a blank line
      if (fields.size() != columns.size())
        throw std::runtime_error(file + " line " + std::to_string(reader.RecordLine()) + ": " +
                                 std::to_string(fields.size()) + " fields where " + table + " has " +
                                 std::to_string(columns.size()) + " columns");
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i].empty()) {
          const std::string problem = FieldProblem(fields[i], domains[i], widths[i]);
          if (!problem.empty())
            throw std::runtime_error(file + " line " + std::to_string(reader.RecordLine()) + ": column " + columns[i] +
                                     ": '" + fields[i] + "' " + problem);
        }
        // An empty field becomes NULL, written with quotes or without, since the reader passes on
        // no difference. That is also why the check above is skipped for it.
        values[i] = fields[i].empty() ? host::Null() : host::Variant(fields[i]);
      }
      if (!sql.ExecutePrepared(values))
        throw std::runtime_error(file + " line " + std::to_string(reader.RecordLine()) + ": " + sql.GetLastError());
      // Drawing the bar every 2000 rows keeps output from slowing the load; the position read so
      // far stands for the work done.
      if (++rows % 2000 == 0) Progress("import " + table, static_cast<int64_t>(in.tellg()), size);
    }
    Progress("import " + table, size, size);
    EndProgress();
    // Inside the try, so a commit that throws is rolled back and reported like a bad line.
    Session.Commit();
  } catch (const std::exception& e) {
    EndProgress();
    // A rollback that throws is ignored, because the first error is the one the user needs to see.
    try {
      Session.Rollback();
    } catch (const std::exception&) {
    }
    return Report(std::string(e.what()) + " (nothing imported)");
  }
  // Goes to Err, like the other notices, so Out carries query results alone.
  Err << "imported " << rows << (rows == 1 ? " row" : " rows") << " into " << table << "\n";
  return true;
}

bool TShell::DotRead(const std::vector<std::string>& Args) {
  if (Args.size() != 1) return Report("usage: .read FILE");
  // Stops a script that reads itself, directly or through others, at 16 levels instead of using up
  // the stack and open files.
  if (ReadDepth >= 16) return Report(".read nested too deeply");
  std::ifstream in(Args[0]);
  if (!in) return Report("cannot open " + Args[0]);
  ++ReadDepth;
  // Saved and put back, so the caller's setting returns after the script. QuitRequested is not
  // saved: a .quit inside the file also ends the script or prompt that read it.
  const bool saved = Interactive;
  Interactive = false;  // a script stops at its first error
  const bool ok = RunScript(in, Args[0]);
  Interactive = saved;
  --ReadDepth;
  return ok;
}

bool TShell::DotCall(const std::string& Rest) {
  std::vector<std::string> words = SplitWords(Rest);
  if (words.empty()) return Report("usage: .call PROC [ARG ...]");
  const std::string proc = words[0];
  if (!PlainProcedureName(proc)) return Report("not a procedure name: " + proc);
  // Without a dot, find gives npos and adding 1 wraps to 0, so the whole name is kept; "dbo.p"
  // gives "p" for the catalogue lookup.
  const std::string bare = proc.substr(proc.find('.') + 1);

  struct TParam {
    std::string Name, Type;
    bool In, Out;
  };
  std::vector<TParam> params;
  {
    qor::TAsaSQL sql;
    sql.SetSession(&Session);
    // Existence is asked separately, because a procedure without parameters returns no rows from
    // the parameter query and would look like a missing one.
    bool found = false;
    for (bool row = sql.OpenRead("select proc_id from sys.sysprocedure where proc_name = :p", {host::Variant(bare)});
         row; row = sql.Next())
      found = true;
    if (sql.GetLastErrorCode() < 0) return Report(sql.GetLastError());
    sql.Close();
    if (!found) return Report("no procedure " + proc);
    for (bool row =
             sql.OpenRead("select pp.parm_name, pp.parm_mode_in, pp.parm_mode_out, pp.domain_id, pp.width, pp.scale"
                          " from sys.sysprocparm pp join sys.sysprocedure p on p.proc_id = pp.proc_id"
                          " where p.proc_name = :p and pp.parm_type = 0 order by pp.parm_id",
                          {host::Variant(bare)});
         row; row = sql.Next())
      params.push_back({host::VarToStr(sql.GetFieldValue(host::Variant(0))),
                        DomainText(host::VarToInt(sql.GetFieldValue(host::Variant(3))),
                                   host::VarToInt(sql.GetFieldValue(host::Variant(4))),
                                   host::VarToInt(sql.GetFieldValue(host::Variant(5)))),
                        host::VarToStr(sql.GetFieldValue(host::Variant(1))) == "Y",
                        host::VarToStr(sql.GetFieldValue(host::Variant(2))) == "Y"});
    if (sql.GetLastErrorCode() < 0) return Report(sql.GetLastError());
  }
  std::size_t inputs = 0;
  // Adds 1 for each parameter with an input side, INOUT included. Pure output parameters take no
  // argument: for p(IN a, OUT b) one is expected.
  for (const TParam& p : params) inputs += p.In;
  if (words.size() - 1 != inputs)
    return Report(proc + " takes " + std::to_string(inputs) + (inputs == 1 ? " argument" : " arguments") + ", " +
                  std::to_string(words.size() - 1) + " given");

  // Output parameters land in connection variables of this shell's own naming; arguments
  // travel as host variables, never as SQL text.
  qor::TAsaSQL exec;
  exec.SetSession(&Session);
  std::vector<std::string> variables;
  // Removes the variables created so far, which is why a name enters the list only after its
  // CREATE VARIABLE succeeded. Every return below calls it first, so the next .call can use the
  // same names.
  auto dropVariables = [&] {
    for (const std::string& v : variables) exec.ExecuteImmediate("drop variable " + v);
  };
  std::string text = "call " + proc + "(";
  qor::TQuorValues values;
  // Starts at 1 because words[0] is the procedure; it moves on only for parameters that take
  // input, so it can lag behind i.
  std::size_t arg = 1;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const TParam& p = params[i];
    host::Variant value;
    // The word NULL in any case means a null value. Quotes are already gone at this point, so
    // 'null' is read the same way.
    if (p.In) value = Upper(words[arg]) == "NULL" ? host::Null() : host::Variant(words[arg]);
    if (p.In) ++arg;
    if (!p.Out) {
      text += i ? ", ?" : "?";
      values.push_back(value);
      continue;
    }
    // Numbered by position in the parameter list. For p(IN a, OUT b) the text becomes "call p(?,
    // qorsql_out_2)" with one host variable.
    const std::string var = "qorsql_out_" + std::to_string(i + 1);
    if (p.Type.empty()) {
      dropVariables();
      return Report("parameter " + p.Name + " has a type .call cannot hold");
    }
    if (!exec.ExecuteImmediate("create variable " + var + " " + p.Type)) {
      dropVariables();
      return Report(exec.GetLastError());
    }
    variables.push_back(var);
    // An INOUT parameter needs its starting value in the variable before the call, since the call
    // names the variable and binds nothing for it.
    if (p.In && !exec.Execute("set " + var + " = ?", {value})) {
      dropVariables();
      return Report(exec.GetLastError());
    }
    text += (i ? ", " : "") + var;
  }
  text += ")";

  bool ok = true;
  // Remembers whether a result set has been shown, so blank lines appear between sets but not
  // ahead of the first.
  bool printed = false;
  qor::TAsaSQL sql;
  sql.SetSession(&Session);
  const bool first = sql.OpenRead(text, values);
  // Usual for a procedure that only sets output parameters: the call is finished and the variables
  // can be read below.
  if (NoResultSet(sql)) {
    sql.Close();
  } else if (sql.GetLastErrorCode() < 0) {
    ok = Report(sql.GetLastError());
  } else {
    if (sql.GetFieldCount() > 0) {
      PrintResult(sql, first);
      printed = true;
    }
    while (ok && sql.GetStillInProc()) {
      const bool row = sql.Resume();
      if (sql.GetLastErrorCode() < 0) {
        ok = Report(sql.GetLastError());
        break;
      }
      if (!row && !sql.GetStillInProc()) break;
      if (printed) Out << "\n";
      PrintResult(sql, row);
      printed = true;
    }
    // Closed before the variables are queried, so the call's cursor is finished by then.
    sql.Close();
  }
  if (ok && !variables.empty()) {
    std::string select = "select ";
    // Counts output parameters alone. The list got one entry for each of them in this same order,
    // so k finds the variable for parameter i.
    std::size_t k = 0;
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (!params[i].Out) continue;
      select += (k ? ", " : "") + variables[k] + " as " + QuoteIdentifier(params[i].Name);
      ++k;
    }
    if (printed) Out << "\n";
    qor::TAsaSQL outs;
    outs.SetSession(&Session);
    const bool row = outs.OpenRead(select, {});
    if (outs.GetLastErrorCode() < 0)
      ok = Report(outs.GetLastError());
    else
      PrintResult(outs, row);
  }
  // Reached after a failed call too, since the variables belong to the connection and would stay
  // there otherwise.
  dropVariables();
  return ok;
}

bool TShell::DotBackup(const std::vector<std::string>& Args) {
  if (Args.size() != 1) return Report("usage: .backup FOLDER");
  std::error_code ec;
  // A folder that already exists is no error here; missing parent folders are created along the
  // way.
  std::filesystem::create_directories(Args[0], ec);
  if (ec) return Report("cannot create " + Args[0] + ": " + ec.message());
  // The bar starts over for each file the session reports, with its pages as the measure.
  Session.OnBackup = [&](host::TObject*, const std::string& File, int32_t Pages, int32_t Page) {
    Progress("backup " + std::filesystem::path(File).filename().string(), Page, Pages);
  };
  bool ok = false;
  try {
    ok = Session.Backup(Args[0], qor::btFull);
  } catch (const std::exception& e) {
    // Removed on this path as well as after a normal end, because the handler refers to this call
    // and must not stay on the session.
    Session.OnBackup = nullptr;
    return ReportException(e);
  }
  Session.OnBackup = nullptr;
  EndProgress();
  // The bar is ended first, and a backup that returned false without throwing is reported from the
  // session's own error text.
  if (!ok) return Report(Session.GetLastError());
  Err << "backup written to " << Args[0] << "\n";
  return true;
}

bool TShell::DotLocate(const std::vector<std::string>& Args) {
  if (!Args.empty()) return Report("usage: .locate");
  TPrinter printer(Out, Mode, Headers);
  // Begun before the search, so each server is passed to the printer as soon as it answers; in
  // CSV, JSON and line mode it is written right then.
  printer.Begin({"server", "address", "port"}, {TCellKind::Text, TCellKind::Text, TCellKind::Number});
  Session.OnLocateServers = [&](host::TObject*, const std::string& Name, const std::string& Address, int32_t Port,
                                bool&) {
    printer.Row({Name, Address, std::to_string(Port)});
  };
  const bool ok = Session.LocateServers();
  // The handler holds a reference to the local printer, so it has to go before this function
  // returns.
  Session.OnLocateServers = nullptr;
  printer.End();
  // False without a negative code is no failure: the list is printed, possibly empty, and the
  // command succeeds.
  if (!ok && Session.GetLastErrorCode() < 0) return Report(Session.GetLastError());
  return true;
}

}  // namespace qorsql
