// Typed reads of the current row on the real DBLIB: for every column type each of
// GetFieldAsInteger/LargeInt/Double/String/DateTime gives what converting GetFieldValue's variant
// gives (the same value, or the same error), by position and by name; null columns read as zero
// or empty text; unknown columns raise "Field not found"; reads follow the current row across
// fetch blocks; OEM conversion applies as on the variant path.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/asa/test_sql_db.h"

namespace qor {
namespace {

using testing::SqlDatabase;

// What a read gives, as comparable text: the value, or the kind of error it raised.
template <class T>
std::string Outcome(const std::function<T()>& Read) {
  try {
    const T V = Read();
    if constexpr (std::is_same_v<T, std::string>) {
      return "text '" + V + "'";
    } else {
      char Buffer[64];
      std::snprintf(Buffer, sizeof Buffer, "number %.17g", static_cast<double>(V));
      return Buffer;
    }
  } catch (const host::EVariantOverflowError&) {
    return "overflow";
  } catch (const host::EVariantTypeCastError&) {
    return "cast error";
  } catch (const std::exception& E) {
    return std::string("other error: ") + E.what();
  }
}

class TypedReads : public SqlDatabase {
 protected:
  void SetUp() override {
    SqlDatabase::SetUp();
    Exec(
        {"create table t (id int not null primary key, i int, b bigint, d double, n decimal(10,2), "
         "c decimal(19,4), s varchar(20), num varchar(20), ch char(10), ts timestamp, dt date, tm time, "
         "bt bit, memo long varchar)",
         "insert into t values (1, -42, 5000000000, 2.5, 12.75, 3.1416, 'hello', '  77 ', 'ab', "
         "'2026-03-04 05:06:07', '2026-03-04', '05:06:07', 1, 'a memo')",
         "insert into t (id) values (2)"});
  }
};

TEST_F(TypedReads, EveryColumnReadsAsItsVariantConverts) {
  ASSERT_TRUE(Sql->OpenRead("select * from t where id = 1", {})) << Sql->GetLastError();
  for (int32_t c = 0; c < Sql->GetFieldCount(); ++c) {
    const std::string Name = Sql->GetFieldName(c);
    SCOPED_TRACE(Name);
    const host::Variant V = Sql->GetFieldValue(host::Variant(c));
    struct Read {
      const char* What;
      std::string Typed, ByName, Variant;
    };
    const Read Reads[] = {
        {"integer", Outcome<int32_t>([&] { return Sql->GetFieldAsInteger(c); }),
         Outcome<int32_t>([&] { return Sql->GetFieldAsInteger(Name); }),
         Outcome<int32_t>([&] { return V.AsInteger(); })},
        {"large int", Outcome<int64_t>([&] { return Sql->GetFieldAsLargeInt(c); }),
         Outcome<int64_t>([&] { return Sql->GetFieldAsLargeInt(Name); }),
         Outcome<int64_t>([&] { return V.AsInt64(); })},
        {"double", Outcome<double>([&] { return Sql->GetFieldAsDouble(c); }),
         Outcome<double>([&] { return Sql->GetFieldAsDouble(Name); }), Outcome<double>([&] { return V.AsDouble(); })},
        {"string", Outcome<std::string>([&] { return Sql->GetFieldAsString(c); }),
         Outcome<std::string>([&] { return Sql->GetFieldAsString(Name); }),
         Outcome<std::string>([&] { return host::VarToStr(V); })},
        {"date-time", Outcome<double>([&] { return Sql->GetFieldAsDateTime(c); }),
         Outcome<double>([&] { return Sql->GetFieldAsDateTime(Name); }),
         Outcome<double>([&] { return V.AsDateTime(); })},
    };
    for (const Read& R : Reads) {
      SCOPED_TRACE(R.What);
      EXPECT_EQ(R.Typed, R.Variant);
      EXPECT_EQ(R.ByName, R.Variant);
    }
  }
  // A few values spelled out, so that agreement is not agreement on something wrong.
  EXPECT_EQ(Sql->GetFieldAsInteger("i"), -42);
  EXPECT_EQ(Sql->GetFieldAsLargeInt("b"), 5000000000);
  EXPECT_DOUBLE_EQ(Sql->GetFieldAsDouble("d"), 2.5);
  EXPECT_DOUBLE_EQ(Sql->GetFieldAsDouble("c"), 3.1416);
  EXPECT_EQ(Sql->GetFieldAsString("s"), "hello");
  EXPECT_EQ(Sql->GetFieldAsInteger("num"), 77) << "text converts with the host's rules";
  EXPECT_EQ(Sql->GetFieldAsString("memo"), "a memo");
  EXPECT_DOUBLE_EQ(Sql->GetFieldAsDateTime("dt"), host::EncodeDate(2026, 3, 4));
  EXPECT_THROW(Sql->GetFieldAsInteger("s"), host::EVariantTypeCastError);
}

TEST_F(TypedReads, NullColumnsReadAsZeroOrEmptyText) {
  ASSERT_TRUE(Sql->OpenRead("select * from t where id = 2", {})) << Sql->GetLastError();
  for (int32_t c = 1; c < Sql->GetFieldCount(); ++c) {
    SCOPED_TRACE(Sql->GetFieldName(c));
    ASSERT_TRUE(Sql->IsFieldNull(host::Variant(c)));
    EXPECT_EQ(Sql->GetFieldAsInteger(c), 0);
    EXPECT_EQ(Sql->GetFieldAsLargeInt(c), 0);
    EXPECT_EQ(Sql->GetFieldAsDouble(c), 0.0);
    EXPECT_EQ(Sql->GetFieldAsString(c), "");
    EXPECT_EQ(Sql->GetFieldAsDateTime(c), 0.0);
  }
}

TEST_F(TypedReads, UnknownColumnsRaiseFieldNotFound) {
  ASSERT_TRUE(Sql->OpenRead("select id, s from t", {}));
  struct Case {
    std::function<void()> Read;
    const char* Message;
  };
  const Case Cases[] = {
      {[&] { Sql->GetFieldAsInteger(-1); }, "Field \"-1\" not found"},
      {[&] { Sql->GetFieldAsString(2); }, "Field \"2\" not found"},
      {[&] { Sql->GetFieldAsDouble("nope"); }, "Field \"nope\" not found"},
      {[&] { Sql->GetFieldAsDateTime("i"); }, "Field \"i\" not found"},
      {[&] { Sql->GetFieldAsLargeInt(7); }, "Field \"7\" not found"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Message);
    try {
      C.Read();
      ADD_FAILURE() << "no error";
    } catch (const EQuorException& E) {
      EXPECT_STREQ(E.what(), C.Message);
      EXPECT_EQ(Sql->GetLastError(), C.Message) << "recorded in the session";
    }
  }
  // Before any open there is no row to read from.
  TAsaSQL Fresh;
  Fresh.SetSession(Session.get());
  EXPECT_THROW(Fresh.GetFieldAsInteger(0), EQuorException);
  Fresh.SetSession(nullptr);
}

TEST_F(TypedReads, ReadsFollowTheCurrentRowAcrossFetchBlocks) {
  Exec({"create table many (k int not null primary key, v varchar(12))",
        "insert into many with recursive n(i) as (select 1 union all select i + 1 from n where i < 60) "
        "select i, 'v' || i from n"});
  Sql->SetMaxFetchCount(25);
  ASSERT_TRUE(Sql->OpenRead("select k, v from many order by k", {})) << Sql->GetLastError();
  int64_t Sum = 0, Rows = 0;
  do {
    ++Rows;
    EXPECT_EQ(Sql->GetFieldAsInteger(0), Rows);
    EXPECT_EQ(Sql->GetFieldAsString("V"), "v" + std::to_string(Rows));
    Sum += Sql->GetFieldAsLargeInt(0);
  } while (Sql->Next());
  EXPECT_EQ(Rows, 60);
  EXPECT_EQ(Sum, 60 * 61 / 2);
}

TEST_F(TypedReads, OemConversionAppliesAsOnTheVariantPath) {
  Exec({"insert into t (id, s) values (3, 'x\x84y')"});
  Session->SetOEMConvert(true);
  ASSERT_TRUE(Sql->OpenRead("select s from t where id = 3", {})) << Sql->GetLastError();
  const std::string Typed = Sql->GetFieldAsString(0);
  EXPECT_EQ(Typed, host::VarToStr(Sql->GetFieldValue(host::Variant(0))));
  EXPECT_NE(Typed, "x\x84y") << "converted from the OEM set";
  EXPECT_EQ(Typed.size(), 3u);
}

}  // namespace
}  // namespace qor
