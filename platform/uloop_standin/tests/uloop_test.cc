// The event-loop behaviour the daemons can observe, stated once and run
// against both loops: our uloop layer (uloop_standin_test) and libubox
// (uloop_libubox_test, where it is built). Ordering, re-arming from a
// callback, zero delays, cancelling, run time limits, and how SIGINT/SIGTERM
// end a run (also while a callback blocks).
//
// Every record a test arms lives until the loop has forgotten it (cancelled,
// fired or uloop_done()): both loops touch pending records when they are
// torn down.
#include <errno.h>
#include <signal.h>
#include <stdbool.h>
#include <stdint.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// libubox declares its C functions without C++ linkage guards.
extern "C" {
#include <libubox/uloop.h>
}

#include <gtest/gtest.h>
#include "apfw_spawn.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_log;

struct Tagged {
  uloop_timeout t;  // first member: the callback recovers the record
  const char *name;
  int rearm_left;
  int rearm_ms;
};

void log_cb(uloop_timeout *t) {
  auto *r = reinterpret_cast<Tagged *>(t);
  g_log.push_back(r->name);
  if (r->rearm_left > 0) {
    r->rearm_left--;
    uloop_timeout_set(t, r->rearm_ms);
  }
}

void end_cb(uloop_timeout *) {
  g_log.push_back("end");
  uloop_end();
}

int64_t mono_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class Uloop : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    ASSERT_EQ(uloop_init(), 0);
  }
  void TearDown() override { uloop_done(); }
};

TEST_F(Uloop, FiresInDeadlineOrderAndFifoForEqualDeadlines) {
  Tagged a{{}, "a", 0, 0}, b{{}, "b", 0, 0}, c{{}, "c", 0, 0}, d{{}, "d", 0, 0};
  a.t.cb = b.t.cb = c.t.cb = d.t.cb = log_cb;
  uloop_timeout end{};
  end.cb = end_cb;
  uloop_timeout_set(&c.t, 30);
  uloop_timeout_set(&a.t, 10);
  uloop_timeout_set(&b.t, 20);
  uloop_timeout_set(&d.t, 30);  // same deadline as c or later: after c
  uloop_timeout_set(&end, 60);
  uloop_run_timeout(-1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"a", "b", "c", "d", "end"}));
}

TEST_F(Uloop, EndReturnsZeroMarksTheRunCancelledAndTheNextRunStartsAfresh) {
  uloop_timeout end{};
  end.cb = end_cb;
  uloop_timeout_set(&end, 0);
  EXPECT_EQ(uloop_run(), 0);
  EXPECT_TRUE(uloop_cancelled);
  // A new run clears the flag and runs until it is ended again.
  Tagged a{{}, "a", 0, 0};
  a.t.cb = log_cb;
  uloop_timeout_set(&a.t, 0);
  uloop_timeout_set(&end, 20);
  EXPECT_EQ(uloop_run(), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"end", "a", "end"}));
}

TEST_F(Uloop, WaitsTheRequestedTimeToTheMillisecond) {
  // libubox compares deadlines in whole milliseconds of its clock, so a
  // timeout may fire up to 1 ms before the full time has passed; never
  // earlier.
  uloop_timeout end{};
  end.cb = end_cb;
  int64_t t0 = mono_ms();
  uloop_timeout_set(&end, 80);
  uloop_run();
  int64_t took = mono_ms() - t0;
  EXPECT_GE(took, 79);
  EXPECT_LT(took, 5000);
}

TEST_F(Uloop, RearmedForZeroRunsAgainAfterTheTimeoutsAlreadyDue) {
  // A timeout that re-arms itself for 0 ms goes behind the timeouts that are
  // already due, so it cannot starve them: "b" fires between the re-armed
  // runs of "a". (libubox may fire it again within the same pass while its
  // millisecond clock stands still; our loop waits for the next pass.)
  Tagged a{{}, "a", 2, 0}, b{{}, "b", 0, 0};
  a.t.cb = b.t.cb = log_cb;
  uloop_timeout end{};
  end.cb = end_cb;
  uloop_timeout_set(&a.t, 0);
  uloop_timeout_set(&b.t, 0);
  uloop_timeout_set(&end, 50);
  uloop_run();
  EXPECT_EQ(g_log, (std::vector<std::string>{"a", "b", "a", "a", "end"}));
}

TEST_F(Uloop, SetMovesAPendingTimeoutAndCancelRemovesIt) {
  Tagged a{{}, "a", 0, 0}, b{{}, "b", 0, 0};
  a.t.cb = b.t.cb = log_cb;
  uloop_timeout end{};
  end.cb = end_cb;
  uloop_timeout_set(&a.t, 10);
  uloop_timeout_set(&b.t, 20);
  uloop_timeout_set(&a.t, 30);  // moved behind b
  EXPECT_TRUE(a.t.pending);
  uloop_timeout_set(&end, 40);
  uloop_run();
  EXPECT_EQ(g_log, (std::vector<std::string>{"b", "a", "end"}));

  g_log.clear();
  uloop_timeout_set(&a.t, 10);
  EXPECT_GE(uloop_timeout_remaining64(&a.t), 0);
  EXPECT_EQ(uloop_timeout_cancel(&a.t), 0);
  EXPECT_FALSE(a.t.pending);
  EXPECT_EQ(uloop_timeout_cancel(&a.t), -1);
  EXPECT_EQ(uloop_timeout_remaining64(&a.t), -1);
  uloop_timeout_set(&end, 30);
  uloop_run();
  EXPECT_EQ(g_log, (std::vector<std::string>{"end"}));
}

