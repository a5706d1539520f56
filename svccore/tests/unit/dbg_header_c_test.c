/* The public header compiles as C and declares usable C objects. */
#include "svccore.h"

int dbg_header_c_check(void);

static void handler(cmdContext *ctx, char *arg) {
  (void)arg;
  cmdf(ctx, "%s", "x");
}

int dbg_header_c_check(void) {
  static const cmdMenuItem item = {"ctest", handler, NULL, NULL};
  dbgModule *m = dbgModuleFind("ctest");
  Dbgf(m, DBG_DUMP, "suppressed %d", 1);
  diag_write("", 0);
  return cmdMainMenuAdd(&item) + (dbgS.initialised ? 0 : 1) + cmdIsWord(cmdWordFirst(" a"));
}
