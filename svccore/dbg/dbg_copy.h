/* Private link between debug logging and the remote diagnostic log, in
 * both directions, so that logging itself knows nothing of how copies
 * travel:
 * - the diagnostic log takes a copy of every written line through the
 *   taker it attaches here (dbgCopyAttach below);
 * - logging sets the diagnostic log up: dbgInit1() calls diag_init()
 *   through a weak reference declared in dbg.cc.  In the library the
 *   function is always there; a program built from dbg.cc alone (the
 *   logging unit test) links without it and dbgInit1() skips the call.
 *   The reference is declared there and not here because diag.cc, which
 *   defines the function, includes this header: the definition would turn
 *   weak as well. */
#ifndef SVCCORE_DBG_DBG_COPY_H
#define SVCCORE_DBG_DBG_COPY_H

#include <stddef.h>

/* Receives one copy per output written: the Ethernet address text, a
 * space and the line, cut at 1023 bytes; not NUL-terminated. */
typedef void (*dbgCopyTaker)(const char *copy, size_t len);

/* Attaches (or, with null, detaches) the taker; while none is attached no
 * copy is composed. */
void dbgCopyAttach(dbgCopyTaker taker);

#endif /* SVCCORE_DBG_DBG_COPY_H */
