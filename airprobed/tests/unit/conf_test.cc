// Start-up: command line, configuration reader, debug mask and the entry.
#include "test_util.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace {

// Start values in the order scan_interval, keep_data_time, monitor_interval, list_path, conf_file.
// Tests copy them before reading, so a key that is missing from the text must leave its value here
// unchanged.
const struct params kDefaults = {300, 300, 30, "/tmp/neighbor_ap_list", "/etc/airprobed.conf"};

// One configuration text and the four values expected after reading it over kDefaults. A field
// that the text does not set has to repeat its default. The name becomes the test's suffix, so it
// must be unique and made of letters, digits and underscores.
struct ConfCase {
  const char *name;
  std::string text;
  int scan_interval, keep_data_time, monitor_interval;
  std::string list_path;
};

class ConfFile : public ::testing::TestWithParam<ConfCase> {};

// Each case goes through a real file, so opening, size handling and line splitting are covered
// together with the parsing. The result is 1 even for the empty text: a readable file without
// settings is a success that keeps the defaults.
TEST_P(ConfFile, ReadsIntoParams) {
  const ConfCase &c = GetParam();
  ScratchDir dir;
  std::string path = dir.file("airprobed.conf");
  write_file(path, c.text);
  struct params p = kDefaults;
  EXPECT_EQ(read_conf_file(path.c_str(), &p), 1);
  EXPECT_EQ(p.scan_interval, c.scan_interval);
  EXPECT_EQ(p.keep_data_time, c.keep_data_time);
  EXPECT_EQ(p.monitor_interval, c.monitor_interval);
  EXPECT_EQ(std::string(p.list_path), c.list_path);
  // The text was read from the scratch path, yet conf_file keeps its start value: the reader takes
  // the path from its argument and does not store it.
  EXPECT_STREQ(p.conf_file, "/etc/airprobed.conf");
}

// Longer than one 512-character piece. After the 10 characters of "list_path " the first piece has
// room for 502 of these, and the other 98 begin the next piece, where they are read as a key.
const std::string kLongValue(600, 'a');

// The cases fix the small grammar: only spaces separate words, the second word is the value, and a
// word starting with '#' in key position makes the line a comment. Numbers are decimal and end at
// the first other character, so "12s" gives 12, "0x10" stops at the x and gives 0, and "abc" gives
// 0. No range is enforced, hence -5 is kept.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfFile,
    ::testing::Values(
        ConfCase{"empty", "", 300, 300, 30, "/tmp/neighbor_ap_list"},
        ConfCase{"all_keys",
                 "list_path /tmp/list\nscan_interval 60\nkeep_data_time 120\nmonitor_interval 5\n",
                 60, 120, 5, "/tmp/list"},
        ConfCase{"crlf", "scan_interval 61\r\nmonitor_interval 6\r\n", 61, 300, 6,
                 "/tmp/neighbor_ap_list"},
        ConfCase{"no_final_newline", "keep_data_time 9", 300, 9, 30, "/tmp/neighbor_ap_list"},
        ConfCase{"tab_is_part_of_key", "scan_interval\t60\n", 300, 300, 30,
                 "/tmp/neighbor_ap_list"},
        ConfCase{"tab_inside_value", "list_path /tmp/a\tb\n", 300, 300, 30, "/tmp/a\tb"},
        ConfCase{"words_after_value_ignored", "scan_interval 60 junk 70\n", 60, 300, 30,
                 "/tmp/neighbor_ap_list"},
        ConfCase{"not_a_number_is_zero", "scan_interval abc\n", 0, 300, 30,
                 "/tmp/neighbor_ap_list"},
        ConfCase{"hex_is_not_parsed", "scan_interval 0x10\n", 0, 300, 30, "/tmp/neighbor_ap_list"},
        ConfCase{"trailing_garbage", "scan_interval 12s\n", 12, 300, 30, "/tmp/neighbor_ap_list"},
        ConfCase{"negative_kept", "keep_data_time -5\n", 300, -5, 30, "/tmp/neighbor_ap_list"},
        ConfCase{"comment_after_spaces", "   # scan_interval 1\n#monitor_interval 2\n", 300, 300,
                 30, "/tmp/neighbor_ap_list"},
        ConfCase{"hash_word_after_value", "scan_interval 10 #20\n", 10, 300, 30,
                 "/tmp/neighbor_ap_list"},
        ConfCase{"hash_inside_value", "list_path /tmp/x#y\n", 300, 300, 30, "/tmp/x#y"},
        ConfCase{"leading_and_repeated_spaces", "   scan_interval     42   \n", 42, 300, 30,
                 "/tmp/neighbor_ap_list"},
        ConfCase{"case_sensitive", "Scan_interval 5\nLIST_PATH /x\n", 300, 300, 30,
                 "/tmp/neighbor_ap_list"},
        ConfCase{"last_value_wins", "scan_interval 1\nscan_interval 2\n", 2, 300, 30,
                 "/tmp/neighbor_ap_list"},
        // A known key without a value leaves the field as it was.
        ConfCase{"key_without_value", "scan_interval\nkeep_data_time   \nlist_path\n", 300, 300, 30,
                 "/tmp/neighbor_ap_list"},
        ConfCase{"blank_lines", "\n   \n\r\nmonitor_interval 7\n", 300, 300, 7,
                 "/tmp/neighbor_ap_list"},
        // 512 characters per read: the value is cut where the piece ends and
        // the rest of the line is a line of its own (an unknown key).
        ConfCase{"long_line_in_pieces", "list_path " + kLongValue + "\nscan_interval 3\n", 3, 300,
                 30, std::string(502, 'a')}),
    [](const auto &info) { return std::string(info.param.name); });

