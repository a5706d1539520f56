// Byte layouts of the records the simulated Wi-Fi driver produces, shared by
// simap's own tests. Multi-byte fields are in the host's native byte order.
// The structures are packed so that the byte offsets are those of the driver
// interface on every target (the static_asserts pin them down).
#ifndef SIMAP_RECORDS_H
#define SIMAP_RECORDS_H

#include <cstddef>
#include <cstdint>

namespace simap {

// Request numbers understood by the simulated driver.
inline constexpr unsigned long kReqGetName = 0x8B01;        // SIOCGIWNAME
inline constexpr unsigned long kReqGetRange = 0x8B0B;       // SIOCGIWRANGE
inline constexpr unsigned long kReqSetScan = 0x8B18;        // SIOCSIWSCAN
inline constexpr unsigned long kReqScanResults = 0x89F9;    // SIOCDEVPRIVATE + 9
inline constexpr unsigned long kReqGetParam = 0x8BE1;       // SIOCIWFIRSTPRIV + 1
inline constexpr unsigned long kReqVapStats = 0x89F2;       // SIOCDEVPRIVATE + 2
inline constexpr unsigned long kReqStaStats = 0x89F5;       // SIOCDEVPRIVATE + 5
inline constexpr unsigned long kReqStaList = 0x89F6;        // SIOCDEVPRIVATE + 6
inline constexpr unsigned long kReqSignalHistory = 0x8BF8;  // SIOCIWFIRSTPRIV + 24
inline constexpr unsigned long kReqPhyStats = 0x89FB;       // SIOCDEVPRIVATE + 11
inline constexpr unsigned long kReqAthStats = 0x89F0;       // SIOCDEVPRIVATE
inline constexpr unsigned long kReqHwAddr = 0x8927;         // SIOCGIFHWADDR
inline constexpr unsigned long kReqSwitchGet = 0x89F3;      // SIOCDEVPRIVATE + 3
inline constexpr unsigned long kReqSwitchSet = 0x89F4;      // SIOCDEVPRIVATE + 4
inline constexpr unsigned long kReqPeerStats = 0x89FD;      // SIOCDEVPRIVATE + 13

// Socket requests (interface and wireless requests): the range the driver
// library looks at, and the only requests a fault can name.
inline constexpr unsigned long kReqFirstSocket = 0x8900;
inline constexpr unsigned long kReqLastSocket = 0x8BFF;

// Largest scan-results reply (the length field of the request is 16 bits).
inline constexpr size_t kScanReplyMax = 65535;

// Fixed part of one scan-results entry; the SSID bytes follow it, then any
// information elements, then zero padding up to entry_len.
struct __attribute__((packed)) ScanEntry {
  uint16_t entry_len;        // 0: length of the whole entry
  uint16_t freq_mhz;         // 2: centre frequency
  uint16_t channel;          // 4: IEEE channel number (informative)
  uint8_t reserved6[2];      // 6
  int8_t noise;              // 8: noise floor in dBm (informative)
  uint8_t rssi;              // 9: dB above the noise floor
  uint16_t beacon_interval;  // 10
  uint16_t capinfo;          // 12: 0x0001 ESS, 0x0010 privacy
  uint8_t reserved14;        // 14
  uint8_t bssid[6];          // 15
  uint8_t reserved21[45];    // 21
  uint8_t ssid_len;          // 66
  uint8_t reserved67[7];     // 67
  uint8_t opmode;            // 74
  uint8_t reserved75;        // 75
  uint32_t phymode;          // 76
  uint32_t age_ms;           // 80: milliseconds since last heard
  uint32_t enc_code;         // 84: 0 = none reported
};

static_assert(sizeof(ScanEntry) == 88);
static_assert(offsetof(ScanEntry, entry_len) == 0);
static_assert(offsetof(ScanEntry, freq_mhz) == 2);
static_assert(offsetof(ScanEntry, noise) == 8);
static_assert(offsetof(ScanEntry, rssi) == 9);
static_assert(offsetof(ScanEntry, beacon_interval) == 10);
static_assert(offsetof(ScanEntry, capinfo) == 12);
static_assert(offsetof(ScanEntry, bssid) == 15);
static_assert(offsetof(ScanEntry, ssid_len) == 66);
static_assert(offsetof(ScanEntry, opmode) == 74);
static_assert(offsetof(ScanEntry, phymode) == 76);
static_assert(offsetof(ScanEntry, age_ms) == 80);
static_assert(offsetof(ScanEntry, enc_code) == 84);

inline constexpr size_t kScanEntryFixed = sizeof(ScanEntry);

// Station-list entry: the simulator writes entries of entry_len bytes
// (312 by default); these are the offsets of the fields it fills.
namespace sta_info {
inline constexpr size_t kLen = 0;            // u16
inline constexpr size_t kRssi = 23;          // u8
inline constexpr size_t kMac = 33;           // 6 bytes
inline constexpr size_t kRates = 61;         // rate set bytes
inline constexpr size_t kRatesMax = 36;      // room up to the next field used
inline constexpr size_t kTxRateIndex = 105;  // u8
inline constexpr size_t kTxRateKbps = 108;   // u32
inline constexpr size_t kAid = 114;          // u16
inline constexpr size_t kHtCap = 208;        // u16
inline constexpr size_t kRxRateKbps = 212;   // u32
inline constexpr size_t kPhyMode = 218;      // u16
inline constexpr size_t kChainMask = 230;    // u8
inline constexpr size_t kVht256Qam = 231;    // u8
inline constexpr size_t kChWidth = 233;      // u8
inline constexpr size_t kVhtCap = 236;       // u32
inline constexpr size_t kMinEntry = 312;
}  // namespace sta_info

// Reply sizes of the statistics requests.
inline constexpr size_t kVapStatsSize = 1412;
inline constexpr size_t kStaStatsSize = 544;
inline constexpr size_t kPhyStatsSmall = 264;
inline constexpr size_t kPhyStatsLarge = 4512;
inline constexpr size_t kAthStatsSize = 5447;
inline constexpr size_t kSwitchBufSize = 356;

// Driver parameters: radio ids are sent with this bit set.
inline constexpr uint32_t kRadioParamFlag = 0x1000;
// Radio parameter whose non-zero value selects the short PHY statistics.
inline constexpr uint32_t kParamShortPhyStats = 114;

// Signal-history command record: byte 0 the command id, u32 at 8 the
// length of the station buffer, u32 at 12 the sub-command, the pointer to
// the station buffer at 16.
namespace sig_history {
inline constexpr size_t kLen = 1036;
inline constexpr uint8_t kCommand = 75;
inline constexpr size_t kBufLenOff = 8;
inline constexpr size_t kSubOff = 12;
inline constexpr size_t kPtrOff = 16;
inline constexpr uint32_t kAck = 6;  // 10 bytes at 512
inline constexpr uint32_t kBcn = 5;  // 10 bytes at 522
inline constexpr size_t kAckAt = 512;
inline constexpr size_t kBcnAt = 522;
inline constexpr size_t kHistoryLen = 10;
}  // namespace sig_history

// The per-peer statistics buffer of the wlanstats stand-in (7728 bytes):
// u32 command at 0 (1 transmit, 2 receive), the peer's MAC at 4; the
// driver puts the number of counter bytes at 12 and the counters (u64) at 16.
namespace peer_stats {
inline constexpr size_t kBufLen = 7728;
inline constexpr uint32_t kTx = 1;
inline constexpr uint32_t kRx = 2;
inline constexpr size_t kCmdOff = 0;
inline constexpr size_t kMacOff = 4;
inline constexpr size_t kLenOff = 12;
inline constexpr size_t kCountersOff = 16;
inline constexpr size_t kCounters = 8;
}  // namespace peer_stats

}  // namespace simap

#endif  // SIMAP_RECORDS_H
