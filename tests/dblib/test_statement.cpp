/* Prepared statements: describing, host variables, types, NULL, truncation,
 * date-time records and errors, through the C API. */
#include "DblibFixture.h"
#include "dblib/Errors.h"
#include "dblib/Types.h"

using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

/* Output description of a prepared statement, in a descriptor of its size. */
std::vector<sqlvar> describe(SQLCA &ca, int16_t st, int what = 1) {
  // The first call has no slots and serves to learn the column count from sqld; the second fills a
  // descriptor of exactly that size. The entries are copied out by value, so callers should read
  // types, lengths and names from them, but not follow sqldata or sqlind, because the descriptor
  // itself ends with this call.
  Sqlda probe(0);
  dbpp_describe(&ca, nullptr, "QOR", &st, probe.get(), what);
  EXPECT_EQ(ca.sqlcode, 0);
  int n = probe->sqld;
  Sqlda da(static_cast<unsigned>(n));
  dbpp_describe(&ca, nullptr, "QOR", &st, da.get(), what);
  std::vector<sqlvar> out;
  for (int i = 0; i < n; ++i) out.push_back(da[i]);
  return out;
}

// One column declaration with the exact type code and length it must describe as. The code
// includes the NULL bit, the lowest one: a nullable INT is 497, and INT NOT NULL is 496.
struct TypeCase {
  const char *decl;
  int sqltype;
  int sqllen;
};

class DeclaredTypes : public DblibTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(DeclaredTypes, ColumnDescribesWithItsDblibTypeAndLength) {
  mustExec(std::string("CREATE TABLE ty (c ") + GetParam().decl + ")");
  std::vector<sqlvar> v = describe(ca_, prepare("SELECT c FROM ty"));
  // The fatal check guards the indexing below: with no column described, v[0] would read past the
  // end.
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].sqltype, GetParam().sqltype) << GetParam().decl;
  EXPECT_EQ(v[0].sqllen, GetParam().sqllen) << GetParam().decl;
}

// For NUMERIC and DECIMAL the length packs the precision into the low byte and the scale into the
// next: NUMERIC(10,2) gives 10 + 512 = 522, and DECIMAL(19,4) gives 19 + 1024 = 1043. The LONG
// types report 32767, the largest value a signed 16-bit length can hold. INT PRIMARY KEY describes
// as 496, not nullable, though its declaration has no NOT NULL.
INSTANTIATE_TEST_SUITE_P(Cases, DeclaredTypes,
                         ::testing::Values(TypeCase{"CHAR(10)", 453, 10}, TypeCase{"VARCHAR(40)", 449, 40},
                                           TypeCase{"VARCHAR(40) NOT NULL", 448, 40},
                                           TypeCase{"LONG VARCHAR", 457, 32767}, TypeCase{"INT", 497, 4},
                                           TypeCase{"INTEGER NOT NULL", 496, 4}, TypeCase{"SMALLINT", 501, 2},
                                           TypeCase{"TINYINT", 605, 1}, TypeCase{"BIGINT", 609, 8},
                                           TypeCase{"DOUBLE", 481, 8}, TypeCase{"FLOAT", 483, 4},
                                           TypeCase{"NUMERIC(10,2)", 485, 10 | (2 << 8)},
                                           TypeCase{"DECIMAL(19,4)", 485, 19 | (4 << 8)}, TypeCase{"DATE", 385, 10},
                                           TypeCase{"TIME", 389, 15}, TypeCase{"TIMESTAMP", 393, 26},
                                           TypeCase{"BINARY(10)", 525, 10}, TypeCase{"LONG BINARY", 529, 32767},
                                           TypeCase{"BIT", 625, 1}, TypeCase{"INT PRIMARY KEY", 496, 4}));

// An expression over table e and the base type it must describe as.
struct ExprCase {
  const char *expr;
  int type;  // without the NULL bit
};

class EvidentTypes : public DblibTest, public ::testing::WithParamInterface<ExprCase> {};

// The table stays empty, so the type has to follow from the expression and the column declarations
// and cannot be read off a value. The NULL bit is masked away with DT_TYPES, as it is not under
// test here.
TEST_P(EvidentTypes, ExpressionDescribesByItsEvidentType) {
  mustExec("CREATE TABLE e (i INT, d DOUBLE, s VARCHAR(12), ts TIMESTAMP)");
  std::vector<sqlvar> v = describe(ca_, prepare(std::string("SELECT ") + GetParam().expr + " AS x FROM e"));
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].sqltype & DT_TYPES, GetParam().type) << GetParam().expr;
  // The name is built from its stored length and does not depend on a terminator.
  EXPECT_EQ(std::string(v[0].sqlname.data, v[0].sqlname.length), "x");
}

