// Helpers shared by the logging and command tests.
#ifndef SVCCORE_TESTS_DBG_TEST_UTIL_H
#define SVCCORE_TESTS_DBG_TEST_UTIL_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ftw.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

// A stream whose contents the test can read back.
class MemOut {
 public:
  MemOut() { f_ = open_memstream(&buf_, &len_); }
  ~MemOut() {
    fclose(f_);
    free(buf_);
  }
  MemOut(const MemOut &) = delete;
  MemOut &operator=(const MemOut &) = delete;
  FILE *f() const { return f_; }
  std::string str() {
    fflush(f_);
    return std::string(buf_ ? buf_ : "", len_);
  }

 private:
  char *buf_ = nullptr;
  size_t len_ = 0;
  FILE *f_;
};

// The timestamp at the start of a log line, as a regular expression.
inline const char *kTimeStampRe = "[0-2][0-9]\\.[0-5][0-9]\\.[0-6][0-9]\\.[0-9]{6} ";

inline std::string readFile(const std::string &path) {
  std::string s;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  char b[4096];
  size_t n;
  while ((n = fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
  fclose(f);
  return s;
}

inline void writeFile(const std::string &path, const std::string &text) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

inline int removeEntry(const char *path, const struct stat *, int, struct FTW *) {
  return remove(path);
}

// A private scratch directory for one test binary, removed when the
// process that made it exits (children leave it alone).
inline std::string scratchDir() {
  static std::string dir;
  static pid_t owner;
  if (dir.empty()) {
    char tmpl[] = "/tmp/svccore-test-XXXXXX";
    const char *d = mkdtemp(tmpl);
    if (!d) return "/tmp";
    dir = d;
    owner = getpid();
    atexit([] {
      if (getpid() == owner) nftw(dir.c_str(), removeEntry, 8, FTW_DEPTH | FTW_PHYS);
    });
  }
  return dir;
}

// Runs fn in a child process and returns its exit status (-1 if it did
// not exit normally).  The child never returns into the test framework.
// The child is made with a plain clone system call rather than fork():
// the C library's fork crashes its child under qemu-arm here, and the
// tests are single-threaded, so nothing of fork's bookkeeping is needed.
inline int runInChild(const std::function<int()> &fn) {
  fflush(stdout);
  fflush(stderr);
  pid_t pid = static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
  if (pid == 0) {
    int rc = fn();
    fflush(nullptr);
    _exit(rc);
  }
  int st = 0;
  if (pid < 0 || waitpid(pid, &st, 0) != pid) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

#endif  // SVCCORE_TESTS_DBG_TEST_UTIL_H
