// Driver access: radio switches from uci, the Wireless Extensions scan
// trigger and the private scan-results request with the conversion of its
// entries into rfscan_inf records.
#include "airprobed.h"

#include <iwlib.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

const struct rfscan_ops rfscan_default_ops = {api_set_scan, api_get_scan_result, api_get_scan_inf};
const struct rfscan_ops *rfscan_ops_handler = &rfscan_default_ops;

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

// Reply buffer of one fetch, zeroed before each request.
uint8_t g_reply[SCAN_REPLY_MAX];

int rfscan_ioctl(struct iwreq *iwr) {
  DPRINT(DBG_TRACE, "rfscan_ioctl", "Entering cmd:%d\n", RFSCAN_IOCTL_CMD);
  int ret = -1;
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s >= 0) {
    ret = ioctl(s, RFSCAN_IOCTL_CMD, iwr);
    close(s);
  }
  DPRINT(DBG_TRACE, "rfscan_ioctl", "End cmd:%d ret:%d\n", RFSCAN_IOCTL_CMD, ret);
  return ret;
}

// Sends the scan-results request for `ifname` into buf; *got is the number
// of reply bytes. 0 on success, -1 on failure.
int do80211priv(const char *ifname, void *buf, size_t len, size_t *got) {
  DPRINT(DBG_TRACE, "do80211priv", "Entering op:%d\n", RFSCAN_IOCTL_CMD);
  struct iwreq iwr;
  memset(&iwr, 0, sizeof iwr);
  snprintf(iwr.ifr_name, sizeof iwr.ifr_name, "%s", ifname);  // 15 characters and a NUL
  iwr.u.data.pointer = buf;
  iwr.u.data.length = static_cast<__u16>(len);
  if (rfscan_ioctl(&iwr) < 0) {
    DPRINT(DBG_ERR, "do80211priv", "failed to send ioctl op:%d\n", RFSCAN_IOCTL_CMD);
    return -1;
  }
  // The length field cannot exceed the buffer (65535), but a driver that
  // answers more than it was given room for is not trusted beyond it.
  *got = iwr.u.data.length < len ? iwr.u.data.length : len;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Conversions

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
    DPRINT(DBG_TRACE, "list_scan", "encrypto is WEP and always open.\n");
    return 20;
  }
  if (capinfo & 0x0001) {
    DPRINT(DBG_TRACE, "list_scan", "encrypto is None.\n");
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
      DPRINT(DBG_TRACE, "list_scan", "Getting system uptime error\n");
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
  DPRINT(DBG_TRACE, "list_scan", "[%d] mac = %s\n", k, rec->mac);
  rec->radio = radio;
  DPRINT(DBG_TRACE, "list_scan", "[%d] radio = %d\n", k, rec->radio);
  ssid_to_text(ssid, e.ssid_len, rec->ssid);
  DPRINT(DBG_TRACE, "list_scan", "[%d] ssid = %s\n", k, rec->ssid);
  int ch = freq_to_channel(e.freq_mhz);
  if (ch < 0) {
    DPRINT(DBG_ERR, "list_scan", "get Channel error.\n");
    return -1;
  }
  rec->channel = static_cast<uint8_t>(ch);
  DPRINT(DBG_TRACE, "list_scan", "[%d] channel = %d\n", k, rec->channel);
  rec->mode = opmode_to_mode(e.opmode);
  DPRINT(DBG_TRACE, "list_scan", "[%d] mode = %d\n", k, rec->mode);
  rec->signal_value = static_cast<int16_t>(e.rssi - 95);
  DPRINT(DBG_TRACE, "list_scan", "[%d] signal_value = %d\n", k, rec->signal_value);
  rec->quality_max = 94;
  DPRINT(DBG_TRACE, "list_scan", "[%d] quality_max = %d\n", k, rec->quality_max);
  rec->quality = rssi_to_quality(e.rssi);
  DPRINT(DBG_TRACE, "list_scan", "[%d] quality = %d\n", k, rec->quality);
  rec->encryption = derive_encryption(static_cast<uint32_t>(e.enc_code), e.capinfo);
  DPRINT(DBG_TRACE, "list_scan", "[%d] encryption = %d\n", k, rec->encryption);
  rec->bcn_interval = e.beacon_interval;
  DPRINT(DBG_TRACE, "list_scan", "[%d] bcn interval = %d\n", k, rec->bcn_interval);
  rec->phy_mode = e.phymode;
  DPRINT(DBG_TRACE, "list_scan", "[%d] phy_mode = %d\n", k, rec->phy_mode);
  rec->detect_time = compute_detect_time(up->read(), e.age_ms);
  DPRINT(DBG_TRACE, "list_scan", "[%d] detect_time = %d\n", k, static_cast<int>(rec->detect_time));
  rec->last_bcn = 0;
  return 0;
}

}  // namespace

