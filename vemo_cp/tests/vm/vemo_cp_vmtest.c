/*
 * vemo_cp_vmtest: system test of the vemo_cp module inside a test VM.
 *
 * Drives /dev/vemo_cp with its five requests and feeds frames through the
 * module's packet hooks by way of the fake Wi-Fi driver (vemo_cp_fakedrv's
 * debugfs file). Frames and their expected rewrites are built here with an
 * independent checksum routine; the fake driver also verifies the checksums
 * of every result with the kernel's helpers.
 *
 * Prints one "PASS: ..." or "FAIL: ..." line per check and, last,
 * "N passed, N failed". Exit status 0 only when nothing failed.
 *
 * Built statically (gcc -static) for the VM's architecture.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/klog.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "fakedrv_proto.h"
#include "vemo_cp.h"

#define DEV_PATH "/dev/vemo_cp"
#define FAKEDRV_PATH "/sys/kernel/debug/vemo_cp_fakedrv/frame"
#define STORM_PATH "/sys/kernel/debug/vemo_cp_fakedrv/storm"
#define FLOOD_PATH "/sys/kernel/debug/vemo_cp_fakedrv/flood"

static int g_pass;
static int g_fail;
static int g_dev = -1;

static void check(int ok, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void check(int ok, const char *fmt, ...) {
  va_list ap;
  printf("%s: ", ok ? "PASS" : "FAIL");
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
  printf("\n");
  fflush(stdout);
  if (ok)
    g_pass++;
  else
    g_fail++;
}

/* ---- addresses used throughout ---- */

#define IP4(a, b, c, d) (((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (d))

static const uint8_t kPortalMac[6] = {0x02, 0x00, 0x5e, 0x00, 0x00, 0xfe};
static const uint8_t kApMac[6] = {0x02, 0x00, 0x5e, 0x00, 0x00, 0x01}; /* the AP's own side */
static const uint32_t kPortalIp = IP4(10, 0, 0, 1);
static const uint16_t kPortalPort80 = 8080;
static const uint16_t kPortalPort443 = 8443;
static const uint32_t kWebIp = IP4(203, 0, 113, 5);

static void sta_mac(uint8_t mac[6], unsigned n) {
  mac[0] = 0x02;
  mac[1] = 0x11;
  mac[2] = 0x22;
  mac[3] = (uint8_t)(n >> 16);
  mac[4] = (uint8_t)(n >> 8);
  mac[5] = (uint8_t)n;
}

/* ---- control requests ---- */

struct ioc_result {
  int rc;
  int err;
};

static struct ioc_result ioc(unsigned long req, void *arg) {
  struct ioc_result r;
  errno = 0;
  r.rc = ioctl(g_dev, req, arg);
  r.err = r.rc < 0 ? errno : 0;
  return r;
}

static struct ioc_result ctl(uint32_t vap, uint32_t cmd, const uint8_t *mac, uint32_t value) {
  struct cp_control_req req;
  memset(&req, 0, sizeof(req));
  req.vap = vap;
  req.cmd = cmd;
  if (mac) memcpy(req.mac, mac, 6);
  req.value = value;
  return ioc(CP_IOC_CONTROL, &req);
}

static int ctl_ok(uint32_t vap, uint32_t cmd, const uint8_t *mac, uint32_t value) {
  struct ioc_result r = ctl(vap, cmd, mac, value);
  return r.rc == 0;
}

static struct cp_lookup_req lookup(uint32_t ip, int *rc) {
  struct cp_lookup_req req;
  struct ioc_result r;
  memset(&req, 0xa5, sizeof(req)); /* outputs must be written, not left over */
  req.ip = ip;
  r = ioc(CP_IOC_LOOKUP_IP, &req);
  *rc = r.rc;
  return req;
}

static int vap_index(int radio, int vap_in_radio) {
  return radio * 8 + vap_in_radio;
}

/* ---- frames ---- */

struct frame {
  uint8_t b[FAKEDRV_MAX_FRAME];
  unsigned len;
};

static void put16(uint8_t *p, uint16_t v) {
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}
static void put32(uint8_t *p, uint32_t v) {
  put16(p, (uint16_t)(v >> 16));
  put16(p + 2, (uint16_t)v);
}
static uint16_t get16(const uint8_t *p) {
  return (uint16_t)(p[0] << 8 | p[1]);
}

/* Internet checksum, written out the long way: 16-bit big-endian words,
 * odd byte padded with zero, carries folded at the end. */
static uint32_t sum_words(uint32_t sum, const uint8_t *p, unsigned len) {
  unsigned i;
  for (i = 0; i + 1 < len; i += 2) sum += (uint32_t)(p[i] << 8 | p[i + 1]);
  if (len & 1) sum += (uint32_t)(p[len - 1] << 8);
  return sum;
}
static uint16_t fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return (uint16_t)~sum;
}

#define ETH 14
#define IPH 20

/* Recomputes the IPv4 header checksum and the TCP/UDP checksum of a frame
 * with a 20-byte IPv4 header. */
static void fix_csums(struct frame *f) {
  uint8_t *ip = f->b + ETH;
  uint8_t *l4 = ip + IPH;
  unsigned l4len = get16(ip + 2) - IPH;
  uint8_t proto = ip[9];
  uint8_t *csum = proto == 6 ? l4 + 16 : l4 + 6;
  uint32_t sum;
  uint16_t c;

  put16(ip + 10, 0);
  put16(ip + 10, fold(sum_words(0, ip, IPH)));
  put16(csum, 0);
  sum = sum_words(0, ip + 12, 8); /* source and destination */
  sum += proto;
  sum += l4len;
  c = fold(sum_words(sum, l4, l4len));
  if (proto == 17 && c == 0) c = 0xffff;
  put16(csum, c);
}

/* How far the TCP/UDP checksum of a frame built here is off, as a one's
 * complement value: 0 when it is right. */
static uint16_t l4_error(const struct frame *f) {
  const uint8_t *ip = f->b + ETH;
  unsigned l4len = get16(ip + 2) - IPH;
  uint32_t sum = sum_words(0, ip + 12, 8) + ip[9] + l4len;
  uint16_t e = (uint16_t)~fold(sum_words(sum, ip + IPH, l4len));
  return e == 0xffff ? 0 : e;
}

/* The same for the IPv4 header checksum. */
static uint16_t ip_error(const struct frame *f) {
  uint16_t e = (uint16_t)~fold(sum_words(0, f->b + ETH, IPH));
  return e == 0xffff ? 0 : e;
}

/* Only the pseudo-header's sum in the TCP/UDP checksum field, as a stack
 * leaves it for the hardware to complete. */
static void pseudo_header_sum(struct frame *f) {
  uint8_t *ip = f->b + ETH;
  unsigned l4len = get16(ip + 2) - IPH;
  put16(ip + IPH + (ip[9] == 6 ? 16 : 6),
        (uint16_t)~fold(sum_words(0, ip + 12, 8) + ip[9] + l4len));
}

/* Independent verdict on both checksums of a frame built here. */
static int csums_valid(const struct frame *f) {
  const uint8_t *ip = f->b + ETH;
  unsigned l4len = get16(ip + 2) - IPH;
  uint32_t sum;
  if (fold(sum_words(0, ip, IPH)) != 0) return 0;
  sum = sum_words(0, ip + 12, 8) + ip[9] + l4len;
  return fold(sum_words(sum, ip + IPH, l4len)) == 0;
}

static void eth(struct frame *f, const uint8_t dst[6], const uint8_t src[6], uint16_t type) {
  memset(f, 0, sizeof(*f));
  memcpy(f->b, dst, 6);
  memcpy(f->b + 6, src, 6);
  put16(f->b + 12, type);
  f->len = ETH;
}

static void fill_payload(uint8_t *p, unsigned n, unsigned seed) {
  unsigned i;
  for (i = 0; i < n; i++) p[i] = (uint8_t)(seed * 31 + i * 7 + (i >> 3));
}

/* IPv4 frame carrying TCP (proto 6) or UDP (proto 17) with `payload` bytes. */
static void ip_frame(struct frame *f, const uint8_t dmac[6], const uint8_t smac[6], uint8_t proto,
                     uint32_t sip, uint16_t sport, uint32_t dip, uint16_t dport, unsigned payload) {
  unsigned l4hdr = proto == 6 ? 20 : 8;
  uint8_t *ip, *l4;
  eth(f, dmac, smac, 0x0800);
  ip = f->b + ETH;
  l4 = ip + IPH;
  ip[0] = 0x45;
  put16(ip + 2, (uint16_t)(IPH + l4hdr + payload));
  put16(ip + 4, 0x1234);
  put16(ip + 6, 0x4000); /* don't fragment */
  ip[8] = 64;
  ip[9] = proto;
  put32(ip + 12, sip);
  put32(ip + 16, dip);
  put16(l4, sport);
  put16(l4 + 2, dport);
  if (proto == 6) {
    put32(l4 + 4, 0x01020304); /* sequence */
    put32(l4 + 8, 0x0a0b0c0d); /* acknowledgement */
    l4[12] = 0x50;             /* header length 5 words */
    l4[13] = 0x18;             /* PSH ACK */
    put16(l4 + 14, 0xfaf0);    /* window */
  } else {
    put16(l4 + 4, (uint16_t)(8 + payload));
  }
  fill_payload(l4 + l4hdr, payload, sport ^ dport);
  f->len = ETH + IPH + l4hdr + payload;
  fix_csums(f);
}