void cancel_other_cb(uloop_timeout *t);
Tagged g_victim{{}, "victim", 0, 0};
void cancel_other_cb(uloop_timeout *) {
  g_log.push_back("canceller");
  uloop_timeout_cancel(&g_victim.t);
}

TEST_F(Uloop, CallbackMayCancelAnotherDueTimeout) {
  uloop_timeout canceller{};
  canceller.cb = cancel_other_cb;
  g_victim.t = {};
  g_victim.t.cb = log_cb;
  uloop_timeout end{};
  end.cb = end_cb;
  uloop_timeout_set(&canceller, 0);
  uloop_timeout_set(&g_victim.t, 0);
  uloop_timeout_set(&end, 30);
  uloop_run();
  EXPECT_EQ(g_log, (std::vector<std::string>{"canceller", "end"}));
}

TEST_F(Uloop, RunTimeoutReturnsAfterItsTimeWithTimersLeftPending) {
  uloop_timeout far{};
  far.cb = end_cb;
  uloop_timeout_set(&far, 10000);
  int64_t t0 = mono_ms();
  uloop_run_timeout(50);
  int64_t took = mono_ms() - t0;
  EXPECT_GE(took, 50);
  EXPECT_LT(took, 5000);
  EXPECT_TRUE(far.pending);
  EXPECT_FALSE(uloop_cancelled);
  EXPECT_TRUE(g_log.empty());
  uloop_timeout_cancel(&far);
}

int g_calls = 0;
bool g_cancelled_after_raise = false;
void raise_cb(uloop_timeout *t) {
  if (g_calls++ == 0) {
    raise(SIGTERM);
    g_cancelled_after_raise = uloop_cancelled;
  }
  uloop_timeout_set(t, 0);  // would run forever if the signal were ignored
}

TEST_F(Uloop, SignalFromInsideACallbackEndsTheRunSoon) {
  // The flag is visible to the callback at once; a timeout that keeps
  // re-arming itself for 0 ms does not keep the loop going. (libubox may
  // still fire timeouts that are due in the same millisecond.)
  g_calls = 0;
  g_cancelled_after_raise = false;
  uloop_timeout t{};
  t.cb = raise_cb;
  uloop_timeout_set(&t, 0);
  int64_t t0 = mono_ms();
  EXPECT_EQ(uloop_run(), SIGTERM);
  EXPECT_LT(mono_ms() - t0, 1000);
  EXPECT_TRUE(g_cancelled_after_raise);
  EXPECT_TRUE(uloop_cancelled);
  EXPECT_GE(g_calls, 1);
  uloop_timeout_cancel(&t);
  // After uloop_done() the default disposition is back.
  uloop_done();
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  ASSERT_EQ(uloop_init(), 0);
}

// A callback blocked in read() on a pipe that never delivers.
int g_read_errno = 0;
bool g_cancelled_in_cb = false;
int g_pipe_fds[2] = {-1, -1};
void blocking_read_cb(uloop_timeout *) {
  char c;
  ssize_t r = read(g_pipe_fds[0], &c, 1);
  g_read_errno = r < 0 ? errno : 0;
  g_cancelled_in_cb = uloop_cancelled;
}

// SIGINT and SIGTERM delivered while the loop sleeps in poll() end the run
// long before the pending 20-second timeout.
class UloopSignal : public Uloop, public ::testing::WithParamInterface<int> {};

TEST_P(UloopSignal, SignalWhileWaitingEndsTheRun) {
  uloop_timeout far{};
  far.cb = end_cb;
  uloop_timeout_set(&far, 20000);
  // A shell started just before the run sends the signal while the loop
  // sleeps in poll(); the run installs its handlers long before that.
  pid_t sender = spawn_signal_sender(GetParam(), 300);
  ASSERT_GT(sender, 0);
  int64_t t0 = mono_ms();
  uloop_run();
  int64_t took = mono_ms() - t0;
  int st = 0;
  waitpid(sender, &st, 0);
  EXPECT_TRUE(uloop_cancelled);
  EXPECT_LT(took, 10000);
  EXPECT_TRUE(g_log.empty());
  EXPECT_TRUE(far.pending);
  uloop_timeout_cancel(&far);
}

TEST_P(UloopSignal, SignalInterruptsABlockingCallInsideACallback) {
  // The handlers do not restart system calls: the callback's read() returns
  // EINTR with uloop_cancelled already set, so it can give up and let the
  // run end.
  ASSERT_EQ(pipe(g_pipe_fds), 0);
  g_read_errno = 0;
  g_cancelled_in_cb = false;
  uloop_timeout t{};
  t.cb = blocking_read_cb;
  uloop_timeout_set(&t, 0);
  pid_t sender = spawn_signal_sender(GetParam(), 300);
  ASSERT_GT(sender, 0);
  EXPECT_EQ(uloop_run(), GetParam());
  int st = 0;
  waitpid(sender, &st, 0);
  EXPECT_EQ(g_read_errno, EINTR);
  EXPECT_TRUE(g_cancelled_in_cb);
  close(g_pipe_fds[0]);
  close(g_pipe_fds[1]);
}

INSTANTIATE_TEST_SUITE_P(IntAndTerm, UloopSignal, ::testing::Values(SIGINT, SIGTERM));

TEST_F(Uloop, DoneForgetsPendingTimeouts) {
  uloop_timeout a{};
  a.cb = end_cb;
  uloop_timeout_set(&a, 10);
  uloop_done();
  EXPECT_FALSE(a.pending);
  ASSERT_EQ(uloop_init(), 0);
  // A new run with nothing pending and a time limit returns without calling it.
  uloop_run_timeout(20);
  EXPECT_TRUE(g_log.empty());
}

}  // namespace
