// The blob stream of SQL Anywhere cursors on the real DBLIB: a value longer than one piece read
// whole and in parts, reads past the end, an empty value, a written stream, and a new row
// emptying the stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/asa/test_sql_db.h"

namespace qor {
namespace {

using testing::SqlDatabase;

// Byte i is i * 7 + Seed modulo 256, so Seed 1 gives 1, 8, 15 and so on. Since 7 is odd, the
// sequence repeats only after 256 bytes: a piece that is lost, doubled or put back a few bytes off
// no longer matches.
std::vector<uint8_t> Pattern(size_t N, int Seed) {
  std::vector<uint8_t> b(N);
  for (size_t i = 0; i < N; ++i) b[i] = static_cast<uint8_t>(i * 7 + Seed);
  return b;
}

class BlobStream : public SqlDatabase {
 protected:
  // The tests rely on these rows and their order by id: row 1 holds 100000 bytes and needs several
  // pieces, row 2 holds 10 bytes, row 3 is empty but not NULL. Using the id as the seed makes the
  // rows differ from their first byte.
  void SetUp() override {
    SqlDatabase::SetUp();
    Exec({"create table b (id int not null primary key, data long binary)"});
    for (int id : {1, 2}) {
      const auto bytes = Pattern(id == 1 ? 100000 : 10, id);
      ASSERT_TRUE(Sql->Execute("insert into b values (?, ?)",
                               {host::Variant(id), host::VarByteArrayOf(bytes.data(), bytes.size())}))
          << Sql->GetLastError();
    }
    Exec({"insert into b values (3, '')"});
  }
  // Looks the stream up in Sql's current cursor, so each test first opens a select that includes
  // data.
  TQuorBlobStream* Stream() { return Sql->BlobManager->BlobByName("data"); }
};

TEST_F(BlobStream, ValueLongerThanAPieceIsReadWhole) {
  ASSERT_TRUE(Sql->OpenRead("select data from b order by id", {}));
  EXPECT_EQ(Stream()->GetBlobSize(), 100000);
  const host::Variant v = Sql->GetFieldValue(host::Variant("data"));
  EXPECT_EQ(host::VarByteArrayToBytes(v), Pattern(100000, 1));
}

TEST_F(BlobStream, ValueComesInPiecesAndOnlyOncePerRow) {
  // Every request DBLIB runs starts with the start callback: while the value is read, those
  // requests are the pieces.
  auto counted = NewSession();
  int requests = 0;
  counted->OnServerStart = [&](host::TObject*) { ++requests; };
  counted->Open();
  TAsaSQL sql;
  sql.SetSession(counted.get());
  ASSERT_TRUE(sql.OpenRead("select data from b order by id", {}));
  TQuorBlobStream* stream = sql.BlobManager->BlobByName("data");
  // Connecting and opening the cursor run requests too; from here on only those that fetch the
  // value count.
  requests = 0;
  EXPECT_EQ(stream->GetBlobSize(), 100000);
  EXPECT_EQ(requests, 4) << "32765 + 32765 + 32765 + 1705 bytes";
  // The size request has already loaded the value, so this read is served from the stream and the
  // count stays at 4.
  EXPECT_EQ(host::VarByteArrayToBytes(sql.GetFieldValue(host::Variant("data"))), Pattern(100000, 1));
  EXPECT_EQ(requests, 4) << "read once per row";
  sql.SetSession(nullptr);
}

TEST_F(BlobStream, ReadsStopAtTheEndOfTheValue) {
  ASSERT_TRUE(Sql->OpenRead("select data from b order by id", {}));
  std::vector<uint8_t> buf(4096);
  // From 98000 only 100000 - 98000 = 2000 bytes are left. At the end or beyond it, a read returns
  // 0.
  const struct { int64_t Position, Expected; } table[] = {{0, 4096}, {98000, 2000}, {100000, 0}, {150000, 0}};
  for (const auto& row : table) {
    Stream()->Seek(row.Position, host::soBeginning);
    EXPECT_EQ(Stream()->Read(buf.data(), 4096), row.Expected) << row.Position;
  }
  // The loop left the position at 150000. Only the first 2000 bytes of buf are compared, as a
  // short read does not fill the rest.
  Stream()->Seek(98000, host::soBeginning);
  Stream()->Read(buf.data(), 4096);
  const auto all = Pattern(100000, 1);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 2000),
            std::vector<uint8_t>(all.begin() + 98000, all.end()));
}

