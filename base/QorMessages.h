// The message table of the base library: the ids under which each text is
// stored, the texts themselves, lookup by id and "%s" formatting. Every part of
// the library and the driver raises with these exact texts, so they are loaded
// here and nowhere else. Texts can be replaced at run time for translation.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace qor {

inline constexpr int32_t QUOR_ERR_LIB_PATH_NOT_FOUND = 65520;
inline constexpr int32_t QUOR_ERR_LIB_LOAD_FAILED = 65521;
inline constexpr int32_t QUOR_ERR_LIB_INIT_FAILED = 65522;
inline constexpr int32_t QUOR_ERR_LIB_WRONG = 65523;
inline constexpr int32_t QUOR_ERR_SESS_NIL = 65524;
inline constexpr int32_t QUOR_ERR_SESS_TRANS_ACTIVE = 65525;
inline constexpr int32_t QUOR_ERR_SESS_CONNECTED = 65526;
inline constexpr int32_t QUOR_ERR_SESS_INVALID_HANDLE = 65527;
inline constexpr int32_t QUOR_ERR_STMT_NOT_PREPARED = 65528;
inline constexpr int32_t QUOR_ERR_CURS_NOT_QUERY = 65529;
inline constexpr int32_t QUOR_ERR_CURS_IS_QUERY = 65530;
inline constexpr int32_t QUOR_ERR_CURS_BI_NOT_SUPP = 65531;
inline constexpr int32_t QUOR_ERR_CURS_NOT_PREPARED = 65532;
inline constexpr int32_t QUOR_ERR_CURS_NOT_OPENED = 65533;
inline constexpr int32_t QUOR_ERR_CURS_READ_ONLY = 65534;
inline constexpr int32_t QUOR_ERR_CURS_MISSING_ROWID = 65535;
inline constexpr int32_t QUOR_ERR_FIELD_NOT_FOUND = 65504;
inline constexpr int32_t QUOR_ERR_PARAM_NOT_FOUND = 65505;
inline constexpr int32_t QUOR_ERR_BLOB_REQUIRED = 65506;
inline constexpr int32_t QUOR_ERR_BLOB_STREAM_INVALID = 65507;
inline constexpr int32_t QUOR_ERR_BLOB_PICTURE_INVALID = 65508;
inline constexpr int32_t QUOR_TXT_FALSE = 65509;
inline constexpr int32_t QUOR_TXT_TRUE = 65510;
inline constexpr int32_t SQorEmptySQLStatement = 65511;
inline constexpr int32_t SQorDataSetPrepared = 65512;
inline constexpr int32_t SQorRowChanged = 65513;
inline constexpr int32_t SQorNoStoredProcName = 65514;
inline constexpr int32_t SQorTooManyResultProcParams = 65515;
inline constexpr int32_t SQorStoredProcCompleted = 65516;
inline constexpr int32_t SQorNoParameterValue = 65517;
inline constexpr int32_t SQorNoParameterType = 65518;
inline constexpr int32_t SQorStoredProcRefresh = 65519;
inline constexpr int32_t SQorNoFieldAccess = 65488;
inline constexpr int32_t SQorNoMissingOrderBy = 65489;
inline constexpr int32_t SQorNoReadOnly = 65490;

// One row of the table: id, constant name, default text.
struct TQuorMessage {
  int32_t Id;
  const char* Name;
  const char* Text;
};

// The whole table in declaration order (for tools and translators).
std::span<const TQuorMessage> QorMessageTable();

// The text stored under Id (a translation when one was set); empty for an
// unknown id.
std::string QorLoadStr(int32_t Id);

// Replaces the text stored under Id (a translation); false for an unknown id.
// QorResetMessages restores every default text.
bool QorSetMessageText(int32_t Id, const std::string& Text);
void QorResetMessages();

// Fills each "%s" (or "%d") of Format with the next argument in order; "%%"
// gives "%". A placeholder without an argument stays as written, extra
// arguments are ignored, so a mismatched translation never crashes.
std::string QorFormat(std::string_view Format, std::initializer_list<std::string> Args);

// Text form of one formatting argument: strings as they are, integers in decimal.
inline std::string QorFormatArg(std::string Value) { return Value; }
inline std::string QorFormatArg(const char* Value) { return Value ? Value : ""; }
template <class T>
requires std::is_integral_v<T> std::string QorFormatArg(T Value) { return std::to_string(Value); }

// The text under Id with its placeholders filled: QorFmtLoadStr(QUOR_ERR_FIELD_NOT_FOUND, 7)
// gives "Field \"7\" not found".
template <class... Args>
std::string QorFmtLoadStr(int32_t Id, const Args&... Values) {
  return QorFormat(QorLoadStr(Id), {QorFormatArg(Values)...});
}

}  // namespace qor
