// db_backup and dbpp_explain through the C API, as the driver's backup loop calls them.
#include <cstring>
#include <fstream>

#include "tests/dblib/DblibFixture.h"

using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

// Walks the online backup through its numbered operations and asks for the plan of an open cursor.
// A backup runs as 1 to start, then for each file 2 to open it, 3 once per page and 4 after the
// last page, and finally 5 to end. All steps go through the fixture's ca_, which also carries back
// the sizes and names, so each must be copied out before the next call. The written copy is then
// opened under an engine name of its own and its rows are counted.
class ServicesApi : public DblibTest {};

TEST_F(ServicesApi, BackupWhileAnotherConnectionWritesOpensAsTheSameData) {
  makeNumbers(500);
  SQLCA writer{};
  ASSERT_TRUE(db_init(&writer));
  connect(writer);
  db_backup(&ca_, 1, 0, 0, nullptr);
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  // sqlerrd[2] holds the page size after operation 1 but the number of pages after operation 2.
  int pageSize = ca_.sqlerrd[2];
  ASSERT_GT(pageSize, 0);
  // Committed after the start: not part of the snapshot.
  mustExec("insert into t values (9999, 'late')", &writer);
  dbpp_commit(&writer, 0);
  // A DT_BINARY value starts with a two-byte length, so a 4096-byte page needs a buffer and sqllen
  // of 4098.
  std::vector<unsigned char> buf(static_cast<size_t>(pageSize) + 2);
  Sqlda da(1);
  da->sqld = 1;
  da[0].sqltype = DT_BINARY;
  da[0].sqllen = static_cast<int16_t>(pageSize + 2);
  da[0].sqldata = buf.data();
  std::filesystem::path target = dir_ / "backup";
  std::filesystem::create_directories(target);
  std::string copied;
  // Only file 0 has to be there; the other numbers may answer an error and are then passed over.
  for (int file : {0, 1, -1, -2}) {
    db_backup(&ca_, 2, file, 0, nullptr);
    if (ca_.sqlcode != 0) {
      EXPECT_NE(file, 0) << message(ca_);
      continue;
    }
    int pages = ca_.sqlerrd[2];
    // The length is bounded by the field's size, as the name may fill sqlerrmc without a
    // terminator.
    std::string name(ca_.sqlerrmc, strnlen(ca_.sqlerrmc, sizeof ca_.sqlerrmc));
    if (file == 0) copied = name;
    std::ofstream out(target / name, std::ios::binary);
    for (int p = 0; p < pages; ++p) {
      db_backup(&ca_, 3, file, static_cast<uint32_t>(p), da.get());
      ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
      // The length is read low byte first: 0x00 0x10 gives 0 | (16 << 8) = 4096 bytes, written
      // from behind the prefix.
      out.write(reinterpret_cast<char *>(buf.data() + 2), buf[0] | (buf[1] << 8));
    }
    db_backup(&ca_, 4, file, 0, nullptr);
  }
  db_backup(&ca_, 5, 0, 0, nullptr);
  EXPECT_EQ(ca_.sqlcode, 0);
  ASSERT_EQ(copied, "test.db");
  // The copy is a database of its own with the same users and data.
  SQLCA c{};
  ASSERT_TRUE(db_init(&c));
  std::string eng = dbtest::uniqueName("copy");
  db_string_connect(&c, ("eng=" + eng + ";dbf=" + (target / copied).string() + ";uid=dba;pwd=sql").c_str());
  ASSERT_EQ(c.sqlcode, 0) << message(c);
  int16_t st = prepare("select count(*), max(id) from t", &c);
  Sqlda out(2);
  int32_t count = 0, max = 0;
  dbtest::bindInt(out[0], &count);
  dbtest::bindInt(out[1], &max);
  out->sqld = 2;
  dbpp_execute_into(&c, nullptr, "QOR", &st, nullptr, out.get());
  ASSERT_EQ(c.sqlcode, 0) << message(c);
  // Had the late row slipped into the snapshot, the count would be 501 and the maximum 9999.
  EXPECT_EQ(count, 500);
  EXPECT_EQ(max, 500);
  db_string_disconnect(&c, nullptr);
  db_fini(&c);
  db_string_disconnect(&writer, nullptr);
  db_fini(&writer);
}

TEST_F(ServicesApi, BackupRefusesUsersWhoAreNotDbaAndUnknownOperations) {
  mustExec("grant connect to clerk identified by 'pw1'");
  SQLCA clerk{};
  ASSERT_TRUE(db_init(&clerk));
  db_string_connect(&clerk, ("eng=" + engine_ + ";dbn=test;uid=clerk;pwd=pw1").c_str());
  ASSERT_EQ(clerk.sqlcode, 0) << message(clerk);
  db_backup(&clerk, 1, 0, 0, nullptr);
  EXPECT_EQ(clerk.sqlcode, -121);
  db_string_disconnect(&clerk, nullptr);
  db_fini(&clerk);
  // The refused operation starts nothing, so the page read after it still finds no backup on this
  // connection.
  db_backup(&ca_, 42, 0, 0, nullptr);
  EXPECT_LT(ca_.sqlcode, 0);
  db_backup(&ca_, 3, 0, 0, nullptr);
  EXPECT_LT(ca_.sqlcode, 0) << "reading before a start";
}

TEST_F(ServicesApi, ExplainGivesThePlanOfAnOpenCursor) {
  makeNumbers(10);
  open("c", "select name from t where id = 3", 0);
  Sqlda da(1);
  char buf[301] = {};
  da->sqld = 1;
  dbtest::bindString(da[0], buf, 300);
  dbpp_explain(&ca_, "c", nullptr, da.get());
  ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  EXPECT_NE(std::string(buf).find("t"), std::string::npos) << buf;
  // SQLite says SEARCH for a lookup by key or index and SCAN for a walk over the whole table.
  EXPECT_NE(std::string(buf).find("SEARCH"), std::string::npos) << buf;
  dbpp_explain(&ca_, "nope", nullptr, da.get());
  EXPECT_LT(ca_.sqlcode, 0);
}

}  // namespace
