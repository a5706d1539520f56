// The readers behind the interface statistics functions, fed with fixture
// texts: "/proc/net/dev", "/proc/net/wireless", routing command output, the
// VAP block of the statistics tool, and the switch driver's counter words.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "interface/interface_internal.h"

namespace {

// A read-only stream over a text.
struct Text {
  // Copying s into data lets a caller pass a temporary, as the tests do with joined strings. The
  // stream reads this copy in place, so data must not be changed or destroyed while fp is open.
  explicit Text(const std::string &s) : data(s) {
    fp = fmemopen(data.empty() ? nullptr : &data[0], data.size(), "r");
    // fmemopen may refuse a size of zero, so an empty text falls back to a stream that is at its
    // end from the first read. The "empty file" and "no output" cases rely on this.
    if (!fp) fp = fopen("/dev/null", "r");
  }
  // The destructor body runs before the members are destroyed, so the stream is closed while the
  // memory it reads still exists.
  ~Text() { fclose(fp); }
  std::string data;
  FILE *fp;
};

// Three literals but two lines of text: the second has no newline and joins the third. The count
// matters because the reader skips exactly two heading lines; a third would be read as data, and
// with one the first data line would be lost.
const char kDevHead[] =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
    "drop fifo colls carrier compressed\n";

// Gives a record in which a field nobody wrote can be told from one set to zero: an untouched
// 64-bit field reads 0xA5A5A5A5A5A5A5A5 and a 32-bit one 0xA5A5A5A5.
interface_stats marked() {
  interface_stats s;
  memset(&s, 0xA5, sizeof s);
  return s;
}

TEST(NetDevReader, CountersOfTheNamedLine) {
  Text t(std::string(kDevHead) +
         "    lo:     999      9    0    0    0     0          0         0      999      9    0 "
         "   0    0     0       0          0\n"
         "  eth0: 100 2 0 0 0 0 0 0 200 3 0 0 0 0 0 0\n");
  interface_stats s = marked();
  ASSERT_EQ(interfaceStatsFromDevFile(t.fp, "eth0", &s), 0);
  EXPECT_EQ(s.rx_bytes, 100u);
  EXPECT_EQ(s.rx_packets, 2u);
  EXPECT_EQ(s.tx_bytes, 200u);
  EXPECT_EQ(s.tx_packets, 3u);
  // This is the sixteenth and last column. Zero instead of 0xA5A5A5A5 shows that the reader went
  // to the end of the line and stored it.
  EXPECT_EQ(s.tx_compressed, 0u);
}

TEST(NetDevReader, EveryColumnInOrder) {
  // No space follows the colon here, so the name must be split off at the colon and not at a
  // blank. The first two counters exceed 2^32 and would lose their upper bits in a 32-bit
  // conversion. Most other counters equal their column number, so a swapped pair of fields shows
  // up.
  Text t(std::string(kDevHead) +
         "ath0:4294967296123 5000000000 3 4 5 6 7 8 99999999999 10 11 12 13 14 15 16\n");
  interface_stats s = marked();
  ASSERT_EQ(interfaceStatsFromDevFile(t.fp, "ath0", &s), 0);
  EXPECT_EQ(s.rx_bytes, 4294967296123ull);
  EXPECT_EQ(s.rx_packets, 5000000000ull);
  // Both arrays list the fields in the order of the file's columns, not of the struct: rx[0] is
  // column 3 and rx[5] column 8, tx[0] is column 11 and tx[5] column 16. Columns 1, 2, 9 and 10
  // are the bytes and packets, checked on their own.
  const uint32_t rx[] = {s.rx_errs,  s.rx_drop,       s.rx_fifo,
                         s.rx_frame, s.rx_compressed, s.rx_multicast};
  const uint32_t tx[] = {s.tx_errs,  s.tx_drop,    s.tx_fifo,
                         s.tx_colls, s.tx_carrier, s.tx_compressed};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(rx[i], static_cast<uint32_t>(3 + i)) << "receive column " << i;
    EXPECT_EQ(tx[i], static_cast<uint32_t>(11 + i)) << "transmit column " << i;
  }
  EXPECT_EQ(s.tx_bytes, 99999999999ull);
  EXPECT_EQ(s.tx_packets, 10u);
}

