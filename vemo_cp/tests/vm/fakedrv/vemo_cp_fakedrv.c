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

static int __init fakedrv_init(void) {
  fakedrv_dir = debugfs_create_dir("vemo_cp_fakedrv", NULL);
  if (IS_ERR_OR_NULL(fakedrv_dir)) return -ENODEV;
  debugfs_create_file("frame", 0600, fakedrv_dir, NULL, &fakedrv_fops);
  pr_info("vemo_cp_fakedrv: ready\n");
  return 0;
}

static void __exit fakedrv_exit(void) {
  debugfs_remove_recursive(fakedrv_dir);
  pr_info("vemo_cp_fakedrv: gone\n");
}

module_init(fakedrv_init);
module_exit(fakedrv_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Stand-in Wi-Fi driver that feeds frames to vemo_cp's hooks");
