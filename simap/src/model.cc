// Loading and checking the JSON description of a simulated access point.
#include "model.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <set>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "simap/records.h"

namespace simap {
namespace {

using json = nlohmann::ordered_json;

struct ModelError {
  std::string msg;
};

[[noreturn]] void fail(const std::string &path, const std::string &what) {
  throw ModelError{path + ": " + what};
}

const char *type_name(const json &j) {
  switch (j.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    case json::value_t::binary:
      return "binary";
    case json::value_t::discarded:
      return "nothing";
    default:
      return "a number";
  }
}

void check_keys(const json &obj, const std::string &path,
                std::initializer_list<const char *> allowed) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool ok = false;
    for (const char *a : allowed) {
      if (it.key() == a) {
        ok = true;
        break;
      }
    }
    if (!ok) fail(path + "." + it.key(), "unknown field");
  }
}

const json &need_object(const json &j, const std::string &path) {
  if (!j.is_object()) fail(path, std::string("expected an object, got ") + type_name(j));
  return j;
}

const json *member(const json &obj, const char *key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

const json &required(const json &obj, const std::string &path, const char *key) {
  const json *m = member(obj, key);
  if (!m) fail(path + "." + key, "missing");
  return *m;
}

// Integers: JSON numbers (integral) or strings "0x1F" / "31".
long long get_int(const json &j, const std::string &path, long long lo, long long hi) {
  long long v = 0;
  if (j.is_number_integer() || j.is_number_unsigned()) {
    if (j.is_number_unsigned()) {
      unsigned long long u = j.get<unsigned long long>();
      if (u > static_cast<unsigned long long>(hi)) fail(path, "out of range");
      v = static_cast<long long>(u);
    } else {
      v = j.get<long long>();
    }
  } else if (j.is_string()) {
    const std::string &s = j.get_ref<const std::string &>();
    if (s.empty()) fail(path, "expected an integer, got an empty string");
    errno = 0;
    char *end = nullptr;
    v = std::strtoll(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0') fail(path, "expected an integer, got \"" + s + "\"");
  } else {
    fail(path, std::string("expected an integer, got ") + type_name(j));
  }
  if (v < lo || v > hi) {
    fail(path, "out of range (" + std::to_string(lo) + ".." + std::to_string(hi) + ")");
  }
  return v;
}

std::string get_string(const json &j, const std::string &path) {
  if (!j.is_string()) fail(path, std::string("expected a string, got ") + type_name(j));
  return j.get<std::string>();
}

bool get_bool(const json &j, const std::string &path) {
  if (!j.is_boolean()) fail(path, std::string("expected true or false, got ") + type_name(j));
  return j.get<bool>();
}

// The uptime is a long in struct sysinfo: 32 bits on the access point.
constexpr long long kUptimeMax = 0x7FFFFFFF;

Uptime get_uptime(const json &j, const std::string &path) {
  need_object(j, path);
  check_keys(j, path, {"seconds", "advance", "comment"});
  Uptime u;
  u.seconds = get_int(required(j, path, "seconds"), path + ".seconds", 0, kUptimeMax);
  if (const json *v = member(j, "advance")) u.advance = get_bool(*v, path + ".advance");
  return u;
}

std::vector<uint8_t> parse_hex(const std::string &s, const std::string &path) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : s) {
    if (c == ' ' || c == ':') continue;
    digits.push_back(c);
  }
  if (digits.size() % 2 != 0) fail(path, "odd number of hex digits");
  for (size_t i = 0; i < digits.size(); i += 2) {
    unsigned v = 0;
    for (size_t k = 0; k < 2; ++k) {
      char c = digits[i + k];
      unsigned d;
      if (c >= '0' && c <= '9')
        d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        d = static_cast<unsigned>(c - 'A' + 10);
      else
        fail(path, std::string("not a hex digit: '") + c + "'");
      v = v * 16 + d;
    }
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

std::vector<uint8_t> get_hex(const json &j, const std::string &path) {
  return parse_hex(get_string(j, path), path);
}

Mac get_mac(const json &j, const std::string &path, bool iface) {
  std::string s = get_string(j, path);
  Mac m{};
  bool ok = s.size() == 17;
  for (size_t i = 0; ok && i < 17; ++i) {
    ok = (i % 3 == 2) ? s[i] == ':' : std::isxdigit(static_cast<unsigned char>(s[i])) != 0;
  }
  if (!ok) fail(path, "expected a MAC address \"xx:xx:xx:xx:xx:xx\", got \"" + s + "\"");
  for (size_t i = 0; i < 6; ++i) {
    m[i] = static_cast<uint8_t>(std::strtoul(s.substr(i * 3, 2).c_str(), nullptr, 16));
  }
  if (iface) {
    if (m[0] & 1) fail(path, "a multicast address cannot be an interface address");
    bool zero = true;
    for (uint8_t b : m) zero = zero && b == 0;
    if (zero) fail(path, "the all-zero address cannot be an interface address");
  }
  return m;
}

std::string get_ifname(const json &j, const std::string &path) {
  std::string s = get_string(j, path);
  if (s.empty() || s.size() > 15) fail(path, "interface name must have 1 to 15 characters");
  if (s == "." || s == "..") fail(path, "not an interface name");
  for (unsigned char c : s) {
    if (c <= ' ' || c == '/' || c == ':' || c >= 0x7F) {
      fail(path, "interface name \"" + s + "\" has a character Linux refuses");
    }
  }
  return s;
}

template <typename T>
void put_le(std::vector<uint8_t> &b, T v) {
  uint8_t tmp[sizeof(T)];
  std::memcpy(tmp, &v, sizeof(T));  // native order
  b.insert(b.end(), tmp, tmp + sizeof(T));
}

FieldMap get_fieldmap(const json &j, const std::string &path, size_t limit) {
  need_object(j, path);
  FieldMap fm;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string &key = it.key();
    std::string fpath = path + "." + key;
    size_t at = key.find('@');
    if (at == std::string::npos) fail(fpath, "field key must be TYPE@OFFSET (e.g. \"u32@124\")");
    std::string type = key.substr(0, at);
    std::string off_s = key.substr(at + 1);
    char *end = nullptr;
    errno = 0;
    unsigned long off = std::strtoul(off_s.c_str(), &end, 0);
    if (off_s.empty() || errno != 0 || *end != '\0' || off_s[0] == '-') {
      fail(fpath, "bad offset \"" + off_s + "\"");
    }
    std::vector<uint8_t> bytes;
    const json &v = it.value();
    if (type == "u8") {
      put_le<uint8_t>(bytes, static_cast<uint8_t>(get_int(v, fpath, 0, 0xFF)));
    } else if (type == "s8") {
      put_le<int8_t>(bytes, static_cast<int8_t>(get_int(v, fpath, -128, 127)));
    } else if (type == "u16") {
      put_le<uint16_t>(bytes, static_cast<uint16_t>(get_int(v, fpath, 0, 0xFFFF)));
    } else if (type == "s16") {
      put_le<int16_t>(bytes, static_cast<int16_t>(get_int(v, fpath, -32768, 32767)));
    } else if (type == "u32") {
      put_le<uint32_t>(bytes, static_cast<uint32_t>(get_int(v, fpath, 0, 0xFFFFFFFFLL)));
    } else if (type == "s32") {
      put_le<int32_t>(bytes, static_cast<int32_t>(get_int(v, fpath, INT32_MIN, INT32_MAX)));
    } else if (type == "u64" || type == "s64") {
      if (type == "u64" && v.is_number_unsigned()) {
        put_le<uint64_t>(bytes, v.get<uint64_t>());
      } else if (type == "u64" && v.is_string()) {
        const std::string &s = v.get_ref<const std::string &>();
        errno = 0;
        char *e2 = nullptr;
        unsigned long long u = std::strtoull(s.c_str(), &e2, 0);
        if (s.empty() || errno != 0 || *e2 != '\0' || s[0] == '-') {
          fail(fpath, "expected an unsigned 64-bit integer");
        }
        put_le<uint64_t>(bytes, u);
      } else {
        long long lo = type == "u64" ? 0 : INT64_MIN;
        put_le<int64_t>(bytes, static_cast<int64_t>(get_int(v, fpath, lo, INT64_MAX)));
      }
    } else if (type == "hex") {
      bytes = get_hex(v, fpath);
    } else {
      fail(fpath,
           "unknown field type \"" + type + "\" (u8, u16, u32, u64, s8, s16, s32, s64, hex)");
    }
    if (off > limit || bytes.size() > limit - off) {
      fail(fpath, "does not fit the " + std::to_string(limit) + "-byte reply");
    }
    fm.end = std::max(fm.end, static_cast<size_t>(off) + bytes.size());
    fm.writes.emplace_back(static_cast<size_t>(off), std::move(bytes));
  }
  return fm;
}

std::map<uint32_t, int32_t> get_params(const json &j, const std::string &path) {
  need_object(j, path);
  std::map<uint32_t, int32_t> out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    std::string ppath = path + "." + it.key();
    const std::string &k = it.key();
    char *end = nullptr;
    errno = 0;
    unsigned long id = std::strtoul(k.c_str(), &end, 0);
    if (k.empty() || errno != 0 || *end != '\0' || k[0] == '-' || id > 0xFFFFFFFFul) {
      fail(ppath, "parameter id must be a number");
    }
    long long v = get_int(it.value(), ppath, INT32_MIN, 0xFFFFFFFFLL);
    out[static_cast<uint32_t>(id)] = static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  return out;
}

std::optional<std::string> get_parent(const json &obj, const std::string &path,
                                      std::optional<std::string> dflt) {
  const json *p = member(obj, "parent");
  if (!p) return dflt;
  if (p->is_null()) return std::nullopt;
  return get_string(*p, path + ".parent");
}

uint16_t channel_to_freq(long long c, const std::string &path) {
  if (c >= 1 && c <= 13) return static_cast<uint16_t>(2407 + 5 * c);
  if (c == 14) return 2484;
  if (c >= 32 && c <= 196) return static_cast<uint16_t>(5000 + 5 * c);
  fail(path, "no frequency known for channel " + std::to_string(c));
}

uint16_t freq_to_channel(uint16_t f) {
  if (f == 2484) return 14;
  if (f >= 2407 && f < 2484) return static_cast<uint16_t>((f - 2407) / 5);
  if (f >= 5000) return static_cast<uint16_t>((f - 5000) / 5);
  return 0;
}

Neighbour get_neighbour(const json &j, const std::string &path) {
  need_object(j, path);
  check_keys(j, path,
             {"bssid", "ssid", "ssid_hex", "freq_mhz", "channel", "rssi", "signal_dbm", "noise_dbm",
              "beacon_interval", "capinfo", "opmode", "phymode", "age_ms", "enc_code", "ie_hex",
              "entry_len", "comment"});
  Neighbour n;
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
  if (n.ssid.size() > 255) fail(path + (ssid ? ".ssid" : ".ssid_hex"), "longer than 255 bytes");
  const json *freq = member(j, "freq_mhz");
  const json *chan = member(j, "channel");
  if (freq && chan) fail(path + ".channel", "give either freq_mhz or channel, not both");
  if (freq) {
    n.freq_mhz = static_cast<uint16_t>(get_int(*freq, path + ".freq_mhz", 0, 0xFFFF));
    n.channel = freq_to_channel(n.freq_mhz);
  } else if (chan) {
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
  if (kScanEntryFixed + n.ssid.size() + n.ie.size() + 3 > kScanReplyMax) {
    fail(path + ".ie_hex", "entry too long");
  }
  if (const json *v = member(j, "entry_len")) {
    n.entry_len = static_cast<uint16_t>(get_int(*v, path + ".entry_len", 0, 0xFFFF));
  }
  return n;
}

void put_at(std::vector<uint8_t> &buf, size_t off, const void *p, size_t n) {
  std::memcpy(buf.data() + off, p, n);
}

Station get_station(const json &j, const std::string &path, size_t index) {
  need_object(j, path);
  check_keys(j, path,
             {"mac", "aid", "rssi", "rates", "tx_rate_index", "tx_rate_kbps", "rx_rate_kbps",
              "htcap", "vhtcap", "phymode", "chainmask", "vht_256qam", "chwidth", "entry_len",
              "info", "sta_stats", "ack_history_hex", "bcn_history_hex", "comment"});
  Station s;
  s.mac = get_mac(required(j, path, "mac"), path + ".mac", false);
  size_t len = sta_info::kMinEntry;
  if (const json *v = member(j, "entry_len")) {
    len = static_cast<size_t>(get_int(*v, path + ".entry_len", 0, 4096));
  }
  s.info.assign(std::max(len, sta_info::kMinEntry), 0);
  uint16_t len16 = static_cast<uint16_t>(len);
  put_at(s.info, sta_info::kLen, &len16, 2);
  put_at(s.info, sta_info::kMac, s.mac.data(), 6);
  uint16_t aid = static_cast<uint16_t>(index + 1);
  if (const json *v = member(j, "aid"))
    aid = static_cast<uint16_t>(get_int(*v, path + ".aid", 0, 0xFFFF));
  put_at(s.info, sta_info::kAid, &aid, 2);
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
  if (const json *v = member(j, "rates")) {
    std::string rpath = path + ".rates";
    if (!v->is_array()) fail(rpath, std::string("expected an array, got ") + type_name(*v));
    if (v->size() > sta_info::kRatesMax) fail(rpath, "more than 36 rates");
    for (size_t i = 0; i < v->size(); ++i) {
      s.info[sta_info::kRates + i] =
          static_cast<uint8_t>(get_int((*v)[i], rpath + "[" + std::to_string(i) + "]", 0, 255));
    }
  }
  if (const json *v = member(j, "info")) {
    FieldMap fm = get_fieldmap(*v, path + ".info", s.info.size());
    fm.apply(s.info.data(), s.info.size());
  }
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
  return s;
}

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

UciSection get_uci_inline(const json &j, const std::string &path, const std::string &name) {
  need_object(j, path);
  UciSection sec;
  sec.type = "wifi-device";
  sec.name = name;
  for (auto it = j.begin(); it != j.end(); ++it) {
    std::string p = path + "." + it.key();
    const std::string &k = it.key();
    bool ok = !k.empty();
    for (unsigned char c : k) ok = ok && (std::isalnum(c) || c == '_');
    if (!ok) fail(p, "option names are letters, digits and '_'");
    UciOption opt;
    opt.name = k;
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
  if (req.is_string()) {
    if (!request_from_name(req.get<std::string>(), f.request)) {
      fail(path + ".request", "unknown request \"" + req.get<std::string>() + "\"");
    }
  } else {
    f.request = static_cast<unsigned long>(get_int(req, path + ".request", 0, 0xFFFFFFFFLL));
  }
  if (f.request < kReqFirstSocket || f.request > kReqLastSocket) {
    fail(path + ".request", "only socket requests (0x8900 to 0x8BFF) can be faulted");
  }
  f.iface = "*";
  if (const json *v = member(j, "interface")) {
    f.iface = get_string(*v, path + ".interface");
    if (f.iface != "*") f.iface = get_ifname(*v, path + ".interface");
  }
  const json &e = required(j, path, "errno");
  if (e.is_string() && !e.get<std::string>().empty() && e.get<std::string>()[0] == 'E') {
    if (!errno_from_name(e.get<std::string>(), f.err)) {
      fail(path + ".errno", "unknown errno name \"" + e.get<std::string>() + "\"");
    }
  } else {
    f.err = static_cast<int>(get_int(e, path + ".errno", 1, 4095));
  }
  if (const json *v = member(j, "count")) {
    if (v->is_string() && v->get<std::string>() == "always") {
      f.count = -1;
    } else {
      f.count = static_cast<long>(get_int(*v, path + ".count", 1, 1000000000));
    }
  }
  return f;
}

void load(const json &root, const std::string &base_dir, Model &m) {
  need_object(root, "$");
  check_keys(root, "$",
             {"radios", "vaps", "interfaces", "switch", "proc_net_wireless", "proc_net_dev",
              "uci_config", "faults", "uptime", "comment"});
  std::set<std::string> names;
  auto add_name = [&](const std::string &n, const std::string &p) {
    if (n == "lo") fail(p, "\"lo\" is always present and cannot be modelled");
    if (!names.insert(n).second) fail(p, "interface \"" + n + "\" is modelled twice");
  };
  const json &radios = required(root, "$", "radios");
  if (!radios.is_array())
    fail("$.radios", std::string("expected an array, got ") + type_name(radios));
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
    if (const json *v = member(r, "mtu"))
      radio.mtu = static_cast<int>(get_int(*v, p + ".mtu", 68, 65535));
    radio.parent = get_parent(r, p, std::nullopt);
    if (const json *v = member(r, "we_version_compiled")) {
      radio.we_version = static_cast<int>(get_int(*v, p + ".we_version_compiled", 0, 255));
    }
    if (const json *v = member(r, "uci")) {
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
      if (!v->is_array())
        fail(p + ".neighbours", std::string("expected an array, got ") + type_name(*v));
      for (size_t k = 0; k < v->size(); ++k) {
        radio.neighbours.push_back(
            get_neighbour((*v)[k], p + ".neighbours[" + std::to_string(k) + "]"));
      }
    }
    if (const json *v = member(r, "scan_reply_hex")) {
      radio.scan_reply = get_hex(*v, p + ".scan_reply_hex");
      if (radio.scan_reply->size() > kScanReplyMax)
        fail(p + ".scan_reply_hex", "longer than 65535 bytes");
    }
    if (const json *v = member(r, "scan_overflow")) {
      std::string s = get_string(*v, p + ".scan_overflow");
      if (s == "e2big")
        radio.overflow_e2big = true;
      else if (s != "truncate")
        fail(p + ".scan_overflow", "expected \"truncate\" or \"e2big\"");
    }
    m.radios.push_back(std::move(radio));
  }
  if (const json *vaps = member(root, "vaps")) {
    if (!vaps->is_array())
      fail("$.vaps", std::string("expected an array, got ") + type_name(*vaps));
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
      if (!m.find_radio(vap.radio)) fail(p + ".radio", "no radio named \"" + vap.radio + "\"");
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
        if (!x->is_array())
          fail(p + ".stations", std::string("expected an array, got ") + type_name(*x));
        for (size_t k = 0; k < x->size(); ++k) {
          vap.stations.push_back(
              get_station((*x)[k], p + ".stations[" + std::to_string(k) + "]", k));
        }
      }
      m.vaps.push_back(std::move(vap));
    }
  }
  if (const json *ifs = member(root, "interfaces")) {
    if (!ifs->is_array())
      fail("$.interfaces", std::string("expected an array, got ") + type_name(*ifs));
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
    check_keys(*sw, p, {"interface", "ports", "comment"});
    Switch s;
    s.iface = get_ifname(required(*sw, p, "interface"), p + ".interface");
    if (!names.count(s.iface)) fail(p + ".interface", "no modelled interface \"" + s.iface + "\"");
    const json &ports = required(*sw, p, "ports");
    if (!ports.is_array())
      fail(p + ".ports", std::string("expected an array, got ") + type_name(ports));
    for (size_t i = 0; i < ports.size(); ++i) {
      std::string pp = p + ".ports[" + std::to_string(i) + "]";
      const json &po = need_object(ports[i], pp);
      check_keys(po, pp, {"port", "link_info", "link_status", "stats", "comment"});
      SwitchPort sp;
      sp.port = static_cast<uint32_t>(get_int(required(po, pp, "port"), pp + ".port", 0, 0xFFFF));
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
    m.sw = std::move(s);
  }
  if (const json *v = member(root, "proc_net_wireless")) {
    m.proc_net_wireless = get_lines(*v, "$.proc_net_wireless");
  }
  if (const json *v = member(root, "proc_net_dev"))
    m.proc_net_dev = get_lines(*v, "$.proc_net_dev");
  if (const json *v = member(root, "uci_config")) {
    std::string p = "$.uci_config";
    if (inline_uci) fail(p, "given together with radios' uci objects; use one of the two");
    std::string file = get_string(*v, p);
    if (file.empty()) fail(p, "empty path");
    if (file[0] != '/' && !base_dir.empty()) file = base_dir + "/" + file;
    struct stat sb;
    if (stat(file.c_str(), &sb) != 0)
      fail(p, "cannot open \"" + file + "\": " + std::strerror(errno));
    if (!S_ISREG(sb.st_mode)) fail(p, "\"" + file + "\" is not a regular file");
    FILE *fp = std::fopen(file.c_str(), "rb");
    if (!fp) fail(p, "cannot open \"" + file + "\": " + std::strerror(errno));
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) {
      text.append(buf, n);
      if (text.size() > (1u << 20)) {
        std::fclose(fp);
        fail(p, "\"" + file + "\" is larger than 1 MiB");
      }
    }
    std::fclose(fp);
    std::string uerr;
    if (!parse_uci_text(text, m.uci, uerr)) fail(p, "\"" + file + "\": " + uerr);
  }
  if (const json *v = member(root, "faults")) {
    if (!v->is_array()) fail("$.faults", std::string("expected an array, got ") + type_name(*v));
    for (size_t i = 0; i < v->size(); ++i) {
      m.faults.push_back(get_fault((*v)[i], "$.faults[" + std::to_string(i) + "]"));
    }
  }
  if (const json *v = member(root, "uptime")) m.uptime = get_uptime(*v, "$.uptime");
}