// Some results differ from the operand's type: sum(i) is a DOUBLE although i is an INT, while i +
// 1 stays an INT. A concatenation widens to LONG VARCHAR, but upper(s) stays a VARCHAR. The CASE
// takes the DOUBLE of its THEN branch although ELSE gives an integer.
INSTANTIATE_TEST_SUITE_P(
    Cases, EvidentTypes,
    ::testing::Values(ExprCase{"CAST(s AS INT)", DT_INT}, ExprCase{"CAST(i AS VARCHAR(5))", DT_VARCHAR},
                      ExprCase{"count(*)", DT_INT}, ExprCase{"sum(i)", DT_DOUBLE}, ExprCase{"max(ts)", DT_TIMESTAMP},
                      ExprCase{"i + 1", DT_INT}, ExprCase{"i * d", DT_DOUBLE}, ExprCase{"42", DT_INT},
                      ExprCase{"4.5", DT_DOUBLE}, ExprCase{"'abc'", DT_VARCHAR}, ExprCase{"upper(s)", DT_VARCHAR},
                      ExprCase{"s || 'x'", DT_LONGVARCHAR}, ExprCase{"(i)", DT_INT},
                      ExprCase{"CASE WHEN i > 0 THEN d ELSE 0 END", DT_DOUBLE}, ExprCase{"length(s)", DT_INT}));

TEST_F(DblibTest, InputDescribeNamesEveryHostVariableAsInput) {
  mustExec("CREATE TABLE p (a INT, b VARCHAR(10))");
  int16_t st = prepare("SELECT a FROM p WHERE a = ? AND b = :bname");
  Sqlda probe(0);
  // The value 2 asks for the host variables where 1 asks for the result columns. Both the plain ?
  // and the named :bname count, in the order of the text, so the name is expected in slot 1.
  dbpp_describe(&ca_, nullptr, "QOR", &st, probe.get(), 2);
  ASSERT_EQ(ca_.sqlcode, 0);
  ASSERT_EQ(probe->sqld, 2);
  Sqlda da(2);
  dbpp_describe(&ca_, nullptr, "QOR", &st, da.get(), 2);
  EXPECT_EQ(std::string(da[1].sqlname.data, da[1].sqlname.length), "bname");
  for (int i = 0; i < 2; ++i) {
    // The mask keeps the top two bits of the indicator. The result 0x4000 means that the lower of
    // them is set and the upper one, 0x8000, is clear.
    EXPECT_EQ(*da[i].sqlind & 0xC000, 0x4000) << "input only";
  }
}

TEST_F(DblibTest, DescribeWithCountReportsAFixedResultSet) {
  int16_t st = prepare("SELECT 1 AS a");
  Sqlda da(0);
  // No slots are needed: the answers are the column count in sqld and the row information in
  // sqlerrd[2].
  dbpp_describe(&ca_, nullptr, "QOR", &st, da.get(), 9);
  EXPECT_EQ(ca_.sqlcode, 0);
  EXPECT_EQ(da->sqld, 1);
  EXPECT_NE(ca_.sqlerrd[2], 0);
}

TEST_F(DblibTest, ExecuteReportsRowsChangedInSqlcount) {
  makeNumbers(10);
  Sqlda in(1);
  int32_t limit = 4;
  // The descriptor holds the address of limit, not its value, so assigning to limit later changes
  // what the next execute sends without binding again.
  dbtest::bindInt(in[0], &limit);
  // sqld tells how many of the allocated slots are in use; it has to be set after binding by hand.
  in->sqld = 1;
  int16_t st = prepare("UPDATE t SET name = 'x' WHERE id <= ?");
  dbpp_execute_into(&ca_, nullptr, "QOR", &st, in.get(), nullptr);
  EXPECT_EQ(ca_.sqlcode, 0);
  EXPECT_EQ(ca_.sqlerrd[2], 4);
  // No id is 0 or less, so the second run changes nothing, and the 4 of the first run must not
  // linger in sqlerrd[2].
  limit = 0;
  dbpp_execute_into(&ca_, nullptr, "QOR", &st, in.get(), nullptr);
  EXPECT_EQ(ca_.sqlerrd[2], 0);
  mustExec("CREATE TABLE u (a INT)");
  EXPECT_EQ(ca_.sqlerrd[2], 0) << "a schema change changes no rows";
}

