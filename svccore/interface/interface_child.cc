// Running an outside command with its standard output on a pipe, without a
// shell, within a bound: posix_spawn (so that a large daemon's page tables
// are not copied) into a process group of its own, a non-blocking pipe read
// with poll() against one deadline and a byte limit, and a bounded wait for
// its end; a child past a bound is killed with its group and reaped.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "interface/interface_internal.h"

namespace {

// Search list when PATH is not set.
constexpr const char *kDefaultPath = "/bin:/usr/bin";

// Finds an executable regular file named `file` in the directories of PATH.
// The search is made here rather than left to posix_spawnp, because not
// every C library (nor every emulator) reports a program that cannot be
// executed as a failure of the spawn itself.
bool findOnPath(const char *file, char *out, size_t size) {
  const char *path = getenv("PATH");
  if (!path) path = kDefaultPath;
  size_t flen = strlen(file);
  for (const char *dir = path;; ++dir) {
    size_t dlen = strcspn(dir, ":");
    // An empty entry is the current directory.
    const char *d = dlen ? dir : ".";
    size_t n = dlen ? dlen : 1;
    if (n + 1 + flen < size) {
      memcpy(out, d, n);
      out[n] = '/';
      memcpy(out + n + 1, file, flen + 1);
      struct stat st;
      if (stat(out, &st) == 0 && S_ISREG(st.st_mode) && access(out, X_OK) == 0) return true;
    }
    dir += dlen;
    if (!*dir) return false;
  }
}

int64_t monotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Milliseconds left until the child's deadline, 0 when it has passed.
int msLeft(const InterfaceChild *c) {
  int64_t left = c->deadline - monotonicMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Ends the child's whole process group (the command and whatever it
// started) and reaps the child. After SIGKILL the wait is short.
void killAndReap(InterfaceChild *c) {
  kill(-c->pid, SIGKILL);
  kill(c->pid, SIGKILL);  // in case it left its group
  while (waitpid(c->pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The stream's read function: what the pipe holds, waiting for more at most
// until the deadline. A signal handled by the caller during the wait (poll
// is never restarted) ends the stream unless output is ready at once, so a
// caller whose handler asks it to stop gets control back.
ssize_t childRead(void *cookie, char *buf, size_t size) {
  auto *c = static_cast<InterfaceChild *>(cookie);
  if (c->error) {
    errno = c->error;
    return -1;
  }
  // One byte past the limit is asked for, to tell "exactly the limit" from
  // "more".
  size_t room = kInterfaceChildOutputMax + 1 - c->outputRead;
  if (size > room) size = room;
  for (;;) {
    ssize_t n = read(c->fd, buf, size);
    if (n > 0) {
      c->outputRead += static_cast<size_t>(n);
      if (c->outputRead > kInterfaceChildOutputMax) break;
      return n;
    }
    if (n == 0) return 0;  // the child closed its output
    if (errno == EINTR) {
      c->interrupted = true;
      continue;
    }
    if (errno != EAGAIN) {
      c->error = errno;
      return -1;
    }
    if (c->interrupted) {
      c->error = EINTR;
      return -1;
    }
    int left = msLeft(c);
    if (left == 0) {
      c->error = ETIMEDOUT;
      return -1;
    }
    struct pollfd pfd = {c->fd, POLLIN, 0};
    if (poll(&pfd, 1, left) < 0 && errno == EINTR) c->interrupted = true;
  }
  c->error = EFBIG;
  errno = EFBIG;
  return -1;
}

int childClose(void *cookie) {
  auto *c = static_cast<InterfaceChild *>(cookie);
  int rc = close(c->fd);
  c->fd = -1;
  return rc;
}

// Waits for the end of a child that is not given up, until its deadline:
// checks at once, then after sleeps of 1 ms doubling up to
// kInterfaceChildReapPollMaxMs. False when it has not ended (c->error set).
bool reapInTime(InterfaceChild *c) {
  int sleepMs = 1;
  for (;;) {
    pid_t w = waitpid(c->pid, nullptr, WNOHANG);
    // ECHILD: a handler of the caller has reaped it already.
    if (w == c->pid || (w < 0 && errno == ECHILD)) return true;
    if (c->interrupted) {
      c->error = EINTR;
      return false;
    }
    int left = msLeft(c);
    if (left == 0) {
      c->error = ETIMEDOUT;
      return false;
    }
    if (poll(nullptr, 0, left < sleepMs ? left : sleepMs) < 0 && errno == EINTR)
      c->interrupted = true;
    if (sleepMs < kInterfaceChildReapPollMaxMs) sleepMs *= 2;
  }
}

}  // namespace

FILE *interfaceChildStart(const char *file, char *const argv[], InterfaceChild *child) {
  *child = InterfaceChild{-1, -1, 0, 0, false, 0};
  char program[PATH_MAX];
  if (!findOnPath(file, program, sizeof program)) {
    errno = ENOENT;
    return nullptr;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int rc = posix_spawn_file_actions_init(&actions);
  if (rc != 0) {
    close(fds[0]);
    close(fds[1]);
    errno = rc;
    return nullptr;
  }
  rc = posix_spawnattr_init(&attr);
  // A group of its own, so that the whole command can be ended, and the
  // caller's terminal signals do not reach it; no input (a child outside
  // the terminal's foreground group that read it would be stopped); no
  // signal blocked, and SIGPIPE back to its default (a daemon on the event
  // loop ignores it, which a child would inherit).
  sigset_t none, pipeOnly;
  sigemptyset(&none);
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  if (rc == 0)
    rc = posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = posix_spawnattr_setpgroup(&attr, 0);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &pipeOnly);
  if (rc == 0)
    rc = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (rc == 0) rc = posix_spawn(&child->pid, program, &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    errno = rc;
    return nullptr;
  }
  child->deadline = monotonicMs() + kInterfaceChildTimeLimitMs;
  child->fd = fds[0];
  cookie_io_functions_t io = {childRead, nullptr, nullptr, childClose};
  FILE *fp = nullptr;
  if (fcntl(fds[0], F_SETFL, O_NONBLOCK) == 0) fp = fopencookie(child, "r", io);
  if (!fp) {
    int e = errno;
    killAndReap(child);
    close(fds[0]);
    errno = e;
  }
  return fp;
}

int interfaceChildFinish(FILE *fp, InterfaceChild *child) {
  // A child given up is killed before its pipe closes, so that it never
  // sees a broken pipe.
  bool reaped = child->error != 0;
  if (reaped) killAndReap(child);
  (void)fclose(fp);
  if (!reaped) {
    if (reapInTime(child)) return 0;
    killAndReap(child);
  }
  errno = child->error;
  return -1;
}
