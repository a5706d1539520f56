// Command input: line assembly from arbitrary chunks, command files,
// prompts, and the blocking line and packet input of command handlers.
#include "svccore/cmd_input.h"

#include "dbg/dbg_check.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "cmd/cmd_input_bounds.h"

CmdInputBounds cmdInputBounds = {kCmdInputLineWaitMs, kCmdFileWaitMs};

static int64_t monotonicMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Waits until fd is readable, at most until the deadline. No wait is
// restarted after a signal handler ran: the caller gets control back.
// False (errno ETIMEDOUT or EINTR) when nothing came.
static bool readableBefore(int fd, int64_t deadline) {
  int64_t left = deadline - monotonicMs();
  if (left <= 0) {
    errno = ETIMEDOUT;
    return false;
  }
  struct pollfd p = {fd, POLLIN, 0};
  int r = poll(&p, 1, (int)left);
  if (r == 0) errno = ETIMEDOUT;
  return r > 0;
}

// Runs the assembled line in the root context.  While it runs, descriptor
// 1 is the session's descriptor, so handlers that print to standard output
// reach the operator.
static void runLine(cmdContext *root, char *line, int *pos) {
  int saved = -1;
  if (root->outFd > 0) {
    fflush(stdout);
    // Kept out of any child a handler might start.
    saved = fcntl(1, F_DUPFD_CLOEXEC, 0);
    if (saved < 0) {
      DBGF(cmdS.mod, DBG_ERR, "Failed to dup stdout!");
    } else if (dup2(root->outFd, 1) < 0) {
      close(saved);
      saved = -1;
    }
  }
  line[*pos] = '\0';
  cmdMenu(root, line);
  *pos = 0;
  fflush(stdout);
  cmdAutoPrompt(root);
  if (saved >= 0) {
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
}

int cmdInputAdd(cmdContext *root, char *line, int *pos, int size, const char *bytes, int count) {
  if (!root) return 1;
  // Without room for even the terminator there is nothing to assemble.
  if (!line || !pos || size < 1 || !bytes || count <= 0) return root->quit;
  if (*pos < 0 || *pos >= size) *pos = 0;
  for (int i = 0; i < count && !root->quit; i++) {
    char c = bytes[i];
    if (c == '\n') {
      if (root->discarding)
        root->discarding = 0;  // the over-long line is dropped silently
      else
        runLine(root, line, pos);
    } else if (root->discarding) {
      continue;
    } else if (*pos < size - 1) {
      line[(*pos)++] = c;
    } else {
      *pos = 0;
      root->discarding = 1;
    }
  }
  return root->quit;
}

int cmdInputFromFile(cmdContext *root, const char *path, char *line, int size) {
  if (!root) return 1;
  char internal[4096];
  if (!line) {
    line = internal;
    size = (int)sizeof internal;
  }
  // Opening never waits (a FIFO without a writer opens at once and ends).
  int fd = path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd < 0) {
    DBGF(cmdS.mod, DBG_ERR, "ERR: Failed to open cmd file %s", path ? path : "");
    return 1;
  }
  // Regular files (and directories, whose read fails) end by themselves;
  // anything else is read within a time and a byte limit.
  struct stat st;
  bool bounded = fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
  int64_t deadline = monotonicMs() + cmdInputBounds.fileWaitMs;
  size_t taken = 0;
  char chunk[4096];
  int pos = 0;
  int result = 0;
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EAGAIN && bounded) {
      if (readableBefore(fd, deadline)) continue;
    } else if (n < 0 && errno == EINTR && !bounded) {
      continue;
    } else if (n > 0 && bounded && taken + (size_t)n > kCmdFileBytesMax) {
      errno = EFBIG;
      n = -1;
    }
    if (n < 0) {
      DBGF(cmdS.mod, DBG_ERR, "Read error from file %s", path);
      result = -1;
      break;
    }
    if (n == 0) break;  // a last line without newline is not run
    taken += (size_t)n;
    if (cmdInputAdd(root, line, &pos, size, chunk, (int)n)) {
      DBGF(cmdS.mod, DBG_ERR, "Execution error from file %s", path);
      result = (int)n;
      break;
    }
  }
  close(fd);
  return result;
}

