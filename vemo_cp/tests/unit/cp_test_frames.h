// Frame building and checksum checking for the vemo_cp tests, fuzz target
// and benchmark. The checksums here are computed independently of the
// module's (word-wise 32-bit accumulation rather than its byte pairs).
#ifndef CP_TEST_FRAMES_H
#define CP_TEST_FRAMES_H

#include <cstddef>
#include <cstdint>

namespace cptest {

struct Mac {
  uint8_t b[6];
};

// Builds Ethernet II + IPv4 + TCP/UDP frames with correct checksums.
struct FrameDesc {
  Mac dst{{0x02, 0, 0, 0, 0, 0x01}};
  Mac src{{0x02, 0, 0, 0, 0, 0x02}};
  uint16_t ethertype = 0x0800;
  uint8_t proto = 6;  // 6 TCP, 17 UDP
  uint32_t saddr = 0;
  uint32_t daddr = 0;
  uint16_t sport = 0;
  uint16_t dport = 0;
  size_t payload = 0;  // bytes after the TCP/UDP header
  uint8_t ihl_words = 5;
};

// Writes the frame into buf (capacity cap); returns its length or 0.
size_t BuildFrame(const FrameDesc &s, uint8_t *buf, size_t cap);

uint32_t Ip(int a, int b, int c, int d);

uint16_t Get16(const uint8_t *p);
uint32_t Get32(const uint8_t *p);

// One's complement checksum of n bytes (inverted, as stored on the wire).
uint16_t InetChecksum(const uint8_t *p, size_t n, uint32_t initial = 0);
// True when the IPv4 header at ip has a valid checksum.
bool IpChecksumOk(const uint8_t *ip);
// How far the checksum of the IPv4 header at ip is off, as a one's
// complement value in 0..0xfffe: 0 when it is right. Carrying the checksum
// over a rewrite keeps this value.
uint16_t IpChecksumError(const uint8_t *ip);
// True when the TCP/UDP segment after the IPv4 header at ip has a valid
// checksum (seglen from the header's total length).
bool L4ChecksumOk(const uint8_t *ip);
// How far the TCP/UDP checksum of the segment after the IPv4 header at ip
// is off, as a one's complement value in 0..0xfffe: 0 when it is right.
// Carrying a checksum over a rewrite keeps this value.
uint16_t L4ChecksumError(const uint8_t *ip);
// Recomputes both checksums of a frame in place (IPv4 + TCP/UDP).
void FixChecksums(uint8_t *frame);
// Recomputes only the IPv4 header checksum of a frame in place.
void FixIpChecksum(uint8_t *frame);
// Puts into the TCP/UDP checksum field of a frame only the sum of its
// pseudo-header, as a stack leaves it for the hardware to complete.
void SetPseudoHeaderSum(uint8_t *frame);

}  // namespace cptest

#endif
