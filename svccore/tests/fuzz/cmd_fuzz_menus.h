// A menu tree for fuzzing: the standard items, the harmless items of the
// `dbg' menu (no `redirect', which writes files) and no `exit'; plus a
// submenu with every special item and a handler that nests commands.
// An item that opens no submenu falls back to the main menu, so the fuzz
// targets tame that too (tameMainMenu) before their first input: no input
// may end the process or point its log at a file.
#ifndef SVCCORE_TESTS_CMD_FUZZ_MENUS_H
#define SVCCORE_TESTS_CMD_FUZZ_MENUS_H

#include <stdlib.h>

#include "svccore.h"

namespace fuzzmenu {

inline void nest(cmdContext *ctx, char *arg) {
  // Run the rest of the line again one level down, at most a few times.
  static int depth = 0;
  if (depth >= 3 || !arg) return;
  char *copy = cmdLineDup(arg);
  if (!copy) return;
  ++depth;
  cmdMenu(ctx, copy);
  --depth;
  free(copy);
}

inline void echo(cmdContext *ctx, char *arg) {
  char word[16];
  cmdWordCopy(word, arg, sizeof word);
  cmdf(ctx, "%s|%d\n", word, cmdWordLen(arg));
}

inline void envUse(cmdContext *ctx, char *arg) {
  int key = cmdWordDigits(arg) ? atoi(arg) % 4 : 0;
  unsigned char *p = static_cast<unsigned char *>(cmdContextEnvGet(ctx, key, 8));
  if (p) ++p[0];
  if (cmdWordEq(cmdWordNext(arg), "drop")) cmdContextEnvDestroy(ctx, key);
}

inline const cmdMenuItem dbgSafe[] = {
    {"h", cmdHelpShort, nullptr, cmdHelpShortHelp},
    {"help", cmdHelpLong, nullptr, cmdHelpLongHelp},
    {"q", cmdQuit, nullptr, cmdQuitHelp},
    {"s", cmdDbgStatus, nullptr, cmdDbgHelpStatus},
    {"level", cmdDbgLevel, nullptr, cmdDbgHelpLevel},
    {"here", cmdDbgHere, nullptr, cmdDbgHelpHere},
    {nullptr, nullptr, nullptr, nullptr},
};

inline const cmdMenuItem special[] = {
    {"h", cmdHelpShort, nullptr, cmdHelpShortHelp},
    {"q", cmdQuit, nullptr, cmdQuitHelp},
    {".entry", echo, nullptr, nullptr},
    {".empty", echo, nullptr, nullptr},
    {".wildcard", echo, nullptr, nullptr},
    {"nest", nest, special, nullptr},
    {"env", envUse, nullptr, nullptr},
    {"nohandler", nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

inline const cmdMenuItem top[] = {
    {"h", cmdHelpShort, nullptr, cmdHelpShortHelp},
    {"help", cmdHelpLong, nullptr, cmdHelpLongHelp},
    {"q", cmdQuit, nullptr, cmdQuitHelp},
    {"dbg", cmdMenu, dbgSafe, cmdHelpDbgMenu},
    {"sp", cmdMenu, special, nullptr},
    {"nest", nest, top, nullptr},
    {"echo", echo, nullptr, nullptr},
    {"nomenu", cmdMenu, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

inline void notExit(cmdContext *ctx, char *arg) {
  cmdf(ctx, "exit refused while fuzzing (%d)\n", cmdWordLen(arg));
}

// Replaces every item of the main menu that ends the process or redirects
// the log (`exit', the full `dbg' menu) by a harmless stand-in.
inline void tameMainMenu() {
  cmdInit();
  for (cmdMenuItem *it = cmdMainMenu; it->name; ++it) {
    if (it->handler == cmdExit) it->handler = notExit;
    if (it->submenu == cmdDbgMenu) it->submenu = dbgSafe;
  }
}

}  // namespace fuzzmenu

#endif  // SVCCORE_TESTS_CMD_FUZZ_MENUS_H