static void tcp_frame(struct frame *f, const uint8_t dmac[6], const uint8_t smac[6], uint32_t sip,
                      uint16_t sport, uint32_t dip, uint16_t dport, unsigned payload) {
  ip_frame(f, dmac, smac, 6, sip, sport, dip, dport, payload);
}

static void udp_frame(struct frame *f, const uint8_t dmac[6], const uint8_t smac[6], uint32_t sip,
                      uint16_t sport, uint32_t dip, uint16_t dport) {
  ip_frame(f, dmac, smac, 17, sip, sport, dip, dport, 24);
}

/* An Ethernet frame of some other kind with a filler body. */
static void raw_frame(struct frame *f, const uint8_t dmac[6], const uint8_t smac[6], uint16_t type,
                      unsigned body) {
  eth(f, dmac, smac, type);
  fill_payload(f->b + ETH, body, type);
  f->len = ETH + body;
}

/* ---- the fake driver ---- */

struct hook_result {
  int ok; /* the exchange with the fake driver worked */
  int verdict;
  int ip_csum, l4_csum;
  int summed; /* FAKEDRV_SUMMED_* after the hook */
  int kept;   /* FAKEDRV_KEPT_*: the driver's own copy of a clone */
  int paged;  /* bytes outside the head after the hook */
  struct frame out;
};

/* Hands frame f to a hook as a socket buffer of the given shape
 * (FAKEDRV_SHAPE_*; `linear` head bytes when paged). */
static struct hook_result hook_shaped(int dir, int radio, int vap_in_radio, int summed, int shape,
                                      unsigned linear, const struct frame *f) {
  static uint8_t buf[sizeof(struct fakedrv_res) + FAKEDRV_MAX_FRAME];
  struct hook_result r;
  struct fakedrv_req req;
  struct fakedrv_res res;
  ssize_t n;
  int fd;

  memset(&r, 0, sizeof(r));
  r.verdict = -1;
  fd = open(FAKEDRV_PATH, O_RDWR);
  if (fd < 0) {
    printf("cannot open %s: %s\n", FAKEDRV_PATH, strerror(errno));
    return r;
  }
  memset(&req, 0, sizeof(req));
  req.dir = (uint8_t)dir;
  req.radio = (uint8_t)radio;
  req.vap_in_radio = (uint8_t)vap_in_radio;
  req.summed = (uint8_t)summed;
  req.shape = (uint8_t)shape;
  req.linear = (uint16_t)linear;
  memcpy(buf, &req, sizeof(req));
  memcpy(buf + sizeof(req), f->b, f->len);
  n = write(fd, buf, sizeof(req) + f->len);
  if (n != (ssize_t)(sizeof(req) + f->len)) {
    printf("write to the fake driver: %s\n", n < 0 ? strerror(errno) : "short");
    close(fd);
    return r;
  }
  n = read(fd, buf, sizeof(buf));
  close(fd);
  if (n < (ssize_t)sizeof(res)) {
    printf("read from the fake driver: %s\n", n < 0 ? strerror(errno) : "short");
    return r;
  }
  memcpy(&res, buf, sizeof(res));
  if ((size_t)n != sizeof(res) + res.len) {
    printf("fake driver result of %zd bytes for a %u-byte frame\n", n, res.len);
    return r;
  }
  r.ok = 1;
  r.verdict = res.verdict;
  r.ip_csum = res.ip_csum;
  r.l4_csum = res.l4_csum;
  r.summed = res.summed;
  r.kept = res.kept;
  r.paged = res.paged;
  r.out.len = res.len;
  memcpy(r.out.b, buf + sizeof(res), res.len);
  return r;
}

static struct hook_result hook(int dir, int radio, int vap_in_radio, int summed,
                               const struct frame *f) {
  return hook_shaped(dir, radio, vap_in_radio, summed, 0, 0, f);
}

static struct hook_result rx(int radio, int vap_in_radio, const struct frame *f) {
  return hook(FAKEDRV_DIR_RX, radio, vap_in_radio, FAKEDRV_SUMMED_NONE, f);
}
static struct hook_result tx(int radio, int vap_in_radio, const struct frame *f) {
  return hook(FAKEDRV_DIR_TX, radio, vap_in_radio, FAKEDRV_SUMMED_NONE, f);
}

static int same(const struct frame *a, const struct frame *b) {
  return a->len == b->len && memcmp(a->b, b->b, a->len) == 0;
}

/* Frame passed (verdict 0) and left exactly as it was. */
static int passed_unchanged(const struct hook_result *r, const struct frame *in) {
  return r->ok && r->verdict == 0 && same(&r->out, in);
}
static int dropped(const struct hook_result *r) {
  return r->ok && r->verdict == 1;
}

/* Reports the first differing byte, to make a failed rewrite readable. */
static void explain_diff(const struct frame *got, const struct frame *want) {
  unsigned i;
  if (got->len != want->len) {
    printf("  length %u, expected %u\n", got->len, want->len);
    return;
  }
  for (i = 0; i < got->len; i++)
    if (got->b[i] != want->b[i]) {
      printf("  first difference at byte %u: 0x%02x, expected 0x%02x\n", i, got->b[i], want->b[i]);
      return;
    }
}

/* Rewritten frame equals `want` exactly, both checksums verified by the
 * kernel's helpers and by our own routine. */
static void check_rewrite(const struct hook_result *r, const struct frame *want, const char *what) {
  int exact = r->ok && same(&r->out, want);
  check(r->ok && r->verdict == 0, "%s: passes", what);
  check(exact, "%s: exact bytes after rewriting", what);
  if (!exact && r->ok) explain_diff(&r->out, want);
  check(r->ip_csum == FAKEDRV_CSUM_OK && r->l4_csum == FAKEDRV_CSUM_OK,
        "%s: IPv4 and TCP checksums valid (kernel helpers)", what);
  check(r->ok && csums_valid(&r->out), "%s: IPv4 and TCP checksums valid (recomputed)", what);
}

/* ---- kernel log ---- */

/* True when the kernel log holds `text` as a whole message at `level`. */
static int klog_has(int level, const char *text) {
  static char buf[1 << 20];
  char prefix[8];
  int n = klogctl(10 /* SYSLOG_ACTION_SIZE_BUFFER */, NULL, 0);
  char *line, *save = NULL;
  if (n <= 0 || n > (int)sizeof(buf) - 1) n = (int)sizeof(buf) - 1;
  n = klogctl(3 /* SYSLOG_ACTION_READ_ALL */, buf, n);
  if (n < 0) return 0;
  buf[n] = 0;
  snprintf(prefix, sizeof(prefix), "<%d>", level);
  for (line = strtok_r(buf, "\n", &save); line; line = strtok_r(NULL, "\n", &save)) {
    char *msg;
    if (strncmp(line, prefix, strlen(prefix)) != 0) continue;
    msg = line + strlen(prefix);
    if (*msg == '[') { /* printk time stamp */
      msg = strchr(msg, ']');
      if (!msg) continue;
      msg += 2;
    }
    if (strcmp(msg, text) == 0) return 1;
  }
  return 0;
}

/* Number of whole messages `text` at `level` in the kernel log. */
static int klog_count(int level, const char *text) {
  static char buf[1 << 20];
  char prefix[8];
  int n = klogctl(10 /* SYSLOG_ACTION_SIZE_BUFFER */, NULL, 0), count = 0;
  char *line, *save = NULL;
  if (n <= 0 || n > (int)sizeof(buf) - 1) n = (int)sizeof(buf) - 1;
  n = klogctl(3 /* SYSLOG_ACTION_READ_ALL */, buf, n);
  if (n < 0) return -1;
  buf[n] = 0;
  snprintf(prefix, sizeof(prefix), "<%d>", level);
  for (line = strtok_r(buf, "\n", &save); line; line = strtok_r(NULL, "\n", &save)) {
    char *msg;
    if (strncmp(line, prefix, strlen(prefix)) != 0) continue;
    msg = line + strlen(prefix);
    if (*msg == '[') {
      msg = strchr(msg, ']');
      if (!msg) continue;
      msg += 2;
    }
    count += strcmp(msg, text) == 0;
  }
  return count;
}

/* ---- the tests ---- */

