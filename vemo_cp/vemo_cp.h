/*
 * vemo_cp.h - control interface of the vemo_cp captive-portal module.
 *
 * Shared by the kernel module, the portal daemon and the tests: the ioctl
 * request numbers of the device /dev/vemo_cp and the records they carry.
 * Every record has a fixed layout made of fixed-width fields, the same on
 * 32-bit and 64-bit systems, so a 32-bit daemon can drive a 64-bit kernel.
 * Addresses and ports are in host byte order throughout.
 *
 * A refused request makes ioctl() return -1 with errno set:
 *   EINVAL  VAP index above 23 or command above 5 (CP_IOC_CONTROL)
 *   EFAULT  the record could not be copied from or to the caller
 *   ENOMEM  no memory for a station (STA_AUTH) or for an upload buffer
 *   ENODEV  the module has not finished loading
 * Request numbers the module does not know are answered with 0.
 *
 * The Wi-Fi driver side (kernel only) is declared at the end: the two
 * packet hooks that the module exports.
 */
#ifndef VEMO_CP_H
#define VEMO_CP_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Name of the device node and of its device class. */
#define CP_DEVICE_NAME "vemo_cp"
#define CP_CLASS_NAME "vemo_cp_class"

#define CP_VAP_NUM 24   /* VAP records: index = radio * 8 + vap_in_radio */
#define CP_ALLOW_NUM 50 /* allowed-destination entries per VAP */
#define CP_STA_MAX 200  /* stations per VAP before the oldest is evicted */
#define CP_SLOT_NUM 16  /* redirect slots per station */

/*
 * Request numbers, all of type letter 'A', spelled out as the kernel's
 * ioctl encoding gives them (direction << 30 | size << 16 | 'A' << 8 | nr),
 * so that this header needs no ioctl header of its own:
 *   CP_IOC_CONTROL          _IOW('A', 1, struct cp_control_req)     76 bytes
 *   CP_IOC_LOOKUP_IP        _IOWR('A', 2, struct cp_lookup_req)     16 bytes
 *   CP_IOC_CLEAR_ALL        _IO('A', 3)
 *   CP_IOC_SET_ALLOW_ADDRS  _IOW('A', 4, struct cp_allow_addrs_req) 9600 bytes
 *   CP_IOC_SET_ALLOW_PORTS  _IOW('A', 5, struct cp_allow_ports_req) 4800 bytes
 */
#define CP_IOC_CONTROL 0x404C4101u
#define CP_IOC_LOOKUP_IP 0xC0104102u
#define CP_IOC_CLEAR_ALL 0x00004103u
#define CP_IOC_SET_ALLOW_ADDRS 0x65804104u
#define CP_IOC_SET_ALLOW_PORTS 0x52C04105u

/* Commands of CP_IOC_CONTROL (field cmd). */
enum cp_control_cmd {
  STA_AUTH = 0,            /* find or add station mac in VAP vap; authorise it */
  STA_DEAUTH = 1,          /* if station mac is in VAP vap: withdraw authorisation */
  SET_PORTAL_IP = 2,       /* portal address = value */
  SET_PORTAL_PORT_80 = 3,  /* port that redirected port-80 traffic goes to = value */
  SET_PORTAL_PORT_443 = 4, /* port that redirected port-443 traffic goes to = value */
  SET_PORTAL_MAC = 5       /* portal's Ethernet address = mac */
};

/* Argument of CP_IOC_CONTROL (76 bytes). */
struct cp_control_req {
  uint32_t vap;         /* 0: VAP index 0..23, checked for every command */
  uint32_t cmd;         /* 4: enum cp_control_cmd */
  uint8_t mac[6];       /* 8: station or portal Ethernet address */
  uint8_t reserved[58]; /* 14: not read */
  uint32_t value;       /* 72: IPv4 address or port (low 16 bits) */
};

/* Argument of CP_IOC_LOOKUP_IP (16 bytes), copied in and back out. */
struct cp_lookup_req {
  uint32_t ip;    /* 0: in: IPv4 address; 0 never matches */
  uint8_t found;  /* 4: out: 1 if a station has this address, else 0 */
  uint8_t mac[6]; /* 5: out when found: the station's Ethernet address */
  uint8_t unused; /* 11 */
  uint32_t vap;   /* 12: out when found: VAP index the station was found in */
};

/* One address/mask pair of CP_IOC_SET_ALLOW_ADDRS. */
struct cp_allow_addr {
  uint32_t addr; /* 0 = entry not in use */
  uint32_t mask;
};

/* Argument of CP_IOC_SET_ALLOW_ADDRS (9600 bytes): replaces addr and mask of
 * every entry, VAP 0 first and in each VAP entry 0 first; ports stay. */
struct cp_allow_addrs_req {
  struct cp_allow_addr vap[CP_VAP_NUM][CP_ALLOW_NUM];
};

/* Argument of CP_IOC_SET_ALLOW_PORTS (4800 bytes): replaces the TCP port of
 * every entry (low 16 bits; 0 = any port), same order; addresses stay. */
struct cp_allow_ports_req {
  uint32_t vap[CP_VAP_NUM][CP_ALLOW_NUM];
};

#ifdef __cplusplus
#define CP_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define CP_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
CP_STATIC_ASSERT(sizeof(struct cp_control_req) == 76, "cp_control_req is 76 bytes");
CP_STATIC_ASSERT(sizeof(struct cp_lookup_req) == 16, "cp_lookup_req is 16 bytes");
CP_STATIC_ASSERT(sizeof(struct cp_allow_addrs_req) == 9600, "allow address upload is 9600 bytes");
CP_STATIC_ASSERT(sizeof(struct cp_allow_ports_req) == 4800, "allow port upload is 4800 bytes");
CP_STATIC_ASSERT(((CP_IOC_CONTROL >> 16) & 0x3fff) == sizeof(struct cp_control_req),
                 "CP_IOC_CONTROL encodes the record size");
CP_STATIC_ASSERT(((CP_IOC_LOOKUP_IP >> 16) & 0x3fff) == sizeof(struct cp_lookup_req),
                 "CP_IOC_LOOKUP_IP encodes the record size");
CP_STATIC_ASSERT(((CP_IOC_SET_ALLOW_ADDRS >> 16) & 0x3fff) == sizeof(struct cp_allow_addrs_req),
                 "CP_IOC_SET_ALLOW_ADDRS encodes the record size");
CP_STATIC_ASSERT(((CP_IOC_SET_ALLOW_PORTS >> 16) & 0x3fff) == sizeof(struct cp_allow_ports_req),
                 "CP_IOC_SET_ALLOW_PORTS encodes the record size");

#ifdef __KERNEL__
struct sk_buff;
/*
 * Packet hooks for the Wi-Fi driver (exported with EXPORT_SYMBOL).
 * frame: data starts at the Ethernet header; it is rewritten in place.
 * radio 0..2, vap_in_radio 0..7 select VAP record radio * 8 + vap_in_radio.
 * Result: 0 = let the frame go on, 1 = drop it.
 */
int vemo_cp_rx_process(struct sk_buff *frame, int radio, int vap_in_radio);
int vemo_cp_tx_process(struct sk_buff *frame, int radio, int vap_in_radio);
#endif

#ifdef __cplusplus
}
#endif

#endif /* VEMO_CP_H */
