// The server's built-in functions, family by family, with their documented
// results, NULL behaviour and errors.
#include "test_dialect_cases.h"
#include <cstdio>

namespace {

using dialect_cases::Case;
using dialect_cases::DialectApi;

// Checks built-in functions, operators and NUMBER(*) by sending statements through the C API and
// comparing the first value or the SQLCODE. Most tests create their tables with mustExec where
// they need any, then hand a list of cases to check(), which asks them one by one. Host variables
// and multi-row results don't fit that form, so those tests prepare a statement and drive the dbpp
// calls themselves. In the tables a value of nullptr means that the code after it is expected:
// -157 for a failed conversion, -158 for a value out of range, -154 for too few arguments, -131
// for a syntax error.
class DialectFunctions : public DialectApi {};

// The schema is not trusted, so only innocuous functions may stand in views, defaults and checks.
TEST_F(DialectFunctions, BuiltinsServeInViewsDefaultsAndChecks) {
  // The insert below leaves out made, so its default has to fill it, and the CHECK runs LEFT on
  // each inserted code: 'xyz' gives 'x' and passes.
  mustExec(
      "CREATE TABLE stamped (id INT PRIMARY KEY, code VARCHAR(10) CHECK (LEFT(code, 1) = 'x'), "
      "made DATE DEFAULT CURRENT DATE)");
  mustExec("CREATE VIEW today_view AS SELECT TODAY(*) AS d, LEFT('abcdef', 2) AS l, NUMBER(*) AS n");
  mustExec("INSERT INTO stamped (id, code) VALUES (1, 'xyz')");
  check({
      {"SELECT l FROM today_view", "ab"},
      {"SELECT n FROM today_view", "1"},
      {"SELECT count(*) FROM today_view WHERE d = TODAY(*)", "1"},
      {"SELECT count(*) FROM stamped WHERE made IS NOT NULL", "1"},
  });
  // LEFT('abc', 1) is 'a', not 'x', so the CHECK must refuse the row. Any negative code will do
  // here.
  EXPECT_LT(ask("INSERT INTO stamped (id, code) VALUES (2, 'abc')").code, 0);
}

// Positions count from 1, and a search that finds nothing gives 0. LOCATE with a start of 3 skips
// the 'an' at 2 and reports the one at 4, still counted from the start of the string; a negative
// start searches from the end, which finds the last backslash at 7.
TEST_F(DialectFunctions, StringFunctions) {
  // A negative SUBSTR start counts from the end, and a negative length takes characters that end
  // at the start position: from 5 with -3 come positions 3 to 5 of 'keyboard', 'ybo'. A start of 0
  // acts as 1. The two REPEAT and SPACE cases with a count of 2000000000 must come back as -158
  // instead of building a string of billions of bytes.
  check({
      {"SELECT LEFT('database', 4)", "data"},
      {"SELECT LEFT('database', 0)", ""},
      {"SELECT LEFT('database', 20)", "database"},
      {"SELECT LEFT(NULL, 2)", "NULL"},
      {"SELECT LEFT('abc', -1)", nullptr, -158},
      {"SELECT LEFT('a')", nullptr, -154},
      {"SELECT RIGHT('database', 4)", "base"},
      {"SELECT RIGHT('ab', 5)", "ab"},
      {"SELECT UCASE('MiXed 1')", "MIXED 1"},
      {"SELECT LCASE('MiXed')", "mixed"},
      {"SELECT LOCATE('banana', 'an', 3)", "4"},
      {"SELECT LOCATE('banana', 'an')", "2"},
      {"SELECT LOCATE('c:\\dir\\f.txt', '\\', -1)", "7"},
      {"SELECT LOCATE('banana', 'x')", "0"},
      {"SELECT LOCATE('banana', '')", "1"},
      {"SELECT LOCATE('banana', NULL)", "NULL"},
      {"SELECT CHARINDEX('an', 'banana')", "2"},
      {"SELECT CHARINDEX('x', 'banana')", "0"},
      {"SELECT PATINDEX('%n_n%', 'banana')", "3"},
      {"SELECT PATINDEX('%a', 'banana')", "6"},
      {"SELECT PATINDEX('b%', 'banana')", "1"},
      {"SELECT PATINDEX('x%', 'banana')", "0"},
      {"SELECT PATINDEX('%[mn]a%', 'banana')", "3"},
      {"SELECT SUBSTR('keyboard', 2, 3)", "eyb"},
      {"SELECT SUBSTR('keyboard', 0, 3)", "key"},
      {"SELECT SUBSTR('keyboard', -3)", "ard"},
      {"SELECT SUBSTR('keyboard', -3, 2)", "ar"},
      {"SELECT SUBSTR('keyboard', 5, -3)", "ybo"},
      {"SELECT SUBSTRING('keyboard', 20, 2)", ""},
      {"SELECT REPEAT('ab', 3)", "ababab"},
      {"SELECT REPEAT('ab', 0)", ""},
      {"SELECT REPLICATE('x', -2)", ""},
      {"SELECT LENGTH(REPEAT('abc', 2000000000))", nullptr, -158},
      {"SELECT LENGTH(SPACE(2000000000))", nullptr, -158},
      {"SELECT '[' || SPACE(2) || ']'", "[  ]"},
      {"SELECT LTRIM('  ab  ') || '|'", "ab  |"},
      {"SELECT RTRIM('ab  ') || '|'", "ab|"},
      {"SELECT STRING('A', NULL, 12, 3.5)", "A123.5"},
      {"SELECT STRING(NULL)", ""},
      {"SELECT STUFF('abcdef', 2, 3, 'XY')", "aXYef"},
      {"SELECT INSERTSTR(0, 'world', 'hello ')", "hello world"},
      {"SELECT INSERTSTR(2, 'abcd', 'XY')", "abXYcd"},
      {"SELECT REVERSE('abc')", "cba"},
      {"SELECT LENGTH('abc  ')", "5"},
  });
}

// IFNULL does not fall back to its first argument as SQLite's function of that name does. It only
// tests it: NULL selects the second argument, anything else the third, or NULL when there is no
// third. So IFNULL('a', 'x') is NULL, while ISNULL and COALESCE return the first argument that is
// not NULL.
TEST_F(DialectFunctions, NullHandling) {
  check({
      {"SELECT ISNULL(NULL, NULL, 3)", "3"},
      {"SELECT ISNULL(NULL, 'b')", "b"},
      {"SELECT ISNULL(1)", nullptr, -154},
      {"SELECT IFNULL(NULL, 'x')", "x"},
      {"SELECT IFNULL('a', 'x')", "NULL"},
      {"SELECT IFNULL('a', 'x', 'y')", "y"},
      {"SELECT IFNULL(NULL, 'x', 'y')", "x"},
      {"SELECT IFNULL('a')", nullptr, -154},
      {"SELECT ARGN(2, 'a', 'b', 'c')", "b"},
      {"SELECT COALESCE(NULL, 2, 3)", "2"},
  });
}

// MOD takes the sign of the dividend: -17 is -3 * 5 - 2, hence -2. Negative places round to the
// left of the point: 1250 is 12.5 hundreds, and the half goes away from zero to 1300, or to -1300
// for -1250. TRUNCNUM drops the rest, so 1299 becomes 1200.
TEST_F(DialectFunctions, NumericFunctions) {
  check({
      {"SELECT MOD(17, 5)", "2"},
      {"SELECT MOD(-17, 5)", "-2"},
      {"SELECT REMAINDER(17, 5)", "2"},
      {"SELECT MOD(1, 0)", nullptr, -628},
      {"SELECT MOD(NULL, 2)", "NULL"},
      {"SELECT ROUND(1250, -2)", "1300"},
      {"SELECT ROUND(-1250, -2)", "-1300"},
      {"SELECT ROUND(98.765, 1)", "98.8"},
      {"SELECT TRUNCNUM(98.765, 1)", "98.7"},
      {"SELECT TRUNCNUM(1299, -2)", "1200"},
      {"SELECT ROUND(PI(*), 4)", "3.1416"},
  });
}

// ROUND and TRUNCNUM work on the decimal digits of the number, as the
// server's NUMERIC does: halves of written decimals round away from zero
// (1.005 is not 1.00499... here), and digits beyond a double stay exact.
TEST_F(DialectFunctions, RoundAndTruncnumAreExactDecimals) {
  // With -1 places 5 is half of ten and goes up to 10; with -3 it is far below half of a thousand
  // and becomes 0. -0.4 gives plain 0 without a sign. The long numbers are passed as strings
  // because a numeric literal of that length could lose digits on its way in; their results keep
  // three decimals, so .891 at two places reads .890.
  check({
      {"SELECT ROUND(1.005, 2)", "1.01"},
      {"SELECT ROUND(2.675, 2)", "2.68"},
      {"SELECT ROUND(-2.675, 2)", "-2.68"},
      {"SELECT ROUND(0.285, 2)", "0.29"},
      {"SELECT TRUNCNUM(-98.765, 1)", "-98.7"},
      {"SELECT ROUND(999.5, 0)", "1000"},
      {"SELECT ROUND(0.4, 0)", "0"},
      {"SELECT ROUND(-0.4, 0)", "0"},
      {"SELECT ROUND(5, -1)", "10"},
      {"SELECT ROUND(5, -3)", "0"},
      {"SELECT ROUND(98.765, 5)", "98.765"},
      {"SELECT ROUND('1.005', 2)", "1.01"},
      {"SELECT ROUND('12345678901234567.891', 2)", "12345678901234567.890"},
      {"SELECT TRUNCNUM('-12345678901234567.891', 1)", "-12345678901234567.800"},
      {"SELECT ROUND(123456789012.345, 2)", "123456789012.35"},
      {"SELECT ROUND('abc', 1)", nullptr, -157},
      {"SELECT ROUND(NULL, 1)", "NULL"},
      // The result is a number: it compares and adds as one.
      {"SELECT IF ROUND(1.005, 2) = 1.01 THEN 'y' ELSE 'n' ENDIF", "y"},
      {"SELECT IF ROUND(9.99, 0) > 5 THEN 'y' ELSE 'n' ENDIF", "y"},
      {"SELECT ROUND(1.005, 2) + 1", "2.01"},
  });
}

// Eight hex digits are read as a signed 32-bit number, so FFFFFFFF is -1, while the nine digits of
// 100000000 give 4294967296. INTTOHEX pads to eight digits and goes to sixteen when the value
// needs more than 32 bits. An empty string is a conversion error, but NULL stays NULL.
TEST_F(DialectFunctions, HexadecimalConversions) {
  check({
      {"SELECT HEXTOINT('FF')", "255"},
      {"SELECT HEXTOINT('0x1f')", "31"},
      {"SELECT HEXTOINT('FFFFFFFF')", "-1"},
      {"SELECT HEXTOINT('100000000')", "4294967296"},
      {"SELECT HEXTOINT('xyz')", nullptr, -157},
      {"SELECT HEXTOINT('')", nullptr, -157},
      {"SELECT HEXTOINT(NULL)", "NULL"},
      {"SELECT INTTOHEX(255)", "000000FF"},
      {"SELECT INTTOHEX(-1)", "FFFFFFFF"},
      {"SELECT INTTOHEX(4294967296)", "0000000100000000"},
      {"SELECT INTTOHEX(NULL)", "NULL"},
      {"SELECT HEXTOINT(INTTOHEX(48879))", "48879"},
  });
}

// DATEDIFF by day, week, month or year counts boundaries crossed: 23:59 to 00:01 is one day, and
// Saturday 2024-06-01 to Sunday 2024-06-02 is one week. By hour it counts full hours instead:
// 10:15 to 12:05 is 1, though two hour marks lie between. Adding months or years keeps to the last
// day of a shorter month, so January 31 plus one month is February 29 in 2024. The millisecond
// case spans 8766 days, about 757 billion milliseconds, and is refused.
TEST_F(DialectFunctions, DateFunctions) {
  // With one argument DAYS and HOURS count from a fixed origin and agree with each other: 739345 *
  // 24 + 7 is 17744287. With two, a date as second argument gives a difference and a number is
  // added. YMD carries overflow, so month 14 of 2023 is February 2024 and day 0 of March is the
  // last of February. In a format, mm after hh means minutes. The expected UTF-8 text is split
  // into two literals because a hex escape would otherwise swallow the digits 24.
  check({
      {"SELECT DATEADD(month, 1, '2024-01-31')", "2024-02-29 00:00:00"},
      {"SELECT DATEADD(hour, 30, '2024-06-02 07:00')", "2024-06-03 13:00:00"},
      {"SELECT DATEADD(dd, -1, '2024-03-01')", "2024-02-29 00:00:00"},
      {"SELECT DATEADD(fortnight, 1, '2024-03-01')", nullptr, -131},
      {"SELECT DATEDIFF(day, '2024-02-28 23:30', '2024-03-01 00:10')", "2"},
      {"SELECT DATEDIFF(week, '2024-06-01', '2024-06-02')", "1"},
      {"SELECT DATEDIFF(day, '2024-06-02 23:59', '2024-06-03 00:01')", "1"},
      {"SELECT DATEDIFF(day, '2024-06-02 00:00', '2024-06-02 23:59')", "0"},
      {"SELECT DATEDIFF(month, '2024-01-31', '2024-02-01')", "1"},
      {"SELECT DATEDIFF(month, '2024-02-01', '2024-02-29')", "0"},
      {"SELECT DATEDIFF(week, '2024-06-02', '2024-06-08')", "0"},
      {"SELECT DATEDIFF(year, '2023-12-31', '2024-01-01')", "1"},
      {"SELECT DATEDIFF(hour, '2024-06-02 10:15', '2024-06-02 12:05')", "1"},
      {"SELECT DATEDIFF(day, '2024-06-03', '2024-06-01')", "-2"},
      {"SELECT DATEDIFF(millisecond, '2000-01-01', '2024-01-01')", nullptr, -158},
      {"SELECT DATEDIFF(day, NULL, '2024-06-01')", "NULL"},
      {"SELECT DATEPART(dw, '2024-06-02')", "1"},
      {"SELECT DATEPART(dy, '2024-03-01')", "61"},
      {"SELECT DATEPART(month, '2024-06-02')", "6"},
      {"SELECT DATEPART(cdw, '2024-06-02')", "7"},
      {"SELECT DATENAME(month, '2024-06-02')", "June"},
      {"SELECT DATENAME(day, '2024-06-02')", "2"},
      {"SELECT DATEFORMAT('2024-06-02', 'Mmm dd, yyyy')", "Jun 02, 2024"},
      {"SELECT DATEFORMAT('2024-06-02', 'yyyy/Mm/Dd')", "2024/6/2"},
      {"SELECT DATEFORMAT('2024-06-02 07:05:09', 'DDDD')", "SUNDAY"},
      {"SELECT DATEFORMAT('2024-06-02 07:05:09', 'jjj')", "154"},
      {"SELECT DATEFORMAT('2024-06-02 07:05:09', 'hh:nn:ss')", "07:05:09"},
      {"SELECT DATEFORMAT('2024-06-02 07:05:09', 'Dd.Mm.yy')", "2.6.24"},
      {"SELECT DATEFORMAT('2024-06-02 07:05:09', 'hh:mm')", "07:05"},
      // Bytes above 0x7f in the format are copied, as any other non-symbol.
      {"SELECT DATEFORMAT('2024-06-02', 'yyyy\xc3\xa9yy')", "2024\xc3\xa9" "24"},
      {"SELECT DAYNAME('2024-03-01')", "Friday"},
      {"SELECT DAYNAME('2023-02-29')", nullptr, -157},
      {"SELECT MONTHNAME('2024-03-01')", "March"},
      {"SELECT DOW('2024-03-01')", "6"},
      {"SELECT QUARTER('2024-11-05')", "4"},
      {"SELECT MINUTE('2024-06-02 07:05:09')", "5"},
      {"SELECT YEARS('2024-06-02')", "2024"},
      {"SELECT YEARS('2020-11-30', '2024-01-02')", "4"},
      {"SELECT YEARS(CAST('2024-02-29' AS DATE), 1)", "2025-02-28 00:00:00"},
      {"SELECT MONTHS('2024-06-02')", "24292"},
      {"SELECT MONTHS('2024-01-31', '2024-03-01')", "2"},
      {"SELECT MONTHS(CAST('2024-01-31' AS DATE), 1)", "2024-02-29 00:00:00"},
      {"SELECT WEEKS('2024-06-02')", "105621"},
      {"SELECT WEEKS('2024-06-01', '2024-06-02')", "1"},
      {"SELECT WEEKS(CAST('2024-06-02' AS DATE), 2)", "2024-06-16 00:00:00"},
      {"SELECT DAYS('2024-06-02')", "739345"},
      {"SELECT DAYS('2024-06-02 23:00', '2024-06-03 01:00')", "1"},
      {"SELECT DAYS(CAST('2024-02-28' AS DATE), 2)", "2024-03-01 00:00:00"},
      {"SELECT HOURS('2024-06-02 07:05:09')", "17744287"},
      {"SELECT HOURS('2024-06-02 07:00', '2024-06-02 09:59')", "2"},
      {"SELECT HOURS(CAST('2024-06-02 23:00' AS TIMESTAMP), 2)", "2024-06-03 01:00:00"},
      {"SELECT MINUTES('2024-06-02 10:00', '2024-06-02 10:45')", "45"},
      {"SELECT SECONDS(CAST('2024-06-02 07:05:00' AS TIMESTAMP), 9)", "2024-06-02 07:05:09"},
      {"SELECT DATE('2024-06-02 07:05:09')", "2024-06-02"},
      {"SELECT DATE('2023-02-29')", nullptr, -157},
      {"SELECT DATETIME('2024-06-02')", "2024-06-02 00:00:00"},
      {"SELECT YMD(2023, 14, 1)", "2024-02-01"},
      {"SELECT YMD(2024, 3, 0)", "2024-02-29"},
      {"SELECT DATE('2024-03-01') - DATE('2024-02-01')", "29"},
      {"SELECT DATE('2024-02-28') + 2", "2024-03-01"},
      {"SELECT DATE('2024-03-01') - 1", "2024-02-29"},
      {"SELECT CAST('2024-03-01' AS DATE) - CAST('2024-02-01' AS DATE)", "29"},
      {"SELECT DATE('2024-06-02') + CAST('07:30' AS TIME)", "2024-06-02 07:30:00"},
      {"SELECT IF TODAY(*) = CURRENT DATE THEN 1 ELSE 0 ENDIF", "1"},
      {"SELECT IF DATE(NOW(*)) = TODAY(*) THEN 1 ELSE 0 ENDIF", "1"},
  });
}

TEST_F(DialectFunctions, DatePartsAreKeywordsNotColumns) {
  // The table has a column named day on purpose. In the second case the first day is the date part
  // and the last one the column: 10 days plus the stored 5 give 15.
  mustExec("CREATE TABLE parts (day INT, d VARCHAR(30))");
  mustExec("INSERT INTO parts VALUES (5, '2024-06-02')");
  check({
      {"SELECT DATEADD(day, 1, d) FROM parts", "2024-06-03 00:00:00"},
      {"SELECT DATEDIFF(day, d, '2024-06-12') + day FROM parts", "15"},
  });
}

// Text that can't be read as the target type gives -157, and so does an impossible date such as
// February 30. A readable number that doesn't fit gives -158: 70000 is above 32767, the largest
// SMALLINT.
TEST_F(DialectFunctions, Conversions) {
  check({
      {"SELECT CAST('42' AS INTEGER)", "42"},
      {"SELECT CAST('abc' AS INTEGER)", nullptr, -157},
      {"SELECT CAST(70000 AS SMALLINT)", nullptr, -158},
      {"SELECT CAST(NULL AS INTEGER)", "NULL"},
      {"SELECT CAST('2024-02-30' AS DATE)", nullptr, -157},
      {"SELECT CAST('2024-06-02' AS DATE)", "2024-06-02"},
      {"SELECT '12' + '34'", "1234"},
      {"SELECT '12' + 34", "46"},
  });
}

// + and - read their operands' declared types: two strings concatenate (NULL
// with a NULL operand), a DATE or TIMESTAMP column takes days and gives days.
TEST_F(DialectFunctions, StringPlusAndDateArithmeticOnColumns) {
  // Row 1 has a value in every column and row 2 has NULL in most, so one expression can be tried
  // both ways. February 2024 has 29 days, which is the difference expected between d and e; ts - e
  // is also 29, so the ten hours don't count.
  mustExec("CREATE TABLE dd (id INT, d DATE, e DATE, ts TIMESTAMP, s VARCHAR(10), c CHAR(5), n INT, sn VARCHAR(10))");
  mustExec("INSERT INTO dd VALUES (1, '2024-03-01', '2024-02-01', '2024-03-01 10:00:00', 'ab', 'cd', 5, '12')");
  mustExec("INSERT INTO dd VALUES (2, NULL, '2024-02-01', NULL, NULL, 'x', 6, NULL)");
  const std::string one = " FROM dd WHERE id = 1", two = " FROM dd WHERE id = 2";
  const std::vector<std::pair<std::string, const char *>> cases = {
      {"SELECT d - e" + one, "29"},
      {"SELECT dd.d - dd.e" + one, "29"},
      {"SELECT x.d - x.e FROM dd x WHERE id = 1", "29"},
      {"SELECT d - 1" + one, "2024-02-29"},
      {"SELECT d + 2" + one, "2024-03-03"},
      {"SELECT ts - e" + one, "29"},
      {"SELECT ts + 1" + one, "2024-03-02 10:00:00"},
      {"SELECT d + CAST('07:30' AS TIME)" + one, "2024-03-01 07:30:00"},
      {"SELECT COUNT(*) FROM dd WHERE d - e = 29", "1"},
      {"SELECT d - e" + two, "NULL"},
      {"SELECT s + c" + one, "abcd"},
      {"SELECT s + 'z'" + one, "abz"},
      {"SELECT 'z' + s" + one, "zab"},
      {"SELECT s + c" + two, "NULL"},
      {"SELECT c + 'y'" + two, "xy"},
      // A number on either side makes it an addition.
      {"SELECT sn + 1" + one, "13"},
      {"SELECT n + 1" + one, "6"},
      {"SELECT sn + n" + one, "17"},
  };
  // Case stores bare pointers. The strings are owned by the cases vector, which outlives the call,
  // so c_str() stays valid while check() runs.
  for (const auto &[sql, want] : cases) check({{sql.c_str(), want}});
}

// In arithmetic a string must be a number: one that is none is a conversion
// error, whether it is a literal, a column's value or a host variable.
TEST_F(DialectFunctions, ArithmeticOnAStringThatIsNoNumberIsRefused) {
  // Row 1 holds a string that is no number next to one that is, '7'. Row 2 holds ' 12 ', whose
  // surrounding blanks are allowed, so s + 1 gives 13 there.
  mustExec("CREATE TABLE sa (id INT, s VARCHAR(10), c CHAR(4), n INT)");
  mustExec("INSERT INTO sa VALUES (1, 'ab', '7', 5), (2, ' 12 ', NULL, 6)");
  const std::string one = " FROM sa WHERE id = 1", two = " FROM sa WHERE id = 2";
  // A numeric prefix is not enough, so '12abc' is refused rather than read as 12, and the empty
  // string is not zero. The COUNT case fails because its WHERE meets 'ab' in row 1. A date written
  // as a bare string is no date for + either; it needs DATE() or a CAST.
  const std::vector<std::pair<std::string, int>> refused = {
      {"SELECT 'ab' + 1", -157},      {"SELECT 1 + 'ab'", -157},        {"SELECT 'ab' - 1", -157},
      {"SELECT 2 * 'ab'", -157},      {"SELECT 'ab' / 2", -157},        {"SELECT '12abc' + 0", -157},
      {"SELECT '' + 1", -157},        {"SELECT s + 1" + one, -157},     {"SELECT n + s" + one, -157},
      {"SELECT s * 2" + one, -157},   {"SELECT n - s" + one, -157},     {"SELECT COUNT(*) FROM sa WHERE s + 0 > 1", -157},
      {"SELECT '2024-02-28' + 2", -157},
  };
  for (const auto &[sql, code] : refused) check({{sql.c_str(), nullptr, code}});
  const std::vector<std::pair<std::string, const char *>> numbers = {
      {"SELECT '12' + 34", "46"},   {"SELECT 10 - '3'", "7"},       {"SELECT '2.5' + 0.0", "2.5"},
      {"SELECT '1e3' + 1 > 1000", "1"}, {"SELECT ' -4 ' * 2", "-8"},  {"SELECT s + 1" + two, "13"},
      {"SELECT c + n" + one, "12"}, {"SELECT c * 3" + one, "21"},   {"SELECT c + 1" + two, "NULL"},
      {"SELECT n + n * 2 - 1" + one, "14"},
  };
  for (const auto &[sql, want] : numbers) check({{sql.c_str(), want}});
  // Host variables: a string one adds as a number or is refused; two strings concatenate.
  struct HostCase {
    const char *sql;
    // b is nullptr when the statement has a single marker.
    const char *a, *b;
    // nullptr when code is the expected outcome, as in Case.
    const char *value;
    int code;
  };
  // Both values are bound as strings, so the operator decides: '9' and '4' subtract to 5, since
  // minus has no string meaning, while '12' and '34' under + join to 1234. With a literal or
  // column number on one side the string must be numeric.
  const std::vector<HostCase> hosts = {
      {"SELECT ? + 1", "41", nullptr, "42", 0},  {"SELECT ? + 1", "ab", nullptr, nullptr, -157},
      {"SELECT 2 * ?", "ab", nullptr, nullptr, -157}, {"SELECT ? - ?", "9", "4", "5", 0},
      {"SELECT ? + ?", "12", "34", "1234", 0},  {"SELECT ? + 'x'", "ab", nullptr, "abx", 0},
      {"SELECT n + ? FROM sa WHERE id = 1", "ab", nullptr, nullptr, -157},
  };
  for (const HostCase &h : hosts) {
    int16_t st = prepare(h.sql);
    char a[16] = {}, b[16] = {}, out[64] = {};
    std::snprintf(a, sizeof a, "%s", h.a);
    std::snprintf(b, sizeof b, "%s", h.b ? h.b : "");
    dbtest::Sqlda in(2);
    dbtest::bindString(in[0], a, sizeof a);
    dbtest::bindString(in[1], b, sizeof b);
    // The descriptor has room for two variables; sqld tells how many are in use, so it must match
    // the markers in the statement.
    in->sqld = h.b ? 2 : 1;
    dbtest::Sqlda res(1);
    int16_t ind = 0;
    dbtest::bindString(res[0], out, sizeof out);
    res[0].sqlind = &ind;
    res->sqld = 1;
    // Host variables go in and the row comes out in one call, with no cursor. For the refused
    // cases the error is expected here, once the bound value is known.
    dbpp_execute_into(&ca_, nullptr, "QOR", &st, in.get(), res.get());
    if (h.value) {
      EXPECT_EQ(ca_.sqlcode, 0) << h.sql << " with " << h.a << ": " << message(ca_);
      EXPECT_STREQ(out, h.value) << h.sql << " with " << h.a;
    } else {
      EXPECT_EQ(ca_.sqlcode, h.code) << h.sql << " with " << h.a;
    }
    // Each round prepares its own statement and drops it again, whether it succeeded or failed.
    dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
  }
}

// Chains of + and - read left to right, each step by what it adds: strings
// concatenate, a date takes days, a number in between turns the rest into
// arithmetic.
TEST_F(DialectFunctions, PlusChainsReadLeftToRight) {
  // The dates in row 1 lie just before the leap day, so a chain that loses a step or skips
  // February 29 shows up. Row 2 has digits in a and b, which can be joined or added, and NULL in
  // c.
  mustExec("CREATE TABLE ch (id INT, a VARCHAR(10), b VARCHAR(10), c CHAR(3), d DATE, ts TIMESTAMP, n INT)");
  mustExec("INSERT INTO ch VALUES (1, 'ab', 'cd', 'ef', '2024-02-27', '2024-02-28 10:00:00', 2)");
  mustExec("INSERT INTO ch VALUES (2, '1', '2', NULL, NULL, NULL, 3)");
  const std::string one = " FROM ch WHERE id = 1", two = " FROM ch WHERE id = 2";
  // The type of each partial result picks the next step. d + 3 - d is first a date and then a
  // difference of dates, 3; d - d + 1 is first the number 0 and then 1. d + 1 + 2 goes from
  // February 27 by way of the 28th to March 1. In row 2, n * 2 + a + b starts from the number 6,
  // so both strings are added and give 9.
  const std::vector<std::pair<std::string, const char *>> cases = {
      {"SELECT a + b + c" + one, "abcdef"},
      {"SELECT a + '-' + b" + one, "ab-cd"},
      {"SELECT 'x' + 'y' + 'z'", "xyz"},
      {"SELECT 'x' + a + 'z'" + one, "xabz"},
      {"SELECT a + b + c" + two, "NULL"},
      {"SELECT d + 1 + 2" + one, "2024-03-01"},
      {"SELECT d + n + 1" + one, "2024-03-01"},
      {"SELECT d - 1 + 3" + one, "2024-02-29"},
      {"SELECT d + 3 - d" + one, "3"},
      {"SELECT d - d + 1" + one, "1"},
      {"SELECT ts + 1 + 1" + one, "2024-03-01 10:00:00"},
      {"SELECT DATE('2024-02-28') + 1 + 1", "2024-03-01"},
      {"SELECT COUNT(*) FROM ch WHERE d + 1 + 1 = '2024-02-29'", "1"},
      // '1' + '2' is '12'; '12' + 3 is 15; 3 + '1' + '2' is 4 + '2', 6.
      {"SELECT a + b + n" + two, "15"},
      {"SELECT n + a + b" + two, "6"},
      {"SELECT '1' + '2' + 3", "15"},
      {"SELECT 3 + '1' + '2'", "6"},
      {"SELECT n * 2 + a + b" + two, "9"},
  };
  for (const auto &[sql, want] : cases) check({{sql.c_str(), want}});
  // The strings join first, and 'abcd' + 1 is then arithmetic on text that is no number. The
  // temporary string behind c_str() lives until the whole check() statement ends, so its pointer
  // holds for the call.
  check({
      {("SELECT a + b + 1" + one).c_str(), nullptr, -157},
      {"SELECT 'x' + 'y' + 1", nullptr, -157},
  });
}

// CONVERT(type, x [, style]): CAST with the type first; a style prints dates
// into strings and reads them back into dates.
TEST_F(DialectFunctions, ConvertWithAndWithoutStyles) {
  // The explicit cast makes the source a TIMESTAMP, so that the style has a date to print and not
  // just a string.
  const std::string ts = "CAST('2024-06-02 07:05:09' AS TIMESTAMP)";
  // Style 4 prints a two-digit year where 104 prints four. The target length still applies:
  // CHAR(5) keeps only 02.06 of 02.06.2024. A number ignores the style, so 12.5 stays 12.5. In the
  // other direction the style settles the order of the parts: 02.06.2024 under 104 and 06/02/24
  // under 1 both mean June 2.
  const std::vector<std::pair<std::string, const char *>> cases = {
      {"SELECT CONVERT(INT, '7') + 1", "8"},
      {"SELECT CONVERT(VARCHAR(10), 42)", "42"},
      {"SELECT CONVERT(CHAR(10), DATE('2024-06-02'), 104)", "02.06.2024"},
      {"SELECT CONVERT(CHAR(8), DATE('2024-06-02'), 4)", "02.06.24"},
      {"SELECT CONVERT(VARCHAR(30), " + ts + ", 0)", "Jun  2 2024  7:05AM"},
      {"SELECT CONVERT(VARCHAR(30), " + ts + ", 101)", "06/02/2024"},
      {"SELECT CONVERT(VARCHAR(30), " + ts + ", 2)", "24.06.02"},
      {"SELECT CONVERT(VARCHAR(30), " + ts + ", 103)", "02/06/2024"},
      {"SELECT CONVERT(VARCHAR(30), " + ts + ", 105)", "02-06-2024"},
      {"SELECT CONVERT(VARCHAR(30), " + ts + ", 106)", "02 Jun 2024"},
      {"SELECT CONVERT(VARCHAR(30), " + ts + ", 7)", "Jun 02, 24"},
      {"SELECT CONVERT(VARCHAR(30), " + ts + ", 108)", "07:05:09"},
      {"SELECT CONVERT(VARCHAR(30), " + ts + ", 109)", "Jun  2 2024  7:05:09:000AM"},
      {"SELECT CONVERT(VARCHAR(30), " + ts + ", 110)", "06-02-2024"},
      {"SELECT CONVERT(VARCHAR(30), " + ts + ", 111)", "2024/06/02"},
      {"SELECT CONVERT(VARCHAR(30), " + ts + ", 12)", "240602"},
      {"SELECT CONVERT(VARCHAR(30), " + ts + ", 113)", "02 Jun 2024 07:05:09:000"},
      {"SELECT CONVERT(VARCHAR(30), " + ts + ", 14)", "07:05:09:000"},
      {"SELECT CONVERT(VARCHAR(30), " + ts + ", 120)", "2024-06-02 07:05:09"},
      {"SELECT CONVERT(VARCHAR(30), " + ts + ", 121)", "2024-06-02 07:05:09.000"},
      {"SELECT CONVERT(CHAR(5), " + ts + ", 104)", "02.06"},
      {"SELECT CONVERT(VARCHAR(10), 12.5, 104)", "12.5"},
      {"SELECT CONVERT(CHAR(10), NULL, 104)", "NULL"},
      {"SELECT CONVERT(DATE, '02.06.2024', 104)", "2024-06-02"},
      {"SELECT CONVERT(DATE, '06/02/24', 1)", "2024-06-02"},
      {"SELECT CONVERT(DATE, '20240602', 112)", "2024-06-02"},
      {"SELECT CONVERT(TIMESTAMP, '02/06/2024 07:05', 103)", "2024-06-02 07:05:00"},
  };
  for (const auto &[sql, want] : cases) check({{sql.c_str(), want}});
  // An unknown style gives -158, a range error, while text that doesn't form a value of the target
  // type gives -157, as it does with CAST.
  check({
      {"SELECT CONVERT(INT, 'abc')", nullptr, -157},
      {"SELECT CONVERT(CHAR(10), DATE('2024-06-02'), 99)", nullptr, -158},
      {"SELECT CONVERT(DATE, '31.02.2024', 104)", nullptr, -157},
  });
}

// Without ORDER BY the numbers follow the order in which the rows were inserted. Several rows are
// needed to see that, so the test reads through a cursor instead of check(), which looks at the
// first row only.
TEST_F(DialectFunctions, NumberStar) {
  mustExec("CREATE TABLE n (name VARCHAR(10))");
  mustExec("INSERT INTO n VALUES ('c'), ('a'), ('b')");
  int16_t st = prepare("SELECT NUMBER(*), name FROM n");
  // The cursor is declared on the prepared statement, opened, and then fetched from; the open is
  // where the query's own errors are caught.
  dbpp_declare(&ca_, "c", nullptr, "QOR", &st, 0);
  dbpp_open(&ca_, "c", nullptr, "QOR", &st, nullptr, nullptr, 0, 0);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  dbtest::IdNameRow row;
  std::string got;
  // Any code other than 0 ends the loop, be it the end of the rows or an error, and the limit of
  // ten keeps the test finite if neither comes. A row missed through an error shows up in the
  // comparison below.
  for (int k = 0; k < 10; ++k) {
    dbpp_fetch(&ca_, "c", 2, 1, row.da.get(), nullptr, 0);
    if (ca_.sqlcode != 0) break;
    got += std::to_string(row.id) + row.name + ";";
  }
  EXPECT_EQ(got, "1c;2a;3b;");
}

// After ORDER BY, NUMBER(*) numbers the rows in the order they are returned,
// also when the order names a select-list position or alias, or is descending.
TEST_F(DialectFunctions, NumberStarFollowsOrderBy) {
  mustExec("CREATE TABLE n (id INT, name VARCHAR(10))");
  // Two rows share the name 'a', which gives the ties. The output shows only number and name, so
  // either order of the tied rows gives the same text.
  mustExec("INSERT INTO n VALUES (1, 'c'), (2, 'a'), (3, 'b'), (4, 'a')");
  // In descending order the names are c, b, a, a. START AT 2 drops c before numbering, and TOP 2
  // then keeps b and a as 1 and 2, not as 2 and 3.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT NUMBER(*), name FROM n ORDER BY name, id", "1a;2a;3b;4c;"},
      {"SELECT NUMBER(*), name FROM n ORDER BY name DESC, id", "1c;2b;3a;4a;"},
      {"SELECT NUMBER(*) AS k, name AS nm FROM n ORDER BY nm DESC", "1c;2b;3a;4a;"},
      {"SELECT NUMBER(*), name FROM n ORDER BY 2 DESC", "1c;2b;3a;4a;"},
      // Ties of the order still come out numbered 1, 2, 3 ...
      {"SELECT NUMBER(*), name FROM n ORDER BY name", "1a;2a;3b;4c;"},
      {"SELECT TOP 2 NUMBER(*), name FROM n ORDER BY name DESC", "1c;2b;"},
      // START AT skips rows first: the rows returned are numbered from 1.
      {"SELECT TOP 2 START AT 2 NUMBER(*), name FROM n ORDER BY name DESC", "1b;2a;"},
      {"SELECT TOP ALL START AT 3 NUMBER(*), name FROM n ORDER BY name, id", "1b;2c;"},
      {"SELECT TOP 2 START AT 2 NUMBER(*), name FROM n", "1a;2b;"},
  };
  for (const auto &[sql, want] : cases) {
    int16_t st = prepare(sql);
    dbpp_declare(&ca_, "c", nullptr, "QOR", &st, 0);
    dbpp_open(&ca_, "c", nullptr, "QOR", &st, nullptr, nullptr, 0, 0);
    ASSERT_EQ(ca_.sqlcode, 0) << sql << ": " << message(ca_);
    dbtest::IdNameRow row;
    std::string got;
    for (int k = 0; k < 10; ++k) {
      dbpp_fetch(&ca_, "c", 2, 1, row.da.get(), nullptr, 0);
      if (ca_.sqlcode != 0) break;
      got += std::to_string(row.id) + row.name + ";";
    }
    EXPECT_EQ(got, want) << sql;
    // The next round declares a cursor under the same name, so this one is closed and its
    // statement dropped first.
    dbpp_close(&ca_, "c");
    dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
  }
}

