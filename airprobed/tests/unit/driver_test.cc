// Driver access: conversions, the scan-results reply walker and the radio
// switches read from uci.
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

TEST(Convert, FrequencyToChannel) {
  struct Row {
    unsigned int freq;
    int channel;
  };
  const Row rows[] = {
      {2412, 1},
      {2437, 6},
      {2472, 13},
      {2484, 14},
      {2483, 15},
      {5180, 36},
      {5825, 165},
      {4942, 5},
      {4945, 10},
      {4920, 184},
      {4940, 188},
      {4941, 2},
      {4989, 98},
      {4990, 198},
      {4999, 199},
      {2512, 15},
      {4900, 134},
      {5005, 1},
      {6280, 0},
      {65535, 75},  // low 8 bits;
                    // not an error
      {2407, -1},
      {2411, -1},
      {5000, -1},
      {5004, -1},  // channel errors
      {0, 0},
      {2406, 0},
      {2485, 0},
      {2511, 0},  // no band: channel 0
  };
  for (const Row &r : rows) EXPECT_EQ(freq_to_channel(r.freq), r.channel) << r.freq;
}

TEST(Convert, RssiToQuality) {
  const int rows[][2] = {{0, 0},   {4, 4},   {5, 5},   {6, 8},    {29, 82},
                         {30, 85}, {41, 93}, {42, 94}, {200, 94}, {255, 94}};
  for (const auto &r : rows) EXPECT_EQ(rssi_to_quality(static_cast<uint8_t>(r[0])), r[1]) << r[0];
}

TEST(Convert, OpmodeToMode) {
  const int rows[][2] = {{0, 1}, {1, 3}, {2, 2}, {3, 2}, {4, 1}, {255, 1}};
  for (const auto &r : rows) EXPECT_EQ(opmode_to_mode(static_cast<uint8_t>(r[0])), r[1]) << r[0];
}

TEST(Convert, Encryption) {
  EXPECT_EQ(derive_encryption(5, 0x0011), 5);
  EXPECT_EQ(derive_encryption(0, 0x0010), 20);
  EXPECT_EQ(derive_encryption(0, 0x0011), 20);
  EXPECT_EQ(derive_encryption(0, 0x0001), 1);
  EXPECT_EQ(derive_encryption(0, 0x0000), 0);
  debug_level = 2;
  StderrCapture cap;
  derive_encryption(0, 0x0010);
  derive_encryption(0, 0x0001);
  EXPECT_EQ(cap.take_plain(),
            "list_scan: encrypto is WEP and always open.\nlist_scan: encrypto is None.\n");
  debug_level = 0;
}

TEST(Convert, DetectTime) {
  EXPECT_EQ(compute_detect_time(1000, 2500), 998);
  EXPECT_EQ(compute_detect_time(1000, 999), 1000);
  EXPECT_EQ(compute_detect_time(1000, 1000999), 0);
  // Older than the uptime: clamped to 0, not wrapped into the future.
  EXPECT_EQ(compute_detect_time(1000, 1001000), 0);
  EXPECT_EQ(compute_detect_time(1000, 4294967295u), 0);
  EXPECT_EQ(compute_detect_time(4294967295u, 0), 4294967295LL);
}

TEST(Convert, SsidText) {
  struct Row {
    std::string raw;
    std::string text;
  };
  const std::string alpha = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ";
  std::string hex15(15, '\x01'), hex16(16, '\x01');
  const Row rows[] = {
      {"", ""},
      {"home", "home"},
      {"with space", "with space"},
      {alpha.substr(0, 32), alpha.substr(0, 32)},
      {alpha.substr(0, 33), alpha.substr(0, 32)},
      {alpha.substr(0, 34), alpha.substr(0, 30) + ".."},
      {alpha.substr(0, 40), alpha.substr(0, 30) + ".."},
      {std::string("\x01\x02", 2), "0x0102"},
      {"a\tb", "0x610962"},
      {"\x7f", "0x7f"},
      {std::string("\xff\x00", 2), "0xff00"},
      {hex15, "0x010101010101010101010101010101"},
      {hex16, "0x010101010101010101010101010..."},
      {std::string(40, '\x80'), "0x808080808080808080808080808..."},
  };
  for (const Row &r : rows) {
    char out[33];
    memset(out, 'Z', sizeof out);
    ssid_to_text(reinterpret_cast<const uint8_t *>(r.raw.data()),
                 static_cast<unsigned int>(r.raw.size()), out);
    EXPECT_EQ(std::string(out), r.text) << "length " << r.raw.size();
    EXPECT_LE(strlen(out), 32u);
  }
}

