// The write paths beyond INSERT VALUES and UPDATE SET store strict values
// too: INSERT ... SELECT, the upsert's DO UPDATE SET, row-value SET and the
// statements of trigger bodies refuse what does not convert to the column
// (-157, -158 out of range) and store the rest in the column's form. A string
// longer than its CHAR(n)/VARCHAR(n) column is cut to n characters.
#include <gtest/gtest.h>

#include <string>

#include "tests/dblib/DblibFixture.h"

using dbtest::bindInt;
using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

// Stores values by many routes and checks both the sqlcode of each statement and what ended up in
// the table. run() sends a list of texts in order and compares their codes, so later texts build
// on the rows that earlier ones left. typedRows() then counts the rows of s whose values have the
// storage class of their column, and a final query pins the exact values. Most lists mix refused
// statements with accepted ones, so a refused one that left something behind would disturb the
// totals.
class StrictStore : public DblibTest {
 protected:
  void SetUp() override {
    DblibTest::SetUp();
    mustExec("CREATE TABLE s (id INTEGER PRIMARY KEY, i INT, d DOUBLE, day DATE, v VARCHAR(10), small SMALLINT)");
    mustExec("CREATE TABLE src (id INT, v VARCHAR(10), n INT)");
    // Row 1 converts everywhere: '41' to an INT and 5 to a SMALLINT. Row 2 fails on both counts,
    // since 'word' is no number and 70000 is above 32767.
    mustExec("INSERT INTO src VALUES (1, '41', 5), (2, 'word', 70000)");
  }
  struct Case {
    const char *sql;
    int code;
  };
  void run(const std::vector<Case> &cases) {
    for (const Case &c : cases) EXPECT_EQ(exec(c.sql), c.code) << c.sql << ": " << message(ca_);
  }
  // Rows of s whose columns hold the column's form.
  int typedRows() {
    // typeof gives the class SQLite really stored, so a word kept as text in i drops its row from
    // the count. NULL passes in each column, and day is not looked at.
    return queryInt(
        "SELECT COUNT(*) FROM s WHERE typeof(i) IN ('integer', 'null') AND typeof(d) IN ('real', 'null') AND "
        "typeof(v) IN ('text', 'null') AND typeof(small) IN ('integer', 'null')");
  }
};

TEST_F(StrictStore, InsertSelectConvertsEachSelectedValue) {
  // Several of the refused texts have a good row before the bad one, such as 1 before 'bad', so
  // the row already stored has to be undone too. Only ids 1, 11, 21, 30 and 40 remain.
  run({
      {"INSERT INTO s (i) SELECT 'abc'", -157},
      {"INSERT INTO s (small) SELECT 70000", -158},
      {"INSERT INTO s (id, i) SELECT id, v FROM src", -157},
      {"INSERT INTO s (id, small) SELECT id, n FROM src", -158},
      {"INSERT INTO s (i) SELECT 1 UNION ALL SELECT 'bad'", -157},
      {"INSERT INTO s (i) WITH w(x) AS (SELECT 'q') SELECT x FROM w", -157},
      {"INSERT INTO s (day) SELECT '2023-02-29'", -157},
      {"INSERT INTO s SELECT 9, 'x', 0, NULL, NULL, NULL", -157},
      {"INSERT INTO s (id, i, d, day, v, small) SELECT 1, ' 42 ', '2.5', '2024-02-29', 7, '-3'", 0},
      {"INSERT INTO s (id, i) SELECT id + 10, v FROM src WHERE id = 1", 0},
      {"INSERT INTO s (id, i) SELECT id + 20 AS k, v FROM src WHERE id = 1 UNION SELECT 30, '8' ORDER BY k", 0},
      {"INSERT INTO s SELECT 40, '4', '4', NULL, 4, '4'", 0},
  });
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM s"), 5) << "a refused statement leaves nothing behind";
  EXPECT_EQ(typedRows(), 5);
  // The blanks around ' 42 ' are ignored and '-3' becomes a number, so 42 - 3 = 39; the number 7
  // was stored as the text '7'.
  EXPECT_EQ(queryInt("SELECT i + small FROM s WHERE id = 1 AND v = '7' AND d = 2.5 AND day = '2024-02-29'"), 39);
  EXPECT_EQ(queryInt("SELECT SUM(i) FROM s WHERE id IN (11, 21, 30)"), 41 + 41 + 8);
}

