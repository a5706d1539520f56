/*
 * wavetally: the access point's Wi-Fi statistics at one of four levels.
 *
 * This header holds the run's configuration, the growable interface-name
 * list, the records of the radio/VAP/station tree with their statistics
 * blocks, and the operations of discovery, gathering and display.
 */
#ifndef WAVETALLY_H
#define WAVETALLY_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WT_IFNAME_LEN 16    /* interface name buffer, bytes incl. the NUL */
#define WT_MAC_LEN 6        /* MAC address, bytes */
#define WT_MACTEXT_LEN 18   /* "xx:xx:xx:xx:xx:xx" and the NUL */
#define WT_STA_INFO_LEN 312 /* station-list entry bytes kept per station */
#define WT_LABEL_WIDTH 31   /* width labels are padded to */

#define WT_LEVEL_AP 1
#define WT_LEVEL_RADIO 2
#define WT_LEVEL_VAP 3
#define WT_LEVEL_STA 4

#define WT_RECURSIVE 1
#define WT_NOT_RECURSIVE 2

/* Results of the operations. */
#define WT_OK 0
#define WT_ERR (-1)
#define WT_ENOMEM (-12)
#define WT_EINVAL (-22)

/* Outcomes of discovery. */
#define WT_TREE_OK 0
#define WT_TREE_SOFT 1    /* continue with what was built */
#define WT_TREE_HARD (-1) /* end the run */

/* Number of access categories (Best effort, Background, Video, Voice). */
#define WT_NUM_AC 4

/**
 * struct wavetally_config - the run's configuration
 * @is_initialized: 1 once wavetally_config_init() ran
 * @level: WT_LEVEL_AP .. WT_LEVEL_STA
 * @recursive: WT_RECURSIVE or WT_NOT_RECURSIVE; any bit but bit 1 means
 *             recursive to the display code
 * @ifname: radio or VAP name, NUL-terminated
 * @stamacaddr: station MAC address in network byte order
 */
struct wavetally_config {
  int is_initialized;
  int level;
  int recursive;
  char ifname[WT_IFNAME_LEN];
  uint8_t stamacaddr[WT_MAC_LEN];
};

/* Set by -M: append the mesh block to every station display. */
extern int mesh_stats_enabled;

/**
 * struct sys_ifnames - growable list of 16-byte name buffers
 * @names: @capacity pointers, each to its own 16-byte buffer
 * @capacity: buffers allocated
 * @count: buffers in use, from index 0
 */
struct sys_ifnames {
  char **names;
  int capacity;
  int count;
};

struct aplevel_stats;
struct radiolevel_stats;
struct vaplevel_stats;
struct nodelevel_stats;

/* Statistics block of a station, first part. */
struct node_stats1 {
  uint64_t tx_data_packets;
  uint64_t tx_data_bytes;
  uint64_t tx_success_data_packets;
  uint64_t tx_success_data_bytes;
  uint64_t tx_data_packets_ac[WT_NUM_AC];
  uint64_t rx_data_packets_ac[WT_NUM_AC];
  uint64_t rx_data_packets;
  uint64_t rx_data_bytes;
  uint64_t tx_bytes_1s;
  uint64_t tx_packets_1s;
  uint64_t rx_bytes_1s;
  uint64_t rx_packets_1s;
  uint64_t rx_ucast_data_packets;
  uint64_t rx_ucast_data_bytes;
  uint64_t rx_mcast_data_packets;
  uint64_t rx_mcast_data_bytes;
  uint64_t tx_success_ucast_data_packets;
  uint64_t tx_success_ucast_data_bytes;
  uint64_t tx_success_mcast_data_packets;
  uint64_t tx_success_mcast_data_bytes;
  uint64_t last_per;
  uint32_t avg_tx_rate;
  uint32_t avg_rx_rate;
  uint64_t host_discard;
  uint64_t rx_mic_errors;
  uint64_t rx_decrypt_errors;
  uint64_t rx_errors;
  uint64_t tx_failures;
  uint64_t packets_queued;
  uint64_t last_tx_rate;
  uint64_t last_rx_rate;
  uint64_t last_mgmt_rx_rate;
  uint64_t rx_mpdu_count;
  uint64_t rx_ppdu_count;
  uint64_t rx_retry_count;
  uint8_t rx_rssi;
  uint8_t rx_mgmt_rssi;
  uint8_t chwidth;
  uint32_t htcap;
  uint32_t vhtcap;
  uint64_t tx_mgmt_packets;
  uint64_t rx_mgmt_packets;
  uint32_t ack_rssi_chain[4];
  uint64_t avg_ppdu_tx_rate;
  uint64_t avg_ppdu_rx_rate;
  uint8_t ppdu_rate_flag;
};

