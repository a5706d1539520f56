// Buffered writer: keeps bytes until its descriptor is writable and
// reports to its owner at the low-water mark, when drained or on failure.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "svccore/bufio.h"

#include "dbg/dbg_check.h"

// Queues outgoing bytes in memory and sends them when the event loop finds the descriptor
// writable. bufwrWrite appends to the buffer and registers the ready entry; bufwrReady, the
// callback of that entry, flushes what the descriptor takes and calls the owner's handler. A
// buffer either grows in 1024-byte steps or is fixed, and then data that does not fit is written
// out on the spot. BUFWR_FAILED stays set until the writer is created anew or destroyed, and makes
// later writes return 1. bufwrCreate must come before the other calls on a writer.
bufioState bufwrS;

static const int kGrowStep = 1024;

void bufwrInit(void) {
  if (bufwrS.initialised) return;
  bufwrS.initialised = 1;
  bufwrS.mod = dbgModuleFind("bufwr");
  DBGF(bufwrS.mod, DBG_INFO, "bufwrInit Done.");
}

static const char *nameOf(const bufwr *w) {
  return w->ready.name ? w->ready.name : "?";
}

static void callHandler(bufwr *w) {
  if (w->handler) w->handler(w->handlerCookie);
}

void bufwrCreate(bufwr *w, const char *name, int fd, unsigned lowWater, evloopCallback handler,
                 void *cookie) {
  bufwrInit();
  DBGF(bufwrS.mod, DBG_INFO, "ENTER bufwrCreate `%s'", name ? name : "?");
  memset(w, 0, sizeof *w);
  w->lowWater = lowWater;
  w->handler = handler;
  w->handlerCookie = cookie;
  evloopWriteReadyCreate(&w->ready, name, fd, bufwrReady, w);
  evloopReadyRegister(&w->ready);
}

int bufwrGrow(bufwr *w, int needed) {
  // A buffer the caller lent us cannot be reallocated; it only "grows" to
  // what it already has.
  if (w->buffer && !(w->flags & BUFWR_OWN_BUFFER)) return w->capacity >= needed ? 0 : 1;
  int64_t cap = w->capacity;
  if (cap < needed) cap += ((int64_t)needed - cap + kGrowStep - 1) / kGrowStep * kGrowStep;
  if (cap <= 0) return 0;
  void *p = cap <= INT_MAX ? realloc(w->buffer, (size_t)cap) : nullptr;
  if (!p) {
    DBGF(bufwrS.mod, DBG_ERR, "Malloc failure!");
    w->flags |= BUFWR_FAILED;
    free(w->buffer);
    w->buffer = nullptr;
    w->capacity = 0;
    w->pending = 0;
    w->flags &= (uint8_t)~BUFWR_OWN_BUFFER;
    return 1;
  }
  w->buffer = (char *)p;
  w->capacity = (int)cap;
  w->flags |= BUFWR_OWN_BUFFER;
  return 0;
}

void bufwrBufferSet(bufwr *w, char *buffer, int length) {
  if (w->pending) {
    DBGF(bufwrS.mod, DBG_ERR, "bufwrBufferSet on not empty!");
    return;
  }
  if (w->flags & BUFWR_OWN_BUFFER) free(w->buffer);
  w->flags &= (uint8_t) ~(BUFWR_OWN_BUFFER | BUFWR_FIXED);
  w->buffer = nullptr;
  w->capacity = 0;
  if (buffer && length > 0) {
    w->buffer = buffer;
    w->capacity = length;
    w->flags |= BUFWR_FIXED;
  } else if (!buffer && length > 0) {
    if (bufwrGrow(w, length) == 0) {
      w->capacity = length;
      w->flags |= BUFWR_FIXED;
    }
  } else if (buffer) {
    w->flags |= BUFWR_FIXED;  // capacity 0: every write goes straight out
  }
}

static void append(bufwr *w, const void *bytes, int n) {
  if (n > 0) memcpy(w->buffer + w->pending, bytes, (size_t)n);
  w->pending += n;
  evloopReadyRegister(&w->ready);
}

