// BIGINT on the real DBLIB: values a double cannot hold (beyond 2^53) come back exactly, as a
// 64-bit variant and through the typed reads, from a plain read, from a value written through the
// cursor, from a host variable and from a procedure's output parameter.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "tests/asa/test_sql_db.h"

namespace qor {
namespace {

using testing::SqlDatabase;

constexpr int64_t kTwo53 = int64_t(1) << 53;

struct BigCase {
  const char* What;
  int64_t Value;
};
const BigCase kBig[] = {
    {"2^53 + 1", kTwo53 + 1},
    {"-(2^53 + 1)", -(kTwo53 + 1)},
    {"largest", std::numeric_limits<int64_t>::max()},
    {"smallest", std::numeric_limits<int64_t>::min()},
    {"2^62 + 3", (int64_t(1) << 62) + 3},
    {"zero", 0},
};

class Bigint : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    Exec({"create table big (id int not null primary key, b bigint)"});
  }
  // The value of b in row Id, read back through a statement of its own.
  host::Variant ReadBack(int Id) {
    TAsaSQL r;
    r.SetSession(Session.get());
    host::Variant v = r.OpenRead("select b from big where id = ?", {host::Variant(Id)})
                          ? r.GetFieldValue(host::Variant(0))
                          : host::Variant("<no row>");
    r.Close();  // a cursor left open would keep this connection's snapshot
    r.SetSession(nullptr);
    return v;
  }
};

TEST_F(Bigint, ColumnsDescribeAsLargeIntAndReadBackExactly) {
  for (size_t i = 0; i < std::size(kBig); ++i) {
    // The smallest value has no literal of its own: it is the negated largest minus one.
    const std::string literal = kBig[i].Value == std::numeric_limits<int64_t>::min() ? "-9223372036854775807 - 1"
                                                                                     : std::to_string(kBig[i].Value);
    const std::string insert = "insert into big values (" + std::to_string(i) + ", " + literal + ")";
    Exec({insert.c_str()});
  }
  ASSERT_TRUE(Sql->OpenRead("select id, b from big order by id", {})) << Sql->GetLastError();
  const TQuorFieldDef* b = Sql->FieldDefs->GetItem(1);
  EXPECT_EQ(b->FieldType, qtLargeInt);
  EXPECT_EQ(b->Size, 8);
  size_t row = 0;
  do {
    ASSERT_LT(row, std::size(kBig));
    SCOPED_TRACE(kBig[row].What);
    const host::Variant v = Sql->GetFieldValue(host::Variant(1));
    EXPECT_EQ(host::VarType(v), host::varInt64);
    EXPECT_EQ(v.AsInt64(), kBig[row].Value);
    EXPECT_EQ(Sql->GetFieldAsLargeInt(1), kBig[row].Value);
    EXPECT_EQ(Sql->GetFieldAsLargeInt("B"), kBig[row].Value);
    EXPECT_EQ(Sql->GetFieldAsString(1), std::to_string(kBig[row].Value));
    ++row;
  } while (Sql->Next());
  EXPECT_EQ(row, std::size(kBig));
}

TEST_F(Bigint, HostVariablesCarryWideValuesExactly) {
  // A 64-bit value wider than 32 bits travels as its decimal text and is stored as the integer.
  for (size_t i = 0; i < std::size(kBig); ++i) {
    SCOPED_TRACE(kBig[i].What);
    ASSERT_TRUE(Sql->Execute("insert into big values (?, ?)",
                             {host::Variant(static_cast<int>(i)), host::Variant::FromInt64(kBig[i].Value)}))
        << Sql->GetLastError();
    EXPECT_EQ(ReadBack(static_cast<int>(i)).AsInt64(), kBig[i].Value);
  }
  // And as a lookup value.
  TAsaSQL q;
  q.SetSession(Session.get());
  ASSERT_TRUE(q.OpenRead("select id from big where b = ?", {host::Variant::FromInt64(kTwo53 + 1)})) << q.GetLastError();
  EXPECT_EQ(q.GetFieldAsInteger(0), 0);
  EXPECT_FALSE(q.Next()) << "2^53 + 1 is not confused with its neighbours";
  q.Close();
  q.SetSession(nullptr);
}

TEST_F(Bigint, ValuesWrittenThroughTheCursorArriveExactly) {
  Exec({"insert into big values (1, 5)", "insert into big values (2, null)"});
  ASSERT_TRUE(Sql->OpenWrite("select id, b from big order by id", {})) << Sql->GetLastError();
  Sql->SetFieldValue(host::Variant("b"), host::Variant::FromInt64(kTwo53 + 7));
  ASSERT_TRUE(Sql->Modify()) << Sql->GetLastError();
  ASSERT_TRUE(Sql->Next());
  EXPECT_TRUE(Sql->IsFieldNull(host::Variant("b")));
  EXPECT_EQ(Sql->GetFieldAsLargeInt("b"), 0) << "null reads as 0";
  Sql->SetFieldValue(host::Variant("b"), host::Variant::FromInt64(-kTwo53 - 9));
  ASSERT_TRUE(Sql->Modify()) << Sql->GetLastError();
  // A new row through the cursor.
  Sql->SetFieldValue(host::Variant("id"), host::Variant(3));
  Sql->SetFieldValue(host::Variant("b"), host::Variant::FromInt64(std::numeric_limits<int64_t>::max()));
  ASSERT_TRUE(Sql->Append()) << Sql->GetLastError();
  Sql->Close();
  EXPECT_EQ(ReadBack(1).AsInt64(), kTwo53 + 7);
  EXPECT_EQ(ReadBack(2).AsInt64(), -kTwo53 - 9);
  EXPECT_EQ(ReadBack(3).AsInt64(), std::numeric_limits<int64_t>::max());
}

TEST_F(Bigint, ProcedureOutputParameterIsExact) {
  Exec({"create procedure wide(out r bigint) begin set r = 9007199254740993; end"});
  ASSERT_TRUE(Sql->Execute("call wide(?)", {})) << Sql->GetLastError();
  host::Variant r;
  Sql->GetOutVar(host::Variant("r"), r);
  EXPECT_EQ(host::VarType(r), host::varInt64);
  EXPECT_EQ(r.AsInt64(), kTwo53 + 1);
}

TEST_F(Bigint, NarrowReadsOfWideValuesRaiseTheOverflowAndDoubleReadsRound) {
  Exec({"insert into big values (1, 9007199254740993)", "insert into big values (2, 70000)"});
  ASSERT_TRUE(Sql->OpenRead("select b from big order by id", {}));
  EXPECT_THROW(Sql->GetFieldAsInteger(0), host::EVariantOverflowError);
  EXPECT_EQ(Sql->GetFieldAsDouble(0), 9007199254740992.0) << "the nearest double";
  ASSERT_TRUE(Sql->Next());
  EXPECT_EQ(Sql->GetFieldAsInteger(0), 70000) << "a value that fits reads as an integer";
}

}  // namespace
}  // namespace qor
