// Decoding of the driver's scan-results reply: the entries' fixed part, the
// conversions of their fields and the walk that turns a reply into
// rfscan_inf records. Pure: it reads nothing but the reply and the uptime.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "debug.h"
#include "driver.h"
#include "seams.h"

namespace {

// Fixed part of one entry of the scan-results reply, in the processor's
// byte order. Only the named fields are read; the rest is the driver's.
// The SSID bytes follow the fixed part.
struct scan_entry {
  uint16_t entry_len;
  uint16_t freq_mhz;
  uint8_t reserved0[5];
  uint8_t rssi;
  uint16_t beacon_interval;
  uint16_t capinfo;
  uint8_t reserved1;
  uint8_t bssid[6];
  uint8_t reserved2[45];
  uint8_t ssid_len;
  uint8_t reserved3[7];
  uint8_t opmode;
  uint8_t reserved4;
  int32_t phymode;
  uint32_t age_ms;
  int32_t enc_code;
};

static_assert(sizeof(scan_entry) == SCAN_ENTRY_FIXED, "scan entry fixed part is 88 bytes");
static_assert(offsetof(scan_entry, entry_len) == 0);
static_assert(offsetof(scan_entry, freq_mhz) == 2);
static_assert(offsetof(scan_entry, rssi) == 9);
static_assert(offsetof(scan_entry, beacon_interval) == 10);
static_assert(offsetof(scan_entry, capinfo) == 12);
static_assert(offsetof(scan_entry, bssid) == 15);
static_assert(offsetof(scan_entry, ssid_len) == 66);
static_assert(offsetof(scan_entry, opmode) == 74);
static_assert(offsetof(scan_entry, phymode) == 76);
static_assert(offsetof(scan_entry, age_ms) == 80);
static_assert(offsetof(scan_entry, enc_code) == 84);

}  // namespace

int freq_to_channel(unsigned int f) {
  unsigned int ch;
  if (f == 2484) {
    ch = 14;
  } else if (f >= 2407 && f <= 2483) {
    ch = (f - 2407) / 5;
    if (ch == 0) return -1;
  } else if (f >= 2512 && f <= 4900) {
    ch = 15 + (f - 2512) / 20;
  } else if ((f >= 4901 && f <= 4940) || (f >= 4990 && f <= 4999)) {
    ch = (f - 4000) / 5;
  } else if (f >= 4941 && f <= 4989) {
    ch = (f % 5 == 2) ? (10 * f + 5 - 49400) / 5 : (10 * f - 49400) / 5;
  } else if (f >= 5000) {
    ch = (f - 5000) / 5;
    if (ch == 0) return -1;
  } else {
    // Below 2407 MHz and 2485 to 2511 MHz no band formula applies: stored
    // as channel 0 ("unknown") rather than a wrapped number, and the entry
    // is kept (it is not a channel error).
    ch = 0;
  }
  return static_cast<int>(ch & 0xff);
}

int16_t rssi_to_quality(uint8_t r) {
  if (r <= 4) return r;
  if (r <= 29) return static_cast<int16_t>((80 * r - 388) / 25 + 5);
  if (r <= 41) return static_cast<int16_t>((9 * r - 264) / 12 + 85);
  return 94;
}

int32_t opmode_to_mode(uint8_t opmode) {
  if (opmode == 1) return 3;
  if (opmode == 2 || opmode == 3) return 2;
  return 1;
}

void ssid_to_text(const uint8_t *ssid, unsigned int len, char out[33]) {
  // Built in a working buffer one byte larger than the field: 33 printable
  // bytes and a NUL must fit before the text is cut to 32 characters.
  char text[34];
  unsigned int n = len < 33 ? len : 33;
  unsigned int shown;  // bytes the text represents
  bool printable = true;
  for (unsigned int i = 0; i < n; i++)
    if (ssid[i] < 0x20 || ssid[i] > 0x7e) printable = false;
  if (n == 0) {
    text[0] = '\0';
    shown = 0;
  } else if (printable) {
    memcpy(text, ssid, n);
    text[n] = '\0';
    shown = n;
  } else {
    static const char hex[] = "0123456789abcdef";
    shown = n < 15 ? n : 15;
    text[0] = '0';
    text[1] = 'x';
    for (unsigned int i = 0; i < shown; i++) {
      text[2 + 2 * i] = hex[ssid[i] >> 4];
      text[3 + 2 * i] = hex[ssid[i] & 0xf];
    }
    text[2 + 2 * shown] = '\0';
  }
  size_t tl = strlen(text);
  if (shown < len && tl >= 3) memcpy(text + tl - 3, "...", 3);
  text[32] = '\0';
  memcpy(out, text, 33);
}

int32_t derive_encryption(uint32_t enc_code, uint16_t capinfo) {
  if (enc_code != 0) return static_cast<int32_t>(enc_code);
  if (capinfo & 0x0010) {
    DPRINT(DBG_TRACE, list_scan, "encrypto is WEP and always open.\n");
    return 20;
  }
  if (capinfo & 0x0001) {
    DPRINT(DBG_TRACE, list_scan, "encrypto is None.\n");
    return 1;
  }
  return 0;
}