// One token of a UCI line: a bare word, or a '...' / "..." quoted string.
// Returns false at end of line; sets bad on a malformed token.
bool uci_token(std::string_view line, size_t &pos, std::string &tok, bool &bad) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (pos >= line.size() || line[pos] == '#') return false;
  tok.clear();
  while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') {
    char c = line[pos];
    if (c == '\'' || c == '"') {
      size_t end = line.find(c, pos + 1);
      if (end == std::string_view::npos) {
        bad = true;
        return false;
      }
      tok.append(line.substr(pos + 1, end - pos - 1));
      pos = end + 1;
    } else if (c == '\\' && pos + 1 < line.size()) {
      tok.push_back(line[pos + 1]);
      pos += 2;
    } else {
      tok.push_back(c);
      ++pos;
    }
  }
  return true;
}

}  // namespace

void FieldMap::apply(uint8_t *buf, size_t len) const {
  for (const auto &w : writes) {
    if (w.first > len || w.second.size() > len - w.first) continue;
    std::memcpy(buf + w.first, w.second.data(), w.second.size());
  }
}

const Radio *Model::find_radio(std::string_view name) const {
  for (const auto &r : radios)
    if (r.name == name) return &r;
  return nullptr;
}

const Vap *Model::find_vap(std::string_view name) const {
  for (const auto &v : vaps)
    if (v.name == name) return &v;
  return nullptr;
}