// There are two ways to send a NULL: a negative indicator beside a valid buffer, or no data
// pointer at all in a descriptor without indicators. The same prepared insert takes both, and each
// must leave b NULL, which makes the final count 2.
TEST_F(DblibTest, NullTravelsThroughIndicatorsAndThroughNullData) {
  mustExec("CREATE TABLE n (a INT, b VARCHAR(10))");
  int16_t ins = prepare("INSERT INTO n VALUES (?, ?)");
  Sqlda in(2);
  int32_t a = 1;
  char b[] = "set";
  dbtest::bindInt(in[0], &a);
  dbtest::bindString(in[1], b, sizeof b);
  in->sqld = 2;
  *in[1].sqlind = -1;  // NULL by indicator
  dbpp_execute_into(&ca_, nullptr, "QOR", &ins, in.get(), nullptr);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  Sqlda noind(2, false);
  a = 2;
  dbtest::bindInt(noind[0], &a);
  dbtest::bindString(noind[1], nullptr, 10);  // NULL by a missing data pointer
  noind->sqld = 2;
  dbpp_execute_into(&ca_, nullptr, "QOR", &ins, noind.get(), nullptr);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(queryInt("SELECT count(*) FROM n WHERE b IS NULL"), 2);
}

// Without an indicator the caller could not tell a NULL from a value, so the fetch has to fail and
// must not leave v looking like a result.
TEST_F(DblibTest, NullIntoAVariableWithoutIndicatorIsAnError) {
  Sqlda out(1, false);
  int32_t v = 0;
  dbtest::bindInt(out[0], &v);
  out[0].sqlind = nullptr;
  out->sqld = 1;
  int16_t q = prepare("SELECT NULL");
  dbpp_execute_into(&ca_, nullptr, "QOR", &q, nullptr, out.get());
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_NO_INDICATOR);
}

// The five-byte buffer has room for four characters and the terminator, so 'abcdefghij' arrives as
// "abcd". The cut is a warning, not an error: sqlcode stays 0, sqlwarn[1] is set to W, and the
// indicator gives the 10 characters a full fetch would need.
TEST_F(DblibTest, CutValueReportsItsFullLengthInTheIndicator) {
  Sqlda out(1);
  char buf[5];
  dbtest::bindString(out[0], buf, sizeof buf);
  out->sqld = 1;
  int16_t q = prepare("SELECT 'abcdefghij'");
  dbpp_execute_into(&ca_, nullptr, "QOR", &q, nullptr, out.get());
  EXPECT_EQ(ca_.sqlcode, 0);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(*out[0].sqlind, 10);
  EXPECT_EQ(ca_.sqlwarn[1], 'W');
}

TEST_F(DblibTest, SelectWithoutRowIntoOutputAnswers100) {
  makeNumbers(3);
  // The returned number means nothing here; the call is made for the sqlcode it leaves in ca_.
  queryInt("SELECT id FROM t WHERE id > 100");
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_NOTFOUND);
}