// A star's columns are unknown to the rewriter: the store still sees every value.
TEST_F(StrictStore, InsertSelectStarConvertsEachSelectedValue) {
  mustExec("CREATE TABLE pair (i INT, v VARCHAR(3))");
  // A wrong number of columns behind the star is refused with -207, whether there are too many or
  // too few. The accepted insert with (v, i) swaps the order, so 'long text' goes to v and is cut
  // to 3 characters while ' 7 ' goes to i.
  run({
      {"INSERT INTO pair SELECT * FROM (SELECT 'abc', 'x')", -157},
      {"INSERT INTO pair SELECT * FROM (SELECT 1, 'x') UNION ALL SELECT * FROM (SELECT 'bad', 'y')", -157},
      {"INSERT INTO pair SELECT * FROM (SELECT 1, 'x', 3)", -207},
      {"INSERT INTO pair SELECT * FROM (SELECT 1)", -207},
      {"INSERT INTO pair (v, i) SELECT src.* FROM (SELECT 'long text', ' 7 ') AS src", 0},
      {"INSERT INTO pair SELECT id, v FROM src WHERE id = 1", 0},
      {"INSERT INTO pair SELECT * FROM (SELECT n, v FROM src WHERE id = 1)", 0},
  });
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM pair WHERE typeof(i) = 'integer' AND length(v) <= 3"), 3);
  // The 7 comes from the swapped insert, the 1 from src.id and the 5 from src.n.
  EXPECT_EQ(queryInt("SELECT SUM(i) FROM pair"), 7 + 1 + 5) << message(ca_);
}

TEST_F(StrictStore, UpsertAndRowValueAssignmentsConvertEachValue) {
  // This row makes each insert of id 1 below run into the conflict, so the DO UPDATE SET part is
  // what gets tested.
  mustExec("INSERT INTO s (id, i, small) VALUES (1, 1, 1)");
  // One bad value refuses the whole assignment: i = 2 would fit, but small = 70000 beside it
  // leaves both as they were. The WHERE 1 is there for SQLite's parser, which could otherwise take
  // ON CONFLICT after a SELECT for a join condition.
  run({
      {"INSERT INTO s (id, i) VALUES (1, 5) ON CONFLICT (id) DO UPDATE SET i = 'abc'", -157},
      {"INSERT INTO s (id, i) VALUES (1, 5) ON CONFLICT (id) DO UPDATE SET i = 2, small = 70000", -158},
      {"INSERT INTO s (id, i) SELECT 1, 5 WHERE 1 ON CONFLICT (id) DO UPDATE SET v = 3, i = 'x' || excluded.i", -157},
      {"INSERT INTO s (id, i) VALUES (1, 5) ON CONFLICT (id) DO UPDATE SET (i, small) = ('q', 1)", -157},
      {"UPDATE s SET (i, small) = ('abc', 1)", -157},
      {"UPDATE s SET (i, small) = (1, 70000)", -158},
      {"UPDATE s SET (i, small) = (SELECT v, n FROM src WHERE id = 2)", -157},
      {"UPDATE s SET (small, i) = (SELECT n, 1 FROM src WHERE id = 2)", -158},
      {"UPDATE s SET day = '2024-01-01', (i, v) = ('7', 8)", 0},
      {"INSERT INTO s (id, i) VALUES (1, 5) ON CONFLICT (id) DO UPDATE SET d = '1.5', small = excluded.i || ''", 0},
  });
  EXPECT_EQ(typedRows(), 1);
  // The row-value update set i to 7, and the last upsert set small from excluded.i, the 5 it tried
  // to insert: 7 * 100 + 5 = 705.
  EXPECT_EQ(queryInt("SELECT i * 100 + small FROM s WHERE id = 1 AND v = '8' AND d = 1.5 AND day = '2024-01-01'"),
            705);
  // The target order is the reverse of the table's, so small takes n = 5 and i takes '41': 41 *
  // 100 + 5 = 4105.
  mustExec("UPDATE s SET (small, i) = (SELECT n, v FROM src WHERE id = 1)");
  EXPECT_EQ(queryInt("SELECT i * 100 + small FROM s WHERE typeof(i) = 'integer'"), 4105);
}

TEST_F(StrictStore, TriggerBodiesStoreStrictValues) {
  // The values fit src itself, as 'abc' is a valid v and 70000 a valid n; the refusal has to come
  // from the statement inside the trigger.
  mustExec("CREATE TRIGGER copy_in AFTER INSERT ON src BEGIN INSERT INTO s (id, i) VALUES (NEW.id, NEW.v); END");
  mustExec("CREATE TRIGGER copy_up AFTER UPDATE ON src BEGIN UPDATE s SET small = NEW.n WHERE id = NEW.id; END");
  run({
      {"INSERT INTO src VALUES (3, 'abc', 1)", -157},
      {"INSERT INTO src VALUES (4, '12', 1)", 0},
      {"UPDATE src SET n = 70000 WHERE id = 4", -158},
      {"UPDATE src SET n = 9 WHERE id = 4", 0},
  });
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM src WHERE id = 3"), 0) << "the refused insert is undone whole";
  // The insert trigger stored '12' as i, and the last update brought small to 9, the refused 70000
  // having left no trace: 12 * 100 + 9 = 1209.
  EXPECT_EQ(queryInt("SELECT i * 100 + small FROM s WHERE id = 4 AND typeof(i) = 'integer'"), 1209);
}

