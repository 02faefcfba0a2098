/* Errors.cpp: the table of SQLCODEs with their SQLSTATE and message text. */
#include "dblib/Errors.h"

namespace dblib {
namespace {

// Maps an SQLCODE to its SQLSTATE and message text and throws errors built from them. The lookups
// share one constant table and one linear search; a code without a row gets a general state and
// text chosen by its sign, negative for errors and otherwise for warnings. Nothing here changes
// after start-up, so calls may come in any order and from several threads.
struct ErrorEntry {
  int32_t code;
  const char *state;
  const char *text;
};

// Rows may stand in any order, since find scans them all. If a code occurred twice, the first row
// would win. The pointers refer to string literals, so they stay valid for the life of the
// program.
const ErrorEntry kErrors[] = {
    {0, "00000", ""},
    {100, "02000", "Row not found"},
    {101, "01004", "Value truncated"},
    {105, "01W05", "Procedure has completed"},
    {200, "01W20", "Identifier needs quotes"},
    {-75, "08W07", "Request to start/stop database denied"},
    {-77, "08W32", "Database name not unique"},
    {-80, "08001", "Unable to start database server"},
    {-82, "08W05", "Unable to start specified database"},
    {-83, "08W04", "Specified database not found"},
    {-95, "08W08", "Parse error in connection parameters"},
    {-96, "08W27", "Database server already running"},
    {-100, "08W01", "Database server not running"},
    {-101, "08003", "Not connected to SQL database"},
    {-103, "28000", "Invalid user ID or password"},
    {-110, "52010", "Item already exists"},
    {-121, "42501", "Permission denied"},
    {-130, "07W01", "Invalid statement"},
    {-131, "42W04", "Syntax error"},
    {-134, "0AQ01", "Feature not implemented"},
    {-141, "42W33", "Table not found"},
    {-142, "42W34", "Correlation name not found"},
    {-143, "52003", "Column not found"},
    {-144, "52002", "Column found in more than one table -- need a correlation name"},
    {-148, "42W05", "Unknown function"},
    {-149, "53003", "Function or column reference must also appear in a GROUP BY"},
    {-150, "42W06", "Invalid use of an aggregate function"},
    {-152, "53005", "Number in ORDER BY is too large"},
    {-153, "53026", "SELECT lists in UNION, INTERSECT, or EXCEPT do not match in length"},
    {-146, "53W04", "There is no way to join the tables"},
    {-147, "52W08", "There is more than one way to join the tables"},
    {-154, "37505", "Wrong number of parameters to function"},
    {-157, "53018", "Cannot convert value"},
    {-158, "22003", "Value out of range for destination"},
    {-170, "24W01", "Cursor has not been declared"},
    {-172, "24502", "Cursor already open"},
    {-180, "24501", "Cursor not open"},
    {-185, "21000", "SELECT returns more than one row"},
    {-182, "07002", "Not enough fields allocated in SQLDA"},
    {-181, "22002", "No indicator variable provided for NULL result"},
    {-188, "07001", "Not enough values for host variables"},
    {-193, "23W01", "Primary key for table is not unique"},
    {-194, "23503", "No primary key value for foreign key"},
    {-195, "23502", "Column cannot be NULL"},
    {-196, "23505", "Index would not be unique"},
    {-197, "24503", "No current row of cursor"},
    {-198, "23W05", "Primary key for row in table is referenced by foreign key"},
    {-207, "53002", "Wrong number of values for INSERT"},
    {-200, "42W16", "Invalid option"},
    {-201, "42W17", "Invalid setting for option"},
    {-209, "23506", "Invalid value for column"},
    {-210, "42W18", "Another connection has the row locked"},
    {-260, "42W14", "Variable not found"},
    {-261, "42W15", "There is already a variable with this name"},
    {-262, "42W24", "Label not found"},
    {-264, "07W08", "Wrong number of variables in FETCH"},
    {-265, "42W20", "Procedure not found"},
    {-298, "WW002", "Attempted two active database requests"},
    {-299, "57014", "Statement interrupted by user"},
    {-300, "HY000", "Run time SQL error"},
    {-306, "40001", "Deadlock detected"},
    {-308, "08W09", "Connection was terminated"},
    {-309, "HY001", "Memory error -- out of memory"},
    {-628, "22012", "Division by zero"},
    {-633, "42W31", "Update operation attempted on a read-only cursor"},
    {-641, "07W09", "Invalid descriptor"},
    {-816, "08W37", "Specified database file already in use"},
};

// Returns null for a code without a row; both callers then use their fallback.
const ErrorEntry *find(int32_t code) {
  for (const auto &e : kErrors)
    if (e.code == code) return &e;
  return nullptr;
}

}  // namespace

// Examples: -83 has a row and gives 08W04; a code without one gives HY000 if negative and 01000 if
// positive.
const char *sqlStateOf(int32_t code) {
  const ErrorEntry *e = find(code);
  if (e) return e->state;
  return code < 0 ? "HY000" : "01000";
}

// Follows the same fallback as sqlStateOf, so state and text of an unknown code agree on error or
// warning. Code 0 has a row with an empty text.
std::string messageOf(int32_t code) {
  const ErrorEntry *e = find(code);
  if (e) return e->text;
  return code < 0 ? "Run time SQL error" : "Warning";
}

// The detail follows the standard text after a colon: fail(-101, "x") throws with the message "Not
// connected to SQL database: x". An empty detail adds nothing, not even the colon. Callers rely on
// this never returning, for instance when they use a pointer right after testing it for null and
// failing.
void fail(int32_t code, const std::string &detail) {
  std::string text = messageOf(code);
  if (!detail.empty()) text += ": " + detail;
  throw SqlError(code, text);
}

}  // namespace dblib