static void test_control_requests(void) {
  uint8_t mac[6];
  struct ioc_result r;
  struct cp_lookup_req lr;
  void *ro;
  int rc;

  sta_mac(mac, 1);
  r = ctl(24, SET_PORTAL_IP, NULL, IP4(10, 9, 9, 9));
  check(r.rc == -1 && r.err == EINVAL, "CONTROL with VAP 24 and SET_PORTAL_IP refused with EINVAL");
  check(klog_has(3, "ioctl request has a invalid VAP index."), "VAP refusal logged at level error");
  r = ctl(0xffffffffu, STA_AUTH, mac, 0);
  check(r.rc == -1 && r.err == EINVAL, "CONTROL with VAP 0xffffffff refused with EINVAL");
  r = ctl(0, 6, mac, 0);
  check(r.rc == -1 && r.err == EINVAL, "CONTROL with command 6 refused with EINVAL");
  check(klog_has(3, "ioctl request has a unknown command."),
        "command refusal logged at level error");
  r = ctl(30, 6, mac, 0);
  check(r.rc == -1 && r.err == EINVAL, "CONTROL with VAP 30 and command 6 refused with EINVAL");

  /* Records that cannot be copied in are refused and change nothing. */
  r = ioc(CP_IOC_CONTROL, (void *)16);
  check(r.rc == -1 && r.err == EFAULT, "CONTROL with an unmapped record refused with EFAULT");
  r = ioc(CP_IOC_LOOKUP_IP, (void *)16);
  check(r.rc == -1 && r.err == EFAULT, "LOOKUP_IP with an unmapped record refused with EFAULT");
  r = ioc(CP_IOC_SET_ALLOW_ADDRS, (void *)16);
  check(r.rc == -1 && r.err == EFAULT,
        "SET_ALLOW_ADDRS with an unmapped buffer refused with EFAULT");
  r = ioc(CP_IOC_SET_ALLOW_PORTS, (void *)16);
  check(r.rc == -1 && r.err == EFAULT,
        "SET_ALLOW_PORTS with an unmapped buffer refused with EFAULT");

  /* A lookup whose answer cannot be copied back out. */
  ro = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (ro != MAP_FAILED) {
    memset(ro, 0, sizeof(struct cp_lookup_req));
    mprotect(ro, 4096, PROT_READ);
    r = ioc(CP_IOC_LOOKUP_IP, ro);
    check(r.rc == -1 && r.err == EFAULT, "LOOKUP_IP into read-only memory refused with EFAULT");
    munmap(ro, 4096);
  }

  /* Request numbers the module does not know are answered with 0. */
  r = ioc(0x00004109u, NULL);
  check(r.rc == 0, "unknown request _IO('A', 9) answered with 0");
  r = ioc(0x404C4106u, NULL);
  check(r.rc == 0, "unknown request _IOW('A', 6, 76 bytes) answered with 0");
  r = ioc(0x00005401u, NULL);
  check(r.rc == 0, "unknown request of another type letter answered with 0");

  r = ioc(CP_IOC_CLEAR_ALL, NULL);
  check(r.rc == 0, "CLEAR_ALL on empty tables");
  lr = lookup(0, &rc);
  check(rc == 0 && lr.found == 0 && lr.ip == 0, "LOOKUP_IP of address 0 finds nothing");
  lr = lookup(IP4(192, 168, 99, 99), &rc);
  check(rc == 0 && lr.found == 0 && lr.ip == IP4(192, 168, 99, 99),
        "LOOKUP_IP of an unknown address finds nothing and keeps ip");

  /* Portal settings; a refused request must not have changed them (the
   * redirect tests below see the portal address set here). */
  check(ctl_ok(0, SET_PORTAL_IP, NULL, kPortalIp), "SET_PORTAL_IP");
  r = ctl(24, SET_PORTAL_IP, NULL, IP4(10, 9, 9, 9));
  check(r.rc == -1, "SET_PORTAL_IP through VAP 24 refused");
  check(ctl_ok(23, SET_PORTAL_PORT_80, NULL, 0xabcd0000u | kPortalPort80),
        "SET_PORTAL_PORT_80 (upper bits of value ignored)");
  check(ctl_ok(5, SET_PORTAL_PORT_443, NULL, kPortalPort443), "SET_PORTAL_PORT_443");
  check(ctl_ok(0, SET_PORTAL_MAC, kPortalMac, 0), "SET_PORTAL_MAC");
}

/* Rewrites of frames that another holder shares (a clone) or whose payload
 * lies in a page: the hook's frame is rewritten with valid checksums over
 * all its bytes, the driver's own copy of a clone stays byte for byte as it
 * was, and paged payload stays paged. Record 16 (radio 2, VAP 0). */
static void test_shared_frames(void);
static void test_shared_buffers(void);
/* IP fragments: only a frame with offset 0 is judged by its ports. Record 17
 * (radio 2, VAP 1). */
static void test_fragments(void);

/* Radio 1, VAP 2 of the radio: record 10. */
#define R 1
#define V 2

static void test_unauthorised_station(void) {
  uint8_t sta[6], other[6];
  struct frame f;
  struct hook_result h;
  uint32_t sip = IP4(192, 168, 1, 60);
  int rc;
  struct cp_lookup_req lr;

  sta_mac(sta, 0x100);
  sta_mac(other, 0x101);

  /* A portal answer to a station without an entry is dropped ... */
  tcp_frame(&f, sta, kPortalMac, kPortalIp, kPortalPort80, sip, 40000, 10);
  h = tx(R, V, &f);
  check(dropped(&h), "tx: portal frame to a station without an entry dropped");
  /* ... and STA_DEAUTH of an unknown address creates no entry. */
  check(ctl_ok(vap_index(R, V), STA_DEAUTH, sta, 0), "STA_DEAUTH of an unknown station");
  h = tx(R, V, &f);
  check(dropped(&h), "STA_DEAUTH created no entry (portal frame still dropped)");

  raw_frame(&f, kApMac, sta, 0x0806, 28);
  h = rx(R, V, &f);
  check(passed_unchanged(&h, &f), "rx: ARP of an unauthorised station passes");
  tcp_frame(&f, sta, kPortalMac, kPortalIp, kPortalPort80, sip, 40999, 10);
  h = tx(R, V, &f);
  check(passed_unchanged(&h, &f), "ARP created the station (portal frame to it now passes)");

  raw_frame(&f, kApMac, sta, 0x888e, 99);
  h = rx(R, V, &f);
  check(passed_unchanged(&h, &f), "rx: EAPOL passes");
  raw_frame(&f, sta, kApMac, 0x888e, 99);
  h = tx(R, V, &f);
  check(passed_unchanged(&h, &f), "tx: EAPOL passes");

  udp_frame(&f, kApMac, sta, 0, 68, 0xffffffffu, 67);
  h = rx(R, V, &f);
  check(passed_unchanged(&h, &f), "rx: DHCP request (68 -> 67) passes");
  udp_frame(&f, kApMac, sta, 0, 67, 0xffffffffu, 68);
  h = rx(R, V, &f);
  check(dropped(&h), "rx: UDP 67 -> 68 from a station is not DHCP, dropped");
  udp_frame(&f, other, kApMac, IP4(192, 168, 1, 1), 67, 0xffffffffu, 68);
  h = tx(R, V, &f);
  check(passed_unchanged(&h, &f), "tx: DHCP answer (67 -> 68) to an unknown station passes");

  udp_frame(&f, kApMac, sta, sip, 33333, IP4(8, 8, 8, 8), 53);
  h = rx(R, V, &f);
  check(passed_unchanged(&h, &f), "rx: DNS query passes unchanged");
  udp_frame(&f, other, kApMac, IP4(8, 8, 8, 8), 53, sip, 33333);
  h = tx(R, V, &f);
  check(passed_unchanged(&h, &f), "tx: DNS answer to an unknown station passes");
  udp_frame(&f, kApMac, sta, sip, 33333, IP4(224, 0, 0, 251), 5353);
  h = rx(R, V, &f);
  check(dropped(&h), "rx: UDP to port 5353 dropped");
  tcp_frame(&f, kApMac, sta, sip, 40100, IP4(8, 8, 8, 8), 53, 10);
  h = rx(R, V, &f);
  check(dropped(&h), "rx: TCP to port 53 is not DNS, dropped");

  tcp_frame(&f, kApMac, sta, sip, 40101, kWebIp, 22, 10);
  h = rx(R, V, &f);
  check(dropped(&h), "rx: TCP to port 22 of another server dropped");
  raw_frame(&f, kApMac, sta, 0x86dd, 60);
  h = rx(R, V, &f);
  check(dropped(&h), "rx: IPv6 frame of an unauthorised station dropped");
  tcp_frame(&f, sta, kApMac, kWebIp, 22, sip, 40101, 10);
  h = tx(R, V, &f);
  check(dropped(&h), "tx: TCP from another server to a known unauthorised station dropped");

  /* Frames too short for what the checks read. */
  raw_frame(&f, kApMac, sta, 0x0800, 0);
  f.len = 10;
  h = rx(R, V, &f);
  check(dropped(&h), "rx: 10-byte frame of an unauthorised station dropped");
  raw_frame(&f, kApMac, sta, 0x0800, 10);
  f.b[ETH] = 0x45;
  h = rx(R, V, &f);
  check(dropped(&h), "rx: IPv4 frame cut inside its header dropped");
  tcp_frame(&f, kApMac, sta, sip, 40102, kWebIp, 80, 0);
  f.b[ETH] = 0x4f; /* header length 60 bytes, past the data */
  f.len = ETH + 40;
  h = rx(R, V, &f);
  check(dropped(&h), "rx: IPv4 header length past the data dropped");

  /* No web traffic so far: the station has no address yet. */
  lr = lookup(sip, &rc);
  check(rc == 0 && lr.found == 0, "no address learnt from ARP, DHCP, DNS or dropped frames");
}

/* Expected form of a redirected frame: portal MAC, address and port. */
static void redirected(struct frame *want, const struct frame *f, uint16_t portal_port) {
  *want = *f;
  memcpy(want->b, kPortalMac, 6);
  put32(want->b + ETH + 16, kPortalIp);
  put16(want->b + ETH + IPH + 2, portal_port);
  fix_csums(want);
}

/* Expected form of a portal answer after the rewrite back. */
static void unredirected(struct frame *want, const struct frame *f, uint32_t orig_ip,
                         uint16_t orig_port) {
  *want = *f;
  put32(want->b + ETH + 12, orig_ip);
  put16(want->b + ETH + IPH, orig_port);
  fix_csums(want);
}

