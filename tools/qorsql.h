// qorsql, the command-line front end: the shell that runs SQL and dot commands on one session,
// the result printers and the CSV reader. Built only on the library's components (TAsaSession
// and its services, TAsaSQL, TAsaDataset); main and the command line are in qorsql.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "asa/QorAsa.h"

namespace qorsql {

// Exit codes a script can rely on.
enum TExitCode : int {
  exOk = 0,
  exSqlError = 1,  // a statement or dot command failed
  exUsage = 2,     // bad command line
  exConnect = 3,   // the database could not be opened or created
  exInput = 4,     // a file to read could not be opened
};

enum class TMode { Table, Csv, Json, Line };
std::optional<TMode> ModeFromName(const std::string& Name);
const char* ModeName(TMode Mode);

// One cell: nullopt is NULL. Kind tells the JSON printer how to write the text.
enum class TCellKind { Text, Number, Boolean, Binary };
using TCell = std::optional<std::string>;

// Writes result sets as they arrive, in the mode chosen.
class TPrinter {
 public:
  TPrinter(std::ostream& Out, TMode Mode, bool Headers) : Out(Out), Mode(Mode), Headers(Headers) {}
  void Begin(const std::vector<std::string>& Names, const std::vector<TCellKind>& Kinds);
  void Row(const std::vector<TCell>& Cells);
  // Ends the result set; returns the rows written.
  int64_t End();

 private:
  void FlushTable();
  std::ostream& Out;
  TMode Mode;
  bool Headers;
  std::vector<std::string> Names;
  std::vector<TCellKind> Kinds;
  std::vector<std::vector<TCell>> Buffered;  // table mode aligns over the whole result
  int64_t Rows = 0;
};

// CSV as RFC 4180 writes it: fields separated by commas, quoted with "" when they hold a
// comma, quote or line break. Reads records one by one, telling the line each starts on.
class TCsvReader {
 public:
  explicit TCsvReader(std::istream& In) : In(In) {}
  // False at the end of input; raises std::runtime_error on an unterminated quote.
  bool Next(std::vector<std::string>& Fields);
  int64_t RecordLine() const { return Line; }

 private:
  std::istream& In;
  int64_t Line = 0;      // first line of the record just read
  int64_t NextLine = 1;  // line the next record starts on
};
std::string CsvField(const std::string& Text);

// The shell: one session, the statements and dot commands typed or read.
class TShell {
 public:
  TShell(qor::TAsaSession& Session, std::ostream& Out, std::ostream& Err);
  ~TShell();

  TMode Mode = TMode::Table;
  bool Headers = true;
  bool Timer = false;
  bool Interactive = false;  // errors do not end the run; progress bars on a terminal
  bool ProgressBars = false;

  // Runs one complete statement or batch; false when it failed (reported on Err).
  bool RunSql(const std::string& Sql);
  // Runs one dot command line; false when it failed. Sets QuitRequested for .quit.
  bool RunDot(const std::string& Line);
  // Runs a script: statements ended by ";" (a batch BEGIN ... END as one) or by a line "go",
  // dot commands on lines of their own. Stops at the first failure unless Interactive.
  bool RunScript(std::istream& In, const std::string& Name);
  bool QuitRequested = false;

  // Statement splitting shared by the script reader and the prompt.
  class TSplitter {
   public:
    // Adds a line; returns the statements it completed.
    std::vector<std::string> Add(const std::string& Line);
    // What remains (an unterminated last statement).
    std::string Rest();
    bool Pending() const;

   private:
    std::string Text;
    int Depth = 0;           // BEGIN/CASE nesting outside strings and comments
    char Quote = 0;          // inside '...' or "..." across lines
    bool InComment = false;  // inside /* ... */
    std::string LastWord;    // BEGIN and END are judged by the word after them
  };

 private:
  bool Report(const std::string& What);
  bool ReportException(const std::exception& E);
  void PrintResult(qor::TAsaSQL& Sql, bool FirstRow);
  bool RunQuery(qor::TAsaSQL& Sql, const std::string& Text);
  bool DotTables(const std::vector<std::string>& Args);
  bool DotProcedures(const std::vector<std::string>& Args);
  bool DotSchema(const std::vector<std::string>& Args);
  bool DotImport(const std::vector<std::string>& Args);
  bool DotRead(const std::vector<std::string>& Args);
  bool DotCall(const std::string& Rest);
  bool DotBackup(const std::vector<std::string>& Args);
  bool DotLocate(const std::vector<std::string>& Args);
  void Progress(const std::string& Label, int64_t Done, int64_t Total);
  void EndProgress();

  qor::TAsaSession& Session;
  std::ostream& Out;
  std::ostream& Err;
  int ReadDepth = 0;
  bool ProgressShown = false;
};

// Values of a dot command line: words separated by blanks, "..." or '...' keep blanks.
std::vector<std::string> SplitWords(const std::string& Line);
// A cell of the current row of a statement, as the printers show it.
TCell CellOf(qor::TAsaSQL& Sql, int32_t Column, qor::TQuorFieldTypes Type);
TCellKind KindOf(qor::TQuorFieldTypes Type);

}  // namespace qorsql
