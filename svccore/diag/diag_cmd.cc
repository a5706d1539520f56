// Short text commands that steer the remote diagnostic log and, while it
// is on, run ordinary commands whose output travels back to the server.
#include <stdlib.h>
#include <string.h>

#include "svccore/cmd.h"

#include "dbg/dbg_check.h"
#include "svccore/diag.h"

namespace {

constexpr size_t kJoinSize = 50;

// Tokens are separated by spaces; tabs, carriage returns and newlines
// count as spaces too, so that a command sent with a trailing line end
// (as "echo ... | nc -u" does) still parses.
constexpr const char kSeparators[] = " \t\r\n";

bool startsWith(const char *tok, const char *kw) {
  return strncmp(tok, kw, strlen(kw)) == 0;
}

// Appends each remaining token followed by one space, cut at 49 chars.
void joinTokens(char *out, const char *first, char **save) {
  size_t len = 0;
  out[0] = '\0';
  for (const char *t = first; t; t = strtok_r(nullptr, kSeparators, save)) {
    for (const char *p = t; *p && len < kJoinSize - 1; ++p) out[len++] = *p;
    if (len < kJoinSize - 1) out[len++] = ' ';
    out[len] = '\0';
  }
}

}  // namespace

void diag_parseCmd(char *cmd) {
  if (!cmd) return;
  DBGF(diagS.mod ? diagS.mod : dbgModuleFind("diag"), DBG_DEBUG, "%s: Command: %s", "diag_parseCmd",
       cmd);
  char *save = nullptr;
  char *tok = strtok_r(cmd, kSeparators, &save);
  if (!tok) return;
  if (startsWith(tok, "DiagServerIP")) {
    char *v = strtok_r(nullptr, kSeparators, &save);
    if (v) diag_setServerIP(v);
    return;
  }
  if (startsWith(tok, "DiagServerPort")) {
    char *v = strtok_r(nullptr, kSeparators, &save);
    if (v) diag_setServerPort(atoi(v));
    return;
  }
  if (startsWith(tok, "DiagEnable")) {
    char *v = strtok_r(nullptr, kSeparators, &save);
    if (v) diag_enableLog(atoi(v));
    return;
  }
  if (!diagS.enabled) return;
  char buf[kJoinSize];
  if (startsWith(tok, "dbg")) {
    char *sub = strtok_r(nullptr, kSeparators, &save);
    if (!sub || !startsWith(sub, "level")) return;
    joinTokens(buf, strtok_r(nullptr, kSeparators, &save), &save);
    dbgModuleLevelFromBuf(buf);
    return;
  }
  joinTokens(buf, tok, &save);
  cmdMenuDiag(buf);
}

void dbgParseCmdFromBuffer(char *cmd) {
  diag_parseCmd(cmd);
}
