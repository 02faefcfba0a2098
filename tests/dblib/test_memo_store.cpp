// Values written to a column are stored in the column's form whatever the
// binding: binary bytes bound (directly or through a DT_VARIABLE connection
// variable, as the driver uploads long values) to a character column become
// text that compares equal to a literal, and text bound to a binary column
// stays bytes. Every write path of the engine is covered: prepared insert and
// update, positioned update and positioned insert.
#include <cstring>

#include "tests/dblib/DblibFixture.h"

using dbtest::DblibTest;
using dbtest::Sqlda;

namespace {

// Runs one round trip for each pairing of write path, host-variable binding and target column.
// memoCases builds the list, and the parameterised test takes one entry through the upload
// (variable binding only), the write, a type check, a comparison and a read-back. The fixture sets
// up table m with a row 1 that holds only an id, plus content_, the one value that the steps write
// or expect. write returns the id of the row it touched, 1 for updates and 2 for inserts, and the
// later checks find the value by that id.
enum class Path { Insert, InsertAllColumns, Update, PositionedUpdate, PositionedInsert };
enum class Binding { Variable, Binary, String };

// The strings are borrowed: column and stored point at literals, name at storage that memoCases
// keeps alive.
struct MemoCase {
  const char *name;
  Path path;
  Binding binding;
  const char *column;  // column of m written
  const char *stored;  // typeof() of the stored value
};

// GoogleTest finds this overload by argument type; without it a failure would print the raw bytes
// of the struct.
void PrintTo(const MemoCase &c, std::ostream *os) { *os << c.name; }

// Same order as the columns after id in SetUp's create table; the InsertAllColumns path relies on
// it to place its marker.
const char *const kColumns[] = {"body", "name", "pic"};  // LONG VARCHAR, VARCHAR(2000), LONG BINARY

class MemoStore : public DblibTest, public ::testing::WithParamInterface<MemoCase> {
 protected:
  void SetUp() override {
    DblibTest::SetUp();
    mustExec("create table m(id int primary key, body long varchar, name varchar(2000), pic long binary)");
    mustExec("insert into m(id) values (1)");
    content_.clear();
    // Ten pieces of 13 characters and thirty of 14 make 550, which fits name and the 16-bit
    // lengths but still needs several upload chunks.
    for (int i = 0; i < 40; ++i) content_ += "memo line " + std::to_string(i) + "; ";
  }

  // Uploads content_ in chunks into connection variable qv, as the driver does.
  void uploadVariable() {
    mustExec("create variable qv long binary");
    mustExec("set qv = ''");
    int16_t st = prepare("set qv = qv || ?");
    // 550 bytes go up as five chunks of 100 and a last one of 50, which substr cuts short by
    // itself.
    for (size_t at = 0; at < content_.size(); at += 100) {
      const std::string piece = content_.substr(at, 100);
      // DT_BINARY data begins with a two-byte length, and sqllen counts that prefix too: a chunk
      // of 100 bytes gives 102.
      std::vector<char> buf(2 + piece.size());
      const uint16_t len = static_cast<uint16_t>(piece.size());
      std::memcpy(buf.data(), &len, 2);
      std::memcpy(buf.data() + 2, piece.data(), piece.size());
      Sqlda in(1);
      in[0].sqltype = DT_BINARY;
      in[0].sqllen = static_cast<int16_t>(buf.size());
      in[0].sqldata = buf.data();
      *in[0].sqlind = 0;
      in->sqld = 1;
      dbpp_execute_into(&ca_, nullptr, "QOR", &st, in.get(), nullptr);
      ASSERT_EQ(ca_.sqlcode, 0) << message(ca_);
    }
    dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
  }

