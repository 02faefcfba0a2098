/* Types.h: the engine's one value type, column descriptions and the
 * conversions between values and host variables of a SQLDA.
 *
 * A Value owns its bytes; bound parameters, connection variables, procedure
 * locals and result rows of procedures are Values. A Cell is a borrowed view
 * of one value (text and blob bytes belong to whoever produced the cell and
 * stay valid until its row changes). Both carry a ValueKind of the engine's
 * own; the SQLite side converts at its edge (SqliteValue.h).
 *
 * The date-time record (fetch type 390, DT_TIMESTAMP_STRUCT), 14 bytes packed,
 * little-endian: 0 u16 year, 2 u8 month (0 = January), 3 u8 day of week
 * (0 = Sunday), 4 u16 day of year (0 = 1 January), 6 u8 day of month, 7 u8 hour,
 * 8 u8 minute, 9 u8 second, 10 s32 microsecond. The engine stores date-times as
 * ISO text: "YYYY-MM-DD", "HH:MM:SS[.ffffff]" or "YYYY-MM-DD HH:MM:SS[.ffffff]".
 */
#ifndef QOR_DBLIB_TYPES_H
#define QOR_DBLIB_TYPES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "dblib/dblib.h"

namespace dblib {

/* What a value holds. Variable is no value: an input host variable of type
 * DT_VARIABLE naming a connection variable (the name in s), resolved by the
 * connection before the value is used. */
enum class ValueKind : uint8_t { Null, Int, Real, Text, Blob, Variable };

struct Cell {
  ValueKind kind = ValueKind::Null;
  int64_t i = 0;
  double d = 0;
  const char *p = nullptr;
  int n = 0;
};

struct Value {
  using enum ValueKind;
  ValueKind kind = Null;
  int64_t i = 0;
  double d = 0;
  std::string s;  // text or blob bytes

  static Value integer(int64_t v) {
    Value r;
    r.kind = Int;
    r.i = v;
    return r;
  }
  static Value real(double v) {
    Value r;
    r.kind = Real;
    r.d = v;
    return r;
  }
  static Value text(std::string v) {
    Value r;
    r.kind = Text;
    r.s = std::move(v);
    return r;
  }
  static Value blob(std::string v) {
    Value r;
    r.kind = Blob;
    r.s = std::move(v);
    return r;
  }
  bool isNull() const { return kind == Null; }
  bool hasBytes() const { return kind == Text || kind == Blob; }
  /* The text a procedure's MESSAGE or string concatenation shows. */
  std::string asText() const;
  bool operator==(const Value &o) const;

  Cell cell() const {
    Cell c;
    c.kind = kind;
    c.i = i;
    c.d = d;
    c.p = s.data();
    c.n = static_cast<int>(s.size());
    return c;
  }
  static Value of(const Cell &c) {
    Value v;
    v.kind = c.kind;
    v.i = c.i;
    v.d = c.d;
    if (c.kind == Text || c.kind == Blob) v.s.assign(c.p ? c.p : "", static_cast<size_t>(c.n));
    return v;
  }
};

/* Converts a value to what a procedure variable of the declared type holds.
 * Takes the value by value: a moved-in text or byte string of the right kind
 * is kept, not copied. */
Value coerce(Value v, std::string_view declaredType);

/* How a column or expression describes: DT_ code (bit 0: NULL allowed) and length. */
struct SqlType {
  int16_t sqltype = DT_LONGVARCHAR | DT_NULLS_ALLOWED;
  int16_t sqllen = 32767;
};

struct ColumnDesc {
  std::string name;  // column name or alias as the caller sees it (may exceed 30)
  SqlType type;
  std::string table;   // base table of a plain column reference, else empty
  std::string origin;  // column of that table, else empty
};

/* The DT_ type of a declared SQL type ("VARCHAR(40)", "NUMERIC(10,2)", "INT" ...).
 * notNull clears the NULL bit. An empty or unknown declaration gives LONG VARCHAR. */
SqlType typeOfDeclaration(const std::string &decl, bool notNull);

/* The form a value takes when it is stored in a column: character columns keep
 * text (a binary value assigned to one is converted, as the server does),
 * binary columns keep bytes, DATE and TIME columns their ISO text. */
enum class ColumnForm : char { Any, Text, Binary, Date, Time };
/* The form of a column with the declared type decl; Any for an empty one
 * (such a column takes values as they come). */
ColumnForm formOfDeclaration(const char *decl);
/* Converts v in place to the form of its column. */
void fitToColumn(Value &v, ColumnForm form);

/* Strict values: how a column of a declared type stores its values. */
struct StoreType {
  int16_t type = 0;    // DT_ type without the NULL bit; 0: values are kept as they come
  int32_t length = 0;  // CHAR(n) / VARCHAR(n): n characters; 0: no length to keep to
};
/* The store type of a declared type; type 0 for an empty or unknown
 * declaration (such a column takes values as they come). */
StoreType storeTypeOf(const std::string &decl);
/* The value a column of store type `type` keeps for c: numbers in number
 * columns, text in character columns (a longer string cut to the column's
 * length, as the server does with right truncation of strings not refused),
 * bytes in binary ones, dates and times as ISO text. Throws SqlError -157 for
 * a value that does not convert and -158 for one out of the column's range. */
Value storedValue(const Cell &c, StoreType type);
/* True when storedValue(c, type) is c itself: nothing to convert, cut or refuse. */
bool keptAsIs(const Cell &c, StoreType type);
/* Bytes of the first `chars` characters of the UTF-8 text p[0, n). */
size_t characterPrefix(const char *p, size_t n, size_t chars);

/* Writes a cell into host variable v in the variable's own type (sqltype),
 * setting its indicator. Returns true when the value had to be cut. Throws
 * SqlError for values that cannot be converted or a NULL without indicator. */
bool writeCell(const Cell &c, sqlvar &v, bool textIsDateTime = true);

/* Reads host variable v (input direction). NULL through a negative indicator
 * or a null sqldata. DT_VARIABLE is resolved by the caller (returns kind
 * Variable with the variable name in s). Throws SqlError for unsupported types. */
Value readVar(const sqlvar &v);

/* The one check of a caller's descriptor: present, marked "SQLDA", and
 * 0 <= sqld <= sqln. Throws -641 otherwise. */
void checkDescriptor(const SQLDA *da);

/* The 14-byte date-time record of dblib.h. */
using DateTimeRecord = SQLDATETIME;

/* Parses ISO date/time text; false when it is none. */
bool parseDateTime(const char *p, int n, DateTimeRecord &r);
/* ISO text of a record: time only when the date fields are zero; date only
 * when the time is midnight and dateOnly is set. */
std::string formatDateTime(const DateTimeRecord &r, bool dateOnly = false);

/* Shortest text that reads back as the same double. */
std::string formatDouble(double d);

}  // namespace dblib

#endif