static void test_redirect(void) {
  uint8_t sta[6];
  struct frame f, want, reply;
  struct hook_result h;
  uint32_t sip = IP4(192, 168, 1, 50);
  struct cp_lookup_req lr;
  int rc;

  sta_mac(sta, 0x200);

  /* Port 80: destination becomes the portal. */
  tcp_frame(&f, kApMac, sta, sip, 40000, kWebIp, 80, 77);
  memcpy(f.b + ETH + IPH + 20, "GET / HTTP/1.1\r\nHost: example.test\r\n\r\n", 38);
  fix_csums(&f);
  redirected(&want, &f, kPortalPort80);
  h = rx(R, V, &f);
  check_rewrite(&h, &want, "rx: HTTP to 203.0.113.5:80 redirected to the portal");

  lr = lookup(sip, &rc);
  check(rc == 0 && lr.found == 1 && memcmp(lr.mac, sta, 6) == 0 &&
            lr.vap == (uint32_t)vap_index(R, V),
        "LOOKUP_IP finds the redirected station in VAP %d", vap_index(R, V));

  /* A second frame of the same connection takes the same slot. */
  tcp_frame(&f, kApMac, sta, sip, 40000, kWebIp, 80, 5);
  redirected(&want, &f, kPortalPort80);
  h = rx(R, V, &f);
  check(h.ok && same(&h.out, &want), "rx: next frame of the connection redirected alike");

  /* The portal's answer seems to come from the server asked for. */
  tcp_frame(&reply, sta, kPortalMac, kPortalIp, kPortalPort80, sip, 40000, 120);
  unredirected(&want, &reply, kWebIp, 80);
  h = tx(R, V, &reply);
  check_rewrite(&h, &want, "tx: portal answer rewritten to come from 203.0.113.5:80");

  tcp_frame(&reply, sta, kPortalMac, kPortalIp, kPortalPort80, sip, 40001, 20);
  h = tx(R, V, &reply);
  check(passed_unchanged(&h, &reply), "tx: portal frame to a port without a slot passes unchanged");

  /* Port 443 goes to the portal's port 443 and comes back from 443. */
  tcp_frame(&f, kApMac, sta, sip, 40002, IP4(198, 18, 0, 9), 443, 51);
  redirected(&want, &f, kPortalPort443);
  h = rx(R, V, &f);
  check_rewrite(&h, &want, "rx: TCP to 198.18.0.9:443 redirected to the portal's 443 port");
  tcp_frame(&reply, sta, kPortalMac, kPortalIp, kPortalPort443, sip, 40002, 64);
  unredirected(&want, &reply, IP4(198, 18, 0, 9), 443);
  h = tx(R, V, &reply);
  check_rewrite(&h, &want, "tx: portal answer rewritten to come from 198.18.0.9:443");

  /* A full-size frame with an odd payload length. */
  tcp_frame(&f, kApMac, sta, sip, 40003, kWebIp, 80, 1459);
  redirected(&want, &f, kPortalPort80);
  h = rx(R, V, &f);
  check_rewrite(&h, &want, "rx: 1513-byte HTTP frame (odd payload) redirected");

  /* The same station on another VAP is another entry with its own slots. */
  tcp_frame(&reply, sta, kPortalMac, kPortalIp, kPortalPort80, sip, 40000, 20);
  h = tx(R, V + 1, &reply);
  check(dropped(&h), "tx: portal answer on a VAP that never saw the station dropped");

  /* Talking to the portal directly clears the slots. */
  tcp_frame(&f, kPortalMac, sta, sip, 41000, kPortalIp, kPortalPort80, 30);
  h = rx(R, V, &f);
  check(passed_unchanged(&h, &f), "rx: TCP straight to the portal passes unchanged");
  tcp_frame(&reply, sta, kPortalMac, kPortalIp, kPortalPort80, sip, 40000, 20);
  h = tx(R, V, &reply);
  check(passed_unchanged(&h, &reply), "tx: after direct portal traffic the old slot is gone");
}

/* The 16 redirect slots of a station form a ring keyed by source port. */
static void test_redirect_slots(void) {
  uint8_t sta[6];
  struct frame f, want, reply;
  struct hook_result h;
  uint32_t sip = IP4(192, 168, 1, 80);
  unsigned i, ok = 0;

  sta_mac(sta, 0x250);
  /* A found slot stays as it is, even when the port now goes elsewhere. */
  tcp_frame(&f, kApMac, sta, sip, 47000, kWebIp, 80, 10);
  h = rx(R, V, &f);
  tcp_frame(&f, kApMac, sta, sip, 47000, IP4(198, 18, 0, 1), 443, 10);
  redirected(&want, &f, kPortalPort443);
  h = rx(R, V, &f);
  check(h.ok && same(&h.out, &want), "rx: same source port to another server redirected");
  tcp_frame(&reply, sta, kPortalMac, kPortalIp, kPortalPort80, sip, 47000, 10);
  unredirected(&want, &reply, kWebIp, 80);
  h = tx(R, V, &reply);
  check(h.ok && h.verdict == 0 && same(&h.out, &want),
        "tx: the slot of that port still names the first server and port 80");

  /* 16 more source ports: the 17th distinct port took the oldest slot. */
  for (i = 1; i <= 16; i++) {
    tcp_frame(&f, kApMac, sta, sip, (uint16_t)(47000 + i), IP4(203, 0, 113, 100 + i), 80, 10);
    h = rx(R, V, &f);
    ok += h.ok && h.verdict == 0;
  }
  check(ok == 16, "rx: 16 further connections redirected");
  tcp_frame(&reply, sta, kPortalMac, kPortalIp, kPortalPort80, sip, 47000, 10);
  h = tx(R, V, &reply);
  check(passed_unchanged(&h, &reply), "tx: the oldest slot was overwritten by the 17th port");
  tcp_frame(&reply, sta, kPortalMac, kPortalIp, kPortalPort80, sip, 47001, 10);
  unredirected(&want, &reply, IP4(203, 0, 113, 101), 80);
  h = tx(R, V, &reply);
  check(h.ok && same(&h.out, &want), "tx: the second port's slot survived");
  tcp_frame(&reply, sta, kPortalMac, kPortalIp, kPortalPort80, sip, 47016, 10);
  unredirected(&want, &reply, IP4(203, 0, 113, 116), 80);
  h = tx(R, V, &reply);
  check(h.ok && same(&h.out, &want), "tx: the newest port's slot answers");
}

/* Checksums through a rewrite: a state that the hardware left on the buffer
 * no longer holds afterwards (on an untouched frame it stays), the TCP
 * checksum is carried over the change unless the hardware was to complete
 * it, and a wrong one stays wrong by as much. */
