// Fuzz target: level settings lists and level words as they arrive from
// the environment, shell commands and remote commands.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "svccore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool once = false;
  if (!once) {
    once = true;
    dbgInit();
    FILE *devnull = fopen("/dev/null", "w");
    if (devnull) dbgFILERedirect(devnull, 1);
  }
  char *text = static_cast<char *>(malloc(size + 1));
  if (!text) return 0;
  memcpy(text, data, size);
  text[size] = '\0';

  int level = 0;
  if (dbgLevelFromString(text, &level) == 0 && dbgLevelToString(level)) {
    int again = 0;
    if (dbgLevelFromString(dbgLevelToString(level), &again) != 0 || again != level) abort();
  }
  int failed = dbgModuleLevelsFromString(text);
  if (failed < -1) abort();
  char *one = strdup(text);
  if (one) {
    int rc = dbgModuleLevelFromBuf(one);
    if (rc != 0 && rc != 1) abort();
    free(one);
  }
  // Keep the facility cheap for the following inputs.
  dbgAllModulesLevelSet(0);
  free(text);
  return 0;
}
