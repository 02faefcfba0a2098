// The message table: ids stay distinct, every text is the library's exact
// text, formatting fills placeholders in order, and translations replace texts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/QorMessages.h"

using namespace qor;

namespace {

TEST(MessageTable, IdsAreDistinctAndEveryConstantLoadsItsExactText) {
  const struct {
    int32_t Id;
    const char* Text;
  } Cases[] = {
      {QUOR_ERR_LIB_PATH_NOT_FOUND, "Could not find database library path"},
      {QUOR_ERR_LIB_LOAD_FAILED, "Could not load the Database Interface library"},
      {QUOR_ERR_LIB_INIT_FAILED, "Unable to initialize database interface"},
      {QUOR_ERR_LIB_WRONG, "Function not supported by this version of the Database Interface library"},
      {QUOR_ERR_SESS_NIL, "The session property is not linked to a session"},
      {QUOR_ERR_SESS_TRANS_ACTIVE, "A user transaction is already in progress"},
      {QUOR_ERR_SESS_CONNECTED, "Not allowed while connected to a database"},
      {QUOR_ERR_SESS_INVALID_HANDLE, "Invalid database handle"},
      {QUOR_ERR_STMT_NOT_PREPARED, "The statement is not prepared"},
      {QUOR_ERR_CURS_NOT_QUERY, "The statement doesn't return a result-set"},
      {QUOR_ERR_CURS_IS_QUERY, "The statement returns a result-set"},
      {QUOR_ERR_CURS_BI_NOT_SUPP, "Bidirectional cursors not supported"},
      {QUOR_ERR_CURS_NOT_PREPARED, "The cursor is not prepared"},
      {QUOR_ERR_CURS_NOT_OPENED, "The cursor is not opened"},
      {QUOR_ERR_CURS_READ_ONLY, "The cursor is read-only"},
      {QUOR_ERR_CURS_MISSING_ROWID, "Cursor is missing rowid"},
      {QUOR_ERR_FIELD_NOT_FOUND, "Field \"%s\" not found"},
      {QUOR_ERR_PARAM_NOT_FOUND, "Host variable \"%s\" not found"},
      {QUOR_ERR_BLOB_REQUIRED, "Field \"%s\" is not a blob"},
      {QUOR_ERR_BLOB_STREAM_INVALID, "Not a valid stream parameter"},
      {QUOR_ERR_BLOB_PICTURE_INVALID, "Not a valid picture parameter"},
      {QUOR_TXT_FALSE, "False"},
      {QUOR_TXT_TRUE, "True"},
      {SQorEmptySQLStatement, "No SQL statement available"},
      {SQorDataSetPrepared, "Cannot perform this operation on an open or prepared dataset"},
      {SQorRowChanged, "Couldn't perform the edit because another user changed the record"},
      {SQorNoStoredProcName, "Empty or missing Stored Procedure name"},
      {SQorTooManyResultProcParams, "Too many Stored Function result parameters"},
      {SQorStoredProcCompleted, "The Stored Procedure has completed"},
      {SQorNoParameterValue, "No value for parameter '%s'"},
      {SQorNoParameterType, "No parameter type for parameter '%s'"},
      {SQorStoredProcRefresh, "Cannot perform this operation on a Stored Procedure"},
      {SQorNoFieldAccess, "Cannot access field '%s' in a filter"},
      {SQorNoMissingOrderBy, "Missing ORDER BY clause to build index"},
      {SQorNoReadOnly, "Not a read-only dataset"},
  };
  std::set<int32_t> Ids;
  for (const auto& C : Cases) {
    EXPECT_TRUE(Ids.insert(C.Id).second) << "duplicate id " << C.Id;
    EXPECT_EQ(QorLoadStr(C.Id), C.Text) << C.Id;
  }
  EXPECT_EQ(QorMessageTable().size(), std::size(Cases));
}

TEST(MessageTable, UnknownIdLoadsAnEmptyText) {
  EXPECT_EQ(QorLoadStr(0), "");
  EXPECT_EQ(QorLoadStr(65491), "");
  EXPECT_FALSE(QorSetMessageText(12345, "x"));
}

TEST(MessageFormat, FillsPlaceholdersInOrderAndShowsIndexesAsDecimals) {
  EXPECT_EQ(QorFmtLoadStr(QUOR_ERR_FIELD_NOT_FOUND, 7), "Field \"7\" not found");
  EXPECT_EQ(QorFmtLoadStr(QUOR_ERR_PARAM_NOT_FOUND, std::string("Amount")), "Host variable \"Amount\" not found");
  EXPECT_EQ(QorFmtLoadStr(SQorNoParameterValue, "p1"), "No value for parameter 'p1'");
  EXPECT_EQ(QorFmtLoadStr(QUOR_ERR_FIELD_NOT_FOUND, -2), "Field \"-2\" not found");
  const struct {
    const char* Format;
    const char* Out;
  } Cases[] = {
      {"%s and %s", "a and b"},
      {"%d%%", "a%"},
      {"100%", "100%"},
      {"%x %s", "%x a"},
      {"%s %s %s", "a b %s"},  // a missing argument leaves its placeholder
      {"", ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(QorFormat(C.Format, {"a", "b"}), C.Out) << C.Format;
  EXPECT_EQ(QorFormat("%s", {"%s"}), "%s");  // filled text is not scanned again
}

TEST(MessageTranslation, ReplacesATextUntilReset) {
  ASSERT_TRUE(QorSetMessageText(QUOR_ERR_FIELD_NOT_FOUND, "Feld \"%s\" fehlt"));
  EXPECT_EQ(QorFmtLoadStr(QUOR_ERR_FIELD_NOT_FOUND, "x"), "Feld \"x\" fehlt");
  EXPECT_EQ(QorLoadStr(QUOR_ERR_PARAM_NOT_FOUND), "Host variable \"%s\" not found");
  QorResetMessages();
  EXPECT_EQ(QorLoadStr(QUOR_ERR_FIELD_NOT_FOUND), "Field \"%s\" not found");
}

}  // namespace