static void test_checksum_state(void) {
  uint8_t sta[6];
  struct frame f, want;
  struct hook_result h;
  int i;
  uint32_t sip = IP4(192, 168, 1, 90), id;

  sta_mac(sta, 0x280);
  tcp_frame(&f, kApMac, sta, sip, 48000, kWebIp, 80, 33);
  redirected(&want, &f, kPortalPort80);
  h = hook(FAKEDRV_DIR_RX, R, V, FAKEDRV_SUMMED_COMPLETE, &f);
  check(h.ok && same(&h.out, &want) && h.summed == FAKEDRV_SUMMED_NONE,
        "rx: redirect of a frame with a hardware sum leaves CHECKSUM_NONE (got %d)", h.summed);
  udp_frame(&f, kApMac, sta, sip, 48001, IP4(8, 8, 8, 8), 53);
  h = hook(FAKEDRV_DIR_RX, R, V, FAKEDRV_SUMMED_COMPLETE, &f);
  check(passed_unchanged(&h, &f) && h.summed == FAKEDRV_SUMMED_COMPLETE,
        "rx: untouched DNS frame keeps CHECKSUM_COMPLETE (got %d)", h.summed);
  /* Left to the hardware, with only the pseudo-header's sum in the field:
   * summed over the whole segment. */
  tcp_frame(&f, sta, kPortalMac, kPortalIp, kPortalPort80, sip, 48000, 33);
  unredirected(&want, &f, kWebIp, 80);
  pseudo_header_sum(&f);
  h = hook(FAKEDRV_DIR_TX, R, V, FAKEDRV_SUMMED_PARTIAL, &f);
  check_rewrite(&h, &want, "tx: portal answer with its checksum left to the hardware");
  check(h.summed == FAKEDRV_SUMMED_NONE,
        "tx: rewritten portal answer left to no checksum offload (got %d)", h.summed);
  /* Checksums are carried over the changed fields: the same bytes as
   * summing again, whatever the device found, also with the payload
   * paged. */
  tcp_frame(&f, kApMac, sta, sip, 48004, kWebIp, 80, 1000);
  redirected(&want, &f, kPortalPort80);
  h = hook_shaped(FAKEDRV_DIR_RX, R, V, FAKEDRV_SUMMED_NONE, FAKEDRV_SHAPE_PAGED, ETH + IPH + 20,
                  &f);
  check_rewrite(&h, &want, "rx: redirect of an unverified frame with its payload paged");
  tcp_frame(&f, kApMac, sta, sip, 48002, kWebIp, 80, 1000);
  redirected(&want, &f, kPortalPort80);
  h = hook(FAKEDRV_DIR_RX, R, V, FAKEDRV_SUMMED_UNNECESSARY, &f);
  check_rewrite(&h, &want, "rx: redirect of a verified frame");
  check(h.summed == FAKEDRV_SUMMED_UNNECESSARY, "rx: it stays CHECKSUM_UNNECESSARY (got %d)",
        h.summed);
  tcp_frame(&f, sta, kPortalMac, kPortalIp, kPortalPort80, sip, 48002, 1000);
  unredirected(&want, &f, kWebIp, 80);
  h = hook_shaped(FAKEDRV_DIR_TX, R, V, FAKEDRV_SUMMED_UNNECESSARY, FAKEDRV_SHAPE_PAGED,
                  ETH + IPH + 20, &f);
  check_rewrite(&h, &want, "tx: verified portal answer with its payload paged");
  /* A wrong checksum leaves wrong by the same amount, every other byte as
   * for the right frame: damaged data is not made to look sound. */
  for (i = 0; i < 2; i++) {
    int summed = i ? FAKEDRV_SUMMED_COMPLETE : FAKEDRV_SUMMED_NONE;
    uint16_t err;

    tcp_frame(&f, kApMac, sta, sip, (uint16_t)(48003 + i * 10), kWebIp, 80, 200);
    redirected(&want, &f, kPortalPort80);
    f.b[ETH + IPH + 16] ^= 0x5a;
    err = l4_error(&f);
    h = hook(FAKEDRV_DIR_RX, R, V, summed, &f);
    check(h.ok && h.verdict == 0 && h.ip_csum == FAKEDRV_CSUM_OK && h.l4_csum == FAKEDRV_CSUM_BAD,
          "rx: redirect of a frame with a wrong checksum (state %d) passes, TCP checksum still bad",
          summed);
    check(h.ok && err != 0 && l4_error(&h.out) == err,
          "rx: its TCP checksum is off by the same amount (0x%04x, got 0x%04x)", err,
          l4_error(&h.out));
    memcpy(want.b + ETH + IPH + 16, h.out.b + ETH + IPH + 16, 2);
    check(h.ok && same(&h.out, &want), "rx: every other byte as the right frame's redirect");
    check(h.summed == FAKEDRV_SUMMED_NONE, "rx: it is left CHECKSUM_NONE (got %d)", h.summed);
  }
  /* The same for a wrong IPv4 header checksum, also where the TCP checksum
   * is summed in full (a portal answer left to the hardware). */
  for (i = 0; i < 2; i++) {
    int dir = i ? FAKEDRV_DIR_TX : FAKEDRV_DIR_RX;
    const char *d = i ? "tx" : "rx";
    uint16_t err;

    if (i) {
      tcp_frame(&f, sta, kPortalMac, kPortalIp, kPortalPort80, sip, 48005, 200);
      unredirected(&want, &f, kWebIp, 80);
      pseudo_header_sum(&f);
    } else {
      tcp_frame(&f, kApMac, sta, sip, 48005, kWebIp, 80, 200);
      redirected(&want, &f, kPortalPort80);
    }
    f.b[ETH + 10] ^= 0xa5;
    err = ip_error(&f);
    h = hook(dir, R, V, i ? FAKEDRV_SUMMED_PARTIAL : FAKEDRV_SUMMED_NONE, &f);
    check(h.ok && h.verdict == 0 && h.ip_csum == FAKEDRV_CSUM_BAD && h.l4_csum == FAKEDRV_CSUM_OK,
          "%s: rewrite of a frame with a wrong IPv4 header checksum passes, still bad", d);
    check(h.ok && err != 0 && ip_error(&h.out) == err,
          "%s: its IPv4 header checksum is off by the same amount (0x%04x, got 0x%04x)", d, err,
          ip_error(&h.out));
    memcpy(want.b + ETH + 10, h.out.b + ETH + 10, 2);
    check(h.ok && same(&h.out, &want), "%s: every other byte as the right frame's rewrite", d);
  }
  /* A right IPv4 header checksum sent as 0xffff (the header's sum made
   * zero through its identification) comes out as summing gives it. */
  tcp_frame(&f, kApMac, sta, sip, 48006, kWebIp, 80, 40);
  id = (uint32_t)get16(f.b + ETH + 4) + get16(f.b + ETH + 10);
  put16(f.b + ETH + 4, (uint16_t)((id & 0xffff) + (id >> 16)));
  fix_csums(&f);
  redirected(&want, &f, kPortalPort80);
  if (get16(f.b + ETH + 10) == 0) put16(f.b + ETH + 10, 0xffff);
  h = rx(R, V, &f);
  check(get16(f.b + ETH + 10) == 0xffff && ip_error(&f) == 0 && h.ok && same(&h.out, &want),
        "rx: a right IPv4 header checksum sent as 0xffff comes out as summed again");
}

static void test_allowed_destinations(void) {
  static struct cp_allow_addrs_req addrs;
  static struct cp_allow_ports_req ports;
  uint8_t sta[6], sta0[6];
  struct frame f, want;
  struct hook_result h;
  uint32_t sip = IP4(192, 168, 1, 70);
  uint32_t allowed = IP4(198, 51, 100, 7);
  int idx = vap_index(R, V);
  struct ioc_result r;

  sta_mac(sta, 0x300);
  sta_mac(sta0, 0x301);
  memset(&addrs, 0, sizeof(addrs));
  memset(&ports, 0, sizeof(ports));
  addrs.vap[idx][49].addr = IP4(198, 51, 100, 0);
  addrs.vap[idx][49].mask = IP4(255, 255, 255, 0);
  r = ioc(CP_IOC_SET_ALLOW_ADDRS, &addrs);
  check(r.rc == 0, "SET_ALLOW_ADDRS");
  r = ioc(CP_IOC_SET_ALLOW_PORTS, &ports);
  check(r.rc == 0, "SET_ALLOW_PORTS (all ports 0)");

  tcp_frame(&f, kApMac, sta, sip, 42000, allowed, 80, 40);
  h = rx(R, V, &f);
  check(passed_unchanged(&h, &f), "rx: HTTP to allowed 198.51.100.7 passes unchanged");
  tcp_frame(&f, sta, kApMac, allowed, 80, sip, 42000, 40);
  h = tx(R, V, &f);
  check(passed_unchanged(&h, &f), "tx: HTTP answer of 198.51.100.7 passes unchanged");
  tcp_frame(&f, kApMac, sta, sip, 42001, allowed, 443, 40);
  h = rx(R, V, &f);
  check(passed_unchanged(&h, &f), "rx: HTTPS to allowed 198.51.100.7 passes unchanged");
  tcp_frame(&f, kApMac, sta, sip, 42002, IP4(198, 51, 101, 7), 80, 40);
  h = rx(R, V, &f);
  check(h.ok && h.verdict == 0 && memcmp(h.out.b, kPortalMac, 6) == 0,
        "rx: HTTP to 198.51.101.7 (outside the mask) redirected");
  tcp_frame(&f, kApMac, sta0, sip, 42003, allowed, 80, 40);
  h = rx(0, 0, &f);
  check(h.ok && h.verdict == 0 && memcmp(h.out.b, kPortalMac, 6) == 0,
        "rx: the list of VAP %d does not apply to VAP 0", idx);
  tcp_frame(&f, kApMac, sta, sip, 42004, allowed, 8080, 40);
  h = rx(R, V, &f);
  check(dropped(&h), "rx: port-0 entry does not let non-web TCP through");

  /* A port makes the entry non-web only; the address stays as loaded. */
  ports.vap[idx][49] = 8080;
  r = ioc(CP_IOC_SET_ALLOW_PORTS, &ports);
  check(r.rc == 0, "SET_ALLOW_PORTS (entry 49 of VAP %d: 8080)", idx);
  tcp_frame(&f, kApMac, sta, sip, 42005, allowed, 8080, 40);
  h = rx(R, V, &f);
  check(passed_unchanged(&h, &f), "rx: TCP to 198.51.100.7:8080 passes unchanged");
  tcp_frame(&f, sta, kApMac, allowed, 8080, sip, 42005, 40);
  h = tx(R, V, &f);
  check(passed_unchanged(&h, &f), "tx: TCP from 198.51.100.7:8080 passes unchanged");
  tcp_frame(&f, kApMac, sta, sip, 42006, allowed, 8081, 40);
  h = rx(R, V, &f);
  check(dropped(&h), "rx: TCP to 198.51.100.7:8081 dropped");
  udp_frame(&f, kApMac, sta, sip, 42007, allowed, 8080);
  h = rx(R, V, &f);
  check(dropped(&h), "rx: UDP to 198.51.100.7:8080 dropped (entries with a port are TCP only)");
  tcp_frame(&f, kApMac, sta, sip, 42008, allowed, 80, 40);
  redirected(&want, &f, kPortalPort80);
  h = rx(R, V, &f);
  check(h.ok && h.verdict == 0 && same(&h.out, &want),
        "rx: HTTP to 198.51.100.7 redirected once its entry has a port");

  /* Clearing both lists again. */
  memset(&ports, 0, sizeof(ports));
  memset(&addrs, 0, sizeof(addrs));
  check(ioc(CP_IOC_SET_ALLOW_ADDRS, &addrs).rc == 0 && ioc(CP_IOC_SET_ALLOW_PORTS, &ports).rc == 0,
        "allowed-destination lists emptied");
  tcp_frame(&f, kApMac, sta, sip, 42009, allowed, 8080, 40);
  h = rx(R, V, &f);
  check(dropped(&h), "rx: TCP to 198.51.100.7:8080 dropped after emptying the lists");
}