bool Model::has_iface(std::string_view name) const {
  if (find_radio(name) || find_vap(name)) return true;
  for (const auto &i : ifaces)
    if (i.name == name) return true;
  return false;
}

bool parse_uci_text(std::string_view text, std::vector<UciSection> &out, std::string &err) {
  size_t lineno = 0;
  size_t pos = 0;
  int anon = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string> toks;
    size_t p = 0;
    std::string tok;
    bool bad = false;
    while (uci_token(line, p, tok, bad)) toks.push_back(tok);
    std::string where = "line " + std::to_string(lineno) + ": ";
    if (bad) {
      err = where + "unterminated quote";
      return false;
    }
    if (toks.empty()) continue;
    if (toks[0] == "package") continue;
    if (toks[0] == "config") {
      if (toks.size() < 2 || toks.size() > 3 || toks[1].empty()) {
        err = where + "expected: config TYPE ['NAME']";
        return false;
      }
      UciSection sec;
      sec.type = toks[1];
      if (toks.size() == 3) {
        sec.name = toks[2];
      } else {
        char buf[32];
        std::snprintf(buf, sizeof buf, "cfg%02x%04x", anon % 256, (anon * 0x1d3 + 0x33) & 0xFFFF);
        ++anon;
        sec.name = buf;
      }
      for (unsigned char c : sec.name) {
        if (!std::isalnum(c) && c != '_') {
          err = where + "section name \"" + sec.name + "\" may hold only letters, digits and '_'";
          return false;
        }
      }
      out.push_back(std::move(sec));
    } else if (toks[0] == "option" || toks[0] == "list") {
      if (out.empty()) {
        err = where + toks[0] + " outside of a config section";
        return false;
      }
      if (toks.size() != 3 || toks[1].empty()) {
        err = where + "expected: " + toks[0] + " NAME 'VALUE'";
        return false;
      }
      UciSection &sec = out.back();
      bool is_list = toks[0] == "list";
      UciOption *opt = nullptr;
      for (auto &o : sec.options)
        if (o.name == toks[1]) opt = &o;
      if (!opt) {
        sec.options.push_back(UciOption{toks[1], {}, is_list});
        opt = &sec.options.back();
      }
      if (is_list && opt->is_list) {
        opt->values.push_back(toks[2]);
      } else {
        opt->values.assign(1, toks[2]);
        opt->is_list = is_list;
      }
    } else {
      err = where + "unknown keyword \"" + toks[0] + "\"";
      return false;
    }
  }
  return true;
}

