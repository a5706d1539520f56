// Built-in commands: `exit' of the main menu and the `dbg' menu that
// controls debug logging.
#include <stdlib.h>
#include <string.h>

#include "svccore/cmd.h"

#include "dbg/dbg_check.h"

// Implements the `exit' command and the commands of the `dbg' menu, together with their help
// texts. Each help array ends in a null pointer, and its first line doubles as the short help.
// cmdDbgMenu ties a command word to its handler and help; a handler receives the context created
// for that command and the rest of the line, and picks words from it with cmdWordFirst and
// cmdWordNext. Answers to the operator go through the context, while log messages go to the module
// held in cmdS.
const char *const cmdExitHelp[] = {"exit [<status>] -- terminate server",
                                   "Default exit status is 0", nullptr};
const char *const cmdHelpDbgMenu[] = {"dbg -- debug printing control menu", nullptr};
const char *const cmdDbgHelpStatus[] = {"s -- print dbg status",
                                        "This includes level for all known modules", nullptr};
const char *const cmdDbgHelpLevel[] = {
    "level [{<module>|all} [[=] {err|info|debug|dump}] -- print/change module debug level",
    "Using `all' instead of module name will modify level of all current",
    "and future modules.",
    "Instead of one of the named levels, a numeric level value may be used.",
    "The named levels are, in increasing order of verbosity: ",
    "    err -- important internal errors (not generally, external errors)",
    "    info -- important occasional events and external errors",
    "    debug -- messages useful for debugging particular module",
    "    dump -- even greater verbosity, e.g. packet dumps",
    nullptr};
const char *const cmdDbgHelpHere[] = {"here [-off] -- copy debug messages to current shell context",
                                      "With `-off' undoes the redirection", nullptr};
const char *const cmdDbgHelpRedirect[] = {
    "redirect {[-a] <path>} | -off -- redirect dbg messages to file",
    "Options: ", "   -a -- append to file instead of overwriting. ",
    "   -off -- disable redirection, return to stdout. ", nullptr};

// The entry with a null name ends the menu; lookups walk until they meet it, so new commands go
// above it.
const cmdMenuItem cmdDbgMenu[] = {
    {"h", cmdHelpShort, nullptr, cmdHelpShortHelp},
    {"help", cmdHelpLong, nullptr, cmdHelpLongHelp},
    {"q", cmdQuit, nullptr, cmdQuitHelp},
    {"s", cmdDbgStatus, nullptr, cmdDbgHelpStatus},
    {"level", cmdDbgLevel, nullptr, cmdDbgHelpLevel},
    {"here", cmdDbgHere, nullptr, cmdDbgHelpHere},
    {"redirect", cmdDbgRedirect, nullptr, cmdDbgHelpRedirect},
    {nullptr, nullptr, nullptr, nullptr},
};

namespace {

// cmdS.mod is set by cmdInit, so it is run here if no one has done so yet.
dbgModule *cmdModule() {
  if (!cmdS.initialised) cmdInit();
  return cmdS.mod;
}

}  // namespace

void cmdExit(cmdContext *ctx, char *arg) {
  long status = arg ? atol(arg) : 0;
  cmdf(ctx, "Exit server!\n");
  DBGF(cmdModule(), DBG_INFO, "Exit server!");
  exit(static_cast<int>(status));
}

void cmdDbgStatus(cmdContext *ctx, char * /*arg*/) {
  dbgStatusPrint(cmdContextOutFileGet(ctx));
}

void cmdDbgLevel(cmdContext *ctx, char *arg) {
  FILE *out = cmdContextOutFileGet(ctx);
  char *w = cmdWordFirst(arg);
  if (!cmdIsWord(w)) {
    dbgLevelsPrint(out, nullptr);
    return;
  }
  // w points into the rest of the line, setting included, so the module name is copied out on its
  // own. It is used to print the level before and after the change.
  char *name = cmdWordDup(w);
  if (!name) {
    cmdf(ctx, "Malloc Failed for command.\n");
    return;
  }
  dbgLevelsPrint(out, name);
  char *setting = cmdLineDup(w);
  if (!setting || dbgModuleLevelFromBuf(setting) != 0) cmdf(ctx, "Error parsing command.\n");
  free(setting);
  dbgLevelsPrint(out, name);
  free(name);
}

void cmdDbgHere(cmdContext *ctx, char *arg) {
  int off = 0;
  for (char *w = cmdWordFirst(arg); cmdIsWord(w); w = cmdWordNext(w)) {
    if (!cmdWordEq(w, "-off")) {
      cmdf(ctx, "Invalid option");
      return;
    }
    off = 1;
  }
  if (cmdDebugHere(ctx, !off) != 0) {
    cmdf(ctx, "Command failed\n");
    return;
  }
  if (!off) DBGF(cmdModule(), DBG_INFO, "Forking debug messages to shell");
}

void cmdDbgRedirect(cmdContext *ctx, char *arg) {
  int append = 0;
  char *w = cmdWordFirst(arg);
  while (w && *w == '-') {
    if (cmdWordEq(w, "-a")) {
      append = 1;
      w = cmdWordNext(w);
    } else if (cmdWordEq(w, "-off")) {
      DBGF(cmdModule(), DBG_INFO, "Cancelling message redirection...");
      dbgFileRedirectCancel();
      DBGF(cmdModule(), DBG_INFO, "Cancelled message redirection.");
      return;
    } else {
      cmdf(ctx, "Invalid option for `dbg redirect'");
      return;
    }
  }
  if (!cmdIsWord(w)) {
    cmdf(ctx, "Need a filepath to redirect to\n");
    return;
  }
  char *path = cmdWordDup(w);
  if (!path) return;
  if (cmdIsWord(cmdWordNext(w))) {
    cmdf(ctx, "Too many args\n");
    free(path);
    return;
  }
  if (dbgFileRedirect(path, append) != 0) cmdf(ctx, "File open failure!\n");
  free(path);
}