// With all of the low eight mask bits set, every key is echoed before it is looked up, so the
// unknown "foo" appears twice and the known keys are followed by their value. The final message
// names p.conf_file, not the path that was opened, which is why it shows /etc/airprobed.conf here.
TEST(ConfFileMessages, EchoUnknownKeysAndLoadedMessage) {
  ScratchDir dir;
  std::string path = dir.file("c.conf");
  write_file(path, "foo 1\nscan_interval 7\nlist_path /tmp/l\n");
  struct params p = kDefaults;
  debug_level = 0xff;
  StderrCapture cap;
  read_conf_file(path.c_str(), &p);
  // take_plain() gives the output without the line number in each prefix, so edits that move code
  // do not break the expected text.
  std::string out = cap.take_plain();
  debug_level = 0;
  EXPECT_EQ(out,
            "read_conf_file: item:\tfoo\n"
            "read_conf_file: Not support item:\tfoo\n"
            "read_conf_file: item:\tscan_interval\n"
            "read_conf_file: scan_interval:\t7\n\n"
            "read_conf_file: item:\tlist_path\n"
            "read_conf_file: list_path:\t/tmp/l\n\n"
            "read_conf_file: Loaded configuration file /etc/airprobed.conf of airprobed\n");
}

TEST(ConfFileMessages, MissingFileLeavesParamsAndReports) {
  struct params p = kDefaults;
  // 77 differs from the default 300, so a reader that reset the parameters on failure would be
  // noticed, not only one that changed them.
  p.scan_interval = 77;
  debug_level = 1;
  StderrCapture cap;
  EXPECT_EQ(read_conf_file("/nonexistent/airprobed.conf", &p), 0);
  std::string out = cap.take_plain();
  debug_level = 0;
  EXPECT_EQ(out, "read_conf_file: error: failed to open config file.\n");
  EXPECT_EQ(p.scan_interval, 77);
}

// Files that are no configuration text: each must be refused at once with
// the failure message, the parameters untouched. A watchdog ends the test
// binary if the reader blocks or reads without end.
void watchdog_fired(int) {
  // Standard output: standard error is being captured.
  static const char msg[] = "read_conf_file did not return within 5 s\n";
  // Only write() and _exit() are used because a signal handler may interrupt code that holds stdio
  // or allocator locks. The empty branch merely consumes the result; nothing more can be done when
  // the write fails.
  if (write(1, msg, sizeof msg - 1) < 0) {
  }
  // Ends the whole test binary with status 1, without running exit handlers or destructors.
  // Returning instead could resume the endless read.
  _exit(1);
}

