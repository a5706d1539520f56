// The functions that run outside commands, against stand-in programs put
// first on PATH: interfaceGetVapTR181StatsByName with a stand-in statistics
// tool printing crafted VAP blocks, and interfaceGetDefaultGateway with
// stand-in routing commands; then hostile stand-ins (the scripts of
// child_standins/) that never end or never stop printing, against the
// bounds of the child, and a caller that is sent SIGTERM while it waits.
#include <gtest/gtest.h>

#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "apfw_read.h"
#include "interface/interface_internal.h"
#include "svccore.h"

namespace {

std::string readFile(const std::string &path) {
  std::string s;
  return read_file(path, &s) ? s : "<absent>";
}

// Single-quoted for the shell.
std::string shQuoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A private directory of stand-in programs that becomes the whole PATH
// while the test runs. The stand-ins use shell built-ins only.
class StandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/svccore-standin.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const char *p = getenv("PATH");
    oldPath_ = p ? p : "";
    setenv("PATH", dir_.c_str(), 1);
    // A program that must never run: a shell reading a name would start it.
    program("b", "printf ran > " + shQuoted(dir_ + "/ran-b") + "\n");
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    std::string cmd = "rm -rf " + shQuoted(dir_);
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

  void program(const std::string &name, const std::string &body) {
    std::string path = dir_ + "/" + name;
    FILE *fp = fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    fprintf(fp, "#!/bin/sh\n%s", body.c_str());
    fclose(fp);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }

  // A stand-in that records its arguments, prints `out` and exits with
  // `status`.
  void standIn(const std::string &name, const std::string &out, int status = 0) {
    program(name, "printf '[%s]' \"$@\" > " + shQuoted(dir_ + "/args-" + name) + "\nprintf '%s' " +
                      shQuoted(out) + "\nexit " + std::to_string(status) + "\n");
  }
  std::string args(const std::string &name) { return readFile(dir_ + "/args-" + name); }
  bool ran(const std::string &name) { return args(name) != "<absent>"; }
  bool ranB() { return readFile(dir_ + "/ran-b") != "<absent>"; }

  std::string dir_;
  std::string oldPath_;
};

// Runs f with standard error going to a file; returns what was written.
template <typename F>
std::string stderrOf(F f) {
  fflush(stderr);
  char tmpl[] = "/tmp/svccore-stderr.XXXXXX";
  int fd = mkstemp(tmpl);
  int saved = dup(2);
  dup2(fd, 2);
  f();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(fd);
  std::string s = readFile(tmpl);
  unlink(tmpl);
  return s;
}

constexpr uint32_t kMark = 0xA5A5A5A5u;
constexpr int kRecordWords = 40;

std::string line(const char *label, const std::string &value) {
  char buf[256];
  snprintf(buf, sizeof buf, "%-*s = %s\n", 31, label, value.c_str());
  return buf;
}

// The VAP block with the given values for the value lines 0 to 7 and the
// four transmit per-AC lines (9 to 12).
std::string block(const std::vector<std::string> &v) {
  const char *labels[] = {"Tx Data Packets",     "Tx Data Bytes",         "Tx Offer Data Packets",
                          "Tx Offer Data Bytes", "Tx Data Payload Bytes", "Rx Data Packets",
                          "Rx Data Bytes",       "Rx Data Payload Bytes"};
  const char *acs[] = {" Best effort", " Background", " Video", " Voice"};
  std::string s = "VAP Level Stats: ath0 (under radio wifi0)\n";
  for (int i = 0; i < 8; ++i) s += line(labels[i], v[i]);
  s += "Tx Data Packets per AC:\n";
  for (int i = 0; i < 4; ++i) s += line(acs[i], v[8 + i]);
  s += "Rx Data Packets per AC:\n";
  for (const char *ac : acs) s += line(ac, "77");
  s += line("Tx Unicast Data Packets", "88");
  s += line("Average Tx Rate (kbps)", "<NO STA>");
  return s;
}

struct Record {
  Record() {
    for (uint32_t &w : words) w = kMark;
  }
  uint32_t words[kRecordWords];
  // Words 20..28 as written, and whether every other word stayed.
  std::vector<uint32_t> written() const { return {words + 20, words + 29}; }
  bool restUntouched() const {
    for (int i = 0; i < kRecordWords; ++i)
      if ((i < 20 || i > 28) && words[i] != kMark) return false;
    return true;
  }
};

