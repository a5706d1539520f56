// airprobed: the points where tests and benchmarks replace what the daemon
// uses of the system (allocation, uptime, the driver, fixed paths and the
// uci time limit). Each holds the daemon's own choice by default
// (seams.cc).
#ifndef AIRPROBED_SEAMS_H
#define AIRPROBED_SEAMS_H

#include <stddef.h>
#include <sys/sysinfo.h>

#include "driver.h"
#include "scheduler.h"

// Zeroing allocator of the timer record and of table entries (calloc).
extern void *(*ap_calloc)(size_t n, size_t size);
// Zeroing allocator of the table's BSSID index (calloc); when it fails the
// table is searched by walking the list.
extern void *(*ap_index_calloc)(size_t n, size_t size);
// Uptime source (sysinfo(2)).
extern int (*ap_sysinfo)(struct sysinfo *info);
// Temporary file of the list (AP_TMP_LIST_PATH).
extern const char *ap_tmp_list_path;
// The driver operations (rfscan_default_ops).
extern const struct rfscan_ops *rfscan_ops_handler;
// Flag files tested before each trigger, in this order.
extern const char *ap_flag_files[AP_FLAG_FILE_COUNT];
// Time limit of one uci query in force, ms (UCI_TIME_LIMIT_MS).
extern int ap_uci_time_limit_ms;

#endif
