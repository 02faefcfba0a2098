// Connection variables in expressions: names written as quoted identifiers
// resolve as bare ones do, and SET v = v || <host variable> (the driver's
// chunked upload of long values) grows the value in place with exactly the
// result the general expression gives.
#include <gtest/gtest.h>

#include "dblib/Dialect.h"
#include "tests/dblib/test_dialect_fixture.h"

using dblib::Value;
using dialect_test::DialectDb;
using dialect_test::show;

namespace {

// One query and the whole answer expected from it, with the columns of a row joined by a bar.
struct QuotedCase {
  const char *sql;
  const char *rows;
};

// Each case starts from the same fixture: a table with one row, plus variables whose names need
// quoting and one plain variable.
class QuotedVariables : public DialectDb, public ::testing::WithParamInterface<QuotedCase> {
 protected:
  void SetUp() override {
    DialectDb::SetUp();
    // The column "c d" and the variable "x y" both contain a space, so cases can tell a quoted
    // column from a quoted variable. Inside a quoted name a doubled quote stands for one quote
    // character, so "q""z" names a variable with a quote in the middle.
    ok({"create table t(c int, \"c d\" varchar(10))", "insert into t values (1, 'col')",
        "create variable \"x y\" long varchar", "set \"x y\" = 'ab'", "create variable \"q\"\"z\" int",
        "set \"q\"\"z\" = 5", "create variable v int", "set v = 3"});
  }
};

TEST_P(QuotedVariables, QuotedNameResolvesLikeABareOne) {
  EXPECT_EQ(rows(GetParam().sql), GetParam().rows) << GetParam().sql;
}

// The first cases cover the spellings that reach a variable: double quotes, brackets, backticks
// and a different letter case. With v = 3, "v" + v gives 6, so the quoted and the bare form read
// the same variable.
INSTANTIATE_TEST_SUITE_P(
    Dialect, QuotedVariables,
    ::testing::Values(QuotedCase{"select \"x y\"", "ab"}, QuotedCase{"select \"X Y\" || 'c'", "abc"},
                      QuotedCase{"select [x y], `x y`", "ab|ab"}, QuotedCase{"select \"q\"\"z\" + 1", "6"},
                      QuotedCase{"select \"v\" + v", "6"}, QuotedCase{"select \"x y\" from t", "ab"},
                      QuotedCase{"select c from t where \"x y\" = 'ab'", "1"},
                      // single-quoted literals are never rewritten, whatever they hold
                      QuotedCase{"select 'x y', '\"x y\"', 'v'", "x y|\"x y\"|v"},
                      // names of columns, aliases and qualified columns stay names
                      QuotedCase{"select \"c d\" from t", "col"}, QuotedCase{"select t.\"c d\" from t", "col"},
                      QuotedCase{"select 1 as \"x y\"", "1"},
                      // a quoted text that names nothing keeps SQLite's reading of it
                      QuotedCase{"select \"nothing here\"", "nothing here"}));

TEST_F(DialectDb, UnclosedQuotedNameIsRefusedEvenWhenItsTextNamesAVariable) {
  ok({"create variable \"x y\" int", "set \"x y\" = 1"});
  // In the second statement the doubled quote at the end is an escaped quote inside the name, not
  // its end, so that name is unclosed too.
  for (const char *sql : {"select \"x y", "select \"x y\"\""}) EXPECT_NE(run(sql).code, 0) << sql;
}

TEST_F(DialectDb, QuotedVariableNamesInUpdateTargetsAndInsertColumnsStayColumns) {
  // The same quoted name plays two roles in the INSERT: in the column list it is the column, in
  // VALUES it is the variable holding 'ab'. The UPDATE then appends 'c', which gives abc.
  ok({"create table u(\"x y\" varchar(10), n int)", "create variable \"x y\" varchar(10)", "set \"x y\" = 'ab'",
      "insert into u(\"x y\", n) values (\"x y\", 1)", "update u set \"x y\" = \"x y\" || 'c', n = 2"});
  EXPECT_EQ(rows("select u.\"x y\", n from u"), "abc|2");
}

TEST_F(DialectDb, QuotedVariableGrowsByHostVariableChunks) {
  ok({"create variable \"x y\" long varchar", "set \"x y\" = ''"});
  for (const char *chunk : {"ab", "cd", "e"}) {
    auto o = run("set \"x y\" = \"x y\" || ?", {Value::text(chunk)});
    ASSERT_EQ(o.code, 0) << o.message;
  }
  // The lookup uses another letter case than the CREATE, so the session must find the name without
  // regard to case.
  const Value *v = session_->variable("X Y");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(show(*v), "abcde");
  EXPECT_EQ(v->kind, Value::Text);
}

// The same chunks appended in place (fast) and through the general
// expression (slow) must leave the same value, kind and NULL.
struct AppendCase {
  const char *type;
  // SQL source pasted after "set name = ", so text values carry their own quotes and null is the
  // keyword.
  const char *initial;
  // Appended one statement at a time, in order, so each chunk works on the result of the one
  // before.
  std::vector<Value> chunks;
  const char *value;  // as show() writes it: x.. for bytes
};

class AppendInPlace : public DialectDb, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(AppendInPlace, GivesWhatTheGeneralExpressionGives) {
  const AppendCase &c = GetParam();
  for (const char *name : {"fast", "slow"})
    ok({std::string("create variable ") + name + " " + c.type, std::string("set ") + name + " = " + c.initial});
  for (const Value &chunk : c.chunks) {
    auto o = run("set fast = fast || ?", {chunk});
    ASSERT_EQ(o.code, 0) << o.message;
    EXPECT_TRUE(lastPlan_.appendHostVariable);
    // The parentheses around slow are enough to miss the recognised shape, so this statement takes
    // the general path with the same meaning. The flag checks on both sides prove that two
    // different paths are being compared.
    o = run("set slow = (slow) || ?", {chunk});
    ASSERT_EQ(o.code, 0) << o.message;
    EXPECT_FALSE(lastPlan_.appendHostVariable);
  }
  const Value *fast = session_->variable("fast");
  const Value *slow = session_->variable("slow");
  // Both pointers must be non-null before the comparisons below dereference them.
  ASSERT_TRUE(fast && slow);
  EXPECT_EQ(fast->kind, slow->kind) << show(*fast) << " vs " << show(*slow);
  EXPECT_EQ(show(*fast), show(*slow));
  // Comparing the two variables alone would pass if both paths were wrong in the same way, so the
  // result is also checked against a fixed value.
  EXPECT_EQ(show(*fast), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Dialect, AppendInPlace,
    ::testing::Values(AppendCase{"long binary", "''", {Value::blob("\x01\x02"), Value::blob("\x03")}, "x010203"},
                      AppendCase{"long binary", "x'00'", {Value::blob(std::string("\0\xff", 2))}, "x0000FF"},
                      AppendCase{"long binary", "null", {Value::blob("\x01")}, "x01"},
                      AppendCase{"long binary", "null", {Value{}}, "NULL"},
                      AppendCase{"long binary", "''", {Value::text("ab")}, "x6162"},
                      AppendCase{"long binary", "''", {Value::real(0.5)}, "x302E35"},
                      AppendCase{"long varchar", "''", {Value::text("ab"), Value::text("cd")}, "abcd"},
                      AppendCase{"long varchar", "'a'", {Value{}}, "a"},
                      AppendCase{"long varchar", "null", {Value{}, Value::text("z")}, "z"},
                      AppendCase{"long varchar", "''", {Value::blob("hi")}, "hi"},
                      AppendCase{"long varchar", "null", {Value::integer(42)}, "42"},
                      AppendCase{"int", "1", {Value::text("2"), Value::text("3")}, "123"},
                      AppendCase{"double", "1.5", {Value::text("0")}, "1.5"}));

// Only the exact shape v = v || <host variable> appends in place; near
// misses take the general path and keep their own meaning.
struct ShapeCase {
  const char *sql;
  // Number of host variables in the statement; each is bound to the text h.
  int binds;
  bool appends;
  const char *value;
};

class AppendShapes : public DialectDb, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(AppendShapes, OnlyTheExactShapeAppendsInPlace) {
  const ShapeCase &c = GetParam();
  // Each variable holds its own name as text, so the result shows which operands were joined and
  // in what order: vh, hv or wh.
  ok({"create variable v long varchar", "set v = 'v'", "create variable w long varchar", "set w = 'w'"});
  auto o = run(c.sql, std::vector<Value>(static_cast<size_t>(c.binds), Value::text("h")));
  ASSERT_EQ(o.code, 0) << c.sql << ": " << o.message;
  EXPECT_EQ(lastPlan_.appendHostVariable, c.appends) << c.sql;
  EXPECT_EQ(show(*session_->variable("v")), c.value) << c.sql;
  // No case assigns to w, so it must keep its value even where it is the source of the expression.
  EXPECT_EQ(show(*session_->variable("w")), "w") << c.sql;
}

// Letter case, spacing, quoting style, a comment, a named host variable and a closing semicolon do
// not change the shape. Another source variable, swapped operands, a second append or a literal
// do. In the last case the shape appears only inside a string literal, so it is stored as plain
// text.
INSTANTIATE_TEST_SUITE_P(Dialect, AppendShapes,
                         ::testing::Values(ShapeCase{"set v = v || ?", 1, true, "vh"},
                                           ShapeCase{"set V = v||:chunk;", 1, true, "vh"},
                                           ShapeCase{"set \"v\" = [V] /* c */ || ?", 1, true, "vh"},
                                           ShapeCase{"set v = w || ?", 1, false, "wh"},
                                           ShapeCase{"set v = ? || v", 1, false, "hv"},
                                           ShapeCase{"set v = v || ? || ?", 2, false, "vhh"},
                                           ShapeCase{"set v = v || 'lit'", 0, false, "vlit"},
                                           ShapeCase{"set v = 'v || ?'", 0, false, "v || ?"}));

TEST_F(DialectDb, AppendToAVariableDroppedAfterPrepareReportsIt) {
  ok({"create variable v long binary", "set v = ''"});
  // The plan is made while v exists and run after the drop, so the variable has to be looked up
  // again at run time.
  dblib::StatementPlan p = session_->plan("set v = v || ?");
  ASSERT_TRUE(p.appendHostVariable);
  ok({"drop variable v"});
  dblib::SpecialOutcome o = session_->runSpecial(p, {Value::blob("x")});
  EXPECT_EQ(o.error.code, dblib::SQLE_VARIABLE_NOT_FOUND);
  // The failed append must not bring the dropped variable back.
  EXPECT_EQ(session_->variable("v"), nullptr);
}

}  // namespace