// A string longer than its column is cut to the column's length in
// characters, silently, on every write path: the server's default with
// right truncation of strings not refused.
TEST_F(StrictStore, LongStringsAreCutToTheColumnLength) {
  mustExec("CREATE TABLE w (id INT PRIMARY KEY, v VARCHAR(3), c CHAR(3), l LONG VARCHAR, u VARCHAR(30))");
  // The cut counts characters, not bytes: the third text has four letters of two bytes each in
  // UTF-8, and three of them, six bytes, remain. Numbers are cut as text, so 12345 becomes '123'.
  // In the update the result of the expression is cut: 'ab' with 'cdef' appended ends as 'abc'.
  run({
      {"INSERT INTO w VALUES (1, 'abcdef', 'ghijkl', 'long text stays', 'short')", 0},
      {"INSERT INTO w (id, v) VALUES (2, 12345)", 0},
      {"INSERT INTO w (id, v, c) SELECT 3, 'xyzw', '\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f'", 0},
      {"INSERT INTO w (id, v) VALUES (4, 'ab')", 0},
      {"UPDATE w SET u = 'uvwxyz', v = v || 'cdef' WHERE id = 4", 0},
  });
  struct Row {
    int id;
    // A null c means that the row was given no value for that column, and it is then not checked.
    const char *v, *c;
  } rows[] = {{1, "abc", "ghi"}, {2, "123", nullptr}, {3, "xyz", "\xc3\xa4\xc3\xb6\xc3\xbc"}, {4, "abc", nullptr}};
  for (const Row &r : rows) {
    const std::string where = " FROM w WHERE id = " + std::to_string(r.id);
    EXPECT_EQ(queryInt("SELECT COUNT(*)" + where + " AND v = '" + r.v + "' AND length(v) = 3"), 1) << r.id;
    if (r.c) {
      EXPECT_EQ(queryInt("SELECT COUNT(*)" + where + " AND c = '" + r.c + "'"), 1) << r.id;
    }
  }
  EXPECT_EQ(queryInt("SELECT length(l) FROM w WHERE id = 1"), 15) << "a long column has no length to cut to";
  EXPECT_EQ(queryInt("SELECT length(u) FROM w WHERE id = 4"), 6);

  // A host variable longer than its column.
  int16_t ins = prepare("INSERT INTO w (id, v) VALUES (?, ?)");
  Sqlda in(2);
  int32_t id = 5;
  char text[] = "hostvalue";
  bindInt(in[0], &id);
  dbtest::bindString(in[1], text, sizeof text);
  // The cut happens on the way to the column: the host variable is sent whole, and the statement
  // still answers 0.
  in->sqld = 2;
  dbpp_execute_into(&ca_, nullptr, "QOR", &ins, in.get(), nullptr);
  EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM w WHERE id = 5 AND v = 'hos'"), 1);
}

// A host variable stored straight into a column is converted when it is
// bound; a named one written twice is converted for each column.
TEST_F(StrictStore, HostVariablesConvertToTheirColumn) {
  // The fourth case finds s empty, since the three inserts before it were refused. Its -157
  // therefore cannot come from storing a row and shows that the value is checked when it is bound.
  struct Case {
    const char *sql, *value;
    int code;
  } cases[] = {
      {"INSERT INTO s (id, small) VALUES (1, ?)", "70000", -158},
      {"INSERT INTO s (id, day) VALUES (1, ?)", "2023-02-29", -157},
      {"INSERT INTO s (id, d) VALUES (1, ?)", "2.5x", -157},
      {"UPDATE s SET i = ?", "abc", -157},
      {"INSERT INTO s (id, i, v) VALUES (1, :x, :x)", "12", 0},
      {"UPDATE s SET small = :y, v = :y WHERE id = 1", "-7", 0},
      {"INSERT INTO s (id, d, day) VALUES (2, ?, '2024-01-01')", " 2.5 ", 0},
  };
  for (const Case &c : cases) {
    int16_t st = prepare(c.sql);
    Sqlda in(1);
    // The text is copied because bindString needs a writable buffer, which has to stay alive until
    // the execute; the length counts the terminator.
    std::string text = c.value;
    dbtest::bindString(in[0], text.data(), static_cast<int>(text.size() + 1));
    // One slot is enough for each text, even where :x or :y appears twice, because a repeated name
    // is a single host variable.
    in->sqld = 1;
    dbpp_execute_into(&ca_, nullptr, "QOR", &st, in.get(), nullptr);
    EXPECT_EQ(ca_.sqlcode, c.code) << c.sql << ": " << message(ca_);
    dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
  }
  EXPECT_EQ(typedRows(), 2);
  // The one value "12" became the number in i, and "-7" became both the number in small and the
  // text in v: 12 * 100 - 7 = 1193.
  EXPECT_EQ(queryInt("SELECT i * 100 + small FROM s WHERE id = 1 AND v = '-7'"), 1193);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM s WHERE id = 2 AND d = 2.5"), 1);
}

}  // namespace