int walk_scan_reply(const uint8_t *reply, size_t len, int radio, struct rfscan_inf *records) {
  if (len < SCAN_ENTRY_FIXED) {
    DPRINT(DBG_ERR, "list_scan", "get scan results error.\n");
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
    if (convert_entry(e, cp + SCAN_ENTRY_FIXED, radio, k, &records[k], &up) != 0) return -1;
    k++;
    if (e.entry_len == 0 || e.entry_len > remaining) break;
    cp += e.entry_len;
    remaining -= e.entry_len;
  } while (remaining >= SCAN_ENTRY_FIXED);
  return k;
}

// ---------------------------------------------------------------------------
// Operations

int list_scan(int radio, struct rfscan_inf *records) {
  DPRINT(DBG_TRACE, "list_scan", "Entering\n");
  char ifname[16];
  snprintf(ifname, sizeof ifname, "ath%d", radio);
  memset(g_reply, 0, sizeof g_reply);
  size_t got = 0;
  if (do80211priv(ifname, g_reply, sizeof g_reply, &got) != 0) {
    DPRINT(DBG_ERR, "list_scan", "unable to get scan results.\n");
    return -1;
  }
  return walk_scan_reply(g_reply, got, radio, records);
}

int api_get_scan_result(int radio, struct rfscan_inf *records) {
  DPRINT(DBG_TRACE, "api_get_scan_result", "Entering...\n");
  int n = list_scan(radio, records);
  if (n < 0) {
    DPRINT(DBG_ERR, "api_get_scan_result", "Can NOT get scan result\n");
    return 0;
  }
  DPRINT(DBG_TRACE, "api_get_scan_result", "End\n");
  return n;
}

int ap_scanning(int skfd, const char *ifname) {
  struct iw_range range;
  memset(&range, 0, sizeof range);
  if (iw_get_range_info(skfd, ifname, &range) < 0 || range.we_version_compiled < 14) {
    DPRINT(DBG_ERR, "ap_scanning", "%-8.16s  Interface doesn't support scanning.\n\n", ifname);
    return -1;
  }
  // A scan with the driver's default settings: no data, length 0, flags 0.
  struct iwreq wrq;
  memset(&wrq, 0, sizeof wrq);
  if (iw_set_ext(skfd, ifname, SIOCSIWSCAN, &wrq) < 0) {
    // EPERM: the driver refuses to start another scan now; it still holds
    // results to fetch.
    if (errno == EPERM) return 0;
    DPRINT(DBG_ERR, "ap_scanning", "%-8.16s  Interface doesn't support scanning : %s\n\n", ifname,
           strerror(errno));
    return -1;
  }
  return 0;
}

int api_set_scan(int radio) {
  int skfd = iw_sockets_open();
  if (skfd < 0) {
    perror("socket");
    return 0;
  }
  char ifname[8];  // "ath%d", at most 7 characters
  snprintf(ifname, sizeof ifname, "ath%d", radio);
  // A refused request still counts as triggered: the results the driver
  // holds are fetched anyway.
  if (ap_scanning(skfd, ifname) != 0) DPRINT(DBG_ERR, "api_set_scan", "Can not scan ap.\n");
  iw_sockets_close(skfd);
  return 1;
}

void uci_parse_line(char *line, struct uci_state *st) {
  char *lf = strchr(line, '\n');
  if (lf) *lf = '\0';
  // sscanf stores what matched before the first mismatch; an option whose
  // name merely contains "disabled" may thus set only the radio number.
  if (strstr(line, "disabled"))
    sscanf(line, "wireless.wifi%d.disabled='%d'", &st->radio, &st->disabled);
  else if (strstr(line, "rfscan_status"))
    sscanf(line, "wireless.wifi%d.rfscan_status='%d'", &st->radio, &st->status);
}

void uci_parse_answer(const char *answer, size_t len, struct uci_state *st) {
  // Lines as a 512-byte line buffer reads them: a longer line comes in
  // pieces of 511 characters, each taken as a line.
  for (size_t pos = 0; pos < len;) {
    char line[512];
    size_t k = 0;
    while (pos + k < len && k < sizeof line - 1 && answer[pos + k] != '\n') k++;
    if (pos + k < len && k < sizeof line - 1) k++;  // the line feed
    memcpy(line, answer + pos, k);
    line[k] = '\0';
    pos += k;
    uci_parse_line(line, st);
  }
}

void uci_apply(const struct uci_state *st, int *flags) {
  if (st->radio < 0 || st->radio > 2) return;
  // Scanning must be switched on explicitly: rfscan_status exactly 1 on an
  // enabled radio.
  flags[st->radio] = st->disabled != 0 ? 0 : (st->status == 1 ? 1 : 0);
}

