// Command shell server: a listener on 127.0.0.1, one root command context
// per accepted connection, and a retry timer while the port is not free.
#include "svccore/csh.h"

#include "dbg/dbg_check.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "svccore/cmd_input.h"

cshState cshS;

static const char kTooMany[] = "TOO MANY SHELLS\n";

// atol() without its undefined behaviour on overflow: out-of-range values
// saturate, which keeps them out of every accepted range below.
static long envNumber(const char *text) {
  return strtol(text, nullptr, 10);
}

static int clampInt(long v) {
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

static void cshStartupRetry(void *unused) {
  cshInitServer(unused);
}

void cshInit(int port) {
  if (cshS.initialised) return;
  cshS.listenSock = -1;
  cshS.initialised = 1;
  cshS.mod = dbgModuleFind("csh");
  DBGF(cshS.mod, DBG_DEBUG, "ENTER cshInit");
  if (port != 0) {
    // A port no socket can have would be truncated by the address record
    // into some other port; refuse it like an unusable CSH_PORT.
    if (port < 1 || port > 65535) {
      DBGF(cshS.mod, DBG_INFO, "Command shells disabled due to port %d from arg to cshInit", port);
      cshS.port = 0;
      return;
    }
    cshS.port = port;
    cshS.findPort = 0;
    DBGF(cshS.mod, DBG_INFO, "Set Port to %d from arg to cshInit", port);
  } else {
    cshS.port = CSH_DEFAULT_PORT;
    const char *env = getenv("CSH_PORT");
    if (env) {
      long v = envNumber(env);
      if (v < 1 || v > 65535) {
        cshS.port = 0;
        DBGF(cshS.mod, DBG_INFO, "Command shells disabled due to value `%s' for env. var. CSH_PORT",
             env);
        return;
      }
      cshS.port = (int)v;
      DBGF(cshS.mod, DBG_INFO, "Set Port to %d from env var CSH_PORT", cshS.port);
    }
    env = getenv("CSH_FIND_PORT");
    cshS.findPort = env ? (envNumber(env) != 0) : 0;
    if (cshS.findPort) DBGF(cshS.mod, DBG_INFO, "Other ports will be tried if that doesn't work");
  }
  cshS.maxSessions = CSH_DEFAULT_MAX_SHELLS;
  const char *env = getenv("CSH_MAX_SHELLS");
  if (env) {
    cshS.maxSessions = clampInt(envNumber(env));
    DBGF(cshS.mod, DBG_INFO, "Set MaxShells to %d from env var CSH_MAX_SHELLS", cshS.maxSessions);
    if (cshS.maxSessions <= 0) {
      DBGF(cshS.mod, DBG_INFO,
           "Command shells disabled due to value `%s' for env. var. CSH_MAX_SHELLS", env);
      return;
    }
  }
  if (cshInitServer(nullptr) == 0) DBGF(cshS.mod, DBG_DEBUG, "Did cshInit OK");
}

int cshInitServer(void *unused) {
  (void)unused;
  if (cshS.listening) return 0;
  DBGF(cshS.mod, DBG_DEBUG, "ENTER cshInitServer");
  // Shell sockets are kept out of the programs a command may start.
  int sd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sd < 0) {
    DBGF(cshS.mod, DBG_ERR, "cshInit: socket() errno %d", errno);
  } else {
    int one = 1;
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)cshS.port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // reachable from the device only
    if (setsockopt(sd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) {
      DBGF(cshS.mod, DBG_ERR, "cshInit: setsockopt() errno %d", errno);
    } else if (bind(sd, (struct sockaddr *)&sa, sizeof sa) < 0) {
      DBGF(cshS.mod, DBG_ERR, "cshInit: bind() errno %d", errno);
    } else if (listen(sd, 5) < 0) {
      DBGF(cshS.mod, DBG_ERR, "cshInit: listen() errno %d", errno);
    } else {
      cshS.listenSock = sd;
      evloopReadReadyCreate(&cshS.listenReady, "csh-listen", sd, cshListen, nullptr);
      evloopReadyRegister(&cshS.listenReady);
      cshS.listening = 1;
      DBGF(cshS.mod, DBG_INFO, "READY, USING PORT %d", cshS.port);
      return 0;
    }
    close(sd);
  }
  cshS.listenSock = -1;
  if (cshS.findPort) cshS.port++;
  if (cshS.port > 65534) {
    DBGF(cshS.mod, DBG_ERR, "Server init failure: too many retries");
    return 1;
  }
  DBGF(cshS.mod, DBG_ERR, "Server init failure: will try port %d later", cshS.port);
  // The record may still be pending when the server is started by hand.
  evloopTimeoutUnregister(&cshS.startupTimeout);
  evloopTimeoutCreate(&cshS.startupTimeout, "csh-startup", cshStartupRetry, nullptr);
  evloopTimeoutRegister(&cshS.startupTimeout, cshS.findPort ? 10 : 2, 0);
  return 1;
}