// ---------------------------------------------------------------------------
// Reply walker

struct Neighbour {
  uint8_t bssid[6] = {0x0e, 0x03, 0x7f, 0xab, 0xcd, 0xef};
  uint16_t freq = 2437;
  uint8_t rssi = 40;
  uint16_t bintval = 100;
  uint16_t capinfo = 0x0011;
  std::string ssid = "neighbour";
  uint8_t opmode = 1;
  int32_t phymode = 7;
  uint32_t age_ms = 2500;
  int32_t enc_code = 0;
  int entry_len = -1;  // -1: 88 + SSID rounded up to 4
};

template <typename T>
void put(std::vector<uint8_t> &b, size_t at, T v) {
  memcpy(b.data() + at, &v, sizeof v);
}

void append(std::vector<uint8_t> &b, const Neighbour &n) {
  size_t at = b.size();
  size_t len = (88 + n.ssid.size() + 3) / 4 * 4;
  b.resize(at + len, 0);
  put<uint16_t>(b, at + 0, static_cast<uint16_t>(n.entry_len >= 0 ? n.entry_len : len));
  put<uint16_t>(b, at + 2, n.freq);
  put<uint8_t>(b, at + 9, n.rssi);
  put<uint16_t>(b, at + 10, n.bintval);
  put<uint16_t>(b, at + 12, n.capinfo);
  memcpy(b.data() + at + 15, n.bssid, 6);
  put<uint8_t>(b, at + 66, static_cast<uint8_t>(n.ssid.size()));
  put<uint8_t>(b, at + 74, n.opmode);
  put<int32_t>(b, at + 76, n.phymode);
  put<uint32_t>(b, at + 80, n.age_ms);
  put<int32_t>(b, at + 84, n.enc_code);
  memcpy(b.data() + at + 88, n.ssid.data(), n.ssid.size());
}

class Walker : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ap_sysinfo;
    ap_sysinfo = fake_sysinfo;
    g_fake_uptime = 1000;
    records_.assign(RFSCAN_MAX_RECORDS, rfscan_inf{});
  }
  void TearDown() override {
    ap_sysinfo = saved_;
    debug_level = 0;
  }
  int walk(const std::vector<uint8_t> &reply, int radio = 1) {
    return walk_scan_reply(reply.data(), reply.size(), radio, records_.data());
  }
  int (*saved_)(struct sysinfo *);
  std::vector<rfscan_inf> records_;
};

TEST_F(Walker, ConvertsEveryField) {
  std::vector<uint8_t> reply;
  Neighbour a;
  append(reply, a);
  Neighbour b;
  b.bssid[5] = 0x01;
  b.freq = 5180;
  b.rssi = 0;
  b.bintval = 300;
  b.capinfo = 0x0001;
  b.ssid = "";
  b.opmode = 2;
  b.phymode = -3;
  b.age_ms = 0;
  b.enc_code = 9;
  append(reply, b);
  ASSERT_EQ(walk(reply, 2), 2);
  const rfscan_inf &r = records_[0];
  EXPECT_STREQ(r.mac, "0e:03:7f:ab:cd:ef");
  EXPECT_EQ(r.radio, 2);
  EXPECT_STREQ(r.ssid, "neighbour");
  EXPECT_EQ(r.channel, 6);
  EXPECT_EQ(r.mode, 3);
  EXPECT_EQ(r.signal_value, -55);
  EXPECT_EQ(r.quality, 93);
  EXPECT_EQ(r.quality_max, 94);
  EXPECT_EQ(r.encryption, 20);
  EXPECT_EQ(r.bcn_interval, 100);
  EXPECT_EQ(r.phy_mode, 7);
  EXPECT_EQ(r.detect_time, 998);
  EXPECT_EQ(r.last_bcn, 0);
  const rfscan_inf &s = records_[1];
  EXPECT_STREQ(s.mac, "0e:03:7f:ab:cd:01");
  EXPECT_STREQ(s.ssid, "");
  EXPECT_EQ(s.channel, 36);
  EXPECT_EQ(s.mode, 2);
  EXPECT_EQ(s.signal_value, -95);
  EXPECT_EQ(s.quality, 0);
  EXPECT_EQ(s.encryption, 9);
  EXPECT_EQ(s.bcn_interval, 300);  // the record keeps 16 bits
  EXPECT_EQ(s.phy_mode, -3);
  EXPECT_EQ(s.detect_time, 1000);
}

