// The command line: each message on its stream and the exit status, for the
// cases that end before the driver is asked anything, and the configuration
// an accepted command line leaves.
#include <getopt.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "wavetally.h"

namespace {

// Runs the program's command line inside the test process and compares its output and exit status
// with fixed texts. The refusal and help cases go through run(), which builds an argument vector,
// resets the parser's globals and calls wavetally_main under capture(). Later tests call
// wavetally_parse_args or wavetally_config_populate directly, so that they can read the
// configuration left behind. The getopt variables and mesh_stats_enabled are shared by the whole
// process, so a parse that did not reset optind would carry on from where the last scan stopped.
Captured run(std::vector<std::string> args) {
  // The name goes in before any pointer is taken: an insert can move the strings, and short ones
  // may keep their characters inside the string object, so earlier pointers would dangle.
  args.insert(args.begin(), "wavetally");
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  optind = 0;  // glibc: start a new scan
  opterr = 1;
  mesh_stats_enabled = 0;
  // argc leaves out the closing null pointer. argv only points into args, which therefore has to
  // live until the call returns.
  return capture([&] { return wavetally_main(static_cast<int>(args.size()), argv.data()); });
}

// These two are matched against the start and end of the usage text; what lies between them is
// covered only by the length and the lines that UsageTextIsExact looks for.
const std::string kUsageHead = "\nwavetally v0.1: Display Access Point Statistics.\n";
const std::string kUsageTail = "-R or --recursive\n    Recursive display\n-M Mesh stats\n";

bool starts_with(const std::string &s, const std::string &p) {
  // compare() cuts the range off at the end of s, so an s shorter than p simply compares unequal
  // and needs no size test.
  return s.compare(0, p.size(), p) == 0;
}
bool ends_with(const std::string &s, const std::string &p) {
  // The size test must come first: for an s shorter than p the unsigned subtraction would wrap,
  // and compare() would throw std::out_of_range.
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// One refused command line. With usage set, err is the whole of standard error; without it, err is
// only the beginning and standard output must stay empty.
struct Refusal {
  std::vector<std::string> args;
  std::string err;  // standard error before any parser diagnostic
  bool usage;       // usage text on standard output
};

TEST(CommandLine, RefusalsPrintTheirMessageOnStandardErrorAndExit255) {
  const Refusal cases[] = {
      {{"-a", "-v"}, "wavetally: Error - Multiple statistics level arguments detected.\n", true},
      {{"-r", "-s"}, "wavetally: Error - Multiple statistics level arguments detected.\n", true},
      {{"-a", "-r"}, "wavetally: Error - Multiple statistics level argumentsdetected.\n", true},
      {{"-i", "ath0", "-i", "ath1"},
       "wavetally: Error - Multiple interface name arguments detected.\n",
       true},
      {{"-m", "02:00:00:00:00:01", "--stamacaddr", "02:00:00:00:00:02"},
       "wavetally: Error - Multiple STA MAC address arguments detected.\n",
       true},
      {{"-r"}, "wavetally: Error - Radio Interface name not configured.\n", true},
      {{"-r", "-i", "ath0"}, "wavetally: Error - Radio Interface name invalid.\n", true},
      {{"-r", "-i", "wifi0a"}, "wavetally: Error - Radio Interface name invalid.\n", true},
      {{"-v"}, "wavetally: Error - VAP Interface name not configured.\n", true},
      {{"-v", "-i", "no-such-if0"}, "wavetally: Error - VAP Interface name invalid.\n", true},
      {{"-s"}, "wavetally: Error - STA MAC address not configured.\n", true},
      {{"-s", "-m", "00:11:22:33:44:5G"}, "wavetally: Error - STA MAC address not valid.\n", true},
      // 16 characters: the copy into the 16-byte buffer fails, no usage text.
      {{"-i", "abcdefghijklmnop"}, "wavetally: Error - main(): ", false},
      {{"-m", "02:00:00:00:00:011"}, "wavetally: Error - main(): ", false},
  };
  for (const auto &c : cases) {
    Captured r = run(c.args);
    std::string where = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(r.result, 255) << where;
    EXPECT_TRUE(starts_with(r.err, c.err)) << where << ": " << r.err;
    if (c.usage) {
      EXPECT_EQ(r.err, c.err) << where;
      EXPECT_TRUE(starts_with(r.out, kUsageHead) && ends_with(r.out, kUsageTail)) << where;
    } else {
      EXPECT_EQ(r.out, "") << where;
    }
  }
}

TEST(CommandLine, CopyFailuresNameTheirText) {
  // A 16-character name needs 17 bytes with its NUL, one more than the buffer has. The end of the
  // message is what tells this failure from the MAC address one, as both start alike.
  EXPECT_TRUE(ends_with(run({"-i", "abcdefghijklmnop"}).err, " Error creating ifname \n"));
  EXPECT_TRUE(ends_with(run({"-m", "02:00:00:00:00:011"}).err, " Error copying macaddr \n"));
  // 15 and 17 characters fit.
  EXPECT_EQ(run({"-r", "-i", "abcdefghijklmno"}).err,
            "wavetally: Error - Radio Interface name invalid.\n");
  // The copy of this address succeeds, and the run goes on to the radio level's own check, which
  // stops it for the missing interface name.
  EXPECT_EQ(run({"-r", "-m", "02:00:00:00:00:1"}).err,
            "wavetally: Error - Radio Interface name not configured.\n");
}

TEST(CommandLine, HelpPrintsUsageAndExitsZeroAfterEarlierOptions) {
  for (const char *h : {"-h", "-?", "--help"}) {
    // The second -a would be refused as a duplicate with status 255, so status 0 shows that the
    // scan ends at the help option.
    Captured r = run({"-R", h, "-a", "-a"});
    EXPECT_EQ(r.result, 0) << h;
    // opterr is 1 here, so getopt would complain about an option it does not know; the empty
    // standard error shows that -? is accepted as an option of its own.
    EXPECT_EQ(r.err, "") << h;
    EXPECT_TRUE(starts_with(r.out, kUsageHead) && ends_with(r.out, kUsageTail)) << h;
  }
  // A duplicate before -h is still reported first.
  Captured dup = run({"-a", "-s", "-h"});
  EXPECT_EQ(dup.result, 255);
  EXPECT_EQ(dup.err, "wavetally: Error - Multiple statistics level arguments detected.\n");
}

TEST(CommandLine, UnknownOptionAndMissingArgumentShowUsageWithStatusZero) {
  // The first element spells out its type because a bare braced list has none from which the loop
  // could deduce it.
  for (std::vector<std::string> a : {std::vector<std::string>{"-x"}, {"-i"}, {"--bogus"}}) {
    Captured r = run(a);
    EXPECT_EQ(r.result, 0) << a[0];
    EXPECT_NE(r.err, "") << a[0];  // the parser's own diagnostic
    EXPECT_TRUE(starts_with(r.out, kUsageHead)) << a[0];
  }
}

TEST(CommandLine, UsageTextIsExact) {
  Captured r = capture([] {
    wavetally_usage();
    return 0;
  });
  // The length catches an edit anywhere in the text that adds or removes characters; the searches
  // below compare only two of its lines.
  EXPECT_EQ(r.out.size(), 1177u);
  EXPECT_NE(r.out.find("\nwavetally [Level] [[-i interface_name] | [-m STA_MAC_Address]] [-R]  \n"),
            std::string::npos);
  EXPECT_NE(r.out.find("-m xx:xx:xx:xx:xx:xx or --stamacaddr xx:xx:xx:xx:xx:xx\n"),
            std::string::npos);
}

TEST(CommandLine, AcceptedLinesLeaveTheirConfiguration) {
  // The expected configuration for one accepted line. Levels are 1 for access point, 2 for radio
  // and 4 for station; recursive is 1 for yes and 2 for no. An empty mac means six zero bytes.
  struct Case {
    std::vector<std::string> args;
    int level;
    int recursive;
    const char *ifname;
    uint8_t mac[6];
  };
  // The empty line gives the defaults, level 1 and not recursive. In the last case -R is accepted
  // but recursive still ends as 2, because the station level does not recurse.
  const Case cases[] = {
      {{}, 1, 2, "", {}},
      {{"-R", "-M"}, 1, 1, "", {}},
      {{"-r", "-R", "--ifname=wifi3"}, 2, 1, "wifi3", {}},
      {{"--stalevel", "-m", "0a:1b:2c:3d:4e:5F", "-R"},
       4,
       2,
       "",
       {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "wavetally");
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    optind = 0;
    // cfg is handed over without an initializer, so the parse itself has to set each field
    // compared below, even when the line has no options.
    wavetally_config cfg;
    int status = -1;
    Captured r = capture([&] {
      return wavetally_parse_args(static_cast<int>(args.size()), argv.data(), &cfg, &status);
    });
    const std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(r.result, 1) << what;
    EXPECT_EQ(r.err, "") << what;
    EXPECT_EQ(cfg.level, c.level) << what;
    EXPECT_EQ(cfg.recursive, c.recursive) << what;
    EXPECT_STREQ(cfg.ifname, c.ifname) << what;
    EXPECT_EQ(memcmp(cfg.stamacaddr, c.mac, 6), 0) << what;
  }
  // A line that ends the program says with which status.
  std::vector<std::string> args = {"wavetally", "-s"};
  std::vector<char *> argv = {args[0].data(), args[1].data(), nullptr};
  optind = 0;
  wavetally_config cfg;
  // The parse returns 1 to go on and 0 to stop. Starting from -1 shows that the 255 was stored by
  // the call.
  int status = -1;
  Captured r = capture([&] { return wavetally_parse_args(2, argv.data(), &cfg, &status); });
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(status, 255);
  EXPECT_EQ(r.err, "wavetally: Error - STA MAC address not configured.\n");
}

TEST(Config, PopulateWarnsOnStandardOutputAndKeepsTheResult) {
  wavetally_config cfg = {};
  wavetally_config_init(&cfg);
  Captured ap =
      capture([&] { return wavetally_config_populate(&cfg, 1, 0, "wifi0", "02:00:00:00:00:01"); });
  EXPECT_EQ(ap.result, 0);
  EXPECT_EQ(ap.out,
            "wavetally: Warning - Ignoring Interface Name input for AP Level.\n"
            "wavetally: Warning - Ignoring STA MAC address input for AP Level.\n");
  // The request 0 is stored as 2, the value for not recursive, while the request 1 in the next
  // call is stored as 1.
  EXPECT_EQ(cfg.recursive, 2);

  Captured radio =
      capture([&] { return wavetally_config_populate(&cfg, 2, 1, "wifi12", "02:00:00:00:00:01"); });
  EXPECT_EQ(radio.result, 0);
  EXPECT_STREQ(cfg.ifname, "wifi12");
  EXPECT_EQ(cfg.recursive, 1);
  EXPECT_EQ(radio.out, "wavetally: Warning - Ignoring STA MAC address input for Radio Level.\n");

  // Station level: the interface name and a recursive request are each
  // ignored with a warning of their own, the interface one first; the run is
  // never recursive.
  struct StaCase {
    const char *ifname;
    int recursive;
    const char *out;
  };
  const char *kIfWarn = "wavetally: Warning - Ignoring Interface name input for STA Level.\n";
  const char *kRecWarn =
      "wavetally: Warning - Ignoring recursive display configuration for STA level.\n";
  const std::string both = std::string(kIfWarn) + kRecWarn;
  // The last entry borrows the characters of both, so that string must outlive the table.
  const StaCase sta_cases[] = {
      {"", 0, ""}, {"ath0", 0, kIfWarn}, {"", 1, kRecWarn}, {"ath0", 1, both.c_str()}};
  for (const StaCase &c : sta_cases) {
    wavetally_config_init(&cfg);
    Captured sta = capture([&] {
      return wavetally_config_populate(&cfg, 4, c.recursive, c.ifname, "0A:1b:2c:3d:4e:5f");
    });
    EXPECT_EQ(sta.result, 0) << c.ifname << " " << c.recursive;
    EXPECT_EQ(sta.out, c.out) << c.ifname << " " << c.recursive;
    EXPECT_EQ(cfg.recursive, 2);
    const uint8_t mac[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    EXPECT_EQ(memcmp(cfg.stamacaddr, mac, 6), 0);
  }

  // Level 0 keeps the stored level; an unknown one is refused.
  Captured keep =
      capture([&] { return wavetally_config_populate(&cfg, 0, 0, "", "0a:0:0:0:0:1"); });
  EXPECT_EQ(keep.result, 0);
  EXPECT_EQ(cfg.level, 4);
  Captured bad = capture([&] { return wavetally_config_populate(&cfg, 5, 0, "", ""); });
  // A refusal here is a negative return value with its message on standard error, unlike the
  // warnings above, which go to standard output and leave the result 0.
  EXPECT_EQ(bad.result, -22);
  EXPECT_EQ(bad.err, "wavetally: Error - Unknown statistics level.\n");
}

}  // namespace
