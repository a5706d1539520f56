// The loop's clock follows the waits poll() reports as complete: with a
// poll() that returns "timed out" at once while the clock hardly moves (a
// test tool that scales waits but not the monotonic clock), a timeout still
// fires after the one wait computed for it instead of the loop spinning.
// poll() is replaced at link time (--wrap=poll) for this binary only.
#include <libubox/uloop.h>

#include <gtest/gtest.h>
#include <poll.h>

extern "C" int __real_poll(struct pollfd *fds, nfds_t n, int timeout);

namespace {
bool g_fake = false;
int g_calls = 0;
int g_last_timeout = 0;
}  // namespace

extern "C" int __wrap_poll(struct pollfd *fds, nfds_t n, int timeout) {
  if (!g_fake) return __real_poll(fds, n, timeout);
  g_calls++;
  g_last_timeout = timeout;
  if (g_calls > 50) uloop_end();  // a spinning loop would come here
  return 0;
}

namespace {

int g_fired = 0;
void fired(uloop_timeout *) {
  g_fired++;
  uloop_end();
}

TEST(UloopWait, ReportedWaitCountsAsElapsed) {
  ASSERT_EQ(uloop_init(), 0);
  uloop_timeout t{};
  t.cb = fired;
  uloop_timeout_set(&t, 300000);
  g_fake = true;
  uloop_run();
  g_fake = false;
  EXPECT_EQ(g_fired, 1);
  EXPECT_EQ(g_calls, 1);
  EXPECT_GT(g_last_timeout, 299000);
  uloop_done();
}

}  // namespace
