/*
 * consumer.c - a daemon outside this tree built against the installed
 * libsvccore: a timer writes a line into a pipe, the event loop hands the
 * readable end to a callback, the callback runs the line as a command of a
 * menu of its own and ends the loop. The command's output and a log line
 * go to standard output, so a run can be compared with what it must print.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <svccore.h>

static int pipeFds[2];
static evloopTimeout kick;
static evloopReady lineReady;
static cmdContext *root;
static dbgModule *mod;

static void greetHandler(cmdContext *ctx, char *arg) {
  char *escaped = cmdDupEscapeC(cmdIsWord(arg) ? arg : "nobody");

  cmdf(ctx, "hello, %s\n", escaped);
  free(escaped);
}

static const char *const greetHelp[] = {"greet <name> -- say hello", NULL};
static const cmdMenuItem menu[] = {
    {"greet", greetHandler, NULL, greetHelp},
    {NULL, NULL, NULL, NULL},
};

static void kickFired(void *cookie) {
  static const char line[] = "greet tab\there\n";

  (void)cookie;
  if (write(pipeFds[1], line, sizeof(line) - 1) != (ssize_t)(sizeof(line) - 1)) perror("write");
}

static void lineArrived(void *cookie) {
  char buf[64];
  ssize_t n = read(pipeFds[0], buf, sizeof(buf) - 1);

  (void)cookie;
  if (n <= 0) {
    evloopAbort();
    return;
  }
  buf[n] = '\0';
  buf[strcspn(buf, "\n")] = '\0';
  cmdMenu(root, buf);
  Dbgf(mod, DBG_INFO, "ran `%s'", buf);
  evloopReadyUnregister(&lineReady);
  evloopAbort();
}

int main(void) {
  dbgInit();
  dbgFILERedirect(stdout, 0);
  mod = dbgModuleFind("consumer");
  dbgModuleLevelSet(mod, DBG_INFO);
  root = cmdContextCreate(NULL);
  cmdContextMenuSet(root, menu);
  cmdContextOutFileSet(root, stdout);
  if (pipe(pipeFds) != 0) {
    perror("pipe");
    return 1;
  }
  evloopTimeoutCreate(&kick, "kick", kickFired, NULL);
  evloopTimeoutRegister(&kick, 0, 20000);
  evloopReadReadyCreate(&lineReady, "line", pipeFds[0], lineArrived, NULL);
  evloopReadyRegister(&lineReady);
  evloopRun();
  cmdContextDestroy(root);
  fflush(stdout);
  return 0;
}
