/* Network interface helpers of svccore: settings of interfaces by name,
 * VLAN devices, the ports of the access point's Ethernet switch, traffic
 * counters, the default gateway, the signal level and a VAP's figures.
 *
 * Every function is independent: it opens what it needs (a socket, a file,
 * a child process), makes its requests, closes everything and returns;
 * nothing survives between calls.  Unless a function says otherwise it
 * returns 0 on success and -1 on any failure (a null or empty required
 * argument, no socket, a refused request) and prints nothing.  Interface
 * names are copied into the kernel's request truncated to 15 characters.
 * Read-modify-write of the flags is not atomic against other processes. */
#ifndef SVCCORE_INTERFACE_H
#define SVCCORE_INTERFACE_H

#include <stdint.h>
#include <net/ethernet.h>

#ifndef SVC_EXPORT
#define SVC_EXPORT __attribute__((visibility("default")))
#endif
#ifndef SVC_BEGIN_DECLS
#ifdef __cplusplus
#define SVC_BEGIN_DECLS extern "C" {
#define SVC_END_DECLS }
#else
#define SVC_BEGIN_DECLS
#define SVC_END_DECLS
#endif
#endif

SVC_BEGIN_DECLS

struct sockaddr;
/* The kernel's VLAN request record (<linux/if_vlan.h>, 56 bytes). */
struct vlan_ioctl_args;

/* Bytes of the Ethernet switch driver's command buffer. */
#define INTERFACE_SWITCH_CMD_BYTES 356
/* Interface that addresses the switch when a caller names none
 * (interfaceIgmpSnoopingSet). */
#define INTERFACE_SWITCH_DEFAULT_IFNAME "eth0"
/* Longest VLAN device name the VLAN request holds, in characters. */
#define INTERFACE_VLAN_NAME_MAX 23
/* Bytes of the text buffer of interfaceGetDefaultGateway. */
#define INTERFACE_GATEWAY_BYTES 20
/* Longest VAP name interfaceGetVapTR181StatsByName admits, in characters. */
#define INTERFACE_VAP_NAME_MAX 5
/* First and last 32-bit word of the caller's VAP record that
 * interfaceGetVapTR181StatsByName writes. */
#define INTERFACE_VAP_WORD_FIRST 20
#define INTERFACE_VAP_WORD_LAST 28

/**
 * struct interface_stats - traffic counters of one interface or switch port
 *
 * The fields follow the columns of the kernel's "/proc/net/dev": received
 * bytes, packets, errors, drops, FIFO overruns, framing errors, compressed
 * and multicast packets; then the transmit side with collisions and carrier
 * losses in place of framing errors and multicast packets.
 */
typedef struct interface_stats {
  uint64_t rx_bytes;
  uint64_t rx_packets;
  uint32_t rx_errs;
  uint32_t rx_drop;
  uint32_t rx_fifo;
  uint32_t rx_frame;
  uint32_t rx_compressed;
  uint32_t rx_multicast;
  uint64_t tx_bytes;
  uint64_t tx_packets;
  uint32_t tx_errs;
  uint32_t tx_drop;
  uint32_t tx_fifo;
  uint32_t tx_colls;
  uint32_t tx_carrier;
  uint32_t tx_compressed;
} interface_stats;

/* ---- Settings by interface name (the kernel's interface requests) ---- */

/**
 * interfaceSetMTUByName() - set an interface's MTU
 * @name: interface name
 * @mtu: the new MTU in bytes
 *
 * Return: 0, or -1 for a null or empty name or a refused request.
 */
SVC_EXPORT int interfaceSetMTUByName(const char *name, int mtu);

/**
 * interfaceControlByName() - bring an interface up or down
 * @name: interface name
 * @up: non-zero: set the up and running bits (0x41); 0: clear the up bit only
 *
 * Reads the flags and writes them back changed; nothing is written when the
 * read fails.
 *
 * Return: 0 or -1.
 */
SVC_EXPORT int interfaceControlByName(const char *name, int up);

/**
 * interfaceSetIFFlag() - set flag bits of an interface
 * @name: interface name
 * @bits: interface flag bits (IFF_*) to set; no bit is ever cleared
 *
 * Return: 0 or -1 (nothing is written when the read of the flags fails).
 */
SVC_EXPORT int interfaceSetIFFlag(const char *name, int bits);

/**
 * interfaceGetStatusByName() - whether an interface is up
 * @name: interface name
 *
 * Return: 1 when the up bit is set, 0 when not, -1 on failure.
 */
SVC_EXPORT int interfaceGetStatusByName(const char *name);

