/* Command shell server of svccore: TCP command sessions on 127.0.0.1,
 * driven by the event loop, each with its own root command context. */
#ifndef SVCCORE_CSH_H
#define SVCCORE_CSH_H

#include <stdio.h>

#include "svccore/cmd.h"
#include "svccore/evloop.h"

SVC_BEGIN_DECLS

#define CSH_DEFAULT_PORT 9999
#define CSH_DEFAULT_MAX_SHELLS 5
#define CSH_LINE_SIZE 2048
#define CSH_READ_SIZE 512

typedef struct cshSession {
  struct cshSession *next;
  struct cshSession **link; /* the pointer that points at this session */
  int sock;                 /* -1 after closing */
  evloopReady ready;        /* "csh-session", read, cookie: the session */
  cmdContext *root;
  FILE *out; /* write stream on sock */
  char line[CSH_LINE_SIZE];
  int linePos;
} cshSession;

typedef struct cshState {
  int initialised;
  int listening;
  dbgModule *mod; /* module `csh` */
  int port;
  int findPort;
  int listenSock;               /* -1 when there is none */
  evloopReady listenReady;      /* "csh-listen" */
  evloopTimeout startupTimeout; /* "csh-startup" */
  cshSession *sessions;         /* in connection order */
  int sessionCount;
  int maxSessions;
} cshState;

SVC_EXPORT extern cshState cshS;

/**
 * cshInit() - start accepting command shells
 * @port: TCP port on 127.0.0.1; 0: "CSH_PORT" (default 9999) with "CSH_FIND_PORT"
 *
 * The session limit comes from "CSH_MAX_SHELLS" (default 5); a port outside
 * 1 to 65535 or a limit below 1 disables the shells.  A failed start is
 * retried from the event loop.  Idempotent.
 */
SVC_EXPORT void cshInit(int port);

/**
 * cshInitServer() - open the listening socket (also the retry timeout's callback)
 * @unused: ignored
 *
 * On failure schedules a retry: the same port after 2 seconds, or with
 * find-port the next port after 10 seconds, up to port 65534.
 *
 * Return: 0 when listening, 1 on failure.
 */
SVC_EXPORT int cshInitServer(void *unused);

/**
 * cshListen() - accept one connection (the listening socket's ready callback)
 * @unused: ignored
 *
 * Beyond the session limit the client gets "TOO MANY SHELLS" and is closed;
 * otherwise a session with its own root context is opened and greeted.
 */
SVC_EXPORT void cshListen(void *unused);

/**
 * cshRead() - serve a readable session socket (its ready callback)
 * @session: the session
 *
 * Reads up to 512 bytes and runs the complete lines; closes the session on
 * end of input, a read error or `q` at the top level.
 */
SVC_EXPORT void cshRead(void *session);

/**
 * cshClose() - close a session
 * @s: the session; freed here
 *
 * Destroys its root context (cancelling its "dbg here" output) and closes
 * its socket.
 */
SVC_EXPORT void cshClose(cshSession *s);

SVC_END_DECLS

#endif /* SVCCORE_CSH_H */
