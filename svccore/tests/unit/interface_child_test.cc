// The functions that run outside commands, against stand-in programs put
// first on PATH: interfaceGetVapTR181StatsByName with a stand-in statistics
// tool printing crafted VAP blocks, and interfaceGetDefaultGateway with
// stand-in routing commands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "apfw_read.h"
#include "svccore.h"

namespace {

std::string readFile(const std::string &path) {
  std::string s;
  return read_file(path, &s) ? s : "<absent>";
}

// Single-quoted for the shell.
std::string shQuoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A private directory of stand-in programs that becomes the whole PATH
// while the test runs. The stand-ins use shell built-ins only.
class StandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/svccore-standin.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const char *p = getenv("PATH");
    oldPath_ = p ? p : "";
    setenv("PATH", dir_.c_str(), 1);
    // A program that must never run: a shell reading a name would start it.
    program("b", "printf ran > " + shQuoted(dir_ + "/ran-b") + "\n");
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    std::string cmd = "rm -rf " + shQuoted(dir_);
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

  void program(const std::string &name, const std::string &body) {
    std::string path = dir_ + "/" + name;
    FILE *fp = fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    fprintf(fp, "#!/bin/sh\n%s", body.c_str());
    fclose(fp);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }

  // A stand-in that records its arguments, prints `out` and exits with
  // `status`.
  void standIn(const std::string &name, const std::string &out, int status = 0) {
    program(name, "printf '[%s]' \"$@\" > " + shQuoted(dir_ + "/args-" + name) + "\nprintf '%s' " +
                      shQuoted(out) + "\nexit " + std::to_string(status) + "\n");
  }
  std::string args(const std::string &name) { return readFile(dir_ + "/args-" + name); }
  bool ran(const std::string &name) { return args(name) != "<absent>"; }
  bool ranB() { return readFile(dir_ + "/ran-b") != "<absent>"; }

  std::string dir_;
  std::string oldPath_;
};

// Runs f with standard error going to a file; returns what was written.
template <typename F>
std::string stderrOf(F f) {
  fflush(stderr);
  char tmpl[] = "/tmp/svccore-stderr.XXXXXX";
  int fd = mkstemp(tmpl);
  int saved = dup(2);
  dup2(fd, 2);
  f();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(fd);
  std::string s = readFile(tmpl);
  unlink(tmpl);
  return s;
}

constexpr uint32_t kMark = 0xA5A5A5A5u;
constexpr int kRecordWords = 40;

std::string line(const char *label, const std::string &value) {
  char buf[256];
  snprintf(buf, sizeof buf, "%-*s = %s\n", 31, label, value.c_str());
  return buf;
}

// The VAP block with the given values for the value lines 0 to 7 and the
// four transmit per-AC lines (9 to 12).
std::string block(const std::vector<std::string> &v) {
  const char *labels[] = {"Tx Data Packets",     "Tx Data Bytes",         "Tx Offer Data Packets",
                          "Tx Offer Data Bytes", "Tx Data Payload Bytes", "Rx Data Packets",
                          "Rx Data Bytes",       "Rx Data Payload Bytes"};
  const char *acs[] = {" Best effort", " Background", " Video", " Voice"};
  std::string s = "VAP Level Stats: ath0 (under radio wifi0)\n";
  for (int i = 0; i < 8; ++i) s += line(labels[i], v[i]);
  s += "Tx Data Packets per AC:\n";
  for (int i = 0; i < 4; ++i) s += line(acs[i], v[8 + i]);
  s += "Rx Data Packets per AC:\n";
  for (const char *ac : acs) s += line(ac, "77");
  s += line("Tx Unicast Data Packets", "88");
  s += line("Average Tx Rate (kbps)", "<NO STA>");
  return s;
}

struct Record {
  Record() {
    for (uint32_t &w : words) w = kMark;
  }
  uint32_t words[kRecordWords];
  // Words 20..28 as written, and whether every other word stayed.
  std::vector<uint32_t> written() const { return {words + 20, words + 29}; }
  bool restUntouched() const {
    for (int i = 0; i < kRecordWords; ++i)
      if ((i < 20 || i > 28) && words[i] != kMark) return false;
    return true;
  }
};

TEST_F(StandIns, VapFiguresFromTheBlock) {
  standIn("wavetally",
          block({"1", "2", "3", "4", "5", "6", "7000", "8000", "91", "102", "113", "124"}));
  Record r;
  ASSERT_EQ(interfaceGetVapTR181StatsByName("ath0", r.words), 0);
  EXPECT_EQ(args("wavetally"), "[-v][-i][ath0]");
  // 20, 22: Rx Data Payload Bytes; 21, 23: Best effort; 24: Rx Data Bytes;
  // 25, 28: the per-AC headings; 26: Background; 27: Video.
  EXPECT_EQ(r.written(), (std::vector<uint32_t>{8000, 91, 8000, 91, 7000, 0, 102, 113, 0}));
  EXPECT_TRUE(r.restUntouched());
}