// Months and days of the year count from 0 in the record while days of the month count from 1, so
// 31 December 1999 is month 11, day 31. Weekdays count from Sunday as 0, which makes a Saturday 6.
TEST_F(DblibTest, DateTimeRecordRoundTripsThroughATimestampColumn) {
  mustExec("CREATE TABLE d (ts TIMESTAMP, dt DATE)");
  dblib::DateTimeRecord r{};
  r.year = 2000;
  r.month = 0;  // January
  r.day = 1;
  r.hour = 18;
  r.minute = 30;
  r.second = 5;
  r.microsecond = 250000;
  dblib::DateTimeRecord day{};
  day.year = 1999;
  day.month = 11;
  day.day = 31;
  Sqlda in(2);
  in[0].sqltype = DT_TIMESTAMP_STRUCT;
  in[0].sqllen = 14;
  in[0].sqldata = &r;
  in[1].sqltype = DT_TIMESTAMP_STRUCT;
  in[1].sqllen = 14;
  in[1].sqldata = &day;
  in->sqld = 2;
  int16_t ins = prepare("INSERT INTO d VALUES (?, ?)");
  dbpp_execute_into(&ca_, nullptr, "QOR", &ins, in.get(), nullptr);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  dblib::DateTimeRecord back{};
  char text[40];
  Sqlda out(2);
  out[0].sqltype = DT_TIMESTAMP_STRUCT;
  out[0].sqllen = 14;
  out[0].sqldata = &back;
  dbtest::bindString(out[1], text, sizeof text);
  out->sqld = 2;
  // The same column is selected twice so that one row returns it both as a record and as text, and
  // the two forms can be checked against each other.
  int16_t q = prepare("SELECT ts, ts FROM d");
  dbpp_execute_into(&ca_, nullptr, "QOR", &q, nullptr, out.get());
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_EQ(back.year, 2000);
  EXPECT_EQ(back.month, 0);
  EXPECT_EQ(back.day, 1);
  EXPECT_EQ(back.day_of_week, 6) << "1 January 2000 was a Saturday";
  EXPECT_EQ(back.day_of_year, 0);
  EXPECT_EQ(back.hour, 18);
  // The braces make a temporary copy, so the macro binds its reference to that and not to the
  // record's field.
  EXPECT_EQ(int32_t{back.microsecond}, 250000);
  EXPECT_STREQ(text, "2000-01-01 18:30:05.250000");
  int16_t q2 = prepare("SELECT dt FROM d");
  // With one slot in use, the date lands in back again and overwrites the timestamp checked above;
  // the text slot is left out.
  out->sqld = 1;
  dbpp_execute_into(&ca_, nullptr, "QOR", &q2, nullptr, out.get());
  EXPECT_EQ(back.year, 1999);
  EXPECT_EQ(back.month, 11);
  // 31 December is the 365th day of 1999, hence 364 when counting from 0.
  EXPECT_EQ(back.day_of_year, 364);
}

// 2001 is no leap year, so 29 February does not exist. The record is refused when the insert runs,
// and must not roll over to 1 March.
TEST_F(DblibTest, InvalidDateTimeRecordIsRefused) {
  mustExec("CREATE TABLE d (ts TIMESTAMP)");
  dblib::DateTimeRecord r{};
  r.year = 2001;
  r.month = 1;  // February
  r.day = 29;
  Sqlda in(1);
  in[0].sqltype = DT_TIMESTAMP_STRUCT;
  in[0].sqllen = 14;
  in[0].sqldata = &r;
  in->sqld = 1;
  int16_t ins = prepare("INSERT INTO d VALUES (?)");
  dbpp_execute_into(&ca_, nullptr, "QOR", &ins, in.get(), nullptr);
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_CONVERSION_ERROR);
}

// A statement that must fail, with the sqlcode and the five-character sqlstate it must leave.
struct ErrorCase {
  const char *sql;
  int32_t code;
  const char *state;
};

class SqlErrors : public DblibTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(SqlErrors, FailingStatementAnswersItsSqlcodeAndSqlstate) {
  // Table k carries a primary key, a NOT NULL and a UNIQUE rule, and f refers to k, so that each
  // kind of violation can be provoked alone. The row (1, 'one') is the one the duplicates collide
  // with.
  mustExec("CREATE TABLE k (id INT PRIMARY KEY, v VARCHAR(5) NOT NULL UNIQUE)");
  mustExec("CREATE TABLE f (kid INT REFERENCES k(id))");
  mustExec("INSERT INTO k VALUES (1, 'one')");
  EXPECT_EQ(exec(GetParam().sql), GetParam().code) << GetParam().sql;
  EXPECT_EQ(std::string(ca_.sqlstate), GetParam().state);
  EXPECT_FALSE(message(ca_).empty());
  EXPECT_EQ(exec("SELECT 1"), 0) << "the connection stays usable";
}

