// Unit tests of the event loop: the delta list, the chosen poll wait, clock
// jumps, and the order of marking and dispatch.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "evloop_test_util.h"

using namespace looptest;

namespace {

// Drives the event loop pass by pass and checks which callbacks run, in what order, and how long
// poll would wait. Callbacks append names to this shared list, which SetUp clears for every test.
// Timeout tests move fakeNow, a clock in microseconds, and read the waits recorded in pollWaits;
// ready tests use real pipes. A randomised test runs the same operations on the loop and on a
// simple model, then compares order and remaining times. Timeout and ready records belong to the
// tests and are linked into the loop by address, so they must stay in place while registered.
std::vector<std::string> fired;

// The cookie has to be a C string wherever this can run, since building a string from null is
// undefined. Tests passing null rely on the callback not being reached.
void record(void *cookie) {
  fired.push_back(static_cast<const char *>(cookie));
}

// A pipe whose read end becomes ready after fill(). The callbacks do not read the byte, so the
// descriptor stays readable until a test reads it.
struct Pipe {
  int fd[2];
  Pipe() { EXPECT_EQ(0, pipe(fd)); }
  ~Pipe() {
    close(fd[0]);
    close(fd[1]);
  }
  void fill() { ASSERT_EQ(1, write(fd[1], "x", 1)); }
};

// The list is a ring whose head, evloopS.readyList, is not a record itself, so the walk stops on
// coming back to it.
std::vector<std::string> readyOrder() {
  std::vector<std::string> v;
  for (evloopReady *r = evloopS.readyList.next; r != &evloopS.readyList; r = r->next)
    v.push_back(r->name);
  return v;
}

class EvloopTest : public LoopTest {
 protected:
  void SetUp() override {
    // The base class sets up the loop first; the list is then emptied so that names from an
    // earlier test do not count.
    LoopTest::SetUp();
    fired.clear();
  }
};

// Each delay is stored relative to the entry before it. With expiries at 1 s and 3 s, b holds 2 s;
// removing a must add its 1 s back to b, or b would fire a second early.
TEST_F(EvloopTest, DeltaListKeepsAbsoluteExpiries) {
  startClock();
  evloopTimeout a, b;
  evloopTimeoutCreate(&a, "a", record, (void *)"a");
  evloopTimeoutCreate(&b, "b", record, (void *)"b");
  evloopTimeoutRegister(&a, 1, 0);
  evloopTimeoutRegister(&b, 3, 0);
  EXPECT_EQ(1000000, a.delay);
  EXPECT_EQ(2000000, b.delay);
  evloopTimeoutUnregister(&a);
  // A null next is what marks a record as not pending, which makes the second unregister below
  // harmless.
  EXPECT_EQ(nullptr, a.next);
  EXPECT_EQ(3000000, b.delay);
  int s = -1, us = -1;
  // The remaining time is the sum of the delays up to and including b, not b's own field alone.
  EXPECT_EQ(0, evloopTimeoutRemaining(&b, &s, &us));
  EXPECT_EQ(3, s);
  EXPECT_EQ(0, us);
  // Unregistering what is not pending changes nothing.
  evloopTimeoutUnregister(&a);
  EXPECT_EQ(3000000, b.delay);
}

TEST_F(EvloopTest, RemainingOfIdleRecordIsOneAndZeros) {
  evloopTimeout t;
  evloopTimeoutCreate(&t, "idle", record, nullptr);
  // Preset to 7 to prove that zeros are really written for an idle record.
  int s = 7, us = 7;
  EXPECT_EQ(1, evloopTimeoutRemaining(&t, &s, &us));
  EXPECT_EQ(0, s);
  EXPECT_EQ(0, us);
  EXPECT_EQ(1, evloopTimeoutRemaining(&t, nullptr, nullptr));
}

TEST_F(EvloopTest, RemainingDetectsBrokenLink) {
  LogCapture log;
  evloopTimeout stray;
  evloopTimeoutCreate(&stray, "stray", record, nullptr);
  // With next set the record looks pending, but a walk of the loop's list does not meet it. The
  // call must then report it as idle and log the broken link instead of returning a partial sum.
  stray.next = stray.prev = &stray;  // claims to be pending, is not listed
  int s = 5, us = 5;
  EXPECT_EQ(1, evloopTimeoutRemaining(&stray, &s, &us));
  EXPECT_EQ(0, s + us);
  EXPECT_TRUE(log.has("evloopTimeoutRemaining: BAD TIMEOUT LINK FOUND"));
}

TEST_F(EvloopTest, EqualExpiriesFireInRegistrationOrderAndShorterFirst) {
  startClock();
  evloopTimeout t[4];
  const char *names[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; i++) evloopTimeoutCreate(&t[i], names[i], record, (void *)names[i]);
  for (int i = 0; i < 3; i++) evloopTimeoutRegister(&t[i], 2, 500);
  evloopTimeoutRegister(&t[3], 1, 0);
  int s, us;
  // Putting d at 1 s in front cuts a's stored delay to 1.0005 s, but the remaining time must still
  // be 2 s and 500 microseconds.
  evloopTimeoutRemaining(&t[0], &s, &us);
  EXPECT_EQ(2, s);
  EXPECT_EQ(500, us);
  evloopTimeoutRemaining(&t[2], &s, &us);
  EXPECT_EQ(2, s);
  EXPECT_EQ(500, us);
  pollFake = true;
  // Three seconds make all four due at once, so the firing order comes from the list alone.
  fakeNow += 3000000;
  evloopOnce();
  EXPECT_EQ((std::vector<std::string>{"d", "a", "b", "c"}), fired);
}

// Registers itself again with no delay until it has run three times; the bound keeps the pass from
// going on forever.
void reRegister(void *cookie) {
  evloopTimeout *t = static_cast<evloopTimeout *>(cookie);
  fired.push_back("r");
  if (fired.size() < 3) evloopTimeoutRegister(t, 0, 0);
}

TEST_F(EvloopTest, CallbackReRegisteringWithZeroDelayFiresInSamePass) {
  evloopTimeout t;
  evloopTimeoutCreate(&t, "again", reRegister, &t);
  evloopTimeoutRegister(&t, 0, 0);
  pollFake = true;
  evloopOnce();
  EXPECT_EQ(3u, fired.size());
  // Due timeouts run before poll is called. Just one wait is recorded, and it is the full 20 s
  // because no timeout is left by then.
  ASSERT_EQ(1u, pollWaits.size());  // no wait happened before the firing
  EXPECT_EQ(20000, pollWaits[0]);
}

// The wait is the whole milliseconds plus one, at most 20000. So 1500 microseconds give 1 + 1 = 2
// and 5.0004 s give 5001. Dropping the fraction without adding one would end the wait before the
// timeout is due.
TEST_F(EvloopTest, PollWaitFollowsFirstTimeout) {
  struct {
    unsigned sec, usec;
    int expectMs;
  } cases[] = {
      {0, 1500, 2}, {0, 999, 1}, {5, 400, 5001}, {19, 999000, 20000}, {100, 0, 20000},
  };
  pollFake = true;
  for (auto &c : cases) {
    SCOPED_TRACE(c.sec * 1000000 + c.usec);
    startClock();
    pollWaits.clear();
    evloopTimeout t;
    evloopTimeoutCreate(&t, "w", record, nullptr);
    evloopTimeoutRegister(&t, c.sec, c.usec);
    evloopOnce();
    ASSERT_EQ(1u, pollWaits.size());
    EXPECT_EQ(c.expectMs, pollWaits[0]);
    // The record is local to this round of the loop and has to leave the list before it goes out
    // of scope.
    evloopTimeoutUnregister(&t);
  }
}

TEST_F(EvloopTest, IdlePassWaitsTwentySecondsAndHasNothingToDo) {
  LogCapture log;
  dbgModuleLevelSet(evloopS.mod, DBG_DUMP);
  pollFake = true;
  evloopOnce();
  ASSERT_EQ(1u, pollWaits.size());
  EXPECT_EQ(20000, pollWaits[0]);
  EXPECT_TRUE(log.has("evloopOnce: no timeout"));
  EXPECT_TRUE(log.has("LEAVE evloopOnce -- nothing to do"));
}

int pollFailErrno;
// Takes the place of the poll call and fails with the error chosen by the test.
int failingPoll(struct pollfd *, nfds_t, int) {
  errno = pollFailErrno;
  return -1;
}

// The loop has to keep poll's error before it logs anything, because logging can itself change
// errno. Otherwise EINTR could be reported as a real error, or the reverse.
TEST_F(EvloopTest, PollFailureIsToldFromTheErrorOfPoll) {
  struct {
    int err;
    const char *expect;
    const char *notExpect;
  } cases[] = {
      {EINTR, "LEAVE evloopOnce -- EINTR", "poll error"},
      {EBADF, "poll error 9", "-- EINTR"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.expect);
    LogCapture log;
    // A log output whose writes fail changes errno while the loop logs.
    FILE *full = fopen("/dev/full", "w");
    ASSERT_NE(nullptr, full);
    dbgOutput *fork = dbgOutFork(full);
    dbgModuleLevelSet(evloopS.mod, DBG_DUMP);
    pollFailErrno = c.err;
    evloopPollCall = failingPoll;
    evloopOnce();
    evloopPollCall = recordingPoll;
    // The fork has to go before its stream is closed, or the next log line would write to a closed
    // file.
    dbgOutForkCancel(fork);
    fclose(full);
    EXPECT_TRUE(log.has(c.expect));
    EXPECT_FALSE(log.has(c.notExpect));
  }
}

TEST_F(EvloopTest, LongTimeoutShortensWaitPassByPass) {
  pollFake = true;
  evloopTimeout t;
  evloopTimeoutCreate(&t, "long", record, (void *)"long");
  startClock();
  evloopTimeoutRegister(&t, 100, 0);
  for (int pass = 0; pass < 5 && fired.empty(); pass++) {
    evloopOnce();
    // The clock moves after each pass, so the five passes see 100, 80, 60, 40 and 20 seconds
    // remaining.
    fakeNow += 20000000;
  }
  // Waits 20 s, 20 s, 20 s, 20 s, then 20 s + 1 ms rounding: capped.
  EXPECT_EQ((std::vector<int>{20000, 20000, 20000, 20000, 20000}), pollWaits);
  EXPECT_TRUE(fired.empty());
  // The clock stood at 100 s and goes back to 87 s. The loop last read it at 80 s, so it still
  // sees a forward step of 7 s, and 13 s remain: 13000 + 1 ms.
  fakeNow -= 20000000 - 7000000;  // 87 s passed in all
  pollWaits.clear();
  evloopOnce();
  EXPECT_EQ(std::vector<int>{13001}, pollWaits);
  // Reaches exactly 100 s; a timeout is due at its expiry, not just after it.
  fakeNow += 13000000;
  evloopOnce();
  EXPECT_EQ(std::vector<std::string>{"long"}, fired);
}

// Elapsed time counts when it lies between zero and 40 s inclusive. A step of 3 s leaves 97 s of
// the 100, while 41 s forward or 1 microsecond back leaves all 100 and logs a message.
TEST_F(EvloopTest, ClockJumpsAreNotCharged) {
  struct {
    const char *what;
    int64_t step;
    bool charged;
  } cases[] = {
      {"back one hour", -3600LL * 1000000, false}, {"back 1 usec", -1, false},
      {"forward 41 s", 41LL * 1000000, false},     {"forward 40 s exactly", 40LL * 1000000, true},
      {"forward 3 s", 3LL * 1000000, true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    dbgModuleLevelSet(evloopS.mod, DBG_INFO);
    startClock();
    evloopTimeout t;
    evloopTimeoutCreate(&t, "jump", record, nullptr);
    evloopTimeoutRegister(&t, 100, 0);
    fakeNow += c.step;
    evloopTimeoutFix(3);
    int s, us;
    ASSERT_EQ(0, evloopTimeoutRemaining(&t, &s, &us));
    int64_t left = (int64_t)s * 1000000 + us;
    EXPECT_EQ(c.charged ? 100LL * 1000000 - c.step : 100LL * 1000000, left);
    EXPECT_EQ(!c.charged, log.has("bad elapsed time"));
    // The last reading moves on even when the step is not charged, so the next pass measures from
    // the new clock and does not meet the same jump again.
    EXPECT_EQ(fakeNow, evloopS.lastTime);
    evloopTimeoutUnregister(&t);
  }
}

TEST_F(EvloopTest, FixCarriesElapsedTimeThroughDueEntries) {
  startClock();
  evloopTimeout t[3];
  for (auto &x : t) evloopTimeoutCreate(&x, "x", record, nullptr);
  evloopTimeoutRegister(&t[0], 1, 0);
  evloopTimeoutRegister(&t[1], 2, 0);
  evloopTimeoutRegister(&t[2], 5, 0);
  // The stored delays are 1, 1 and 3 s. The 2.5 s use up the first two, and the remaining 0.5 s
  // comes off the third, leaving 2.5 s.
  fakeNow += 2500000;
  evloopTimeoutFix(1);
  EXPECT_EQ(0, t[0].delay);
  EXPECT_EQ(0, t[1].delay);
  EXPECT_EQ(2500000, t[2].delay);
}

// A plain model of the pending timeouts: absolute expiries (microseconds
// on the loop's clock) in firing order.  Registering goes after the last
// entry expiring at or before the new expiry; fixing the clock makes
// everything up to the present due without reordering it.
struct TimeoutModel {
  struct Entry {
    int id;
    int64_t at;
  };
  std::vector<Entry> list;
  // Starts at zero and not at the loop's clock; this works because just differences between times
  // are compared.
  int64_t now = 0;

  void unregister(int id) {
    for (size_t i = 0; i < list.size(); i++)
      if (list[i].id == id) {
        list.erase(list.begin() + (long)i);
        return;
      }
  }
  void add(int id, int64_t delay) {
    // Adding a pending id moves it, just as registering a pending timeout again does, so an id
    // appears at most once.
    unregister(id);
    int64_t at = now + delay;
    size_t i = 0;
    while (i < list.size() && list[i].at <= at) i++;
    list.insert(list.begin() + (long)i, Entry{id, at});
  }
  void advance(int64_t elapsed) {
    now += elapsed;
    // Overdue entries are pulled up to the present because the loop stores them with a delay of
    // zero. Left alone, they would give a negative remaining time in the comparison.
    for (Entry &e : list)
      if (e.at < now) e.at = now;
  }
};

struct ModelRun {
  TimeoutModel model;
  std::vector<evloopTimeout> t;
  std::vector<int> firedIds;
  std::vector<int> modelFired;
};
// The callback receives just an id as its cookie, so it finds the running test's records through
// this pointer.
ModelRun *modelRun;

// Every seventh timeout is periodic: it registers itself again, 1 s on.
void modelCallback(void *cookie) {
  // The id is stored in the pointer value itself; it must not be dereferenced.
  int id = (int)(intptr_t)cookie;
  modelRun->firedIds.push_back(id);
  if (id % 7 == 0) evloopTimeoutRegister(&modelRun->t[(size_t)id], 1, 0);
}

struct ModelCase {
  int records;
  int64_t delayScale;  // large: long lists, whose middle is reached by walks from anchors
  int steps;
};

// Joins the loop fixture with a ModelCase parameter, so one test body covers both short and long
// lists.
class TimeoutModelTest : public EvloopTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(TimeoutModelTest, TimeoutsKeepTheirOrderAndExpiriesUnderMixedOperations) {
  const ModelCase mc = GetParam();
  ModelRun run;
  // Sized once, before anything is registered. A later resize could move the records and leave the
  // loop's links pointing at freed memory.
  run.t.resize((size_t)mc.records);
  modelRun = &run;
  TimeoutModel &m = run.model;
  for (int i = 0; i < mc.records; i++)
    evloopTimeoutCreate(&run.t[(size_t)i], "m", modelCallback, (void *)(intptr_t)i);
  startClock();
  pollFake = true;
  // Few distinct delays, so that equal expiries are common.
  const int64_t kDelays[] = {0, 250000, 1000000, 1000000, 2500000, 4000000, 10000000};
  // A fixed seed repeats the same sequence in every run, so a failing step can be reproduced.
  unsigned seed = 12345;
  auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat quickly, so they are dropped before the
    // remainder is taken.
    return (seed >> 8) % n;
  };
  size_t longest = 0;
  for (int step = 0; step < mc.steps; step++) {
    longest = std::max(longest, m.list.size());
    int id = (int)next((unsigned)mc.records);
    // Half of the steps register a timeout; a sixth each unregister one, fix the clock, or run a
    // pass.
    switch (next(6)) {
      case 0:
      case 1:
      case 2: {
        // Three times in four the delay comes from the table, otherwise it is any value below 12
        // s. With a scale of 100, a table value of 0.25 s becomes 25 s.
        int64_t d = (next(4) ? kDelays[next(7)] : (int64_t)next(12000000)) * mc.delayScale;
        evloopTimeoutRegister(&run.t[(size_t)id], (unsigned)(d / 1000000), (unsigned)(d % 1000000));
        m.add(id, d);
        break;
      }
      case 3:
        evloopTimeoutUnregister(&run.t[(size_t)id]);
        m.unregister(id);
        break;
      case 4: {
        // Below 3 s, and so within the range the loop charges; a larger jump would be ignored by
        // the loop but not by the model.
        int64_t e = (int64_t)next(3000000);
        fakeNow += e;
        evloopTimeoutFix(2);
        m.advance(e);
        break;
      }
      case 5: {
        int64_t e = (int64_t)next(3000000);
        fakeNow += e;
        // The model's clock moves before the pass, so timeouts registered from callbacks get the
        // same starting time on both sides.
        m.advance(e);
        run.firedIds.clear();
        evloopOnce();
        std::vector<int> expect;
        // The model fires due entries from the front one at a time. A periodic one is put back 1 s
        // ahead, so it is not due again in this pass and the loop ends.
        while (!m.list.empty() && m.list.front().at <= m.now) {
          int fid = m.list.front().id;
          m.list.erase(m.list.begin());
          expect.push_back(fid);
          if (fid % 7 == 0) m.add(fid, 1000000);
        }
        ASSERT_EQ(expect, run.firedIds) << "step " << step;
        break;
      }
    }
    // The loop's list holds the model's timeouts in the model's order, each
    // with the model's remaining time.
    std::vector<int> order;
    for (evloopTimeout *e = evloopS.timeoutList.next; e != &evloopS.timeoutList; e = e->next)
      order.push_back((int)(intptr_t)e->cookie);
    std::vector<int> expectOrder;
    for (const auto &e : m.list) expectOrder.push_back(e.id);
    ASSERT_EQ(expectOrder, order) << "step " << step;
    // Asking for each remaining time walks the list again, which makes the check quadratic. For
    // lists above 100 entries it is done on every 25th step.
    if (m.list.size() > 100 && step % 25) continue;  // the remaining times walk the list
    for (const auto &e : m.list) {
      int sec = 0, usec = 0;
      ASSERT_EQ(0, evloopTimeoutRemaining(&run.t[(size_t)e.id], &sec, &usec));
      ASSERT_EQ(e.at - m.now, (int64_t)sec * 1000000 + usec) << "step " << step << " id " << e.id;
    }
  }
  // Guards the test itself: with 600 records the list must have reached 200 entries at some point,
  // or the long walks were not exercised.
  EXPECT_GE(longest, (size_t)mc.records / 3) << "the list never grew long";
  // The records die with this function, so none may stay linked in the loop.
  for (auto &x : run.t) evloopTimeoutUnregister(&x);
  modelRun = nullptr;
}

// The second case scales delays by 100, up to 1000 s from the table, while the clock gains about
// half a second per step. Timeouts therefore pile up and the list grows long.
INSTANTIATE_TEST_SUITE_P(Lists, TimeoutModelTest,
                         ::testing::Values(ModelCase{40, 1, 3000}, ModelCase{600, 100, 6000}),
                         [](const ::testing::TestParamInfo<ModelCase> &info) {
                           return "records" + std::to_string(info.param.records);
                         });

void unregisterOther(void *cookie) {
  fired.push_back("first");
  evloopTimeoutUnregister(static_cast<evloopTimeout *>(cookie));
}

// Both are due when the pass begins. The loop must look at the list again after a callback,
// because a remembered pointer to b would run a timeout that was just cancelled.
TEST_F(EvloopTest, CallbackCancelsAnotherDueTimeout) {
  evloopTimeout a, b;
  evloopTimeoutCreate(&a, "a", unregisterOther, &b);
  evloopTimeoutCreate(&b, "b", record, (void *)"b");
  evloopTimeoutRegister(&a, 0, 0);
  evloopTimeoutRegister(&b, 0, 0);
  pollFake = true;
  evloopOnce();
  EXPECT_EQ(std::vector<std::string>{"first"}, fired);
}

// The results fit a rule of two moves: a ready record goes to the front when marked and to the
// tail when served. Marking A, B, C in turn gives C, B, A, and serving them in that order leaves
// C, B, A.
TEST_F(EvloopTest, ReadyDispatchOrderAndListOrderAfterwards) {
  Pipe p[3];
  evloopReady r[3];
  const char *names[] = {"A", "B", "C"};
  for (int i = 0; i < 3; i++) {
    evloopReadReadyCreate(&r[i], names[i], p[i].fd[0], record, (void *)names[i]);
    evloopReadyRegister(&r[i]);
  }
  EXPECT_EQ(3, evloopS.readyCount);
  for (auto &x : p) x.fill();
  evloopOnce();
  EXPECT_EQ((std::vector<std::string>{"C", "B", "A"}), fired);
  EXPECT_EQ((std::vector<std::string>{"C", "B", "A"}), readyOrder());
  for (auto &x : r) EXPECT_EQ(0, x.revents);

  // Now only B is readable: list C, B, A -> served B, list C, A, B.
  char buf[4];
  // Empties the pipes by hand, since the callback leaves the bytes in place and all three would be
  // ready again.
  for (auto &x : p) ASSERT_EQ(1, read(x.fd[0], buf, 1));
  fired.clear();
  p[1].fill();
  evloopOnce();
  EXPECT_EQ(std::vector<std::string>{"B"}, fired);
  EXPECT_EQ((std::vector<std::string>{"C", "A", "B"}), readyOrder());
}

TEST_F(EvloopTest, OnlyOneReadyInMiddleMovesToTail) {
  Pipe p[3];
  evloopReady r[3];
  const char *names[] = {"A", "B", "C"};
  for (int i = 0; i < 3; i++) {
    evloopReadReadyCreate(&r[i], names[i], p[i].fd[0], record, (void *)names[i]);
    evloopReadyRegister(&r[i]);
  }
  p[1].fill();
  evloopOnce();
  EXPECT_EQ(std::vector<std::string>{"B"}, fired);
  // B moves to the front when marked and to the tail when served, while A and C keep their order.
  EXPECT_EQ((std::vector<std::string>{"A", "C", "B"}), readyOrder());
}

TEST_F(EvloopTest, RegisteringAgainMovesToTail) {
  Pipe p;
  evloopReady a, b;
  evloopReadReadyCreate(&a, "A", p.fd[0], record, nullptr);
  evloopWriteReadyCreate(&b, "B", p.fd[1], record, nullptr);
  EXPECT_EQ(EVLOOP_READ, a.direction);
  EXPECT_EQ(EVLOOP_WRITE, b.direction);
  evloopReadyRegister(&a);
  evloopReadyRegister(&b);
  // Registering a listed record must unlink it first. The count stays at 2, and the record moves
  // behind B.
  evloopReadyRegister(&a);
  EXPECT_EQ(2, evloopS.readyCount);
  EXPECT_EQ((std::vector<std::string>{"B", "A"}), readyOrder());
  evloopReadyUnregister(&a);
  // A second unregister changes nothing; counting down twice would make readyCount too small.
  evloopReadyUnregister(&a);
  EXPECT_EQ(1, evloopS.readyCount);
  EXPECT_EQ(nullptr, a.next);
}

void abortNow(void *cookie) {
  record(cookie);
  evloopAbort();
}

// The abort takes effect right after the callback that asked for it. C has been served and moved
// to the tail, while B and A keep their marks and are not called.
TEST_F(EvloopTest, AbortFromReadyCallbackLeavesOthersDue) {
  LogCapture log;
  dbgModuleLevelSet(evloopS.mod, DBG_DEBUG);
  Pipe p[3];
  evloopReady r[3];
  const char *names[] = {"A", "B", "C"};
  for (int i = 0; i < 3; i++) {
    evloopReadReadyCreate(&r[i], names[i], p[i].fd[0], abortNow, (void *)names[i]);
    evloopReadyRegister(&r[i]);
    p[i].fill();
  }
  evloopOnce();
  EXPECT_EQ(std::vector<std::string>{"C"}, fired);
  EXPECT_TRUE(log.has("LEAVE evloopOnce -- abort"));
  EXPECT_EQ(1, evloopIsAbort());
  EXPECT_EQ((std::vector<std::string>{"B", "A", "C"}), readyOrder());
  EXPECT_NE(0, r[0].revents);
  EXPECT_NE(0, r[1].revents);
}

void unregisterReady(void *cookie) {
  fired.push_back("killer");
  evloopReadyUnregister(static_cast<evloopReady *>(cookie));
}

// Both records are already marked when the killer runs. Taking the victim out of the list must be
// enough to prevent its call, because its owner may free it at that point.
TEST_F(EvloopTest, CallbackUnregisteringDueRecordPreventsItsCall) {
  Pipe p[2];
  evloopReady victim, killer;
  evloopReadReadyCreate(&victim, "victim", p[0].fd[0], record, (void *)"victim");
  evloopReadReadyCreate(&killer, "killer", p[1].fd[0], unregisterReady, &victim);
  evloopReadyRegister(&victim);
  evloopReadyRegister(&killer);  // due order after marking: killer, victim
  p[0].fill();
  p[1].fill();
  evloopOnce();
  EXPECT_EQ(std::vector<std::string>{"killer"}, fired);
  EXPECT_EQ(1, evloopS.readyCount);
}

// poll reports a closed descriptor at once instead of waiting, so the callback runs and its owner
// can notice. As nothing unregisters the record, two passes give two calls.
TEST_F(EvloopTest, ClosedDescriptorCallsBackEveryPass) {
  int fd[2];
  ASSERT_EQ(0, pipe(fd));
  evloopReady r;
  evloopReadReadyCreate(&r, "closed", fd[0], record, (void *)"closed");
  evloopReadyRegister(&r);
  close(fd[0]);
  close(fd[1]);
  evloopOnce();
  evloopOnce();
  EXPECT_EQ(2u, fired.size());
}

TEST_F(EvloopTest, PollArrayGrowsOnceToCountPlus200) {
  Pipe p;
  // Sized up front because the loop links to the elements, which must not move as more are
  // registered.
  std::vector<evloopReady> recs(401);
  pollFake = true;
  // Start from no array, as in a fresh process.
  free(evloopS.pollArray);
  evloopS.pollArray = nullptr;
  // The capacity has to be cleared together with the pointer, or the loop would take the missing
  // array for one that is large enough.
  evloopS.pollCapacity = 0;
  for (int i = 0; i < 201; i++) {
    evloopReadReadyCreate(&recs[i], "many", p.fd[0], record, nullptr);
    evloopReadyRegister(&recs[i]);
  }
  evloopOnce();
  // 201 records plus 200 spare make 401. The second batch brings the count to exactly 401, which
  // still fits, so the array must stay where it is.
  EXPECT_EQ(401, evloopS.pollCapacity);
  struct pollfd *array = evloopS.pollArray;
  for (int i = 201; i < 401; i++) {
    evloopReadReadyCreate(&recs[i], "many", p.fd[0], record, nullptr);
    evloopReadyRegister(&recs[i]);
  }
  evloopOnce();
  EXPECT_EQ(401, evloopS.pollCapacity);
  EXPECT_EQ(array, evloopS.pollArray);
}

TEST_F(EvloopTest, RunStopsAfterAbortFromTimeout) {
  evloopTimeout t;
  evloopTimeoutCreate(&t, "stop", abortNow, (void *)"stop");
  // One millisecond ahead, so the timeout comes due through the advancing clock and not at once.
  evloopTimeoutRegister(&t, 0, 1000);
  pollFake = true;
  int passes = 0;
  // The clock moves 1 ms per reading so the timeout comes due.
  evloopClockRead = [] { return fakeNow += 1000; };
  evloopRun();
  passes = (int)pollWaits.size();
  EXPECT_EQ(std::vector<std::string>{"stop"}, fired);
  EXPECT_GE(passes, 1);
  EXPECT_EQ(1, evloopIsAbort());
  // Clears the abort request, which would otherwise stop the next run, and the last clock reading,
  // so time spent between runs is not charged to timeouts.
  evloopRunPrepare();
  EXPECT_EQ(0, evloopIsAbort());
  EXPECT_EQ(0, evloopS.lastTime);
}

TEST_F(EvloopTest, ContextValuesStayInsideTable) {
  evloopContextSet(3, 42);
  EXPECT_EQ(42u, evloopContext[3]);
  evloopContextSet(EVLOOP_CONTEXT_SLOTS - 1, 7);
  EXPECT_EQ(7u, evloopContext[EVLOOP_CONTEXT_SLOTS - 1]);
  unsigned before[EVLOOP_CONTEXT_SLOTS];
  // A copy of the whole table shows that an index just below or just above the range writes to no
  // slot at all.
  memcpy(before, evloopContext, sizeof before);
  evloopContextSet(-1, 9);
  evloopContextSet(EVLOOP_CONTEXT_SLOTS, 9);
  EXPECT_EQ(0, memcmp(before, evloopContext, sizeof before));
}

TEST_F(EvloopTest, InitInstallsMenuAndIgnoresSigpipe) {
  bool found = false;
  // The menu ends at an entry with a null name. The entry must also lead to evloopMenu, not merely
  // carry the right name.
  for (int i = 0; cmdMainMenu[i].name; i++)
    if (strcmp(cmdMainMenu[i].name, "evloop") == 0) found = cmdMainMenu[i].submenu == evloopMenu;
  EXPECT_TRUE(found);
  struct sigaction sa;
  ASSERT_EQ(0, sigaction(SIGPIPE, nullptr, &sa));
  // With SIGPIPE ignored, writing to a closed pipe or socket returns EPIPE instead of ending the
  // process.
  EXPECT_EQ(SIG_IGN, sa.sa_handler);
}

TEST_F(EvloopTest, StatusListing) {
  startClock();
  int cookie;
  evloopTimeout t1, t2;
  evloopTimeoutCreate(&t1, "t1", record, &cookie);
  evloopTimeoutCreate(&t2, "t2", record, nullptr);
  // The listing shows time remaining from now with six decimals, so 250 microseconds print as
  // .000250. t2 shows its full 3 s and not the 2 s stored after t1.
  evloopTimeoutRegister(&t1, 1, 250);
  evloopTimeoutRegister(&t2, 3, 0);
  Pipe p;
  evloopReady r;
  evloopWriteReadyCreate(&r, "w", p.fd[1], record, nullptr);
  evloopReadyRegister(&r);
  cmdContext *ctx = cmdContextCreate(nullptr);
  FILE *out = tmpfile();
  cmdContextOutFileSet(ctx, out);
  evloopMenuStatusHandler(ctx, nullptr);
  char expect[512];
  snprintf(expect, sizeof expect,
           "Pending timeouts:\n    t1 [%p][%p][%p] 1.000250\n    t2 [%p][%p][%p] 3.000000\n"
           "Waiting for ready:\n    w [%p][%p][%p] fd=%d WRITE\n",
           (void *)&cookie, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
           p.fd[1]);
  // Needed between writing and reading the same stream; it also flushes what the handler wrote.
  rewind(out);
  char got[512] = {0};
  size_t n = fread(got, 1, sizeof got - 1, out);
  EXPECT_EQ(std::string(expect), std::string(got, n));
  // Goes before fclose, so the context does not outlive the stream it writes to.
  cmdContextDestroy(ctx);
  fclose(out);
}

}  // namespace
