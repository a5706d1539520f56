// Internals shared by the interface helpers: the request helpers, the
// readers of /proc files and command output (which the public functions
// feed with the real file or pipe and the tests with fixtures), and the
// child-process runner.
#ifndef SVCCORE_INTERFACE_INTERNAL_H
#define SVCCORE_INTERFACE_INTERNAL_H

#include <net/if.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include "svccore/interface.h"

// Longest line the readers take, in characters; the rest of a longer line
// is skipped with it.
inline constexpr int kInterfaceLineMax = 1023;

// Switch driver requests and the offsets of the command buffer.
inline constexpr unsigned long kSwitchReqGet = 0x89F3;  // commands 0x89F3xxxx
inline constexpr unsigned long kSwitchReqSet = 0x89F4;  // commands 0x89F4xxxx
inline constexpr size_t kSwitchCmdAt = 0;
inline constexpr size_t kSwitchArlAt = 20;      // address (6 bytes), 2 bytes 0
inline constexpr size_t kSwitchArlMaskAt = 28;  // port mask, then a u32 0
inline constexpr size_t kSwitchPortAt = 22;
inline constexpr size_t kSwitchWordAt = 32;

// True for a usable interface name (not null, not empty).
inline bool interfaceNameOk(const char *name) {
  return name && *name;
}
// An IPv4 socket of the type (SOCK_DGRAM, SOCK_STREAM), or -1.
int interfaceSocket(int type);
// A zeroed interface request naming the interface (cut to 15 characters).
void interfaceRequestInit(struct ifreq *ifr, const char *name);
// One request on a socket of its own; 0, or -1 when refused.
int interfaceRequestOnce(unsigned long request, struct ifreq *ifr);

// Reads one line into buf (at most size - 1 characters, newline kept when it
// fits); the rest of a longer line is read and dropped. Returns the length,
// or -1 at the end of the input.
int interfaceReadLine(FILE *fp, char *buf, int size);

// Copies a text with every space removed, at most size - 1 characters.
void interfaceCopyNoSpaces(char *out, int size, const char *text);

// Splits a /proc/net line at its colon (with splitByToken): the part before
// it without spaces into name (at most nameSize - 1 characters kept) and the
// part after it into rest (kInterfaceLineMax + 1 bytes). False for a line
// without exactly one colon.
bool interfaceProcLineSplit(const char *line, char *name, int nameSize, char *rest);

// The "/proc/net/dev" reader behind interfaceGetStatsByName.
int interfaceStatsFromDevFile(FILE *fp, const char *name, interface_stats *stats);
// The "/proc/net/wireless" reader behind interfaceGetSignalStrengthByName.
int interfaceSignalFromWirelessFile(FILE *fp, const char *name);
// The route output reader behind interfaceGetDefaultGateway.
int interfaceGatewayFromRouteOutput(FILE *fp, char *buffer);
// The VAP block reader behind interfaceGetVapTR181StatsByName: values 0 to
// 13 of the lines after the heading.
inline constexpr int kVapValueCount = 14;
void interfaceVapValuesFromOutput(FILE *fp, uint32_t values[kVapValueCount]);
// The counters of interfaceGetStatsByPort from the command buffer the
// driver filled.
void interfacePortStatsFromBuffer(const unsigned char *buf, interface_stats *stats);

// Sends one switch command: sub-command and argument word (or port number
// for the 0x89F3 family) with an optional address-table record; the driver's
// buffer is copied back into reply (INTERFACE_SWITCH_CMD_BYTES) when given,
// and the interface request's data word into answer when given.
struct InterfaceArl {
  const unsigned char *mac;  // 6 bytes, or null: no record
  uint32_t portMask;
};
int interfaceSwitchCommand(const char *name, uint32_t cmd, uint32_t arg, const InterfaceArl *arl,
                           unsigned char *reply, uint32_t *answer);

// Bounds of an outside command run by the helpers: from its start to its
// end, and of the output read from it.
inline constexpr int kInterfaceChildTimeLimitMs = 3000;                // ms from start to exit
inline constexpr size_t kInterfaceChildOutputMax = size_t{64} * 1024;  // bytes read at most
// Longest sleep between two checks for the end of a child whose output has
// ended, in milliseconds (the checks start at 1 ms and double).
inline constexpr int kInterfaceChildReapPollMaxMs = 8;

// A running outside command: started by interfaceChildStart, ended by
// interfaceChildFinish.
struct InterfaceChild {
  pid_t pid;          // the child, also the id of its process group
  int fd;             // reading end of its standard output (non-blocking)
  int64_t deadline;   // CLOCK_MONOTONIC, ms: when the child must have ended
  size_t outputRead;  // bytes read so far
  bool interrupted;   // a signal handler of the caller ran during a wait
  int error;          // 0, or why the child is given up (errno value)
};

// Starts file (an executable file found in a directory of PATH) with argv,
// without a shell, in a process group of its own, with standard input from
// /dev/null and its standard output on a pipe. Returns a stream reading that
// output within the bounds above: a read that would pass the time limit,
// more than kInterfaceChildOutputMax bytes, or a signal handled while
// nothing is ready ends the stream (the child is then given up).  Null with
// errno set when the command cannot be started.
FILE *interfaceChildStart(const char *file, char *const argv[], InterfaceChild *child);
// Closes the stream and waits for the child until its deadline. Returns 0
// when it ended in time and was not given up; otherwise kills its process
// group, reaps it and returns -1 with errno ETIMEDOUT (time limit), EFBIG
// (too much output), EINTR (a signal handled during a wait) or the read
// error. No wait is restarted after a signal.
int interfaceChildFinish(FILE *fp, InterfaceChild *child);

#endif  // SVCCORE_INTERFACE_INTERNAL_H
