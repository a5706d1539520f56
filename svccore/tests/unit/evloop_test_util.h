// Helpers shared by the event-loop family's unit tests: a controllable
// clock, a poll that records its wait, and a capture of the debug log.
#ifndef SVCCORE_TESTS_EVLOOP_TEST_UTIL_H
#define SVCCORE_TESTS_EVLOOP_TEST_UTIL_H

#include <gtest/gtest.h>
#include <poll.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "evloop/evloop_hooks.h"
#include "svccore.h"

namespace looptest {

inline int64_t fakeNow = 1700000000LL * 1000000;
inline std::vector<int> pollWaits;
inline bool pollFake = false;  // true: report "nothing ready" at once

inline int64_t fakeClock() {
  return fakeNow;
}

inline int recordingPoll(struct pollfd *fds, nfds_t n, int ms) {
  pollWaits.push_back(ms);
  if (pollFake) return 0;
  return poll(fds, n, ms > 200 ? 200 : ms);  // never sleep long in a test
}

// Debug lines of the whole library while alive.
class LogCapture {
 public:
  LogCapture() {
    f_ = tmpfile();
    dbgFILERedirect(f_, 0);
  }
  ~LogCapture() {
    dbgFILERedirect(nullptr, 0);
    fclose(f_);
  }
  std::string text() {
    fflush(f_);
    std::string s;
    rewind(f_);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f_)) > 0) s.append(buf, n);
    fseek(f_, 0, SEEK_END);
    return s;
  }
  bool has(const std::string &needle) { return text().find(needle) != std::string::npos; }

 private:
  FILE *f_;
};

// Leaves the process-wide loop empty, on the fake clock and the recording
// poll, before and after each test.
class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    evloopInit();
    clear();
    evloopClockRead = fakeClock;
    evloopPollCall = recordingPoll;
    pollWaits.clear();
    pollFake = false;
    evloopRunPrepare();
  }
  void TearDown() override {
    clear();
    dbgModuleLevelSet(evloopS.mod, DBG_ERR);
  }
  // Forgets every registration (records of a finished test are gone with
  // its stack frame, so they are not walked).
  static void clear() {
    evloopS.timeoutList.next = evloopS.timeoutList.prev = &evloopS.timeoutList;
    evloopS.readyList.next = evloopS.readyList.prev = &evloopS.readyList;
    evloopS.readyCount = 0;
    evloopS.abortFlag = 0;
  }
  // Takes the first clock reading so later registrations count from it.
  static void startClock() {
    evloopS.lastTime = 0;
    evloopTimeoutFix(9);
  }
};

}  // namespace looptest

#endif  // SVCCORE_TESTS_EVLOOP_TEST_UTIL_H
