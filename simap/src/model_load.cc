// The schema walk of a model: the JSON description of a simulated access
// point read into a Model, every field checked as it is read.
#include "model.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "json_fields.h"
#include "names.h"
#include "simap/records.h"
#include <uci_standin/uci_text.h>

namespace simap {
namespace {

// The largest model file and uci file read, in bytes.
constexpr size_t kModelFileMax = 16u << 20;
// The size is also spelled out by hand in the refusal messages ("larger than 1 MiB" here, "larger
// than 16 MiB" for the model), so change the text along with the constant.
constexpr size_t kUciFileMax = 1u << 20;

// What went wrong reading a file (read_regular_file).
enum class ReadFail { kNone, kOpen, kNotRegular, kTooLarge, kRead };

// The whole of the regular file at `path`, at most `limit` bytes, into
// `text`. Opened without blocking and checked to be a regular file before
// anything is read, so a FIFO, a device or a directory in its place is
// refused at once instead of holding the loader; errno is kept for kOpen.
ReadFail read_regular_file(const std::string &path, size_t limit, std::string &text) {
  // O_NONBLOCK lets the open of a FIFO with no writer return at once. O_CLOEXEC keeps the
  // descriptor out of any program the process execs meanwhile.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ReadFail::kOpen;
  struct stat sb;
  // The check is made on the open descriptor, not on the path, so it concerns the very file that
  // is read below even if the path is replaced in between. A failing fstat is reported as
  // kNotRegular too.
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    close(fd);
    return ReadFail::kNotRegular;
  }
  char buf[8192];
  ssize_t n;
  // Only 0, the end of the file, ends the loop; an error (-1) enters the body, where an
  // interrupted read is simply tried again.
  while ((n = read(fd, buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      // close() may overwrite errno, and load() prints it for kRead, so it is saved across the
      // call.
      int e = errno;
      close(fd);
      errno = e;
      return ReadFail::kRead;
    }
    text.append(buf, static_cast<size_t>(n));
    // The bytes really read are counted, not the size fstat gave, so a file that grows while being
    // read is still bounded. Exactly `limit` bytes pass; text can run over by at most one buffer
    // (8192 bytes) before the refusal.
    if (text.size() > limit) {
      close(fd);
      return ReadFail::kTooLarge;
    }
  }
  close(fd);
  return ReadFail::kNone;
}

// The uptime is a long in struct sysinfo: 32 bits on the access point.
constexpr long long kUptimeMax = 0x7FFFFFFF;

// Only "seconds" is required; without "advance" the uptime stays frozen. As in the other objects
// checked with check_keys here, a "comment" key is let through and its value is not read.
Uptime get_uptime(const json &j, const std::string &path) {
  need_object(j, path);
  check_keys(j, path, {"seconds", "advance", "comment"});
  Uptime u;
  u.seconds = get_int(required(j, path, "seconds"), path + ".seconds", 0, kUptimeMax);
  if (const json *v = member(j, "advance")) u.advance = get_bool(*v, path + ".advance");
  return u;
}

// The switch interface's link settings for the ethtool request.
SwitchEthtool get_switch_ethtool(const json &j, const std::string &p) {
  need_object(j, p);
  check_keys(j, p, {"supported", "advertising", "speed", "duplex", "autoneg", "comment"});
  // Starts from the defaults in SwitchEthtool; the two helpers below leave a field alone when its
  // key is missing, so a model names only the settings it changes.
  SwitchEthtool e;
  auto u32 = [&](const char *k, uint32_t &out) {
    if (const json *x = member(j, k))
      out = static_cast<uint32_t>(get_int(*x, p + "." + k, 0, 0xFFFFFFFFLL));
  };
  // Duplex and autoneg are written as the integers 0 and 1, through get_int and not get_bool; a
  // duplex of 1 is full.
  auto flag = [&](const char *k, uint8_t &out) {
    if (const json *x = member(j, k)) out = static_cast<uint8_t>(get_int(*x, p + "." + k, 0, 1));
  };
  u32("supported", e.supported);
  u32("advertising", e.advertising);
  u32("speed", e.speed);
  flag("duplex", e.duplex);
  flag("autoneg", e.autoneg);
  return e;
}

// Channels 1 to 13 lie 5 MHz apart (1 gives 2412, 13 gives 2472), 14 stands alone at 2484, and 32
// to 196 count from 5000 (36 gives 5180). Anything else, such as 0 or 20, is an error. fail() does
// not return, so the function needs no value at its end.
uint16_t channel_to_freq(long long c, const std::string &path) {
  if (c >= 1 && c <= 13) return static_cast<uint16_t>(2407 + 5 * c);
  if (c == 14) return 2484;
  if (c >= 32 && c <= 196) return static_cast<uint16_t>(5000 + 5 * c);
  fail(path, "no frequency known for channel " + std::to_string(c));
}

// The looser inverse of channel_to_freq: it never fails. Division rounds down, so 2437 gives 6 and
// an off-grid 2439 gives 6 as well. Frequencies below 2407 or from 2485 to 4999 give 0.
uint16_t freq_to_channel(uint16_t f) {
  if (f == 2484) return 14;
  if (f >= 2407 && f < 2484) return static_cast<uint16_t>((f - 2407) / 5);
  if (f >= 5000) return static_cast<uint16_t>((f - 5000) / 5);
  return 0;
}

// Three properties can be written in two ways each: the SSID, the frequency and the signal. Giving
// both ways is an error; giving neither is an error for frequency and signal, while the SSID is
// then empty. Other missing keys except bssid keep the defaults of Neighbour.
Neighbour get_neighbour(const json &j, const std::string &path) {
  need_object(j, path);
  check_keys(j, path,
             {"bssid", "ssid", "ssid_hex", "freq_mhz", "channel", "rssi", "signal_dbm", "noise_dbm",
              "beacon_interval", "capinfo", "opmode", "phymode", "age_ms", "enc_code", "ie_hex",
              "entry_len", "comment"});
  Neighbour n;
  // With iface false, multicast and all-zero addresses are let through here, unlike for the
  // modelled interfaces.
  n.bssid = get_mac(required(j, path, "bssid"), path + ".bssid", false);
  const json *ssid = member(j, "ssid");
  const json *ssid_hex = member(j, "ssid_hex");
  if (ssid && ssid_hex) fail(path + ".ssid_hex", "give either ssid or ssid_hex, not both");
  if (ssid) {
    std::string s = get_string(*ssid, path + ".ssid");
    n.ssid.assign(s.begin(), s.end());
  } else if (ssid_hex) {
    n.ssid = get_hex(*ssid_hex, path + ".ssid_hex");
  }
  // The limit is 255 and not the 32 bytes of 802.11, so a model can describe an overlong SSID. The
  // message names whichever of the two keys was given.
  if (n.ssid.size() > 255) fail(path + (ssid ? ".ssid" : ".ssid_hex"), "longer than 255 bytes");
  const json *freq = member(j, "freq_mhz");
  const json *chan = member(j, "channel");
  if (freq && chan) fail(path + ".channel", "give either freq_mhz or channel, not both");
  if (freq) {
    // The frequency is kept as written, even when it matches no channel; the channel is then only
    // derived from it and may be 0.
    n.freq_mhz = static_cast<uint16_t>(get_int(*freq, path + ".freq_mhz", 0, 0xFFFF));
    n.channel = freq_to_channel(n.freq_mhz);
  } else if (chan) {
    // get_int only bounds the number; channel_to_freq does the real check and refuses the values
    // in 0..255 that have no frequency.
    long long c = get_int(*chan, path + ".channel", 0, 255);
    n.freq_mhz = channel_to_freq(c, path + ".channel");
    n.channel = static_cast<uint16_t>(c);
  } else {
    fail(path + ".freq_mhz", "missing (give freq_mhz or channel)");
  }
  const json *rssi = member(j, "rssi");
  const json *sig = member(j, "signal_dbm");
  if (rssi && sig) fail(path + ".signal_dbm", "give either rssi or signal_dbm, not both");
  if (rssi) {
    n.rssi = static_cast<uint8_t>(get_int(*rssi, path + ".rssi", 0, 255));
  } else if (sig) {
    // The rssi counts dB above -95 dBm and is clamped to a byte: -60 gives 35, -100 gives -5 and
    // so 0, and 200 gives 295 and so 255. The 95 is fixed; noise_dbm, read below, does not enter
    // into it.
    long long s = get_int(*sig, path + ".signal_dbm", -200, 200) + 95;
    n.rssi = static_cast<uint8_t>(s < 0 ? 0 : (s > 255 ? 255 : s));
  } else {
    fail(path + ".rssi", "missing (give rssi or signal_dbm)");
  }
  if (const json *v = member(j, "noise_dbm")) {
    n.noise = static_cast<int8_t>(get_int(*v, path + ".noise_dbm", -128, 127));
  }
  if (const json *v = member(j, "beacon_interval")) {
    n.beacon_interval = static_cast<uint16_t>(get_int(*v, path + ".beacon_interval", 0, 0xFFFF));
  }
  if (const json *v = member(j, "capinfo")) {
    n.capinfo = static_cast<uint16_t>(get_int(*v, path + ".capinfo", 0, 0xFFFF));
  }
  if (const json *v = member(j, "opmode")) {
    n.opmode = static_cast<uint8_t>(get_int(*v, path + ".opmode", 0, 255));
  }
  if (const json *v = member(j, "phymode")) {
    n.phymode = static_cast<uint32_t>(get_int(*v, path + ".phymode", 0, 0xFFFFFFFFLL));
  }
  if (const json *v = member(j, "age_ms")) {
    n.age_ms = static_cast<uint32_t>(get_int(*v, path + ".age_ms", 0, 0xFFFFFFFFLL));
  }
  if (const json *v = member(j, "enc_code")) {
    n.enc_code = static_cast<uint32_t>(get_int(*v, path + ".enc_code", 0, 0xFFFFFFFFLL));
  }
  if (const json *v = member(j, "ie_hex")) n.ie = get_hex(*v, path + ".ie_hex");
  // Keeps one entry, with 3 bytes to spare, within the largest scan reply. The SSID is at most 255
  // bytes by now, so the information elements are what can make it too long, and the error names
  // them.
  if (kScanEntryFixed + n.ssid.size() + n.ie.size() + 3 > kScanReplyMax) {
    fail(path + ".ie_hex", "entry too long");
  }
  // Stored as given and not compared with the entry's real size. Without the key the optional
  // stays empty, which is distinct from an explicit 0.
  if (const json *v = member(j, "entry_len")) {
    n.entry_len = static_cast<uint16_t>(get_int(*v, path + ".entry_len", 0, 0xFFFF));
  }
  return n;
}

// Does no bounds check: the caller must make sure that off + n lies within buf. Numbers are copied
// in the byte order of the host, and memcpy allows unaligned offsets.
void put_at(std::vector<uint8_t> &buf, size_t off, const void *p, size_t n) {
  std::memcpy(buf.data() + off, p, n);
}

// Builds the station-list entry in layers: zeros, then length, MAC and aid, then the named fields,
// and last the raw "info" map, so a later layer overwrites an earlier one. The index is the
// station's place in its VAP's list.
Station get_station(const json &j, const std::string &path, size_t index) {
  need_object(j, path);
  check_keys(
      j, path,
      {"mac",          "aid",       "rssi",   "rates",     "tx_rate_index",   "tx_rate_kbps",
       "rx_rate_kbps", "htcap",     "vhtcap", "phymode",   "chainmask",       "vht_256qam",
       "chwidth",      "entry_len", "info",   "sta_stats", "ack_history_hex", "bcn_history_hex",
       "peer_tx",      "peer_rx",   "comment"});
  Station s;
  s.mac = get_mac(required(j, path, "mac"), path + ".mac", false);
  size_t len = sta_info::kMinEntry;
  if (const json *v = member(j, "entry_len")) {
    len = static_cast<size_t>(get_int(*v, path + ".entry_len", 0, 4096));
  }
  // The buffer is never shorter than kMinEntry, so the fixed-offset writes below have room even
  // for a small entry_len. The length field still gets the number from the model: entry_len 0
  // stores 0 in a buffer of kMinEntry bytes.
  s.info.assign(std::max(len, sta_info::kMinEntry), 0);
  uint16_t len16 = static_cast<uint16_t>(len);
  put_at(s.info, sta_info::kLen, &len16, 2);
  put_at(s.info, sta_info::kMac, s.mac.data(), 6);
  // Without an "aid" key, stations are numbered from 1 in list order, starting again for each VAP.
  uint16_t aid = static_cast<uint16_t>(index + 1);
  if (const json *v = member(j, "aid"))
    aid = static_cast<uint16_t>(get_int(*v, path + ".aid", 0, 0xFFFF));
  put_at(s.info, sta_info::kAid, &aid, 2);
  // These three helpers write a field of their width at its offset if the key is present;
  // otherwise the zeros from the assign above remain. The range passed to get_int must match the
  // width, or the cast would silently drop high bits.
  auto u8 = [&](const char *key, size_t off) {
    if (const json *v = member(j, key)) {
      uint8_t b = static_cast<uint8_t>(get_int(*v, path + "." + key, 0, 255));
      s.info[off] = b;
    }
  };
  auto u16 = [&](const char *key, size_t off) {
    if (const json *v = member(j, key)) {
      uint16_t w = static_cast<uint16_t>(get_int(*v, path + "." + key, 0, 0xFFFF));
      put_at(s.info, off, &w, 2);
    }
  };
  auto u32 = [&](const char *key, size_t off) {
    if (const json *v = member(j, key)) {
      uint32_t w = static_cast<uint32_t>(get_int(*v, path + "." + key, 0, 0xFFFFFFFFLL));
      put_at(s.info, off, &w, 4);
    }
  };
  u8("rssi", sta_info::kRssi);
  u8("tx_rate_index", sta_info::kTxRateIndex);
  u32("tx_rate_kbps", sta_info::kTxRateKbps);
  u32("rx_rate_kbps", sta_info::kRxRateKbps);
  u16("htcap", sta_info::kHtCap);
  u32("vhtcap", sta_info::kVhtCap);
  u16("phymode", sta_info::kPhyMode);
  u8("chainmask", sta_info::kChainMask);
  u8("vht_256qam", sta_info::kVht256Qam);
  u8("chwidth", sta_info::kChWidth);
  // The count is checked before the loop, since a longer list would write past the rates area of
  // the entry. Slots not given stay 0.
  if (const json *v = member(j, "rates")) {
    std::string rpath = path + ".rates";
    need_array(*v, rpath);
    if (v->size() > sta_info::kRatesMax) fail(rpath, "more than 36 rates");
    for (size_t i = 0; i < v->size(); ++i) {
      s.info[sta_info::kRates + i] =
          static_cast<uint8_t>(get_int((*v)[i], rpath + "[" + std::to_string(i) + "]", 0, 255));
    }
  }
  // Must come after all the named fields, so that raw bytes win over them, the length and MAC
  // included. The limit is the real buffer size, which lets "info" reach the extra bytes a larger
  // entry_len opened.
  if (const json *v = member(j, "info")) {
    FieldMap fm = get_fieldmap(*v, path + ".info", s.info.size());
    fm.apply(s.info.data(), s.info.size());
  }
  // Kept as a list of writes, unlike "info", which is applied to its buffer at once.
  if (const json *v = member(j, "sta_stats")) {
    s.sta_stats = get_fieldmap(*v, path + ".sta_stats", kStaStatsSize);
  }
  if (const json *v = member(j, "ack_history_hex")) {
    s.ack_history = get_hex(*v, path + ".ack_history_hex");
    if (s.ack_history.size() > 10) fail(path + ".ack_history_hex", "more than 10 bytes");
  }
  if (const json *v = member(j, "bcn_history_hex")) {
    s.bcn_history = get_hex(*v, path + ".bcn_history_hex");
    if (s.bcn_history.size() > 10) fail(path + ".bcn_history_hex", "more than 10 bytes");
  }
  // Fewer than 8 counters are accepted, and out then holds just those given. Values stop at
  // INT64_MAX because get_int works in long long, although the field is unsigned.
  auto counters = [&](const char *key, std::vector<uint64_t> &out) {
    const json *v = member(j, key);
    if (!v) return;
    std::string cpath = path + "." + key;
    need_array(*v, cpath);
    if (v->size() > peer_stats::kCounters) fail(cpath, "more than 8 counters");
    for (size_t i = 0; i < v->size(); ++i) {
      out.push_back(static_cast<uint64_t>(
          get_int((*v)[i], cpath + "[" + std::to_string(i) + "]", 0, INT64_MAX)));
    }
  };
  counters("peer_tx", s.peer_tx);
  counters("peer_rx", s.peer_rx);
  return s;
}

// Each array element is one line, so an embedded line feed, which would split it in two, is
// refused. Empty strings pass.
std::vector<std::string> get_lines(const json &j, const std::string &path) {
  if (!j.is_array()) fail(path, std::string("expected an array of strings, got ") + type_name(j));
  std::vector<std::string> out;
  for (size_t i = 0; i < j.size(); ++i) {
    std::string p = path + "[" + std::to_string(i) + "]";
    std::string s = get_string(j[i], p);
    if (s.find('\n') != std::string::npos) fail(p, "a line must not contain a line feed");
    out.push_back(std::move(s));
  }
  return out;
}

// Every key becomes an option, in the order of the model, because json is an ordered_json. There
// is no check_keys here, so a "comment" key is not skipped but becomes an option like the others.
UciSection get_uci_inline(const json &j, const std::string &path, const std::string &name) {
  need_object(j, path);
  UciSection sec;
  sec.type = "wifi-device";
  sec.name = name;
  for (auto it = j.begin(); it != j.end(); ++it) {
    std::string p = path + "." + it.key();
    const std::string &k = it.key();
    bool ok = !k.empty();
    // The loop variable is unsigned char because isalnum is undefined for negative values, which a
    // plain char can hold for bytes above 0x7F.
    for (unsigned char c : k) ok = ok && (std::isalnum(c) || c == '_');
    if (!ok) fail(p, "option names are letters, digits and '_'");
    UciOption opt;
    opt.name = k;
    // An array makes a list option whatever its length, so ["a"] is a list of one value, while "a"
    // is a plain option with one value.
    if (it.value().is_array()) {
      opt.is_list = true;
      for (size_t i = 0; i < it.value().size(); ++i) {
        opt.values.push_back(get_string(it.value()[i], p + "[" + std::to_string(i) + "]"));
      }
    } else {
      opt.values.push_back(get_string(it.value(), p));
    }
    sec.options.push_back(std::move(opt));
  }
  return sec;
}

Fault get_fault(const json &j, const std::string &path) {
  need_object(j, path);
  check_keys(j, path, {"request", "interface", "errno", "count", "comment"});
  Fault f;
  const json &req = required(j, path, "request");
  // A string is looked up as a name, and request_from_name takes number text too; a JSON number
  // goes through get_int.
  if (req.is_string()) {
    if (!request_from_name(req.get<std::string>(), f.request)) {
      fail(path + ".request", "unknown request \"" + req.get<std::string>() + "\"");
    }
  } else {
    f.request = static_cast<unsigned long>(get_int(req, path + ".request", 0, 0xFFFFFFFFLL));
  }
  // Checked after both branches, so a known name outside the socket range is refused just like a
  // number.
  if (f.request < kReqFirstSocket || f.request > kReqLastSocket) {
    fail(path + ".request", "only socket requests (0x8900 to 0x8BFF) can be faulted");
  }
  f.iface = "*";
  if (const json *v = member(j, "interface")) {
    f.iface = get_string(*v, path + ".interface");
    // "*" is kept apart from real names and does not go through get_ifname. The name is not
    // compared with the modelled interfaces.
    if (f.iface != "*") f.iface = get_ifname(*v, path + ".interface");
  }
  const json &e = required(j, path, "errno");
  // Only a string starting with 'E' is taken as a name. Other strings go to get_int, so "16" works
  // like 16. Zero is refused there, as it would mean no error, and 4095 is the largest errno a
  // Linux system call can return.
  if (e.is_string() && !e.get<std::string>().empty() && e.get<std::string>()[0] == 'E') {
    if (!errno_from_name(e.get<std::string>(), f.err)) {
      fail(path + ".errno", "unknown errno name \"" + e.get<std::string>() + "\"");
    }
  } else {
    f.err = static_cast<int>(get_int(e, path + ".errno", 1, 4095));
  }
  if (const json *v = member(j, "count")) {
    // "always" is the same as leaving the key out. Other strings still go to get_int, so "3" means
    // three times, and 0 is refused.
    if (v->is_string() && v->get<std::string>() == "always") {
      f.count = -1;
    } else {
      f.count = static_cast<long>(get_int(*v, path + ".count", 1, 1000000000));
    }
  }
  return f;
}

// Fills m section by section, and the order matters: VAPs look up their radio among those already
// stored, the switch looks up its interface among all names, and uci_config must know whether a
// radio brought its own uci object. An error throws midway and leaves m half filled, so the caller
// must discard it.
void load(const json &root, const std::string &base_dir, Model &m) {
  need_object(root, "$");
  check_keys(root, "$",
             {"radios", "vaps", "interfaces", "switch", "proc_net_wireless", "proc_net_dev",
              "uci_config", "faults", "uptime", "comment"});
  // Radios, VAPs and plain interfaces share one set of names, as they would on one system.
  std::set<std::string> names;
  auto add_name = [&](const std::string &n, const std::string &p) {
    if (n == "lo") fail(p, "\"lo\" is always present and cannot be modelled");
    if (!names.insert(n).second) fail(p, "interface \"" + n + "\" is modelled twice");
  };
  // The key must be present, but an empty array is accepted.
  const json &radios = required(root, "$", "radios");
  need_array(radios, "$.radios");
  bool inline_uci = false;
  for (size_t i = 0; i < radios.size(); ++i) {
    std::string p = "$.radios[" + std::to_string(i) + "]";
    const json &r = need_object(radios[i], p);
    check_keys(r, p,
               {"name", "mac", "mtu", "parent", "we_version_compiled", "uci", "params", "phystats",
                "athstats", "neighbours", "scan_reply_hex", "scan_overflow", "comment"});
    Radio radio;
    radio.name = get_ifname(required(r, p, "name"), p + ".name");
    add_name(radio.name, p + ".name");
    radio.mac = get_mac(required(r, p, "mac"), p + ".mac", true);
    // 68 is the smallest MTU IPv4 allows; VAPs and plain interfaces use the same range.
    if (const json *v = member(r, "mtu"))
      radio.mtu = static_cast<int>(get_int(*v, p + ".mtu", 68, 65535));
    // A radio has no parent file unless the model gives one, while a VAP gets a default below.
    radio.parent = get_parent(r, p, std::nullopt);
    if (const json *v = member(r, "we_version_compiled")) {
      radio.we_version = static_cast<int>(get_int(*v, p + ".we_version_compiled", 0, 255));
    }
    if (const json *v = member(r, "uci")) {
      // The section takes the radio's name, and sections follow the order of the radios.
      m.uci.push_back(get_uci_inline(*v, p + ".uci", radio.name));
      inline_uci = true;
    }
    if (const json *v = member(r, "params")) radio.params = get_params(*v, p + ".params");
    if (const json *v = member(r, "phystats")) {
      radio.phystats = get_fieldmap(*v, p + ".phystats", kPhyStatsLarge);
    }
    if (const json *v = member(r, "athstats")) {
      radio.athstats = get_fieldmap(*v, p + ".athstats", kAthStatsSize);
    }
    if (const json *v = member(r, "neighbours")) {
      need_array(*v, p + ".neighbours");
      for (size_t k = 0; k < v->size(); ++k) {
        radio.neighbours.push_back(
            get_neighbour((*v)[k], p + ".neighbours[" + std::to_string(k) + "]"));
      }
    }
    // May be given together with neighbours; neither key excludes the other here.
    if (const json *v = member(r, "scan_reply_hex")) {
      radio.scan_reply = get_hex(*v, p + ".scan_reply_hex");
      if (radio.scan_reply->size() > kScanReplyMax)
        fail(p + ".scan_reply_hex", "longer than 65535 bytes");
    }
    if (const json *v = member(r, "scan_overflow")) {
      std::string s = get_string(*v, p + ".scan_overflow");
      // "truncate" names the default, so it is accepted and changes nothing.
      if (s == "e2big")
        radio.overflow_e2big = true;
      else if (s != "truncate")
        fail(p + ".scan_overflow", "expected \"truncate\" or \"e2big\"");
    }
    m.radios.push_back(std::move(radio));
  }
  if (const json *vaps = member(root, "vaps")) {
    need_array(*vaps, "$.vaps");
    for (size_t i = 0; i < vaps->size(); ++i) {
      std::string p = "$.vaps[" + std::to_string(i) + "]";
      const json &v = need_object((*vaps)[i], p);
      check_keys(v, p,
                 {"name", "mac", "radio", "parent", "mtu", "we_version_compiled", "params", "stats",
                  "stations", "comment"});
      Vap vap;
      vap.name = get_ifname(required(v, p, "name"), p + ".name");
      add_name(vap.name, p + ".name");
      vap.mac = get_mac(required(v, p, "mac"), p + ".mac", true);
      vap.radio = get_string(required(v, p, "radio"), p + ".radio");
      // Searches the radios stored by the loop above, so the order of the two keys in the JSON
      // does not matter. The VAP keeps the name and not a pointer, which stays valid when the
      // vector or the model is moved.
      if (!m.find_radio(vap.radio)) fail(p + ".radio", "no radio named \"" + vap.radio + "\"");
      // The default is the text of the file with its line feed: a VAP on "wifi0" gets "wifi0\n".
      // An explicit null gives no file.
      vap.parent = get_parent(v, p, vap.radio + "\n");
      if (const json *x = member(v, "mtu"))
        vap.mtu = static_cast<int>(get_int(*x, p + ".mtu", 68, 65535));
      if (const json *x = member(v, "we_version_compiled")) {
        vap.we_version = static_cast<int>(get_int(*x, p + ".we_version_compiled", 0, 255));
      }
      if (const json *x = member(v, "params")) vap.params = get_params(*x, p + ".params");
      if (const json *x = member(v, "stats"))
        vap.stats = get_fieldmap(*x, p + ".stats", kVapStatsSize);
      if (const json *x = member(v, "stations")) {
        need_array(*x, p + ".stations");
        for (size_t k = 0; k < x->size(); ++k) {
          vap.stations.push_back(
              get_station((*x)[k], p + ".stations[" + std::to_string(k) + "]", k));
        }
      }
      m.vaps.push_back(std::move(vap));
    }
  }
  if (const json *ifs = member(root, "interfaces")) {
    need_array(*ifs, "$.interfaces");
    for (size_t i = 0; i < ifs->size(); ++i) {
      std::string p = "$.interfaces[" + std::to_string(i) + "]";
      const json &v = need_object((*ifs)[i], p);
      check_keys(v, p, {"name", "mac", "mtu", "comment"});
      PlainIface pi;
      pi.name = get_ifname(required(v, p, "name"), p + ".name");
      add_name(pi.name, p + ".name");
      pi.mac = get_mac(required(v, p, "mac"), p + ".mac", true);
      if (const json *x = member(v, "mtu"))
        pi.mtu = static_cast<int>(get_int(*x, p + ".mtu", 68, 65535));
      m.ifaces.push_back(std::move(pi));
    }
  }
  if (const json *sw = member(root, "switch")) {
    std::string p = "$.switch";
    need_object(*sw, p);
    check_keys(*sw, p, {"interface", "ports", "ethtool", "comment"});
    Switch s;
    s.iface = get_ifname(required(*sw, p, "interface"), p + ".interface");
    // By now names holds every radio, VAP and plain interface, and any of them may be the switch
    // interface. "lo" is never among them.
    if (!names.count(s.iface)) fail(p + ".interface", "no modelled interface \"" + s.iface + "\"");
    const json &ports = required(*sw, p, "ports");
    need_array(ports, p + ".ports");
    for (size_t i = 0; i < ports.size(); ++i) {
      std::string pp = p + ".ports[" + std::to_string(i) + "]";
      const json &po = need_object(ports[i], pp);
      check_keys(po, pp, {"port", "link_info", "link_status", "stats", "comment"});
      SwitchPort sp;
      sp.port = static_cast<uint32_t>(get_int(required(po, pp, "port"), pp + ".port", 0, 0xFFFF));
      // The range takes both the signed and the unsigned way of writing 32 bits: -1 and 4294967295
      // both store 0xFFFFFFFF. link_status works the same way.
      if (const json *x = member(po, "link_info")) {
        sp.link_info =
            static_cast<uint32_t>(get_int(*x, pp + ".link_info", INT32_MIN, 0xFFFFFFFFLL));
      }
      if (const json *x = member(po, "link_status")) {
        sp.link_status =
            static_cast<uint32_t>(get_int(*x, pp + ".link_status", INT32_MIN, 0xFFFFFFFFLL));
      }
      if (const json *x = member(po, "stats"))
        sp.stats = get_fieldmap(*x, pp + ".stats", kSwitchBufSize);
      s.ports.push_back(std::move(sp));
    }
    if (const json *e = member(*sw, "ethtool")) s.ethtool = get_switch_ethtool(*e, p + ".ethtool");
    m.sw = std::move(s);
  }
  // An empty array differs from a missing key: it sets the optional to a list of no lines, while
  // without the key the optional stays unset. proc_net_dev follows the same rule.
  if (const json *v = member(root, "proc_net_wireless")) {
    m.proc_net_wireless = get_lines(*v, "$.proc_net_wireless");
  }
  if (const json *v = member(root, "proc_net_dev"))
    m.proc_net_dev = get_lines(*v, "$.proc_net_dev");
  if (const json *v = member(root, "uci_config")) {
    std::string p = "$.uci_config";
    // Both sources fill m.uci, so only one may be used. Even an empty uci object on a single radio
    // counts as given.
    if (inline_uci) fail(p, "given together with radios' uci objects; use one of the two");
    std::string file = get_string(*v, p);
    if (file.empty()) fail(p, "empty path");
    // A relative path is taken from base_dir: "wireless" with "/etc/sim" becomes
    // "/etc/sim/wireless". With an empty base_dir it stays relative to the working directory of
    // the process.
    if (file[0] != '/' && !base_dir.empty()) file = base_dir + "/" + file;
    std::string text;
    // fail() does not return, so the cases after kNone need no break.
    switch (read_regular_file(file, kUciFileMax, text)) {
      case ReadFail::kNone:
        break;
      case ReadFail::kOpen:
        fail(p, "cannot open \"" + file + "\": " + std::strerror(errno));
      case ReadFail::kNotRegular:
        fail(p, "\"" + file + "\" is not a regular file");
      case ReadFail::kTooLarge:
        fail(p, "\"" + file + "\" is larger than 1 MiB");
      case ReadFail::kRead:
        fail(p, "cannot read \"" + file + "\": " + std::strerror(errno));
    }
    std::string uerr;
    if (!parse_uci_text(text, m.uci, uerr)) fail(p, "\"" + file + "\": " + uerr);
  }
  if (const json *v = member(root, "faults")) {
    need_array(*v, "$.faults");
    for (size_t i = 0; i < v->size(); ++i) {
      // Faults keep the order in which the model lists them.
      m.faults.push_back(get_fault((*v)[i], "$.faults[" + std::to_string(i) + "]"));
    }
  }
  if (const json *v = member(root, "uptime")) m.uptime = get_uptime(*v, "$.uptime");
}

}  // namespace

bool load_model_text(std::string_view text, const std::string &base_dir, Model &out,
                     std::string &err) {
  // The model is built in a local and moved to out only when everything succeeded, so a refused
  // model leaves out as it was. err is written only on failure.
  Model m;
  // ModelError is not a std::exception and needs its own handler. parse_error is one, so it must
  // be caught before the general handler, which takes what is left, such as a failed allocation.
  try {
    json root = json::parse(text.begin(), text.end());
    load(root, base_dir, m);
  } catch (const ModelError &e) {
    err = e.msg;
    return false;
  } catch (const json::parse_error &e) {
    err = std::string("$: not valid JSON: ") + e.what();
    return false;
  } catch (const std::exception &e) {
    err = std::string("$: ") + e.what();
    return false;
  }
  // The move below replaces the whole of out, so the path that load_model_file stored there is
  // carried over first.
  m.path = out.path;
  out = std::move(m);
  return true;
}

bool load_model_file(const std::string &path, Model &out, std::string &err) {
  std::string text;
  // These messages have no JSON path in front, since no JSON has been read yet.
  switch (read_regular_file(path, kModelFileMax, text)) {
    case ReadFail::kNone:
      break;
    case ReadFail::kOpen:
      err = "cannot open: " + std::string(std::strerror(errno));
      return false;
    case ReadFail::kNotRegular:
      err = "not a regular file";
      return false;
    case ReadFail::kTooLarge:
      err = "larger than 16 MiB";
      return false;
    case ReadFail::kRead:
      err = "read error";
      return false;
  }
  std::string dir = ".";
  size_t slash = path.rfind('/');
  // Gives the directory that relative paths in the model start from: "a/b.json" gives "a",
  // "/b.json" gives "/" and "b.json" keeps ".".
  if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
  // Must be set before the call, because load_model_text takes the path from out. It therefore
  // stays set even when the load fails, while the rest of out is unchanged.
  out.path = path;
  return load_model_text(text, dir, out, err);
}

}  // namespace simap
