// airprobed: the scan record, the neighbour table and the list file.
#ifndef AIRPROBED_TABLE_H
#define AIRPROBED_TABLE_H

#include <stdint.h>

// Room of one fetch, in records.
#define RFSCAN_MAX_RECORDS 2000

/**
 * struct rfscan_inf - one converted scan result
 * @mode: operating-mode code 1, 2 or 3
 * @radio: radio 0 to 2 that heard the neighbour
 * @signal_value: signal level, dBm
 * @quality: link quality 0 to 94
 * @quality_max: always 94
 * @encryption: encryption code
 * @detect_time: uptime (s) at which the neighbour was last heard
 * @mac: BSSID "xx:xx:xx:xx:xx:xx", lower-case, NUL-terminated
 * @ssid: network name text, at most 32 characters, NUL-terminated
 * @channel: channel number
 * @bcn_interval: beacon interval as the driver reports it
 * @phy_mode: PHY mode code as the driver reports it
 * @last_bcn: always 0
 */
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

/**
 * struct rfscan_node - one entry of the neighbour table
 *
 * The fields of struct rfscan_inf, except that @bcn_interval keeps only the
 * low 8 bits of the record's value, then @next, the following entry in the
 * order of creation (none for the last).
 */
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
  uint8_t bcn_interval;
  int32_t phy_mode;
  int32_t last_bcn;
  struct rfscan_node *next;
};

// The table's first entry (none when empty) and its count after the last
// merge (0 exactly when the table is empty).
extern struct rfscan_node *rfscan_infs;
extern int information_nums;

/**
 * getNewNode() - make an unlinked entry holding a record's values
 * @rec: the record
 *
 * Return: the entry, or nullptr when it cannot be allocated (reported; the
 * caller drops the record).
 */
struct rfscan_node *getNewNode(struct rfscan_inf rec);

/**
 * update_data() - merge one fetch into the table and age it
 * @new_rfscan_infs: the records of the fetch, in the driver's order
 * @n: their number, at least 1
 * @keep_data_time: s an entry survives without being heard again
 */
void update_data(const struct rfscan_inf *new_rfscan_infs, int n, int keep_data_time);

/**
 * displayList() - dump the table at the dump level
 * @head: first entry
 */
void displayList(const struct rfscan_node *head);

/**
 * output_format_data() - write the list file and rename it into place
 * @head: first entry
 * @path: the published path
 *
 * Return: 1 after writing (also when the rename failed), 0 when the
 * temporary file could not be created or written.
 */
int output_format_data(const struct rfscan_node *head, const char *path);

/**
 * free_table() - free every entry (tests and shutdown)
 */
void free_table(void);

#define AP_TMP_LIST_PATH "/tmp/tmp_neighbor_ap_list"
// Mode of the list file: readable by every firmware component.
#define AP_LIST_FILE_MODE 0644

#endif
