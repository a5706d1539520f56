/* SPDX-License-Identifier: GPL-2.0 */
/*
 * cp_kcompat.h - the kernel interfaces that differ between the kernels
 * vemo_cp and its test driver are built for (4.19 on the device's
 * generation, 6.x on current distributions), each named once with the
 * version that changed it. Code outside this file uses only the names
 * below and never tests the kernel version itself.
 */
#ifndef CP_KCOMPAT_H
#define CP_KCOMPAT_H

#include <linux/device.h>
#include <linux/preempt.h>
#include <linux/version.h>

/*
 * cp_class_create - create the device class @name owned by this module.
 * class_create() lost its owner argument in 6.4.
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
#define cp_class_create(name) class_create(name)
#else
#define cp_class_create(name) class_create(THIS_MODULE, name)
#endif

/* in_hardirq() replaced in_irq() in 5.11. */
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 11, 0)
#define in_hardirq() in_irq()
#endif

#endif /* CP_KCOMPAT_H */
