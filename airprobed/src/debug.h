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

/**
 * debug_print_tag() - debug_print() with the tag given by its number
 * @level: 0 (always printed) or a mask of DBG_* bits
 * @tag: one of the DTAG_* numbers; its name is printed
 * @line: source line of the call
 * @fmt: printf format of the message, followed by its arguments
 *
 * What DPRINT calls: a small number at each call site instead of the
 * address of the tag's text.
 */
void debug_print_tag(unsigned int level, unsigned int tag, unsigned int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

// The routines that print debug lines: DPRINT(level, <name>, ...) prints
// the tag <name> and passes its number DTAG_<name>.
// clang-format off
#define AP_DEBUG_TAGS(X) \
  X(ap_scanning) X(api_get_scan_inf) X(api_get_scan_result) X(api_set_scan) \
  X(countList) X(delete_over_time_List) X(displayList) X(do80211priv) \
  X(getNewNode) X(list_scan) X(main) X(output_format_data) X(read_conf_file) \
  X(recv_action) X(rfscan_ioctl) X(send_action) X(set_debug_level) \
  X(time_diff) X(update_ap_info) X(update_data)
// clang-format on

enum debug_tag {
#define AP_DEBUG_TAG_NUMBER(name) DTAG_##name,
  AP_DEBUG_TAGS(AP_DEBUG_TAG_NUMBER)
#undef AP_DEBUG_TAG_NUMBER
};

#define DBG_ERR 1u
#define DBG_TRACE 2u
#define DBG_CONF 8u
#define DBG_DUMP 10u

/**
 * DEBUG_ENABLED() - whether a message of @level would print
 * @level: 0 or a mask of DBG_* bits
 *
 * For the few places that would otherwise prepare a message's arguments
 * for nothing; DPRINT leaves the check to debug_print_tag().
 */
#define DEBUG_ENABLED(level) ((level) == 0 || ((level)&debug_level) != 0)

// Prints with the tag <name> (one of AP_DEBUG_TAGS) and the line of the
// call. The level is checked in debug_print_tag(), once, rather than at
// every call site.
#define DPRINT(level, name, ...) debug_print_tag((level), DTAG_##name, __LINE__, __VA_ARGS__)

#endif