static void test_authorised_station(void) {
  uint8_t sta[6];
  struct frame f;
  struct hook_result h;
  uint32_t sip = IP4(192, 168, 3, 3);
  struct ioc_result r;

  sta_mac(sta, 0x400);
  r = ctl(vap_index(0, 3), STA_AUTH, sta, 0);
  check(r.rc == 0, "STA_AUTH of a station not seen yet");

  tcp_frame(&f, kApMac, sta, sip, 43000, kWebIp, 22, 40);
  h = rx(0, 3, &f);
  check(passed_unchanged(&h, &f), "rx: authorised station's SSH passes unchanged");
  tcp_frame(&f, kApMac, sta, sip, 43001, kWebIp, 80, 40);
  h = rx(0, 3, &f);
  check(passed_unchanged(&h, &f), "rx: authorised station's HTTP is not redirected");
  raw_frame(&f, kApMac, sta, 0x86dd, 60);
  h = rx(0, 3, &f);
  check(passed_unchanged(&h, &f), "rx: authorised station's IPv6 passes");
  raw_frame(&f, kApMac, sta, 0x0800, 0); /* an Ethernet header and nothing else */
  h = rx(0, 3, &f);
  check(passed_unchanged(&h, &f), "rx: authorised station's truncated IPv4 frame passes untouched");
  tcp_frame(&f, sta, kApMac, kWebIp, 22, sip, 43000, 40);
  h = tx(0, 3, &f);
  check(passed_unchanged(&h, &f), "tx: frame to the authorised station passes unchanged");
  udp_frame(&f, sta, kApMac, kWebIp, 9999, sip, 43002);
  h = tx(0, 3, &f);
  check(passed_unchanged(&h, &f), "tx: UDP to the authorised station passes unchanged");

  tcp_frame(&f, kApMac, sta, sip, 43000, kWebIp, 22, 40);
  h = rx(0, 4, &f);
  check(dropped(&h), "rx: authorisation of VAP 3 does not hold on VAP 4");

  r = ctl(vap_index(0, 3), STA_DEAUTH, sta, 0);
  check(r.rc == 0, "STA_DEAUTH");
  h = rx(0, 3, &f);
  check(dropped(&h), "rx: de-authorised station's SSH dropped");
  r = ctl(vap_index(0, 3), STA_AUTH, sta, 0);
  h = rx(0, 3, &f);
  check(r.rc == 0 && passed_unchanged(&h, &f), "rx: authorised again, passes");

  r = ioc(CP_IOC_CLEAR_ALL, NULL);
  check(r.rc == 0, "CLEAR_ALL");
  h = rx(0, 3, &f);
  check(dropped(&h), "rx: after CLEAR_ALL the station is no longer authorised");
}

static void test_lookup_by_activity(void) {
  uint8_t a[6], b[6];
  struct frame f;
  struct hook_result h;
  uint32_t sip = IP4(192, 168, 7, 7);
  struct cp_lookup_req lr;
  struct timespec ts = {1, 200000000};
  int rc;

  sta_mac(a, 0x500);
  sta_mac(b, 0x501);
  tcp_frame(&f, kApMac, a, sip, 44000, kWebIp, 80, 10);
  h = rx(0, 2, &f);
  check(h.ok && h.verdict == 0, "rx: station A on VAP 2 browses from 192.168.7.7");
  lr = lookup(sip, &rc);
  check(rc == 0 && lr.found == 1 && memcmp(lr.mac, a, 6) == 0 && lr.vap == 2,
        "LOOKUP_IP finds A in VAP 2");
  /* The wall clock is read in whole seconds. */
  nanosleep(&ts, NULL);
  tcp_frame(&f, kApMac, b, sip, 44001, kWebIp, 80, 10);
  h = rx(2, 1, &f);
  check(h.ok && h.verdict == 0, "rx: station B on VAP 17 browses from 192.168.7.7 later");
  lr = lookup(sip, &rc);
  check(rc == 0 && lr.found == 1 && memcmp(lr.mac, b, 6) == 0 && lr.vap == 17,
        "LOOKUP_IP reports B in VAP 17, the later activity");
  lr = lookup(sip, &rc);
  check(rc == 0 && lr.found == 1 && lr.vap == 17, "repeated LOOKUP_IP gives the same answer");
  check(ioc(CP_IOC_CLEAR_ALL, NULL).rc == 0, "CLEAR_ALL");
  lr = lookup(sip, &rc);
  check(rc == 0 && lr.found == 0, "LOOKUP_IP finds nothing after CLEAR_ALL");
}

/* Two stations with the same address and activity in the same second: the
 * lower VAP index is reported. Retried when the second changes in between. */
static void test_lookup_tie(void) {
  uint8_t a[6], b[6];
  struct frame f;
  struct hook_result ha, hb;
  uint32_t sip = IP4(192, 168, 8, 8);
  struct cp_lookup_req lr;
  int rc = -1, tries, tied = 0;

  sta_mac(a, 0x600);
  sta_mac(b, 0x601);
  for (tries = 0; tries < 3 && !tied; tries++) {
    time_t t0;
    check(ioc(CP_IOC_CLEAR_ALL, NULL).rc == 0, "CLEAR_ALL before the tie");
    t0 = time(NULL);
    tcp_frame(&f, kApMac, b, sip, 46000, kWebIp, 80, 10);
    hb = rx(2, 6, &f); /* record 22 first */
    tcp_frame(&f, kApMac, a, sip, 46001, kWebIp, 80, 10);
    ha = rx(0, 6, &f); /* then record 6 */
    tied = time(NULL) == t0 && ha.ok && hb.ok;
  }
  lr = lookup(sip, &rc);
  check(tied && rc == 0 && lr.found == 1 && memcmp(lr.mac, a, 6) == 0 && lr.vap == 6,
        "LOOKUP_IP on equal activity reports the lower VAP (6, not 22)");
  check(ioc(CP_IOC_CLEAR_ALL, NULL).rc == 0, "CLEAR_ALL");
}

static void test_eviction(void) {
  /* Radio 2, VAP 7 of the radio: record 23. */
  static const char kCreate[] = "Failed to create new sta in vemo_cp module.";
  uint8_t mac[6];
  struct frame f;
  struct hook_result h;
  unsigned i, refused = 0;
  int created0;

  for (i = 0; i < CP_STA_MAX; i++) {
    sta_mac(mac, 0x10000 + i);
    if (!ctl_ok(23, STA_AUTH, mac, 0)) refused++;
  }
  check(refused == 0, "STA_AUTH of %d stations in VAP 23", CP_STA_MAX);
  /* Station 1 is seen, so it is no longer among the least recently seen. */
  sta_mac(mac, 0x10001);
  tcp_frame(&f, kApMac, mac, IP4(10, 23, 0, 1), 45000, kWebIp, 22, 8);
  h = rx(2, 7, &f);
  check(passed_unchanged(&h, &f), "rx: authorised station 1 of 200 passes");
  sta_mac(mac, 0x10000 + CP_STA_MAX);
  check(ctl_ok(23, STA_AUTH, mac, 0), "STA_AUTH of a 201st station");
  sta_mac(mac, 0x10000 + CP_STA_MAX);
  tcp_frame(&f, kApMac, mac, IP4(10, 23, 0, 2), 45001, kWebIp, 22, 8);
  h = rx(2, 7, &f);
  check(passed_unchanged(&h, &f), "rx: the 201st station is authorised");
  /* The oldest never-seen entry (station 0) went; station 1, older in the
   * list but seen, stayed. */
  sta_mac(mac, 0x10001);
  tcp_frame(&f, kApMac, mac, IP4(10, 23, 0, 1), 45000, kWebIp, 22, 8);
  h = rx(2, 7, &f);
  check(passed_unchanged(&h, &f), "rx: recently seen station 1 survived the eviction");
  sta_mac(mac, 0x10002);
  tcp_frame(&f, kApMac, mac, IP4(10, 23, 0, 3), 45002, kWebIp, 22, 8);
  h = rx(2, 7, &f);
  check(passed_unchanged(&h, &f), "rx: station 2 still authorised");
  /* Station 0 comes back as a new station into a table full of
   * authorised ones: a frame evicts nobody, so it cannot be added. */
  created0 = klog_count(3, kCreate);
  sta_mac(mac, 0x10000);
  tcp_frame(&f, kApMac, mac, IP4(10, 23, 0, 4), 45003, kWebIp, 22, 8);
  h = rx(2, 7, &f);
  check(dropped(&h), "rx: evicted station 0 is a new station that finds no room");
  check(klog_count(3, kCreate) == created0 + 1, "its frame logged \"%s\" once", kCreate);
  raw_frame(&f, kApMac, mac, 0x0806, 28);
  h = rx(2, 7, &f);
  check(dropped(&h), "rx: even its ARP is dropped while every place is authorised");
  sta_mac(mac, 0x10003);
  tcp_frame(&f, kApMac, mac, IP4(10, 23, 0, 5), 45004, kWebIp, 22, 8);
  h = rx(2, 7, &f);
  check(passed_unchanged(&h, &f), "rx: station 3, never seen, is still authorised");
  sta_mac(mac, 0x10000 + CP_STA_MAX - 1);
  tcp_frame(&f, kApMac, mac, IP4(10, 23, 0, 6), 45005, kWebIp, 22, 8);
  h = rx(2, 7, &f);
  check(passed_unchanged(&h, &f), "rx: newest of the first 200 still authorised");
  check(ioc(CP_IOC_CLEAR_ALL, NULL).rc == 0, "CLEAR_ALL with a full table");
}

/* A flood of new addresses evicts unauthorised stations only: with 150 of
 * 200 places held by authorised stations, 250 frames from new addresses
 * cycle through the other 50. */
