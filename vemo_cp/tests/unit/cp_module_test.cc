// Loading and unloading: messages, undo order, error codes.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "cp_test_util.h"

namespace cptest {
namespace {

class CpModule : public ::testing::Test {
 protected:
  void SetUp() override {
    cp_uspace_fail_reset();
    cp_uspace_dev_reset();
    cp_uspace_log_clear();
  }
  void TearDown() override {
    cp_uspace_fail_reset();
    EXPECT_EQ(nullptr, cp_data);
    EXPECT_EQ(0, cp_uspace_dev_live());
    EXPECT_EQ(0, cp_uspace_alloc_live());
    EXPECT_EQ(0, cp_uspace_cache_live());
  }
  static std::string Line(int i) {
    char buf[160];
    return cp_uspace_log_get(i, buf, sizeof(buf)) < 0 ? std::string("<none>") : std::string(buf);
  }
};

TEST_F(CpModule, LoadAndUnload) {
  ASSERT_EQ(0, vemo_cp_load());
  EXPECT_NE(nullptr, cp_data);
  ASSERT_EQ(1, cp_uspace_log_count());
  char buf[80];
  EXPECT_EQ(6, cp_uspace_log_get(0, buf, sizeof(buf)));  // level info
  EXPECT_STREQ("Captive Portal Core module by Vemo\n", buf);
  EXPECT_EQ(4, cp_uspace_dev_live());
  // Stations are freed on unload, with the device removed afterwards in
  // reverse order of its creation.
  cp_control_req req{};
  req.cmd = STA_AUTH;
  req.vap = 4;
  ASSERT_EQ(0, vemo_cp_ioctl_request(CP_IOC_CONTROL, &req));
  vemo_cp_unload();
  EXPECT_STREQ("region+ cdev+ class+ device+ device- class- cdev- region- ", cp_uspace_dev_trace());
}

// A hook that found the state before unloading began and has not yet taken
// its VAP lock: unloading waits for it before freeing the state (under the
// address sanitizer, using freed state would also be reported).
TEST_F(CpModule, UnloadWaitsForHooksInFlight) {
  ASSERT_EQ(0, vemo_cp_load());
  FrameDesc arp = FromSta(6, 1, 2);
  arp.ethertype = 0x0806;
  Frame f(arp);
  std::atomic<int> hook_ret{-1};
  std::atomic<bool> unloaded{false};
  cp_uspace_lock_pause_next();
  std::thread hook([&] { hook_ret = Rx(f); });
  cp_uspace_lock_wait_paused();
  std::thread unload([&] {
    vemo_cp_unload();
    unloaded = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (unloaded) {
    // Resuming the hook would have it lock freed memory: leave it paused.
    ADD_FAILURE() << "unloading went on while a hook was using the state";
    hook.detach();
    unload.join();
    return;
  }
  cp_uspace_lock_resume();
  hook.join();
  unload.join();
  EXPECT_TRUE(unloaded);
  EXPECT_EQ(0, hook_ret);  // the ARP frame of a new station passed
  // Hooks called after unloading find no state and drop the frame.
  EXPECT_EQ(1, Rx(f));
}

struct LoadFailure {
  int step;
  const char *msg;
  const char *trace;
};

TEST_F(CpModule, EachDeviceStepFailureUndoesTheStepsBefore) {
  const LoadFailure cases[] = {
      {1, "Failed to alloc_chrdev_region()\n", "region! "},
      {2, "Failed to cdev_add()\n", "region+ cdev! region- "},
      {3, "Failed to class_create()\n", "region+ cdev+ class! cdev- region- "},
      {4, "Failed to device_create()\n", "region+ cdev+ class+ device! class- cdev- region- "},
  };
  for (const LoadFailure &c : cases) {
    cp_uspace_dev_reset();
    cp_uspace_log_clear();
    cp_uspace_dev_fail(c.step, -EBUSY);
    EXPECT_EQ(-EBUSY, vemo_cp_load()) << c.step;
    EXPECT_EQ(nullptr, cp_data);
    EXPECT_EQ(0, cp_uspace_dev_live()) << c.step;
    EXPECT_STREQ(c.trace, cp_uspace_dev_trace());
    ASSERT_EQ(3, cp_uspace_log_count()) << c.step;
    EXPECT_EQ("Captive Portal Core module by Vemo\n", Line(0));
    EXPECT_EQ(c.msg, Line(1));
    EXPECT_EQ("Failed to init charactor device.\n", Line(2));
  }
}

// The state is allocated first, then the cache of station entries; either
// failing undoes the rest and leaves nothing allocated.
TEST_F(CpModule, StateAllocationFailureRemovesTheDevice) {
  for (int skip : {0, 1}) {
    SCOPED_TRACE(skip ? "station cache" : "state");
    cp_uspace_dev_reset();
    cp_uspace_log_clear();
    cp_uspace_fail_alloc(skip, 1);
    EXPECT_EQ(-ENOMEM, vemo_cp_load());
    EXPECT_EQ(nullptr, cp_data);
    EXPECT_STREQ("region+ cdev+ class+ device+ device- class- cdev- region- ",
                 cp_uspace_dev_trace());
    ASSERT_EQ(2, cp_uspace_log_count());
    EXPECT_EQ("Failed to allocate cp_data data.\n", Line(1));
    EXPECT_EQ(0, cp_uspace_alloc_live());
    EXPECT_EQ(0, cp_uspace_cache_live());
  }
}

}  // namespace
}  // namespace cptest
