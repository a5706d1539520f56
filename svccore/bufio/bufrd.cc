// Buffered reader: reads whatever its descriptor offers into a fixed
// buffer and hands it to the owner's handler.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "svccore/bufio.h"

#include "dbg/dbg_check.h"

bufioState bufrdS;

// The readers whose handlers are running, innermost first (a handler may
// make another reader ready in turn).  Kept here rather than in the
// caller's record, which holds exactly the reader's own fields.
struct Dispatch {
  bufrd *reader;
  int destroyed;  // the handler destroyed this reader
  Dispatch *outer;
};
static Dispatch *dispatching;

void bufrdInit(void) {
  if (bufrdS.initialised) return;
  bufrdS.initialised = 1;
  bufrdS.mod = dbgModuleFind("bufrd");
  DBGF(bufrdS.mod, DBG_INFO, "bufrdInit Done.");
}

static const char *nameOf(const bufrd *r) {
  return r->ready.name ? r->ready.name : "?";
}

void bufrdCreate(bufrd *r, const char *name, int fd, int capacity, evloopCallback handler,
                 void *cookie) {
  bufrdInit();
  DBGF(bufrdS.mod, DBG_INFO, "ENTER bufrdCreate `%s'", name ? name : "?");
  memset(r, 0, sizeof *r);
  r->handler = handler;
  r->handlerCookie = cookie;
  r->buffer = capacity > 0 ? (char *)malloc((size_t)capacity) : nullptr;
  if (r->buffer) {
    r->capacity = capacity;
  } else {
    DBGF(bufrdS.mod, DBG_ERR, "Malloc failure!");
    r->ended = 1;
    r->capacity = 0;
  }
  evloopReadReadyCreate(&r->ready, name, fd, bufrdReady, r);
  evloopReadyRegister(&r->ready);
}

void bufrdReady(void *reader) {
  bufrd *r = (bufrd *)reader;
  int room = r->capacity - r->count;
  if (room > 0) {
    ssize_t got = read(r->ready.fd, r->buffer + r->count, (size_t)room);
    if (got < 0) {
      DBGF(bufrdS.mod, DBG_INFO, "Read error (errno %d) on fd %d `%s'", errno, r->ready.fd,
           nameOf(r));
      r->ended = 1;
      evloopReadyUnregister(&r->ready);
    } else if (got == 0) {
      DBGF(bufrdS.mod, DBG_INFO, "EOF on fd %d `%s'", r->ready.fd, nameOf(r));
      r->ended = 1;
      evloopReadyUnregister(&r->ready);
    } else {
      r->count += (int)got;
    }
  }
  // Reading pauses while the buffer is full; consuming resumes it.
  if (r->count >= r->capacity || r->ended) evloopReadyUnregister(&r->ready);

  // The handler runs again for as long as it keeps consuming.  It may
  // destroy the reader, and its owner may then free or reuse the memory
  // holding the record, so after each call the record is only looked at
  // while it has not been destroyed.
  Dispatch d = {r, 0, dispatching};
  dispatching = &d;
  while (r->handler) {
    int before = r->count;
    r->handler(r->handlerCookie);
    if (d.destroyed || r->count == before) break;
  }
  dispatching = d.outer;
}

void bufrdConsume(bufrd *r, int n) {
  bufrdInit();
  DBGF(bufrdS.mod, DBG_DEBUG, "ENTER bufrdConsume `%s' %d bytes", nameOf(r), n);
  if (n > r->count || n < 0) {
    DBGF(bufrdS.mod, DBG_ERR, "Redundant bufrdConsume call!");
    return;
  }
  memmove(r->buffer, r->buffer + n, (size_t)(r->count - n));
  r->count -= n;
  if (r->count < r->capacity) evloopReadyRegister(&r->ready);
}

char *bufrdLineDup(bufrd *r) {
  if (r->count <= 0) return nullptr;
  const char *nl = (const char *)memchr(r->buffer, '\n', (size_t)r->count);
  if (!nl) return nullptr;
  size_t len = (size_t)(nl - r->buffer);
  char *line = (char *)malloc(len + 2);
  if (!line) {
    DBGF(bufrdS.mod, DBG_ERR, "Malloc failure!");
    return nullptr;
  }
  memcpy(line, r->buffer, len);
  line[len] = '\0';
  line[len + 1] = '\0';
  bufrdConsume(r, (int)len + 1);
  return line;
}

void bufrdDestroy(bufrd *r) {
  bufrdInit();
  DBGF(bufrdS.mod, DBG_INFO, "ENTER bufrdDestroy `%s'", nameOf(r));
  evloopReadyUnregister(&r->ready);
  if (r->ready.fd > 0) close(r->ready.fd);
  free(r->buffer);
  for (Dispatch *d = dispatching; d; d = d->outer)
    if (d->reader == r) d->destroyed = 1;
  memset(r, 0, sizeof *r);
}