bool request_from_name(std::string_view name, unsigned long &out) {
  static const struct {
    const char *name;
    unsigned long req;
  } names[] = {
      {"SIOCGIWNAME", kReqGetName},
      {"SIOCGIWRANGE", kReqGetRange},
      {"SIOCSIWSCAN", kReqSetScan},
      {"SCAN_RESULTS", kReqScanResults},
      {"GETPARAM", kReqGetParam},
      {"ATH_IOCTL_GETPARAM", kReqGetParam},
      {"IEEE80211_IOCTL_GETPARAM", kReqGetParam},
      {"SIOCG80211STATS", kReqVapStats},
      {"STA_STATS", kReqStaStats},
      {"IEEE80211_IOCTL_STA_STATS", kReqStaStats},
      {"STA_LIST", kReqStaList},
      {"SIGNAL_HISTORY", kReqSignalHistory},
      {"SIOCGATHPHYSTATS", kReqPhyStats},
      {"SIOCGATHSTATS", kReqAthStats},
      {"SIOCGIFHWADDR", kReqHwAddr},
      {"SWITCH_GET", kReqSwitchGet},
      {"SWITCH_SET", kReqSwitchSet},
      {"SIOCGIFMTU", 0x8921},
      {"SIOCGIFFLAGS", 0x8913},
  };
  for (const auto &n : names) {
    if (name == n.name) {
      out = n.req;
      return true;
    }
  }
  std::string s(name);
  if (s.empty() || s[0] == '-') return false;
  char *end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(s.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFul) return false;
  out = v;
  return true;
}