static void test_eviction_flood(void) {
  uint8_t mac[6];
  struct frame f;
  struct hook_result h;
  unsigned i, refused = 0, flood_passed = 0, survivors = 0;

  check(ioc(CP_IOC_CLEAR_ALL, NULL).rc == 0, "CLEAR_ALL before the flood of new addresses");
  for (i = 0; i < 150; i++) {
    sta_mac(mac, 0x20000 + i);
    if (!ctl_ok(23, STA_AUTH, mac, 0)) refused++;
  }
  check(refused == 0, "STA_AUTH of 150 stations in VAP 23");
  for (i = 0; i < 250; i++) {
    sta_mac(mac, 0x30000 + i);
    raw_frame(&f, kApMac, mac, 0x0806, 28);
    h = rx(2, 7, &f);
    flood_passed += passed_unchanged(&h, &f);
  }
  check(flood_passed == 250, "ARP from 250 new addresses passes (%u)", flood_passed);
  for (i = 0; i < 150; i++) {
    sta_mac(mac, 0x20000 + i);
    tcp_frame(&f, kApMac, mac, IP4(10, 23, 1, i), 45100, kWebIp, 22, 8);
    h = rx(2, 7, &f);
    survivors += passed_unchanged(&h, &f);
  }
  check(survivors == 150, "all 150 authorised stations survived the flood (%u)", survivors);
  check(ioc(CP_IOC_CLEAR_ALL, NULL).rc == 0, "CLEAR_ALL after the flood");
}

/* The module's budget for messages that frames cause: lines per second. */
#define FRAME_LOG_BURST 5

/* New stations while allocation fails: every frame is dropped, and the two
 * messages it causes stay within the budget; a control request's message
 * right after is not held back. */
static void test_log_flood(void) {
  static const char kCreate[] = "Failed to create new sta in vemo_cp module.";
  static const char kAlloc[] = "Failed to alloc new memory for sta entry.";
  static const char kVap[] = "ioctl request has a invalid VAP index.";
  struct fakedrv_flood cfg;
  struct fakedrv_flood_res res;
  int fd, create0, alloc0, vap0, lines, budget;
  unsigned i;

  memset(&cfg, 0, sizeof(cfg));
  cfg.frames = 3000;
  cfg.radio = 2;
  cfg.vap_in_radio = 2;
  create0 = klog_count(3, kCreate);
  alloc0 = klog_count(3, kAlloc);
  vap0 = klog_count(3, kVap);
  memset(&res, 0, sizeof(res));
  fd = open(FLOOD_PATH, O_RDWR);
  if (fd < 0 || write(fd, &cfg, sizeof(cfg)) != (ssize_t)sizeof(cfg) ||
      pread(fd, &res, sizeof(res), 0) != (ssize_t)sizeof(res)) {
    check(0, "run the flood through %s: %s", FLOOD_PATH, strerror(errno));
    if (fd >= 0) close(fd);
    return;
  }
  close(fd);
  for (i = 0; i < 3; i++) ctl(24, SET_PORTAL_IP, NULL, 0);
  check(res.probe == 1, "allocation probe in place for the flood");
  check(res.frames == cfg.frames && res.dropped == cfg.frames && res.failed_alloc >= cfg.frames,
        "flood: %u frames, %u dropped, %u allocations failed", res.frames, res.dropped,
        res.failed_alloc);
  lines = klog_count(3, kCreate) - create0 + klog_count(3, kAlloc) - alloc0;
  /* The flood may straddle the start of a new interval. */
  budget = FRAME_LOG_BURST * (int)(res.usec / 1000000 + 2);
  printf("flood: %u frames in %u ms, %d log lines\n", res.frames, res.usec / 1000, lines);
  check(lines >= 2 && lines <= budget, "flood logged %d lines (1 to %d)", lines, budget);
  check(klog_count(3, kCreate) > create0 && klog_count(3, kAlloc) > alloc0,
        "both messages of a failed new station logged, with their texts");
  check(klog_count(3, kVap) - vap0 == 3,
        "three refused control requests right after the flood logged three lines");
}

struct shape_case {
  const char *name;
  int shape;
  unsigned linear; /* head bytes when paged */
  unsigned payload;
};

static void test_shared_frames(void) {
  static const struct shape_case cases[] = {
      {"clone", FAKEDRV_SHAPE_CLONE, 0, 40},
      {"paged", FAKEDRV_SHAPE_PAGED, ETH + IPH + 20, 600},
      {"paged from an odd byte", FAKEDRV_SHAPE_PAGED, ETH + IPH + 20 + 7, 601},
      {"clone with paged data", FAKEDRV_SHAPE_CLONE | FAKEDRV_SHAPE_PAGED, ETH + IPH + 20, 300},
  };
  unsigned i;

  check(ioc(CP_IOC_CLEAR_ALL, NULL).rc == 0, "CLEAR_ALL before the shared frames");
  for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
    const struct shape_case *c = &cases[i];
    uint8_t sta[6];
    struct frame f, want;
    struct hook_result h;
    uint32_t sip = IP4(192, 168, 2, 10 + i);
    uint16_t sport = (uint16_t)(47000 + i);
    char what[96];
    int dir;

    sta_mac(sta, 0x800 + i);
    for (dir = 0; dir < 2; dir++) {
      if (dir == 0) {
        tcp_frame(&f, kApMac, sta, sip, sport, kWebIp, 80, c->payload);
        redirected(&want, &f, kPortalPort80);
        snprintf(what, sizeof(what), "rx %s: redirect", c->name);
        h = hook_shaped(FAKEDRV_DIR_RX, 2, 0, FAKEDRV_SUMMED_NONE, c->shape, c->linear, &f);
      } else {
        tcp_frame(&f, sta, kPortalMac, kPortalIp, kPortalPort80, sip, sport, c->payload);
        unredirected(&want, &f, kWebIp, 80);
        snprintf(what, sizeof(what), "tx %s: portal answer", c->name);
        h = hook_shaped(FAKEDRV_DIR_TX, 2, 0, FAKEDRV_SUMMED_NONE, c->shape, c->linear, &f);
      }
      check_rewrite(&h, &want, what);
      if (c->shape & FAKEDRV_SHAPE_CLONE)
        check(h.kept == FAKEDRV_KEPT_SAME, "%s: the driver's own copy is unchanged", what);
      if (c->shape & FAKEDRV_SHAPE_PAGED)
        check(h.paged == (int)(f.len - c->linear), "%s: %u bytes still paged (%d)", what,
              f.len - c->linear, h.paged);
    }
  }
  check(ioc(CP_IOC_CLEAR_ALL, NULL).rc == 0, "CLEAR_ALL after the shared frames");
}

/* A buffer the driver still holds a reference to (skb_get), a clone or
 * not, is never written: the web request is dropped and the portal's answer
 * goes on unchanged, as when no private copy can be had. */
static void test_shared_buffers(void) {
  static const struct shape_case cases[] = {
      {"shared", FAKEDRV_SHAPE_SHARED, 0, 40},
      {"shared clone", FAKEDRV_SHAPE_SHARED | FAKEDRV_SHAPE_CLONE, 0, 40},
      {"shared clone with paged data",
       FAKEDRV_SHAPE_SHARED | FAKEDRV_SHAPE_CLONE | FAKEDRV_SHAPE_PAGED, ETH + IPH + 20, 300},
  };
  unsigned i;

  check(ioc(CP_IOC_CLEAR_ALL, NULL).rc == 0, "CLEAR_ALL before the shared buffers");
  for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
    const struct shape_case *c = &cases[i];
    uint8_t sta[6];
    struct frame f, want;
    struct hook_result h;
    uint32_t sip = IP4(192, 168, 4, 10 + i);
    uint16_t sport = (uint16_t)(48000 + i);

    sta_mac(sta, 0xa00 + i);
    tcp_frame(&f, kApMac, sta, sip, sport, kWebIp, 80, c->payload);
    h = hook_shaped(FAKEDRV_DIR_RX, 2, 0, FAKEDRV_SUMMED_NONE, c->shape, c->linear, &f);
    check(h.ok && h.verdict == 1 && same(&h.out, &f), "rx %s: web request dropped unchanged",
          c->name);
    if (c->shape & FAKEDRV_SHAPE_CLONE)
      check(h.kept == FAKEDRV_KEPT_SAME, "rx %s: the driver's own copy is unchanged", c->name);
    /* The same request in a buffer of the hook's own gets the station a
     * redirect slot. */
    h = rx(2, 0, &f);
    redirected(&want, &f, kPortalPort80);
    check_rewrite(&h, &want, "rx web request in a private buffer");
    tcp_frame(&f, sta, kPortalMac, kPortalIp, kPortalPort80, sip, sport, c->payload);
    h = hook_shaped(FAKEDRV_DIR_TX, 2, 0, FAKEDRV_SUMMED_NONE, c->shape, c->linear, &f);
    check(passed_unchanged(&h, &f), "tx %s: portal answer passes unchanged", c->name);
    if (c->shape & FAKEDRV_SHAPE_CLONE)
      check(h.kept == FAKEDRV_KEPT_SAME, "tx %s: the driver's own copy is unchanged", c->name);
  }
  check(ioc(CP_IOC_CLEAR_ALL, NULL).rc == 0, "CLEAR_ALL after the shared buffers");
}

/* Sets the flags and offset field of a frame's IPv4 header. */
static void set_frag(struct frame *f, uint16_t field) {
  put16(f->b + ETH + 6, field);
  fix_csums(f);
}

#define FRAG_LATER 0x0003  /* offset 24 bytes, the last fragment */
#define FRAG_MIDDLE 0x2003 /* offset 24 bytes, more to follow */
#define FRAG_FIRST 0x2000  /* offset 0, more to follow */

struct frag_case {
  const char *name;
  int dir;   /* FAKEDRV_DIR_* */
  int known; /* the station has an entry */
  int proto; /* 6 or 17 */
  uint16_t sport, dport;
  uint16_t frag;
  int verdict; /* always unchanged */
};

