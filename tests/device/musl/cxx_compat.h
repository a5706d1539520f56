/*
 * Force-included when the simulated driver's library (C++) is compiled
 * against musl for the device image: the C++ library headers at hand are
 * the cross toolchain's, configured for the other C library, and expect a
 * few of its names. Only the test's library is built this way; the
 * products include C headers alone.
 */
#ifndef DEVTEST_MUSL_CXX_COMPAT_H
#define DEVTEST_MUSL_CXX_COMPAT_H
#define __GLIBC_PREREQ(major, minor) 0
#include <ctype.h>
#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
/* musl spells the large-file names as macros for the plain ones; the
 * library defines both itself. */
#undef fopen64
#undef open64
#undef openat64
typedef locale_t __locale_t;
/* The character class bits the C++ ctype facet is configured with
 * (musl's __ctype_b_loc table uses the same ones). */
#define DEVTEST_ISBIT(bit) ((bit) < 8 ? ((1 << (bit)) << 8) : ((1 << (bit)) >> 8))
enum {
  _ISupper = DEVTEST_ISBIT(0),
  _ISlower = DEVTEST_ISBIT(1),
  _ISalpha = DEVTEST_ISBIT(2),
  _ISdigit = DEVTEST_ISBIT(3),
  _ISxdigit = DEVTEST_ISBIT(4),
  _ISspace = DEVTEST_ISBIT(5),
  _ISprint = DEVTEST_ISBIT(6),
  _ISgraph = DEVTEST_ISBIT(7),
  _ISblank = DEVTEST_ISBIT(8),
  _IScntrl = DEVTEST_ISBIT(9),
  _ISpunct = DEVTEST_ISBIT(10),
  _ISalnum = DEVTEST_ISBIT(11)
};
#ifdef __cplusplus
#include <bits/c++config.h>
/* Clock-based waits musl does not have. */
#undef _GLIBCXX_USE_PTHREAD_COND_CLOCKWAIT
#undef _GLIBCXX_USE_PTHREAD_MUTEX_CLOCKLOCK
#undef _GLIBCXX_USE_PTHREAD_RWLOCK_CLOCKLOCK
#endif
#endif
