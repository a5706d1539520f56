// Scan scheduler driven through its two callbacks with a fake operations
// table: for each situation, the next callback, its delay and the state.
#include "test_util.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

struct Fake {
  int flags[3] = {1, 1, 1};
  int inf_result = 0;
  int set_result = 1;
  std::deque<int> fetch_results;  // records per fetch; empty: 1
  std::vector<std::string> calls;
} g_fake;

int fake_set_scan(int radio) {
  g_fake.calls.push_back("set" + std::to_string(radio));
  return g_fake.set_result;
}

int fake_get_scan_result(int radio, rfscan_inf *records) {
  g_fake.calls.push_back("get" + std::to_string(radio));
  int n = 1;
  if (!g_fake.fetch_results.empty()) {
    n = g_fake.fetch_results.front();
    g_fake.fetch_results.pop_front();
  }
  for (int i = 0; i < n; i++) {
    char mac[18];
    snprintf(mac, sizeof mac, "02:00:00:00:0%d:%02x", radio & 7, i & 0xff);
    records[i] = make_record(mac, radio, 1000);
  }
  return n;
}

int fake_get_scan_inf(int *flags) {
  g_fake.calls.push_back("inf");
  if (g_fake.inf_result < 0) return g_fake.inf_result;
  for (int i = 0; i < 3; i++) flags[i] = g_fake.flags[i];
  return 0;
}

const rfscan_ops kFakeOps = {fake_set_scan, fake_get_scan_result, fake_get_scan_inf};

class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = Fake{};
    saved_ops_ = rfscan_ops_handler;
    rfscan_ops_handler = &kFakeOps;
    for (int i = 0; i < 3; i++) {
      saved_flags_[i] = ap_flag_files[i];
      flag_paths_[i] = dir_.file(("flag" + std::to_string(i)).c_str());
      ap_flag_files[i] = flag_paths_[i].c_str();
    }
    saved_tmp_ = ap_tmp_list_path;
    tmp_path_ = dir_.file("tmp_list");
    ap_tmp_list_path = tmp_path_.c_str();
    saved_sysinfo_ = ap_sysinfo;
    ap_sysinfo = fake_sysinfo;
    g_fake_uptime = 1000;
    list_path_ = dir_.file("list");
    p_ = {300, 300, 30, "", "/etc/airprobed.conf"};
    snprintf(p_.list_path, sizeof p_.list_path, "%s", list_path_.c_str());
    ctx_ = {};
    ctx_.params = &p_;
    scan_index = 0;
    recv_retries = 0;
    for (int &f : scan_flag) f = 0;
    free_table();
    uloop_init();
  }
  void TearDown() override {
    uloop_timeout_cancel(&ctx_.timer);
    uloop_done();
    free_table();
    rfscan_ops_handler = saved_ops_;
    for (int i = 0; i < 3; i++) ap_flag_files[i] = saved_flags_[i];
    ap_tmp_list_path = saved_tmp_;
    ap_sysinfo = saved_sysinfo_;
    debug_level = 0;
  }
  // Runs whichever callback the timer holds.
  std::string fire() {
    debug_level = 10;
    StderrCapture cap;
    ctx_.timer.cb(&ctx_.timer);
    debug_level = 0;
    return cap.take_plain();
  }
  void expect_next(uloop_timeout_handler cb, int delay_ms) {
    EXPECT_TRUE(ctx_.timer.pending);
    EXPECT_EQ(ctx_.timer.cb, cb) << (cb == send_action ? "expected send_action"
                                                       : "expected recv_action");
    int64_t left = uloop_timeout_remaining64(&ctx_.timer);
    EXPECT_LE(left, delay_ms);
    EXPECT_GE(left, delay_ms - 200);
  }
  void start_with(uloop_timeout_handler cb) { ctx_.timer.cb = cb; }
  bool published() const { return access(list_path_.c_str(), F_OK) == 0; }

  ScratchDir dir_;
  std::string flag_paths_[3], tmp_path_, list_path_;
  const char *saved_flags_[3];
  const char *saved_tmp_;
  const rfscan_ops *saved_ops_;
  int (*saved_sysinfo_)(struct sysinfo *);
  struct params p_;
  scan_action_ctx ctx_;
};

// The record area is zero whenever a fetch starts, whatever the fetches
// before it returned (many records, few, a failure).
std::deque<int> g_zero_fetches;
bool g_area_was_zero = true;
int zero_checking_get_scan_result(int radio, rfscan_inf *records) {
  static const rfscan_inf zero{};
  for (int i = 0; i < RFSCAN_MAX_RECORDS; i++)
    if (memcmp(&records[i], &zero, sizeof zero) != 0) g_area_was_zero = false;
  int n = g_zero_fetches.front();
  g_zero_fetches.pop_front();
  for (int i = 0; i < n; i++) {
    char mac[18];
    snprintf(mac, sizeof mac, "02:00:00:01:%02x:%02x", (i >> 8) & 0xff, i & 0xff);
    records[i] = make_record(mac, radio, 1000);
  }
  return n;
}