/**
 * interfaceGetLinkOnOffByName() - whether an interface is running (has link)
 * @name: interface name
 *
 * Return: 1 when the running bit (0x40) is set, 0 when not, -1 on failure.
 */
SVC_EXPORT int interfaceGetLinkOnOffByName(const char *name);

/**
 * interfaceGetIPAddressByName() - read an interface's IPv4 address
 * @name: interface name
 * @out: receives the 16-byte socket address (struct sockaddr_in); caller's
 *
 * Return: 0, or -1 (also for a null @out, or an interface without address).
 */
SVC_EXPORT int interfaceGetIPAddressByName(const char *name, struct sockaddr *out);

/**
 * interfaceSetIPAddressByName() - set an interface's IPv4 address and netmask
 * @name: interface name
 * @address: dotted-quad text of the address; required
 * @netmask: dotted-quad text of the netmask; null or empty: not set
 *
 * The address is set first; when only the netmask step fails the new
 * address stays.
 *
 * Return: 0, or -1 for a null or empty name or address, a text that is not
 * a dotted address (nothing is set then), or a refused request.
 */
SVC_EXPORT int interfaceSetIPAddressByName(const char *name, const char *address,
                                           const char *netmask);

/**
 * interfaceGetNetmaskByName() - read an interface's IPv4 netmask
 * @name: interface name
 * @out: receives the netmask's address word in network byte order
 *
 * Return: 0 or -1.
 */
SVC_EXPORT int interfaceGetNetmaskByName(const char *name, uint32_t *out);

/**
 * interfaceGetMACAddressForInterface() - read a hardware address as bytes
 * @name: interface name
 * @out: receives the 6 address bytes; caller's
 *
 * Return: 0 or -1.
 */
SVC_EXPORT int interfaceGetMACAddressForInterface(const char *name, unsigned char *out);

/**
 * interfaceGetMACAddressByName() - read a hardware address as text
 * @name: interface name
 * @buffer: receives "xx:xx:xx:xx:xx:xx" in lower-case hexadecimal, cut to
 *          @size bytes including the terminator
 * @size: bytes of @buffer
 *
 * Return: 0, or -1 for a null buffer, @size 0 or less, or a failed read.
 */
SVC_EXPORT int interfaceGetMACAddressByName(const char *name, char *buffer, int size);

/**
 * interfaceSetDuplex() - change the duplex and advertised link modes
 * @name: interface name
 * @duplex: non-zero: the duplex byte to set (low 8 bits), with @advertise;
 *          0: advertise every 10, 100 and 1000 Mb/s mode and 10 Gb/s full
 *          duplex the interface supports, duplex as it was
 * @advertise: advertised link modes (ETHTOOL ADVERTISED_* bits); ignored
 *             when @duplex is 0
 *
 * Reads the link settings with the ethtool request and writes them back.
 *
 * Return: 0 or -1.
 */
SVC_EXPORT int interfaceSetDuplex(const char *name, int duplex, uint32_t advertise);

/**
 * interfaceHostToIPString() - resolve a host name to its first IPv4 address
 * @host: host name or dotted address
 * @buffer: receives the address as dotted text
 * @size: bytes of @buffer
 *
 * Return: 0, or -1 when a pointer is null, the name does not resolve to an
 * IPv4 address, or the text does not fit.
 */
SVC_EXPORT int interfaceHostToIPString(const char *host, char *buffer, int size);

/* ---- VLAN devices (the kernel's VLAN request) ---- */

/**
 * interfaceVlanConfig() - pass a VLAN request to the kernel
 * @request: the request record, filled by the caller
 *
 * Return: 0, or -1 for a null record or a refused request.
 */
SVC_EXPORT int interfaceVlanConfig(struct vlan_ioctl_args *request);

/**
 * interfaceAddVlan() - create a VLAN device on a base device
 * @name: base device name, at most INTERFACE_VLAN_NAME_MAX characters
 * @vid: VLAN identifier, 0 to 4095
 *
 * Return: 0, or -1 for a null or empty or too long name, an identifier out
 * of range (no request is made then), or a refused request.
 */
SVC_EXPORT int interfaceAddVlan(const char *name, int vid);

/**
 * interfaceDelVlan() - remove a VLAN device
 * @name: VLAN device name, at most INTERFACE_VLAN_NAME_MAX characters
 *
 * Return: 0 or -1.
 */
SVC_EXPORT int interfaceDelVlan(const char *name);

/* ---- Ethernet switch ports (the switch driver's private requests) ----
 *
 * Ports pass through interfaceEthernetPortMapping(); a port it turns
 * negative fails with -1 before any request.  A port mask is 1 shifted
 * left by the port for ports 0 to 31 and 0 for any other port.  The
 * meaning of the driver's answers belongs to the driver. */