TEST_F(StandIns, VapFiguresFromTheBlock) {
  standIn("wavetally",
          block({"1", "2", "3", "4", "5", "6", "7000", "8000", "91", "102", "113", "124"}));
  Record r;
  ASSERT_EQ(interfaceGetVapTR181StatsByName("ath0", r.words), 0);
  EXPECT_EQ(args("wavetally"), "[-v][-i][ath0]");
  // 20, 22: Rx Data Payload Bytes; 21, 23: Best effort; 24: Rx Data Bytes;
  // 25, 28: the per-AC headings; 26: Background; 27: Video.
  EXPECT_EQ(r.written(), (std::vector<uint32_t>{8000, 91, 8000, 91, 7000, 0, 102, 113, 0}));
  EXPECT_TRUE(r.restUntouched());
}

TEST_F(StandIns, VapOddOutputs) {
  struct {
    const char *what;
    std::string out;
    int status;
    std::vector<uint32_t> written;
  } cases[] = {
      {"no station",
       block({"1", "2", "3", "4", "5", "6", "<NO STA>", "<NO STA>", "<NO STA>", "1", "2", "3"}),
       0,
       {0, 0, 0, 0, 0, 0, 1, 2, 0}},
      {"numbers too long for their field",
       block({"1", "2", "3", "4", "5", "6", "12345678901234", "4294967296", "9999999999", "1", "2",
              "3"}),
       0,
       {429496729, 999999999, 429496729, 999999999, 123456789, 0, 1, 2, 0}},
      {"missing lines",
       "VAP Level Stats: ath0 (under radio wifi0)\n" + line("Tx Data Packets", "5"),
       0,
       {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no output", "", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"non-zero exit after a block",
       block({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}),
       3,
       {8, 9, 8, 9, 7, 0, 10, 11, 0}},
      {"non-zero exit without output", "", 255, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    standIn("wavetally", c.out, c.status);
    Record r;
    EXPECT_EQ(interfaceGetVapTR181StatsByName("ath01", r.words), 0) << c.what;
    EXPECT_EQ(r.written(), c.written) << c.what;
    EXPECT_TRUE(r.restUntouched()) << c.what;
  }
}

TEST_F(StandIns, VapNamesAreOneArgumentWord) {
  standIn("wavetally", block({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
  // Each name would start the program b if a shell read it.
  for (const char *name :
       {"$(id)", "$(b)", "`b`", "a;b", "a|b", "a b", "a&&b", "-h", "*", "'\"\\"}) {
    Record r;
    EXPECT_EQ(interfaceGetVapTR181StatsByName(name, r.words), 0) << name;
    EXPECT_EQ(args("wavetally"), std::string("[-v][-i][") + name + "]");
    EXPECT_EQ(r.words[20], 8u) << name;
  }
  EXPECT_FALSE(ranB());
}

TEST_F(StandIns, VapRefusesLongNamesWithoutStarting) {
  standIn("wavetally", block({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
  for (const char *name : {"ath012", "ath0;touch x", "$(b)xx"}) {
    Record r;
    std::string err =
        stderrOf([&] { EXPECT_EQ(interfaceGetVapTR181StatsByName(name, r.words), -1); });
    EXPECT_EQ(err.rfind("wavetally error: ", 0), 0u) << err;
    EXPECT_TRUE(r.restUntouched());
    EXPECT_EQ(r.words[20], kMark) << "record written for " << name;
  }
  EXPECT_FALSE(ran("wavetally"));
  EXPECT_FALSE(ranB());
  EXPECT_EQ(access((dir_ + "/x").c_str(), F_OK), -1);
  EXPECT_EQ(access("x", F_OK), -1);
}

TEST_F(StandIns, VapWithoutTheTool) {
  Record r;
  std::string err =
      stderrOf([&] { EXPECT_EQ(interfaceGetVapTR181StatsByName("ath0", r.words), -1); });
  EXPECT_EQ(err.rfind("wavetally error: ", 0), 0u) << err;
  EXPECT_EQ(r.words[20], kMark);
  EXPECT_EQ(interfaceGetVapTR181StatsByName(nullptr, r.words), -1);
  EXPECT_EQ(interfaceGetVapTR181StatsByName("", r.words), -1);
  EXPECT_EQ(interfaceGetVapTR181StatsByName("ath0", nullptr), -1);
}

TEST_F(StandIns, GatewayFromIpRoute) {
  standIn("ip", "default via 192.168.1.1 dev eth0 proto static\n192.168.1.0/24 dev eth0\n");
  standIn("route", "default 10.9.9.9 x\n");
  char gw[INTERFACE_GATEWAY_BYTES];
  ASSERT_EQ(interfaceGetDefaultGateway(gw), 0);
  EXPECT_STREQ(gw, "192.168.1.1");
  EXPECT_EQ(args("ip"), "[route]");
  EXPECT_FALSE(ran("route"));
}

TEST_F(StandIns, GatewayFallsBackToRoute) {
  standIn("route", "default dev ppp0 scope link\n");
  char gw[INTERFACE_GATEWAY_BYTES];
  ASSERT_EQ(interfaceGetDefaultGateway(gw), 0);
  EXPECT_STREQ(gw, "ppp0");
  EXPECT_EQ(args("route"), "[]");
}

TEST_F(StandIns, GatewayResults) {
  struct {
    const char *what, *out;
    int status, result;
    const char *gateway;
  } cases[] = {
      {"no default route", "192.168.1.0/24 dev eth0 proto kernel scope link\n", 0, 0, ""},
      {"no output, failed command", "", 1, 0, ""},
      {"gateway too long", "default via 1234567890.1234567890 dev eth0\n", 0, -1, "kept"},
  };
  for (const auto &c : cases) {
    standIn("ip", c.out, c.status);
    char gw[INTERFACE_GATEWAY_BYTES] = "kept";
    EXPECT_EQ(interfaceGetDefaultGateway(gw), c.result) << c.what;
    EXPECT_STREQ(gw, c.gateway) << c.what;
  }
  EXPECT_EQ(interfaceGetDefaultGateway(nullptr), -1);
}

TEST_F(StandIns, GatewayWithoutEitherCommand) {
  char gw[INTERFACE_GATEWAY_BYTES] = "kept";
  EXPECT_EQ(interfaceGetDefaultGateway(gw), -1);
  EXPECT_STREQ(gw, "kept");
}

// --- Bounds of the child -------------------------------------------------

// Time a bounded call may take beyond the limit itself (the kill and the
// reap, on a loaded machine or under the emulator).
constexpr int kSlackMs = 2000;
// Time within which a caller sent SIGTERM must have ended; well below the
// limit, so that it is the signal and not the bound that ends the call.
constexpr int kSigtermMs = 1000;
// Time within which a child that ends by itself must be answered.
constexpr int kPromptMs = kInterfaceChildTimeLimitMs / 3;

int64_t nowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleepMs(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// The caller's result: its exit status (or the signal that ended it), how
// long it ran, and whether it had to be killed because it ran past the
// watch.
struct Caller {
  int status = -1;
  int signal = 0;
  int ms = 0;
  bool killed = false;
};

// What a caller process reports in its exit status.
enum CallerCode {
  kCallerOk = 0,         // -1 with the expected errno, output untouched
  kCallerResult = 1,     // another result
  kCallerErrno = 2,      // another errno
  kCallerTouched = 3,    // the caller's buffer was written
  kCallerChildLeft = 4,  // a child of the caller is left (running or unreaped)
  kCallerNoSignal = 5,   // its SIGTERM handler did not run
};

// Hostile stand-ins on PATH: each script of child_standins/ is linked under
// the command's name and appends its process id (also its process group's,
// the helpers give it a group of its own) to a file. Where it can, the test
// process adopts orphans (a child subreaper), so that the command's own
// children that outlive it are reaped here.
class Bounds : public StandIns {
 protected:
  void SetUp() override {
    StandIns::SetUp();
    pids_ = dir_ + "/pids";
    setenv("STANDIN_PIDS", pids_.c_str(), 1);
    setenv("STANDIN_PATH", oldPath_.c_str(), 1);
    // Not everywhere (not under qemu-arm): orphans then go to init.
    (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  void TearDown() override {
    // Whatever a failed case left behind.
    for (pid_t p : started()) {
      kill(-p, SIGKILL);
      kill(p, SIGKILL);
      groupGone(p);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    unsetenv("STANDIN_PIDS");
    unsetenv("STANDIN_PATH");
    StandIns::TearDown();
  }

  void hostile(const std::string &command, const std::string &script) {
    std::string link = dir_ + "/" + command;
    unlink(link.c_str());
    ASSERT_EQ(symlink((std::string(SVCCORE_CHILD_STANDINS) + "/" + script).c_str(), link.c_str()),
              0);
  }
  std::vector<pid_t> started() {
    std::vector<pid_t> pids;
    FILE *fp = fopen(pids_.c_str(), "r");
    if (!fp) return pids;
    int p;
    while (fscanf(fp, "%d", &p) == 1) pids.push_back(p);
    fclose(fp);
    return pids;
  }
  void forgetStarted() { unlink(pids_.c_str()); }

  // True once no process of the command's group runs any more (at most
  // kSlackMs): members that came to this process are reaped meanwhile;
  // zombies left to an init that does not reap them count as ended.
  static bool groupGone(pid_t group) {
    int64_t end = nowMs() + kSlackMs;
    for (;;) {
      while (waitpid(-group, nullptr, WNOHANG) > 0) {
      }
      if (!groupRuns(group)) return true;
      if (nowMs() > end) return false;
      sleepMs(10);
    }
  }
  // Whether a process of the group, other than a zombie, is listed in /proc.
  static bool groupRuns(pid_t group) {
    DIR *d = opendir("/proc");
    if (!d) return true;
    bool runs = false;
    while (struct dirent *e = readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      std::string stat;
      if (!read_file(std::string("/proc/") + e->d_name + "/stat", &stat)) continue;
      // "pid (name) state ppid pgrp ...": the name may hold anything.
      size_t close = stat.rfind(')');
      char state = 0;
      int ppid = 0, pgrp = 0;
      if (close == std::string::npos ||
          sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &ppid, &pgrp) != 3)
        continue;
      if (pgrp == group && state != 'Z') runs = true;
    }
    closedir(d);
    return runs;
  }

  // Runs fn in a caller process and watches it for at most watchMs (from
  // the first SIGTERM when sigterm is set: SIGTERM is sent as soon as a
  // stand-in has started, and again every 50 ms, so that one sent before
  // the call waits does not count). The process is made with a plain
  // clone system call: the C library's fork crashes its child under
  // qemu-arm here.
  Caller runCaller(const std::function<int()> &fn, int watchMs, bool sigterm = false) {
    fflush(stdout);
    fflush(stderr);
    Caller c;
    int64_t start = nowMs();
    pid_t pid = static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
    if (pid == 0) _exit(fn());
    if (pid < 0) return c;
    int64_t watchFrom = sigterm ? 0 : start;
    int64_t lastTerm = 0;
    int st = 0;
    for (;;) {
      pid_t w = waitpid(pid, &st, WNOHANG);
      if (w == pid) break;
      int64_t now = nowMs();
      if (sigterm && !started().empty() && now - lastTerm >= 50) {
        if (!watchFrom) watchFrom = now;
        kill(pid, SIGTERM);
        lastTerm = now;
      }
      if (watchFrom && now - watchFrom > watchMs) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        c.killed = true;
        break;
      }
      sleepMs(5);
    }
    c.ms = static_cast<int>(nowMs() - (sigterm && watchFrom ? watchFrom : start));
    if (WIFEXITED(st)) c.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) c.signal = WTERMSIG(st);
    return c;
  }

  std::string pids_;
};

// The call of one helper in a caller process, as an exit code.
int callerCode(int result, int err, int wantErrno, bool untouched) {
  if (result != -1) return kCallerResult;
  if (err != wantErrno) return kCallerErrno;
  if (!untouched) return kCallerTouched;
  // No child left: neither running nor waiting to be reaped.
  if (waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) return kCallerChildLeft;
  return kCallerOk;
}

int vapCall(int wantErrno) {
  Record r;
  int rc = interfaceGetVapTR181StatsByName("ath0", r.words);
  int e = errno;
  return callerCode(rc, e, wantErrno, r.words[20] == kMark && r.restUntouched());
}

int gatewayCall(int wantErrno) {
  char gw[INTERFACE_GATEWAY_BYTES] = "kept";
  int rc = interfaceGetDefaultGateway(gw);
  int e = errno;
  return callerCode(rc, e, wantErrno, strcmp(gw, "kept") == 0);
}

TEST_F(Bounds, HostileChildrenAreEndedWithinTheBound) {
  struct {
    const char *what, *command, *script;
    int wantErrno;
  } cases[] = {
      {"a statistics tool that sleeps", "wavetally", "sleeps.sh", ETIMEDOUT},
      {"a statistics tool that prints its block, then never ends", "wavetally",
       "block_then_holds.sh", ETIMEDOUT},
      {"a routing command that prints the route, then sleeps", "ip", "route_then_sleeps.sh",
       ETIMEDOUT},
      {"a routing command that never stops printing", "ip", "route_forever.sh", EFBIG},
  };
  for (const auto &c : cases) {
    hostile(c.command, c.script);
    bool vap = strcmp(c.command, "wavetally") == 0;
    int want = c.wantErrno;
    Caller r = runCaller([&] { return vap ? vapCall(want) : gatewayCall(want); },
                         kInterfaceChildTimeLimitMs + kSlackMs);
    EXPECT_FALSE(r.killed) << c.what << ": still blocked after " << r.ms << " ms";
    EXPECT_EQ(r.status, kCallerOk) << c.what;
    EXPECT_LE(r.ms, kInterfaceChildTimeLimitMs + kSlackMs) << c.what;
    std::vector<pid_t> pids = started();
    ASSERT_EQ(pids.size(), 1u) << c.what;
    EXPECT_TRUE(groupGone(pids[0])) << c.what << ": a process of the command is left";
    forgetStarted();
    unlink((dir_ + "/" + c.command).c_str());
  }
}

TEST_F(Bounds, OutputUpToTheByteLimitIsRead) {
  // Filler lines, then the route as the last line: exactly the limit, and
  // one byte more.
  const std::string route = "default via 10.0.0.1 dev eth0\n";
  for (size_t extra : {size_t{0}, size_t{1}}) {
    size_t filler = kInterfaceChildOutputMax + extra - route.size();
    program("ip", "PATH=\"$STANDIN_PATH\"\nyes 0123456789abcdef | head -c " +
                      std::to_string(filler - 1) + "\necho\nprintf '" +
                      route.substr(0, route.size() - 1) + "\\n'\n");
    char gw[INTERFACE_GATEWAY_BYTES] = "kept";
    if (extra == 0) {
      EXPECT_EQ(interfaceGetDefaultGateway(gw), 0);
      EXPECT_STREQ(gw, "10.0.0.1");
    } else {
      errno = 0;
      EXPECT_EQ(interfaceGetDefaultGateway(gw), -1);
      EXPECT_EQ(errno, EFBIG);
      EXPECT_STREQ(gw, "kept");
    }
  }
}

TEST_F(Bounds, ChildrenThatEndAreAnsweredAtOnce) {
  standIn("wavetally", block({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
  standIn("ip", "default via 192.168.1.1 dev eth0\n");
  for (int round = 0; round < 3; ++round) {
    int64_t t0 = nowMs();
    Record r;
    ASSERT_EQ(interfaceGetVapTR181StatsByName("ath0", r.words), 0);
    EXPECT_EQ(r.words[20], 8u);
    char gw[INTERFACE_GATEWAY_BYTES];
    ASSERT_EQ(interfaceGetDefaultGateway(gw), 0);
    EXPECT_STREQ(gw, "192.168.1.1");
    EXPECT_LT(nowMs() - t0, kPromptMs) << "round " << round;
  }
}

volatile sig_atomic_t termSeen;
void onTerm(int) {
  termSeen = 1;
}

TEST_F(Bounds, SigtermToTheCallerIsNotHeldUp) {
  // The caller's SIGTERM disposition: the default action, or a handler
  // that notes the signal (as a daemon that ends its loop on it would),
  // with and without SA_RESTART.
  struct {
    const char *what;
    bool handler;
    int flags;
  } cases[] = {
      {"default action", false, 0},
      {"handler", true, 0},
      {"handler with SA_RESTART", true, SA_RESTART},
  };
  for (const char *command : {"wavetally", "ip"}) {
    hostile(command, "sleeps.sh");
    bool vap = strcmp(command, "wavetally") == 0;
    for (const auto &c : cases) {
      Caller r = runCaller(
          [&] {
            struct sigaction sa = {};
            sa.sa_handler = c.handler ? onTerm : SIG_DFL;
            sa.sa_flags = c.flags;
            sigaction(SIGTERM, &sa, nullptr);
            termSeen = 0;
            int code = vap ? vapCall(EINTR) : gatewayCall(EINTR);
            return code == kCallerOk && !termSeen ? kCallerNoSignal : code;
          },
          kSigtermMs, true);
      std::string what = std::string(command) + ", " + c.what;
      EXPECT_FALSE(r.killed) << what << ": still running " << r.ms << " ms after SIGTERM";
      if (c.handler)
        EXPECT_EQ(r.status, kCallerOk) << what;
      else
        EXPECT_EQ(r.signal, SIGTERM) << what;
      std::vector<pid_t> pids = started();
      ASSERT_EQ(pids.size(), 1u) << what;
      // A caller that the signal ends runs no code of the library any more:
      // the command outlives it (it is an orphan, adopted here and ended by
      // the test); a caller that gets control back has ended it.
      if (c.handler) {
        EXPECT_TRUE(groupGone(pids[0])) << what << ": a process of the command is left";
      }
      kill(-pids[0], SIGKILL);
      groupGone(pids[0]);
      forgetStarted();
    }
  }
}

}  // namespace
