// qorsql end to end: every output mode over a table of every type with NULLs, CSV import
// (quoted fields, embedded line breaks, a bad line, 100,000 rows), backup, a procedure with an
// output parameter and two result sets, batches, errors and exit codes through pipes, and the
// prompt, the password prompt and the progress bar in a pseudo-terminal.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "host/System.h"
#include "tests/tools/QorsqlRunner.h"

namespace {

namespace fs = std::filesystem;
using qorsqltest::RunQorsql;
using qorsqltest::TRun;
using qorsqltest::TTerminal;

// Each test gets a database of its own in a fresh folder. The runs also use that folder as HOME,
// so files qorsql keeps there, such as its history, go away with the folder.
class Qorsql : public ::testing::Test {
 protected:
  fs::path Dir;
  std::string Db;

  // A fatal failure in here makes gtest skip the test body, so no test runs without its database.
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qorsql-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The prefix "/tmp/qorsql-test-" is 17 characters long, so tmpl + 17 below is the part mkdtemp
    // filled in: /tmp/qorsql-test-a1B2c3 gives the file dba1B2c3.db.
    Dir = tmpl;
    // Each database gets a file name (so an engine name) of its own.
    Db = (Dir / (std::string("db") + (tmpl + 17) + ".db")).string();
    // The password given here has to be the one Sql passes with -p.
    ASSERT_EQ(
        host::RunProgram({std::string(QOR_BIN_DIR) + "/qorinit", Db, "--password", "pw-1", "--iterations", "1000"}), 0);
  }
  // gtest calls this even when SetUp failed; Dir is then still empty if mkdtemp was what failed,
  // and nothing is removed. With the error code a failed removal does not throw.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
  // Puts the database and password in front and keeps the caller's arguments in their order. With
  // no Input the child's standard input is closed at once, so qorsql reads an end of file there.
  TRun Sql(std::vector<std::string> Args, const std::string& Input = "") {
    Args.insert(Args.begin(), {Db, "-p", "pw-1"});
    return RunQorsql(Args, Input, Dir.string());
  }
  // Runs statements that must work.
  void Exec(const std::string& Statements) {
    // A failed ASSERT returns from Exec only: the calling test is marked as failed but runs on.
    TRun r = Sql({"-c", Statements});
    ASSERT_EQ(r.Code, 0) << r.Err;
  }
  std::string Write(const std::string& Name, const std::string& Text) {
    const std::string path = (Dir / Name).string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before qorsql is started on it.
    std::ofstream(path, std::ios::binary) << Text;
    return path;
  }
  // Returns the raw output with its line end, so callers compare with "0\n" and not "0". EXPECT is
  // used because ASSERT works only in functions returning void.
  std::string Count(const std::string& Table) {
    TRun r = Sql({"-m", "csv", "--no-headers", "-c", "select count(*) from " + Table});
    EXPECT_EQ(r.Code, 0) << r.Err;
    return r.Out;
  }
};

// ---- output modes ----

class QorsqlTypes : public Qorsql {
 protected:
  // The base part comes first because Exec needs the database. The first row fills all twelve
  // columns, with a comma, quotes and a line break in the text; in the second row i is NULL by
  // value and the others by omission.
  void SetUp() override {
    Qorsql::SetUp();
    Exec(
        "create table ty (i int, si smallint, d double, n numeric(10,2), v varchar(20), dt date, tm time,"
        " ts timestamp, b bit, bn binary(3), lv long varchar, lb long binary);"
        "insert into ty values (1, -2, 0.25, 12.5, 'a,\"b\"', '2026-05-17', '13:14:15', '2026-05-17 13:14:15', 1,"
        " 'abc', 'two\nlines', 'zz');"
        "insert into ty (i) values (NULL);");
  }
};