/**
 * interfaceSetPacketFlag() - set the switch's packet flag
 * @name: interface of the switch
 * @flag: 0 or 1
 *
 * Return: 0, or -1 (also for any other @flag, before any request).
 */
SVC_EXPORT int interfaceSetPacketFlag(const char *name, int flag);

/**
 * interfaceAddPortVlan() - make a port a member of a VLAN
 * @name: interface of the switch
 * @port: switch port
 * @vid: VLAN identifier (12 bits used)
 *
 * Return: 0 or -1.
 */
SVC_EXPORT int interfaceAddPortVlan(const char *name, int port, int vid);

/**
 * interfaceDelPortVlan() - remove a port from a VLAN
 * @name: interface of the switch
 * @port: switch port
 * @vid: VLAN identifier (12 bits used)
 *
 * Return: 0 or -1.
 */
SVC_EXPORT int interfaceDelPortVlan(const char *name, int port, int vid);

/**
 * interfaceSetPortMode() - set a port's mode
 * @name: interface of the switch
 * @port: switch port (its low 3 bits are sent)
 * @mode: port mode (4 bits used); its meaning belongs to the driver
 *
 * Return: 0 or -1.
 */
SVC_EXPORT int interfaceSetPortMode(const char *name, int port, int mode);

/**
 * interfaceSetDefaultVlanID() - set a port's default VLAN
 * @name: interface of the switch
 * @port: switch port (its low 9 bits are sent)
 * @vid: VLAN identifier (12 bits used)
 *
 * Return: 0 or -1.
 */
SVC_EXPORT int interfaceSetDefaultVlanID(const char *name, int port, int vid);

/**
 * interfaceStartPortVlan() - switch port VLANs on
 * @name: interface of the switch
 *
 * Return: 0 or -1.
 */
SVC_EXPORT int interfaceStartPortVlan(const char *name);

/**
 * interfaceStopPortVlan() - switch port VLANs off
 * @name: interface of the switch
 *
 * Return: 0 or -1.
 */
SVC_EXPORT int interfaceStopPortVlan(const char *name);

/**
 * interfaceIgmpSnoopingSet() - switch IGMP snooping of one unit on or off
 * @number: unit number (5 bits used)
 * @enable: 0 or 1
 *
 * The request goes to INTERFACE_SWITCH_DEFAULT_IFNAME.
 *
 * Return: 0, or -1 (also for any other @enable, before any request).
 */
SVC_EXPORT int interfaceIgmpSnoopingSet(int number, int enable);

/**
 * interfaceGetLinkInformation() - read a port's link information word
 * @name: interface of the switch
 * @out: receives the driver's answer
 * @port: switch port
 *
 * Return: 0, or -1 (also for a null @out).
 */
SVC_EXPORT int interfaceGetLinkInformation(const char *name, uint32_t *out, int port);

/**
 * interfaceAddARL() - add an address-table entry for one port
 * @name: interface of the switch
 * @mac: the Ethernet address
 * @port: switch port whose mask the entry gets
 *
 * Return: 0 or -1.
 */
SVC_EXPORT int interfaceAddARL(const char *name, struct ether_addr mac, int port);

/**
 * interfaceDelARL() - remove an address-table entry
 * @name: interface of the switch
 * @mac: the Ethernet address
 *
 * Return: 0 or -1.
 */
SVC_EXPORT int interfaceDelARL(const char *name, struct ether_addr mac);

/**
 * interfaceGetPortLinkStatus() - read a port's link status word
 * @name: interface of the switch
 * @port: switch port
 *
 * Return: the driver's result word, or -1.
 */
SVC_EXPORT int interfaceGetPortLinkStatus(const char *name, int port);

/**
 * interfaceGetLanLinkSpeed() - link speed code of the LAN port (port 1)
 * @name: interface of the switch
 *
 * Return: bits 16 and 17 of port 1's link information (0 to 3), or -1.
 */
SVC_EXPORT int interfaceGetLanLinkSpeed(const char *name);

/**
 * interfaceGetWanLinkStats() - link information of the WAN port (port 0)
 * @name: interface of the switch
 * @out: receives the driver's answer
 *
 * Return: 0 or -1.
 */
SVC_EXPORT int interfaceGetWanLinkStats(const char *name, uint32_t *out);

/**
 * interfaceArlFlush() - not offered by this switch
 *
 * Return: -1 always.
 */
SVC_EXPORT int interfaceArlFlush(void);

/**
 * interfaceGetPlcPort() - not offered by this switch
 *
 * Return: -1 always.
 */
SVC_EXPORT int interfaceGetPlcPort(void);