static void test_fragments(void) {
  static const struct frag_case cases[] = {
      {"rx later fragment that looks like DNS", FAKEDRV_DIR_RX, 1, 17, 40000, 53, FRAG_LATER, 1},
      {"rx middle fragment that looks like DHCP", FAKEDRV_DIR_RX, 1, 17, 68, 67, FRAG_MIDDLE, 1},
      {"rx later fragment that looks like port 80", FAKEDRV_DIR_RX, 1, 6, 40001, 80, FRAG_LATER, 1},
      {"tx later fragment of a DNS answer", FAKEDRV_DIR_TX, 1, 17, 53, 40000, FRAG_LATER, 0},
      {"tx later fragment to a station without entry", FAKEDRV_DIR_TX, 0, 17, 1234, 5678,
       FRAG_MIDDLE, 1},
      {"tx last fragment to a station without entry", FAKEDRV_DIR_TX, 0, 6, 80, 40000, FRAG_LATER,
       1},
      {"tx later fragment of a web answer to a known station", FAKEDRV_DIR_TX, 1, 6, 80, 40004,
       FRAG_LATER, 0},
      {"rx first fragment of a DNS query", FAKEDRV_DIR_RX, 1, 17, 40002, 53, FRAG_FIRST, 0},
      {"rx first fragment of a web request", FAKEDRV_DIR_RX, 1, 6, 40003, 80, FRAG_FIRST, 1},
      {"tx first fragment of a portal answer", FAKEDRV_DIR_TX, 1, 6, 0, 40004, FRAG_FIRST, 0},
  };
  uint8_t sta[6], stranger[6];
  struct frame f;
  struct hook_result h;
  uint32_t sip = IP4(192, 168, 3, 10);
  unsigned i;

  check(ioc(CP_IOC_CLEAR_ALL, NULL).rc == 0, "CLEAR_ALL before the fragments");
  sta_mac(sta, 0x900);
  sta_mac(stranger, 0x901);
  /* The station has an entry and a redirect slot for source port 40004. */
  tcp_frame(&f, kApMac, sta, sip, 40004, kWebIp, 80, 10);
  h = rx(2, 1, &f);
  check(h.ok && h.verdict == 0, "rx: web request that gives the station a redirect slot");
  for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
    const struct frag_case *c = &cases[i];
    const uint8_t *who = c->known ? sta : stranger;
    uint16_t sport = c->sport ? c->sport : kPortalPort80;
    uint32_t remote = c->sport ? kWebIp : kPortalIp;

    if (c->dir == FAKEDRV_DIR_RX)
      ip_frame(&f, kApMac, who, (uint8_t)c->proto, sip, sport, remote, c->dport, 40);
    else
      ip_frame(&f, who, kApMac, (uint8_t)c->proto, remote, sport, sip, c->dport, 40);
    set_frag(&f, c->frag);
    h = c->dir == FAKEDRV_DIR_RX ? rx(2, 1, &f) : tx(2, 1, &f);
    check(h.ok && h.verdict == c->verdict && same(&h.out, &f), "%s: %s unchanged", c->name,
          c->verdict ? "dropped" : "passes");
  }
  check(ioc(CP_IOC_CLEAR_ALL, NULL).rc == 0, "CLEAR_ALL after the fragments");
}

/* Frames the storm runs at least, however slow the machine: it goes on past
 * its time until it has run them. */
#define STORM_MIN_FRAMES 5000

static int storm_read(int fd, struct fakedrv_storm_res *res) {
  return pread(fd, res, sizeof(*res), 0) == (ssize_t)sizeof(*res);
}

/* Settings, lists and tables change while the fake driver runs frames of 256
 * stations per VAP through both hooks from a timer, which interrupts these
 * requests at any point. Every hook result must still be one of the allowed
 * outcomes (checked in the module), every request must succeed, and nothing
 * may hang. */
static void test_storm(void) {
  static struct cp_allow_addrs_req addrs;
  static struct cp_allow_ports_req ports;
  struct fakedrv_storm cfg;
  struct fakedrv_storm_res res;
  struct cp_lookup_req lr;
  unsigned i, failed = 0, lookups_found = 0;
  time_t deadline;
  int fd, rc;

  memset(&cfg, 0, sizeof(cfg));
  cfg.portal_ip[0] = kPortalIp;
  cfg.portal_ip[1] = IP4(10, 0, 0, 2);
  memcpy(cfg.portal_mac[0], kPortalMac, 6);
  memcpy(cfg.portal_mac[1], kPortalMac, 6);
  cfg.portal_mac[1][5] = 0xfd;
  cfg.portal_port[0] = kPortalPort80;
  cfg.portal_port[1] = kPortalPort443;
  cfg.msec = 1500;
  cfg.min_frames = STORM_MIN_FRAMES;

  fd = open(STORM_PATH, O_RDWR);
  if (fd < 0) {
    check(0, "open %s: %s", STORM_PATH, strerror(errno));
    return;
  }
  if (write(fd, &cfg, sizeof(cfg)) != (ssize_t)sizeof(cfg)) {
    check(0, "start the storm: %s", strerror(errno));
    close(fd);
    return;
  }
  deadline = time(NULL) + FAKEDRV_STORM_MAX_MS / 1000 + 10;
  memset(&res, 0, sizeof(res));
  res.running = 1;
  for (i = 0; res.running && time(NULL) < deadline; i++) {
    uint8_t mac[6];
    unsigned v = i % 24, k = (i * 7) % 256, p = (i / 3) & 1;
    mac[0] = FAKEDRV_STORM_MAC0;
    mac[1] = FAKEDRV_STORM_MAC1;
    mac[2] = 0;
    mac[3] = 0;
    mac[4] = (uint8_t)v;
    mac[5] = (uint8_t)k;
    failed += !ctl_ok(v, SET_PORTAL_IP, NULL, cfg.portal_ip[p]);
    failed += !ctl_ok(v, SET_PORTAL_MAC, cfg.portal_mac[p], 0);
    failed += !ctl_ok(v, (i & 1) ? STA_DEAUTH : STA_AUTH, mac, 0);
    lr = lookup(IP4(10, 33, v, k), &rc);
    failed += rc != 0;
    lookups_found += rc == 0 && lr.found;
    if (i % 16 == 0) {
      /* Now and then 203.0.113.0/25 is an allowed destination of one VAP. */
      memset(&addrs, 0, sizeof(addrs));
      if (i % 32 == 0) {
        addrs.vap[(i / 32) % 24][i % 50].addr = IP4(203, 0, 113, 0);
        addrs.vap[(i / 32) % 24][i % 50].mask = IP4(255, 255, 255, 128);
      }
      failed += ioc(CP_IOC_SET_ALLOW_ADDRS, &addrs).rc != 0;
      failed += ioc(CP_IOC_SET_ALLOW_PORTS, &ports).rc != 0;
    }
    if (i % 64 == 63) failed += ioc(CP_IOC_CLEAR_ALL, NULL).rc != 0;
    if (!storm_read(fd, &res)) break;
  }
  while (res.running && time(NULL) < deadline && storm_read(fd, &res)) usleep(10000);
  close(fd);
  printf(
      "storm: %u requests rounds, %u frames (%u passed, %u dropped, %u rewritten), "
      "%u lookups found a station\n",
      i, res.frames, res.passed, res.dropped, res.rewritten, lookups_found);
  check(!res.running, "storm finished in time");
  check(failed == 0, "every request during the storm succeeded (%u failed)", failed);
  check(res.frames >= STORM_MIN_FRAMES && res.no_mem == 0, "storm ran %u frames", res.frames);
  check(res.bad == 0, "every hook result during the storm was a valid outcome (%u bad)", res.bad);
  check(res.rewritten > 0 && res.dropped > 0 && i > 10,
        "storm exercised redirects, drops and requests together");

  /* The module works as before afterwards. */
  memset(&addrs, 0, sizeof(addrs));
  check(ctl_ok(0, SET_PORTAL_IP, NULL, kPortalIp) && ctl_ok(0, SET_PORTAL_MAC, kPortalMac, 0) &&
            ioc(CP_IOC_SET_ALLOW_ADDRS, &addrs).rc == 0 && ioc(CP_IOC_CLEAR_ALL, NULL).rc == 0,
        "settings restored after the storm");
  {
    uint8_t sta[6];
    struct frame f, want;
    struct hook_result h;
    sta_mac(sta, 0x700);
    tcp_frame(&f, kApMac, sta, IP4(192, 168, 1, 77), 49000, kWebIp, 80, 20);
    redirected(&want, &f, kPortalPort80);
    h = rx(1, 1, &f);
    check_rewrite(&h, &want, "rx: redirect after the storm");
  }
}

int main(void) {
  g_dev = open(DEV_PATH, O_RDWR);
  if (g_dev < 0) {
    printf("FAIL: open %s: %s\n", DEV_PATH, strerror(errno));
    printf("0 passed, 1 failed\n");
    return 1;
  }
  test_control_requests();
  test_unauthorised_station();
  test_redirect();
  test_redirect_slots();
  test_checksum_state();
  test_allowed_destinations();
  test_authorised_station();
  test_lookup_by_activity();
  test_lookup_tie();
  test_shared_frames();
  test_shared_buffers();
  test_fragments();
  test_eviction();
  test_eviction_flood();
  test_log_flood();
  test_storm();
  close(g_dev);
  printf("%d passed, %d failed\n", g_pass, g_fail);
  return g_fail ? 1 : 0;
}
