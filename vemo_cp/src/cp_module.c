// SPDX-License-Identifier: GPL-2.0
/*
 * cp_module.c - loading and unloading: the control device and the state.
 *
 * Loading registers the device (number, character device, class, device
 * node), then allocates the state. Each failure undoes what was done before
 * it, in reverse order, and the load fails with the failing step's own
 * error code (rather than a bare -1, which would read as "Operation not
 * permitted"). Unloading frees the state, then removes the device:
 * device, class, character device, device number.
 */
#include "cp_core.h"

int vemo_cp_ioctl_init(void)
{
	int rc;

	rc = cp_dev_region_alloc();
	if (rc) {
		CP_LOG_ERR("Failed to alloc_chrdev_region()\n");
		return rc;
	}
	rc = cp_dev_cdev_add();
	if (rc) {
		CP_LOG_ERR("Failed to cdev_add()\n");
		goto undo_region;
	}
	rc = cp_dev_class_create();
	if (rc) {
		CP_LOG_ERR("Failed to class_create()\n");
		goto undo_cdev;
	}
	rc = cp_dev_device_create();
	if (rc) {
		CP_LOG_ERR("Failed to device_create()\n");
		goto undo_class;
	}
	return 0;

undo_class:
	cp_dev_class_destroy();
undo_cdev:
	cp_dev_cdev_del();
undo_region:
	cp_dev_region_free();
	return rc;
}

void vemo_cp_ioctl_deinit(void)
{
	cp_dev_device_destroy();
	cp_dev_class_destroy();
	cp_dev_cdev_del();
	cp_dev_region_free();
}

int vemo_cp_load(void)
{
	int rc;

	CP_LOG_INFO("Captive Portal Core module by Vemo\n");
	rc = vemo_cp_ioctl_init();
	if (rc) {
		CP_LOG_ERR("Failed to init charactor device.\n");
		return rc;
	}
	/* Until this succeeds every request on the new device is refused. */
	rc = vemo_cp_state_create();
	if (rc) {
		CP_LOG_ERR("Failed to allocate cp_data data.\n");
		vemo_cp_ioctl_deinit();
		return rc;
	}
	return 0;
}

void vemo_cp_unload(void)
{
	vemo_cp_state_destroy();
	vemo_cp_ioctl_deinit();
}
