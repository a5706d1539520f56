// Tests of the built-in uloop layer: ordering, re-arming from a callback,
// cancelling, run time limits and the end of a run on SIGINT/SIGTERM.
#include <libubox/uloop.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include "apfw_spawn.h"
#include <sys/wait.h>
#include <unistd.h>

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
  EXPECT_FALSE(uloop_cancelled);
}

TEST_F(Uloop, WaitsAtLeastTheRequestedTime) {
  uloop_timeout end{};
  end.cb = end_cb;
  int64_t t0 = mono_ms();
  uloop_timeout_set(&end, 80);
  uloop_run();
  EXPECT_GE(mono_ms() - t0, 80);
}

TEST_F(Uloop, RearmInsideCallbackRunsAgainButNotInTheSamePass) {
  // A timeout that re-arms itself for 0 ms must not starve another one that
  // is already due: "b" (due) fires between the re-armed runs of "a".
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
  EXPECT_GE(uloop_timeout_remaining(&a.t), 0);
  EXPECT_EQ(uloop_timeout_cancel(&a.t), 0);
  EXPECT_FALSE(a.t.pending);
  EXPECT_EQ(uloop_timeout_cancel(&a.t), -1);
  EXPECT_EQ(uloop_timeout_remaining(&a.t), -1);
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
  EXPECT_TRUE(g_log.empty());
}

void raise_cb(uloop_timeout *t) {
  g_log.push_back("raise");
  raise(SIGTERM);
  uloop_timeout_set(t, 0);  // would run forever if the signal were ignored
}

TEST_F(Uloop, SignalFromInsideACallbackEndsTheRun) {
  uloop_timeout t{};
  t.cb = raise_cb;
  uloop_timeout_set(&t, 0);
  uloop_run();
  EXPECT_EQ(g_log, (std::vector<std::string>{"raise"}));
  EXPECT_TRUE(uloop_cancelled);
  // The previous disposition is back after the run.
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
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
