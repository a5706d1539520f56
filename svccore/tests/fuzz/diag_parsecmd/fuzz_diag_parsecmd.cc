// Fuzz target: remote diagnostic commands, one per input line.  The log
// may only ever be enabled towards a socket of this process on 127.0.0.1:
// after every command the server address and port are put back to that
// socket (a changed address or port takes effect only on enabling, and
// one command either changes them or enables, never both).
#include <arpa/inet.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../cmd_fuzz_menus.h"
#include "svccore.h"

namespace {

int sinkFd = -1;
int sinkPort = 0;

bool openSink() {
  sinkFd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  if (sinkFd < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (bind(sinkFd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
      getsockname(sinkFd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
    return false;
  sinkPort = ntohs(sa.sin_port);
  return true;
}

void keepOnLoopback() {
  if (strcmp(diagS.serverIP, "127.0.0.1") != 0 || diagS.serverPort != sinkPort) {
    diag_enableLog(0);
    diag_setServerIP("127.0.0.1");
    diag_setServerPort(sinkPort);
  }
  if (diagS.enabled && diagS.serverAddr.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) abort();
  char buf[2048];
  while (recv(sinkFd, buf, sizeof buf, 0) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    if (!openSink()) return 0;
    FILE *devnull = fopen("/dev/null", "w");
    if (devnull) dbgFILERedirect(devnull, 1);
    diag_init();
    diag_setServerIP("127.0.0.1");
    diag_setServerPort(sinkPort);
    cmdContextMenuSet(nullptr, fuzzmenu::top);
    fuzzmenu::tameMainMenu();
    if (!freopen("/dev/null", "w", stdout)) return 0;
    ready = true;
  }
  char *text = static_cast<char *>(malloc(size + 1));
  if (!text) return 0;
  memcpy(text, data, size);
  text[size] = '\0';
  char *save = nullptr;
  for (char *line = strtok_r(text, "\n", &save); line; line = strtok_r(nullptr, "\n", &save)) {
    diag_parseCmd(line);
    keepOnLoopback();
  }
  diag_enableLog(0);
  // Leave the shared context at the top for the next input.
  while (cmdReferenceContext.child) cmdContextDestroy(cmdReferenceContext.child);
  cmdReferenceContext.entered = 0;
  dbgAllModulesLevelSet(0);
  free(text);
  return 0;
}