TEST_F(Walker, PerRecordTrace) {
  std::vector<uint8_t> reply;
  append(reply, Neighbour{});
  debug_level = 2;
  StderrCapture cap;
  ASSERT_EQ(walk(reply, 0), 1);
  EXPECT_EQ(cap.take_plain(),
            "list_scan: [0] mac = 0e:03:7f:ab:cd:ef\n"
            "list_scan: [0] radio = 0\n"
            "list_scan: [0] ssid = neighbour\n"
            "list_scan: [0] channel = 6\n"
            "list_scan: [0] mode = 3\n"
            "list_scan: [0] signal_value = -55\n"
            "list_scan: [0] quality_max = 94\n"
            "list_scan: [0] quality = 93\n"
            "list_scan: encrypto is WEP and always open.\n"
            "list_scan: [0] encryption = 20\n"
            "list_scan: [0] bcn interval = 100\n"
            "list_scan: [0] phy_mode = 7\n"
            "list_scan: [0] detect_time = 998\n");
}

TEST_F(Walker, ShortReplyIsAFailedFetch) {
  for (size_t len : {0u, 1u, 87u}) {
    std::vector<uint8_t> reply(len, 0);
    debug_level = 1;
    StderrCapture cap;
    EXPECT_EQ(walk(reply), -1) << len;
    EXPECT_EQ(cap.take_plain(), "list_scan: get scan results error.\n");
  }
}

TEST_F(Walker, EntryLengthZeroOrOversizedEndsAfterThatEntry) {
  for (int bad_len : {0, 4000}) {
    std::vector<uint8_t> reply;
    Neighbour first;
    first.entry_len = bad_len;
    append(reply, first);
    append(reply, Neighbour{});
    EXPECT_EQ(walk(reply), 1) << bad_len;
  }
  // entry_len equal to what remains is still fine: the walk stops because
  // fewer than 88 bytes are left.
  std::vector<uint8_t> reply;
  append(reply, Neighbour{});
  EXPECT_EQ(walk(reply), 1);
}

TEST_F(Walker, UnalignedEntriesAreRead) {
  std::vector<uint8_t> reply;
  Neighbour a;
  a.ssid = "odd";
  a.entry_len = 91;  // next entry starts at an odd offset
  append(reply, a);
  reply.resize(91);
  Neighbour b;
  b.bssid[0] = 0x42;
  append(reply, b);
  ASSERT_EQ(walk(reply), 2);
  EXPECT_STREQ(records_[1].mac, "42:03:7f:ab:cd:ef");
  EXPECT_EQ(records_[1].detect_time, 998);
}

TEST_F(Walker, SsidPastTheEndStopsTheWalk) {
  std::vector<uint8_t> reply;
  append(reply, Neighbour{});
  Neighbour b;
  b.ssid = "cut";
  append(reply, b);
  reply[reply.size() - 92 + 66] = 200;  // second entry claims a 200-byte SSID
  EXPECT_EQ(walk(reply), 1);

  std::vector<uint8_t> only;
  append(only, Neighbour{});
  only[66] = 255;
  EXPECT_EQ(walk(only), 0);
}