/* Statistics block of a station, second part. */
struct node_stats2 {
  uint64_t excess_retries_ac[WT_NUM_AC];
  uint8_t bcn_rssi[4];
  uint8_t bcn_rssi_ts[4];
  uint16_t bcn_seq;
  uint8_t ack_rssi[4];
  uint8_t ack_rssi_ts[4];
  uint16_t ack_seq;
};

/**
 * struct nodelevel_stats - an associated station
 * @st: first statistics block
 * @info: the first 312 bytes of its station-list entry
 * @macaddr: its MAC address
 * @vap: the VAP it is associated with
 * @next: next station of the VAP
 * @prev: previous station of the VAP
 * @st2: second statistics block
 */
struct nodelevel_stats {
  struct node_stats1 st;
  uint8_t info[WT_STA_INFO_LEN];
  uint8_t macaddr[WT_MAC_LEN];
  struct vaplevel_stats *vap;
  struct nodelevel_stats *next;
  struct nodelevel_stats *prev;
  struct node_stats2 st2;
};

/* Statistics block of a VAP, first part. */
struct vap_stats1 {
  uint64_t tx_data_packets;
  uint64_t tx_data_bytes;
  uint64_t tx_data_payload_bytes;
  uint64_t tx_data_packets_ac[WT_NUM_AC];
  uint64_t rx_data_packets_ac[WT_NUM_AC];
  uint64_t rx_data_packets;
  uint64_t rx_data_bytes;
  uint64_t rx_data_payload_bytes;
  uint64_t tx_ucast_data_packets;
  uint64_t rx_ucast_data_packets;
  uint64_t tx_mbcast_data_packets;
  uint64_t rx_mbcast_data_packets;
  uint64_t tx_bcast_data_packets;
  uint64_t rx_bcast_data_packets;
  uint8_t sta_flag;
  uint32_t avg_tx_rate;
  uint32_t avg_rx_rate;
  uint8_t chan_util_flag;
  uint16_t chan_util;
  uint64_t rx_mic_errors;
  uint64_t rx_decrypt_errors;
  uint64_t rx_errors;
  uint64_t tx_failures;
  uint64_t tx_dropped;
  uint64_t host_discard;
  uint64_t rx_dropped;
  uint64_t last_tx_rate_ucast;
  uint64_t last_tx_rate_mcast;
  uint64_t last_tx_rate_ucast_mcs;
  uint64_t last_tx_rate_mcast_mcs;
  uint64_t tx_offer_data_packets;
  uint64_t tx_offer_data_bytes;
  uint64_t mgmt_tx_fail;
  uint64_t last_per;
};

/* Statistics block of a VAP, second part. */
struct vap_stats2 {
  uint32_t offchan_tx_mgmt;
  uint32_t offchan_tx_data;
  uint32_t offchan_tx_failed;
  uint64_t swba_beacons;
  uint64_t retries;
  uint64_t tx_mgmt_packets;
  uint64_t rx_mgmt_packets;
  uint64_t excess_retries_ac[WT_NUM_AC];
  uint64_t conn_refuse_radio;
  uint64_t conn_refuse_vap;
  uint64_t auth_attempts;
  uint64_t auth_success;
  uint64_t mlme_auth_attempts;
  uint64_t mlme_auth_success;
};

/**
 * struct vaplevel_stats - a VAP
 * @st: first statistics block
 * @name: interface name
 * @macaddr: hardware address
 * @radio: the radio it belongs to
 * @stations: head of its station list
 * @next: next VAP of the radio
 * @prev: previous VAP of the radio
 * @st2: second statistics block
 */
