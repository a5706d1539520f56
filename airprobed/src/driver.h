// airprobed: access to the Wi-Fi driver and to the radio switches: the
// scan-entry decoder (scan_decode.cc), the driver requests
// (driver_requests.cc) and the timed uci query (uci_query.cc).
#ifndef AIRPROBED_DRIVER_H
#define AIRPROBED_DRIVER_H

#include <stddef.h>
#include <stdint.h>

#include "table.h"

// Radios 0 to AP_RADIO_COUNT - 1, each scanned on its first VAP "ath<N>".
#define AP_RADIO_COUNT 3

/**
 * struct rfscan_ops - the three driver operations the scheduler calls
 * @set_scan: trigger a scan on a radio; 1 when triggered, 0 without a socket
 * @get_scan_result: fetch a radio's results into records (a zero area); their
 *	number, or 0. It leaves every record beyond those it returns zero.
 * @get_scan_inf: refresh the radio switches flags[AP_RADIO_COUNT]; 0, or -1
 */
struct rfscan_ops {
  int (*set_scan)(int radio);
  int (*get_scan_result)(int radio, struct rfscan_inf *records);
  int (*get_scan_inf)(int *flags);
};

extern const struct rfscan_ops rfscan_default_ops;

// --- Driver requests -----------------------------------------------------

/**
 * api_set_scan() - ask the driver of @radio to scan
 * @radio: 0 to AP_RADIO_COUNT - 1
 *
 * Return: 1 when the request went out (also when the driver refused it), 0
 * when no socket could be opened.
 */
int api_set_scan(int radio);

/**
 * ap_scanning() - the Wireless Extensions scan request on @ifname
 * @skfd: a wireless-tools socket
 * @ifname: the interface
 *
 * Return: 0 when the scan was started or refused with EPERM, -1 otherwise.
 */
int ap_scanning(int skfd, const char *ifname);

/**
 * api_get_scan_result() - fetch and convert the scan results of @radio
 * @radio: 0 to AP_RADIO_COUNT - 1
 * @records: room for RFSCAN_MAX_RECORDS records
 *
 * Return: the number of records, 0 on any failure.
 */
int api_get_scan_result(int radio, struct rfscan_inf *records);

/**
 * list_scan() - the private scan-results request of @radio, decoded
 * @radio: 0 to AP_RADIO_COUNT - 1
 * @records: room for RFSCAN_MAX_RECORDS records
 *
 * Return: the number of records, or -1.
 */
int list_scan(int radio, struct rfscan_inf *records);

#define SCAN_REPLY_MAX 65535     // bytes of the reply buffer
#define RFSCAN_IOCTL_CMD 0x89F9  // the private scan-results request

// --- Scan-entry decoder --------------------------------------------------

#define SCAN_ENTRY_FIXED 88  // bytes of an entry's fixed part

// Conversions of a scan entry's fields.
// freq_to_channel() - the channel (low 8 bits), or -1 for a channel error.
int freq_to_channel(unsigned int freq_mhz);
int16_t rssi_to_quality(uint8_t rssi);
int32_t opmode_to_mode(uint8_t opmode);
// ssid_to_text() - the SSID text into out[33] from @len raw bytes (@len
// bytes readable).
void ssid_to_text(const uint8_t *ssid, unsigned int len, char out[33]);
int32_t derive_encryption(uint32_t enc_code, uint16_t capinfo);
int64_t compute_detect_time(uint32_t uptime, uint32_t age_ms);

/**
 * walk_scan_reply() - decode a scan-results reply
 * @reply: the reply bytes
 * @len: their number
 * @radio: the radio they came from
 * @records: room for RFSCAN_MAX_RECORDS records
 *
 * Return: the number of records written, or -1 (reply too short, channel
 * error; the records written before the error are cleared again).
 */
int walk_scan_reply(const uint8_t *reply, size_t len, int radio, struct rfscan_inf *records);

// --- Radio switches from uci ---------------------------------------------

/**
 * struct uci_state - values carried from line to line and radio to radio
 * @radio: radio number of the last matching line
 * @disabled: last "disabled" value
 * @status: last "rfscan_status" value
 */
struct uci_state {
  int radio;
  int disabled;
  int status;
};

/**
 * uci_parse_line() - apply one line of "uci show wireless.wifiN" to @st
 * @line: the line, changed in place
 * @st: the carried values
 */
void uci_parse_line(char *line, struct uci_state *st);

/**
 * uci_parse_answer() - apply a whole answer, split as a 512-byte line
 * buffer reads it
 * @answer: the bytes
 * @len: their number
 * @st: the carried values
 */
void uci_parse_answer(const char *answer, size_t len, struct uci_state *st);

/**
 * uci_apply() - store the parsed switch of one radio
 * @st: the parsed values
 * @flags: the switches, AP_RADIO_COUNT of them
 */
void uci_apply(const struct uci_state *st, int *flags);

/**
 * api_get_scan_inf() - read every radio's switch through uci
 * @flags: the switches, AP_RADIO_COUNT of them
 *
 * Return: 0, or -1 when a query could not be run or did not finish (the
 * flags set before it stay).
 */
int api_get_scan_inf(int *flags);

// Limits of one "uci show" query: the answer of a radio section is a few
// hundred bytes; a longer one, or a uci that does not finish in time, is
// killed and the query fails (api_get_scan_inf returns -1).
#define UCI_ANSWER_MAX 4096     // bytes, including the terminating NUL
#define UCI_TIME_LIMIT_MS 5000  // ms from start to exit
#define UCI_REAP_POLL_MS 10     // ms between checks for the child's exit

#endif