TEST_F(Walker, ChannelErrorDiscardsTheFetch) {
  std::vector<uint8_t> reply;
  append(reply, Neighbour{});
  Neighbour bad;
  bad.freq = 2410;
  append(reply, bad);
  debug_level = 1;
  StderrCapture cap;
  EXPECT_EQ(walk(reply), -1);
  EXPECT_EQ(cap.take_plain(), "list_scan: get Channel error.\n");
  // Nothing of the failed reply stays in the caller's area.
  const rfscan_inf zero{};
  for (size_t i = 0; i < 3; i++)
    EXPECT_EQ(memcmp(&records_[i], &zero, sizeof zero), 0) << "record " << i;
}

TEST_F(Walker, StopsAtTwoThousandRecords) {
  // Entries 4 bytes apart overlap; a full-size reply then holds far more
  // than 2000 of them, and the walk must stop at the array's end.
  std::vector<uint8_t> reply(SCAN_REPLY_MAX, 0);
  for (size_t at = 0; at + 4 <= reply.size(); at += 4) {
    put<uint16_t>(reply, at, 4);
    put<uint16_t>(reply, at + 2, 2412);
  }
  std::vector<rfscan_inf> exact(RFSCAN_MAX_RECORDS);
  EXPECT_EQ(walk_scan_reply(reply.data(), reply.size(), 0, exact.data()), RFSCAN_MAX_RECORDS);
  EXPECT_EQ(exact[RFSCAN_MAX_RECORDS - 1].channel, 1);
}

int g_sysinfo_calls = 0;
int flaky_sysinfo(struct sysinfo *si) {
  // Succeeds on the second call only.
  if (++g_sysinfo_calls != 2) return -1;
  memset(si, 0, sizeof *si);
  si->uptime = 500;
  return 0;
}

TEST_F(Walker, UptimeFailureUsesLastGoodValueOfTheFetch) {
  std::vector<uint8_t> reply;
  for (int i = 0; i < 3; i++) {
    Neighbour n;
    n.age_ms = 0;
    append(reply, n);
  }
  g_sysinfo_calls = 0;
  ap_sysinfo = flaky_sysinfo;
  debug_level = 2;
  StderrCapture cap;
  ASSERT_EQ(walk(reply), 3);
  std::string out = cap.take_plain();
  EXPECT_EQ(records_[0].detect_time, 0);    // none read yet
  EXPECT_EQ(records_[1].detect_time, 500);  // read
  EXPECT_EQ(records_[2].detect_time, 500);  // failed: last good value
  size_t count = 0;
  for (size_t p = 0; (p = out.find("Getting system uptime error\n", p)) != std::string::npos; p++)
    count++;
  EXPECT_EQ(count, 2u);
}

// ---------------------------------------------------------------------------
// Radio switches through a uci stand-in on PATH

class UciSwitches : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string script = dir_.file("uci");
    write_file(script,
               "#!/bin/sh\n"
               "[ \"$1\" = show ] || exit 1\n"
               "cat '" +
                   dir_.path() +
                   "'/\"$2\" 2>/dev/null && exit 0\n"
                   "echo 'uci: Entry not found' >&2\nexit 1\n");
    chmod(script.c_str(), 0755);
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir_.path() + ":" + old_path_).c_str(), 1);
    // A run ended earlier in this process leaves the flag set; queries are
    // made only while the loop runs.
    uloop_cancelled = false;
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    ap_uci_time_limit_ms = UCI_TIME_LIMIT_MS;
  }
  void radio(int n, const std::string &text) {
    write_file(dir_.file(("wireless.wifi" + std::to_string(n)).c_str()), text);
  }
  ScratchDir dir_;
  std::string old_path_;
};