struct vaplevel_stats {
  struct vap_stats1 st;
  char name[WT_IFNAME_LEN];
  uint8_t macaddr[WT_MAC_LEN];
  struct radiolevel_stats *radio;
  struct nodelevel_stats *stations;
  struct vaplevel_stats *next;
  struct vaplevel_stats *prev;
  struct vap_stats2 st2;
};

/* Statistics block of a radio. */
struct radio_stats {
  uint64_t tx_data_packets;
  uint64_t tx_data_bytes;
  uint64_t rx_data_packets;
  uint64_t rx_data_bytes;
  uint64_t tx_ucast_data_packets;
  uint64_t tx_mbcast_data_packets;
  uint64_t tx_data_packets_ac[WT_NUM_AC];
  uint64_t rx_data_packets_ac[WT_NUM_AC];
  uint64_t tx_beacon_frames;
  uint64_t tx_mgmt_frames;
  uint64_t rx_mgmt_frames;
  uint8_t sta_flag;
  uint32_t avg_tx_rate;
  uint32_t avg_rx_rate;
  uint8_t rx_rssi;
  uint8_t chan_util_flag;
  uint16_t chan_util;
  uint64_t rx_phy_errors;
  uint64_t rx_crc_errors;
  uint64_t rx_mic_errors;
  uint64_t rx_decrypt_errors;
  uint64_t rx_errors;
  uint64_t tx_dropped;
  uint64_t tx_failures;
  uint8_t throughput_flag;
  uint32_t throughput;
  uint8_t total_per;
  uint8_t per_period_flag;
  uint8_t per_period;
  uint64_t rx_ctl_frames;
  uint64_t tx_ctl_frames;
  uint64_t conn_refuse_radio;
  uint64_t conn_refuse_vap;
  uint64_t auth_attempts;
  uint64_t auth_success;
  uint64_t mlme_auth_attempts;
  uint64_t mlme_auth_success;
  uint8_t self_bss_util;
  uint8_t obss_util;
};

/**
 * struct radiolevel_stats - a radio
 * @st: statistics block
 * @name: interface name
 * @macaddr: hardware address
 * @ap: the access point record
 * @vaps: head of its VAP list
 * @next: next radio
 * @prev: previous radio
 * @param_114: low byte of radio parameter 114 (non-zero: short PHY
 *             statistics, PPDU rates of its stations shown)
 */
struct radiolevel_stats {
  struct radio_stats st;
  char name[WT_IFNAME_LEN];
  uint8_t macaddr[WT_MAC_LEN];
  struct aplevel_stats *ap;
  struct vaplevel_stats *vaps;
  struct radiolevel_stats *next;
  struct radiolevel_stats *prev;
  uint8_t param_114;
};

/* Statistics block of the access point. */
struct ap_stats {
  uint64_t tx_data_packets;
  uint64_t tx_data_bytes;
  uint64_t rx_data_packets;
  uint64_t rx_data_bytes;
  uint64_t tx_ucast_data_packets;
  uint64_t tx_mbcast_data_packets;
  uint8_t rate_flag;
  uint32_t avg_tx_rate;
  uint32_t avg_rx_rate;
  uint8_t resource_flag;
  uint16_t resource_util;
  uint64_t rx_phy_errors;
  uint64_t rx_crc_errors;
  uint64_t rx_mic_errors;
  uint64_t rx_decrypt_errors;
  uint64_t rx_errors;
  uint64_t tx_dropped;
  uint64_t tx_failures;
  uint8_t throughput_flag;
  uint32_t throughput;
  uint8_t total_per;
  uint8_t per_period_flag;
  uint8_t per_period;
};

/**
 * struct aplevel_stats - the access point, root of the tree
 * @st: statistics block
 * @radios: head of the radio list
 */
struct aplevel_stats {
  struct ap_stats st;
  struct radiolevel_stats *radios;
};

/* ---- configuration and command line (config.c, cli.c) ---- */

