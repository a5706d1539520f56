// SPDX-License-Identifier: GPL-2.0
/*
 * vemo_cp_fakedrv: plays the Wi-Fi driver for vemo_cp's system tests.
 *
 * User space writes a request and an Ethernet frame to
 * /sys/kernel/debug/vemo_cp_fakedrv/frame; the module builds a socket buffer
 * with alloc_skb/skb_put the way a driver receives one, calls the exported
 * hook and checks the IPv4 and TCP/UDP checksums of the result with the
 * kernel's own helpers. Reading the file returns the verdict, the checksum
 * findings and the frame bytes after the hook.
 *
 * A frame can be handed over as a clone of a buffer that the driver keeps
 * (as a packet capture or a retry queue would hold one), whose bytes are
 * compared with the original afterwards, with its data partly in a page
 * instead of the head, and with a second reference that the driver holds
 * while the hook runs (skb_get, so that skb_shared() is true).
 *
 * The storm file runs frames of many stations through the hooks from a timer
 * (softirq context) while user space sends requests; the flood file runs
 * frames of new stations while the hook's allocations fail (a return probe
 * on the kernel's allocator); see fakedrv_proto.h.
 */
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/if_ether.h>
#include <linux/in.h>
#include <linux/ip.h>
#include <linux/kprobes.h>
#include <linux/ktime.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/skbuff.h>
#include <linux/slab.h>
#include <linux/timer.h>
#include <linux/uaccess.h>
#include <net/checksum.h>
#include <net/ip.h>

#include "fakedrv_proto.h"
#include "src/cp_kcompat.h" /* interfaces that differ between kernels */
#include "vemo_cp.h"        /* the hooks under test */

#define FAKEDRV_HEADROOM 64

static struct dentry *fakedrv_dir;
static DEFINE_MUTEX(fakedrv_lock);
static struct fakedrv_res fakedrv_last;
static u8 fakedrv_frame[FAKEDRV_MAX_FRAME];
static bool fakedrv_have_result;

static const u8 fakedrv_summed_to_skb[] = {
    [FAKEDRV_SUMMED_NONE] = CHECKSUM_NONE,
    [FAKEDRV_SUMMED_UNNECESSARY] = CHECKSUM_UNNECESSARY,
    [FAKEDRV_SUMMED_COMPLETE] = CHECKSUM_COMPLETE,
    [FAKEDRV_SUMMED_PARTIAL] = CHECKSUM_PARTIAL,
};

static u8 fakedrv_summed_from_skb(u8 summed) {
  switch (summed) {
    case CHECKSUM_UNNECESSARY:
      return FAKEDRV_SUMMED_UNNECESSARY;
    case CHECKSUM_COMPLETE:
      return FAKEDRV_SUMMED_COMPLETE;
    case CHECKSUM_PARTIAL:
      return FAKEDRV_SUMMED_PARTIAL;
    default:
      return FAKEDRV_SUMMED_NONE;
  }
}

/* Checks both checksums of an IPv4 frame with the kernel's helpers. */
static void fakedrv_check_csums(const u8 *data, unsigned int len, struct fakedrv_res *res) {
  const struct iphdr *iph;
  unsigned int ihl, tot, l4len;
  __wsum sum;

  res->ip_csum = FAKEDRV_CSUM_NA;
  res->l4_csum = FAKEDRV_CSUM_NA;
  if (len < ETH_HLEN + sizeof(struct iphdr)) return;
  if (data[12] != 0x08 || data[13] != 0x00) return;
  iph = (const struct iphdr *)(data + ETH_HLEN);
  ihl = iph->ihl * 4;
  if (iph->version != 4 || ihl < sizeof(struct iphdr) || ETH_HLEN + ihl > len) return;
  res->ip_csum = ip_fast_csum(iph, iph->ihl) == 0 ? FAKEDRV_CSUM_OK : FAKEDRV_CSUM_BAD;

  tot = ntohs(iph->tot_len);
  if (tot < ihl || ETH_HLEN + tot > len) return;
  l4len = tot - ihl;
  if (iph->protocol == IPPROTO_TCP && l4len < 20) return;
  if (iph->protocol == IPPROTO_UDP && l4len < 8) return;
  if (iph->protocol != IPPROTO_TCP && iph->protocol != IPPROTO_UDP) return;
  sum = csum_partial(data + ETH_HLEN + ihl, l4len, 0);
  res->l4_csum = csum_tcpudp_magic(iph->saddr, iph->daddr, l4len, iph->protocol, sum) == 0
                     ? FAKEDRV_CSUM_OK
                     : FAKEDRV_CSUM_BAD;
}

