// Helpers shared by the unit tests of several parts.
#ifndef APFW_TESTS_SUPPORT_APFW_SPAWN_H
#define APFW_TESTS_SUPPORT_APFW_SPAWN_H

#include <spawn.h>
#include <stdio.h>
#include <sys/types.h>
#include <unistd.h>

extern char **environ;

// Sends `sig` to this process after `delay_ms` from a separate shell: the
// process starts no threads and never forks (neither works under every
// emulator), and the shell is started the way popen() starts its commands.
inline pid_t spawn_signal_sender(int sig, int delay_ms) {
  char cmd[128];
  snprintf(cmd, sizeof cmd, "sleep %d.%03d; kill -%d %d", delay_ms / 1000, delay_ms % 1000, sig,
           static_cast<int>(getpid()));
  char sh[] = "sh", dash_c[] = "-c";
  char *argv[] = {sh, dash_c, cmd, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return -1;
  return pid;
}

#endif  // APFW_TESTS_SUPPORT_APFW_SPAWN_H
