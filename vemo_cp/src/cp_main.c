// SPDX-License-Identifier: GPL-2.0
/*
 * cp_main.c - kernel-only glue of vemo_cp: the character device, its class
 * and device node, and the module's entry and exit. Everything else lives
 * in files that also build in user space (see cp_os.h).
 */
#include <linux/cdev.h>
#include <linux/compat.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/module.h>

#include "cp_core.h"
#include "cp_kcompat.h"

struct lock_class_key cp_vap_lock_keys[CP_VAP_NUM];
/* The interval of the budget for messages caused by frames, in jiffies. */
#define CP_FRAME_LOG_INTERVAL (HZ * CP_FRAME_LOG_INTERVAL_S)
DEFINE_RATELIMIT_STATE(cp_frame_log_rs, CP_FRAME_LOG_INTERVAL,
		       CP_FRAME_LOG_BURST);

static dev_t cp_devno;
static struct cdev cp_cdev;
static struct class *cp_class;
static struct device *cp_device;

static long vemo_cp_ioctl(struct file *file, unsigned int cmd,
			  unsigned long arg)
{
	(void)file;
	return vemo_cp_ioctl_request(cmd, (void __user *)arg);
}

#ifdef CONFIG_COMPAT
/*
 * The records have the same layout for 32-bit callers; only the pointer
 * needs widening.
 */
static long vemo_cp_compat_ioctl(struct file *file, unsigned int cmd,
				 unsigned long arg)
{
	(void)file;
	return vemo_cp_ioctl_request(cmd, compat_ptr(arg));
}
#endif

static const struct file_operations vemo_cp_fops = {
	.owner = THIS_MODULE,
	.unlocked_ioctl = vemo_cp_ioctl,
#ifdef CONFIG_COMPAT
	.compat_ioctl = vemo_cp_compat_ioctl,
#endif
};

int cp_dev_region_alloc(void)
{
	return alloc_chrdev_region(&cp_devno, 0, 1, CP_DEVICE_NAME);
}

void cp_dev_region_free(void)
{
	unregister_chrdev_region(cp_devno, 1);
}

int cp_dev_cdev_add(void)
{
	cdev_init(&cp_cdev, &vemo_cp_fops);
	cp_cdev.owner = THIS_MODULE;
	return cdev_add(&cp_cdev, cp_devno, 1);
}

void cp_dev_cdev_del(void)
{
	cdev_del(&cp_cdev);
}

int cp_dev_class_create(void)
{
	cp_class = cp_class_create(CP_CLASS_NAME);
	if (IS_ERR(cp_class)) {
		int rc = (int)PTR_ERR(cp_class);

		cp_class = NULL;
		return rc;
	}
	return 0;
}

void cp_dev_class_destroy(void)
{
	class_destroy(cp_class);
	cp_class = NULL;
}

int cp_dev_device_create(void)
{
	cp_device =
		device_create(cp_class, NULL, cp_devno, NULL, CP_DEVICE_NAME);
	if (IS_ERR(cp_device)) {
		int rc = (int)PTR_ERR(cp_device);

		cp_device = NULL;
		return rc;
	}
	return 0;
}

void cp_dev_device_destroy(void)
{
	device_destroy(cp_class, cp_devno);
	cp_device = NULL;
}

static int __init vemo_cp_init(void)
{
	return vemo_cp_load();
}

static void __exit vemo_cp_exit(void)
{
	vemo_cp_unload();
}

module_init(vemo_cp_init);
module_exit(vemo_cp_exit);

MODULE_LICENSE("GPL");
MODULE_AUTHOR("Vemo");
MODULE_DESCRIPTION("Captive Portal Core");
