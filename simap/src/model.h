// The simulated access point: the model loaded from its JSON description.
// The helpers that read parts of it live beside it: names.h (request and
// errno names), scan_reply.h; the UCI config format is the stand-in uci's
// (uci_standin/uci_text.h).
#ifndef SIMAP_MODEL_H
#define SIMAP_MODEL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <uci_standin/uci_text.h>

namespace simap {

using Mac = std::array<uint8_t, 6>;

// Bytes to place into a reply buffer: (offset, bytes), in model order.
struct FieldMap {
  std::vector<std::pair<size_t, std::vector<uint8_t>>> writes;
  size_t end = 0;  // one past the highest byte written
  // Writes every field into buf; fields that do not fit are skipped.
  void apply(uint8_t *buf, size_t len) const;
};

struct Neighbour {
  Mac bssid{};
  std::vector<uint8_t> ssid;
  uint16_t freq_mhz = 0;
  uint16_t channel = 0;
  uint8_t rssi = 0;
  int8_t noise = -95;
  uint16_t beacon_interval = 100;
  uint16_t capinfo = 0x0001;
  uint8_t opmode = 1;
  uint32_t phymode = 0;
  uint32_t age_ms = 0;
  uint32_t enc_code = 0;
  std::vector<uint8_t> ie;
  std::optional<uint16_t> entry_len;
};

// The radios' uci configuration, in the stand-in uci's types.
using uci_standin::format_uci_text;
using uci_standin::parse_uci_text;
using uci_standin::UciOption;
using uci_standin::UciSection;

struct Radio {
  std::string name;
  Mac mac{};
  int mtu = 1500;
  std::optional<std::string> parent;
  int we_version = 22;
  std::map<uint32_t, int32_t> params;
  FieldMap phystats;
  FieldMap athstats;
  std::vector<Neighbour> neighbours;
  std::optional<std::vector<uint8_t>> scan_reply;
  bool overflow_e2big = false;
};

struct Station {
  Mac mac{};
  std::vector<uint8_t> info;  // the station-list entry, entry_len bytes
  FieldMap sta_stats;
  std::vector<uint8_t> ack_history;
  std::vector<uint8_t> bcn_history;
  std::vector<uint64_t> peer_tx;  // counters of the per-peer request (wlanstats)
  std::vector<uint64_t> peer_rx;
};

struct Vap {
  std::string name;
  Mac mac{};
  std::string radio;
  int mtu = 1500;
  std::optional<std::string> parent;
  int we_version = 22;
  std::map<uint32_t, int32_t> params;
  FieldMap stats;
  std::vector<Station> stations;
};

struct PlainIface {
  std::string name;
  Mac mac{};
  int mtu = 1500;
};

struct SwitchPort {
  uint32_t port = 0;
  uint32_t link_info = 0;
  uint32_t link_status = 0;
  FieldMap stats;
};

// Link settings the ethtool request reports for the switch interface.
struct SwitchEthtool {
  uint32_t supported = 0xEF;  // 10/100 Mb/s half and full, 1000 full, autoneg, TP
  uint32_t advertising = 0x2F;
  uint32_t speed = 1000;  // Mb/s
  uint8_t duplex = 1;     // full
  uint8_t autoneg = 1;
};

struct Switch {
  std::string iface;
  std::vector<SwitchPort> ports;
  SwitchEthtool ethtool;
};

struct Fault {
  unsigned long request = 0;
  std::string iface;  // "*" = any
  int err = 0;
  long count = -1;  // -1 = always
};

// The system uptime sysinfo() reports inside the simulation.
struct Uptime {
  long long seconds = 0;  // the uptime at process start (or always, when frozen)
  bool advance = false;   // true: plus the time the process has run
};

struct Model {
  std::string path;  // as given
  std::vector<Radio> radios;
  std::vector<Vap> vaps;
  std::vector<PlainIface> ifaces;
  std::optional<Switch> sw;
  std::optional<std::vector<std::string>> proc_net_wireless;
  std::optional<std::vector<std::string>> proc_net_dev;
  std::vector<UciSection> uci;  // config "wireless"
  std::vector<Fault> faults;
  std::optional<Uptime> uptime;  // absent: the kernel's uptime

  const Radio *find_radio(std::string_view name) const;
  const Vap *find_vap(std::string_view name) const;
  // Any modelled interface (radio, VAP or plain).
  bool has_iface(std::string_view name) const;
};

// Loads a model. On failure returns false and sets err to a message that
// names the offending field as a JSON path ("$.radios[1].mac: ...").
// base_dir resolves relative paths in the model (uci_config).
bool load_model_text(std::string_view text, const std::string &base_dir, Model &out,
                     std::string &err);
bool load_model_file(const std::string &path, Model &out, std::string &err);

}  // namespace simap

#endif  // SIMAP_MODEL_H
