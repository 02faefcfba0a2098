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

extern "C" {
unsigned char gInterfaceLevel __attribute__((visibility("hidden"))) = 8;
}

#if defined(__x86_64__)

#define QOR_SHIFT0 ""
#define QOR_SHIFT1 "  movq 16(%rsp), %r10\n  movq %r10, 8(%rsp)\n"
#define QOR_SHIFT2 QOR_SHIFT1 "  movq 24(%rsp), %r10\n  movq %r10, 16(%rsp)\n"
#define QOR_SHIFT3 QOR_SHIFT2 "  movq 32(%rsp), %r10\n  movq %r10, 24(%rsp)\n"

/* NAME: the entry point; SLOTS: its stack arguments at level 7 (arguments beyond six). */
#define QOR_STUB(NAME, SLOTS)                        \
  asm(".text\n"                                      \
      ".globl " #NAME "\n"                           \
      ".type " #NAME ", @function\n" #NAME ":\n"     \
      "  cmpb $7, gInterfaceLevel(%rip)\n"           \
      "  jae " #NAME "_l7\n"                         \
      "  movq %rdx, %rsi\n"                          \
      "  movq %rcx, %rdx\n"                          \
      "  movq %r8, %rcx\n"                           \
      "  movq %r9, %r8\n"                            \
      "  movq 8(%rsp), %r9\n" QOR_SHIFT##SLOTS       \
      "  jmp " #NAME "_l7\n"                         \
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

#error "the dbpp_ entry-point stubs are written for x86-64"

#endif
