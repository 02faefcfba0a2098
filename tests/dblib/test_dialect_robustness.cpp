// Malformed and oversized texts reach the dialect layer and the procedure
// language as an error or a plain result: never a stack overflow, an endless
// rewrite or a wrong answer. Each case here once crashed, hung or failed.
#include <gtest/gtest.h>

#include <string>

#include "dblib/Dialect.h"
#include "dblib/Procedure.h"
#include "tests/dblib/test_dialect_fixture.h"

using dialect_test::DialectDb;

namespace {

std::string repeat(const std::string &s, int n) {
  std::string r;
  r.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// ---- procedure texts nested without limit --------------------------------------

struct NestCase {
  const char *name;
  std::string text;
  int code;  // of parseProcedure
};

class DeepProcedure : public ::testing::TestWithParam<NestCase> {};

TEST_P(DeepProcedure, NestingBeyondTheLimitIsRefusedWithoutOverflowingTheStack) {
  dblib::ParsedProcedure p = dblib::parseProcedure(GetParam().text);
  EXPECT_EQ(p.error.code, GetParam().code) << p.error.message;
}

const int kDeep = 100000;

INSTANTIATE_TEST_SUITE_P(
    Robustness, DeepProcedure,
    ::testing::Values(
        NestCase{"Blocks", "CREATE PROCEDURE p() " + repeat("BEGIN ", kDeep) + repeat("END ", kDeep),
                 dblib::SQLE_TOO_COMPLEX},
        NestCase{"Ifs",
                 "CREATE PROCEDURE p() BEGIN " + repeat("IF 1 = 1 THEN ", kDeep) + repeat("END IF; ", kDeep) + "END",
                 dblib::SQLE_TOO_COMPLEX},
        NestCase{
            "Loops",
            "CREATE PROCEDURE p() BEGIN " + repeat("WHILE 0 = 1 LOOP ", kDeep) + repeat("END LOOP; ", kDeep) + "END",
            dblib::SQLE_TOO_COMPLEX},
        NestCase{"UnclosedBlocks", "CREATE PROCEDURE p() " + repeat("BEGIN ", kDeep), dblib::SQLE_TOO_COMPLEX},
        NestCase{"NinetyNineLevelsStillParse", "CREATE PROCEDURE p() " + repeat("BEGIN ", 100) + repeat("END ", 100),
                 0}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- rewriter inputs that recursed or went quadratic ------------------------

struct RewriteCase {
  const char *name;
  std::string sql;
  int code;  // of rewrite
};

class OversizedRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(OversizedRewrite, RewriteEndsWithAResultOrAClearError) {
  dblib::DialectContext ctx;
  dblib::Rewritten r = dblib::rewrite(GetParam().sql, ctx);
  EXPECT_EQ(r.error.code, GetParam().code) << r.error.message;
  if (!r.error) {
    EXPECT_FALSE(r.sql.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Robustness, OversizedRewrite,
    ::testing::Values(
        RewriteCase{"SignsBeforeAnOperand", "SELECT 'a' || " + repeat("- ", kDeep) + "1", 0},
        RewriteCase{"IfWithoutEndif", "SELECT " + repeat("if ", 30000), 0},
        RewriteCase{"EndWithoutCase", "SELECT " + repeat("end || ", 30000) + "end", dblib::SQLE_TOO_COMPLEX},
        RewriteCase{"UnclosedGroups", "SELECT " + repeat("'a' || ( ", 30000), dblib::SQLE_TOO_COMPLEX},
        RewriteCase{"ConcatenationChain", "SELECT " + repeat("'a' || ", 30000) + "'b'", 0},
        RewriteCase{"ManyTopClauses", repeat("select top 1 ", 10000), dblib::SQLE_TOO_COMPLEX},
        RewriteCase{"ManyCatalogNames", "select * from " + repeat("sys.systable, ", 20000) + "sys.systable", 0},
        RewriteCase{"ManyKeyJoins", "select * from a " + repeat("join b ", 20000), dblib::SQLE_NO_JOIN}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(OversizedClassify, MessageClauseWordsInsideAGroupStayPartOfTheExpression) {
  dblib::Classified c = dblib::classify("message (" + repeat(" type", 20000));
  EXPECT_EQ(c.kind, dblib::StmtKind::Message);
  EXPECT_FALSE(c.error) << c.error.message;
  EXPECT_EQ(c.args.size(), 1u);
}

// ---- what runs ---------------------------------------------------------------------

struct ConcatCase {
  const char *name;
  std::string sql;
  std::string rows;
};

class ConcatChain : public DialectDb, public ::testing::WithParamInterface<ConcatCase> {};

TEST_P(ConcatChain, ChainOfConcatenationsGivesTheJoinedValue) { EXPECT_EQ(rows(GetParam().sql), GetParam().rows); }

INSTANTIATE_TEST_SUITE_P(
    Robustness, ConcatChain,
    ::testing::Values(
        // Nested calls used to exhaust SQLite's parser stack after a few dozen links.
        ConcatCase{"FiftyLinks", "select " + repeat("'ab' || ", 50) + "'!'", repeat("ab", 50) + "!"},
        ConcatCase{"FourHundredLinks", "select length(" + repeat("'ab' || ", 400) + "'!')", "801"},
        ConcatCase{"NullsCountAsEmpty", "select null || 'a' || null || 'b' || null", "ab"},
        ConcatCase{"AllNullIsNull", "select null || null || null", "NULL"},
        ConcatCase{"BytesStayBytes", "select 'a' || x'00ff' || 1", "x6100FF31"},
        ConcatCase{"GroupedOperands", "select ('a' || 'b') || ('c' || ('d' || 'e')) || 'f'", "abcdef"},
        ConcatCase{"InsideCase", "select case when 1 = 1 then 'x' || 'y' || 'z' end || '.'", "xyz."}),
    [](const auto &info) { return std::string(info.param.name); });

// Name scopes are read once per block: many references to a variable in a
// long select list, or over many tables, stay linear.
TEST_F(DialectDb, ManyVariableReferencesOverManyTablesRewriteInLinearTime) {
  ok({"create table t(c int)", "insert into t values (1)", "create variable v int", "set v = 2"});
  dblib::StatementPlan p = session_->plan("select " + repeat("v + c, ", 20000) + "v from t");
  EXPECT_FALSE(p.error) << p.error.message;
  p = session_->plan("select v from " + repeat("t as a, ", 2000) + "t where " + repeat("v = 2 and ", 20000) + "1");
  EXPECT_FALSE(p.error) << p.error.message;
  p = session_->plan("select " + repeat("(", 20000) + "v" + repeat(")", 20000));
  EXPECT_FALSE(p.error) << p.error.message;
}

// A text that ends right after TOP or START AT has an empty select list; it
// used to be read one token past the end.
TEST_F(DialectDb, TextsEndingInATopClauseAreLeftToSqlite) {
  ok({"create variable v int"});
  for (const char *sql : {"select top", "select top--=to==", "select distinct top 5", "select top 5 start at",
                          "select first", "set v = top", "select top 5 start at 2"})
    EXPECT_NE(run(sql).code, 0) << sql;
}

TEST_F(DialectDb, ProcedureNestedAtTheLimitRuns) {
  ok({"create procedure deep(out r int) " + repeat("begin ", 100) + "set r = 7; " + repeat("end ", 100)});
  ok({"create variable v int", "call deep(v)"});
  EXPECT_EQ(rows("select v"), "7");
}

TEST_F(DialectDb, ProcedureNestedTooDeepIsRefusedAtCreate) {
  dialect_test::Outcome o = run("create procedure deep() " + repeat("begin ", 5000) + repeat("end ", 5000));
  EXPECT_EQ(o.code, dblib::SQLE_TOO_COMPLEX) << o.message;
}

}  // namespace
