// Debug output of the daemon: a bit mask selects which levels print.
#include "debug.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

unsigned int debug_level = 0;

namespace {

// The names of the tags in the order of their numbers, each ended by a NUL.
const char kTagNames[] =
#define AP_DEBUG_TAG_NAME(name) #name "\0"
    AP_DEBUG_TAGS(AP_DEBUG_TAG_NAME)
#undef AP_DEBUG_TAG_NAME
    ;

void debug_vprint(const char *tag, unsigned int line, const char *fmt, va_list ap) {
  fprintf(stderr, "%s(%u): ", tag, line);
  vfprintf(stderr, fmt, ap);
}

}  // namespace

void debug_print(unsigned int level, const char *tag, unsigned int line, const char *fmt, ...) {
  // Level 0 always prints; any other level when it shares a bit with the
  // mask (level 10 thus prints for bit 1 or bit 3).
  if (!DEBUG_ENABLED(level)) return;
  va_list ap;
  va_start(ap, fmt);
  debug_vprint(tag, line, fmt, ap);
  va_end(ap);
}

void debug_print_tag(unsigned int level, unsigned int tag, unsigned int line, const char *fmt,
                     ...) {
  if (!DEBUG_ENABLED(level)) return;
  const char *name = kTagNames;
  for (unsigned int i = 0; i < tag; i++) name += strlen(name) + 1;
  va_list ap;
  va_start(ap, fmt);
  debug_vprint(name, line, fmt, ap);
  va_end(ap);
}

void set_debug_level(unsigned int level) {
  DPRINT(0, set_debug_level, "set debug to 0x%02x\n", level);
  debug_level = level;
}
