/*
 * Built with ThreadSanitizer: packet hooks on several VAPs run while other
 * threads authorise, look up, clear and reconfigure. Any data race is a
 * ThreadSanitizer report (and a failed run); the run itself is bounded.
 */
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "cp_core.h"

#define HOOK_THREADS 4
#define HOOK_ROUNDS 6000
#define CONTROL_ROUNDS 3000

static const int hook_vaps[HOOK_THREADS] = {0, 5, 8, 17};
static int stop_flag;

static void put16(u8 *p, u32 v) {
  p[0] = (u8)(v >> 8);
  p[1] = (u8)v;
}
static void put32(u8 *p, u32 v) {
  put16(p, v >> 16);
  put16(p + 2, v & 0xffffu);
}

/* Ethernet + IPv4 + TCP or UDP, 24 bytes of payload. */
static u32 build(u8 *b, const u8 *dst, const u8 *src, u8 proto, u32 saddr, u32 daddr, u32 sport,
                 u32 dport) {
  u32 len = 14 + 20 + 20 + 24;
  memset(b, 0, len);
  memcpy(b, dst, 6);
  memcpy(b + 6, src, 6);
  put16(b + 12, 0x0800);
  b[14] = 0x45;
  put16(b + 16, len - 14);
  b[22] = 64;
  b[23] = proto;
  put32(b + 26, saddr);
  put32(b + 30, daddr);
  put16(b + 34, sport);
  put16(b + 36, dport);
  b[46] = 0x50;
  return len;
}

static void sta_mac(u8 *mac, int vap, int n) {
  mac[0] = 0x02;
  mac[1] = (u8)vap;
  mac[2] = 0;
  mac[3] = 0;
  mac[4] = (u8)(n >> 8);
  mac[5] = (u8)n;
}

static long control(u32 vap, u32 cmd, const u8 *mac, u32 value) {
  struct cp_control_req req;
  memset(&req, 0, sizeof(req));
  req.vap = vap;
  req.cmd = cmd;
  if (mac) memcpy(req.mac, mac, 6);
  req.value = value;
  return vemo_cp_ioctl_request(CP_IOC_CONTROL, &req);
}

static void *hook_thread(void *arg) {
  int vap = *(const int *)arg;
  static const u8 gw[6] = {0x02, 0x99, 0x99, 0x99, 0x99, 0x01};
  /* The IPv4 header on a 4-byte boundary, as a driver places it. */
  u8 buf[128 + NET_IP_ALIGN] __attribute__((aligned(4)));
  u8 *frame = buf + NET_IP_ALIGN, mac[6];
  cp_frame f;
  int i;

  for (i = 0; i < HOOK_ROUNDS; i++) {
    int n = (i * 7) % 260; /* more stations than fit: evictions */
    u32 ip = 0xc0a80000u | (u32)n;
    u32 sport = 40000u + (u32)(i % 20);

    sta_mac(mac, vap, n);
    memset(&f, 0, sizeof(f));
    f.data = frame;
    f.data_len = 0;
    f.csum_changed = 0;
    f.len = build(frame, gw, mac, 6, ip, 0xcb007105u, sport, (i & 1) ? 80 : 443);
    vemo_cp_rx_process(&f, vap / 8, vap % 8);
    f.len = build(frame, mac, gw, 6, 0x0a000001u, ip, (i & 1) ? 8080 : 8443, sport);
    vemo_cp_tx_process(&f, vap / 8, vap % 8);
    f.len = build(frame, gw, mac, 17, ip, 0x08080808u, sport, 53);
    vemo_cp_rx_process(&f, vap / 8, vap % 8);
    f.len = build(frame, gw, mac, 6, ip, 0xc6336407u, sport, 8080);
    vemo_cp_rx_process(&f, vap / 8, vap % 8);
    f.len = build(frame, mac, gw, 6, 0xc6336407u, ip, 8080, sport);
    vemo_cp_tx_process(&f, vap / 8, vap % 8);
  }
  return NULL;
}

static void *control_thread(void *arg) {
  static struct cp_allow_addrs_req addrs;
  static struct cp_allow_ports_req ports;
  u8 mac[6];
  int i, t;

  (void)arg;
  for (i = 0; i < CONTROL_ROUNDS && !__atomic_load_n(&stop_flag, __ATOMIC_RELAXED); i++) {
    int vap = hook_vaps[i % HOOK_THREADS];

    sta_mac(mac, vap, (i * 13) % 260);
    control((u32)vap, (i & 3) ? STA_AUTH : STA_DEAUTH, mac, 0);
    control(0, SET_PORTAL_IP, NULL, (i & 1) ? 0x0a000001u : 0x0a000002u);
    control(0, SET_PORTAL_PORT_80, NULL, 8080);
    control(0, SET_PORTAL_PORT_443, NULL, 8443);
    control(0, SET_PORTAL_MAC, mac, 0);
    if (i % 50 == 0) {
      for (t = 0; t < CP_VAP_NUM; t++) {
        addrs.vap[t][i % CP_ALLOW_NUM].addr = 0xc6336400u;
        addrs.vap[t][i % CP_ALLOW_NUM].mask = 0xffffff00u;
        ports.vap[t][i % CP_ALLOW_NUM] = (i & 64) ? 8080u : 0u;
      }
      vemo_cp_ioctl_request(CP_IOC_SET_ALLOW_ADDRS, &addrs);
      vemo_cp_ioctl_request(CP_IOC_SET_ALLOW_PORTS, &ports);
    }
  }
  return NULL;
}

static void *lookup_thread(void *arg) {
  struct cp_lookup_req req;
  int i;

  (void)arg;
  for (i = 0; i < CONTROL_ROUNDS && !__atomic_load_n(&stop_flag, __ATOMIC_RELAXED); i++) {
    memset(&req, 0, sizeof(req));
    req.ip = 0xc0a80000u | (u32)(i % 260);
    vemo_cp_ioctl_request(CP_IOC_LOOKUP_IP, &req);
    if (i % 500 == 499) vemo_cp_ioctl_request(CP_IOC_CLEAR_ALL, 0);
  }
  return NULL;
}

int main(void) {
  pthread_t hooks[HOOK_THREADS], ctl, look;
  int i;

  cp_uspace_clock_real();
  if (vemo_cp_load() != 0) {
    fprintf(stderr, "load failed\n");
    return 1;
  }
  pthread_create(&ctl, NULL, control_thread, NULL);
  pthread_create(&look, NULL, lookup_thread, NULL);
  for (i = 0; i < HOOK_THREADS; i++)
    pthread_create(&hooks[i], NULL, hook_thread, (void *)&hook_vaps[i]);
  for (i = 0; i < HOOK_THREADS; i++) pthread_join(hooks[i], NULL);
  __atomic_store_n(&stop_flag, 1, __ATOMIC_RELAXED);
  pthread_join(ctl, NULL);
  pthread_join(look, NULL);
  vemo_cp_unload();
  if (cp_uspace_alloc_live() != 0 || cp_uspace_cache_live() != 0) {
    fprintf(stderr, "%ld blocks and %d caches left allocated\n", cp_uspace_alloc_live(),
            cp_uspace_cache_live());
    return 1;
  }
  printf("tsan: %d hook threads x %d rounds against control and lookup requests\n", HOOK_THREADS,
         HOOK_ROUNDS);
  return 0;
}
