/* Levels.h: the interface level callers work at.
 *
 * At levels 7 and 8 the dbpp_ entry points take the prototypes of dblib.h; at
 * levels 4 to 6 a `void *context` follows the SQLCA. db_version_check records
 * the level it accepted last; the exported dbpp_ symbols (Levels.cpp) drop the
 * context argument at the lower levels and pass the call on to dbpp_*_l7.
 */
#ifndef QOR_DBLIB_LEVELS_H
#define QOR_DBLIB_LEVELS_H

extern "C" {
/* Read by the entry-point stubs; 8 until db_version_check says otherwise. */
extern unsigned char gInterfaceLevel __attribute__((visibility("hidden")));
}

namespace dblib {
#if defined(__x86_64__)
constexpr unsigned kLowestLevel = 4;
#else
constexpr unsigned kLowestLevel = 7;  // the argument shift is written for x86-64 only
#endif
}  // namespace dblib

#endif