int cmdInputLine(cmdContext *ctx, char *buf, int size) {
  FILE *f = cmdContextOutFileGet(ctx);
  int fd = f ? fileno(f) : -1;
  if (fd < 0 || !buf) return -1;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  if (flags & O_NONBLOCK) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // Each read waits for the descriptor first, so that the whole line has
  // one time limit and a signal ends the wait.
  int64_t deadline = monotonicMs() + cmdInputBounds.lineWaitMs;
  int total = 0;
  int result = -1;
  while (total < size && readableBefore(fd, deadline)) {
    ssize_t n = read(fd, buf + total, (size_t)(size - total));
    if (n <= 0) break;
    total += (int)n;
    if (buf[total - 1] == '\n' || buf[total - 1] == '\r') {
      result = total;
      break;
    }
  }
  int e = errno;
  if (flags & O_NONBLOCK) fcntl(fd, F_SETFL, flags);
  errno = e;
  return result;
}

int cmdInputPacket(cmdContext *ctx, unsigned char *out, int capacity) {
  // A pasted dump arrives in one read with several lines; they are taken
  // one at a time from what is held before anything more is read.  One
  // byte short of the buffer, so every line stays NUL-terminated for the
  // parser.
  char held[256];
  int heldLen = 0;
  int total = 0;
  for (;;) {
    if (heldLen == 0) {
      heldLen = cmdInputLine(ctx, held, (int)sizeof held - 1);
      if (heldLen < 0) return -1;
    }
    // The first line with its end (CR, LF or CR LF).
    int len = 0;
    while (len < heldLen && held[len] != '\n' && held[len] != '\r') len++;
    if (len < heldLen) len++;
    if (len < heldLen && held[len - 1] == '\r' && held[len] == '\n') len++;
    char line[256];
    memset(line, 0, sizeof line);
    memcpy(line, held, (size_t)len);
    heldLen -= len;
    memmove(held, held + len, (size_t)heldLen);
    unsigned v[16];
    int k = sscanf(line,
                   "%*04x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x "
                   "%02x %02x",
                   &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10],
                   &v[11], &v[12], &v[13], &v[14], &v[15]);
    if (k < 0) return (line[0] == '\r' || line[0] == '\n') ? total : -1;
    if (k > capacity - total) return -1;
    for (int i = 0; i < k; i++) out[total++] = (unsigned char)v[i];
    if (k != 16) return total;
  }
}

void cmdPromptMake(cmdContext *ctx, char *buf, int size) {
  int room = size - 3;
  if (!ctx || !buf || room <= 1) return;
  int len = 0;
  buf[len++] = '@';
  int nth = 0;
  for (cmdContext *c = ctx; c; c = c->child) {
    if (!c->name || !c->name[0]) continue;
    int nameLen = (int)strlen(c->name);
    nth++;
    if (len + 1 + nameLen > room) {
      if (nameLen > room - 1) {
        strcpy(buf, room > 3 ? "...>" : room == 3 ? "..>" : ".>");
        return;
      }
      len = 0;  // keep only the innermost names
    }
    if (nth > 1) buf[len++] = '.';
    memcpy(buf + len, c->name, (size_t)nameLen);
    len += nameLen;
  }
  buf[len++] = ' ';
  buf[len] = '\0';
}

void cmdAutoPrompt(cmdContext *root) {
  if (!root || !root->autoPrompt || root->quit) return;
  cmdContext *inner = root;
  while (inner->child) inner = inner->child;
  if (inner->promptHandler) {
    inner->promptHandler(inner);
    return;
  }
  char prompt[50];
  prompt[0] = '\0';
  cmdPromptMake(root, prompt, (int)sizeof prompt);
  cmdf(root, "%s", prompt);
}

void cmdContextAutoPromptSet(cmdContext *ctx, int on) {
  if (!ctx) ctx = &cmdReferenceContext;
  int was = ctx->autoPrompt;
  ctx->autoPrompt = on;
  if (!was && on) cmdAutoPrompt(ctx);
}
