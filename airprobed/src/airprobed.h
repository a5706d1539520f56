// airprobed: neighbour-AP scan daemon. Shared declarations of its modules:
// start-up and configuration (main.cc, conf.cc, debug.cc), the scan
// scheduler (scheduler.cc), the driver access (driver.cc) and the neighbour
// table with the list file (table.cc).
#ifndef AIRPROBED_AIRPROBED_H
#define AIRPROBED_AIRPROBED_H

#include <signal.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/sysinfo.h>
#include <sys/time.h>
#include <sys/types.h>

// libubox declares its C functions without C++ linkage guards.
extern "C" {
#include <libubox/uloop.h>
}

// ---------------------------------------------------------------------------
// Parameters and debug output

#define AP_PATH_MAX 512

struct params {
  int scan_interval;     // s from the end of one cycle to the start of the next
  int keep_data_time;    // s an entry survives without being heard again
  int monitor_interval;  // s between switch checks while nothing is scanned
  char list_path[AP_PATH_MAX];
  char conf_file[AP_PATH_MAX];
};

extern struct params params;

// The timer record; callbacks reach it from the timeout they receive.
struct scan_action_ctx {
  struct params *params;
  struct uloop_timeout timer;
};

extern struct scan_action_ctx *scan_action_param;

extern unsigned int debug_level;

// Printed when `level` is 0 or shares a bit with debug_level; the line goes
// to stderr as "<tag>(<line>): " followed by the formatted message.
void debug_print(unsigned int level, const char *tag, unsigned int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
void set_debug_level(unsigned int level);

#define DBG_ERR 1u
#define DBG_TRACE 2u
#define DBG_CONF 8u
#define DBG_DUMP 10u

// Prints with the given tag and the line of the call.
#define DPRINT(level, tag, ...) debug_print((level), (tag), __LINE__, __VA_ARGS__)

// Returns 1 when the file was read to its end, 0 when it could not be opened.
int read_conf_file(const char *path, struct params *p);
// One configuration line (changed in place), and a whole stream of them.
void conf_parse_line(char *line, struct params *p);
void read_conf_stream(FILE *f, struct params *p);

// Command line. Returns 0 and fills *conf_path (points into argv) and
// *debug on success, -1 on a usage error (the caller prints the usage text).
int parse_args(int argc, char **argv, const char **conf_path, unsigned long *debug);
void print_usage(void);

// Full daemon entry, separated from main() for tests.
int airprobed_main(int argc, char **argv);
// Zeroing allocator of the timer record and of table entries; tests
// replace it to make allocations fail.
extern void *(*ap_calloc)(size_t n, size_t size);

// ---------------------------------------------------------------------------
// Scan records and the neighbour table

#define RFSCAN_MAX_RECORDS 2000

struct rfscan_inf {
  int32_t mode;
  int32_t radio;
  int16_t signal_value;
  int16_t quality;
  int16_t quality_max;
  int32_t encryption;
  int64_t detect_time;
  char mac[18];
  char ssid[33];
  uint8_t channel;
  uint16_t bcn_interval;
  int32_t phy_mode;
  int32_t last_bcn;
};

struct rfscan_node {
  int32_t mode;
  int32_t radio;
  int16_t signal_value;
  int16_t quality;
  int16_t quality_max;
  int32_t encryption;
  int64_t detect_time;
  char mac[18];
  char ssid[33];
  uint8_t channel;
  uint8_t bcn_interval;  // low 8 bits of the record's value
  int32_t phy_mode;
  int32_t last_bcn;
  struct rfscan_node *next;
};

extern struct rfscan_node *rfscan_infs;
extern int information_nums;

// Uptime source of the daemon (sysinfo(2)); replaceable by tests.
extern int (*ap_sysinfo)(struct sysinfo *info);

struct rfscan_node *getNewNode(struct rfscan_inf rec);
// Merges one fetch of n >= 1 records into the table and ages it.
void update_data(const struct rfscan_inf *new_rfscan_infs, int n, int keep_data_time);
void displayList(const struct rfscan_node *head);
// Writes the list file; 1 after writing (also when the rename failed), 0
// when the temporary file could not be created.
int output_format_data(const struct rfscan_node *head, const char *path);
// Frees every entry (tests and shutdown).
void free_table(void);

#define AP_TMP_LIST_PATH "/tmp/tmp_neighbor_ap_list"
// Mode of the list file: readable by every firmware component.
#define AP_LIST_FILE_MODE 0644
// Temporary file path used by output_format_data; tests may point it
// elsewhere.
extern const char *ap_tmp_list_path;

// ---------------------------------------------------------------------------
// Driver access

struct rfscan_ops {
  int (*set_scan)(int radio);
  int (*get_scan_result)(int radio, struct rfscan_inf *records);
  int (*get_scan_inf)(int *flags);
};

extern const struct rfscan_ops *rfscan_ops_handler;
extern const struct rfscan_ops rfscan_default_ops;

int api_set_scan(int radio);
int ap_scanning(int skfd, const char *ifname);
int api_get_scan_result(int radio, struct rfscan_inf *records);
int list_scan(int radio, struct rfscan_inf *records);
int api_get_scan_inf(int *flags);

// Reads the output of "uci show wireless.wifiN" from `f` into the carried
// radio/disabled/status values (see driver.cc).
struct uci_state {
  int radio;
  int disabled;
  int status;
};
void uci_parse_line(char *line, struct uci_state *st);
// The whole answer of one query (len bytes), line by line as a 512-byte
// line buffer reads it.
void uci_parse_answer(const char *answer, size_t len, struct uci_state *st);
// Applies the parsed values of one radio to flags[3].
void uci_apply(const struct uci_state *st, int *flags);

// Limits of one "uci show" query: the answer of a radio section is a few
// hundred bytes; a longer one, or a uci that does not finish in time, is
// killed and the query fails (api_get_scan_inf returns -1).
#define UCI_ANSWER_MAX 4096     // bytes, including the terminating NUL
#define UCI_TIME_LIMIT_MS 5000  // ms from start to exit
#define UCI_REAP_POLL_MS 10     // ms between checks for the child's exit
// The time limit in force; tests shorten it.
extern int ap_uci_time_limit_ms;

// Conversions of a scan entry (exposed for tests).
#define SCAN_ENTRY_FIXED 88
#define SCAN_REPLY_MAX 65535
#define RFSCAN_IOCTL_CMD 0x89F9

// Returns the channel (low 8 bits), or -1 for a channel error.
int freq_to_channel(unsigned int freq_mhz);
int16_t rssi_to_quality(uint8_t rssi);
int32_t opmode_to_mode(uint8_t opmode);
// Builds the SSID text into out[33] from `len` raw bytes (len bytes readable).
void ssid_to_text(const uint8_t *ssid, unsigned int len, char out[33]);
int32_t derive_encryption(uint32_t enc_code, uint16_t capinfo);
int64_t compute_detect_time(uint32_t uptime, uint32_t age_ms);

// Walks a scan-results reply of `len` bytes and converts its entries for
// `radio` into records[] (room for 2000). Returns the number of records or
// -1 (reply too short, channel error).
int walk_scan_reply(const uint8_t *reply, size_t len, int radio, struct rfscan_inf *records);

// ---------------------------------------------------------------------------
// Scheduler

extern int scan_index;
extern int scan_flag[3];
extern int recv_retries;

void send_action(struct uloop_timeout *t);
void recv_action(struct uloop_timeout *t);

// Flag files tested before each trigger, in this order; tests may replace
// the paths.
extern const char *ap_flag_files[3];

#endif