namespace {

int64_t mono_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

enum uci_outcome { UCI_DONE, UCI_NOT_STARTED, UCI_TOO_LONG, UCI_TIMED_OUT, UCI_ENDING };

// Ends the child's whole process group (the shell and what it started) and
// reaps the child.
void uci_kill(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Runs `cmd` through the shell, as popen() would, in a process group of its
// own, and reads its standard output into buf (at most size - 1 bytes,
// NUL-terminated; *len bytes). The child must finish within
// ap_uci_time_limit_ms and its answer must fit, otherwise it is killed.
// While the event loop is ending (SIGINT/SIGTERM set uloop_cancelled, also
// during the wait) nothing is started and a running child is killed.
uci_outcome run_uci(const char *cmd, char *buf, size_t size, size_t *len) {
  *len = 0;
  buf[0] = '\0';
  if (uloop_cancelled) return UCI_ENDING;
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return UCI_NOT_STARTED;
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], STDOUT_FILENO);
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  char sh[] = "sh", dash_c[] = "-c";
  char *argv[] = {sh, dash_c, const_cast<char *>(cmd), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, "/bin/sh", &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(p[1]);
  if (rc != 0) {
    close(p[0]);
    return UCI_NOT_STARTED;
  }

  const int64_t deadline = mono_ms() + ap_uci_time_limit_ms;
  uci_outcome out = UCI_DONE;
  bool eof = false;
  while (!eof) {
    if (uloop_cancelled) {
      out = UCI_ENDING;
      break;
    }
    int64_t left = deadline - mono_ms();
    if (left <= 0) {
      out = UCI_TIMED_OUT;
      break;
    }
    if (*len >= size - 1) {
      out = UCI_TOO_LONG;
      break;
    }
    struct pollfd pfd = {p[0], POLLIN, 0};
    int r = poll(&pfd, 1, static_cast<int>(left));
    if (r <= 0) continue;  // signal (checked above) or time up
    ssize_t n = read(p[0], buf + *len, size - 1 - *len);
    if (n > 0)
      *len += static_cast<size_t>(n);
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
      eof = true;
  }
  buf[*len] = '\0';
  if (out != UCI_DONE) {
    // Killed before its pipe is closed, so that it never sees a broken pipe.
    uci_kill(pid);
    close(p[0]);
    return out;
  }
  close(p[0]);

  // The answer is complete; the child has to end within the same limit.
  while (out == UCI_DONE) {
    pid_t w = waitpid(pid, nullptr, WNOHANG);
    if (w == pid || (w < 0 && errno == ECHILD)) return UCI_DONE;
    if (uloop_cancelled) {
      out = UCI_ENDING;
    } else {
      int64_t left = deadline - mono_ms();
      if (left <= 0)
        out = UCI_TIMED_OUT;
      else
        poll(nullptr, 0, left < UCI_REAP_POLL_MS ? static_cast<int>(left) : UCI_REAP_POLL_MS);
    }
  }
  uci_kill(pid);
  return out;
}

}  // namespace

int ap_uci_time_limit_ms = UCI_TIME_LIMIT_MS;

int api_get_scan_inf(int *flags) {
  DPRINT(DBG_TRACE, "api_get_scan_inf", "Entering...\n");
  // Carried over from radio to radio on purpose: a radio whose output lacks
  // a line is judged with the value parsed last.
  struct uci_state st = {0, 0, 0};
  for (int n = 0; n < 3; n++) {
    char cmd[128];
    snprintf(cmd, sizeof cmd, "uci show wireless.wifi%d", n);
    DPRINT(DBG_TRACE, "api_get_scan_inf", "cmd :%s\n", cmd);
    static char answer[UCI_ANSWER_MAX];
    size_t len = 0;
    switch (run_uci(cmd, answer, sizeof answer, &len)) {
      case UCI_DONE:
        break;
      case UCI_NOT_STARTED:
        DPRINT(DBG_ERR, "api_get_scan_inf", "popen error!\n");
        return -1;
      case UCI_TOO_LONG:
        DPRINT(DBG_ERR, "api_get_scan_inf", "uci answer longer than %d bytes, uci killed\n",
               UCI_ANSWER_MAX - 1);
        return -1;
      case UCI_TIMED_OUT:
        DPRINT(DBG_ERR, "api_get_scan_inf", "uci did not finish within %d ms, killed\n",
               ap_uci_time_limit_ms);
        return -1;
      case UCI_ENDING:
        DPRINT(DBG_ERR, "api_get_scan_inf", "stopping: uci not waited for\n");
        return -1;
    }
    uci_parse_answer(answer, len, &st);
    DPRINT(DBG_TRACE, "api_get_scan_inf", "wifi:%d disabled:%d rfscan_status:%d\n", st.radio,
           st.disabled, st.status);
    uci_apply(&st, flags);
  }
  DPRINT(DBG_TRACE, "api_get_scan_inf", "End\n");
  return 0;
}