/* A socket buffer holding frame: all in the head, or (FAKEDRV_SHAPE_PAGED)
 * only the first `linear` bytes there and the rest in a page. */
static struct sk_buff *fakedrv_build(const u8 *frame, unsigned int flen,
                                     const struct fakedrv_req *req) {
  unsigned int lin = flen;
  struct sk_buff *skb;

  if ((req->shape & FAKEDRV_SHAPE_PAGED) && req->linear < flen) lin = req->linear;
  skb = alloc_skb(FAKEDRV_HEADROOM + lin, GFP_KERNEL);
  if (!skb) return NULL;
  skb_reserve(skb, FAKEDRV_HEADROOM);
  skb_put_data(skb, frame, lin);
  if (flen > lin) {
    struct page *page = alloc_page(GFP_KERNEL);

    if (!page) {
      kfree_skb(skb);
      return NULL;
    }
    memcpy(page_address(page), frame + lin, flen - lin);
    skb_add_rx_frag(skb, 0, page, 0, flen - lin, PAGE_SIZE);
  }
  skb_reset_mac_header(skb);
  skb->ip_summed = fakedrv_summed_to_skb[req->summed];
  if (skb->ip_summed == CHECKSUM_COMPLETE) skb->csum = skb_checksum(skb, 0, skb->len, 0);
  if (lin >= ETH_HLEN) {
    skb->protocol = *(__be16 *)(skb->data + 12);
    skb_set_network_header(skb, ETH_HLEN);
  }
  return skb;
}

static ssize_t fakedrv_write(struct file *file, const char __user *ubuf, size_t count,
                             loff_t *ppos) {
  static u8 in[FAKEDRV_MAX_FRAME], kept[FAKEDRV_MAX_FRAME];
  struct fakedrv_req req;
  struct sk_buff *skb, *hooked;
  unsigned int flen;
  u8 kept_state = FAKEDRV_KEPT_NA;
  int verdict;

  if (count < sizeof(req) || count > sizeof(req) + FAKEDRV_MAX_FRAME) return -EINVAL;
  if (copy_from_user(&req, ubuf, sizeof(req))) return -EFAULT;
  if (req.dir > FAKEDRV_DIR_TX || req.radio > 2 || req.vap_in_radio > 7 ||
      req.summed > FAKEDRV_SUMMED_PARTIAL ||
      (req.shape & ~(FAKEDRV_SHAPE_CLONE | FAKEDRV_SHAPE_PAGED | FAKEDRV_SHAPE_SHARED)))
    return -EINVAL;
  flen = count - sizeof(req);

  mutex_lock(&fakedrv_lock);
  if (copy_from_user(in, ubuf + sizeof(req), flen)) {
    mutex_unlock(&fakedrv_lock);
    return -EFAULT;
  }
  skb = fakedrv_build(in, flen, &req);
  hooked = skb;
  if (skb && (req.shape & FAKEDRV_SHAPE_CLONE)) hooked = skb_clone(skb, GFP_KERNEL);
  if (!hooked) {
    kfree_skb(skb);
    mutex_unlock(&fakedrv_lock);
    return -ENOMEM;
  }

  /* A driver that keeps the buffer for itself (a retry queue) holds a
   * second reference while the hook runs. */
  if (req.shape & FAKEDRV_SHAPE_SHARED) skb_get(hooked);

  /* A driver calls the hooks from its packet path, with bottom halves off. */
  local_bh_disable();
  if (req.dir == FAKEDRV_DIR_RX)
    verdict = vemo_cp_rx_process(hooked, req.radio, req.vap_in_radio);
  else
    verdict = vemo_cp_tx_process(hooked, req.radio, req.vap_in_radio);
  local_bh_enable();

  if (req.shape & FAKEDRV_SHAPE_SHARED) kfree_skb(hooked);

  if (hooked != skb) {
    /* What the other holder of the clone sees now. */
    kept_state = FAKEDRV_KEPT_CHANGED;
    if (skb->len == flen && !skb_copy_bits(skb, 0, kept, flen) && !memcmp(kept, in, flen))
      kept_state = FAKEDRV_KEPT_SAME;
  }
  memset(&fakedrv_last, 0, sizeof(fakedrv_last));
  fakedrv_last.verdict = verdict;
  /* The hooks rewrite in place and must neither grow nor shrink the frame. */
  fakedrv_last.len = min_t(unsigned int, hooked->len, FAKEDRV_MAX_FRAME);
  if (hooked->len != flen)
    pr_err("vemo_cp_fakedrv: frame length changed from %u to %u\n", flen, hooked->len);
  skb_copy_bits(hooked, 0, fakedrv_frame, fakedrv_last.len);
  fakedrv_check_csums(fakedrv_frame, fakedrv_last.len, &fakedrv_last);
  fakedrv_last.summed = fakedrv_summed_from_skb(hooked->ip_summed);
  fakedrv_last.kept = kept_state;
  fakedrv_last.paged = hooked->data_len;
  fakedrv_have_result = true;
  mutex_unlock(&fakedrv_lock);

  if (hooked != skb) kfree_skb(hooked);
  kfree_skb(skb);
  return count;
}