// An interface that is not found is no error: the result is 0 and the record stays as it was, so a
// caller who needs zeros must clear it first. A line for the right name that cannot be parsed
// gives -1. In the two-line case the second line, "eth0: 2", is too short and would give -1 if it
// were read, so the 0 also shows that reading ends at the first match.
TEST(NetDevReader, LinesThatDoNotCount) {
  struct {
    const char *what, *body;
    int result;
    uint64_t rx_bytes;  // 0xA5A5... = untouched
  } cases[] = {
      {"alias line with two colons", "eth0:1: 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7\n", 0,
       0xA5A5A5A5A5A5A5A5ull},
      {"name not listed", "eth1: 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7\n", 0, 0xA5A5A5A5A5A5A5A5ull},
      {"no colon", "eth0 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7\n", 0, 0xA5A5A5A5A5A5A5A5ull},
      {"prefix of a longer name", "eth00: 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7 7\n", 0,
       0xA5A5A5A5A5A5A5A5ull},
      {"first matching line wins", "eth0: 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\neth0: 2\n", 0, 1},
      {"too few counters", "eth0: 1 2 3\n", -1, 0xA5A5A5A5A5A5A5A5ull},
      {"not a number", "eth0: 1 2 x 4 5 6 7 8 9 10 11 12 13 14 15 16\n", -1, 0xA5A5A5A5A5A5A5A5ull},
      {"empty file", "", 0, 0xA5A5A5A5A5A5A5A5ull},
  };
  for (const auto &c : cases) {
    Text t(std::string(kDevHead) + c.body);
    interface_stats s = marked();
    EXPECT_EQ(interfaceStatsFromDevFile(t.fp, "eth0", &s), c.result) << c.what;
    EXPECT_EQ(s.rx_bytes, c.rx_bytes) << c.what;
    // A bad line must change nothing, even where its first counters are valid: "eth0: 1 2 3"
    // leaves rx_bytes at the pattern and not at 1. Checking the last field as well covers both
    // ends of the columns.
    if (c.result < 0) {
      EXPECT_EQ(s.tx_compressed, 0xA5A5A5A5u) << c.what;
    }
  }
}

TEST(NetDevReader, HeadingLinesAreNeverRead) {
  // The two first lines are skipped whatever they hold.
  Text t("eth0: 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\neth0: 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2\n");
  interface_stats s = marked();
  EXPECT_EQ(interfaceStatsFromDevFile(t.fp, "eth0", &s), 0);
  EXPECT_EQ(s.rx_bytes, 0xA5A5A5A5A5A5A5A5ull);
}

TEST(NetDevReader, OverlongLineIsOneLine) {
  // The tail of a line longer than the reader takes is not read as a line
  // of its own.
  std::string pad(2000, ' ');
  // If the rest of the long line were taken as a new line, its "eth0:" would match first and
  // rx_bytes would be 9. The expected 5 comes from the real line after it.
  Text t(std::string(kDevHead) + "x:" + pad + "eth0: 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9 9\n" +
         "eth0: 5 0 0 0 0 0 0 0 6 0 0 0 0 0 0 0\n");
  interface_stats s = marked();
  ASSERT_EQ(interfaceStatsFromDevFile(t.fp, "eth0", &s), 0);
  EXPECT_EQ(s.rx_bytes, 5u);
}

const char kWirelessHead[] =
    "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
    " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n";

// The level is the third field after the colon, behind status and link quality. It needs a minus
// sign and at least one digit, and reading stops after four digits, so -12345 gives -1234. Unlike
// the counter reader, this one goes on after a match: with ath0 at -40 and later at -70 the result
// is -70. The value -1 stands for no usable level.
TEST(WirelessReader, LevelForms) {
  struct {
    const char *what, *body;
    int level;
  } cases[] = {
      {"level with a point", "  ath0: 0000   41.  -40.  -95.  0 0 0 0 0 0\n", -40},
      {"three digits", "  ath0: 0000   41.  -100.  -95.  0 0 0 0 0 0\n", -100},
      {"no point", "  ath0: 0000   41.  -54  -95  0 0 0 0 0 0\n", -54},
      {"at most four digits read", "  ath0: 0000   41.  -12345.  -95.\n", -1234},
      {"last matching line counts",
       "  ath0: 0000 41. -40. -95.\n  ath1: 0000 41. -60. -95.\n  ath0: 0000 41. -70. -95.\n", -70},
      {"not listed", "  ath1: 0000   41.  -40.  -95.\n", -1},
      {"alias line", "  ath0:1: 0000   41.  -40.  -95.\n", -1},
      {"no sign", "  ath0: 0000   41.  40.  -95.\n", -1},
      {"sign only", "  ath0: 0000   41.  -.  -95.\n", -1},
      {"not digits", "  ath0: 0000   41.  -4x.  -95.\n", -1},
      {"missing level column", "  ath0: 0000   41.\n", -1},
      {"empty file", "", -1},
  };
  for (const auto &c : cases) {
    Text t(std::string(kWirelessHead) + c.body);
    EXPECT_EQ(interfaceSignalFromWirelessFile(t.fp, "ath0"), c.level) << c.what;
  }
}

