// Fuzz target: arbitrary bytes, cut into chunks, fed to line assembly of a
// root context as a shell session would.  The first byte picks the line
// buffer's size, every following byte pair (length, data...) makes a chunk.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "../cmd_fuzz_menus.h"
#include "svccore.h"

namespace {

// The harmless built-in menus (no `exit', no `dbg redirect') and the loop menu.
const cmdMenuItem fuzzMenu[] = {
    {"h", cmdHelpShort, nullptr, cmdHelpShortHelp},
    {"help", cmdHelpLong, nullptr, cmdHelpLongHelp},
    {"q", cmdQuit, nullptr, cmdQuitHelp},
    {"dbg", cmdMenu, fuzzmenu::dbgSafe, cmdHelpDbgMenu},
    {"evloop", cmdMenu, evloopMenu, evloopMenuHelp},
    {nullptr, nullptr, nullptr, nullptr},
};

FILE *sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!sink) {
    sink = fopen("/dev/null", "w");
    evloopInit();
    dbgFILERedirect(sink, 0);
    fuzzmenu::tameMainMenu();
  }
  if (size == 0) return 0;
  static char line[2048];
  int lineSize = 1 + data[0] * 8;  // 1 .. 2041 bytes
  cmdContext *root = cmdContextCreate(nullptr);
  if (!root) return 0;
  cmdContextOutFileSet(root, sink);
  cmdContextMenuSet(root, fuzzMenu);
  cmdContextAutoPromptSet(root, 1);
  int pos = 0;
  size_t i = 1;
  while (i < size && !root->quit) {
    size_t n = data[i++];
    if (n > size - i) n = size - i;
    cmdInputAdd(root, line, &pos, lineSize, (const char *)data + i, (int)n);
    if (pos < 0 || pos >= lineSize) __builtin_trap();
    i += n;
  }
  cmdContextDestroy(root);
  dbgAllModulesLevelSet(DBG_ERR);  // `dbg level all dump' must not linger
  return 0;
}