bool errno_from_name(std::string_view name, int &out) {
  static const struct {
    const char *name;
    int err;
  } names[] = {
      {"EPERM", EPERM},   {"EIO", EIO},           {"EBUSY", EBUSY},
      {"EINVAL", EINVAL}, {"ENODEV", ENODEV},     {"EOPNOTSUPP", EOPNOTSUPP},
      {"E2BIG", E2BIG},   {"EAGAIN", EAGAIN},     {"ENOMEM", ENOMEM},
      {"EFAULT", EFAULT}, {"ENOSYS", ENOSYS},     {"ETIMEDOUT", ETIMEDOUT},
      {"ENOTTY", ENOTTY}, {"ENETDOWN", ENETDOWN}, {"EACCES", EACCES},
      {"EINTR", EINTR},   {"ENXIO", ENXIO},       {"ENOSPC", ENOSPC},
  };
  for (const auto &n : names) {
    if (name == n.name) {
      out = n.err;
      return true;
    }
  }
  return false;
}

std::vector<uint8_t> build_scan_reply(const Radio &r, size_t cap, bool *truncated) {
  if (truncated) *truncated = false;
  if (cap > kScanReplyMax) cap = kScanReplyMax;
  std::vector<uint8_t> out;
  if (r.scan_reply) {
    out = *r.scan_reply;
    if (out.size() > cap) {
      out.resize(cap);
      if (truncated) *truncated = true;
    }
    return out;
  }
  for (const Neighbour &n : r.neighbours) {
    size_t natural = kScanEntryFixed + n.ssid.size() + n.ie.size();
    size_t len = (natural + 3) & ~static_cast<size_t>(3);
    if (out.size() + len > cap) {
      if (truncated) *truncated = true;
      break;
    }
    ScanEntry e;
    std::memset(&e, 0, sizeof e);
    e.entry_len = n.entry_len ? *n.entry_len : static_cast<uint16_t>(len);
    e.freq_mhz = n.freq_mhz;
    e.channel = n.channel;
    e.noise = n.noise;
    e.rssi = n.rssi;
    e.beacon_interval = n.beacon_interval;
    e.capinfo = n.capinfo;
    std::memcpy(e.bssid, n.bssid.data(), 6);
    e.ssid_len = static_cast<uint8_t>(n.ssid.size());
    e.opmode = n.opmode;
    e.phymode = n.phymode;
    e.age_ms = n.age_ms;
    e.enc_code = n.enc_code;
    size_t at = out.size();
    out.resize(at + len, 0);
    std::memcpy(out.data() + at, &e, sizeof e);
    if (!n.ssid.empty())
      std::memcpy(out.data() + at + kScanEntryFixed, n.ssid.data(), n.ssid.size());
    if (!n.ie.empty()) {
      std::memcpy(out.data() + at + kScanEntryFixed + n.ssid.size(), n.ie.data(), n.ie.size());
    }
  }
  return out;
}

bool load_model_text(std::string_view text, const std::string &base_dir, Model &out,
                     std::string &err) {
  Model m;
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
  m.path = out.path;
  out = std::move(m);
  return true;
}

bool load_model_file(const std::string &path, Model &out, std::string &err) {
  FILE *fp = std::fopen(path.c_str(), "rb");
  if (!fp) {
    err = "cannot open: " + std::string(std::strerror(errno));
    return false;
  }
  std::string text;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) {
    text.append(buf, n);
    if (text.size() > (16u << 20)) {
      std::fclose(fp);
      err = "larger than 16 MiB";
      return false;
    }
  }
  bool rd_err = std::ferror(fp) != 0;
  std::fclose(fp);
  if (rd_err) {
    err = "read error";
    return false;
  }
  std::string dir = ".";
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
  out.path = path;
  return load_model_text(text, dir, out, err);
}

}  // namespace simap
