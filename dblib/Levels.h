/* Levels.h: the interface level callers work at.
 *
 * At levels 7 and 8 the dbpp_ entry points take the prototypes of dblib.h; at
 * levels 4 to 6 a `void *context` follows the SQLCA. db_version_check records
 * the level it accepted last; the exported dbpp_ symbols (Levels.cpp) drop the
 * context argument at the lower levels and pass the call on to dbpp_*_l7.
 */
#ifndef QOR_DBLIB_LEVELS_H
#define QOR_DBLIB_LEVELS_H

#include <stdint.h>

#include "dblib/dblib.h"

extern "C" {
/* Read by the entry-point stubs; 8 until db_version_check says otherwise. */
extern unsigned char gInterfaceLevel __attribute__((visibility("hidden")));

/* The level 7 forms every entry point ends in (Api.cpp). */
void dbpp_commit_l7(SQLCA *, int);
void dbpp_rollback_l7(SQLCA *, int);
void dbpp_setoption_l7(SQLCA *, int, const char *, const char *, SQLDA *);
void dbpp_getoption_l7(SQLCA *, int, const char *, const char *, SQLDA *);
void dbpp_prepare_l7(SQLCA *, const char *, const char *, int16_t *, const char *, SQLDA *, int);
void dbpp_describe_l7(SQLCA *, const char *, const char *, int16_t *, SQLDA *, int);
void dbpp_describe_names_l7(SQLCA *, const char *, const char *, int16_t *, const char *, SQLDA *, int, int);
void dbpp_describe_cursor_l7(SQLCA *, const char *, SQLDA *, int);
void dbpp_dropstmt_l7(SQLCA *, const char *, const char *, int16_t *);
void dbpp_execute_into_l7(SQLCA *, const char *, const char *, int16_t *, SQLDA *, SQLDA *);
void dbpp_execute_imm_l7(SQLCA *, const char *, int);
void dbpp_declare_l7(SQLCA *, const char *, const char *, const char *, int16_t *, int);
void dbpp_open_l7(SQLCA *, const char *, const char *, const char *, int16_t *, SQLDA *, void *, int, int);
void dbpp_fetch_l7(SQLCA *, const char *, int, int32_t, SQLDA *, void *, int);
void dbpp_fetch_array_l7(SQLCA *, const char *, int, int32_t, SQLDA *, void *, int, uint16_t);
void dbpp_get_data_l7(SQLCA *, const char *, int, int32_t, SQLDA *, int);
void dbpp_put_into_l7(SQLCA *, const char *, SQLDA *, SQLDA *);
void dbpp_update_l7(SQLCA *, const char *, SQLDA *);
void dbpp_delete_l7(SQLCA *, const char *, const char *, int);
void dbpp_resume_l7(SQLCA *, const char *);
void dbpp_close_l7(SQLCA *, const char *);
void dbpp_explain_l7(SQLCA *, const char *, void *, SQLDA *);
}

namespace dblib {
/* The level 4 to 6 forms (a context after the SQLCA) are served by stubs that
 * move the arguments as the x86-64 calling convention places them; elsewhere
 * the library serves levels 7 and 8 only. */
#if defined(__x86_64__) && !defined(QOR_PORTABLE_ENTRY_POINTS)
constexpr unsigned kLowestLevel = 4;
#else
constexpr unsigned kLowestLevel = 7;
#endif
}  // namespace dblib

#endif
