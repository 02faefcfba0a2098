/* dblib.h: the C interface of our DBLIB, the Embedded SQL client library.
 *
 * The driver (asa/) loads libdblib7.so at run time and binds these entry points
 * by name; nothing in the library links against it. Layouts are fixed: the
 * SQLCA is 136 bytes, sqlerrd[2] is SQLCOUNT; a SQLDA holds sqln variables of
 * which sqld are in use. Interface levels 7 and 8 take the prototypes below;
 * at levels 4 to 6 every dbpp_ entry point takes a `void *context` right after
 * the SQLCA. The library accepts both: the level db_version_check accepted
 * last (4 to 8; 8 until it is called) decides how the arguments are read.
 */
#ifndef QOR_DBLIB_H
#define QOR_DBLIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sqlca {
  char sqlcaid[8]; /* "SQLCA" */
  int32_t sqlcabc; /* 136 */
  int32_t sqlcode; /* < 0 error, > 0 warning, 0 success */
  int16_t sqlerrml;
  char sqlerrmc[70];
  char sqlerrp[8];
  int32_t sqlerrd[6]; /* sqlerrd[2]: SQLCOUNT */
  char sqlwarn[8];
  char sqlstate[6];
} SQLCA;

struct sqlname {
  int16_t length;
  char data[30];
};

struct sqlvar {
  int16_t sqltype;
  int16_t sqllen;
  void *sqldata;
  int16_t *sqlind;
  struct sqlname sqlname;
};

typedef struct sqlda {
  char sqldaid[8];
  int32_t sqldabc;
  int16_t sqln;
  int16_t sqld;
  struct sqlvar sqlvar[1];
} SQLDA;

typedef struct a_server_address {
  int32_t port_type;
  int32_t port_num;
  char *name;
  char *address;
} a_server_address;

/* The date-time record of fetch type 390 (DT_TIMESTAMP_STRUCT): 14 bytes,
 * packed, little-endian. Month 0 is January, day of week 0 is Sunday, day of
 * year 0 is 1 January; day is the day of the month (1 to 31). */
#pragma pack(push, 1)
typedef struct sqldatetime {
  uint16_t year;
  uint8_t month;
  uint8_t day_of_week;
  uint16_t day_of_year;
  uint8_t day;
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  int32_t microsecond;
} SQLDATETIME;
#pragma pack(pop)

typedef int (*SQL_LOCATE_CALLBACK)(SQLCA *, a_server_address *, void *user);
typedef void (*SQL_CALLBACK)(void); /* registered with db_register_a_callback, cast per kind */

/* Data types (sqltype; bit 0 set: NULL allowed). */
#define DT_DATE 384
#define DT_TIME 388
#define DT_TIMESTAMP_STRUCT 390
#define DT_TIMESTAMP 392
#define DT_VARCHAR 448
#define DT_FIXCHAR 452
#define DT_LONGVARCHAR 456
#define DT_STRING 460
#define DT_DOUBLE 480
#define DT_FLOAT 482
#define DT_DECIMAL 484
#define DT_INT 496
#define DT_SMALLINT 500
#define DT_BINARY 524
#define DT_LONGBINARY 528
#define DT_VARIABLE 600
#define DT_TINYINT 604
#define DT_BIGINT 608
#define DT_UNSINT 612
#define DT_UNSSMALLINT 616
#define DT_UNSBIGINT 620
#define DT_BIT 624
#define DT_NULLS_ALLOWED 1
#define DT_TYPES 0x7FFE

/* Callback kinds for db_register_a_callback. */
#define DB_CALLBACK_START 0
#define DB_CALLBACK_WAIT 1
#define DB_CALLBACK_FINISH 2
#define DB_CALLBACK_MESSAGE 7
#define DB_CALLBACK_CONN_DROPPED 8
#define DB_CALLBACK_DEBUG_MESSAGE 9

/* ---- Call arguments for programs that use DBLIB directly. ---------------------------------
 * Options of dbpp_declare and dbpp_open (or-ed). Without DB_CUR_NO_SCROLL, DB_CUR_INSENSITIVE or
 * DB_CUR_UNIQUE a cursor scrolls; DB_CUR_ISOLATION makes the isolation argument of dbpp_open
 * (0 to 3) apply to this cursor. */
#define DB_CUR_READ_ONLY 0x0002
#define DB_CUR_NO_SCROLL 0x0004
#define DB_CUR_ISOLATION 0x0040
#define DB_CUR_FIXED_SCROLL 0x0080
#define DB_CUR_INSENSITIVE 0x0400
#define DB_CUR_UNIQUE 0x0800
#define DB_CUR_FOR_UPDATE 0x1000
/* Fetch kinds of dbpp_fetch and dbpp_fetch_array, with their offset: absolute 1 is the first
 * row, -1 the last, 0 before the first; relative 1 is the next row, -1 the previous, 0 the
 * current one again. */
