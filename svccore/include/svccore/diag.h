/* Remote diagnostic log: a copy of every debug line and every piece of
 * command output, sent as one UDP datagram per entry to a diagnostic
 * server.  Off until enabled; sending never blocks. */
#ifndef SVCCORE_DIAG_H
#define SVCCORE_DIAG_H

#include <netinet/in.h>

#include "svccore/dbg.h"

SVC_BEGIN_DECLS

#define DIAG_ADDR_MAX 31     /* longest server address text */
#define DIAG_ENTRY_SIZE 1024 /* an entry must stay below this */

typedef struct diagState {
  int enabled;
  char serverIP[DIAG_ADDR_MAX + 1]; /* dotted IPv4; default "192.168.1.2" */
  int serverPort;                   /* default 5555 */
  int sock;                         /* -1 when closed */
  int lastSendErrno;                /* errno of the last differing failed send */
  struct sockaddr_in serverAddr;    /* computed when the log is enabled */
  char pending[DIAG_ENTRY_SIZE];    /* entry being collected */
  int pendingLen;
  dbgModule *mod; /* module `diag` */
} diagState;

SVC_EXPORT extern diagState diagS;

/**
 * diag_init() - set the remote diagnostic log's defaults
 *
 * Disabled, no socket, server "192.168.1.2" port 5555.  Called by
 * dbgInit1(); a daemon that does not call that sets the server itself.
 */
SVC_EXPORT void diag_init(void);

/**
 * diag_enableLog() - switch the remote diagnostic log on or off
 * @on: nonzero: on; zero: off (closes the socket)
 *
 * Switching on takes the server address and port set at that moment; a
 * change made while on takes effect only after switching off and on again.
 * An address that is not dotted IPv4, or a socket that cannot be opened,
 * leaves the log off.
 */
SVC_EXPORT void diag_enableLog(int on);

/**
 * diag_setServerIP() - set the server address text
 * @ip: dotted IPv4 text; at most 31 characters are kept
 */
SVC_EXPORT void diag_setServerIP(const char *ip);

/**
 * diag_setServerPort() - set the server's UDP port
 * @port: the port
 */
SVC_EXPORT void diag_setServerPort(int port);

/**
 * diag_write() - add bytes to the entry being collected
 * @bytes: the bytes; copied
 * @len: their number
 *
 * Nothing while the log is off.  An entry that would reach 1024 bytes is
 * dropped whole.
 */
SVC_EXPORT void diag_write(const void *bytes, unsigned len);

/**
 * diag_finishEntry() - send the collected entry as one datagram
 *
 * Never blocks; a failed send is dropped and only its errno kept.  The
 * entry is empty afterwards.
 */
SVC_EXPORT void diag_finishEntry(void);

/**
 * diag_parseCmd() - run one remote diagnostic command
 * @cmd: writable command text, split in place at spaces; null does nothing
 *
 * "DiagServerIP <ip>", "DiagServerPort <port>" and "DiagEnable <0|1>"
 * always; while the log is on also "dbg level <setting>" and any command of
 * the main menu, run in cmdReferenceContext with its output sent back.
 * Longer commands are cut to 49 characters.
 */
SVC_EXPORT void diag_parseCmd(char *cmd);

SVC_END_DECLS

#endif /* SVCCORE_DIAG_H */
