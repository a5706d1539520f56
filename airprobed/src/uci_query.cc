// The radio switches from the system configuration: one "uci show" child
// per radio, bounded in time and in the bytes it may answer, and the
// reading of its answer.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "debug.h"
#include "driver.h"
#include "scheduler.h"
#include "seams.h"
#include "text_lines.h"

extern char **environ;

void uci_parse_line(char *line, struct uci_state *st) {
  char *lf = strchr(line, '\n');
  if (lf) *lf = '\0';
  // sscanf stores what matched before the first mismatch; an option whose
  // name merely contains "disabled" may thus set only the radio number.
  if (strstr(line, "disabled"))
    sscanf(line, "wireless.wifi%d.disabled='%d'", &st->radio, &st->disabled);
  else if (strstr(line, "rfscan_status"))
    sscanf(line, "wireless.wifi%d.rfscan_status='%d'", &st->radio, &st->status);
}

void uci_parse_answer(const char *answer, size_t len, struct uci_state *st) {
  // Lines as a 512-byte line buffer reads them: a longer line comes in
  // pieces of 511 characters, each taken as a line.
  for_each_buffered_line<512>(answer, len, [st](char *line) { uci_parse_line(line, st); });
}

void uci_apply(const struct uci_state *st, int *flags) {
  if (st->radio < 0 || st->radio >= AP_RADIO_COUNT) return;
  // Scanning must be switched on explicitly: rfscan_status exactly 1 on an
  // enabled radio.
  flags[st->radio] = st->disabled != 0 ? 0 : (st->status == 1 ? 1 : 0);
}

namespace {

int64_t mono_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

enum uci_outcome { UCI_DONE, UCI_NOT_STARTED, UCI_TOO_LONG, UCI_TIMED_OUT, UCI_ENDING };

// Ends the child's whole process group (the shell and what it started) and
// reaps the child.
void uci_kill(pid_t pid) {
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Runs `cmd` through the shell, as popen() would, in a process group of its
// own, and reads its standard output into buf (at most size - 1 bytes,
// NUL-terminated; *len bytes). The child must finish within
// ap_uci_time_limit_ms and its answer must fit, otherwise it is killed.
// While the event loop is ending (SIGINT/SIGTERM set uloop_cancelled, also
// during the wait) nothing is started and a running child is killed.
uci_outcome run_uci(const char *cmd, char *buf, size_t size, size_t *len) {
  *len = 0;
  buf[0] = '\0';
  if (uloop_cancelled) return UCI_ENDING;
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return UCI_NOT_STARTED;
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], STDOUT_FILENO);
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  char sh[] = "sh", dash_c[] = "-c";
  char *argv[] = {sh, dash_c, const_cast<char *>(cmd), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, "/bin/sh", &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  close(p[1]);
  if (rc != 0) {
    close(p[0]);
    return UCI_NOT_STARTED;
  }

  const int64_t deadline = mono_ms() + ap_uci_time_limit_ms;
  uci_outcome out = UCI_DONE;
  bool eof = false;
  while (!eof) {
    if (uloop_cancelled) {
      out = UCI_ENDING;
      break;
    }
    int64_t left = deadline - mono_ms();
    if (left <= 0) {
      out = UCI_TIMED_OUT;
      break;
    }
    if (*len >= size - 1) {
      out = UCI_TOO_LONG;
      break;
    }
    struct pollfd pfd = {p[0], POLLIN, 0};
    int r = poll(&pfd, 1, static_cast<int>(left));
    if (r <= 0) continue;  // signal (checked above) or time up
    ssize_t n = read(p[0], buf + *len, size - 1 - *len);
    if (n > 0)
      *len += static_cast<size_t>(n);
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
      eof = true;
  }
  buf[*len] = '\0';
  if (out != UCI_DONE) {
    // Killed before its pipe is closed, so that it never sees a broken pipe.
    uci_kill(pid);
    close(p[0]);
    return out;
  }
  close(p[0]);

  // The answer is complete; the child has to end within the same limit.
  while (out == UCI_DONE) {
    pid_t w = waitpid(pid, nullptr, WNOHANG);
    if (w == pid || (w < 0 && errno == ECHILD)) return UCI_DONE;
    if (uloop_cancelled) {
      out = UCI_ENDING;
    } else {
      int64_t left = deadline - mono_ms();
      if (left <= 0)
        out = UCI_TIMED_OUT;
      else
        poll(nullptr, 0, left < UCI_REAP_POLL_MS ? static_cast<int>(left) : UCI_REAP_POLL_MS);
    }
  }
  uci_kill(pid);
  return out;
}

}  // namespace

int api_get_scan_inf(int *flags) {
  DPRINT(DBG_TRACE, api_get_scan_inf, "Entering...\n");
  // Carried over from radio to radio on purpose: a radio whose output lacks
  // a line is judged with the value parsed last.
  struct uci_state st = {0, 0, 0};
  for (int n = 0; n < AP_RADIO_COUNT; n++) {
    char cmd[128];
    snprintf(cmd, sizeof cmd, "uci show wireless.wifi%d", n);
    DPRINT(DBG_TRACE, api_get_scan_inf, "cmd :%s\n", cmd);
    static char answer[UCI_ANSWER_MAX];
    size_t len = 0;
    switch (run_uci(cmd, answer, sizeof answer, &len)) {
      case UCI_DONE:
        break;
      case UCI_NOT_STARTED:
        DPRINT(DBG_ERR, api_get_scan_inf, "popen error!\n");
        return -1;
      case UCI_TOO_LONG:
        DPRINT(DBG_ERR, api_get_scan_inf, "uci answer longer than %d bytes, uci killed\n",
               UCI_ANSWER_MAX - 1);
        return -1;
      case UCI_TIMED_OUT:
        DPRINT(DBG_ERR, api_get_scan_inf, "uci did not finish within %d ms, killed\n",
               ap_uci_time_limit_ms);
        return -1;
      case UCI_ENDING:
        DPRINT(DBG_ERR, api_get_scan_inf, "stopping: uci not waited for\n");
        return -1;
    }
    uci_parse_answer(answer, len, &st);
    DPRINT(DBG_TRACE, api_get_scan_inf, "wifi:%d disabled:%d rfscan_status:%d\n", st.radio,
           st.disabled, st.status);
    uci_apply(&st, flags);
  }
  DPRINT(DBG_TRACE, api_get_scan_inf, "End\n");
  return 0;
}
