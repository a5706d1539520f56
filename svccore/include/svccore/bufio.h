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

/**
 * bufrdInit() - set up the buffered reader family
 *
 * Looks up the `bufrd` log module.  Idempotent; the reader operations call
 * it when they need it.
 */
SVC_EXPORT void bufrdInit(void);

/**
 * bufrdCreate() - make a reader of a descriptor and start reading
 * @r: caller-owned record; cleared entirely, then registered with the loop
 * @name: text kept by pointer, for log lines
 * @fd: descriptor to read; owned by the reader from now on (closed by bufrdDestroy())
 * @capacity: size of the buffer, allocated here and fixed
 * @handler: called with @cookie after each read; may be null
 * @cookie: handed to @handler
 *
 * If the buffer cannot be allocated the reader is created ended, with
 * capacity 0, and its handler sees that at the first readiness.
 */
SVC_EXPORT void bufrdCreate(bufrd *r, const char *name, int fd, int capacity,
                            evloopCallback handler, void *cookie);

/**
 * bufrdReady() - the reader's ready callback
 * @reader: the reader record (the loop's cookie)
 *
 * Reads once into the free space, pauses reading when the buffer is full or
 * input has ended, then calls the handler for as long as it keeps consuming
 * (at least once).  The handler may destroy the reader and free or reuse its
 * memory; the reader is not touched again after that.
 */
SVC_EXPORT void bufrdReady(void *reader);

/**
 * bufrdConsume() - drop bytes from the front of a reader's buffer
 * @r: the reader
 * @n: number of bytes; more than held (or negative) is refused and logged
 *
 * Moves the rest to the start and, when there is room again, registers the
 * reader (resuming a paused reader, and also one that has ended).
 */
SVC_EXPORT void bufrdConsume(bufrd *r, int n);
/* The first held line without its newline (caller frees), or null. */

/**
 * bufrdLineDup() - take the first complete line out of a reader
 * @r: the reader
 *
 * The line and its newline are consumed; a carriage return before the
 * newline stays in the text.
 *
 * Return: a new heap text (the caller frees it) without the newline, or null
when no complete line is held or memory runs out (the line then stays).
 */
SVC_EXPORT char *bufrdLineDup(bufrd *r);

/**
 * bufrdDestroy() - end a reader
 * @r: the reader
 *
 * Unregisters it, closes its descriptor (unless it is 0), frees its buffer
 * and clears the record, which the caller may then free.  Allowed from the
 * reader's own handler.
 */
SVC_EXPORT void bufrdDestroy(bufrd *r);

/**
 * bufwrInit() - set up the buffered writer family
 *
 * Looks up the `bufwr` log module.  Idempotent.
 */
SVC_EXPORT void bufwrInit(void);

/**
 * bufwrCreate() - make a writer of a descriptor
 * @w: caller-owned record; cleared entirely, then registered with the loop
 * @name: text kept by pointer, for log lines
 * @fd: descriptor to write; owned by the writer from now on
 * @lowWater: the handler is called when the pending bytes fall to this many or fewer
 * @handler: called with @cookie when drained, at the low-water mark or on failure; may be null
 * @cookie: handed to @handler
 *
 * The writer starts without a buffer (growable, capacity 0).
 */
SVC_EXPORT void bufwrCreate(bufwr *w, const char *name, int fd, unsigned lowWater,
                            evloopCallback handler, void *cookie);

/**
 * bufwrBufferSet() - choose the writer's buffer
 * @w: the writer; refused (logged) while bytes are pending
 * @buffer: the caller's buffer (kept by the caller), or null
 * @length: its length; with a null @buffer, the size of a buffer the writer allocates
 *
 * A caller's buffer or an allocated one of @length bytes is fixed (never
 * grows); a caller's buffer with @length 0 sends every write straight to the
 * descriptor; null and 0 make the writer growable again.
 */
SVC_EXPORT void bufwrBufferSet(bufwr *w, char *buffer, int length);

/**
 * bufwrGrow() - make room in a growable writer
 * @w: the writer
 * @needed: capacity wanted, in bytes
 *
 * Grows in whole multiples of 1024 bytes.  On failure the writer is marked
 * failed and everything pending is dropped.
 *
 * Return: 0 on success, 1 when memory ran out.
 */
SVC_EXPORT int bufwrGrow(bufwr *w, int needed);

/**
 * bufwrWrite() - queue bytes for writing
 * @w: the writer
 * @bytes: the bytes; copied
 * @length: number of bytes
 *
 * The bytes are buffered (growing a growable buffer) and the writer is
 * registered; with a fixed buffer too small for them they are written
 * straight to the descriptor, blocking until done.
 *
 * Return: 0 when accepted, 1 when the writer has failed or fails now.
 */
SVC_EXPORT int bufwrWrite(bufwr *w, const void *bytes, int length);

/**
 * bufwrWriteString() - queue a text without its terminating NUL
 * @w: the writer
 * @text: the text; null is refused
 *
 * Return: as bufwrWrite().
 */
SVC_EXPORT int bufwrWriteString(bufwr *w, const char *text);

/**
 * bufwrFlush() - write pending bytes now
 * @w: the writer
 * @force: nonzero: repeat until everything is written
 *
 * Without @force, one write call.  A fully drained growable buffer of more
 * than 1024 bytes is given back.
 *
 * Return: 0 on success (also with bytes left without @force), 1 on a failed
or empty write.
 */
SVC_EXPORT int bufwrFlush(bufwr *w, int force);

/**
 * bufwrReady() - the writer's ready callback
 * @writer: the writer record (the loop's cookie)
 *
 * Writes once, then calls the handler when drained, at the low-water mark or
 * on failure, or destroys the writer when a delayed destroy was asked and
 * the bytes are out (or writing failed).
 */
SVC_EXPORT void bufwrReady(void *writer);

/**
 * bufwrDestroyDelayed() - end a writer once its pending bytes are written
 * @w: the writer
 *
 * With nothing pending, or after a failure, this is bufwrDestroyNow().
 */
SVC_EXPORT void bufwrDestroyDelayed(bufwr *w);

/**
 * bufwrDestroyNow() - end a writer at once
 * @w: the writer
 *
 * Unregisters it, frees a buffer it allocated, closes its descriptor
 * (unless it is 0) and clears the record; pending bytes are lost.
 */
SVC_EXPORT void bufwrDestroyNow(bufwr *w);

SVC_END_DECLS

#endif /* SVCCORE_BUFIO_H */
