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

SVC_EXPORT void diag_init(void);
SVC_EXPORT void diag_enableLog(int on);
SVC_EXPORT void diag_setServerIP(const char *ip);
SVC_EXPORT void diag_setServerPort(int port);
SVC_EXPORT void diag_write(const void *bytes, unsigned len);
SVC_EXPORT void diag_finishEntry(void);

/* Short remote commands: "DiagServerIP <ip>", "DiagServerPort <port>",
 * "DiagEnable <0|1>", and while enabled "dbg level ..." and any command of
 * the main menu.  Splits the writable text in place; null does nothing. */
SVC_EXPORT void diag_parseCmd(char *cmd);

SVC_END_DECLS

#endif /* SVCCORE_DIAG_H */