TEST_F(UciSwitches, DisabledAndStatusDecideEachRadio) {
  radio(0,
        "wireless.wifi0=wifi-device\nwireless.wifi0.disabled='0'\n"
        "wireless.wifi0.rfscan_status='1'\n");
  radio(1,
        "wireless.wifi1=wifi-device\nwireless.wifi1.disabled='1'\n"
        "wireless.wifi1.rfscan_status='1'\n");
  radio(2,
        "wireless.wifi2=wifi-device\nwireless.wifi2.disabled='0'\n"
        "wireless.wifi2.rfscan_status='2'\n");
  int flags[3] = {7, 7, 7};
  debug_level = 2;
  StderrCapture cap;
  EXPECT_EQ(api_get_scan_inf(flags), 0);
  std::string out = cap.take_plain();
  debug_level = 0;
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(flags[2], 0);
  EXPECT_EQ(out,
            "api_get_scan_inf: Entering...\n"
            "api_get_scan_inf: cmd :uci show wireless.wifi0\n"
            "api_get_scan_inf: wifi:0 disabled:0 rfscan_status:1\n"
            "api_get_scan_inf: cmd :uci show wireless.wifi1\n"
            "api_get_scan_inf: wifi:1 disabled:1 rfscan_status:1\n"
            "api_get_scan_inf: cmd :uci show wireless.wifi2\n"
            "api_get_scan_inf: wifi:2 disabled:0 rfscan_status:2\n"
            "api_get_scan_inf: End\n");
}

TEST_F(UciSwitches, ValuesCarryOverBetweenRadios) {
  // wifi0: no disabled line (0 at start) and status 1; wifi1: no section at
  // all, so radio 0's flag is written again; wifi2: only disabled, the
  // status carries over from wifi0.
  radio(0, "wireless.wifi0=wifi-device\nwireless.wifi0.rfscan_status='1'\n");
  radio(2, "wireless.wifi2=wifi-device\nwireless.wifi2.disabled='0'\n");
  int flags[3] = {0, 7, 0};
  StderrCapture cap;  // the stand-in's "Entry not found"
  EXPECT_EQ(api_get_scan_inf(flags), 0);
  cap.take();
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 7);
  EXPECT_EQ(flags[2], 1);
}

TEST_F(UciSwitches, LooseMatchesAndForeignRadioNumbers) {
  // An option whose name contains "disabled" sets only the radio number;
  // a radio number outside 0..2 sets no flag.
  radio(0, "wireless.wifi0.rfscan_status='1'\nwireless.wifi0.hw_disabled='1'\n");
  radio(1, "wireless.wifi5.disabled='0'\nwireless.wifi5.rfscan_status='1'\n");
  radio(2, "wireless.wifi2.rfscan_status='1'\nwireless.wifi2.disabled='1'\n");
  int flags[3] = {0, 7, 1};
  StderrCapture cap;
  EXPECT_EQ(api_get_scan_inf(flags), 0);
  cap.take();
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 7);
  EXPECT_EQ(flags[2], 0);
}

// The process is gone, or only a zombie waiting for its (new) parent.
bool process_ended(pid_t pid) {
  for (int i = 0; i < 200; i++) {
    if (kill(pid, 0) != 0) return true;
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z')
      return true;
    usleep(10000);
  }
  return false;
}

// A uci that misbehaves: it never ends its output, never exits, exits
// only long after its answer, or answers more than a radio section can
// hold. The query fails within the time limit, the child (and what its
// shell started) is killed, and the flags keep their values.
struct BadUci {
  const char *name;
  const char *body;     // after "echo $$ > PIDFILE"
  const char *message;  // the level-1 report, after "api_get_scan_inf: "
};

class UciMisbehaves : public UciSwitches, public ::testing::WithParamInterface<BadUci> {};

