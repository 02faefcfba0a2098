// The messages a failing statement gets name what it failed on, in the words
// the server's users know ("Column 'x' not found"), with the server's code.
#include <gtest/gtest.h>

#include <string>

#include "tests/dblib/DblibFixture.h"

namespace {

// Runs one failing statement per table entry against a small two-table schema and compares both
// the SQLCODE and the complete message text. The fixture builds the schema and its seed rows
// before each case, and the entries are written against those rows, so changing a seed row can
// change which error a case meets.
struct MessageCase {
  const char *name;
  const char *sql;
  int code;
  const char *message;
};

class ErrorMessages : public dbtest::DblibTest, public ::testing::WithParamInterface<MessageCase> {
 protected:
  void SetUp() override {
    // The base setup runs first because the statements below already go through its connection.
    DblibTest::SetUp();
    mustExec("CREATE TABLE c (id INT PRIMARY KEY, name VARCHAR(20))");
    // The tables and rows of c precede those of d because d.cid references c(id).
    mustExec("CREATE TABLE d (id INT PRIMARY KEY, cid INT REFERENCES c(id), tag VARCHAR(10) NOT NULL UNIQUE)");
    mustExec("CREATE INDEX d_cid ON d(cid)");
    mustExec("INSERT INTO c VALUES (1, 'Ann')");
    mustExec("INSERT INTO d VALUES (1, 1, 'a')");
  }
};

TEST_P(ErrorMessages, NameWhatFailed) {
  const MessageCase &c = GetParam();
  // The returned code is ignored; the checks read ca_, which message() also uses, so no other
  // statement may run in between.
  exec(c.sql);
  EXPECT_EQ(ca_.sqlcode, c.code);
  EXPECT_EQ(message(ca_), c.message);
}

// Each INSERT into d breaks one rule only: (2, 1, 'a') has a free id and an existing parent,
// leaving the taken tag 'a' to fail.
const MessageCase kCases[] = {
    {"UnknownColumn", "SELECT nosuch FROM c", -143, "Column 'nosuch' not found"},
    {"AmbiguousColumn", "SELECT id FROM c, d", -144,
     "Column 'id' found in more than one table -- need a correlation name"},
    {"UnknownTable", "SELECT * FROM nosuch", -141, "Table 'nosuch' not found"},
    {"UnknownFunction", "SELECT nofunc(1)", -265, "Procedure 'nofunc' not found"},
    {"NullIntoNotNull", "INSERT INTO d VALUES (2, 1, NULL)", -195, "Column 'tag' in table 'd' cannot be NULL"},
    {"DuplicatePrimaryKey", "INSERT INTO c VALUES (1, 'Bob')", -193, "Primary key for table 'c' is not unique"},
    {"DuplicateUnique", "INSERT INTO d VALUES (2, 1, 'a')", -196, "Index 'tag' for table 'd' would not be unique"},
    {"TableExists", "CREATE TABLE c (x INT)", -110, "Item 'c' already exists"},
    {"IndexExists", "CREATE INDEX d_cid ON d(tag)", -110, "Item 'd_cid' already exists"},
    {"SyntaxNear", "SELEC 1", -131, "Syntax error near 'SELEC'"},
    {"SyntaxAtEnd", "SELECT (1", -131, "Syntax error near '(end of line)'"},
    {"UnclosedString", "SELECT 'abc", -131, "Syntax error near ''abc'"},
    {"TooFewValues", "INSERT INTO c VALUES (3)", -207, "Wrong number of values for INSERT"},
    {"TooManySelected", "INSERT INTO c SELECT 3, 'x', 'y'", -207, "Wrong number of values for INSERT"},
};

// The name becomes the test's suffix, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ErrorMessages, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