// The gateway is the third word of a line starting with "default", whatever the second word is, so
// a device route yields the device name. A later line that holds "default" elsewhere empties a
// gateway already found, while a later line without the word leaves it alone.
TEST(RouteReader, GatewayOfTheDefaultLine) {
  struct {
    const char *what, *output;
    int result;
    const char *gateway;
  } cases[] = {
      {"via gateway",
       "default via 192.168.1.1 dev eth0\n192.168.1.0/24 dev eth0 proto kernel scope link\n", 0,
       "192.168.1.1"},
      {"device route", "default dev ppp0 scope link\n", 0, "ppp0"},
      {"third word ends the line", "default dev ppp0\n", 0, "ppp0"},
      {"third word ends the output", "default via 10.0.0.1", 0, "10.0.0.1"},
      {"no default route", "192.168.1.0/24 dev eth0 proto kernel scope link\n", 0, ""},
      {"no output", "", 0, ""},
      {"later default line replaces an earlier",
       "default via 192.168.1.1 dev eth0\ndefault via 192.168.9.9 dev eth1\n", 0, "192.168.9.9"},
      {"later line with default elsewhere",
       "default via 192.168.1.1 dev eth0\n10.0.0.0/8 dev default0\n", 0, ""},
      // words are split at single spaces: the column layout of "route"
      // has runs of spaces, so its third word is empty
      {"route column layout", "default         192.168.1.1     0.0.0.0         UG\n", 0, ""},
      {"nineteen characters fit", "default via 123456789.123456789 dev eth0\n", 0,
       "123456789.123456789"},
      {"twenty characters do not", "default via 123456789.1234567890 dev eth0\n", -1, "unchanged"},
  };
  for (const auto &c : cases) {
    Text t(c.output);
    // Nineteen characters and the terminator take twenty bytes, the longest text the cases accept.
    // The four spare bytes lie past the size the reader works with and start as zero, so a text
    // missing its terminator there would still end inside buf.
    char buf[INTERFACE_GATEWAY_BYTES + 4];
    memset(buf, 0, sizeof buf);
    // The preset text separates two outcomes: without a default route the reader returns 0 and
    // empties the buffer, while an overlong gateway returns -1 and leaves "unchanged" in place.
    strcpy(buf, "unchanged");
    EXPECT_EQ(interfaceGatewayFromRouteOutput(t.fp, buf), c.result) << c.what;
    EXPECT_STREQ(buf, c.gateway) << c.what;
  }
}

// A VAP block as the statistics tool prints it: label padded to 31
// characters, " = ", the value.
std::string valueLine(const char *label, const std::string &value) {
  char buf[256];
  // The star takes the column width from the argument 31. "Rx Data Bytes" has 13 characters and
  // gets 18 blanks before " = "; a label longer than 31 would not be cut but would push the value
  // to the right.
  snprintf(buf, sizeof buf, "%-*s = %s\n", 31, label, value.c_str());
  return buf;
}

// The first eight values go to the totals and the next four to the transmit per-AC lines. Fewer
// values leave lines out instead of printing zeros, which moves all later lines up;
// ShortOrMissingOutput depends on that.
std::string vapBlock(const std::vector<std::string> &values) {
  static const char *const labels[] = {
      "Tx Data Packets",       "Tx Data Bytes",   "Tx Offer Data Packets", "Tx Offer Data Bytes",
      "Tx Data Payload Bytes", "Rx Data Packets", "Rx Data Bytes",         "Rx Data Payload Bytes"};
  std::string s = "VAP Level Stats: ath0 (under radio wifi0)\n";
  for (size_t i = 0; i < 8 && i < values.size(); ++i) s += valueLine(labels[i], values[i]);
  s += "Tx Data Packets per AC:\n";
  static const char *const acs[] = {" Best effort", " Background", " Video", " Voice"};
  for (size_t i = 0; i < 4 && 8 + i < values.size(); ++i) s += valueLine(acs[i], values[8 + i]);
  s += "Rx Data Packets per AC:\n";
  // The receive lines have a fixed value, so a 5 in a result slot shows that the reader got as far
  // as this part of the block.
  for (const char *ac : acs) s += valueLine(ac, "5");
  s += valueLine("Average Tx Rate (kbps)", "<NO STA>");
  return s;
}

