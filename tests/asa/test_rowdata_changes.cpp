// Positioned changes through an open cursor on the real DBLIB: update of the changed columns with
// old values and the dirty state, insert, delete, lock, long columns through temporary variables
// (also under names that are no plain identifiers), and the read-only and closed-cursor messages.
#include <gtest/gtest.h>

#include <string>

#include "tests/asa/test_sql_db.h"

namespace qor {
namespace {

using testing::SqlDatabase;

// OpenWrite opens an updatable cursor positioned on its first row, SetFieldValue changes the
// buffered row, and Modify, Append or Delete carries the change to the table. Field values can be
// addressed by column name or by zero-based index. Read then checks the table through a second
// statement on the same session, so it sees the change itself and not the cursor's buffer. Tests
// on long columns also create a variable named after the column, which succeeds only if the
// temporary one was dropped.
class RowChanges : public SqlDatabase {
 protected:
  // Each test starts with two rows; only row 1 has a note, and row 2 has NULL there. The counts
  // expected below rely on this.
  void SetUp() override {
    SqlDatabase::SetUp();
    Exec({"create table p (id int not null primary key, name varchar(20), note long varchar)",
          "insert into p values (1, 'one', 'first note')", "insert into p values (2, 'two', null)"});
  }
  // What another statement reads now.
  std::string Read(const std::string& Query) {
    TAsaSQL r;
    r.SetSession(Session.get());
    std::string value = r.OpenRead(Query, {}) ? host::VarToStr(r.GetFieldValue(host::Variant(0))) : "<none>";
    r.SetSession(nullptr);
    return value;
  }
};

// The old value stays "two" while the change is only buffered. A successful Modify makes "deux"
// the new old value and clears the dirty state, so a further Modify would compare against what is
// now stored.
TEST_F(RowChanges, ModifyWritesTheChangedColumnAndOldValuesFollow) {
  ASSERT_TRUE(Sql->OpenWrite("select id, name from p where id = 2", {})) << Sql->GetLastError();
  EXPECT_FALSE(Sql->IsDirty());
  Sql->SetFieldValue(host::Variant("name"), host::Variant("deux"));
  EXPECT_TRUE(Sql->IsDirty());
  EXPECT_TRUE(Sql->IsFieldDirty(host::Variant("name")));
  EXPECT_FALSE(Sql->IsFieldDirty(host::Variant("id")));
  EXPECT_EQ(host::VarToStr(Sql->GetOldValue(host::Variant("name"))), "two");
  ASSERT_TRUE(Sql->Modify()) << Sql->GetLastError();
  EXPECT_FALSE(Sql->IsDirty());
  EXPECT_EQ(host::VarToStr(Sql->GetOldValue(host::Variant("name"))), "deux");
  EXPECT_EQ(Read("select name from p where id = 2"), "deux");
}

TEST_F(RowChanges, ModifyWithoutChangesSendsNothingAndSucceeds) {
  ASSERT_TRUE(Sql->OpenWrite("select id, name from p where id = 1", {}));
  // With no dirty column there is nothing to update, and this counts as success, so callers need
  // not test IsDirty first.
  EXPECT_TRUE(Sql->Modify());
  EXPECT_EQ(Read("select name from p where id = 1"), "one");
}

TEST_F(RowChanges, ModifySetsAColumnNull) {
  ASSERT_TRUE(Sql->OpenWrite("select id, name from p where id = 1", {}));
  // An explicit null is a change like any other: it must mark the column dirty and reach the table
  // as NULL, not as an empty string.
  Sql->SetFieldValue(host::Variant("name"), host::Null());
  ASSERT_TRUE(Sql->Modify()) << Sql->GetLastError();
  EXPECT_EQ(Read("select count(*) from p where id = 1 and name is null"), "1");
}

TEST_F(RowChanges, ModifyUploadsAChangedMemoThroughAVariableNamedAfterTheColumn) {
  ASSERT_TRUE(Sql->OpenWrite("select id, note from p where id = 1", {}));
  // At 50000 bytes the text exceeds the 32767 bytes a memo host variable can hold, so it cannot
  // travel in one.
  const std::string text(50000, 'm');
  Sql->SetFieldValue(host::Variant("note"), host::Variant(text));
  ASSERT_TRUE(Sql->Modify()) << Sql->GetLastError();
  EXPECT_EQ(Read("select length(note) from p where id = 1"), "50000");
  // The temporary variable is gone again: it can be created anew.
  EXPECT_TRUE(Sql->ExecuteImmediate("create variable note int")) << Sql->GetLastError();
}

// The column's name would end the statement and drop table p if it were pasted into the SQL
// unquoted.
TEST_F(RowChanges, ColumnNameThatIsNoIdentifierCannotChangeTheSql) {
  Exec({"create table q (id int not null primary key, \"x=x; drop table p\" long varchar)",
        "insert into q values (1, 'old')"});
  ASSERT_TRUE(Sql->OpenWrite("select * from q", {}));
  // Index 1 is the second column, the one with the awkward name.
  Sql->SetFieldValue(host::Variant(1), host::Variant("new value"));
  ASSERT_TRUE(Sql->Modify()) << Sql->GetLastError();
  EXPECT_EQ(Read("select count(*) from p"), "2") << "the other table is untouched";
  EXPECT_EQ(Read("select count(*) from q"), "1");
  EXPECT_TRUE(Sql->ExecuteImmediate("create variable \"x=x; drop table p\" int")) << "its variable was dropped";
}

// The name consists of plain letters, yet as a reserved word it would be a syntax error wherever
// it stood unquoted, both as a column and as a variable.
TEST_F(RowChanges, LongColumnNamedLikeAKeywordIsUploadedUnderAQuotedName) {
  Exec({"create table k (id int not null primary key, \"select\" long varchar)", "insert into k values (1, 'old')"});
  ASSERT_TRUE(Sql->OpenWrite("select * from k", {}));
  Sql->SetFieldValue(host::Variant(1), host::Variant("new"));
  EXPECT_TRUE(Sql->Modify()) << Sql->GetLastError();
  // Still one row: the upload changed the existing row and inserted no second one.
  EXPECT_EQ(Read("select count(*) from k"), "1");
  EXPECT_TRUE(Sql->ExecuteImmediate("create variable \"select\" int")) << "its variable was dropped";
}

TEST_F(RowChanges, AppendInsertsTheRowAndReturnsItAsStored) {
  ASSERT_TRUE(Sql->OpenWrite("select id, name, note from p", {}));
  // The new row is built in the buffer of the current row. Append sends it as an insert, so the
  // key must be one not yet in the table, here 9.
  Sql->SetFieldValue(host::Variant("id"), host::Variant(9));
  Sql->SetFieldValue(host::Variant("name"), host::Variant("nine"));
  Sql->SetFieldValue(host::Variant("note"), host::Variant("ninth"));
  ASSERT_TRUE(Sql->Append()) << Sql->GetLastError();
  // After Append the buffer shows the inserted row, and nothing is left marked as changed.
  EXPECT_EQ(host::VarToInt(Sql->GetFieldValue(host::Variant("id"))), 9);
  EXPECT_FALSE(Sql->IsDirty());
  EXPECT_EQ(Read("select note from p where id = 9"), "ninth");
}

TEST_F(RowChanges, DeleteRemovesTheCurrentRow) {
  ASSERT_TRUE(Sql->OpenWrite("select id from p where id = 2", {}));
  // No explicit fetch is needed, because OpenWrite has already positioned the cursor on row 2.
  ASSERT_TRUE(Sql->Delete()) << Sql->GetLastError();
  EXPECT_EQ(Read("select count(*) from p"), "1");
}

TEST_F(RowChanges, LockSucceedsOnACursorOpenedForUpdate) {
  ASSERT_TRUE(Sql->OpenWrite("select id from p where id = 1", {}));
  EXPECT_TRUE(Sql->Lock()) << Sql->GetLastError();
}

TEST_F(RowChanges, ReadOnlyCursorRefusesEveryChange) {
  ASSERT_TRUE(Sql->OpenRead("select id, name from p", {}));
  // Runs one operation and expects the read-only message under either exception type. ADD_FAILURE
  // only records a missing exception, so the operations after it are still tried.
  auto expectReadOnly = [](auto&& op) {
    try {
      op();
      ADD_FAILURE() << "no exception";
    } catch (const EAsaException& e) {
      EXPECT_STREQ(e.what(), "The cursor is read-only");
    } catch (const EQuorException& e) {
      EXPECT_STREQ(e.what(), "The cursor is read-only");
    }
  };
  expectReadOnly([&] { Sql->Modify(); });
  expectReadOnly([&] { Sql->Append(); });
  expectReadOnly([&] { Sql->Delete(); });
  expectReadOnly([&] { Sql->Lock(); });
  // The refusal already comes when a value is set, not only when the row is sent.
  expectReadOnly([&] { Sql->SetFieldValue(host::Variant("name"), host::Variant("x")); });
  Sql->Close();
  expectReadOnly([&] { Sql->Lock(); });  // the read-only state outlives the close
}

}  // namespace
}  // namespace qor