/**
 * wavetally_config_init() - set up a zero-filled configuration record
 * @config: the record (not null)
 *
 * Return: 0.
 */
int wavetally_config_init(struct wavetally_config *config);

/**
 * wavetally_config_populate() - validate and store the command line's choice
 * @config: an initialised record
 * @level: WT_LEVEL_*, 0 keeps the stored level
 * @recursive: WT_RECURSIVE, 0 keeps the stored value
 * @ifname: interface name text, "" when not given
 * @stamacaddr: MAC text, "" when not given
 *
 * Warnings go to standard output, errors to standard error.
 *
 * Return: 0, -22 after a validation error, -1 when the name cannot be copied.
 */
int wavetally_config_populate(struct wavetally_config *config, int level, int recursive,
                              const char *ifname, const char *stamacaddr);

/* Prints the usage text to standard output. */
void wavetally_usage(void);

/**
 * wavetally_parse_args() - the command line into a checked configuration
 * @argc: argument count
 * @argv: arguments
 * @config: set up and filled from the options
 * @status: the exit status when the program ends here
 *
 * Reads the options with getopt_long and checks the choice with
 * wavetally_config_populate(), printing every warning, error and the usage
 * text on the way. Opens nothing but the VAP name test's parent file.
 *
 * Return: 1 when the run goes on with @config, 0 when it ends with @status
 * (0 after -h, 255 after a command-line error).
 */
int wavetally_parse_args(int argc, char **argv, struct wavetally_config *config, int *status);

/**
 * wavetally_main() - the whole program
 * @argc: argument count
 * @argv: arguments
 *
 * Return: the exit status (0, or 255 after a command-line error).
 */
int wavetally_main(int argc, char **argv);

/* ---- names and discovery (ifnames.c, hierarchy.c) ---- */

/**
 * sys_ifnames_init() - allocate a name list
 * @ifs: the list
 * @n: number of 16-byte buffers
 *
 * Return: 0; -12 when the pointer array cannot be allocated; -1 when a
 * buffer cannot be (the list is then freed).
 */
int sys_ifnames_init(struct sys_ifnames *ifs, int n);

/**
 * sys_ifnames_add() - copy a name into the next free buffer
 * @ifs: the list
 * @name: the name
 *
 * Return: 0; -12 when the list is full; -1 for a name of 16 or more bytes.
 */
int sys_ifnames_add(struct sys_ifnames *ifs, const char *name);

/**
 * sys_ifnames_extend() - grow a name list by @n buffers
 * @ifs: the list
 * @n: buffers to add
 *
 * Return: 0, or -12 (buffers added so far stay in the list).
 */
int sys_ifnames_extend(struct sys_ifnames *ifs, int n);

/* Frees the buffers and the array; a list without array is left alone. */
void sys_ifnames_deinit(struct sys_ifnames *ifs);

/* 1 when @ifname is a radio name ("wifi", a digit, then digits), else 0. */
int is_radio_ifname_valid(const char *ifname);

/*
 * 1 when /sys/class/net/<ifname>/parent opens for reading (never waiting
 * on a FIFO), 0 when not, -1 when the path does not fit its buffer.
 */
int is_vap_ifname_valid(const char *ifname);

/**
 * wt_parent_names_radio() - does a VAP's parent file name this radio
 * @fp: the parent file, open for reading
 * @radio_name: the radio's interface name
 *
 * Reads the file's first line, at most 15 bytes, and compares its first
 * five characters with @radio_name's.
 *
 * Return: 1 when they match, 0 when not or when nothing could be read.
 */
int wt_parent_names_radio(FILE *fp, const char *radio_name);

/*
 * 1 when @radio is the parent of the VAP @vapname with address @vapmac
 * (address or parent file), else 0. The parent file is opened and read
 * without blocking: a FIFO in its place names no radio unless a line is
 * already waiting in it.
 */
int is_vap_radiochild(const char *vapname, const uint8_t *vapmac,
                      const struct radiolevel_stats *radio);

