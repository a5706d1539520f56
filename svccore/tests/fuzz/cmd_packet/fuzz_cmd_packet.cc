// Fuzz target: the hexadecimal dump lines that a command handler reads from
// a shell session as a packet.  The first byte picks the packet's capacity
// (0 to 510 bytes, an area of exactly that size); every following byte
// pair (length, data...) is what one read of the session returns, so lines
// arrive split across reads or several in one read.  The session is a
// socket pair whose far end has closed after the last read.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "svccore.h"

namespace {

// Reads of one input at most; each is one record, well within the socket's
// buffer, so that no send has to wait.
constexpr int kReadsMax = 64;

FILE *sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!sink) {
    sink = fopen("/dev/null", "w");
    dbgFILERedirect(sink, 0);
  }
  if (size == 0) return 0;
  int sv[2];
  // Records keep the reads apart as the input cuts them.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  size_t i = 1;
  for (int reads = 0; i < size && reads < kReadsMax; ++reads) {
    size_t n = data[i++];
    if (n > size - i) n = size - i;
    // An empty record would read as the end of the session.
    if (n > 0 && send(sv[1], data + i, n, MSG_DONTWAIT | MSG_NOSIGNAL) != (ssize_t)n) break;
    i += n;
  }
  close(sv[1]);
  FILE *session = fdopen(sv[0], "w");
  cmdContext *ctx = session ? cmdContextCreate(nullptr) : nullptr;
  if (!ctx) {
    if (session)
      fclose(session);
    else
      close(sv[0]);
    return 0;
  }
  cmdContextOutFileSet(ctx, session);
  int capacity = data[0] * 2;
  unsigned char *out = static_cast<unsigned char *>(malloc(capacity ? capacity : 1));
  if (out) {
    int got = cmdInputPacket(ctx, out, capacity);
    if (got < -1 || got > capacity) __builtin_trap();
    free(out);
  }
  cmdContextDestroy(ctx);
  fclose(session);
  return 0;
}
