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
 * The storm file runs frames of many stations through the hooks from a timer
 * (softirq context) while user space sends requests; see fakedrv_proto.h.
 */
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/if_ether.h>
#include <linux/in.h>
#include <linux/ip.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/skbuff.h>
#include <linux/slab.h>
#include <linux/timer.h>
#include <linux/uaccess.h>
#include <net/checksum.h>
#include <net/ip.h>

#include "fakedrv_proto.h"
#include "vemo_cp.h" /* the hooks under test */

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

static ssize_t fakedrv_write(struct file *file, const char __user *ubuf, size_t count,
                             loff_t *ppos) {
  struct fakedrv_req req;
  struct sk_buff *skb;
  unsigned int flen;
  int verdict;

  if (count < sizeof(req) || count > sizeof(req) + FAKEDRV_MAX_FRAME) return -EINVAL;
  if (copy_from_user(&req, ubuf, sizeof(req))) return -EFAULT;
  if (req.dir > FAKEDRV_DIR_TX || req.radio > 2 || req.vap_in_radio > 7 ||
      req.summed > FAKEDRV_SUMMED_PARTIAL)
    return -EINVAL;
  flen = count - sizeof(req);

  skb = alloc_skb(FAKEDRV_HEADROOM + flen, GFP_KERNEL);
  if (!skb) return -ENOMEM;
  skb_reserve(skb, FAKEDRV_HEADROOM);
  if (copy_from_user(skb_put(skb, flen), ubuf + sizeof(req), flen)) {
    kfree_skb(skb);
    return -EFAULT;
  }
  skb_reset_mac_header(skb);
  skb->ip_summed = fakedrv_summed_to_skb[req.summed];
  if (skb->ip_summed == CHECKSUM_COMPLETE) skb->csum = csum_partial(skb->data, skb->len, 0);
  if (flen >= ETH_HLEN) {
    skb->protocol = *(__be16 *)(skb->data + 12);
    skb_set_network_header(skb, ETH_HLEN);
  }

  /* A driver calls the hooks from its packet path, with bottom halves off. */
  local_bh_disable();
  if (req.dir == FAKEDRV_DIR_RX)
    verdict = vemo_cp_rx_process(skb, req.radio, req.vap_in_radio);
  else
    verdict = vemo_cp_tx_process(skb, req.radio, req.vap_in_radio);
  local_bh_enable();

  mutex_lock(&fakedrv_lock);
  memset(&fakedrv_last, 0, sizeof(fakedrv_last));
  fakedrv_last.verdict = verdict;
  /* The hooks rewrite in place and must neither grow nor shrink the frame. */
  fakedrv_last.len = min_t(unsigned int, skb->len, FAKEDRV_MAX_FRAME);
  if (skb->len != flen)
    pr_err("vemo_cp_fakedrv: frame length changed from %u to %u\n", flen, skb->len);
  skb_copy_bits(skb, 0, fakedrv_frame, fakedrv_last.len);
  fakedrv_check_csums(fakedrv_frame, fakedrv_last.len, &fakedrv_last);
  fakedrv_last.summed = fakedrv_summed_from_skb(skb->ip_summed);
  fakedrv_have_result = true;
  mutex_unlock(&fakedrv_lock);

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
  if (!storm_stopping && time_before(jiffies, storm_end))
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

static int __init fakedrv_init(void) {
  fakedrv_dir = debugfs_create_dir("vemo_cp_fakedrv", NULL);
  if (IS_ERR_OR_NULL(fakedrv_dir)) return -ENODEV;
  timer_setup(&storm_timer, storm_tick, 0);
  debugfs_create_file("frame", 0600, fakedrv_dir, NULL, &fakedrv_fops);
  debugfs_create_file("storm", 0600, fakedrv_dir, NULL, &storm_fops);
  pr_info("vemo_cp_fakedrv: ready\n");
  return 0;
}

static void __exit fakedrv_exit(void) {
  debugfs_remove_recursive(fakedrv_dir);
  spin_lock_bh(&storm_lock);
  storm_stopping = true;
  spin_unlock_bh(&storm_lock);
  del_timer_sync(&storm_timer);
  pr_info("vemo_cp_fakedrv: gone\n");
}

module_init(fakedrv_init);
module_exit(fakedrv_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Stand-in Wi-Fi driver that feeds frames to vemo_cp's hooks");