static ssize_t fakedrv_read(struct file *file, char __user *ubuf, size_t count, loff_t *ppos) {
  size_t total;
  ssize_t ret;

  mutex_lock(&fakedrv_lock);
  if (!fakedrv_have_result) {
    ret = -ENODATA;
    goto out;
  }
  total = sizeof(fakedrv_last) + fakedrv_last.len;
  if (count < total) {
    ret = -EMSGSIZE;
    goto out;
  }
  if (copy_to_user(ubuf, &fakedrv_last, sizeof(fakedrv_last)) ||
      copy_to_user(ubuf + sizeof(fakedrv_last), fakedrv_frame, fakedrv_last.len)) {
    ret = -EFAULT;
    goto out;
  }
  ret = total;
out:
  mutex_unlock(&fakedrv_lock);
  return ret;
}

static const struct file_operations fakedrv_fops = {
    .owner = THIS_MODULE,
    .read = fakedrv_read,
    .write = fakedrv_write,
    .llseek = no_llseek,
};

/* ---- storm ---- */

static struct fakedrv_storm storm_cfg;
static struct fakedrv_storm_res storm_res;
static struct timer_list storm_timer;
static unsigned long storm_end;
static unsigned long storm_hard_end;
static u32 storm_round;
static DEFINE_SPINLOCK(storm_lock);
static bool storm_stopping;

/* About this many frames per storm, whatever the timer frequency. */
#define STORM_FRAMES 25000
static u32 storm_per_tick;
#define STORM_FRAME_LEN (ETH_HLEN + 20 + 20 + 16)

static void storm_put16(u8 *p, u16 v) {
  p[0] = v >> 8;
  p[1] = v & 0xff;
}
static void storm_put32(u8 *p, u32 v) {
  storm_put16(p, v >> 16);
  storm_put16(p + 2, v & 0xffff);
}
static u16 storm_get16(const u8 *p) {
  return p[0] << 8 | p[1];
}
static u32 storm_get32(const u8 *p) {
  return (u32)storm_get16(p) << 16 | storm_get16(p + 2);
}

static void storm_sta_mac(u8 *mac, u32 v, u32 k) {
  mac[0] = FAKEDRV_STORM_MAC0;
  mac[1] = FAKEDRV_STORM_MAC1;
  mac[2] = 0;
  mac[3] = 0;
  mac[4] = v;
  mac[5] = k;
}

