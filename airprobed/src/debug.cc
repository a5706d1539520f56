// Debug output of the daemon: a bit mask selects which levels print.
#include "debug.h"

#include <stdarg.h>
#include <stdio.h>

unsigned int debug_level = 0;

void debug_print(unsigned int level, const char *tag, unsigned int line, const char *fmt, ...) {
  // Level 0 always prints; any other level when it shares a bit with the
  // mask (level 10 thus prints for bit 1 or bit 3).
  if (!debug_enabled(level)) return;
  fprintf(stderr, "%s(%u): ", tag, line);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
}

void set_debug_level(unsigned int level) {
  DPRINT(0, "set_debug_level", "set debug to 0x%02x\n", level);
  debug_level = level;
}