  // Points v at content_ in the case's binding; buf holds what v points at.
  void bind(sqlvar &v, Binding b, std::vector<char> &buf) {
    switch (b) {
      case Binding::Variable:
        // The data of a DT_VARIABLE is the variable's name, not its value. It is copied without a
        // terminator, so sqllen becomes 2 for qv.
        buf.assign(variable_, variable_ + std::strlen(variable_));
        v.sqltype = DT_VARIABLE;
        break;
      case Binding::Binary: {
        buf.resize(2 + content_.size());
        const uint16_t len = static_cast<uint16_t>(content_.size());
        std::memcpy(buf.data(), &len, 2);
        std::memcpy(buf.data() + 2, content_.data(), content_.size());
        v.sqltype = DT_BINARY;
        break;
      }
      case Binding::String:
        buf.assign(content_.begin(), content_.end());
        // The terminator is counted in sqllen: 551 here, against 552 for the binary form with its
        // prefix.
        buf.push_back('\0');
        v.sqltype = DT_STRING;
        break;
    }
    v.sqllen = static_cast<int16_t>(buf.size());
    // v only borrows buf, so the caller must keep buf alive and unchanged until the statement has
    // run.
    v.sqldata = buf.data();
    if (v.sqlind) *v.sqlind = 0;
  }

  // Writes content_ into column col of row id along the path; returns that id.
  int write(const MemoCase &c) {
    std::vector<char> buf;
    Sqlda in(1);
    in->sqld = 1;
    const std::string col = c.column;
    if (c.path == Path::PositionedUpdate || c.path == Path::PositionedInsert) {
      open("c", "select id, " + col + " from m", 0x1000);
      int32_t id = 2;
      Sqlda values(2);
      dbtest::bindInt(values[0], &id);
      bind(values[1], c.binding, buf);
      // The name is copied without a terminator, so its length must be set as well.
      std::memcpy(values[1].sqlname.data, col.data(), col.size());
      values[1].sqlname.length = static_cast<int16_t>(col.size());
      values->sqld = 2;
      if (c.path == Path::PositionedInsert) {
        // A new row needs its key, so the insert names the id entry too; the update leaves it
        // unnamed and its row is still looked up as 1.
        std::memcpy(values[0].sqlname.data, "id", 2);
        values[0].sqlname.length = 2;
        dbpp_put_into(&ca_, "c", values.get(), nullptr);
      } else {
        // A positioned update acts on the current row, so the cursor must first stand on one; no
        // values are wanted, hence the null descriptor.
        dbpp_fetch(&ca_, "c", 1, 1, nullptr, nullptr, 0);
        EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);
        dbpp_update(&ca_, "c", values.get());
        id = 1;
      }
      EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);
      dbpp_close(&ca_, "c");
      return id;
    }
    std::string sql;
    int id = 2;
    switch (c.path) {
      case Path::Insert: sql = "insert into m(id, " + col + ") values (2, ?)"; break;
      case Path::InsertAllColumns: {
        std::string marks;
        // For column name this gives "insert into m values (2, null, ?, null)", so there is one
        // marker whichever column is written.
        for (const char *k : kColumns) marks += col == k ? ", ?" : ", null";
        sql = "insert into m values (2" + marks + ")";
        break;
      }
      // Only Path::Update gets here, as the positioned paths have returned above.
      default:
        sql = "update m set " + col + " = ? where id = 1";
        id = 1;
        break;
    }
    int16_t st = prepare(sql);
    bind(in[0], c.binding, buf);
    dbpp_execute_into(&ca_, nullptr, "QOR", &st, in.get(), nullptr);
    EXPECT_EQ(ca_.sqlcode, 0) << sql << ": " << message(ca_);
    dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
    return id;
  }

  // Column col of row id read back through a cursor and dbpp_get_data.
  std::string readBack(const std::string &col, int id) {
    open("r", "select " + col + " from m where id = " + std::to_string(id), 0x0002);
    dbpp_fetch(&ca_, "r", 1, 1, nullptr, nullptr, 0);
    EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);
    // Layout of the long value: buffer capacity at byte 0, stored length at byte 4, text from byte
    // 12.
    std::vector<char> piece(8 + 4 + 32000);
    uint32_t cap = 32000;
    std::memcpy(piece.data(), &cap, 4);
    Sqlda d(1);
    d[0].sqltype = DT_LONGVARCHAR;
    d[0].sqllen = 0;
    d[0].sqldata = piece.data();
    d->sqld = 1;
    dbpp_get_data(&ca_, "r", 1, 0, d.get(), 0);
    EXPECT_EQ(ca_.sqlcode, 0) << message(ca_);
    uint32_t stored = 0;
    std::memcpy(&stored, piece.data() + 4, 4);
    dbpp_close(&ca_, "r");
    // The smaller of the two lengths keeps the copy inside piece even if the reported length
    // exceeds the capacity.
    return std::string(piece.data() + 12, std::min<uint32_t>(stored, cap));
  }

  std::string typeOf(const std::string &col, int id) {
    int16_t st = prepare("select typeof(" + col + ") from m where id = " + std::to_string(id));
    Sqlda out(1);
    // Zeroed so that a query that delivers nothing returns an empty string, which matches neither
    // expected type.
    char buf[16] = {};
    dbtest::bindString(out[0], buf, sizeof buf);
    out->sqld = 1;
    dbpp_execute_into(&ca_, nullptr, "QOR", &st, nullptr, out.get());
    dbpp_dropstmt(&ca_, nullptr, "QOR", &st);
    return buf;
  }

  std::string content_;
  const char *variable_ = "qv";
};