void cshListen(void *unused) {
  (void)unused;
  int sd = accept4(cshS.listenSock, nullptr, nullptr, SOCK_CLOEXEC);
  if (sd < 0) {
    DBGF(cshS.mod, DBG_ERR, "accept errno %d", errno);
    return;
  }
  int fl = fcntl(sd, F_GETFL);
  fcntl(sd, F_SETFL, (fl < 0 ? 0 : fl) | O_NONBLOCK);
  // Output leaves in many small flushed writes (each cmdf, then the
  // prompt); without this the later ones wait for the client's delayed
  // acknowledgement, up to 40 ms per command.
  int one = 1;
  setsockopt(sd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (cshS.sessionCount >= cshS.maxSessions) {
    DBGF(cshS.mod, DBG_ERR, "csh:too many shells already!");
    if (write(sd, kTooMany, sizeof kTooMany - 1) < 0) {
      // The client is gone already; nothing more to tell it.
    }
    close(sd);
    return;
  }
  cshSession *s = (cshSession *)calloc(1, sizeof *s);
  if (!s) {
    DBGF(cshS.mod, DBG_ERR, "Malloc failure on shell open!");
    close(sd);
    return;
  }
  s->sock = sd;
  evloopReadReadyCreate(&s->ready, "csh-session", sd, cshRead, s);
  evloopReadyRegister(&s->ready);
  cshSession **tail = &cshS.sessions;
  while (*tail) tail = &(*tail)->next;
  *tail = s;
  s->link = tail;
  cshS.sessionCount++;
  DBGF(cshS.mod, DBG_ERR, "New shell session (%d/%d) using sd %d", cshS.sessionCount,
       cshS.maxSessions, sd);
  DBGF(cshS.mod, DBG_INFO, "New shell session (%d/%d) using sd %d", cshS.sessionCount,
       cshS.maxSessions, sd);
  s->out = fdopen(sd, "w");
  s->root = s->out ? cmdContextCreate(nullptr) : nullptr;
  if (!s->root) {
    DBGF(cshS.mod, DBG_ERR, "Malloc failure on shell open!");
    cshClose(s);
    return;
  }
  cmdContextOutFileSet(s->root, s->out);
  cmdContextOutFdSet(s->root, sd);
  cmdf(s->root, "Use `h' and `help' for help messages\n");
  cmdf(s->root, "Use `dbg here' to see log messages; other dbg cmds for log level\n");
  cmdContextAutoPromptSet(s->root, 1);
}

void cshRead(void *session) {
  cshSession *s = (cshSession *)session;
  char buf[CSH_READ_SIZE];
  ssize_t n = read(s->sock, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    return;  // a wake-up without data is no reason to end the session
  }
  if (n < 0) {
    DBGF(cshS.mod, DBG_ERR, "shell read error");
  } else if (n == 0) {
    DBGF(cshS.mod, DBG_ERR, "shell read eof");
  } else {
    if (!cmdInputAdd(s->root, s->line, &s->linePos, (int)sizeof s->line, buf, (int)n)) return;
    DBGF(cshS.mod, DBG_ERR, "cmd quit");
  }
  cshClose(s);
}

void cshClose(cshSession *s) {
  DBGF(cshS.mod, DBG_INFO, "Close shell session Sd=%d", s->sock);
  evloopReadyUnregister(&s->ready);
  // The context first: it cancels a "dbg here" fork that writes to the
  // stream.
  cmdContextDestroy(s->root);
  s->root = nullptr;
  if (s->out)
    fclose(s->out);  // closes the socket too
  else if (s->sock >= 0)
    close(s->sock);
  s->sock = -1;
  if (s->link) {
    *s->link = s->next;
    if (s->next) s->next->link = s->link;
  }
  free(s);
  cshS.sessionCount--;
}
