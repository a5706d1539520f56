// airprobed: the debug print every module writes through, and its levels.
#ifndef AIRPROBED_DEBUG_H
#define AIRPROBED_DEBUG_H

/*
 * debug_level - the mask of the levels that print; 0 at start, set only by
 * set_debug_level().
 */
extern unsigned int debug_level;

/**
 * debug_print() - print one debug message when its level is enabled
 * @level: 0 (always printed) or a mask of DBG_* bits
 * @tag: name of the routine that prints
 * @line: source line of the call
 * @fmt: printf format of the message, followed by its arguments
 *
 * Printed when @level is 0 or shares a bit with debug_level; the line goes
 * to stderr as "<tag>(<line>): " followed by the formatted message.
 */
void debug_print(unsigned int level, const char *tag, unsigned int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

/**
 * set_debug_level() - report and store a new debug mask
 * @level: the new mask
 */
void set_debug_level(unsigned int level);

#define DBG_ERR 1u
#define DBG_TRACE 2u
#define DBG_CONF 8u
#define DBG_DUMP 10u

/**
 * debug_enabled() - whether a message of @level would print
 * @level: 0 or a mask of DBG_* bits
 */
static inline bool debug_enabled(unsigned int level) {
  return level == 0 || (level & debug_level) != 0;
}

// Prints with the given tag and the line of the call. The level is checked
// before the call, so a message that does not print costs no call and its
// arguments are not evaluated.
#define DPRINT(level, tag, ...)                                                   \
  do {                                                                            \
    if (debug_enabled(level)) debug_print((level), (tag), __LINE__, __VA_ARGS__); \
  } while (0)

#endif
