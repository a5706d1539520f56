// Load and soak of the command shells against the example daemon: five
// sessions running thousands of commands at once while the daemon's timer
// keeps firing, and connect/disconnect cycles without descriptor or memory
// growth.  Runs in a network namespace of its own (see evloop_bufio_csh.cmake); the
// daemon command comes from CSH_LOAD_DAEMON (words separated by spaces).
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

// Starts the daemon as a child process, talks to it over loopback TCP and judges it by its own
// tick figures and by what /proc says about it. A Daemon object spawns the child with this
// environment and ends it again, and the fixture holds one for the length of a test. The client
// helpers take the "@ " prompt at the end of the text as the sign that a reply is complete, so a
// session sends its next command only after that. The port is fixed, so one daemon has to be gone
// before the next starts.
extern char **environ;

namespace {

const int kPort = 9999;
// Passed to the daemon as its last argument and used again to work out how many ticks to expect,
// so both uses must stay the same value.
const unsigned kPeriodMs = 100;

// A variable that is set but empty counts as unset. Text that is not a number reads as 0, not as
// the default.
int envInt(const char *name, int dflt) {
  const char *v = getenv(name);
  return v && *v ? atoi(v) : dflt;
}

// The monotonic clock keeps deadlines and elapsed times right when the wall clock is changed.
int64_t nowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

class Daemon {
 public:
  Daemon() {
    const char *cmd = getenv("CSH_LOAD_DAEMON");
    if (!cmd) return;
    std::string s = cmd;
    size_t at = 0;
    while (at < s.size()) {
      size_t sp = s.find(' ', at);
      if (sp == std::string::npos) sp = s.size();
      // The test for a non-empty stretch drops the empty words between repeated spaces: "run  -x"
      // gives "run" and "-x".
      if (sp > at) words_.push_back(s.substr(at, sp - at));
      at = sp + 1;
    }
    words_.push_back(std::to_string(kPeriodMs));
    std::vector<char *> argv;
    // The pointers lead into the strings of words_, so this must follow the last push_back; a
    // reallocation would leave them dangling.
    for (auto &w : words_) argv.push_back(w.data());
    argv.push_back(nullptr);
    // Must come before the spawn, because the child gets its copy of the environment there.
    setenv("CSH_PORT", std::to_string(kPort).c_str(), 1);
    // posix_spawn rather than fork: forking is broken under qemu-user here.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Daemon() {
    // The guard matters: kill with -1 would signal every process this one may signal. Waiting for
    // the child reaps it and lets its port go before the next test starts a daemon.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  bool alive() const { return pid_ > 0 && kill(pid_, 0) == 0; }

 private:
  std::vector<std::string> words_;
  pid_t pid_ = -1;
};

int connectShell() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(kPort);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr *)&sa, sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until the text received so far ends with the prompt.
bool readToPrompt(int fd, std::string *out, int timeoutMs = 10000) {
  int64_t end = nowMs() + timeoutMs;
  char buf[4096];
  while (out->size() < 2 || out->compare(out->size() - 2, 2, "@ ") != 0) {
    struct pollfd p = {fd, POLLIN, 0};
    int left = (int)(end - nowMs());
    if (left <= 0 || poll(&p, 1, left) <= 0) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    out->append(buf, (size_t)n);
  }
  return true;
}

// A failed write gives an empty string and a timeout gives the text so far. Callers notice both by
// searching the result for what they expect.
std::string command(int fd, const std::string &line) {
  std::string out;
  if (write(fd, line.data(), line.size()) != (ssize_t)line.size()) return "";
  readToPrompt(fd, &out);
  return out;
}

int countFds(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/fd";
  DIR *d = opendir(path.c_str());
  if (!d) return -1;
  int n = 0;
  while (struct dirent *e = readdir(d))
    if (e->d_name[0] != '.') n++;
  closedir(d);
  return n;
}

// Returns -1 when the status file cannot be opened or has no such line.
long rssKb(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE *f = fopen(path.c_str(), "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
  fclose(f);
  return kb;
}

class ShellLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("CSH_LOAD_DAEMON")) GTEST_SKIP() << "CSH_LOAD_DAEMON not set";
    daemon_ = new Daemon;
    for (int i = 0; i < 200; i++) {  // up to 20 s under an emulator
      int fd = connectShell();
      if (fd >= 0) {
        std::string banner;
        // Reading the banner proves that the daemon serves sessions, not merely that its port
        // accepts connections.
        ASSERT_TRUE(readToPrompt(fd, &banner));
        close(fd);
        return;
      }
      usleep(100000);
    }
    FAIL() << "daemon does not listen";
  }
  // Runs after a skipped SetUp too; the pointer is null then and delete does nothing.
  void TearDown() override { delete daemon_; }
  Daemon *daemon_ = nullptr;
};