int64_t compute_detect_time(uint32_t uptime, uint32_t age_ms) {
  uint32_t age_s = age_ms / 1000;
  // A neighbour reported as heard before the system started would wrap to
  // a time far in the future and never age out; it is taken as heard at
  // uptime 0 instead.
  if (age_s > uptime) return 0;
  return static_cast<int64_t>(uptime - age_s);
}

namespace {

struct uptime_reader {
  uint32_t last = 0;  // last successful read of this fetch, 0 before any
  uint32_t read() {
    struct sysinfo si;
    if (ap_sysinfo(&si) != 0) {
      DPRINT(DBG_TRACE, list_scan, "Getting system uptime error\n");
      return last;
    }
    last = static_cast<uint32_t>(si.uptime);
    return last;
  }
};

// Converts one entry (fixed part `e`, SSID bytes at `ssid`) into *rec.
// Returns 0, or -1 on a channel error.
int convert_entry(const scan_entry &e, const uint8_t *ssid, int radio, int k,
                  struct rfscan_inf *rec, uptime_reader *up) {
  snprintf(rec->mac, sizeof rec->mac, "%02x:%02x:%02x:%02x:%02x:%02x", e.bssid[0], e.bssid[1],
           e.bssid[2], e.bssid[3], e.bssid[4], e.bssid[5]);
  DPRINT(DBG_TRACE, list_scan, "[%d] mac = %s\n", k, rec->mac);
  rec->radio = radio;
  DPRINT(DBG_TRACE, list_scan, "[%d] radio = %d\n", k, rec->radio);
  ssid_to_text(ssid, e.ssid_len, rec->ssid);
  DPRINT(DBG_TRACE, list_scan, "[%d] ssid = %s\n", k, rec->ssid);
  int ch = freq_to_channel(e.freq_mhz);
  if (ch < 0) {
    DPRINT(DBG_ERR, list_scan, "get Channel error.\n");
    return -1;
  }
  rec->channel = static_cast<uint8_t>(ch);
  DPRINT(DBG_TRACE, list_scan, "[%d] channel = %d\n", k, rec->channel);
  rec->mode = opmode_to_mode(e.opmode);
  DPRINT(DBG_TRACE, list_scan, "[%d] mode = %d\n", k, rec->mode);
  rec->signal_value = static_cast<int16_t>(e.rssi - 95);
  DPRINT(DBG_TRACE, list_scan, "[%d] signal_value = %d\n", k, rec->signal_value);
  rec->quality_max = 94;
  DPRINT(DBG_TRACE, list_scan, "[%d] quality_max = %d\n", k, rec->quality_max);
  rec->quality = rssi_to_quality(e.rssi);
  DPRINT(DBG_TRACE, list_scan, "[%d] quality = %d\n", k, rec->quality);
  rec->encryption = derive_encryption(static_cast<uint32_t>(e.enc_code), e.capinfo);
  DPRINT(DBG_TRACE, list_scan, "[%d] encryption = %d\n", k, rec->encryption);
  rec->bcn_interval = e.beacon_interval;
  DPRINT(DBG_TRACE, list_scan, "[%d] bcn interval = %d\n", k, rec->bcn_interval);
  rec->phy_mode = e.phymode;
  DPRINT(DBG_TRACE, list_scan, "[%d] phy_mode = %d\n", k, rec->phy_mode);
  rec->detect_time = compute_detect_time(up->read(), e.age_ms);
  DPRINT(DBG_TRACE, list_scan, "[%d] detect_time = %d\n", k, static_cast<int>(rec->detect_time));
  rec->last_bcn = 0;
  return 0;
}

}  // namespace

int walk_scan_reply(const uint8_t *reply, size_t len, int radio, struct rfscan_inf *records) {
  if (len < SCAN_ENTRY_FIXED) {
    DPRINT(DBG_ERR, list_scan, "get scan results error.\n");
    return -1;
  }
  uptime_reader up;
  const uint8_t *cp = reply;
  size_t remaining = len;
  int k = 0;
  do {
    if (k >= RFSCAN_MAX_RECORDS) break;
    scan_entry e;
    memcpy(&e, cp, sizeof e);  // entries need not be aligned
    if (SCAN_ENTRY_FIXED + static_cast<size_t>(e.ssid_len) > remaining) break;
    if (convert_entry(e, cp + SCAN_ENTRY_FIXED, radio, k, &records[k], &up) != 0) {
      // Nothing of a failed reply is returned: the records written are
      // cleared again, so that the caller's area stays as it was given.
      memset(records, 0, (static_cast<size_t>(k) + 1) * sizeof *records);
      return -1;
    }
    k++;
    if (e.entry_len == 0 || e.entry_len > remaining) break;
    cp += e.entry_len;
    remaining -= e.entry_len;
  } while (remaining >= SCAN_ENTRY_FIXED);
  return k;
}
