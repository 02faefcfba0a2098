// The SQLCODEs a program can branch on: every code our DBLIB's engine answers, under the
// names SQL Anywhere publishes for them. EAsaException::ErrorCode and the session's
// GetLastErrorCode() carry these; EAsaException::SQLState the matching five-character state.
// Positive codes are warnings (Check returns false without raising), negative ones errors.
#pragma once

#include <cstdint>

namespace qor {

inline constexpr int32_t SQLE_NOERROR = 0;
// Warnings.
inline constexpr int32_t SQLE_NOTFOUND = 100;            // 02000 row not found
inline constexpr int32_t SQLE_TRUNCATED = 101;           // 01004 value truncated
inline constexpr int32_t SQLE_PROCEDURE_COMPLETE = 105;  // 01W05 no further result set
inline constexpr int32_t SQLE_NEEDS_QUOTES = 200;        // 01W20 identifier needs quotes
// Starting, finding and connecting.
inline constexpr int32_t SQLE_START_STOP_DATABASE_DENIED = -75;       // 08W07
inline constexpr int32_t SQLE_DATABASE_NAME_NOT_UNIQUE = -77;         // 08W32
inline constexpr int32_t SQLE_UNABLE_TO_START_DATABASE_SERVER = -80;  // 08001
inline constexpr int32_t SQLE_UNABLE_TO_START_DATABASE = -82;         // 08W05
inline constexpr int32_t SQLE_DATABASE_NOT_FOUND = -83;               // 08W04
inline constexpr int32_t SQLE_CONNECTION_PARSE_ERROR = -95;           // 08W08
inline constexpr int32_t SQLE_ENGINE_ALREADY_RUNNING = -96;           // 08W27
inline constexpr int32_t SQLE_ENGINE_NOT_RUNNING = -100;              // 08W01
inline constexpr int32_t SQLE_NOT_CONNECTED = -101;                   // 08003
inline constexpr int32_t SQLE_INVALID_LOGON = -103;                   // 28000
inline constexpr int32_t SQLE_CONNECTION_TERMINATED = -308;           // 08W09
inline constexpr int32_t SQLE_DATABASE_FILE_IN_USE = -816;            // 08W37
// Statements and objects.
inline constexpr int32_t SQLE_ALREADY_EXISTS = -110;         // 52W04 item already exists
inline constexpr int32_t SQLE_PERMISSION_DENIED = -121;      // 42501
inline constexpr int32_t SQLE_INVALID_STATEMENT = -130;      // 07W01
inline constexpr int32_t SQLE_SYNTAX_ERROR = -131;           // 42W04
inline constexpr int32_t SQLE_NOT_IMPLEMENTED = -134;        // 0AQ01
inline constexpr int32_t SQLE_TABLE_NOT_FOUND = -141;        // 42W33
inline constexpr int32_t SQLE_COLUMN_NOT_FOUND = -143;       // 52003
inline constexpr int32_t SQLE_NO_JOIN = -146;                // 53030 no way to join the tables
inline constexpr int32_t SQLE_AMBIGUOUS_JOIN = -147;         // 52W08 more than one way to join
inline constexpr int32_t SQLE_WRONG_PARAMETER_COUNT = -154;  // 37505
inline constexpr int32_t SQLE_CONVERSION_ERROR = -157;       // 53018
inline constexpr int32_t SQLE_OVERFLOW_ERROR = -158;         // 22003
inline constexpr int32_t SQLE_VARIABLE_NOT_FOUND = -260;     // 42W14
inline constexpr int32_t SQLE_VARIABLE_EXISTS = -261;        // 42W15
inline constexpr int32_t SQLE_PROCEDURE_NOT_FOUND = -265;    // 42W20
// Cursors and host variables.
inline constexpr int32_t SQLE_CURSOR_NOT_DECLARED = -170;   // 24W01
inline constexpr int32_t SQLE_CURSOR_ALREADY_OPEN = -172;   // 24502
inline constexpr int32_t SQLE_CURSOR_NOT_OPEN = -180;       // 24501
inline constexpr int32_t SQLE_NO_INDICATOR = -181;          // 22002
inline constexpr int32_t SQLE_NOT_ENOUGH_HOST_VARS = -188;  // 07001
inline constexpr int32_t SQLE_NO_CURRENT_ROW = -197;        // 24503
inline constexpr int32_t SQLE_NOT_UPDATABLE_CURSOR = -633;  // 42W31
inline constexpr int32_t SQLE_INVALID_SQLDA = -641;         // 07W09
// Integrity.
inline constexpr int32_t SQLE_PRIMARY_KEY_NOT_UNIQUE = -193;  // 23W01
inline constexpr int32_t SQLE_INVALID_FOREIGN_KEY = -194;     // 23503
inline constexpr int32_t SQLE_COLUMN_CANNOT_BE_NULL = -195;   // 23502
inline constexpr int32_t SQLE_INDEX_NOT_UNIQUE = -196;        // 23505
inline constexpr int32_t SQLE_INVALID_COLUMN_VALUE = -209;    // 23W05
// Options.
inline constexpr int32_t SQLE_INVALID_OPTION = -200;          // 42W16
inline constexpr int32_t SQLE_INVALID_OPTION_SETTING = -201;  // 42W17
// Requests and resources.
inline constexpr int32_t SQLE_LOCKED = -210;                        // 42W18 row locked by another connection
inline constexpr int32_t SQLE_BACKUP_CANNOT_RENAME_LOG_YET = -242;  // open transactions hold the log; retried
inline constexpr int32_t SQLE_TWO_REQUESTS = -298;                  // WW002
inline constexpr int32_t SQLE_INTERRUPTED = -299;                   // 57014 cancelled (Stop)
inline constexpr int32_t SQLE_ERROR = -300;                         // HY000 run-time error
inline constexpr int32_t SQLE_MEMORY_ERROR = -309;                  // HY001

}  // namespace qor
