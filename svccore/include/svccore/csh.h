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

/* port 0: from "CSH_PORT" (default 9999) with "CSH_FIND_PORT"; the
 * session limit comes from "CSH_MAX_SHELLS" (default 5). */
SVC_EXPORT void cshInit(int port);
SVC_EXPORT int cshInitServer(void *unused);
SVC_EXPORT void cshListen(void *unused);
SVC_EXPORT void cshRead(void *session);
SVC_EXPORT void cshClose(cshSession *s);

SVC_END_DECLS

#endif /* SVCCORE_CSH_H */
