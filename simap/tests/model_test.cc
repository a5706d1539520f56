// The model loader, the scan-reply builder and the UCI-format parser.
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "model.h"
#include "scan_reply.h"
#include <uci_standin/uci_text.h>
#include "simap/records.h"

namespace {

// Feeds small JSON models and UCI texts built in memory to the loader and the parser, and
// hand-made radios to the reply builder, then checks the results field by field. Bad inputs sit in
// tables of text and expected error; the error is compared by its beginning only, so the wording
// after that may change. The JSON cases mostly grow from one radio fragment, which is left without
// its closing brace so that with_radio can append members to it. Only the default model and the
// irregular files are loaded by path.
const char kRadio[] = R"({"name": "wifi0", "mac": "0e:03:7f:00:00:01")";

// Closes the fragment after radio_extra, and the whole object after top_extra. Non-empty extras
// must begin with a comma: with_radio(", \"uci\": {}") puts uci inside the radio, while the same
// text as top_extra would land beside "radios".
std::string with_radio(const std::string &radio_extra, const std::string &top_extra = "") {
  return std::string("{\"radios\": [") + kRadio + radio_extra + "}]" + top_extra + "}";
}

// json is a std::string because many cases are put together at run time; the other two members
// point at literals.
struct BadCase {
  const char *what;
  std::string json;
  const char *path;  // the error must start with this JSON path
};

TEST(ModelLoad, BadModelsAreRefusedNamingTheField) {
  // Several cases sit right at a limit. "wifi0123456789ab" has 16 characters where 15 are allowed,
  // and rssi 256 is one past a byte. u32@5444 covers bytes 5444 to 5447 and so needs 5448 bytes,
  // one more than the reply has. 2147483648 is one past the largest 32-bit signed value. The MAC
  // starting with 01 is multicast because the lowest bit of its first byte is set. A new case
  // should hold a single mistake, or the loader may report another field first.
  const BadCase cases[] = {
      {"not JSON", "{\"radios\": [", "$: not valid JSON"},
      {"top is an array", "[]", "$: expected an object"},
      {"radios missing", "{}", "$.radios: missing"},
      {"radios not an array", "{\"radios\": {}}", "$.radios: expected an array"},
      {"unknown top key", with_radio("", ", \"radio\": 1"), "$.radio: unknown field"},
      {"radio name missing", R"({"radios": [{"mac": "0e:03:7f:00:00:01"}]})",
       "$.radios[0].name: missing"},
      {"radio mac missing", R"({"radios": [{"name": "wifi0"}]})", "$.radios[0].mac: missing"},
      {"mac ill-typed", R"({"radios": [{"name": "wifi0", "mac": 5}]})",
       "$.radios[0].mac: expected a string"},
      {"mac malformed", R"({"radios": [{"name": "wifi0", "mac": "0e:03:7f:00:00"}]})",
       "$.radios[0].mac: expected a MAC address"},
      {"multicast mac", R"({"radios": [{"name": "wifi0", "mac": "01:03:7f:00:00:01"}]})",
       "$.radios[0].mac: a multicast address"},
      {"name too long", R"({"radios": [{"name": "wifi0123456789ab", "mac": "0e:03:7f:00:00:01"}]})",
       "$.radios[0].name: interface name must have 1 to 15"},
      {"name with slash", R"({"radios": [{"name": "wi/fi", "mac": "0e:03:7f:00:00:01"}]})",
       "$.radios[0].name: interface name"},
      {"duplicate name", std::string("{\"radios\": [") + kRadio + "}, " + kRadio + "}]}",
       "$.radios[1].name: interface \"wifi0\" is modelled twice"},
      {"we version ill-typed", with_radio(", \"we_version_compiled\": true"),
       "$.radios[0].we_version_compiled: expected an integer"},
      {"we version out of range", with_radio(", \"we_version_compiled\": 300"),
       "$.radios[0].we_version_compiled: out of range"},
      {"uci value not a string", with_radio(", \"uci\": {\"disabled\": 0}"),
       "$.radios[0].uci.disabled: expected a string"},
      {"neighbour bssid missing", with_radio(", \"neighbours\": [{\"channel\": 1, \"rssi\": 3}]"),
       "$.radios[0].neighbours[0].bssid: missing"},
      {"neighbour no frequency",
       with_radio(", \"neighbours\": [{\"bssid\": \"0e:11:22:33:44:55\", \"rssi\": 3}]"),
       "$.radios[0].neighbours[0].freq_mhz: missing"},
      {"neighbour rssi out of range",
       with_radio(
           ", \"neighbours\": [{\"bssid\": \"0e:11:22:33:44:55\", \"channel\": 1, \"rssi\": 256}]"),
       "$.radios[0].neighbours[0].rssi: out of range"},
      {"neighbour bad hex ssid",
       with_radio(
           ", \"neighbours\": [{\"bssid\": \"0e:11:22:33:44:55\", \"channel\": 1, \"rssi\": 1, "
           "\"ssid_hex\": \"4g\"}]"),
       "$.radios[0].neighbours[0].ssid_hex: not a hex digit"},
      {"neighbour age negative",
       with_radio(
           ", \"neighbours\": [{\"bssid\": \"0e:11:22:33:44:55\", \"channel\": 1, \"rssi\": 1, "
           "\"age_ms\": -1}]"),
       "$.radios[0].neighbours[0].age_ms: out of range"},
      {"neighbour unknown key",
       with_radio(
           ", \"neighbours\": [{\"bssid\": \"0e:11:22:33:44:55\", \"channel\": 1, \"rssi\": 1, "
           "\"rsi\": 1}]"),
       "$.radios[0].neighbours[0].rsi: unknown field"},
      {"field map bad type", with_radio(", \"phystats\": {\"u24@0\": 1}"),
       "$.radios[0].phystats.u24@0: unknown field type"},
      {"field map past the reply", with_radio(", \"athstats\": {\"u32@5444\": 1}"),
       "$.radios[0].athstats.u32@5444: does not fit the 5447-byte reply"},
      {"param id not a number", with_radio(", \"params\": {\"x\": 1}"),
       "$.radios[0].params.x: parameter id must be a number"},
      {"vap radio unknown",
       with_radio("",
                  ", \"vaps\": [{\"name\": \"ath0\", \"mac\": \"02:03:7f:00:00:01\", \"radio\": "
                  "\"wifi9\"}]"),
       "$.vaps[0].radio: no radio named \"wifi9\""},
      {"vap parent ill-typed",
       with_radio("",
                  ", \"vaps\": [{\"name\": \"ath0\", \"mac\": \"02:03:7f:00:00:01\", \"radio\": "
                  "\"wifi0\", \"parent\": 1}]"),
       "$.vaps[0].parent: expected a string"},
      {"station mac missing",
       with_radio("",
                  ", \"vaps\": [{\"name\": \"ath0\", \"mac\": \"02:03:7f:00:00:01\", \"radio\": "
                  "\"wifi0\", \"stations\": [{\"rssi\": 1}]}]"),
       "$.vaps[0].stations[0].mac: missing"},
      {"fault request unknown",
       with_radio("", ", \"faults\": [{\"request\": \"SIOCNOPE\", \"errno\": \"EIO\"}]"),
       "$.faults[0].request: unknown request"},
      {"fault on a terminal request",
       with_radio("", ", \"faults\": [{\"request\": \"0x5401\", \"errno\": \"EIO\"}]"),
       "$.faults[0].request: only socket requests"},
      {"fault errno unknown",
       with_radio("", ", \"faults\": [{\"request\": \"SIOCSIWSCAN\", \"errno\": \"ENOPE\"}]"),
       "$.faults[0].errno: unknown errno name"},
      {"fault errno missing", with_radio("", ", \"faults\": [{\"request\": \"SIOCSIWSCAN\"}]"),
       "$.faults[0].errno: missing"},
      {"fault count zero",
       with_radio("", ", \"faults\": [{\"request\": \"SIOCSIWSCAN\", \"errno\": 5, \"count\": 0}]"),
       "$.faults[0].count: out of range"},
      {"proc line not a string", with_radio("", ", \"proc_net_wireless\": [1]"),
       "$.proc_net_wireless[0]: expected a string"},
      {"switch interface unknown",
       with_radio("", ", \"switch\": {\"interface\": \"eth0\", \"ports\": []}"),
       "$.switch.interface: no modelled interface"},
      {"switch duplex out of range",
       with_radio("",
                  ", \"interfaces\": [{\"name\": \"eth0\", \"mac\": \"0e:00:00:00:00:01\"}]"
                  ", \"switch\": {\"interface\": \"eth0\", \"ports\": [], "
                  "\"ethtool\": {\"duplex\": 2}}"),
       "$.switch.ethtool.duplex: out of range"},
      {"switch ethtool key unknown",
       with_radio("",
                  ", \"interfaces\": [{\"name\": \"eth0\", \"mac\": \"0e:00:00:00:00:01\"}]"
                  ", \"switch\": {\"interface\": \"eth0\", \"ports\": [], "
                  "\"ethtool\": {\"mode\": 1}}"),
       "$.switch.ethtool.mode: unknown field"},
      {"uci file missing", with_radio("", ", \"uci_config\": \"/nonexistent/wireless\""),
       "$.uci_config: cannot open"},
      {"uci file and inline", with_radio(", \"uci\": {}", ", \"uci_config\": \"x\""),
       "$.uci_config: given together"},
      {"uptime not an object", with_radio("", ", \"uptime\": 100"), "$.uptime: expected an object"},
      {"uptime seconds missing", with_radio("", ", \"uptime\": {\"advance\": true}"),
       "$.uptime.seconds: missing"},
      {"uptime seconds ill-typed", with_radio("", ", \"uptime\": {\"seconds\": 1.5}"),
       "$.uptime.seconds: expected an integer"},
      {"uptime negative", with_radio("", ", \"uptime\": {\"seconds\": -1}"),
       "$.uptime.seconds: out of range"},
      {"uptime past a 32-bit long", with_radio("", ", \"uptime\": {\"seconds\": 2147483648}"),
       "$.uptime.seconds: out of range"},
      {"uptime advance not a boolean",
       with_radio("", ", \"uptime\": {\"seconds\": 1, \"advance\": \"yes\"}"),
       "$.uptime.advance: expected true or false"},
      {"uptime unknown key", with_radio("", ", \"uptime\": {\"seconds\": 1, \"frozen\": true}"),
       "$.uptime.frozen: unknown field"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after one fails, and what then names
  // the culprit. Model and error are new in each round, so nothing carries over from the case
  // before.
  for (const auto &c : cases) {
    simap::Model m;
    std::string err;
    EXPECT_FALSE(simap::load_model_text(c.json, "/", m, err)) << c.what;
    // rfind with position 0 can match only at the start, so 0 means that err begins with the path
    // and an empty err fails too.
    EXPECT_EQ(err.rfind(c.path, 0), 0u) << c.what << ": got \"" << err << "\"";
  }
}

TEST(ModelLoad, DefaultsAndConversions) {
  // The first neighbour gives its strength in dBm, the second as a hexadecimal string. Both give a
  // channel instead of a frequency. ath0 leaves parent out, while ath01 sets it to null, which
  // must not mean the same.
  std::string j = with_radio(
      ", \"neighbours\": [{\"bssid\": \"0e:11:22:33:44:55\", \"channel\": 36, \"signal_dbm\": -60},"
      " {\"bssid\": \"0e:11:22:33:44:56\", \"channel\": 14, \"rssi\": \"0x10\", \"ssid_hex\": "
      "\"00ff\"}]",
      ", \"vaps\": [{\"name\": \"ath0\", \"mac\": \"02:03:7f:00:00:01\", \"radio\": \"wifi0\"},"
      " {\"name\": \"ath01\", \"mac\": \"06:03:7f:00:00:01\", \"radio\": \"wifi0\", \"parent\": "
      "null}]");
  simap::Model m;
  std::string err;
  ASSERT_TRUE(simap::load_model_text(j, "/", m, err)) << err;
  const auto &n = m.radios[0].neighbours;
  // 5 GHz channels count in 5 MHz steps from 5000: 5000 + 5 * 36 = 5180.
  EXPECT_EQ(n[0].freq_mhz, 5180);
  // The dBm value is shifted by 95: -60 + 95 = 35.
  EXPECT_EQ(n[0].rssi, 35);
  EXPECT_TRUE(n[0].ssid.empty());
  // Channel 14 does not follow the 5 MHz steps of the other 2.4 GHz channels: 2407 + 5 * 14 would
  // give 2477.
  EXPECT_EQ(n[1].freq_mhz, 2484);
  EXPECT_EQ(n[1].rssi, 16);
  // An SSID is raw bytes, so a zero byte must be kept and not end it.
  EXPECT_EQ(n[1].ssid, (std::vector<uint8_t>{0x00, 0xff}));
  EXPECT_EQ(m.radios[0].we_version, 22);
  // A parent left out defaults to the radio's name with a newline, ready to be written to the file
  // as it is. An explicit null leaves the optional empty, so no parent file is made.
  EXPECT_EQ(*m.vaps[0].parent, "wifi0\n");
  EXPECT_FALSE(m.vaps[1].parent.has_value());
}

// The same m is loaded three times, so the later checks also show that a load replaces the uptime
// of the one before.
TEST(ModelLoad, UptimeIsOptionalAndFrozenByDefault) {
  simap::Model m;
  std::string err;
  ASSERT_TRUE(simap::load_model_text(with_radio(""), "/", m, err)) << err;
  EXPECT_FALSE(m.uptime.has_value());
  // 0x7fffffff is 2147483647, the largest value accepted; the table above refuses the next one. It
  // is given as a string because JSON has no hexadecimal numbers.
  ASSERT_TRUE(simap::load_model_text(with_radio("", ", \"uptime\": {\"seconds\": \"0x7fffffff\"}"),
                                     "/", m, err))
      << err;
  // Must be an ASSERT, since the next lines dereference the optional.
  ASSERT_TRUE(m.uptime.has_value());
  EXPECT_EQ(m.uptime->seconds, 2147483647);
  EXPECT_FALSE(m.uptime->advance);
  ASSERT_TRUE(simap::load_model_text(
      with_radio("", ", \"uptime\": {\"seconds\": 0, \"advance\": true}"), "/", m, err))
      << err;
  // Zero seconds is a valid uptime and differs from having none.
  EXPECT_EQ(m.uptime->seconds, 0);
  EXPECT_TRUE(m.uptime->advance);
}

// Ties the shipped model to what other tests need from it, so removing a radio, or the last hidden
// or unprintable SSID, fails here.
TEST(ModelLoad, DefaultModelLoads) {
  simap::Model m;
  std::string err;
  ASSERT_TRUE(simap::load_model_file(SIMAP_DEFAULT_MODEL_PATH, m, err)) << err;
  EXPECT_EQ(m.radios.size(), 3u);
  EXPECT_GE(m.vaps.size(), 5u);
  // Both flags are collected over the neighbours of all radios, so one such SSID anywhere is
  // enough.
  bool hidden = false, unprintable = false;
  for (const auto &r : m.radios) {
    EXPECT_GE(r.neighbours.size(), 2u) << r.name;
    for (const auto &nb : r.neighbours) {
      hidden = hidden || nb.ssid.empty();
      // Printable ASCII runs from 0x20 to 0x7e; a byte outside it sets the flag, which then stays
      // set.
      for (uint8_t b : nb.ssid) unprintable = unprintable || b < 0x20 || b > 0x7e;
    }
  }
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(unprintable);
}

TEST(ModelLoad, AModelThatIsNotARegularFileIsRefusedAtOnce) {
  // A FIFO nobody writes to, one whose writer says nothing, a directory and
  // an endless device: each refused without waiting (the alarm ends the
  // test if the loader waits).
  char dir[] = "/tmp/simap_model_XXXXXX";
  // mkdtemp writes the final name over the X characters, so dir has to be a writable array and is
  // usable as a path only after this call.
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string fifo = std::string(dir) + "/model.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int writer = -1;
  // The order of the two FIFO cases matters: the writer, once opened, stays open to the end, so
  // the case without one has to come first.
  const struct {
    const char *what;
    std::string path;
    bool hold_writer;
  } cases[] = {
      {"FIFO without a writer", fifo, false},
      {"FIFO with a silent writer", fifo, true},
      {"directory", dir, false},
      {"endless device", "/dev/zero", false},
  };
  for (const auto &c : cases) {
    // On Linux, O_RDWR opens a FIFO at once though nobody reads it, where a non-blocking
    // write-only open would fail. Holding the descriptor keeps a reader from seeing end of file,
    // so a loader that read here would wait.
    if (c.hold_writer && writer < 0) writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    simap::Model m;
    std::string err;
    alarm(5);
    bool loaded = simap::load_model_file(c.path, m, err);
    // Cancels the pending alarm, which would otherwise kill the process in a later test.
    alarm(0);
    EXPECT_FALSE(loaded) << c.what;
    // The whole message is compared here, and it carries no JSON path, since no JSON has been
    // read.
    EXPECT_EQ(err, "not a regular file") << c.what;
  }
  if (writer >= 0) close(writer);
  // The FIFO has to go first, because rmdir removes only an empty directory.
  unlink(fifo.c_str());
  rmdir(dir);
}

TEST(ScanReply, EntriesTruncateAtWholeEntries) {
  simap::Radio r;
  for (int i = 0; i < 3; ++i) {
    simap::Neighbour n;
    n.bssid = {0, 1, 2, 3, 4, static_cast<uint8_t>(i)};
    // SSIDs of 5, 6 and 7 bytes give different ssid_len values but the same padded entry size, so
    // entry k starts at 96 * k.
    n.ssid.assign(static_cast<size_t>(5 + i), 'a');
    n.freq_mhz = 2412;
    n.age_ms = 1000u * static_cast<unsigned>(i);
    r.neighbours.push_back(n);
  }
  // Starts as true so that the check for false proves the builder sets the flag in both
  // directions.
  bool trunc = true;
  auto full = simap::build_scan_reply(r, simap::kScanReplyMax, &trunc);
  EXPECT_FALSE(trunc);
  // 88+5 -> 96, 88+6 -> 96, 88+7 -> 96
  ASSERT_EQ(full.size(), 3u * 96);
  simap::ScanEntry e;
  // Copies the second entry out instead of casting the pointer, as the byte buffer promises no
  // alignment for ScanEntry.
  std::memcpy(&e, full.data() + 96, sizeof e);
  EXPECT_EQ(e.entry_len, 96);
  EXPECT_EQ(e.ssid_len, 6);
  EXPECT_EQ(e.age_ms, 1000u);
  // 96 * 2 + 95 = 287 is one byte short of the 288 that three entries need, so the third is
  // dropped whole and 192 bytes remain.
  auto part = simap::build_scan_reply(r, 96 * 2 + 95, &trunc);
  EXPECT_TRUE(trunc);
  EXPECT_EQ(part.size(), 96u * 2);
  // An overridden length field is written as given; the bytes stay.
  r.neighbours[0].entry_len = 0;
  // The size still has to be 288: the override changes the number in the entry, not the space it
  // takes. The length field is the first two bytes, hence the checks on odd[0] and odd[1].
  auto odd = simap::build_scan_reply(r, simap::kScanReplyMax, &trunc);
  EXPECT_EQ(odd.size(), 3u * 96);
  EXPECT_EQ(odd[0], 0);
  EXPECT_EQ(odd[1], 0);
}

TEST(UciParse, SectionsOptionsListsAndQuotes) {
  std::vector<simap::UciSection> s;
  std::string err;
  // Covers values in single quotes, in double quotes and bare. In the last option the quote is
  // closed, an escaped quote follows and the quoting opens again, which gives it's as one value.
  ASSERT_TRUE(
      simap::parse_uci_text("config wifi-device 'wifi0'\n"
                            "\toption disabled '0'\n"
                            "\tlist rate 6\n\tlist rate \"12\"\n"
                            "# comment\n"
                            "config wifi-iface\n\toption ssid 'it'\\''s'\n",
                            s, err))
      << err;
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].type, "wifi-device");
  EXPECT_EQ(s[0].name, "wifi0");
  // Two options from three lines: the two "list rate" lines are gathered into one option with two
  // values, in the order of the text.
  ASSERT_EQ(s[0].options.size(), 2u);
  EXPECT_EQ(s[0].options[0].values, std::vector<std::string>{"0"});
  EXPECT_TRUE(s[0].options[1].is_list);
  EXPECT_EQ(s[0].options[1].values, (std::vector<std::string>{"6", "12"}));
  EXPECT_EQ(s[1].options[0].values[0], "it's");
  // A section without a name in the text is given one by the parser.
  EXPECT_FALSE(s[1].name.empty());

  // Lines are counted from 1, and the number is that of the faulty line, not of its section. The
  // hyphen in 'b-c' is refused in a section name, although types such as wifi-device may have one.
  const struct {
    const char *text;
    const char *err;
  } bad[] = {
      {"option x '1'\n", "line 1: option outside of a config section"},
      {"config wifi-device 'w0\n", "line 1: unterminated quote"},
      {"config a b\n\toption k\n", "line 2: expected: option NAME 'VALUE'"},
      {"config a b\nfoo\n", "line 2: unknown keyword \"foo\""},
      {"config a 'b-c'\n", "line 1: section name"},
  };
  for (const auto &b : bad) {
    // The parser appends to its output, so each text gets a vector of its own.
    std::vector<simap::UciSection> out;
    EXPECT_FALSE(simap::parse_uci_text(b.text, out, err)) << b.text;
    EXPECT_EQ(err.rfind(b.err, 0), 0u) << b.text << ": " << err;
  }
}

// Compares the sections as data, so that quoting by the writer and unquoting by the parser are
// tested against each other.
TEST(UciFormat, WrittenTextReadsBackToTheSameSections) {
  // Quotes, spaces, backslashes, lists and an empty value survive the
  // round trip the real uci tool's configuration takes.
  std::vector<simap::UciSection> in = {
      {"wifi-device", "wifi0", {{"disabled", {"0"}, false}, {"rate", {"6", "12"}, true}}},
      {"wifi-iface", "cfg000033", {{"ssid", {"it's \\ an 'AP'"}, false}, {"key", {""}, false}}},
  };
  std::string text = simap::format_uci_text(in);
  // Pins the layout too, which the round trip alone would not: a tab before each option, quotes
  // even around plain values, and one list line per value.
  EXPECT_EQ(text.rfind("config wifi-device 'wifi0'\n\toption disabled '0'\n\tlist rate '6'\n", 0),
            0u)
      << text;
  std::vector<simap::UciSection> out;
  std::string err;
  ASSERT_TRUE(simap::parse_uci_text(text, out, err)) << err << "\n" << text;
  // The sizes are asserted before the loops because those index both vectors by the same position;
  // the order of sections and options has to survive as well.
  ASSERT_EQ(out.size(), in.size());
  for (size_t k = 0; k < in.size(); ++k) {
    EXPECT_EQ(out[k].type, in[k].type);
    EXPECT_EQ(out[k].name, in[k].name);
    ASSERT_EQ(out[k].options.size(), in[k].options.size());
    for (size_t o = 0; o < in[k].options.size(); ++o) {
      EXPECT_EQ(out[k].options[o].name, in[k].options[o].name);
      // The empty key has to come back as one empty string, not as an option without values.
      EXPECT_EQ(out[k].options[o].values, in[k].options[o].values);
      EXPECT_EQ(out[k].options[o].is_list, in[k].options[o].is_list);
    }
  }
}

}  // namespace
