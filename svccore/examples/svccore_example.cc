// Example daemon built on libsvccore: logging, the command shells on
// 127.0.0.1, a command of its own and a periodic timer, all served by the
// event loop.
//
//   svccore-example [PERIOD_MS]      (default 1000)
//
// Connect with e.g. `socat - TCP:127.0.0.1:9999` (port from CSH_PORT) and
// type `h`, `demo`, `dbg`, `q`; `diag DiagServerIP 127.0.0.1` and
// `diag DiagEnable 1` copy the log to a diagnostic server on UDP port 5555.
#include <stdlib.h>
#include <time.h>

#include "svccore.h"

static dbgModule *exampleMod;
static evloopTimeout tickTimer;
static unsigned periodMs = 1000;
static unsigned ticks;
static unsigned lateMaxMs;
static int64_t lastFireMs;

static int64_t monotonicMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Fires every periodMs; keeps count and notes how late each firing was.
static void tick(void *cookie) {
  (void)cookie;
  int64_t now = monotonicMs();
  if (lastFireMs) {
    int64_t late = now - lastFireMs - periodMs;
    if (late > (int64_t)lateMaxMs) lateMaxMs = (unsigned)late;
  }
  lastFireMs = now;
  ticks++;
  Dbgf(exampleMod, DBG_INFO, "tick %u", ticks);
  evloopTimeoutRegister(&tickTimer, periodMs / 1000, (periodMs % 1000) * 1000);
}

static const char *const demoHelp[] = {
    "demo [reset] -- show the example timer's figures",
    "With `reset' the tick count and the worst lateness start again from 0.", nullptr};

static void demoHandler(cmdContext *ctx, char *arg) {
  if (cmdWordEq(arg, "reset")) {
    ticks = 0;
    lateMaxMs = 0;
  }
  cmdf(ctx, "ticks %u period %u ms late-max %u ms\n", ticks, periodMs, lateMaxMs);
}

static const cmdMenuItem demoItem = {"demo", demoHandler, nullptr, demoHelp};

// A daemon receives the remote diagnostic commands from wherever it likes;
// this one takes them from its command shell.
static const char *const diagHelp[] = {
    "diag <command> -- run a remote diagnostic command",
    "DiagServerIP <a.b.c.d>, DiagServerPort <port>, DiagEnable 0|1; while the",
    "log is on, also shell commands, whose output goes to the server too.", nullptr};

static void diagHandler(cmdContext *ctx, char *arg) {
  if (!cmdIsWord(arg)) {
    cmdf(ctx, "usage: %s\n", diagHelp[0]);
    return;
  }
  diag_parseCmd(arg);
  cmdf(ctx, "remote log %s, server %s port %d\n", diagS.enabled ? "on" : "off", diagS.serverIP,
       diagS.serverPort);
}

static const cmdMenuItem diagItem = {"diag", diagHandler, nullptr, diagHelp};

int main(int argc, char **argv) {
  if (argc > 1) {
    long v = strtol(argv[1], nullptr, 10);
    if (v > 0 && v <= 3600000) periodMs = (unsigned)v;
  }
  dbgInitArgs args = {"svcex", nullptr};
  dbgInit1(&args);
  exampleMod = dbgModuleFind("example");
  cshInit(0);
  cmdMainMenuAdd(&demoItem);
  cmdMainMenuAdd(&diagItem);
  evloopTimeoutCreate(&tickTimer, "example-tick", tick, nullptr);
  evloopTimeoutRegister(&tickTimer, periodMs / 1000, (periodMs % 1000) * 1000);
  Dbgf(exampleMod, DBG_INFO, "example daemon running, tick every %u ms", periodMs);
  evloopRun();
  return 0;
}