TEST_P(MemoStore, ValueIsStoredInTheColumnsFormAndReadsBack) {
  const MemoCase &c = GetParam();
  if (c.binding == Binding::Variable) uploadVariable();
  const int id = write(c);
  EXPECT_EQ(typeOf(c.column, id), c.stored);
  // SQLite never finds a blob equal to a text, so the comparison value has to be in the stored
  // form. content_ has no quote and can stand inside a literal; any other row holds null there, so
  // the count is exactly 1.
  if (std::strcmp(c.stored, "text") == 0)
    EXPECT_EQ(queryInt(std::string("select count(*) from m where ") + c.column + " = '" + content_ + "'"), 1);
  else
    EXPECT_EQ(queryInt(std::string("select count(*) from m where ") + c.column + " = cast('" + content_ + "' as blob)"),
              1);
  EXPECT_EQ(readBack(c.column, id), content_);
}

std::vector<MemoCase> memoCases() {
  struct PathName {
    Path path;
    const char *name;
  } paths[] = {{Path::Insert, "Insert"},
               {Path::InsertAllColumns, "InsertAllColumns"},
               {Path::Update, "Update"},
               {Path::PositionedUpdate, "PositionedUpdate"},
               {Path::PositionedInsert, "PositionedInsert"}};
  struct BindingName {
    Binding binding;
    const char *name;
  } bindings[] = {{Binding::Variable, "Variable"}, {Binding::Binary, "Binary"}, {Binding::String, "String"}};
  struct Target {
    const char *column;
    const char *stored;
  } targets[] = {{"body", "text"}, {"name", "text"}, {"pic", "blob"}};
  // Static because the cases keep bare pointers into these strings and are used long after this
  // function returns.
  static std::vector<std::string> names;
  std::vector<MemoCase> out;
  for (const PathName &p : paths)
    for (const BindingName &b : bindings)
      for (const Target &t : targets) {
        names.push_back(std::string(p.name) + b.name + "Into_" + t.column);
        out.push_back({nullptr, p.path, b.binding, t.column, t.stored});
      }
  // Pointers are taken only once names is complete: growing the vector moves its strings, which
  // could leave earlier pointers dangling.
  for (size_t i = 0; i < out.size(); ++i) out[i].name = names[i].c_str();
  return out;
}

INSTANTIATE_TEST_SUITE_P(Paths, MemoStore, ::testing::ValuesIn(memoCases()),
                         [](const ::testing::TestParamInfo<MemoCase> &i) { return std::string(i.param.name); });

}  // namespace
