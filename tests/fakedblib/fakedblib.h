/* fakedblib.h: the control interface of the recording DBLIB used by the driver's tests.
 *
 * The recording DBLIB exports the entry points of dblib/dblib.h and answers them from a
 * script instead of an engine. Every call is written to a log, one line each, in the form
 * `name(arg,arg,...)` (SQLCA pointers are kept aside, see fake_call_sqlca). Tests load the
 * same file as the driver and look these functions up by name.
 *
 * Answers: fake_push queues one reply for a key; a call takes the first queued reply of
 * "name:N" (N its first integer argument: the backup operation, the connection-info kind,
 * the version level) or else of "name"; without one it answers with the defaults below.
 */
#ifndef QOR_FAKEDBLIB_H
#define QOR_FAKEDBLIB_H

#include "dblib/dblib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets log, replies, servers, backup files, options and registered callbacks. */
void fake_reset(void);
/* The calls so far, each line ending in "\n". */
const char *fake_log(void);
int fake_call_count(void);
/* The SQLCA passed to call `index` (0-based), null for calls without one. */
SQLCA *fake_call_sqlca(int index);
/* Queues one reply: sqlcode, SQLCOUNT (sqlerrd[2]), the 16-bit result of calls that return
 * one, a text (sqlerrmc; the delivered text of connection info and option reads; the
 * message of sqlerror_message), an SQLSTATE (null: "00000" for 0, "HY000" otherwise). */
void fake_push(const char *key, int sqlcode, int sqlcount, int ret, const char *text, const char *state);
/* Servers db_locate_servers reports, in order. */
void fake_add_server(const char *name, const char *address, int port);
/* Database files db_backup knows: number, name in sqlerrmc, page count. */
void fake_add_backup_file(int file, const char *name, int pages);
void fake_set_page_size(int size);
/* A length prefix db_backup writes instead of the true one (0: the true one). */
void fake_set_page_length(int length);
/* The bytes of one backup page as db_backup delivers them (without the length prefix);
 * returns their count. */
int fake_backup_page(int file, int page, unsigned char *out, int size);
/* Calls the callback registered for `kind` on `ca` (null: the SQLCA of the last connect)
 * with the given arguments; returns 0 when none is registered. Kind 1 and the others
 * ignore what they do not take. */
int fake_fire(SQLCA *ca, int kind, int type, int code, const char *text);
/* Number of SQLDAs allocated by alloc_sqlda* and not freed yet. */
int fake_sqlda_live(void);
/* The value of a connection option as last set (empty when never set). */
const char *fake_option(const char *name);

#ifdef __cplusplus
}
#endif

#endif /* QOR_FAKEDBLIB_H */