// NUMBER(*) belongs to the select list of a single query block (or an
// UPDATE's SET, or the SELECT an INSERT inserts); elsewhere it is a syntax error.
TEST_F(DialectFunctions, NumberStarOutsideTheSelectListIsRefused) {
  mustExec("CREATE TABLE n (id INT, name VARCHAR(10))");
  mustExec("INSERT INTO n VALUES (1, 'c'), (2, 'a')");
  // For the set operations NUMBER(*) is tried on both the left and the right side, and a subquery
  // is refused in the select list as well as in FROM.
  check({
      {"SELECT name FROM n WHERE NUMBER(*) > 1", nullptr, -131},
      {"SELECT name FROM n ORDER BY NUMBER(*)", nullptr, -131},
      {"SELECT name FROM n GROUP BY name HAVING NUMBER(*) > 0", nullptr, -131},
      {"SELECT name FROM n GROUP BY NUMBER(*)", nullptr, -131},
      {"SELECT NUMBER(*) FROM n UNION SELECT 7", nullptr, -131},
      {"SELECT 7 UNION ALL SELECT NUMBER(*) FROM n", nullptr, -131},
      {"SELECT NUMBER(*) FROM n EXCEPT SELECT 7", nullptr, -131},
      {"SELECT (SELECT NUMBER(*)) FROM n", nullptr, -131},
      {"SELECT k FROM (SELECT NUMBER(*) AS k FROM n) d", nullptr, -131},
      {"DELETE FROM n WHERE id = NUMBER(*)", nullptr, -131},
      {"UPDATE n SET name = 'x' WHERE id = NUMBER(*)", nullptr, -131},
  });
  // The two rows are numbered 1 and 2, so their ids become 11 and 12, which sum to 23.
  mustExec("UPDATE n SET id = NUMBER(*) + 10");
  // Reads from the table it inserts into; only the two rows already there are numbered, which adds
  // ids 21 and 22 with a sum of 43. The offsets 10 and 20 keep both groups apart for the WHERE
  // clauses below.
  mustExec("INSERT INTO n SELECT NUMBER(*) + 20, name FROM n");
  check({
      {"SELECT SUM(id) FROM n WHERE id < 20", "23"},
      {"SELECT SUM(id) FROM n WHERE id > 20", "43"},
  });
}

}  // namespace