// Each insert breaks a single rule: (1, 'uno') repeats only the key, and (2, 'one') repeats only
// the unique value, so their codes can be told apart. A blank text has a code of its own,
// different from a syntax error. Two statements in one text are refused as a syntax error, and the
// DELETE must not be reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqlErrors,
    ::testing::Values(ErrorCase{"SELEC 1", dblib::SQLE_SYNTAX_ERROR, "42W04"},
                      ErrorCase{"SELECT * FROM nosuch", dblib::SQLE_TABLE_NOT_FOUND, "42W33"},
                      ErrorCase{"SELECT nosuch FROM k", dblib::SQLE_COLUMN_NOT_FOUND, "52003"},
                      ErrorCase{"   ", dblib::SQLE_INVALID_STATEMENT, "07W01"},
                      ErrorCase{"SELECT 1; DELETE FROM k", dblib::SQLE_SYNTAX_ERROR, "42W04"},
                      ErrorCase{"INSERT INTO k VALUES (1, 'uno')", dblib::SQLE_PRIMARY_KEY_NOT_UNIQUE, "23W01"},
                      ErrorCase{"INSERT INTO k VALUES (2, NULL)", dblib::SQLE_COLUMN_CANNOT_BE_NULL, "23502"},
                      ErrorCase{"INSERT INTO k VALUES (2, 'one')", dblib::SQLE_INDEX_NOT_UNIQUE, "23505"},
                      ErrorCase{"INSERT INTO f VALUES (99)", dblib::SQLE_INVALID_FOREIGN_KEY, "23503"},
                      ErrorCase{"SELECT 'unterminated", dblib::SQLE_SYNTAX_ERROR, "42W04"}));

TEST_F(DblibTest, NullStatementTextIsAnErrorNotACrash) {
  int16_t st = 0;
  dbpp_prepare(&ca_, nullptr, "QOR", &st, nullptr, nullptr, 1);
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_INVALID_STATEMENT);
  // Here the text is valid but there is nowhere to put the statement number; any negative code
  // will do.
  dbpp_prepare(&ca_, nullptr, "QOR", nullptr, "SELECT 1", nullptr, 1);
  EXPECT_LT(ca_.sqlcode, 0);
  dbpp_execute_imm(&ca_, nullptr, 2);
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_INVALID_STATEMENT);
}

TEST_F(DblibTest, OfferedStatementNumberIsReusedAndDroppedNumbersAreGone) {
  // A number other than 0 passed in is kept as the statement's number. Preparing under it again
  // replaces the statement, which the later describe shows by two columns instead of one.
  int16_t st = 77;
  dbpp_prepare(&ca_, nullptr, "QOR", &st, "SELECT 1 AS one", nullptr, 1);
  ASSERT_EQ(ca_.sqlcode, 0);
  EXPECT_EQ(st, 77);
  dbpp_prepare(&ca_, nullptr, "QOR", &st, "SELECT 1 AS a, 2 AS b", nullptr, 1);
  EXPECT_EQ(st, 77);
  EXPECT_EQ(describe(ca_, st).size(), 2u);
  dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
  EXPECT_EQ(ca_.sqlcode, 0);
  // After the drop the number is unknown to describe and to a second drop alike, and both answer
  // the same error.
  Sqlda da(0);
  dbpp_describe(&ca_, nullptr, "QOR", &st, da.get(), 1);
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_STATEMENT_NOT_PREPARED);
  dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_STATEMENT_NOT_PREPARED);
}

TEST_F(DblibTest, LongColumnNamesAndTheTableNameComeFromDescribeNames) {
  const std::string longName = "a_column_name_of_forty_characters_long_x";
  ASSERT_EQ(longName.size(), 40u);
  mustExec("CREATE TABLE named (" + longName + " INT)");
  int16_t st = prepare("SELECT " + longName + " FROM named");
  std::vector<sqlvar> v = describe(ca_, st);
  ASSERT_EQ(v.size(), 1u);
  // The describe entry keeps no more than 30 characters of a name, so the 40-character one comes
  // back cut.
  EXPECT_EQ(v[0].sqlname.length, 30);
  SQLDA *names = alloc_sqlda(1);
  // Type, length and sqld have to be set before fill_sqlda, which allocates the data buffers from
  // them and returns the same pointer on success. The matching release is free_filled_sqlda, which
  // takes the buffers along with the descriptor.
  names->sqlvar[0].sqltype = DT_STRING;
  names->sqlvar[0].sqllen = 128;
  names->sqld = 1;
  ASSERT_EQ(fill_sqlda(names), names);
  // The last argument picks what is returned, 1 for the column's name and 2 for its table's, and
  // both calls write to the same buffer.
  dbpp_describe_names(&ca_, nullptr, "QOR", &st, nullptr, names, 5, 1);
  EXPECT_EQ(ca_.sqlcode, 0);
  EXPECT_EQ(std::string(static_cast<char *>(names->sqlvar[0].sqldata)), longName);
  dbpp_describe_names(&ca_, nullptr, "QOR", &st, nullptr, names, 5, 2);
  EXPECT_EQ(std::string(static_cast<char *>(names->sqlvar[0].sqldata)), "named");
  free_filled_sqlda(names);
}