/* Builds frame kind 0 (HTTP or HTTPS from the station), 1 (the portal's
 * answer to it), 2 (ARP from it) or 3 (DNS from it). */
static unsigned int storm_build(u8 *b, u32 kind, u32 v, u32 k, u32 portal) {
  static const u8 ap[6] = {0x02, 0x00, 0x5e, 0x00, 0x00, 0x01};
  u32 sta_ip = 0x0a210000 | v << 8 | k, srv_ip = 0xcb007100 | k;
  u16 sta_port = 50000 + k, srv_port = (k & 1) ? 443 : 80;
  u8 *ip = b + ETH_HLEN, *l4 = ip + 20;
  unsigned int i, l4len = kind == 3 ? 8 + 16 : 20 + 16;

  memset(b, 0, STORM_FRAME_LEN);
  if (kind == 1) {
    storm_sta_mac(b, v, k);
    memcpy(b + 6, storm_cfg.portal_mac[portal], 6);
  } else {
    memcpy(b, ap, 6);
    storm_sta_mac(b + 6, v, k);
  }
  if (kind == 2) {
    storm_put16(b + 12, ETH_P_ARP);
    for (i = ETH_HLEN; i < ETH_HLEN + 28; i++) b[i] = i;
    return ETH_HLEN + 28;
  }
  storm_put16(b + 12, ETH_P_IP);
  ip[0] = 0x45;
  storm_put16(ip + 2, 20 + l4len);
  ip[8] = 64;
  ip[9] = kind == 3 ? IPPROTO_UDP : IPPROTO_TCP;
  if (kind == 1) {
    storm_put32(ip + 12, storm_cfg.portal_ip[portal]);
    storm_put32(ip + 16, sta_ip);
    storm_put16(l4, storm_cfg.portal_port[srv_port == 443]);
    storm_put16(l4 + 2, sta_port);
  } else {
    storm_put32(ip + 12, sta_ip);
    storm_put32(ip + 16, kind == 3 ? 0x08080808 : srv_ip);
    storm_put16(l4, sta_port);
    storm_put16(l4 + 2, kind == 3 ? 53 : srv_port);
  }
  if (kind == 3) {
    storm_put16(l4 + 4, l4len);
  } else {
    l4[12] = 0x50;
    l4[13] = 0x18;
    storm_put16(l4 + 14, 8192);
  }
  for (i = 0; i < 16; i++) l4[l4len - 16 + i] = k + i;
  *(__sum16 *)(ip + 10) = ip_fast_csum(ip, 5);
  *(__sum16 *)(l4 + (kind == 3 ? 6 : 16)) = csum_tcpudp_magic(
      *(__be32 *)(ip + 12), *(__be32 *)(ip + 16), l4len, ip[9], csum_partial(l4, l4len, 0));
  return ETH_HLEN + 20 + l4len;
}

/* Bytes of a frame that differ outside the ranges [a, a + n) listed. */
static bool storm_only_changed(const u8 *x, const u8 *y, unsigned int len, const u8 *ranges,
                               unsigned int nranges) {
  unsigned int i, r;

  for (i = 0; i < len; i++) {
    bool free_byte = false;
    for (r = 0; r < nranges; r++)
      if (i >= ranges[2 * r] && i < ranges[2 * r] + ranges[2 * r + 1]) free_byte = true;
    if (!free_byte && x[i] != y[i]) return false;
  }
  return true;
}