TEST_F(Scheduler, RecordAreaIsZeroAtEveryFetch) {
  const rfscan_ops ops = {fake_set_scan, zero_checking_get_scan_result, fake_get_scan_inf};
  rfscan_ops_handler = &ops;
  g_zero_fetches = {RFSCAN_MAX_RECORDS, 3, 0, 40, 1, 1};
  while (!g_zero_fetches.empty()) {
    start_with(recv_action);
    fire();
  }
  EXPECT_TRUE(g_area_was_zero);
  EXPECT_EQ(information_nums, RFSCAN_MAX_RECORDS);
}

TEST_F(Scheduler, NoRadioDeletesListAndWaitsMonitorInterval) {
  g_fake.flags[0] = g_fake.flags[1] = g_fake.flags[2] = 0;
  write_file(list_path_, "old\n");
  scan_index = 1;
  start_with(send_action);
  std::string out = fire();
  expect_next(send_action, 30000);
  EXPECT_FALSE(published());
  EXPECT_EQ(scan_index, 1);
  EXPECT_EQ(out,
            "send_action: There is no need to scan, and set next monitor action, After 30.000 "
            "seconds\n");
  // A missing list file is no error: same outcome again.
  fire();
  expect_next(send_action, 30000);
}

TEST_F(Scheduler, RemainingRadiosNeedNoScanEndsTheCycle) {
  g_fake.flags[1] = g_fake.flags[2] = 0;
  scan_index = 1;
  start_with(send_action);
  std::string out = fire();
  expect_next(send_action, 300000);
  EXPECT_EQ(scan_index, 0);
  EXPECT_TRUE(published());
  EXPECT_NE(out.find("send_action: No need to scan radio1\nsend_action: No need to scan radio2\n"),
            std::string::npos);
  EXPECT_NE(out.find("send_action: Next routine send action, After 300.000 seconds\n"),
            std::string::npos);
  EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"inf"}));
}

TEST_F(Scheduler, FlagFileAbandonsTheCycle) {
  // Radio 0 was fetched before the flag file appeared: its entry stays.
  start_with(recv_action);
  fire();
  ASSERT_EQ(information_nums, 1);
  for (int which = 0; which < 3; which++) {
    write_file(flag_paths_[which], "");
    g_fake.calls.clear();
    scan_index = 1;
    start_with(send_action);
    std::string out = fire();
    expect_next(send_action, 300000);
    EXPECT_EQ(scan_index, 0);
    EXPECT_FALSE(published());
    EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"inf"}));
    EXPECT_EQ(out,
              "send_action: Need to scan interface ath1:1\n"
              "send_action: Ignore scan action at this time and restart scan action after 300.000 "
              "seconds\n");
    unlink(flag_paths_[which].c_str());
  }
  EXPECT_EQ(information_nums, 1);
  ASSERT_NE(rfscan_infs, nullptr);
  EXPECT_STREQ(rfscan_infs->mac, "02:00:00:00:00:00");
}

TEST_F(Scheduler, TriggerThenFetchAfter4500) {
  g_fake.flags[0] = 0;
  start_with(send_action);
  std::string out = fire();
  expect_next(recv_action, 4500);
  EXPECT_EQ(scan_index, 1);
  EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"inf", "set1"}));
  EXPECT_EQ(out,
            "send_action: No need to scan radio0\n"
            "send_action: Need to scan interface ath1:1\n"
            "send_action: Set radio1 scan successfully\n"
            "send_action: Next Recv Action, After 4.500 seconds\n");
}

TEST_F(Scheduler, TriggerFailureRetriesAfter3500) {
  g_fake.set_result = 0;
  start_with(send_action);
  std::string out = fire();
  expect_next(send_action, 3500);
  EXPECT_EQ(out,
            "send_action: Need to scan interface ath0:1\n"
            "send_action: Try Send Action again, After 3.500 seconds\n");
  // Without limit, re-reading the switches each time.
  for (int i = 0; i < 10; i++) fire();
  expect_next(send_action, 3500);
  EXPECT_EQ(g_fake.calls.size(), 22u);
}

TEST_F(Scheduler, SwitchQueryFailureGoesOnWithKnownFlags) {
  g_fake.inf_result = -1;
  scan_flag[2] = 1;
  start_with(send_action);
  debug_level = 1;
  StderrCapture cap;
  ctx_.timer.cb(&ctx_.timer);
  EXPECT_EQ(cap.take_plain(), "send_action: Can NOT get scan interface\n");
  expect_next(recv_action, 4500);
  EXPECT_EQ(scan_index, 2);
}

TEST_F(Scheduler, SuccessfulFetchOnRadio0Or1MovesOnAtOnce) {
  for (int radio = 0; radio < 2; radio++) {
    scan_index = radio;
    start_with(recv_action);
    std::string out = fire();
    expect_next(send_action, 0);
    EXPECT_EQ(scan_index, radio + 1);
    EXPECT_NE(out.find("recv_action: Next radio send action, After 0.000 seconds\n"),
              std::string::npos);
    EXPECT_FALSE(published());
  }
  EXPECT_EQ(information_nums, 2);
}

