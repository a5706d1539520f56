// SPDX-License-Identifier: GPL-2.0
/*
 * Minimal stand-in for vemo_cp, used only to bring up the VM test harness
 * (run_vm_tests.sh --standin) while the real module is not there: it logs the
 * banner, registers the device and exports hooks that drop everything.
 */
#include <linux/cdev.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/module.h>
#include <linux/skbuff.h>

#include "cp_kcompat.h" /* beside this file in the build copy */

static dev_t standin_devno;
static struct cdev standin_cdev;
static struct class *standin_class;

static long standin_ioctl(struct file *f, unsigned int cmd, unsigned long arg) {
  return 0;
}

static const struct file_operations standin_fops = {
    .owner = THIS_MODULE,
    .unlocked_ioctl = standin_ioctl,
};

int vemo_cp_rx_process(struct sk_buff *skb, int radio, int vap) {
  return 1;
}
EXPORT_SYMBOL(vemo_cp_rx_process);
int vemo_cp_tx_process(struct sk_buff *skb, int radio, int vap) {
  return 1;
}
EXPORT_SYMBOL(vemo_cp_tx_process);

static int __init standin_init(void) {
  pr_info("Captive Portal Core module by Vemo\n");
  if (alloc_chrdev_region(&standin_devno, 0, 1, "vemo_cp")) return -1;
  cdev_init(&standin_cdev, &standin_fops);
  standin_cdev.owner = THIS_MODULE;
  if (cdev_add(&standin_cdev, standin_devno, 1)) goto err_region;
  standin_class = cp_class_create("vemo_cp_class");
  if (IS_ERR(standin_class)) goto err_cdev;
  if (IS_ERR(device_create(standin_class, NULL, standin_devno, NULL, "vemo_cp"))) goto err_class;
  return 0;
err_class:
  class_destroy(standin_class);
err_cdev:
  cdev_del(&standin_cdev);
err_region:
  unregister_chrdev_region(standin_devno, 1);
  return -1;
}

static void __exit standin_exit(void) {
  device_destroy(standin_class, standin_devno);
  class_destroy(standin_class);
  cdev_del(&standin_cdev);
  unregister_chrdev_region(standin_devno, 1);
}

module_init(standin_init);
module_exit(standin_exit);
MODULE_LICENSE("GPL");