TEST_P(UciMisbehaves, QueryFailsInTimeAndTheChildIsGone) {
  std::string pidfile = dir_.file("uci.pid");
  std::string script = dir_.file("uci");
  write_file(script, "#!/bin/sh\necho $$ > '" + pidfile + "'\n" + GetParam().body);
  chmod(script.c_str(), 0755);
  ap_uci_time_limit_ms = 400;
  int flags[3] = {1, 0, 1};
  debug_level = 1;
  StderrCapture cap;
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  EXPECT_EQ(api_get_scan_inf(flags), -1);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  std::string out = cap.take_plain();
  debug_level = 0;
  double took = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
  EXPECT_LT(took, 3.0);
  EXPECT_EQ(out, std::string("api_get_scan_inf: ") + GetParam().message);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(flags[2], 1);
  pid_t pid = static_cast<pid_t>(atoi(read_file(pidfile).c_str()));
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(process_ended(pid)) << "uci process " << pid << " still there";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UciMisbehaves,
    ::testing::Values(
        BadUci{"PrintsForever", "exec yes \"wireless.wifi0.rfscan_status='1'\"\n",
               "uci answer longer than 4095 bytes, uci killed\n"},
        BadUci{"TooLongThenExits",
               "i=0; while [ $i -lt 300 ]; do echo \"wireless.wifi0.option$i='0'\"; "
               "i=$((i+1)); done\n",
               "uci answer longer than 4095 bytes, uci killed\n"},
        BadUci{"Sleeps", "exec sleep 30\n", "uci did not finish within 400 ms, killed\n"},
        BadUci{"AnswersThenStaysOpen", "echo \"wireless.wifi0.rfscan_status='1'\"\nexec sleep 30\n",
               "uci did not finish within 400 ms, killed\n"},
        BadUci{"ClosesOutputThenStays",
               "echo \"wireless.wifi0.rfscan_status='1'\"\nexec sleep 30 >/dev/null\n",
               "uci did not finish within 400 ms, killed\n"}),
    [](const ::testing::TestParamInfo<BadUci> &i) { return std::string(i.param.name); });

// SIGTERM ends the daemon's loop also while it waits for a uci that does
// not answer: the wait stops at once, long before the time limit, and the
// child is killed.
struct SleepingUciRun {
  int result = 0;
  int flags[3] = {0, 0, 0};
};
SleepingUciRun g_sleeping_run;
void query_cb(uloop_timeout *) {
  g_sleeping_run.result = api_get_scan_inf(g_sleeping_run.flags);
}

TEST_F(UciSwitches, SigtermEndsTheWaitForUci) {
  std::string pidfile = dir_.file("uci.pid");
  std::string script = dir_.file("uci");
  write_file(script, "#!/bin/sh\necho $$ > '" + pidfile + "'\nexec sleep 30\n");
  chmod(script.c_str(), 0755);
  ap_uci_time_limit_ms = 20000;
  ASSERT_EQ(uloop_init(), 0);
  uloop_timeout t{};
  t.cb = query_cb;
  uloop_timeout_set(&t, 0);
  pid_t sender = spawn_signal_sender(SIGTERM, 500);
  ASSERT_GT(sender, 0);
  debug_level = 1;
  StderrCapture cap;
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  int rc = uloop_run();
  clock_gettime(CLOCK_MONOTONIC, &t1);
  std::string out = cap.take_plain();
  debug_level = 0;
  uloop_done();
  int st = 0;
  waitpid(sender, &st, 0);
  EXPECT_EQ(rc, SIGTERM);
  EXPECT_EQ(g_sleeping_run.result, -1);
  EXPECT_EQ(out, "api_get_scan_inf: stopping: uci not waited for\n");
  double took = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
  EXPECT_LT(took, 10.0);
  pid_t pid = static_cast<pid_t>(atoi(read_file(pidfile).c_str()));
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(process_ended(pid)) << "uci process " << pid << " still there";
}

TEST_F(UciSwitches, LongLinesAreReadInPiecesOf511Characters) {
  // A 600-character option value: its second piece is a line of its own,
  // which here looks like a rfscan_status line.
  std::string filler(511 - strlen("wireless.wifi0.x='"), 'a');
  radio(0, "wireless.wifi0.x='" + filler + "wireless.wifi0.rfscan_status='1'\n");
  radio(1, "");
  radio(2, "");
  int flags[3] = {0, 0, 0};
  EXPECT_EQ(api_get_scan_inf(flags), 0);
  EXPECT_EQ(flags[0], 1);
}

}  // namespace
