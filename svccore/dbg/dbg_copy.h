/* Private link between debug logging and a component that takes a copy of
 * every written line (the remote diagnostic log attaches itself here), so
 * that logging itself knows nothing of how copies travel. */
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