TEST_F(ShellLoad, FiveBusySessionsAndTheTimerKeepsTime) {
  const int perSession = envInt("CSH_LOAD_COMMANDS", 3000);
  const int lateBoundMs = envInt("CSH_LOAD_LATE_MS", 100);
  int control = connectShell();
  ASSERT_GE(control, 0);
  std::string tmp;
  ASSERT_TRUE(readToPrompt(control, &tmp));
  // The reset sets the tick count to zero right before the start time is taken, so that both
  // measure the same span.
  ASSERT_NE(std::string::npos, command(control, "demo reset\n").find("ticks 0"));
  int64_t start = nowMs();

  // Four sessions besides the control one: five in all, the maximum.
  const int n = 4;
  struct S {
    int fd;
    int sent = 0, done = 0, demoLines = 0;
    std::string buf;
  } s[n];
  const char *cmds[] = {"demo\n", "evloop s\n", "h\n", "dbg level evloop\n"};
  for (auto &x : s) {
    x.fd = connectShell();
    ASSERT_GE(x.fd, 0);
    ASSERT_TRUE(readToPrompt(x.fd, &x.buf));
    x.buf.clear();
    // Set only now, because the banner above was read in blocking mode.
    fcntl(x.fd, F_SETFL, O_NONBLOCK);
  }
  // Keeps one command outstanding per session and goes through the list in turn, so every fourth
  // command is "demo".
  auto send = [&](S &x) {
    const char *c = cmds[x.sent % 4];
    ASSERT_EQ((ssize_t)strlen(c), write(x.fd, c, strlen(c)));
    x.sent++;
  };
  for (auto &x : s) send(x);
  int controlDemos = 0;
  int64_t deadline = start + 50000;
  int finished = 0;
  while (finished < n && nowMs() < deadline) {
    struct pollfd p[n];
    for (int i = 0; i < n; i++) p[i] = {s[i].fd, POLLIN, 0};
    ASSERT_GT(poll(p, n, 5000), 0) << "the daemon stopped answering";
    for (int i = 0; i < n; i++) {
      if (!(p[i].revents & POLLIN)) continue;
      char buf[8192];
      ssize_t got = read(s[i].fd, buf, sizeof buf);
      ASSERT_GT(got, 0) << "session " << i << " closed";
      s[i].buf.append(buf, (size_t)got);
      if (s[i].buf.size() < 2 || s[i].buf.compare(s[i].buf.size() - 2, 2, "@ ") != 0) continue;
      if (s[i].buf.find("ticks ") != std::string::npos) s[i].demoLines++;
      s[i].buf.clear();
      if (++s[i].done == perSession) {
        finished++;
      } else {
        send(s[i]);
      }
    }
    // The control session keeps asking too, at a slower pace.
    if (s[0].done % 500 == 0 && s[0].done / 500 > controlDemos) {
      controlDemos++;
      ASSERT_NE(std::string::npos, command(control, "demo\n").find("ticks "));
    }
  }
  ASSERT_EQ(n, finished) << "load did not finish in time";
  // Rounds up, since the first command is a "demo": 5 commands contain two of them, and (5 + 3) /
  // 4 is 2.
  for (auto &x : s) EXPECT_EQ((perSession + 3) / 4, x.demoLines);

  std::string fig = command(control, "demo\n");
  int64_t elapsed = nowMs() - start;
  unsigned ticks = 0, period = 0, late = 0;
  ASSERT_EQ(3, sscanf(fig.c_str(), "ticks %u period %u ms late-max %u ms", &ticks, &period, &late))
      << fig;
  printf("%d commands in %lld ms; %u ticks, late by at most %u ms\n", n * perSession + controlDemos,
         (long long)elapsed, ticks, late);
  // Allows a fifth of the ticks to be missing. With 12345 ms elapsed there are 123 full periods,
  // so 98 to 124 ticks pass.
  EXPECT_GE(ticks, (unsigned)(elapsed / kPeriodMs) * 8 / 10);
  EXPECT_LE(ticks, (unsigned)(elapsed / kPeriodMs) + 1);
  EXPECT_LE(late, (unsigned)lateBoundMs);
  for (auto &x : s) close(x.fd);
  close(control);
}

TEST_F(ShellLoad, ConnectDisconnectCyclesLeakNothing) {
  const int cycles = envInt("CSH_LOAD_CYCLES", 1000);
  const long rssBoundKb = envInt("CSH_LOAD_RSS_KB", 256);
  auto cycle = [] {
    int fd = connectShell();
    if (fd < 0) return false;
    std::string banner;
    bool ok = readToPrompt(fd, &banner);
    close(fd);
    return ok;
  };
  pid_t pid = daemon_->pid();
  // The daemon notices a close some time after the client makes it, so the count gets up to 5
  // seconds to fall to the wanted value.
  auto settledFds = [&](int want) {
    int fds = countFds(pid);
    for (int i = 0; i < 50 && fds > want; i++) {
      usleep(100000);
      fds = countFds(pid);
    }
    return fds;
  };
  // Warm-up: memory that is allocated once on first use is then already part of the baseline
  // figures.
  for (int i = 0; i < 100; i++) ASSERT_TRUE(cycle());
  usleep(300000);  // the last close has been served
  int fds0 = countFds(pid);
  long rss0 = rssKb(pid);
  ASSERT_GT(fds0, 0);
  for (int i = 0; i < cycles; i++) ASSERT_TRUE(cycle()) << "cycle " << i;
  int fds1 = settledFds(fds0);
  long rss1 = rssKb(pid);
  printf("%d cycles: fds %d -> %d, rss %ld -> %ld kB\n", cycles, fds0, fds1, rss0, rss1);
  EXPECT_EQ(fds0, fds1);
  EXPECT_LE(rss1 - rss0, rssBoundKb);
  EXPECT_TRUE(daemon_->alive());
}

}  // namespace
