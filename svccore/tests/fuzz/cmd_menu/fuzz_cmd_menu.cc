// Fuzz target: command lines dispatched through a menu tree, one line per
// input line, in one session.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "../cmd_fuzz_menus.h"
#include "svccore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static FILE *devnull = nullptr;
  if (!devnull) {
    devnull = fopen("/dev/null", "w");
    if (!devnull) return 0;
    dbgFILERedirect(devnull, 0);
    fuzzmenu::tameMainMenu();
  }
  cmdContext *root = cmdContextCreate(nullptr);
  if (!root) return 0;
  cmdContextOutFileSet(root, devnull);
  cmdContextMenuSet(root, fuzzmenu::top);
  char *text = static_cast<char *>(malloc(size + 1));
  if (!text) {
    cmdContextDestroy(root);
    return 0;
  }
  memcpy(text, data, size);
  text[size] = '\0';
  char *save = nullptr;
  for (char *line = strtok_r(text, "\n", &save); line && !root->quit;
       line = strtok_r(nullptr, "\n", &save)) {
    cmdMenu(root, line);
    // Only one chain of contexts hangs below the root.
    for (cmdContext *c = root; c->child; c = c->child) {
      if (c->child->parent != c) abort();
    }
  }
  cmdContextDestroy(root);
  dbgAllModulesLevelSet(0);
  if (dbgS.out.next != &dbgS.out) abort();  // the session's fork went with it
  free(text);
  return 0;
}