#define DB_FETCH_ABSOLUTE 1
#define DB_FETCH_RELATIVE 2
/* The opts of dbpp_fetch: re-read the row and take its write lock. */
#define DB_FETCH_FOR_LOCK 8
/* What dbpp_describe describes: the result columns, or the host variables. */
#define DB_DESCRIBE_OUTPUT 1
#define DB_DESCRIBE_INPUT 2
/* Null indicator values; after a describe of the host variables the indicator carries the
 * direction bits (output only: DB_PARAM_OUT without DB_PARAM_IN). */
#define DB_IND_NULL (-1)
#define DB_IND_NOT_NULL 0
#define DB_PARAM_IN 0x4000
#define DB_PARAM_OUT 0x8000
/* ---- End of the call arguments. --------------------------------------------------------- */

/* The 47 entry points: the only symbols libdblib7.so exports (the library is
 * built with hidden visibility and a version script, dblib7.map). */
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif
unsigned short db_init(SQLCA *);
unsigned short db_fini(SQLCA *);
unsigned short db_version_check(unsigned int level);
void db_string_connect(SQLCA *, const char *str);
void db_string_disconnect(SQLCA *, const char *str);
void db_start_engine(SQLCA *, const char *parms);
void db_start_database(SQLCA *, const char *parms);
void db_stop_engine(SQLCA *, const char *parms);
void db_stop_database(SQLCA *, const char *parms);
void db_find_engine(SQLCA *, const char *name);
void db_string_ping_server(SQLCA *, const char *str, int flags);
void db_locate_servers(SQLCA *, SQL_LOCATE_CALLBACK cb, void *user);
unsigned short db_is_working(SQLCA *);
void db_cancel_request(SQLCA *);
unsigned short db_connection_info(SQLCA *, int kind, SQLDA *);
void db_backup(SQLCA *, int op, int file, uint32_t page, SQLDA *);
void db_register_a_callback(SQLCA *, int kind, SQL_CALLBACK fn);
void sqlerror_message(SQLCA *, char *buffer, int size);
void sql_needs_quotes(SQLCA *, const char *ident);
SQLDA *alloc_sqlda(unsigned count);
SQLDA *alloc_sqlda_noind(unsigned count);
SQLDA *fill_sqlda(SQLDA *);
void free_sqlda(SQLDA *);
void free_sqlda_noind(SQLDA *);
void free_filled_sqlda(SQLDA *);

void dbpp_commit(SQLCA *, int);
void dbpp_rollback(SQLCA *, int);
void dbpp_setoption(SQLCA *, int temporary, const char *user, const char *option, SQLDA *);
void dbpp_getoption(SQLCA *, int, const char *user, const char *option, SQLDA *);
void dbpp_prepare(SQLCA *, const char *name, const char *module, int16_t *stmt, const char *sql, SQLDA *descr,
                  int opts);
void dbpp_describe(SQLCA *, const char *name, const char *module, int16_t *stmt, SQLDA *, int what);
void dbpp_describe_names(SQLCA *, const char *name, const char *module, int16_t *stmt, const char *cursor, SQLDA *,
                         int what, int kind);
void dbpp_describe_cursor(SQLCA *, const char *cursor, SQLDA *, int what);
void dbpp_dropstmt(SQLCA *, const char *name, const char *module, int16_t *stmt);
void dbpp_execute_into(SQLCA *, const char *name, const char *module, int16_t *stmt, SQLDA *in, SQLDA *out);
void dbpp_execute_imm(SQLCA *, const char *sql, int kind);
void dbpp_declare(SQLCA *, const char *cursor, const char *name, const char *module, int16_t *stmt, int opts);
void dbpp_open(SQLCA *, const char *cursor, const char *name, const char *module, int16_t *stmt, SQLDA *in,
               void *reserved, int isolation, int opts);
void dbpp_fetch(SQLCA *, const char *cursor, int kind, int32_t offset, SQLDA *, void *reserved, int opts);
void dbpp_fetch_array(SQLCA *, const char *cursor, int kind, int32_t offset, SQLDA *, void *reserved, int opts,
                      uint16_t count);
void dbpp_get_data(SQLCA *, const char *cursor, int column, int32_t offset, SQLDA *, int reserved);
void dbpp_put_into(SQLCA *, const char *cursor, SQLDA *values, SQLDA *into);
void dbpp_update(SQLCA *, const char *cursor, SQLDA *);
void dbpp_delete(SQLCA *, const char *cursor, const char *reserved, int opts);
void dbpp_resume(SQLCA *, const char *cursor);
void dbpp_close(SQLCA *, const char *cursor);
void dbpp_explain(SQLCA *, const char *cursor, void *reserved, SQLDA *);
#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
static_assert(sizeof(SQLDATETIME) == 14, "the date-time record is exchanged byte for byte");
#endif

#endif /* QOR_DBLIB_H */