/* Whether a hook's result is one that the module may give for the frame. */
static bool storm_result_ok(u32 kind, u32 k, const u8 *in, const u8 *out, unsigned int len,
                            int verdict) {
  /* destination MAC, IPv4 checksum, destination address and port, TCP checksum */
  static const u8 rx_fields[] = {0, 6, 24, 2, 30, 4, 36, 2, 50, 2};
  /* IPv4 checksum, source address and port, TCP checksum */
  static const u8 tx_fields[] = {24, 2, 26, 4, 34, 2, 50, 2};
  struct fakedrv_res csums;
  u32 ip;
  u16 port;
  int p;

  if (verdict != 0 && verdict != 1) return false;
  /* Untouched: anything to the station may be dropped (unknown station,
   * portal moved away); what the station sends must pass (authorised,
   * allowed, ARP, DNS). */
  if (memcmp(in, out, len) == 0) return kind == 1 || verdict == 0;
  if (verdict != 0 || (kind != 0 && kind != 1)) return false;
  storm_res.rewritten++;
  fakedrv_check_csums(out, len, &csums);
  if (csums.ip_csum != FAKEDRV_CSUM_OK || csums.l4_csum != FAKEDRV_CSUM_OK) return false;
  if (kind == 0) {
    if (!storm_only_changed(in, out, len, rx_fields, 5)) return false;
    ip = storm_get32(out + 30);
    port = storm_get16(out + 36);
    for (p = 0; p < 2; p++)
      if (memcmp(out, storm_cfg.portal_mac[p], 6) == 0) break;
    if (p == 2) return false;
    if (ip != storm_cfg.portal_ip[0] && ip != storm_cfg.portal_ip[1]) return false;
    return port == storm_cfg.portal_port[storm_get16(in + 36) == 443];
  }
  /* Station k only ever asks server 203.0.113.k, on port 443 when k is odd,
   * from its one source port: the answer must name exactly that server. */
  if (!storm_only_changed(in, out, len, tx_fields, 4)) return false;
  ip = storm_get32(out + 26);
  port = storm_get16(out + 34);
  return ip == (0xcb007100 | k) && port == ((k & 1) ? 443 : 80);
}

static void storm_tick(struct timer_list *t) {
  u8 in[STORM_FRAME_LEN], *out;
  unsigned int i, len;

  for (i = 0; i < storm_per_tick; i++) {
    /* On each VAP in turn, station k sends a web request, gets the portal's
     * answer, sends ARP and DNS; then the next station. 256 stations per VAP
     * make the table evict. */
    u32 n = storm_round * storm_per_tick + i;
    u32 v = n % 24, kind = (n / 24) % 4, k = (n / 96) % 256;
    u32 portal = (n / 7) & 1;
    struct sk_buff *skb;
    int verdict;

    len = storm_build(in, kind, v, k, portal);
    skb = alloc_skb(FAKEDRV_HEADROOM + len, GFP_ATOMIC);
    if (!skb) {
      storm_res.no_mem++;
      continue;
    }
    skb_reserve(skb, FAKEDRV_HEADROOM);
    out = skb_put_data(skb, in, len);
    skb_reset_mac_header(skb);
    if (kind == 1)
      verdict = vemo_cp_tx_process(skb, v / 8, v % 8);
    else
      verdict = vemo_cp_rx_process(skb, v / 8, v % 8);
    storm_res.frames++;
    if (verdict == 0)
      storm_res.passed++;
    else
      storm_res.dropped++;
    if (skb->len != len || !storm_result_ok(kind, k, in, skb->data, len, verdict)) {
      if (storm_res.bad++ < 5)
        pr_err("vemo_cp_fakedrv: storm frame %u (kind %u, VAP %u, station %u): bad result %d\n", n,
               kind, v, k, verdict);
    }
    kfree_skb(skb);
  }
  storm_round++;
  spin_lock(&storm_lock);
  if (!storm_stopping &&
      (time_before(jiffies, storm_end) ||
       (storm_res.frames < storm_cfg.min_frames && time_before(jiffies, storm_hard_end))))
    mod_timer(&storm_timer, jiffies + 1);
  else
    storm_res.running = 0;
  spin_unlock(&storm_lock);
}

