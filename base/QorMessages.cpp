// Message table: default texts, translation overrides and formatting.
#include "base/QorMessages.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace qor {

namespace {

// Serves the library's texts by id from two parallel arrays: the constant table of defaults and a
// changeable copy. A lookup finds the index in the defaults and applies it to the copy, so
// replacing a text leaves its default available for a reset. QorFormat touches neither array; it
// only fills the placeholders of the text it is given. The macro takes each constant once and
// yields both its value and its name as a string.
#define QOR_MESSAGE(Id, Text) \
  { Id, #Id, Text }

// Constant-initialised, so texts can be loaded from any static initialiser.
constexpr TQuorMessage kMessages[] = {
    QOR_MESSAGE(QUOR_ERR_LIB_PATH_NOT_FOUND, "Could not find database library path"),
    QOR_MESSAGE(QUOR_ERR_LIB_LOAD_FAILED, "Could not load the Database Interface library"),
    QOR_MESSAGE(QUOR_ERR_LIB_INIT_FAILED, "Unable to initialize database interface"),
    QOR_MESSAGE(QUOR_ERR_LIB_WRONG, "Function not supported by this version of the Database Interface library"),
    QOR_MESSAGE(QUOR_ERR_SESS_NIL, "The session property is not linked to a session"),
    QOR_MESSAGE(QUOR_ERR_SESS_TRANS_ACTIVE, "A user transaction is already in progress"),
    QOR_MESSAGE(QUOR_ERR_SESS_CONNECTED, "Not allowed while connected to a database"),
    QOR_MESSAGE(QUOR_ERR_SESS_INVALID_HANDLE, "Invalid database handle"),
    QOR_MESSAGE(QUOR_ERR_STMT_NOT_PREPARED, "The statement is not prepared"),
    QOR_MESSAGE(QUOR_ERR_CURS_NOT_QUERY, "The statement doesn't return a result-set"),
    QOR_MESSAGE(QUOR_ERR_CURS_IS_QUERY, "The statement returns a result-set"),
    QOR_MESSAGE(QUOR_ERR_CURS_BI_NOT_SUPP, "Bidirectional cursors not supported"),
    QOR_MESSAGE(QUOR_ERR_CURS_NOT_PREPARED, "The cursor is not prepared"),
    QOR_MESSAGE(QUOR_ERR_CURS_NOT_OPENED, "The cursor is not opened"),
    QOR_MESSAGE(QUOR_ERR_CURS_READ_ONLY, "The cursor is read-only"),
    QOR_MESSAGE(QUOR_ERR_CURS_MISSING_ROWID, "Cursor is missing rowid"),
    QOR_MESSAGE(QUOR_ERR_FIELD_NOT_FOUND, "Field \"%s\" not found"),
    QOR_MESSAGE(QUOR_ERR_PARAM_NOT_FOUND, "Host variable \"%s\" not found"),
    QOR_MESSAGE(QUOR_ERR_BLOB_REQUIRED, "Field \"%s\" is not a blob"),
    QOR_MESSAGE(QUOR_ERR_BLOB_STREAM_INVALID, "Not a valid stream parameter"),
    QOR_MESSAGE(QUOR_ERR_BLOB_PICTURE_INVALID, "Not a valid picture parameter"),
    QOR_MESSAGE(QUOR_TXT_FALSE, "False"),
    QOR_MESSAGE(QUOR_TXT_TRUE, "True"),
    QOR_MESSAGE(SQorEmptySQLStatement, "No SQL statement available"),
    QOR_MESSAGE(SQorDataSetPrepared, "Cannot perform this operation on an open or prepared dataset"),
    QOR_MESSAGE(SQorRowChanged, "Couldn't perform the edit because another user changed the record"),
    QOR_MESSAGE(SQorNoStoredProcName, "Empty or missing Stored Procedure name"),
    QOR_MESSAGE(SQorTooManyResultProcParams, "Too many Stored Function result parameters"),
    QOR_MESSAGE(SQorStoredProcCompleted, "The Stored Procedure has completed"),
    QOR_MESSAGE(SQorNoParameterValue, "No value for parameter '%s'"),
    QOR_MESSAGE(SQorNoParameterType, "No parameter type for parameter '%s'"),
    QOR_MESSAGE(SQorStoredProcRefresh, "Cannot perform this operation on a Stored Procedure"),
    QOR_MESSAGE(SQorNoFieldAccess, "Cannot access field '%s' in a filter"),
    QOR_MESSAGE(SQorNoMissingOrderBy, "Missing ORDER BY clause to build index"),
    QOR_MESSAGE(SQorNoReadOnly, "Not a read-only dataset"),
};

#undef QOR_MESSAGE

// Current texts, parallel to kMessages, built on first use.
std::vector<std::string>& CurrentTexts() {
  // The lambda runs on the first call only. It copies the defaults in table order and the vector
  // is never resized afterwards, so an index from IndexOfId fits both arrays.
  static std::vector<std::string> Texts = [] {
    std::vector<std::string> T;
    for (const TQuorMessage& M : kMessages) T.emplace_back(M.Text);
    return T;
  }();
  return Texts;
}

// Searches because ids do not follow the table order: 65535 at index 15 is followed by 65504 at
// index 16, so subtracting a base id would not give the index.
std::ptrdiff_t IndexOfId(int32_t Id) {
  const auto It =
      std::find_if(std::begin(kMessages), std::end(kMessages), [Id](const TQuorMessage& M) { return M.Id == Id; });
  return It == std::end(kMessages) ? -1 : It - std::begin(kMessages);
}

}  // namespace

// The span views the constant table, so it stays valid for the whole run and shows the defaults
// even after a text was replaced.
std::span<const TQuorMessage> QorMessageTable() { return kMessages; }

// Returns a copy, which a later QorSetMessageText or QorResetMessages does not change.
std::string QorLoadStr(int32_t Id) {
  const std::ptrdiff_t I = IndexOfId(Id);
  return I < 0 ? std::string() : CurrentTexts()[I];
}

// Text is stored as given, without comparing its placeholders to the default's; QorFormat copes
// with a mismatch.
bool QorSetMessageText(int32_t Id, const std::string& Text) {
  const std::ptrdiff_t I = IndexOfId(Id);
  if (I < 0) return false;
  CurrentTexts()[I] = Text;
  return true;
}

void QorResetMessages() {
  std::vector<std::string>& Texts = CurrentTexts();
  for (size_t I = 0; I < std::size(kMessages); ++I) Texts[I] = kMessages[I].Text;
}

// One pass from left to right: "100%% of %s" with the arguments "A" and "B" gives "100% of A", and
// "B" is left over.
std::string QorFormat(std::string_view Format, std::initializer_list<std::string> Args) {
  std::string Result;
  Result.reserve(Format.size());
  auto Arg = Args.begin();
  for (size_t I = 0; I < Format.size(); ++I) {
    const char C = Format[I];
    // A '%' in last place has no specifier and is copied; this test also keeps Format[I + 1] below
    // in range.
    if (C != '%' || I + 1 == Format.size()) {
      Result += C;
      continue;
    }
    const char Spec = Format[I + 1];
    if (Spec == '%') {
      Result += '%';
      // Steps over the second '%', so "%%s" gives "%s" and uses up no argument.
      ++I;
    } else if ((Spec == 's' || Spec == 'd') && Arg != Args.end()) {
      // The argument goes straight to Result and is not scanned again, so a "%s" inside a value
      // stays as it is.
      Result += *Arg++;
      ++I;
    } else {
      // Copies only the '%'; the next pass copies the character after it as ordinary text.
      Result += C;
    }
  }
  return Result;
}

}  // namespace qor
