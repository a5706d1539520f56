/* Buffered reader (bufrd) and writer (bufwr) driven by the event loop.
 *
 * Both records are owned by the caller and begin with their evloopReady
 * registration, whose cookie is the record itself.  Both own their file
 * descriptor: destroying one closes it (descriptor 0 is never closed). */
#ifndef SVCCORE_BUFIO_H
#define SVCCORE_BUFIO_H

#include <stdint.h>

#include "svccore/evloop.h"

SVC_BEGIN_DECLS

typedef struct bufrd {
  evloopReady ready; /* direction read; callback bufrdReady */
  evloopCallback handler;
  void *handlerCookie;
  char *buffer; /* heap block of `capacity` bytes, owned by the record */
  int capacity;
  int count; /* bytes held, at the start of the buffer */
  int ended; /* end of input or a read error seen (or no buffer) */
} bufrd;

enum {
  BUFWR_FAILED = 0x01,       /* an allocation or a write failed; writes refused */
  BUFWR_WRITE_FAILED = 0x02, /* a write to the descriptor failed */
  BUFWR_DESTROY_DRAINED = 0x04,
  BUFWR_OWN_BUFFER = 0x08, /* allocated by the writer, freed by it */
  BUFWR_FIXED = 0x10       /* set by bufwrBufferSet; never grows */
};

typedef struct bufwr {
  evloopReady ready; /* direction write; callback bufwrReady */
  evloopCallback handler;
  void *handlerCookie;
  unsigned lowWater; /* handler called when pending falls to this */
  char *buffer;
  int capacity;
  int pending;   /* bytes waiting, at the start of the buffer */
  uint8_t flags; /* BUFWR_* */
} bufwr;

typedef struct bufioState {
  int initialised;
  dbgModule *mod;
} bufioState;

SVC_EXPORT extern bufioState bufrdS; /* module `bufrd` */
SVC_EXPORT extern bufioState bufwrS; /* module `bufwr` */

SVC_EXPORT void bufrdInit(void);
SVC_EXPORT void bufrdCreate(bufrd *r, const char *name, int fd, int capacity,
                            evloopCallback handler, void *cookie);
SVC_EXPORT void bufrdReady(void *reader);
SVC_EXPORT void bufrdConsume(bufrd *r, int n);
/* The first held line without its newline (caller frees), or null. */
SVC_EXPORT char *bufrdLineDup(bufrd *r);
SVC_EXPORT void bufrdDestroy(bufrd *r);

SVC_EXPORT void bufwrInit(void);
SVC_EXPORT void bufwrCreate(bufwr *w, const char *name, int fd, unsigned lowWater,
                            evloopCallback handler, void *cookie);
SVC_EXPORT void bufwrBufferSet(bufwr *w, char *buffer, int length);
SVC_EXPORT int bufwrGrow(bufwr *w, int needed);
SVC_EXPORT int bufwrWrite(bufwr *w, const void *bytes, int length);
SVC_EXPORT int bufwrWriteString(bufwr *w, const char *text);
SVC_EXPORT int bufwrFlush(bufwr *w, int force);
SVC_EXPORT void bufwrReady(void *writer);
SVC_EXPORT void bufwrDestroyDelayed(bufwr *w);
SVC_EXPORT void bufwrDestroyNow(bufwr *w);

SVC_END_DECLS

#endif /* SVCCORE_BUFIO_H */