/**
 * interfaceEthernetPortMapping() - switch port number of a front-panel port
 * @port: the port
 *
 * Return: @port unchanged on this hardware.
 */
SVC_EXPORT int interfaceEthernetPortMapping(int port);

/**
 * interfaceEthernetPortUnMap() - front-panel port of a switch port number
 * @port: the port
 *
 * Return: @port unchanged on this hardware.
 */
SVC_EXPORT int interfaceEthernetPortUnMap(int port);

/* ---- Counters, routes and radio figures ---- */

/**
 * interfaceGetStatsByName() - an interface's counters from "/proc/net/dev"
 * @name: interface name as the file lists it
 * @stats: receives all sixteen counters; caller's
 *
 * Alias lines ("eth0:1:") are skipped; lines are read up to 1023
 * characters.  An interface the file does not list is success with @stats
 * untouched.
 *
 * Return: 0, or -1 for a null argument, a file that cannot be opened, or a
 * listed line whose counters cannot all be read (@stats untouched).
 */
SVC_EXPORT int interfaceGetStatsByName(const char *name, interface_stats *stats);

/**
 * interfaceGetStatsByPort() - a switch port's counters from the switch driver
 * @name: interface of the switch
 * @port: switch port
 * @stats: receives the counters (all fields but tx_colls); caller's
 *
 * Return: 0 or -1 (@stats untouched then).
 */
SVC_EXPORT int interfaceGetStatsByPort(const char *name, int port, interface_stats *stats);

/**
 * interfaceGetDefaultGateway() - the default gateway from the routing command
 * @buffer: receives the gateway text, INTERFACE_GATEWAY_BYTES bytes
 *
 * Runs "ip route" (or "route" when that cannot be started) without a shell.
 * The last output line containing "default" counts: when its first word is
 * "default" the result is its third word ("default via 192.168.1.1 dev eth0"
 * gives 192.168.1.1, "default dev ppp0 scope link" gives ppp0); otherwise,
 * and without such a line, the result is the empty text.
 *
 * The command is bounded as described for interfaceGetVapTR181StatsByName().
 *
 * Return: 0, or -1 for a null buffer, neither command startable, a command
 * past its bounds, or a result of INTERFACE_GATEWAY_BYTES characters or more
 * (@buffer untouched then).
 */
SVC_EXPORT int interfaceGetDefaultGateway(char *buffer);

/**
 * interfaceGetSignalStrengthByName() - signal level from "/proc/net/wireless"
 * @name: wireless interface name
 *
 * The level column of the last line for @name counts ("-40." gives -40).
 * When the file cannot be opened the system error is printed for
 * "/proc/net/wireless".
 *
 * Return: the level in dBm (negative), or -1 when the file cannot be
 * opened, @name is null or not listed, or its level is not a minus sign
 * followed by digits.
 */
SVC_EXPORT int interfaceGetSignalStrengthByName(const char *name);

/**
 * interfaceGetVapTR181StatsByName() - a VAP's traffic figures from wavetally
 * @name: VAP name, 1 to INTERFACE_VAP_NAME_MAX characters
 * @record: the caller's VAP record of at least INTERFACE_VAP_WORD_LAST + 1
 *          32-bit words; only words 20 to 28 are written
 *
 * Starts "wavetally -v -i NAME" from PATH without a shell (the name is an
 * argument word of its own, so no character of it can change what runs)
 * and reads the value lines of the VAP block it prints.  Words 20 and 22
 * get the received payload bytes, 21 and 23 the best-effort transmit
 * packets, 24 the received bytes, 25 and 28 the two per-AC heading lines
 * (0), 26 and 27 the background and video transmit packets.  Values keep at
 * most their first 9 digits; "<NO STA>", missing lines and no output read
 * as 0.  A name too long, or a tool that cannot be started, prints the
 * system error for "wavetally error".
 *
 * The tool runs in a process group of its own with standard input from
 * /dev/null.  It must end within 3 seconds of its start and print at most
 * 64 KiB; otherwise its whole group is killed and reaped, and the call
 * returns -1 with errno ETIMEDOUT or EFBIG, whatever it printed.  A tool
 * that ends sooner is answered at once.  A signal handler of the caller
 * that runs while the call waits ends the call the same way (errno EINTR)
 * unless output is ready at once, so a daemon whose SIGTERM handler asks
 * it to stop is not held up; no signal is blocked during the call.
 *
 * Return: 0, or -1 (@record untouched then).
 */
SVC_EXPORT int interfaceGetVapTR181StatsByName(const char *name, uint32_t *record);

SVC_END_DECLS

#endif /* SVCCORE_INTERFACE_H */
