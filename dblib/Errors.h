/* Errors.h: SQLCODE values of the engine, their SQLSTATE and message texts:
 * the one table of codes, for the client part and the dialect alike.
 *
 * Internal code throws SqlError; the C entry points catch it and write the
 * outcome into the caller's SQLCA (see Sqlca.h). Positive codes are warnings.
 */
#ifndef QOR_DBLIB_ERRORS_H
#define QOR_DBLIB_ERRORS_H

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace dblib {

enum SqlCode : int32_t {
  SQLE_NOERROR = 0,
  SQLE_NOTFOUND = 100,
  SQLE_TRUNCATED = 101,
  SQLE_PROCEDURE_COMPLETE = 105,
  SQLE_NEEDS_QUOTES = 200,
  SQLE_START_STOP_DATABASE_DENIED = -75,
  SQLE_DATABASE_NAME_NOT_UNIQUE = -77,
  SQLE_UNABLE_TO_START_DATABASE_SERVER = -80,
  SQLE_UNABLE_TO_START_DATABASE = -82,
  SQLE_DATABASE_NOT_FOUND = -83,
  SQLE_CONNECTION_PARSE_ERROR = -95,
  SQLE_ENGINE_ALREADY_RUNNING = -96,
  SQLE_ENGINE_NOT_RUNNING = -100,
  SQLE_NOT_CONNECTED = -101,
  SQLE_INVALID_LOGON = -103,
  SQLE_NAME_NOT_UNIQUE = -110,  // "Item already exists"
  SQLE_ALREADY_CONNECTED = -110,
  SQLE_PERMISSION_DENIED = -121,
  SQLE_INVALID_STATEMENT = -130,
  SQLE_SYNTAX_ERROR = -131,
  SQLE_NOT_IMPLEMENTED = -134,
  SQLE_TABLE_NOT_FOUND = -141,
  SQLE_COLUMN_AMBIGUOUS = -144,
  SQLE_WRONG_VALUES_FOR_INSERT = -207,
  SQLE_COLUMN_NOT_FOUND = -143,
  SQLE_NO_JOIN = -146,
  SQLE_AMBIGUOUS_JOIN = -147,
  SQLE_CONVERSION_ERROR = -157,
  SQLE_OVERFLOW_ERROR = -158,
  SQLE_CURSOR_NOT_DECLARED = -170,
  SQLE_CURSOR_ALREADY_OPEN = -172,
  SQLE_CURSOR_NOT_OPEN = -180,
  SQLE_NO_INDICATOR = -181,
  SQLE_NOT_ENOUGH_HOST_VARS = -188,
  SQLE_PRIMARY_KEY_NOT_UNIQUE = -193,
  SQLE_INVALID_FOREIGN_KEY = -194,
  SQLE_COLUMN_CANNOT_BE_NULL = -195,
  SQLE_INDEX_NOT_UNIQUE = -196,
  SQLE_NO_CURRENT_ROW = -197,
  SQLE_INVALID_OPTION = -200,
  SQLE_INVALID_OPTION_SETTING = -201,
  SQLE_INVALID_COLUMN_VALUE = -209,
  SQLE_LOCKED = -210,
  SQLE_TOO_MANY_ROWS = -185,
  SQLE_VARIABLE_NOT_FOUND = -260,
  SQLE_LABEL_NOT_FOUND = -262,
  SQLE_WRONG_NUM_OF_INTO_VARIABLES = -264,
  SQLE_VARIABLE_EXISTS = -261,
  SQLE_PROCEDURE_NOT_FOUND = -265,
  SQLE_WRONG_PARAMETER_COUNT = -154,
  SQLE_STATEMENT_NOT_PREPARED = -130,
  SQLE_TWO_REQUESTS = -298,
  SQLE_INTERRUPTED = -299,
  SQLE_NESTED_TOO_DEEP = -274,
  SQLE_ERROR = -300,
  SQLE_CONNECTION_TERMINATED = -308,
  SQLE_MEMORY_ERROR = -309,
  SQLE_DIVISION_BY_ZERO = -628,
  SQLE_INVALID_SQLDA = -641,
  SQLE_NOT_UPDATABLE_CURSOR = -633,
  SQLE_DATABASE_FILE_IN_USE = -816,
  SQLE_TOO_COMPLEX = -890,  // statement size or complexity exceeds server limits
  SQLE_LOG_BUSY = -242,
};

/* The engine's one error: a code of the table above and its message. The
 * client part and the SQLite side throw it, and the entry point stores it in
 * the SQLCA. The front end (rewriter, procedure interpreter, catalog, services),
 * where a failure is part of the ordinary flow, returns it by value instead:
 * code 0 is success there, and the caller throws what it cannot handle. */
struct SqlError : std::exception {
  SqlError() = default;
  SqlError(int32_t code, std::string message) : code(code), message(std::move(message)) {}
  const char *what() const noexcept override { return message.c_str(); }
  explicit operator bool() const { return code != 0; }

  int32_t code = 0;
  std::string message;
};

/* SQLSTATE (5 characters) of a code; "QOR00" style fallback for unknown ones. */
const char *sqlStateOf(int32_t code);
/* Default message of a code, without details. */
std::string messageOf(int32_t code);
/* Throws SqlError(code, message-of-code with the detail in it when given). */
[[noreturn]] void fail(int32_t code, const std::string &detail = std::string());

}  // namespace dblib

#endif