static ssize_t storm_write(struct file *file, const char __user *ubuf, size_t count, loff_t *ppos) {
  struct fakedrv_storm cfg;

  if (count != sizeof(cfg)) return -EINVAL;
  if (copy_from_user(&cfg, ubuf, sizeof(cfg))) return -EFAULT;
  if (cfg.msec == 0 || cfg.msec > 10000) return -EINVAL;
  spin_lock_bh(&storm_lock);
  if (storm_res.running || storm_stopping) {
    spin_unlock_bh(&storm_lock);
    return -EBUSY;
  }
  storm_cfg = cfg;
  memset(&storm_res, 0, sizeof(storm_res));
  storm_res.running = 1;
  storm_round = 0;
  storm_end = jiffies + msecs_to_jiffies(cfg.msec);
  storm_hard_end = jiffies + msecs_to_jiffies(FAKEDRV_STORM_MAX_MS);
  storm_per_tick = clamp_t(u32, STORM_FRAMES / (msecs_to_jiffies(cfg.msec) + 1), 16, 512);
  mod_timer(&storm_timer, jiffies + 1);
  spin_unlock_bh(&storm_lock);
  return count;
}

static ssize_t storm_read(struct file *file, char __user *ubuf, size_t count, loff_t *ppos) {
  struct fakedrv_storm_res res;

  if (count < sizeof(res)) return -EMSGSIZE;
  spin_lock_bh(&storm_lock);
  res = storm_res;
  spin_unlock_bh(&storm_lock);
  if (copy_to_user(ubuf, &res, sizeof(res))) return -EFAULT;
  return sizeof(res);
}

static const struct file_operations storm_fops = {
    .owner = THIS_MODULE,
    .read = storm_read,
    .write = storm_write,
    .llseek = no_llseek,
};

/* ---- flood ---- */

/* The allocations of the hook called by the flood fail: a return probe on
 * the kernel's slab cache allocator gives back to its cache what it returned
 * and returns NULL instead, for calls from the flooding task itself (not
 * from interrupts) while a hook call of the flood is running. */
static bool flood_on;
static struct task_struct *flood_task;
static atomic_t flood_failed;
static bool flood_probed;
static DEFINE_MUTEX(flood_lock);
static struct fakedrv_flood_res flood_res;

/* The cache an allocation was called for, its first argument. */
static struct kmem_cache *flood_alloc_cache(struct pt_regs *regs) {
#if defined(CONFIG_X86)
  return (struct kmem_cache *)regs->di;
#elif defined(CONFIG_ARM)
  return (struct kmem_cache *)regs->ARM_r0;
#else
#error "no way to read an allocation's arguments on this architecture"
#endif
}

static int flood_alloc_entry(struct kretprobe_instance *ri, struct pt_regs *regs) {
  if (!READ_ONCE(flood_on) || current != READ_ONCE(flood_task) || in_hardirq() || in_nmi() ||
      in_serving_softirq())
    return 1; /* leave this call alone */
  /* What the object goes back to. */
  *(struct kmem_cache **)ri->data = flood_alloc_cache(regs);
  return 0;
}

static int flood_alloc_return(struct kretprobe_instance *ri, struct pt_regs *regs) {
  void *p = (void *)regs_return_value(regs);

  if (!p) return 0;
  kmem_cache_free(*(struct kmem_cache **)ri->data, p);
#if defined(CONFIG_X86)
  regs_set_return_value(regs, 0);
#elif defined(CONFIG_ARM)
  regs->ARM_r0 = 0;
#endif
  atomic_inc(&flood_failed);
  return 0;
}

static struct kretprobe flood_probe = {
    .handler = flood_alloc_return,
    .entry_handler = flood_alloc_entry,
    .data_size = sizeof(struct kmem_cache *),
    .maxactive = 8,
};

/* What the module's station entries are allocated with. */
static const char *const flood_alloc_symbols[] = {"kmem_cache_alloc"};

static void flood_probe_register(void) {
  unsigned int i;

  for (i = 0; i < ARRAY_SIZE(flood_alloc_symbols) && !flood_probed; i++) {
    flood_probe.kp.symbol_name = flood_alloc_symbols[i];
    flood_probe.kp.addr = NULL;
    flood_probed = register_kretprobe(&flood_probe) == 0;
  }
  if (!flood_probed) pr_info("vemo_cp_fakedrv: no allocation probe; the flood cannot run\n");
}