/**
 * wt_sta_list_walk() - station records from a station-list reply
 * @vap: the VAP the stations are appended to
 * @buf: the reply
 * @size: its size as the driver reported it
 *
 * Entries shorter than 312 bytes end the walk; an entry whose length runs
 * past the end of the reply is the last one read.
 *
 * Return: 0, or -12 when a record cannot be allocated.
 */
int wt_sta_list_walk(struct vaplevel_stats *vap, const uint8_t *buf, size_t size);

/**
 * stats_hierachy_init() - build the radio/VAP/station tree
 * @sock: the run's datagram socket
 * @ap: the access point record; its radio list is filled
 *
 * Return: WT_TREE_OK, WT_TREE_SOFT or WT_TREE_HARD.
 */
int stats_hierachy_init(int sock, struct aplevel_stats *ap);

/* Frees every record of the tree and clears the radio list. Returns 0. */
int stats_hierachy_deinit(struct aplevel_stats *ap);

/* ---- gathering (gather_vap.c, gather_radio.c) ---- */

/* Radio parameter @id (sent as id OR 0x1000), or -1 after a message. */
int get_radio_priv_int_param(int sock, const char *ifname, int id);
/* VAP parameter @id, or -1 after a message. */
int get_vap_priv_int_param(int sock, const char *ifname, int id);

/* Fills a station's statistics. Returns 0 or -1. */
int nodelevel_gather_stats(int sock, struct nodelevel_stats *sta);
/* Fills a VAP's statistics and those of its stations. Returns 0, -12 or -1. */
int vaplevel_gather_stats(int sock, struct vaplevel_stats *vap);
/* Fills a radio's statistics and everything below it. Returns 0 or -1. */
int radiolevel_gather_stats(int sock, struct radiolevel_stats *radio);

/**
 * wt_phystats_add_entries() - add the long PHY-statistics reply to a radio
 * @st: the radio's statistics
 * @buf: the 4512-byte reply (12 entries of 376 bytes)
 */
void wt_phystats_add_entries(struct radio_stats *st, const uint8_t *buf);

/* Gathers every radio and computes the access point's totals. */
void aplevel_gather_stats(int sock, struct aplevel_stats *ap);

/* ---- display (display.c) ---- */

/* "xx:xx:xx:xx:xx:xx" in a static buffer, overwritten by the next call. */
const char *nodelevel_macaddr_string(const uint8_t *mac);
/* The name of PHY mode @index (indices above 21 name 11B). */
const char *wt_phymode_name(unsigned index);

void aplevel_display_stats(const struct aplevel_stats *ap, int recursive);
int radiolevel_display_stats(const struct radiolevel_stats *radio, int recursive);
int vaplevel_display_stats(const struct vaplevel_stats *vap, int recursive);
int nodelevel_display_stats(const struct nodelevel_stats *sta);
/* The extended per-peer block through the platform statistics library. */
int nodelevel_display_extended_stats(const uint8_t *mac, const char *radio_name);

/* ---- helpers (util.c) ---- */

/* BSD strlcpy/strlcat: the length of the string they tried to create. */
size_t wt_strlcpy(char *dst, const char *src, size_t size);
size_t wt_strlcat(char *dst, const char *src, size_t size);

/* Reads of a reply at a byte offset, host byte order. A station's blocks
 * take some eighty of them, so they are inline: a call each cost as much
 * as the rest of the decoding. */
static inline uint16_t wt_rd16(const uint8_t *buf, size_t off) {
  uint16_t v;
  memcpy(&v, buf + off, sizeof v);
  return v;
}
static inline uint32_t wt_rd32(const uint8_t *buf, size_t off) {
  uint32_t v;
  memcpy(&v, buf + off, sizeof v);
  return v;
}
static inline uint64_t wt_rd64(const uint8_t *buf, size_t off) {
  uint64_t v;
  memcpy(&v, buf + off, sizeof v);
  return v;
}

/* Prints "wavetally: Error - FUNC(): LINE TEXT" to standard error, FUNC
 * being the operation the message names. */
#define WT_INTERNAL_ERR(func, text) \
  fprintf(stderr, "wavetally: Error - %s(): %d " text, func, __LINE__)

#ifdef __cplusplus
}
#endif

#endif /* WAVETALLY_H */