std::vector<uint32_t> vapValues(const std::string &out) {
  Text t(out);
  uint32_t v[kVapValueCount];
  // A slot the reader fails to set would show as 0xA5A5A5A5. The tests expect zero for lines that
  // are absent, so the reader itself has to clear them.
  memset(v, 0xA5, sizeof v);
  interfaceVapValuesFromOutput(t.fp, v);
  return std::vector<uint32_t>(v, v + kVapValueCount);
}

// Slots are filled by line position, not by label: the title is skipped, then each line takes one
// slot. Eight totals, a heading, four transmit lines and the second heading fill all 14, so the
// receive lines of a full block are not stored.
TEST(VapBlockReader, ValueLinesInOrder) {
  std::vector<uint32_t> v =
      vapValues(vapBlock({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
  // Values 8 and 13 are the two per-AC headings, which carry no value.
  std::vector<uint32_t> want = {1, 2, 3, 4, 5, 6, 7, 8, 0, 9, 10, 11, 12, 0};
  EXPECT_EQ(v, want);
}

// The character right after '=' is skipped without being looked at, which is why "=42" gives 2.
// Digits are then taken up to a non-digit or the ninth one: 98765432109876 becomes 987654321. Nine
// digits are at most 999999999, which fits in 32 bits.
TEST(VapBlockReader, OddValues) {
  struct {
    const char *what;
    std::string line;
    uint32_t value;
  } cases[] = {
      {"no station", valueLine("Rx Data Bytes", "<NO STA>"), 0},
      {"nine digits", valueLine("Rx Data Bytes", "123456789"), 123456789},
      {"longer numbers keep their first nine digits", valueLine("Rx Data Bytes", "98765432109876"),
       987654321},
      {"largest nine digits", valueLine("Rx Data Bytes", "999999999999"), 999999999},
      {"value ends at a non-digit", valueLine("Rx Data Bytes", "12 kB"), 12},
      {"no digits", valueLine("Rx Data Bytes", "-"), 0},
      {"no value", "Rx Data Bytes =\n", 0},
      {"no '='", "Rx Data Bytes\n", 0},
      {"two '='", "Rx = Data = 5\n", 0},
      {"no space after '='", "Rx Data Bytes =42\n", 2},
  };
  for (const auto &c : cases) {
    std::string out = "VAP Level Stats: ath0 (under radio wifi0)\n" + c.line;
    // Each case has one line after the title, so its value lands in slot 0.
    EXPECT_EQ(vapValues(out)[0], c.value) << c.what;
  }
}

TEST(VapBlockReader, ShortOrMissingOutput) {
  EXPECT_EQ(vapValues(""), std::vector<uint32_t>(kVapValueCount, 0));
  EXPECT_EQ(vapValues("VAP Level Stats: ath0 (under radio wifi0)\n"),
            std::vector<uint32_t>(kVapValueCount, 0));
  // With three totals the lines after the title number ten, so slots 10 to 13 have no line at all
  // and must still be zero.
  std::vector<uint32_t> v = vapValues(vapBlock({"7", "8", "9"}));
  std::vector<uint32_t> want(kVapValueCount, 0);
  // With five of the eight first lines missing the headings move up.
  want[0] = 7;
  want[1] = 8;
  want[2] = 9;
  // values 3 and 4: the two headings; 5 to 8: the receive per-AC lines;
  // 9: the average rate without stations
  for (int i = 5; i <= 8; ++i) want[i] = 5;
  EXPECT_EQ(v, want);
}

// A command buffer with the given words.
std::vector<unsigned char> words(std::initializer_list<std::pair<size_t, uint32_t>> w) {
  // Words not named in the list stay zero, so a test sees just the counters it sets. The first
  // member of each pair is a byte offset, and offset plus four must stay within the buffer. memcpy
  // stores the word in the host's byte order and needs no alignment.
  std::vector<unsigned char> b(INTERFACE_SWITCH_CMD_BYTES, 0);
  for (auto [at, v] : w) memcpy(&b[at], &v, sizeof v);
  return b;
}

TEST(PortCounters, FromDriverWords) {
  std::vector<unsigned char> b = words({
      {0x2C, 1},  {0x34, 2},    {0x38, 3},  {0x3C, 4},   {0x40, 10},   {0x44, 20}, {0x48, 30},
      {0x4C, 40}, {0x50, 50},   {0x54, 60}, {0x58, 70},  {0x5C, 80},   {0x60, 90}, {0x64, 100},
      {0x68, 1},  {0x6C, 1000}, {0x70, 7},  {0x74, 2},   {0x78, 2000}, {0x7C, 11}, {0x84, 12},
      {0x88, 13}, {0x8C, 14},   {0x90, 15}, {0x94, 16},  {0x98, 17},   {0x9C, 18}, {0xA0, 19},
      {0xA4, 20}, {0xA8, 21},   {0xAC, 5},  {0xB0, 500}, {0xB8, 8},
  });
  interface_stats s;
  // The pattern makes the zeros expected below meaningful: fields such as rx_fifo and tx_carrier
  // must be written as 0, not merely skipped.
  memset(&s, 0xA5, sizeof s);
  interfacePortStatsFromBuffer(b.data(), &s);
  // Two byte counters are added: the low words 1000 at 0x6C and 2000 at 0x78 give 3000, and the
  // words just before them, 1 and 2, give the high word 3.
  EXPECT_EQ(s.rx_bytes, (3ull << 32) + 3000);
  // The sum is 553. The words 3 and 4 at 0x38 and 0x3C lie between the addends but are left out of
  // it.
  EXPECT_EQ(s.rx_packets, 1u + 2 + 10 + 20 + 30 + 40 + 50 + 60 + 70 + 80 + 90 + 100);
  EXPECT_EQ(s.rx_errs, 7u);
  EXPECT_EQ(s.rx_drop, 7u);
  EXPECT_EQ(s.rx_fifo, 0u);
  EXPECT_EQ(s.rx_frame, 4u);
  EXPECT_EQ(s.rx_compressed, 0u);
  EXPECT_EQ(s.rx_multicast, 3u);
  EXPECT_EQ(s.tx_bytes, (5ull << 32) + 500);
  // The sum is 163. The word 13 at 0x88 is left out and appears as tx_fifo instead.
  EXPECT_EQ(s.tx_packets, 11u + 12 + 14 + 15 + 16 + 17 + 18 + 19 + 20 + 21);
  EXPECT_EQ(s.tx_errs, 21u);
  EXPECT_EQ(s.tx_drop, 21u);
  EXPECT_EQ(s.tx_fifo, 13u);
  EXPECT_EQ(s.tx_colls, 0xA5A5A5A5u) << "the driver keeps no collision count";
  EXPECT_EQ(s.tx_carrier, 0u);
  EXPECT_EQ(s.tx_compressed, 0u);
}

TEST(PortCounters, LargeWordsStayUnsigned) {
  // Low words at and above 2^31 are counts, not negative numbers; their sum
  // carries into the high word; packet sums do not wrap at 32 bits.
  std::vector<unsigned char> b = words({{0x6C, 0x80000000u},
                                        {0x78, 0x80000000u},
                                        {0xB0, 0xFFFFFFFFu},
                                        {0x40, 0xFFFFFFFFu},
                                        {0x44, 0xFFFFFFFFu},
                                        {0x7C, 0x80000000u}});
  interface_stats s;
  memset(&s, 0, sizeof s);
  interfacePortStatsFromBuffer(b.data(), &s);
  // 0x80000000 twice is exactly 2^32, so the low half becomes zero and one is carried into the
  // high half. A 32-bit sum would give 0.
  EXPECT_EQ(s.rx_bytes, 1ull << 32);
  // Read as a signed word, 0xFFFFFFFF would be -1 and widen to a value with all 64 bits set.
  EXPECT_EQ(s.tx_bytes, 0xFFFFFFFFull);
  // The true sum is 8589934590; wrapped at 32 bits it would be 0xFFFFFFFE.
  EXPECT_EQ(s.rx_packets, 2ull * 0xFFFFFFFFu);
  EXPECT_EQ(s.tx_packets, 0x80000000ull);
}

}  // namespace