// Quotes appear only around the two values holding a comma, a quote or a line break. Binary
// columns come out as hex, 'abc' as 0x616263. Twelve NULLs leave just the eleven commas.
TEST_F(QorsqlTypes, CsvQuotesWhatNeedsItAndLeavesNullEmpty) {
  TRun r = Sql({"-m", "csv", "-c", "select * from ty"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "i,si,d,n,v,dt,tm,ts,b,bn,lv,lb\n"
            "1,-2,0.25,12.5,\"a,\"\"b\"\"\",2026-05-17,13:14:15,2026-05-17 13:14:15,1,0x616263,\"two\nlines\",0x7A7A\n"
            ",,,,,,,,,,,\n");
}

// The bit column is a JSON true here, while CSV and line mode print it as 1. Numbers must arrive
// unquoted, or the comparisons with 1, 0.25 and 12.5 fail.
TEST_F(QorsqlTypes, JsonKeepsNumbersBooleansAndNulls) {
  TRun r = Sql({"-m", "json", "-c", "select * from ty"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  nlohmann::json j = nlohmann::json::parse(r.Out);
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["i"], 1);
  EXPECT_EQ(j[0]["si"], -2);
  EXPECT_EQ(j[0]["d"], 0.25);
  EXPECT_EQ(j[0]["n"], 12.5);
  EXPECT_EQ(j[0]["v"], "a,\"b\"");
  EXPECT_EQ(j[0]["tm"], "13:14:15");
  EXPECT_EQ(j[0]["b"], true);
  EXPECT_EQ(j[0]["bn"], "0x616263");
  EXPECT_EQ(j[0]["lv"], "two\nlines");
  // Printing the key makes a failure name the column that was not null.
  for (auto& [key, value] : j[1].items()) EXPECT_TRUE(value.is_null()) << key;
  EXPECT_EQ(Sql({"-m", "json", "-c", "select * from ty where i = 99"}).Out, "[]\n")
      << "an empty result is an empty array";
}

// Numbers are aligned right and text left. Widths follow the longest cell as shown: NULL makes i 4
// wide, and the line break written as \n makes lv 10 wide; the rule adds a blank on either side,
// giving 6 and 12 dashes. The last column is not padded.
TEST_F(QorsqlTypes, TableAlignsShowsNullAndEscapesLineBreaks) {
  TRun r = Sql({"-c", "select i, v, lv from ty"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out,
            " i    | v     | lv\n"
            "------+-------+------------\n"
            "    1 | a,\"b\" | two\\nlines\n"
            " NULL | NULL  | NULL\n"
            "(2 rows)\n");
}

// Names are aligned right to the longest one, tm, hence the blank before i and b. A blank line
// parts the two records.
TEST_F(QorsqlTypes, LineModeGivesOneValuePerLine) {
  TRun r = Sql({"-m", "line", "-c", "select i, tm, b from ty"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, " i = 1\ntm = 13:14:15\n b = 1\n\n i = NULL\ntm = NULL\n b = NULL\n");
}

// The commands come through standard input, so they also show that dot commands need no semicolon.
// A bare .mode prints the current mode, which gives the second output line.
TEST_F(QorsqlTypes, ModeAndHeadersChangeWithDotCommands) {
  TRun r = Sql({}, ".mode csv\n.headers off\nselect i from ty where i = 1;\n.mode\n");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "1\ncsv\n");
}

// ---- import ----

TEST_F(Qorsql, ImportTakesQuotedFieldsLineBreaksAndAHeader) {
  Exec("create table c (id int primary key, name varchar(40), note long varchar)");
  // Line ends are mixed on purpose: \r\n after the first two records, \n after the rest. The
  // second data record spans two lines, so the file has five lines but three rows to import.
  const std::string csv = Write("c.csv",
                                "id,name,note\r\n"
                                "1,\"Smith, Ann\",\"said \"\"hi\"\"\"\r\n"
                                "2,Bob,\"two\nlines\"\n"
                                "3,,\n");
  TRun r = Sql({"-c", ".import " + csv + " c", "-m", "json", "-c", "select * from c order by id"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_NE(r.Err.find("imported 3 rows into c"), std::string::npos) << r.Err;
  // Parsing starts at the first bracket, so anything the import may print before the array does
  // not break it.
  nlohmann::json j = nlohmann::json::parse(r.Out.substr(r.Out.find('[')));
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j[0]["name"], "Smith, Ann");
  EXPECT_EQ(j[0]["note"], "said \"hi\"");
  EXPECT_EQ(j[1]["note"], "two\nlines");
  EXPECT_TRUE(j[2]["name"].is_null()) << "an empty field is NULL";
}

struct BadImport {
  // Becomes the last part of the test's name, so gtest allows only letters, digits and underscores
  // here, and no duplicates.
  const char* Name;
  const char* Csv;
  const char* Message;  // names the line that failed
};

// A suite of its own is needed because gtest does not let TEST_F and TEST_P share one suite name.
// SetUp runs for each case, so the cases do not see each other's table.
class QorsqlBadImport : public Qorsql, public ::testing::WithParamInterface<BadImport> {};

TEST_P(QorsqlBadImport, NamesTheLineAndImportsNothing) {
  Exec("create table c (id int primary key, name varchar(10))");
  const std::string csv = Write("bad.csv", GetParam().Csv);
  TRun r = Sql({"-c", ".import " + csv + " c"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find(GetParam().Message), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("nothing imported"), std::string::npos) << r.Err;
  EXPECT_EQ(Count("c"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QorsqlBadImport,
    ::testing::Values(BadImport{"TooFewFields", "1,a\n2,b\n3\n4,d\n", "bad.csv line 3: 1 fields where c has 2 columns"},
                      BadImport{"DuplicateKey", "1,a\n2,\"b\nb\"\n2,c\n", "bad.csv line 4: Error -193"},
                      BadImport{"NotANumber", "1,a\nx,b\n", "bad.csv line 2: column id: 'x' is not a whole number"},
                      BadImport{"TooLong", "1,a\n2,abcdefghijk\n",
                                "bad.csv line 2: column name: 'abcdefghijk' is longer than the column's 10 characters"},
                      BadImport{"UnclosedQuote", "1,a\n2,\"b\n", "line 2: a quoted field is not closed"}),
    [](const ::testing::TestParamInfo<BadImport>& i) { return std::string(i.param.Name); });

TEST_F(Qorsql, ImportsAHundredThousandRowsInOneGo) {
  Exec("create table big (id int primary key, name varchar(20), amount double)");
  std::string text;
  // The longest line, "100000,name100000,100000.5" with its line end, has 27 characters, so
  // 100,000 lines stay below 2.7 million and the string never has to grow.
  text.reserve(3000000);
  for (int i = 1; i <= 100000; ++i)
    text += std::to_string(i) + ",name" + std::to_string(i) + "," + std::to_string(i) + ".5\n";
  const std::string csv = Write("big.csv", text);
  TRun r = Sql({"-c", ".import " + csv + " big"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(Count("big"), "100000\n");
  // The sum is 100000 * 100001 / 2 = 5000050000, which does not fit in 32 bits. The names compare
  // as text, so name99999 is greater than name100000.
  TRun s = Sql({"-m", "csv", "--no-headers", "-c", "select sum(id), max(name) from big"});
  EXPECT_EQ(s.Out, "5000050000,name99999\n");
}

TEST_F(Qorsql, ImportRefusesAMissingFileOrTable) {
  Exec("create table c (id int)");
  TRun r = Sql({"-c", ".import " + (Dir / "none.csv").string() + " c"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("cannot open"), std::string::npos) << r.Err;
  // This file exists and can be read, so the failure can only come from the table name.
  r = Sql({"-c", ".import " + Write("x.csv", "1\n") + " nosuch"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("no table nosuch"), std::string::npos) << r.Err;
}

// ---- procedures, batches, catalog ----

TEST_F(Qorsql, CallShowsEveryResultSetAndTheOutputParameter) {
  // The semicolons between begin and end must not split the procedure. With three rows total
  // becomes 3, so k is set to 1; a limit of 2 lets rows 1 and 2 through, and the second result set
  // shows 3 + 1 = 4.
  const std::string script = Write("p.sql",
                                   "create table t (i int primary key, s varchar(10));\n"
                                   "insert into t values (1, 'one'), (2, 'two'), (3, 'three');\n"
                                   "create procedure two (in lim int, out total int)\n"
                                   "begin\n"
                                   "  declare k int;\n"
                                   "  message 'counting' to client;\n"
                                   "  select count(*) into total from t;\n"
                                   "  if total > 2 then\n"
                                   "    set k = 1;\n"
                                   "  end if;\n"
                                   "  select i, s from t where i <= lim order by i;\n"
                                   "  select 'second' as what, total + k as n;\n"
                                   "end;\n");
  // The script comes first because .call needs the procedure it creates. Output is expected as CSV
  // although -m stands after the commands.
  TRun r = Sql({"-f", script, "-c", ".call two 2", "-m", "csv"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "i,s\n1,one\n2,two\n\nwhat,n\nsecond,4\n\ntotal\n3\n");
  // The message goes to standard error, which leaves standard output to the result sets and the
  // output parameter.
  EXPECT_NE(r.Err.find("message: counting"), std::string::npos) << r.Err;
  // The shell's variables are gone again: a second call works.
  EXPECT_EQ(Sql({"-m", "csv", "-c", ".call two 1"}).Code, 0);
  // The output parameter is not counted as an argument: two has two parameters but takes one.
  TRun wrong = Sql({"-c", ".call two"});
  EXPECT_EQ(wrong.Code, 1);
  EXPECT_NE(wrong.Err.find("two takes 1 argument, 0 given"), std::string::npos) << wrong.Err;
  // The name is checked before it gets into a statement, so text after a semicolon is refused and
  // not run.
  TRun bad = Sql({"-c", ".call two;drop 1"});
  EXPECT_NE(bad.Err.find("not a procedure name"), std::string::npos) << bad.Err;
}

// A procedure without a result set prints nothing but its output parameters.
TEST_F(Qorsql, CallWithoutResultSetPrintsOnlyItsOutputs) {
  const std::string script = Write("q.sql", "create procedure twice (in a int, out b int) begin set b = a * 2; end;\n");
  // The plain call prints nothing, even though b is an output parameter; only .call shows it. The
  // single value is 21 * 2 = 42 under its header b.
  TRun r = Sql({"-m", "csv", "-f", script, "-c", "call twice(1, 2)", "-c", ".call twice 21"});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "b\n42\n");
}

TEST_F(Qorsql, ListsTablesProceduresAndSchema) {
  Exec(
      "create table alpha (id int primary key, name varchar(5) not null);"
      "create view beta as select id from alpha;"
      "create procedure gamma () begin select 1; end;");
  // Views are listed among the tables: beta is one.
  EXPECT_EQ(Sql({"-m", "csv", "--no-headers", "-c", ".tables"}).Out, "alpha\nbeta\n");
  EXPECT_EQ(Sql({"-m", "csv", "--no-headers", "-c", ".procedures"}).Out, "gamma\n");
  TRun s = Sql({"-c", ".schema alpha"});
  // The statement is rebuilt from the catalogue and not repeated as typed: int comes back as
  // INTEGER, and id is NOT NULL through its primary key.
  EXPECT_EQ(s.Out,
            "CREATE TABLE \"alpha\" (\n  \"id\" INTEGER NOT NULL,\n  \"name\" VARCHAR(5) NOT NULL,\n  PRIMARY KEY "
            "(\"id\")\n);\n");
  EXPECT_EQ(Sql({"-c", ".schema nothing"}).Code, 1);
}

TEST_F(Qorsql, StatementsFromAPipeEndAtSemicolonsOrGo) {
  // A semicolon inside quotes or a comment does not end a statement, nor does go inside a string.
  // A line holding only go does, and so does the end of the input: "select 4" has no terminator.
  TRun r = Sql({"-m", "csv", "--no-headers"},
               "select 1; select 2;\n"
               "select ';' ||\n"
               "  'x' -- a comment; not the end\n"
               ";\n"
               "select 'go'\n"
               "go\n"
               "select 4\n");
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "1\n2\n;x\ngo\n4\n");
}

// ---- backup ----

TEST_F(Qorsql, BackupWritesACopyThatOpens) {
  Exec("create table t (i int); insert into t values (7);");
  // The test does not create this folder, so the backup has to.
  const std::string folder = (Dir / "backup").string();
  TRun r = Sql({"-c", ".backup " + folder});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_NE(r.Err.find("backup written to"), std::string::npos) << r.Err;
  const std::string copy = folder + "/" + fs::path(Db).filename().string();
  ASSERT_TRUE(fs::exists(copy));
  // Renamed, so that its engine name differs from the original's.
  const std::string moved = (Dir / "restored.db").string();
  fs::rename(copy, moved);
  // Sql would put the original database in front, so the copy is opened through RunQorsql
  // directly.
  TRun c = RunQorsql({moved, "-p", "pw-1", "-m", "csv", "--no-headers", "-c", "select i from t"}, "", Dir.string());
  EXPECT_EQ(c.Out, "7\n") << c.Err;
}

// ---- errors and exit codes ----

struct ExitCase {
  const char* Name;
  std::vector<std::string> Args;  // after the database and password; "DB" stands for no database
  // Among the cases below 1 means a statement or command failed, 2 a bad option or option value, 4
  // a script that cannot be opened. Failed connections give 3 and have a test of their own.
  int Code;
  const char* Err;  // expected on standard error
};

class QorsqlExit : public Qorsql, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(QorsqlExit, CodeAndMessage) {
  const ExitCase& c = GetParam();
  TRun r = Sql(c.Args);
  EXPECT_EQ(r.Code, c.Code) << r.Out << r.Err;
  // The text may stand anywhere in standard error. BadMode and BadOption look only for the
  // offending word, so the wording around it can change.
  EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QorsqlExit,
    ::testing::Values(ExitCase{"SyntaxError", {"-c", "selekt 1"}, 1, "Error -131: Syntax error"},
                      ExitCase{"SqlStateShown", {"-c", "select * from nothere"}, 1, "(42W33)"},
                      ExitCase{"UnknownDotCommand", {"-c", ".frobnicate"}, 1, "unknown command .frobnicate"},
                      ExitCase{"MissingScript", {"-f", "/no/such/file.sql"}, 4, "cannot open /no/such/file.sql"},
                      ExitCase{"BadMode", {"-m", "xml", "-c", "select 1"}, 2, "xml"},
                      ExitCase{"BadOption", {"--frob"}, 2, "--frob"}),
    [](const ::testing::TestParamInfo<ExitCase>& i) { return std::string(i.param.Name); });

TEST_F(Qorsql, AScriptStopsAtItsFirstErrorUnlessToldToGoOn) {
  TRun r = Sql({"-m", "csv", "--no-headers", "-c", "select 1; selekt; select 3;"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Out, "1\n");
  // --keep-going reaches the third statement, but the error still decides the exit code.
  r = Sql({"-m", "csv", "--no-headers", "--keep-going", "-c", "select 1; selekt; select 3;"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Out, "1\n3\n");
  r = Sql({"-m", "csv", "--no-headers"}, "select 1;\nselekt;\nselect 3;\n");
  EXPECT_EQ(r.Code, 1) << "standard input is a script too";
  EXPECT_EQ(r.Out, "1\n");
}

TEST_F(Qorsql, ConnectionFailuresExitWithThree) {
  const std::string home = Dir.string();
  TRun wrong = RunQorsql({Db, "-p", "not-the-password", "-c", "select 1"}, "", home);
  EXPECT_EQ(wrong.Code, 3);
  EXPECT_NE(wrong.Err.find("(28000)"), std::string::npos) << wrong.Err;
  // Here the search must find nothing: the message may not repeat the password.
  EXPECT_EQ(wrong.Err.find("not-the-password"), std::string::npos) << "never echoed";
  TRun missing = RunQorsql({"nothere.db", "-p", "x", "-c", "select 1"}, "", home);
  EXPECT_EQ(missing.Code, 3);
  EXPECT_NE(missing.Err.find("path tried"), std::string::npos) << missing.Err;
  // Standard input is a pipe, so qorsql cannot ask. The runner also removes QORSQL_PASSWORD from
  // the environment; otherwise a value set by whoever runs the tests could change the result.
  TRun nopassword = RunQorsql({Db, "-c", "select 1"}, "", home);
  EXPECT_EQ(nopassword.Code, 2) << "no built-in password, no prompt without a terminal";
  EXPECT_NE(nopassword.Err.find("a password is needed"), std::string::npos) << nopassword.Err;
}

TEST_F(Qorsql, PasswordFromStandardInputOrAConnectionString) {
  const std::string home = Dir.string();
  // The first line of standard input is taken as the password, and what follows is run as the
  // script.
  TRun r = RunQorsql({Db, "--password-stdin", "-m", "csv", "--no-headers"}, "pw-1\nselect 5;\n", home);
  EXPECT_EQ(r.Code, 0) << r.Err;
  EXPECT_EQ(r.Out, "5\n");
  // A connection string may take the place of the file name; the password in it is in quotes.
  TRun c = RunQorsql({"dbf=" + Db + ";uid=dba;pwd=\"pw-1\"", "-m", "csv", "--no-headers", "-c", "select 6"}, "", home);
  EXPECT_EQ(c.Code, 0) << c.Err;
  EXPECT_EQ(c.Out, "6\n");
}

// A plain TEST, because no database is needed: both options must be answered without one.
TEST(QorsqlCommandLine, HelpAndVersionGoToStandardOutputWithZero) {
  for (const char* arg : {"--help", "--version"}) {
    TRun r = RunQorsql({arg}, "", "/tmp");
    EXPECT_EQ(r.Code, 0) << arg;
    EXPECT_FALSE(r.Out.empty()) << arg;
    EXPECT_TRUE(r.Err.empty()) << arg << ": " << r.Err;
  }
  EXPECT_NE(RunQorsql({"--help"}, "", "/tmp").Out.find("init"), std::string::npos);
  EXPECT_EQ(RunQorsql({"init", "--help"}, "", "/tmp").Code, 0);
}

TEST_F(Qorsql, InitTakesThePasswordFromStandardInputAndRefusesToOverwrite) {
  const std::string file = (Dir / "fresh.db").string();
  TRun r = RunQorsql({"init", file, "-u", "admin", "--password-stdin"}, "Fresh-pw\n", Dir.string());
  ASSERT_EQ(r.Code, 0) << r.Err;
  TRun use = RunQorsql({file, "-u", "admin", "-p", "Fresh-pw", "-m", "csv", "--no-headers", "-c", "select 8"}, "",
                       Dir.string());
  EXPECT_EQ(use.Out, "8\n") << use.Err;
  // A password is supplied, so the refusal is about the existing file. It gives 3, while a missing
  // password gives 2.
  TRun again = RunQorsql({"init", file, "--password-stdin"}, "x\n", Dir.string());
  EXPECT_EQ(again.Code, 3);
  EXPECT_NE(again.Err.find("exists already"), std::string::npos);
  EXPECT_EQ(RunQorsql({"init", (Dir / "n.db").string()}, "", Dir.string()).Code, 2) << "no password, no terminal";
}

// The database is made by CREATE DATABASE on utility_db: quotes in the file name, user and
// password reach it as written.
TEST_F(Qorsql, InitKeepsQuotesInNamesAndPassword) {
  const std::string file = (Dir / "o'brien.db").string();
  TRun r = RunQorsql({"init", file, "-u", "o'k", "--password-stdin"}, "it's-a-pw\n", Dir.string());
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(std::filesystem::exists(file));
  // Logging in with the same spelling is the proof: a quote lost or doubled on the way would make
  // the user or password differ.
  TRun use = RunQorsql({file, "-u", "o'k", "-p", "it's-a-pw", "-m", "csv", "--no-headers", "-c", "select 9"}, "",
                       Dir.string());
  EXPECT_EQ(use.Out, "9\n") << use.Err;
}

// ---- in a terminal ----

TEST_F(Qorsql, PromptRunsStatementsAcrossLinesAndSurvivesErrors) {
  // Each Expect searches on from the end of the last match, so an earlier prompt cannot satisfy a
  // later wait. The order of the calls below is therefore part of the test.
  TTerminal t({Db, "-p", "pw-1"}, Dir.string());
  ASSERT_TRUE(t.Expect("qorsql> ")) << t.Output();
  t.Send("select 40 +");
  ASSERT_TRUE(t.Expect("...> ")) << t.Output();
  t.Send("2 as answer;");
  // Neither typed line contains 42, so the terminal's echo of the input cannot be taken for the
  // result.
  ASSERT_TRUE(t.Expect("42")) << t.Output();
  ASSERT_TRUE(t.Expect("qorsql> ")) << t.Output();
  t.Send("selekt;");
  ASSERT_TRUE(t.Expect("Error -131")) << t.Output();
  ASSERT_TRUE(t.Expect("qorsql> ")) << t.Output();
  t.Send(".timer on");
  ASSERT_TRUE(t.Expect("qorsql> ")) << t.Output();
  t.Send("select 1;");
  ASSERT_TRUE(t.Expect("Time: ")) << t.Output();
  t.Send(".quit");
  // The exit code is 0 despite the failed statement: at the prompt an error does not count as it
  // does in a script.
  EXPECT_EQ(t.Finish(), 0) << t.Output();
  EXPECT_TRUE(fs::exists(Dir / ".qorsql_history")) << "history is kept";
}

TEST_F(Qorsql, ImportAndBackupShowAProgressBarOnATerminal) {
  Exec("create table big (id int primary key, name varchar(20))");
  std::string text;
  for (int i = 1; i <= 20000; ++i) text += std::to_string(i) + ",n" + std::to_string(i) + "\n";
  const std::string csv = Write("big.csv", text);
  // With -c qorsql ends by itself, so nothing is typed. Finish collects the output first, and the
  // checks then search all of it in any order.
  TTerminal t({Db, "-p", "pw-1", "-c", ".import " + csv + " big", "-c", ".backup " + (Dir / "bk").string()},
              Dir.string());
  EXPECT_EQ(t.Finish(), 0) << t.Output();
  EXPECT_NE(t.Output().find("import big ["), std::string::npos) << t.Output();
  EXPECT_NE(t.Output().find("] 100%"), std::string::npos) << t.Output();
  EXPECT_NE(t.Output().find("backup "), std::string::npos) << t.Output();
}

TEST_F(Qorsql, InitAsksForThePasswordTwiceWithoutEcho) {
  const std::string file = (Dir / "typed.db").string();
  TTerminal t({"init", file}, Dir.string());
  // Waiting for the prompt before typing matters: a line sent while the terminal still echoes
  // would show up in the output and fail the check below.
  ASSERT_TRUE(t.Expect("Password for dba: ")) << t.Output();
  t.Send("Typed-secret");
  ASSERT_TRUE(t.Expect("Again: ")) << t.Output();
  t.Send("Typed-secret");
  EXPECT_EQ(t.Finish(), 0) << t.Output();
  EXPECT_EQ(t.Output().find("Typed-secret"), std::string::npos) << "echoed:\n" << t.Output();
  // No user was given to init either, so both sides rely on the default, dba.
  TRun use = RunQorsql({file, "-p", "Typed-secret", "-m", "csv", "--no-headers", "-c", "select 9"}, "", Dir.string());
  EXPECT_EQ(use.Out, "9\n") << use.Err;
}

}  // namespace