// make is a plain function pointer, so the lambdas in the table cannot capture anything and get
// the scratch directory as an argument. An empty path means that the file could not be created,
// and the test stops there.
struct UnusableCase {
  const char *name;
  std::string (*make)(const ScratchDir &dir);  // returns the path
};

// Lines that would change scan_interval if they were read.
std::string conf_lines(size_t bytes) {
  // One line is 16 bytes long. For 40 bytes the loop adds two lines (32 bytes).
  std::string line = "scan_interval 1\n";
  std::string text;
  while (text.size() + line.size() <= bytes) text += line;
  // Fills up to the exact size with at most 15 '#' characters, 8 in the example of 40 bytes. They
  // start a new line and so form a comment, which leaves the value at 1.
  text.append(bytes - text.size(), '#');
  return text;
}

class UnusableConf : public ::testing::TestWithParam<UnusableCase> {};

// The handler has to be installed before alarm() is called, as the default action of SIGALRM would
// kill the binary without a message. The previous handler is put back afterwards for the tests
// that follow.
TEST_P(UnusableConf, RefusedWithoutBlockingDefaultsKept) {
  ScratchDir dir;
  std::string path = GetParam().make(dir);
  ASSERT_FALSE(path.empty());
  struct params p = kDefaults;
  p.scan_interval = 77;
  struct sigaction sa = {}, old = {};
  sa.sa_handler = watchdog_fired;
  sigaction(SIGALRM, &sa, &old);
  debug_level = DBG_ERR;
  StderrCapture cap;
  alarm(5);
  int rc = read_conf_file(path.c_str(), &p);
  // Cancelled straight after the call, so the 5 s cover the reader alone and a slow comparison
  // cannot set off the watchdog.
  alarm(0);
  std::string out = cap.take_plain();
  debug_level = 0;
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "read_conf_file: error: failed to open config file.\n");
  // The oversized file is full of valid "scan_interval 1" lines; 77 proves that none was applied
  // before the refusal.
  EXPECT_EQ(p.scan_interval, 77);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableConf,
    ::testing::Values(
        // No writer: opening it for reading blocks unless done without
        // blocking.
        UnusableCase{"fifo",
                     [](const ScratchDir &d) {
                       std::string f = d.file("fifo");
                       // A failed mkfifo() is turned into the empty path that the test body checks
                       // for.
                       return mkfifo(f.c_str(), 0600) == 0 ? f : std::string();
                     }},
        // Endless NUL lines.
        UnusableCase{"dev_zero", [](const ScratchDir &) { return std::string("/dev/zero"); }},
        // Opens, but every read fails (EISDIR).
        UnusableCase{"directory",
                     [](const ScratchDir &d) {
                       std::string f = d.file("dir");
                       return mkdir(f.c_str(), 0700) == 0 ? f : std::string();
                     }},
        UnusableCase{"one_byte_too_long",
                     [](const ScratchDir &d) {
                       std::string f = d.file("big.conf");
                       // The smallest size that is refused. FileOfTheLargestSizeIsRead covers the
                       // other side of the limit with one byte less.
                       write_file(f, conf_lines(AP_CONF_SIZE_MAX + 1));
                       return f;
                     }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ConfFileMessages, FileOfTheLargestSizeIsRead) {
  ScratchDir dir;
  std::string path = dir.file("full.conf");
  write_file(path, conf_lines(AP_CONF_SIZE_MAX));
  struct params p = kDefaults;
  EXPECT_EQ(read_conf_file(path.c_str(), &p), 1);
  // The value 1 instead of the default 300 shows that the text was parsed, not just accepted.
  EXPECT_EQ(p.scan_interval, 1);
}

// ---------------------------------------------------------------------------

struct ArgsCase {
  // One command line and its outcome. debug and path are compared only when rc is 0, so the
  // refused cases carry fillers there.
  const char *name;
  std::vector<std::string> args;  // after the program name
  int rc;
  unsigned long debug;
  std::string path;
};

class Args : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(Args, Parse) {
  const ArgsCase &c = GetParam();
  std::vector<std::string> store = {"airprobed"};
  store.insert(store.end(), c.args.begin(), c.args.end());
  std::vector<char *> argv;
  // The pointers lead into the strings of store, which must not grow or change from here on.
  // data() is used because argv needs writable characters.
  for (auto &s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  const char *path = nullptr;
  // No case expects 12345, so a successful parse that leaves debug unset fails: "path_only" wants
  // 0.
  unsigned long debug = 12345;
  StderrCapture cap;  // getopt's own complaints
  // The count leaves out the closing null pointer. All cases share one process, while getopt keeps
  // its position in globals, so parse_args must give the right result on repeated calls.
  int rc = parse_args(static_cast<int>(store.size()), argv.data(), &path, &debug);
  cap.take();
  EXPECT_EQ(rc, c.rc);
  if (rc == 0) {
    EXPECT_EQ(debug, c.debug);
    EXPECT_EQ(std::string(path), c.path);
  }
}

// The -d value follows the C prefixes: 0x1f is 31, 017 is 15 and 12 is 12. Options end at the
// first plain argument, so the -h after "c" does not ask for help, whereas the one before a path
// does. A path of 511 characters still fits with its NUL in 512 bytes.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Args,
    ::testing::Values(ArgsCase{"no_argument", {}, -1, 0, ""},
                      ArgsCase{"only_options", {"-d", "1"}, -1, 0, ""},
                      ArgsCase{"help_with_path", {"-h", "/etc/a.conf"}, -1, 0, ""},
                      ArgsCase{"unknown_option", {"-x", "/etc/a.conf"}, -1, 0, ""},
                      ArgsCase{"d_without_argument", {"-d"}, -1, 0, ""},
                      ArgsCase{"path_only", {"/etc/a.conf"}, 0, 0, "/etc/a.conf"},
                      ArgsCase{"hex", {"-d", "0x1f", "c"}, 0, 0x1f, "c"},
                      ArgsCase{"octal", {"-d", "017", "c"}, 0, 15, "c"},
                      ArgsCase{"decimal", {"-d", "12", "c"}, 0, 12, "c"},
                      ArgsCase{"attached", {"-d2", "c"}, 0, 2, "c"},
                      ArgsCase{"last_d_counts", {"-d", "1", "-d", "2", "c"}, 0, 2, "c"},
                      ArgsCase{"later_args_ignored", {"c", "-h", "-x", "more"}, 0, 0, "c"},
                      ArgsCase{"path_511", {std::string(511, 'p')}, 0, 0, std::string(511, 'p')},
                      // Does not fit conf_file: refused with the usage text.
                      ArgsCase{"path_512", {std::string(512, 'p')}, -1, 0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST(DebugPrint, MaskSelectsLevels) {
  struct Row {
    unsigned int mask;
    const char *expected;  // which of levels 0, 1, 2, 8, 10 print
  };
  // Level 0 prints under any mask, another level when it shares a bit with the mask. Level 10 is 8
  // + 2, so mask 2 or mask 8 alone lets it through, while mask 10 still hides level 1.
  const Row rows[] = {
      {0, "L0\n"},          {1, "L0\nL1\n"},           {2, "L0\nL2\nL10\n"},
      {8, "L0\nL8\nL10\n"}, {10, "L0\nL2\nL8\nL10\n"},  // no level 1 errors
      {256, "L0\n"},
  };
  for (const Row &r : rows) {
    debug_level = r.mask;
    StderrCapture cap;
    debug_print(0, "t", 1, "L0\n");
    debug_print(1, "t", 2, "L1\n");
    debug_print(2, "t", 3, "L2\n");
    debug_print(8, "t", 4, "L8\n");
    debug_print(10, "t", 5, "L10\n");
    std::string out = cap.take();
    // Removes the "t(1): " style prefix from each line and leaves the message texts to compare.
    std::string plain = std::regex_replace(out, std::regex(R"(t\(\d+\): )"), "");
    EXPECT_EQ(plain, r.expected) << "mask " << r.mask;
  }
  debug_level = 0;
}

TEST(DebugPrint, PrefixIsTagAndLine) {
  debug_level = 2;
  StderrCapture cap;
  debug_print(2, "send_action", 4242, "x=%d\n", 7);
  EXPECT_EQ(cap.take(), "send_action(4242): x=7\n");
  debug_level = 0;
}

TEST(DebugPrint, EveryTagNumberPrintsItsName) {
  struct Tag {
    unsigned int number;
    const char *name;
  };
  // AP_DEBUG_TAGS expands TAG_ROW once per tag, pairing its number with its name as text. A tag
  // added to that list is therefore tested without a change here.
  const Tag tags[] = {
#define TAG_ROW(name) {DTAG_##name, #name},
      AP_DEBUG_TAGS(TAG_ROW)
#undef TAG_ROW
  };
  for (const Tag &t : tags) {
    StderrCapture cap;
    debug_print_tag(0, t.number, 77, "x=%d\n", 3);
    EXPECT_EQ(cap.take(), std::string(t.name) + "(77): x=3\n");
  }
  // Through the macro: the name given, the level checked.
  debug_level = 0;
  StderrCapture cap;
  DPRINT(DBG_TRACE, recv_action, "off\n");
  DPRINT(0, recv_action, "on\n");
  EXPECT_EQ(cap.take_plain(), "recv_action: on\n");
}

TEST(DebugPrint, SetDebugLevelReportsAlways) {
  debug_level = 0;
  StderrCapture cap;
  set_debug_level(256);
  // The mask is printed with at least two hexadecimal digits: 256 gives 0x100, and 11 gives 0x0b
  // in the start-up test.
  EXPECT_EQ(cap.take_plain(), "set_debug_level: set debug to 0x100\n");
  EXPECT_EQ(debug_level, 256u);
  debug_level = 0;
}

// ---------------------------------------------------------------------------

int run_main(std::vector<std::string> args, std::string *err) {
  std::vector<std::string> store = {"airprobed"};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  StderrCapture cap;
  // The daemon's entry runs inside the test process, so globals such as debug_level outlive the
  // call and callers reset them.
  int rc = airprobed_main(static_cast<int>(store.size()), argv.data());
  *err = cap.take_plain();
  return rc;
}

const char kUsage[] =
    "Usage: airprobed <opt> <config>\n"
    "opt: -d       debug level 0x0 ~ 0xff\n"
    "     -h       help\n";

TEST(Main, UsageTextAndStatus1) {
  std::string err;
  EXPECT_EQ(run_main({}, &err), 1);
  EXPECT_EQ(err, kUsage);
  EXPECT_EQ(run_main({"-h", "/etc/airprobed.conf"}, &err), 1);
  EXPECT_EQ(err, kUsage);
  // 600 characters exceed the 511 that a path may have, so this ends like a missing argument.
  EXPECT_EQ(run_main({std::string(600, 'c')}, &err), 1);
  EXPECT_EQ(err, kUsage);
}

void *failing_calloc(size_t, size_t) {
  return nullptr;
}

// The timer record cannot be allocated, so each run stops right after the
// start-up steps; what it printed up to there shows the order of the steps
// and which levels the -d mask lets through.
TEST(Main, StartUpOrderAndCallocFailureStops) {
  struct Row {
    std::vector<std::string> debug_args;
    const char *expected;
  };
  // 0xb is 8 + 2 + 1. The lines about loading the configuration and initialising the loop need bit
  // 2, so mask 1 drops them and keeps the three errors. The failed load does not end the run; the
  // failed allocation does.
  const Row rows[] = {
      {{"-d", "0xb"},
       "set_debug_level: set debug to 0x0b\n"
       "main: Load configuration /nonexistent/airprobed.conf\n"
       "read_conf_file: error: failed to open config file.\n"
       "main: error: failed to get config\n"
       "main: Initializing uloop\n"
       "main: Calloc error occurred\n"},
      // Errors only.
      {{"-d", "1"},
       "set_debug_level: set debug to 0x01\n"
       "read_conf_file: error: failed to open config file.\n"
       "main: error: failed to get config\n"
       "main: Calloc error occurred\n"},
      // No level uses bit 8: only the report of the new mask.
      {{"-d", "256"}, "set_debug_level: set debug to 0x100\n"},
      // Mask 0, given or not: nothing at all, errors included.
      {{"-d", "0"}, ""},
      {{}, ""},
  };
  for (const Row &r : rows) {
    // The real allocator is put back right after the run, before any check, so that later tests
    // can allocate again.
    auto saved = ap_calloc;
    ap_calloc = failing_calloc;
    std::vector<std::string> args = r.debug_args;
    args.push_back("/nonexistent/airprobed.conf");
    std::string err;
    int rc = run_main(args, &err);
    ap_calloc = saved;
    debug_level = 0;
    // Checked for the silent rows too: the failure must reach the exit status even when the mask
    // hides its message.
    EXPECT_NE(rc, 0);
    // Index 1 is the mask text. Rows have either no debug arguments or two, so the empty check is
    // enough.
    EXPECT_EQ(err, r.expected) << (r.debug_args.empty() ? "no -d" : r.debug_args[1]);
  }
}

// A FIFO as the configuration file: start-up goes on with the defaults (it
// stops only at the failing allocation after the loop's initialisation).
TEST(Main, FifoAsConfigurationDoesNotStopStartUp) {
  ScratchDir dir;
  std::string fifo = dir.file("conf.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct sigaction sa = {}, old = {};
  sa.sa_handler = watchdog_fired;
  sigaction(SIGALRM, &sa, &old);
  auto saved = ap_calloc;
  ap_calloc = failing_calloc;
  std::string err;
  alarm(5);
  int rc = run_main({"-d", "3", fifo}, &err);
  alarm(0);
  ap_calloc = saved;
  debug_level = 0;
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(err,
            "set_debug_level: set debug to 0x03\n"
            "main: Load configuration " +
                fifo +
                "\n"
                "read_conf_file: error: failed to open config file.\n"
                "main: error: failed to get config\n"
                "main: Initializing uloop\n"
                "main: Calloc error occurred\n");
  // Reads the daemon's own global params, not a local copy, to show that the refused FIFO left the
  // default in use.
  EXPECT_EQ(params.scan_interval, 300);
}

TEST(Main, RunsUntilSigtermThenExitsZero) {
  ScratchDir dir;
  std::string conf = dir.file("a.conf");
  write_file(conf, "scan_interval 10\n");
  // The loop waits for its first timer (300 s); a SIGTERM ends it.
  pid_t sender = spawn_signal_sender(SIGTERM, 500);
  // Without a sender nothing would end the loop and run_main would not return, so the test stops
  // here.
  ASSERT_GT(sender, 0);
  std::string err;
  int rc = run_main({"-d", "2", conf}, &err);
  int st = 0;
  // Reaps the sender so that no zombie child stays behind in the test process.
  waitpid(sender, &st, 0);
  debug_level = 0;
  EXPECT_EQ(rc, 0);
  // Here the loaded message names the file from the command line, since start-up puts that path
  // into conf_file before reading.
  EXPECT_EQ(err,
            "set_debug_level: set debug to 0x02\n"
            "main: Load configuration " +
                conf +
                "\n"
                "read_conf_file: Loaded configuration file " +
                conf +
                " of airprobed\n"
                "main: Initializing uloop\n"
                "main: Start uloop\n");
  // The pointer must be null again once the loop has ended, so that a later run in this process
  // does not find a leftover from this one.
  EXPECT_EQ(scan_action_param, nullptr);
}

}  // namespace
