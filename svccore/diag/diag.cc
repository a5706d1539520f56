// Remote diagnostic log: one UDP datagram per finished entry.
#include "svccore/diag.h"

#include "dbg/dbg_check.h"

#include <arpa/inet.h>
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dbg/dbg_copy.h"

// Collects bytes into one pending entry and sends it as a single UDP datagram to the configured
// server. Enabling opens the socket and hooks sendLineCopy into debug logging, so each copied line
// passes through diag_write and diag_finishEntry. Both share the pending buffer in diagS and the
// overflow flag, which finishing an entry resets.
diagState diagS;

namespace {

// Set when the entry being collected outgrew the datagram: its remaining
// pieces are dropped too, so the entry is lost whole rather than sent as
// a fragment of its tail.
int entryOverflow;

// Takes the copy of each debug line while the log is enabled.
void sendLineCopy(const char *copy, size_t len) {
  diag_write(copy, static_cast<unsigned>(len));
  diag_finishEntry();
}

dbgModule *diagModule() {
  // Looked up on first use, so the setters and diag_enableLog can log even before diag_init has
  // run.
  if (!diagS.mod) diagS.mod = dbgModuleFind("diag");
  return diagS.mod;
}

}  // namespace

void diag_init(void) {
  diagS.mod = dbgModuleFind("diag");
  diagS.enabled = 0;
  dbgCopyAttach(nullptr);
  diagS.pendingLen = 0;
  diagS.lastSendErrno = 0;
  diagS.sock = -1;
  entryOverflow = 0;
  memset(diagS.serverIP, 0, sizeof diagS.serverIP);
  strncpy(diagS.serverIP, "192.168.1.2", DIAG_ADDR_MAX);
  diagS.serverPort = 5555;
  DBGF(diagS.mod, DBG_DEBUG, "%s: %d", "diag_init", diagS.enabled);
  DBGF(diagS.mod, DBG_DEBUG, "%s: %s", "diag_init", diagS.serverIP);
  DBGF(diagS.mod, DBG_DEBUG, "%s: %d", "diag_init", diagS.serverPort);
}

void diag_enableLog(int on) {
  if (on) {
    if (!diagS.enabled) {
      struct sockaddr_in sa;
      memset(&sa, 0, sizeof sa);
      sa.sin_family = AF_INET;
      // Force termination: the record may have been filled by hand.
      diagS.serverIP[DIAG_ADDR_MAX] = '\0';
      if (inet_pton(AF_INET, diagS.serverIP, &sa.sin_addr) != 1) return;
      sa.sin_port = htons(static_cast<uint16_t>(diagS.serverPort));
      diagS.serverAddr = sa;
      int sd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if (sd < 0) return;
      diagS.sock = sd;
      diagS.pendingLen = 0;
      entryOverflow = 0;
      diagS.enabled = 1;
      dbgCopyAttach(sendLineCopy);
    }
  } else {
    if (diagS.enabled && diagS.sock >= 0) {
      close(diagS.sock);
      diagS.sock = -1;
    }
    diagS.enabled = 0;
    dbgCopyAttach(nullptr);
    diagS.pendingLen = 0;
    entryOverflow = 0;
  }
  DBGF(diagModule(), DBG_DEBUG, "%s: %d", "diag_enableLog", diagS.enabled);
}

void diag_setServerIP(const char *ip) {
  memset(diagS.serverIP, 0, sizeof diagS.serverIP);
  if (ip) strncpy(diagS.serverIP, ip, DIAG_ADDR_MAX);
  DBGF(diagModule(), DBG_DEBUG, "%s: %s", "diag_setServerIP", diagS.serverIP);
}

void diag_setServerPort(int port) {
  diagS.serverPort = port;
  DBGF(diagModule(), DBG_DEBUG, "%s: %d", "diag_setServerPort", port);
}

void diag_write(const void *bytes, unsigned len) {
  if (!diagS.enabled || entryOverflow) return;
  if (len == 0) return;
  if (!bytes) return;
  unsigned have = diagS.pendingLen < 0 ? 0u : static_cast<unsigned>(diagS.pendingLen);
  // Compares with the room left, since have + len could wrap. An entry holds at most
  // DIAG_ENTRY_SIZE - 1 bytes; one that would fill the buffer exactly is dropped.
  if (len >= DIAG_ENTRY_SIZE - have) {
    diagS.pendingLen = 0;
    entryOverflow = 1;
    return;
  }
  memcpy(diagS.pending + have, bytes, len);
  diagS.pendingLen = static_cast<int>(have + len);
}

void diag_finishEntry(void) {
  if (diagS.enabled && diagS.pendingLen > 0 && diagS.sock >= 0) {
    ssize_t n = sendto(diagS.sock, diagS.pending, static_cast<size_t>(diagS.pendingLen),
                       MSG_DONTWAIT | MSG_NOSIGNAL,
                       reinterpret_cast<const struct sockaddr *>(&diagS.serverAddr),
                       sizeof diagS.serverAddr);
    // Keeps the latest failure; a later successful send does not clear it.
    if (n < 0 && errno != diagS.lastSendErrno) diagS.lastSendErrno = errno;
  }
  // Runs whether or not the send worked: a failed entry is lost, not retried.
  diagS.pendingLen = 0;
  entryOverflow = 0;
}