static ssize_t flood_write(struct file *file, const char __user *ubuf, size_t count, loff_t *ppos) {
  static const u8 ap[6] = {0x02, 0x00, 0x5e, 0x00, 0x00, 0x01};
  struct fakedrv_flood cfg;
  ktime_t t0;
  u32 i;
  u8 b[ETH_HLEN + 28];

  if (count != sizeof(cfg)) return -EINVAL;
  if (copy_from_user(&cfg, ubuf, sizeof(cfg))) return -EFAULT;
  if (cfg.frames == 0 || cfg.frames > 100000 || cfg.radio > 2 || cfg.vap_in_radio > 7)
    return -EINVAL;
  mutex_lock(&flood_lock);
  memset(&flood_res, 0, sizeof(flood_res));
  flood_res.probe = flood_probed;
  if (!flood_probed) goto out;
  atomic_set(&flood_failed, 0);
  WRITE_ONCE(flood_task, current);
  t0 = ktime_get();
  for (i = 0; i < cfg.frames; i++) {
    struct sk_buff *skb;
    int verdict;

    memcpy(b, ap, 6);
    b[6] = 0x02;
    b[7] = 0x44;
    b[8] = 0;
    b[9] = i >> 16;
    b[10] = i >> 8;
    b[11] = i;
    b[12] = ETH_P_ARP >> 8;
    b[13] = ETH_P_ARP & 0xff;
    memset(b + ETH_HLEN, 0x5a, 28);
    skb = alloc_skb(FAKEDRV_HEADROOM + sizeof(b), GFP_KERNEL);
    if (!skb) break;
    skb_reserve(skb, FAKEDRV_HEADROOM);
    skb_put_data(skb, b, sizeof(b));
    skb_reset_mac_header(skb);
    local_bh_disable();
    WRITE_ONCE(flood_on, true);
    verdict = vemo_cp_rx_process(skb, cfg.radio, cfg.vap_in_radio);
    WRITE_ONCE(flood_on, false);
    local_bh_enable();
    kfree_skb(skb);
    flood_res.frames++;
    flood_res.dropped += verdict == 1;
  }
  flood_res.usec = (u32)ktime_us_delta(ktime_get(), t0);
  flood_res.failed_alloc = atomic_read(&flood_failed);
  WRITE_ONCE(flood_task, NULL);
out:
  mutex_unlock(&flood_lock);
  return count;
}

static ssize_t flood_read(struct file *file, char __user *ubuf, size_t count, loff_t *ppos) {
  struct fakedrv_flood_res res;

  if (count < sizeof(res)) return -EMSGSIZE;
  mutex_lock(&flood_lock);
  res = flood_res;
  mutex_unlock(&flood_lock);
  if (copy_to_user(ubuf, &res, sizeof(res))) return -EFAULT;
  return sizeof(res);
}

static const struct file_operations flood_fops = {
    .owner = THIS_MODULE,
    .read = flood_read,
    .write = flood_write,
    .llseek = no_llseek,
};

static int __init fakedrv_init(void) {
  fakedrv_dir = debugfs_create_dir("vemo_cp_fakedrv", NULL);
  if (IS_ERR_OR_NULL(fakedrv_dir)) return -ENODEV;
  timer_setup(&storm_timer, storm_tick, 0);
  debugfs_create_file("frame", 0600, fakedrv_dir, NULL, &fakedrv_fops);
  debugfs_create_file("storm", 0600, fakedrv_dir, NULL, &storm_fops);
  debugfs_create_file("flood", 0600, fakedrv_dir, NULL, &flood_fops);
  flood_probe_register();
  pr_info("vemo_cp_fakedrv: ready\n");
  return 0;
}

static void __exit fakedrv_exit(void) {
  debugfs_remove_recursive(fakedrv_dir);
  spin_lock_bh(&storm_lock);
  storm_stopping = true;
  spin_unlock_bh(&storm_lock);
  del_timer_sync(&storm_timer);
  if (flood_probed) unregister_kretprobe(&flood_probe);
  pr_info("vemo_cp_fakedrv: gone\n");
}

module_init(fakedrv_init);
module_exit(fakedrv_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Stand-in Wi-Fi driver that feeds frames to vemo_cp's hooks");
