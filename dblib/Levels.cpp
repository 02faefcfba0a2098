/* Levels.cpp: the exported dbpp_ entry points.
 *
 * Each one is a stub: at level 7 or 8 it jumps straight to dbpp_X_l7; below
 * level 7 it first removes the context argument that follows the SQLCA by
 * moving every later argument one place forward (System V x86-64: integer
 * arguments in rsi, rdx, rcx, r8, r9, then on the stack), then jumps. The
 * stub only moves as many stack slots as the function has stack arguments at
 * level 7, so it never writes outside the caller's argument area.
 */
#include "dblib/Levels.h"

#include "dblib/dblib.h"

// The client part reaches the engine only through its interface.
#ifdef SQLITE_VERSION
#error "the client part must not depend on SQLite"
#endif

extern "C" {
unsigned char gInterfaceLevel __attribute__((visibility("hidden"))) = 8;
}

#if defined(__x86_64__) && !defined(QOR_PORTABLE_ENTRY_POINTS)

#define QOR_SHIFT0 ""
#define QOR_SHIFT1 "  movq 16(%rsp), %r10\n  movq %r10, 8(%rsp)\n"
#define QOR_SHIFT2 QOR_SHIFT1 "  movq 24(%rsp), %r10\n  movq %r10, 16(%rsp)\n"
#define QOR_SHIFT3 QOR_SHIFT2 "  movq 32(%rsp), %r10\n  movq %r10, 24(%rsp)\n"

/* NAME: the entry point; SLOTS: its stack arguments at level 7 (arguments beyond six). */
#define QOR_STUB(NAME, SLOTS)                                 \
  asm(".text\n"                                               \
      ".globl " #NAME                                         \
      "\n"                                                    \
      ".type " #NAME ", @function\n" #NAME                    \
      ":\n"                                                   \
      "  cmpb $7, gInterfaceLevel(%rip)\n"                    \
      "  jae " #NAME                                          \
      "_l7\n"                                                 \
      "  movq %rdx, %rsi\n"                                   \
      "  movq %rcx, %rdx\n"                                   \
      "  movq %r8, %rcx\n"                                    \
      "  movq %r9, %r8\n"                                     \
      "  movq 8(%rsp), %r9\n" QOR_SHIFT##SLOTS "  jmp " #NAME \
                                               "_l7\n"        \
                                               ".size " #NAME ", .-" #NAME "\n");

QOR_STUB(dbpp_commit, 0)
QOR_STUB(dbpp_rollback, 0)
QOR_STUB(dbpp_setoption, 0)
QOR_STUB(dbpp_getoption, 0)
QOR_STUB(dbpp_prepare, 1)
QOR_STUB(dbpp_describe, 0)
QOR_STUB(dbpp_describe_names, 2)
QOR_STUB(dbpp_describe_cursor, 0)
QOR_STUB(dbpp_dropstmt, 0)
QOR_STUB(dbpp_execute_into, 0)
QOR_STUB(dbpp_execute_imm, 0)
QOR_STUB(dbpp_declare, 0)
QOR_STUB(dbpp_open, 3)
QOR_STUB(dbpp_fetch, 1)
QOR_STUB(dbpp_fetch_array, 2)
QOR_STUB(dbpp_get_data, 0)
QOR_STUB(dbpp_put_into, 0)
QOR_STUB(dbpp_update, 0)
QOR_STUB(dbpp_delete, 0)
QOR_STUB(dbpp_resume, 0)
QOR_STUB(dbpp_close, 0)
QOR_STUB(dbpp_explain, 0)

#else

/* Elsewhere the entry points take the level 7 and 8 forms only;
 * db_version_check refuses the lower levels with a clear message. */
extern "C" {
void dbpp_commit(SQLCA *ca, int a) { dbpp_commit_l7(ca, a); }
void dbpp_rollback(SQLCA *ca, int a) { dbpp_rollback_l7(ca, a); }
void dbpp_setoption(SQLCA *ca, int t, const char *u, const char *o, SQLDA *d) { dbpp_setoption_l7(ca, t, u, o, d); }
void dbpp_getoption(SQLCA *ca, int t, const char *u, const char *o, SQLDA *d) { dbpp_getoption_l7(ca, t, u, o, d); }
void dbpp_prepare(SQLCA *ca, const char *n, const char *m, int16_t *st, const char *sql, SQLDA *d, int o) {
  dbpp_prepare_l7(ca, n, m, st, sql, d, o);
}
void dbpp_describe(SQLCA *ca, const char *n, const char *m, int16_t *st, SQLDA *d, int w) {
  dbpp_describe_l7(ca, n, m, st, d, w);
}
void dbpp_describe_names(SQLCA *ca, const char *n, const char *m, int16_t *st, const char *c, SQLDA *d, int w, int k) {
  dbpp_describe_names_l7(ca, n, m, st, c, d, w, k);
}
void dbpp_describe_cursor(SQLCA *ca, const char *c, SQLDA *d, int w) { dbpp_describe_cursor_l7(ca, c, d, w); }
void dbpp_dropstmt(SQLCA *ca, const char *n, const char *m, int16_t *st) { dbpp_dropstmt_l7(ca, n, m, st); }
void dbpp_execute_into(SQLCA *ca, const char *n, const char *m, int16_t *st, SQLDA *in, SQLDA *out) {
  dbpp_execute_into_l7(ca, n, m, st, in, out);
}
void dbpp_execute_imm(SQLCA *ca, const char *sql, int k) { dbpp_execute_imm_l7(ca, sql, k); }
void dbpp_declare(SQLCA *ca, const char *c, const char *n, const char *m, int16_t *st, int o) {
  dbpp_declare_l7(ca, c, n, m, st, o);
}
void dbpp_open(SQLCA *ca, const char *c, const char *n, const char *m, int16_t *st, SQLDA *in, void *r, int i, int o) {
  dbpp_open_l7(ca, c, n, m, st, in, r, i, o);
}
void dbpp_fetch(SQLCA *ca, const char *c, int k, int32_t off, SQLDA *d, void *r, int o) {
  dbpp_fetch_l7(ca, c, k, off, d, r, o);
}
void dbpp_fetch_array(SQLCA *ca, const char *c, int k, int32_t off, SQLDA *d, void *r, int o, uint16_t n) {
  dbpp_fetch_array_l7(ca, c, k, off, d, r, o, n);
}
void dbpp_get_data(SQLCA *ca, const char *c, int col, int32_t off, SQLDA *d, int r) {
  dbpp_get_data_l7(ca, c, col, off, d, r);
}
void dbpp_put_into(SQLCA *ca, const char *c, SQLDA *v, SQLDA *into) { dbpp_put_into_l7(ca, c, v, into); }
void dbpp_update(SQLCA *ca, const char *c, SQLDA *d) { dbpp_update_l7(ca, c, d); }
void dbpp_delete(SQLCA *ca, const char *c, const char *r, int o) { dbpp_delete_l7(ca, c, r, o); }
void dbpp_resume(SQLCA *ca, const char *c) { dbpp_resume_l7(ca, c); }
void dbpp_close(SQLCA *ca, const char *c) { dbpp_close_l7(ca, c); }
void dbpp_explain(SQLCA *ca, const char *c, void *r, SQLDA *d) { dbpp_explain_l7(ca, c, r, d); }
}

#endif