TEST_F(StandIns, VapOddOutputs) {
  struct {
    const char *what;
    std::string out;
    int status;
    std::vector<uint32_t> written;
  } cases[] = {
      {"no station",
       block({"1", "2", "3", "4", "5", "6", "<NO STA>", "<NO STA>", "<NO STA>", "1", "2", "3"}),
       0,
       {0, 0, 0, 0, 0, 0, 1, 2, 0}},
      {"numbers too long for their field",
       block({"1", "2", "3", "4", "5", "6", "12345678901234", "4294967296", "9999999999", "1", "2",
              "3"}),
       0,
       {429496729, 999999999, 429496729, 999999999, 123456789, 0, 1, 2, 0}},
      {"missing lines",
       "VAP Level Stats: ath0 (under radio wifi0)\n" + line("Tx Data Packets", "5"),
       0,
       {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no output", "", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"non-zero exit after a block",
       block({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}),
       3,
       {8, 9, 8, 9, 7, 0, 10, 11, 0}},
      {"non-zero exit without output", "", 255, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    standIn("wavetally", c.out, c.status);
    Record r;
    EXPECT_EQ(interfaceGetVapTR181StatsByName("ath01", r.words), 0) << c.what;
    EXPECT_EQ(r.written(), c.written) << c.what;
    EXPECT_TRUE(r.restUntouched()) << c.what;
  }
}

TEST_F(StandIns, VapNamesAreOneArgumentWord) {
  standIn("wavetally", block({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
  // Each name would start the program b if a shell read it.
  for (const char *name :
       {"$(id)", "$(b)", "`b`", "a;b", "a|b", "a b", "a&&b", "-h", "*", "'\"\\"}) {
    Record r;
    EXPECT_EQ(interfaceGetVapTR181StatsByName(name, r.words), 0) << name;
    EXPECT_EQ(args("wavetally"), std::string("[-v][-i][") + name + "]");
    EXPECT_EQ(r.words[20], 8u) << name;
  }
  EXPECT_FALSE(ranB());
}

TEST_F(StandIns, VapRefusesLongNamesWithoutStarting) {
  standIn("wavetally", block({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
  for (const char *name : {"ath012", "ath0;touch x", "$(b)xx"}) {
    Record r;
    std::string err =
        stderrOf([&] { EXPECT_EQ(interfaceGetVapTR181StatsByName(name, r.words), -1); });
    EXPECT_EQ(err.rfind("wavetally error: ", 0), 0u) << err;
    EXPECT_TRUE(r.restUntouched());
    EXPECT_EQ(r.words[20], kMark) << "record written for " << name;
  }
  EXPECT_FALSE(ran("wavetally"));
  EXPECT_FALSE(ranB());
  EXPECT_EQ(access((dir_ + "/x").c_str(), F_OK), -1);
  EXPECT_EQ(access("x", F_OK), -1);
}

TEST_F(StandIns, VapWithoutTheTool) {
  Record r;
  std::string err =
      stderrOf([&] { EXPECT_EQ(interfaceGetVapTR181StatsByName("ath0", r.words), -1); });
  EXPECT_EQ(err.rfind("wavetally error: ", 0), 0u) << err;
  EXPECT_EQ(r.words[20], kMark);
  EXPECT_EQ(interfaceGetVapTR181StatsByName(nullptr, r.words), -1);
  EXPECT_EQ(interfaceGetVapTR181StatsByName("", r.words), -1);
  EXPECT_EQ(interfaceGetVapTR181StatsByName("ath0", nullptr), -1);
}

TEST_F(StandIns, GatewayFromIpRoute) {
  standIn("ip", "default via 192.168.1.1 dev eth0 proto static\n192.168.1.0/24 dev eth0\n");
  standIn("route", "default 10.9.9.9 x\n");
  char gw[INTERFACE_GATEWAY_BYTES];
  ASSERT_EQ(interfaceGetDefaultGateway(gw), 0);
  EXPECT_STREQ(gw, "192.168.1.1");
  EXPECT_EQ(args("ip"), "[route]");
  EXPECT_FALSE(ran("route"));
}

TEST_F(StandIns, GatewayFallsBackToRoute) {
  standIn("route", "default dev ppp0 scope link\n");
  char gw[INTERFACE_GATEWAY_BYTES];
  ASSERT_EQ(interfaceGetDefaultGateway(gw), 0);
  EXPECT_STREQ(gw, "ppp0");
  EXPECT_EQ(args("route"), "[]");
}

TEST_F(StandIns, GatewayResults) {
  struct {
    const char *what, *out;
    int status, result;
    const char *gateway;
  } cases[] = {
      {"no default route", "192.168.1.0/24 dev eth0 proto kernel scope link\n", 0, 0, ""},
      {"no output, failed command", "", 1, 0, ""},
      {"gateway too long", "default via 1234567890.1234567890 dev eth0\n", 0, -1, "kept"},
  };
  for (const auto &c : cases) {
    standIn("ip", c.out, c.status);
    char gw[INTERFACE_GATEWAY_BYTES] = "kept";
    EXPECT_EQ(interfaceGetDefaultGateway(gw), c.result) << c.what;
    EXPECT_STREQ(gw, c.gateway) << c.what;
  }
  EXPECT_EQ(interfaceGetDefaultGateway(nullptr), -1);
}

TEST_F(StandIns, GatewayWithoutEitherCommand) {
  char gw[INTERFACE_GATEWAY_BYTES] = "kept";
  EXPECT_EQ(interfaceGetDefaultGateway(gw), -1);
  EXPECT_STREQ(gw, "kept");
}

}  // namespace