TEST_F(BlobStream, PositionSetBeforeTheValueIsLoadedIsWhereTheReadStarts) {
  ASSERT_TRUE(Sql->OpenRead("select data from b order by id", {}));
  std::vector<uint8_t> buf(4096);
  // Nothing has asked for the size or the value yet, so the read itself triggers the load, which
  // must keep this position.
  Stream()->Seek(98000, host::soBeginning);
  ASSERT_EQ(Stream()->Read(buf.data(), 4096), 2000);
  const auto all = Pattern(100000, 1);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 2000),
            std::vector<uint8_t>(all.begin() + 98000, all.end()));
  // The position advances by the bytes delivered, 98000 + 2000, not by the 4096 asked for.
  EXPECT_EQ(Stream()->Position, 100000);
}

TEST_F(BlobStream, NextRowEmptiesTheStreamAndReadsItsOwnValue) {
  ASSERT_TRUE(Sql->OpenRead("select data from b order by id", {}));
  // Fills the stream with row 1, so that bytes left over after Next would show.
  EXPECT_EQ(Stream()->GetBlobSize(), 100000);
  ASSERT_TRUE(Sql->Next());
  EXPECT_EQ(host::VarByteArrayToBytes(Sql->GetFieldValue(host::Variant("data"))), Pattern(10, 2));
  ASSERT_TRUE(Sql->Next());
  EXPECT_EQ(Stream()->GetBlobSize(), 0) << "an empty value";
  uint8_t byte = 0;
  EXPECT_EQ(Stream()->Read(&byte, 1), 0);
}

TEST_F(BlobStream, WrittenStreamReportsItsOwnSize) {
  ASSERT_TRUE(Sql->OpenWrite("select id, data from b where id = 1", {}));
  Stream()->Clear();
  Stream()->Write("0123456789", 10);
  // The size comes from the 10 bytes written, not from the 100000 still stored in the row.
  EXPECT_EQ(Stream()->GetBlobSize(), 10);
  EXPECT_TRUE(Sql->IsFieldDirty(host::Variant("data")));
  ASSERT_TRUE(Sql->Modify()) << Sql->GetLastError();
  // A second cursor reads what the database stored, not what Sql's stream still holds.
  TAsaSQL check;
  check.SetSession(Session.get());
  ASSERT_TRUE(check.OpenRead("select data from b where id = 1", {}));
  EXPECT_EQ(host::VarByteArrayToString(check.GetFieldValue(host::Variant(0))), "0123456789");
  check.SetSession(nullptr);
}

TEST_F(BlobStream, TruncatedStreamUpdatesTheColumnToAnEmptyValue) {
  ASSERT_TRUE(Sql->OpenWrite("select id, data from b where id = 2", {}));
  Stream()->Truncate();
  ASSERT_TRUE(Sql->Modify()) << Sql->GetLastError();
  TAsaSQL check;
  check.SetSession(Session.get());
  // The second column separates an empty value from NULL, which a length alone might not.
  ASSERT_TRUE(check.OpenRead("select length(data), data is null from b where id = 2", {}));
  EXPECT_EQ(host::VarToInt(check.GetFieldValue(host::Variant(0))), 0);
  EXPECT_EQ(host::VarToInt(check.GetFieldValue(host::Variant(1))), 0) << "empty, not NULL";
  check.SetSession(nullptr);
}

}  // namespace
}  // namespace qor