TEST_F(Scheduler, SuccessfulFetchOnRadio2PublishesAndWaitsScanInterval) {
  scan_index = 2;
  p_.scan_interval = 0;  // cycles follow each other without a wait
  start_with(recv_action);
  std::string out = fire();
  expect_next(send_action, 0);
  EXPECT_EQ(scan_index, 0);
  EXPECT_TRUE(published());
  EXPECT_EQ(read_file(list_path_),
            "2\t02:00:00:00:02:00\t3\t6\t-50\t94\t94\t1\tnet\t1000\t100\t7\n");
  EXPECT_NE(out.find("recv_action: list_path:\t" + list_path_ +
                     "\nrecv_action: scan_interval:\t0\nrecv_action: keep_data_time:\t300\n"
                     "recv_action: scan_index: 2\n"),
            std::string::npos);
  EXPECT_NE(out.find("recv_action: Next routine send action, After 0.000 seconds\n"),
            std::string::npos);
}

TEST_F(Scheduler, FailedFetchRetriesFiveTimesThenGivesUp) {
  // Six failures in a row from a cleared counter: five retries 4.5 s apart
  // counting 1..5, then radio 0 is given up and radio 1 follows at once.
  g_fake.fetch_results = {0, 0, 0, 0, 0, 0};
  start_with(recv_action);
  for (int i = 1; i <= 5; i++) {
    std::string out = fire();
    expect_next(recv_action, 4500);
    EXPECT_EQ(recv_retries, i);
    EXPECT_NE(out.find("recv_action: Next retry recv(" + std::to_string(i) +
                       " times) action, After 4.500 seconds\n"),
              std::string::npos);
  }
  std::string out = fire();
  expect_next(send_action, 0);
  EXPECT_EQ(recv_retries, 0);
  EXPECT_EQ(scan_index, 1);
  EXPECT_NE(out.find("recv_action: Next radio send action, After 0.000 seconds\n"),
            std::string::npos);
  EXPECT_EQ(information_nums, 0);
  EXPECT_FALSE(published());
  // The scan is not triggered again between the fetches.
  EXPECT_EQ(g_fake.calls, std::vector<std::string>(6, "get0"));
}

TEST_F(Scheduler, GivingUpOnRadio2PublishesAndWaitsAMinute) {
  scan_index = 2;
  recv_retries = 5;
  g_fake.fetch_results = {-1};
  start_with(recv_action);
  std::string out = fire();
  expect_next(send_action, 60000);
  EXPECT_EQ(scan_index, 0);
  EXPECT_EQ(recv_retries, 0);
  EXPECT_TRUE(published());
  EXPECT_NE(out.find("recv_action: Next routine send action, After 60.000 seconds\n"),
            std::string::npos);
}

TEST_F(Scheduler, RetryCounterCarriesOverASuccess) {
  // Radio 0 needs two retries; radio 1 then gets only three more.
  g_fake.fetch_results = {0, 0, 1, 0, 0, 0, 0};
  start_with(recv_action);
  fire();
  fire();
  fire();  // success on radio 0
  EXPECT_EQ(scan_index, 1);
  EXPECT_EQ(recv_retries, 2);
  start_with(recv_action);
  for (int i = 3; i <= 5; i++) {
    fire();
    expect_next(recv_action, 4500);
    EXPECT_EQ(recv_retries, i);
  }
  fire();
  expect_next(send_action, 0);
  EXPECT_EQ(scan_index, 2);
  EXPECT_EQ(recv_retries, 0);
}

TEST_F(Scheduler, LargeIntervalsDoNotOverflowTheDelay) {
  p_.scan_interval = 3000000;  // 3e9 ms does not fit an int
  p_.monitor_interval = -5;
  scan_index = 2;
  start_with(recv_action);
  fire();
  EXPECT_GT(uloop_timeout_remaining64(&ctx_.timer), 2000000000);
  g_fake.flags[0] = g_fake.flags[1] = g_fake.flags[2] = 0;
  start_with(send_action);
  fire();
  expect_next(send_action, 0);
}

TEST_F(Scheduler, FullCycleThroughTheEventLoop) {
  // Radio 1 off: trigger 0, fetch, skip 1, trigger 2, fetch, publish, wait.
  g_fake.flags[1] = 0;
  g_fake.fetch_results = {2, 1};
  start_with(send_action);
  fire();  // send radio 0
  fire();  // recv radio 0
  fire();  // send: skip radio 1, trigger radio 2
  expect_next(recv_action, 4500);
  fire();  // recv radio 2, end of cycle
  expect_next(send_action, 300000);
  EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"inf", "set0", "get0", "inf", "set2", "get2"}));
  EXPECT_EQ(read_file(list_path_),
            "0\t02:00:00:00:00:00\t3\t6\t-50\t94\t94\t1\tnet\t1000\t100\t7\n"
            "0\t02:00:00:00:00:01\t3\t6\t-50\t94\t94\t1\tnet\t1000\t100\t7\n"
            "2\t02:00:00:00:02:00\t3\t6\t-50\t94\t94\t1\tnet\t1000\t100\t7\n");
}

}  // namespace