TEST_F(DblibTest, TextThatIsNoNumberIsAConversionError) {
  queryInt("SELECT 'abc'");
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_CONVERSION_ERROR);
  // The value is a proper number but exceeds 2147483647, the largest a 32-bit INT holds, so it
  // gets the overflow code and not the conversion one.
  queryInt("SELECT 3000000000");
  EXPECT_EQ(ca_.sqlcode, dblib::SQLE_OVERFLOW_ERROR);
}

TEST(Sqlda, AllocationsAreFreedOnceAndForeignPointersAreRefused) {
  SQLDA *a = alloc_sqlda(3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->sqln, 3);
  EXPECT_EQ(std::string(a->sqldaid, 5), "SQLDA");
  for (int i = 0; i < 3; ++i) EXPECT_NE(a->sqlvar[i].sqlind, nullptr);
  SQLDA *b = alloc_sqlda_noind(2);
  EXPECT_EQ(b->sqlvar[0].sqlind, nullptr);
  // The INT and record slots are given no length, and fill_sqlda must still provide a buffer for
  // each; the string slot gets its size from sqllen.
  a->sqld = 3;
  a->sqlvar[0].sqltype = DT_INT;
  a->sqlvar[1].sqltype = DT_STRING;
  a->sqlvar[1].sqllen = 20;
  a->sqlvar[2].sqltype = DT_TIMESTAMP_STRUCT;
  ASSERT_EQ(fill_sqlda(a), a);
  for (int i = 0; i < 3; ++i) EXPECT_NE(a->sqlvar[i].sqldata, nullptr);
  // Writing all 20 bytes lets a memory checker notice a buffer smaller than its sqllen.
  std::memset(a->sqlvar[1].sqldata, 'x', 20);
  free_filled_sqlda(a);
  free_filled_sqlda(a);  // a second free is ignored
  SQLDA stack{};
  free_sqlda(&stack);  // never allocated here: ignored
  EXPECT_EQ(fill_sqlda(&stack), nullptr);
  // A count this large is answered with null, not with a shortened descriptor.
  EXPECT_EQ(alloc_sqlda(40000), nullptr);
  free_sqlda_noind(b);
}

}  // namespace

namespace {

// One record with both a date and a time is stored into a DATE, a TIME and a TIMESTAMP column, and
// each must keep just its own part. Month 1 is February, and 2024 is a leap year, so day 29 is
// valid.
TEST_F(DblibTest, DateTimeValuesTakeTheFormOfTheirColumn) {
  mustExec("CREATE TABLE cal (d DATE, t TIME, ts TIMESTAMP)");
  dblib::DateTimeRecord r{};
  r.year = 2024;
  r.month = 1;
  r.day = 29;
  r.hour = 13;
  r.minute = 14;
  r.second = 15;
  Sqlda in(3);
  for (int i = 0; i < 3; ++i) {
    in[i].sqltype = DT_TIMESTAMP_STRUCT;
    in[i].sqllen = 14;
    in[i].sqldata = &r;
  }
  in->sqld = 3;
  int16_t ins = prepare("INSERT INTO cal (d, t, ts) VALUES (?, ?, ?)");
  Sqlda probe(3);
  dbpp_describe(&ca_, nullptr, "QOR", &ins, probe.get(), 2);
  EXPECT_EQ(probe[0].sqltype & DT_TYPES, DT_DATE) << "input describe gives the column's type";
  EXPECT_EQ(probe[1].sqltype & DT_TYPES, DT_TIME);
  dbpp_execute_into(&ca_, nullptr, "QOR", &ins, in.get(), nullptr);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  // The count is 1 only if all three columns match: a DATE that had kept 13:14:15 would not equal
  // '2024-02-29'.
  EXPECT_EQ(
      queryInt("SELECT count(*) FROM cal WHERE d = '2024-02-29' AND t = '13:14:15' AND ts = '2024-02-29 13:14:15'"), 1);
  int16_t q = prepare("SELECT count(*) FROM cal WHERE d = ?");
  Sqlda out(1);
  int32_t n = 0;
  dbtest::bindInt(out[0], &n);
  out->sqld = 1;
  // The input descriptor is used again with only its first slot, so the whole record, time
  // included, is what gets compared with d.
  in->sqld = 1;
  dbpp_execute_into(&ca_, nullptr, "QOR", &q, in.get(), out.get());
  EXPECT_EQ(n, 1) << "a date-time compared with a DATE column compares its date";
}

}  // namespace