int bufwrWrite(bufwr *w, const void *bytes, int n) {
  if (w->flags & BUFWR_FAILED) return 1;
  if (n < 0 || (n > 0 && !bytes)) return 1;
  if (w->capacity - w->pending > n) {  // one byte always stays free
    append(w, bytes, n);
    return 0;
  }
  if (!(w->flags & BUFWR_FIXED)) {
    if ((int64_t)w->pending + n + 1 > INT_MAX || bufwrGrow(w, w->pending + n + 1)) return 1;
    append(w, bytes, n);
    return 0;
  }
  if (w->pending) {
    if (bufwrFlush(w, 1)) return 1;
    if (w->capacity > n) {
      append(w, bytes, n);
      return 0;
    }
  }
  // Too big for the fixed buffer: straight to the descriptor.
  const char *p = (const char *)bytes;
  int left = n;
  while (left > 0) {
    ssize_t r = write(w->ready.fd, p, (size_t)left);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      DBGF(bufwrS.mod, DBG_ERR, "Write failure (errno %d) on fd %d for `%s'", errno, w->ready.fd,
           nameOf(w));
      w->flags |= BUFWR_FAILED | BUFWR_WRITE_FAILED;
      return 1;
    }
    if (r == 0) {
      DBGF(bufwrS.mod, DBG_ERR, "Forced-Write failure (nbytes 0) on fd %d for `%s'", w->ready.fd,
           nameOf(w));
      w->flags |= BUFWR_FAILED | BUFWR_WRITE_FAILED;
      return 1;
    }
    p += r;
    left -= (int)r;
  }
  evloopReadyRegister(&w->ready);
  return 0;
}

int bufwrWriteString(bufwr *w, const char *text) {
  if (!text) return 1;
  size_t len = strlen(text);
  if (len > INT_MAX) return 1;
  return bufwrWrite(w, text, (int)len);
}

int bufwrFlush(bufwr *w, int force) {
  DBGF(bufwrS.mod, DBG_DEBUG, "ENTER bufwrFlush fd=%d `%s'", w->ready.fd, nameOf(w));
  while (w->pending > 0) {
    ssize_t r = write(w->ready.fd, w->buffer, (size_t)w->pending);
    if (r < 0) {
      if (errno == EINTR) continue;
      DBGF(bufwrS.mod, errno == ENETDOWN ? DBG_INFO : DBG_ERR,
           "Write failure (errno %d) on fd %d for `%s'", errno, w->ready.fd, nameOf(w));
      w->flags |= BUFWR_FAILED | BUFWR_WRITE_FAILED;
      return 1;
    }
    if (r == 0) {
      DBGF(bufwrS.mod, DBG_ERR, "Write 0 bytes on fd %d for `%s'", w->ready.fd, nameOf(w));
      return 1;
    }
    if (r < w->pending) {
      memmove(w->buffer, w->buffer + r, (size_t)(w->pending - r));
      w->pending -= (int)r;
      if (!force) return 0;
      continue;
    }
    w->pending = 0;
    // Give back the memory of a burst.
    if ((w->flags & (BUFWR_OWN_BUFFER | BUFWR_FIXED)) == BUFWR_OWN_BUFFER &&
        w->capacity > kGrowStep) {
      free(w->buffer);
      w->buffer = nullptr;
      w->capacity = 0;
      w->flags &= (uint8_t)~BUFWR_OWN_BUFFER;
    }
  }
  return 0;
}

void bufwrReady(void *writer) {
  bufwr *w = (bufwr *)writer;
  if (w->flags & BUFWR_FAILED) {
    evloopReadyUnregister(&w->ready);
    // A writer whose owner asked for a delayed destroy is not looked after
    // by anyone any more: failing ends it here instead of leaving it (and
    // its descriptor) behind.
    if (w->flags & BUFWR_DESTROY_DRAINED)
      bufwrDestroyNow(w);
    else
      callHandler(w);
    return;
  }
  DBGF(bufwrS.mod, DBG_DEBUG, "ENTER bufwrReady fd=%d `%s'", w->ready.fd, nameOf(w));
  if (w->pending && bufwrFlush(w, 0)) evloopReadyUnregister(&w->ready);
  if (w->pending == 0) {
    if (w->flags & BUFWR_DESTROY_DRAINED) {
      bufwrDestroyNow(w);
    } else {
      evloopReadyUnregister(&w->ready);
      callHandler(w);
    }
    return;
  }
  if (w->flags & BUFWR_FAILED) {
    if (w->flags & BUFWR_DESTROY_DRAINED) {
      bufwrDestroyNow(w);
    } else {
      evloopReadyUnregister(&w->ready);
      callHandler(w);
    }
    return;
  }
  if (w->flags & BUFWR_DESTROY_DRAINED) return;  // keep draining
  if ((unsigned)w->pending <= w->lowWater) callHandler(w);
}

// The struct must stay in place until bufwrReady has drained it or seen a failure; the handler is
// not called in that time.
void bufwrDestroyDelayed(bufwr *w) {
  if ((w->flags & BUFWR_FAILED) || w->pending == 0) {
    bufwrDestroyNow(w);
    return;
  }
  w->flags |= BUFWR_DESTROY_DRAINED;
  evloopReadyRegister(&w->ready);
}

// Closes the descriptor too, but leaves the memory of the struct itself to its owner.
void bufwrDestroyNow(bufwr *w) {
  evloopReadyUnregister(&w->ready);
  if (w->flags & BUFWR_OWN_BUFFER) free(w->buffer);
  if (w->ready.fd > 0) close(w->ready.fd);
  memset(w, 0, sizeof *w);
}
