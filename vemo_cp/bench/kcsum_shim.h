/* What the kernel's x86-64 checksum source (arch/x86/lib/csum-partial_64.c
 * with asm/checksum_64.h) takes from the rest of the kernel's headers, for
 * compiling it unchanged in user space for the hook benchmark's kcsum
 * cases. Included ahead of that file (-include); its own #include lines
 * find empty stand-ins written by bench/kcsum.cmake.
 */
#ifndef VEMO_CP_KCSUM_SHIM_H
#define VEMO_CP_KCSUM_SHIM_H

#include <stdint.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef uint8_t __u8;
typedef uint16_t __u16;
typedef uint32_t __u32;
typedef uint16_t __be16;
typedef uint32_t __be32;
typedef uint32_t __wsum;
typedef uint16_t __sum16;

struct in6_addr;

#define likely(x) __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)
#define __force
#define __user
#define __visible
#define EXPORT_SYMBOL(sym)

#endif /* VEMO_CP_KCSUM_SHIM_H */
