// The defaults of the replaceable points (seams.h).
#include "seams.h"

#include <stdlib.h>

#include "table.h"

void *(*ap_calloc)(size_t n, size_t size) = calloc;
void *(*ap_index_calloc)(size_t n, size_t size) = calloc;
int (*ap_sysinfo)(struct sysinfo *info) = sysinfo;
const char *ap_tmp_list_path = AP_TMP_LIST_PATH;
const struct rfscan_ops *rfscan_ops_handler = &rfscan_default_ops;
const char *ap_flag_files[AP_FLAG_FILE_COUNT] = {
    "/tmp/cwm_network_restarting",
    "/tmp/gui_network_restarting",
    "/tmp/radio_setting",
};
int ap_uci_time_limit_ms = UCI_TIME_LIMIT_MS;
