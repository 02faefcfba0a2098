// Functions: the server's built-in functions as SQLite functions.
//
// Each is registered once per connection under the name "qor_" + its own
// name; the rewriter renames a call `left(...)` to `qor_left(...)`, so that the
// SQLite functions the engine's own texts use (ifnull, substr, date ...) keep
// their SQLite meaning there. Errors carry the server's SQLCODE through the
// SQLite result code (-157 SQLITE_MISMATCH, -158 SQLITE_TOOBIG) or through
// the message ("Division by zero", "Syntax error near", "Wrong number of
// parameters to function").
#ifndef QOR_DBLIB_FUNCTIONS_H
#define QOR_DBLIB_FUNCTIONS_H

#include <sqlite3.h>

#include <string_view>

namespace dblib {

// Registers every built-in on the handle.
void installFunctions(sqlite3 *db);

// True when `name` (lower case) is a built-in the rewriter renames.
bool isBuiltinFunction(std::string_view name);
// True for the functions whose first argument is a date part (DATEADD ...).
bool takesDatePart(std::string_view name);
// True for the functions written with (*): TODAY(*), NOW(*), NUMBER(*), PI(*).
bool takesStar(std::string_view name);
// True when the word (lower case) names a date part (day, dd, month ...).
bool isDatePart(std::string_view word);

}  // namespace dblib

#endif
