// The counters of one switch port, from the 32-bit words that the switch
// driver leaves in the command buffer of its port statistics command.
#include <string.h>

#include "interface/interface_internal.h"

namespace {

// w(n): the 32-bit word at byte n of the buffer.
uint32_t w(const unsigned char *buf, size_t at) {
  uint32_t v;
  memcpy(&v, buf + at, sizeof v);
  return v;
}

// A 64-bit counter kept by the driver as a high and a low word.
uint64_t counter64(const unsigned char *buf, size_t high, size_t low) {
  return (static_cast<uint64_t>(w(buf, high)) << 32) | w(buf, low);
}

// The sum of 32-bit packet counters, in 64 bits so that it does not wrap.
template <size_t N>
uint64_t sum64(const unsigned char *buf, const size_t (&at)[N]) {
  uint64_t s = 0;
  for (size_t a : at) s += w(buf, a);
  return s;
}

// Received packets: multicast, broadcast and unicast classes and the
// packets of every size class.
constexpr size_t kRxPacketWords[] = {0x2C, 0x34, 0x40, 0x44, 0x48, 0x4C,
                                     0x50, 0x54, 0x58, 0x5C, 0x60, 0x64};
constexpr size_t kTxPacketWords[] = {0x7C, 0x84, 0x8C, 0x90, 0x94, 0x98, 0x9C, 0xA0, 0xA4, 0xA8};

}  // namespace

void interfacePortStatsFromBuffer(const unsigned char *buf, interface_stats *stats) {
  // Good and bad received bytes, each a high and a low word.
  stats->rx_bytes = counter64(buf, 0x68, 0x6C) + counter64(buf, 0x74, 0x78);
  stats->rx_packets = sum64(buf, kRxPacketWords);
  stats->rx_errs = w(buf, 0x38) + w(buf, 0x3C);
  stats->rx_drop = w(buf, 0x70);
  stats->rx_fifo = 0;
  stats->rx_frame = w(buf, 0x3C);
  stats->rx_compressed = 0;
  stats->rx_multicast = w(buf, 0x2C) + w(buf, 0x34);
  stats->tx_bytes = counter64(buf, 0xAC, 0xB0);
  stats->tx_packets = sum64(buf, kTxPacketWords);
  stats->tx_errs = w(buf, 0xA8);
  stats->tx_drop = w(buf, 0xB8) + w(buf, 0x88);
  stats->tx_fifo = w(buf, 0x88);
  // tx_colls: the driver keeps no collision count; the field is left alone.
  stats->tx_carrier = 0;
  stats->tx_compressed = 0;
}
