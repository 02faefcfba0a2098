// Long values uploaded in chunks through a connection variable, over the C
// API as the driver does it: the DT_VARIABLE binding of a later statement sees
// the whole value after appends, after a full SET and not at all once dropped.
#include <cstring>

#include "tests/dblib/DblibFixture.h"

using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

class ChunkedUpload : public DblibTest {
 protected:
  void SetUp() override {
    DblibTest::SetUp();
    mustExec("create table pics(id int primary key, data long binary)");
  }
  // Executes a prepared statement with one DT_BINARY host variable holding bytes.
  void sendChunk(int16_t st, const std::string &bytes) {
    std::vector<char> buf(32767);
    Sqlda in(1);
    dbpp_describe(&ca_, nullptr, "QOR", &st, in.get(), 2);
    ASSERT_EQ(in->sqld, 1);
    uint16_t len = static_cast<uint16_t>(bytes.size());
    std::memcpy(buf.data(), &len, 2);
    std::memcpy(buf.data() + 2, bytes.data(), bytes.size());
    in[0].sqltype = DT_BINARY;
    in[0].sqllen = 32767;
    in[0].sqldata = buf.data();
    *in[0].sqlind = 0;
    dbpp_execute_into(&ca_, nullptr, "QOR", &st, in.get(), nullptr);
    ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
  }
  // Inserts row id with its data bound as the named connection variable; returns SQLCODE.
  int insertFromVariable(int id, const char *variable) {
    int16_t ins = prepare("insert into pics values (" + std::to_string(id) + ", ?)");
    Sqlda v(1);
    std::string name = variable;
    v[0].sqltype = DT_VARIABLE;
    v[0].sqllen = static_cast<int16_t>(name.size());
    v[0].sqldata = name.data();
    *v[0].sqlind = 0;
    v->sqld = 1;
    dbpp_execute_into(&ca_, nullptr, "QOR", &ins, v.get(), nullptr);
    int code = ca_.sqlcode;
    dbpp_dropstmt(&ca_, nullptr, "QOR", &ins);
    return code;
  }
  std::string cell(const std::string &sql) {
    int16_t st = prepare(sql);
    Sqlda out(1);
    char buf[128] = {};
    dbtest::bindString(out[0], buf, sizeof buf);
    out->sqld = 1;
    dbpp_execute_into(&ca_, nullptr, "QOR", &st, nullptr, out.get());
    EXPECT_EQ(ca_.sqlcode, 0) << sql << ": " << message(ca_);
    dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
    return buf;
  }
};

TEST_F(ChunkedUpload, VariableBindingFollowsAppendsReplacementAndDrop) {
  struct Case {
    const char *name;   // as SQL writes it
    const char *bound;  // as the DT_VARIABLE binding names it
  } cases[] = {{"blobparam1", "blobparam1"}, {"\"photo data\"", "photo data"}};
  int id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bound);
    const std::string n = c.name;
    mustExec("create variable " + n + " long binary");
    mustExec("set " + n + " = ''");
    int16_t st = prepare("set " + n + "=" + n + " || :blob_host");
    for (char fill : {'a', 'b', 'c'}) sendChunk(st, std::string(30000, fill));
    dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
    ASSERT_EQ(insertFromVariable(++id, c.bound), 0) << message(ca_);
    const std::string where = " from pics where id = " + std::to_string(id);
    EXPECT_EQ(cell("select length(data) || ':' || hex(substr(data, 29999, 4)) || ':' ||"
                   " hex(substr(data, 60000, 2)) || ':' || typeof(data)" +
                   where),
              "90000:61616262:6263:blob");
    // A whole new value replaces what the appends built.
    mustExec("set " + n + " = x'0102'");
    ASSERT_EQ(insertFromVariable(++id, c.bound), 0) << message(ca_);
    EXPECT_EQ(cell("select hex(data) from pics where id = " + std::to_string(id)), "0102");
    mustExec("drop variable " + n);
    EXPECT_EQ(insertFromVariable(++id, c.bound), -260);
  }
}

}  // namespace
