// Running an outside command with its standard output on a pipe, without a
// shell: posix_spawn, so that a large daemon's page tables are not copied.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

}  // namespace

FILE *interfaceChildStart(const char *file, char *const argv[], pid_t *pid) {
  char program[PATH_MAX];
  if (!findOnPath(file, program, sizeof program)) {
    errno = ENOENT;
    return nullptr;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  int rc = posix_spawn_file_actions_init(&actions);
  if (rc == 0) {
    rc = posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn(pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
  }
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    errno = rc;
    return nullptr;
  }
  FILE *fp = fdopen(fds[0], "r");
  if (!fp) {
    int e = errno;
    close(fds[0]);
    while (waitpid(*pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    errno = e;
  }
  return fp;
}

void interfaceChildFinish(FILE *fp, pid_t pid) {
  (void)fclose(fp);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}
