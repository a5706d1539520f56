#include "cp_test_frames.h"

#include <cstring>

namespace cptest {

uint32_t Ip(int a, int b, int c, int d) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) |
         (static_cast<uint32_t>(c) << 8) | static_cast<uint32_t>(d);
}

uint16_t Get16(const uint8_t *p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t Get32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

static void Put16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
static void Put32(uint8_t *p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v >> 16));
  Put16(p + 2, static_cast<uint16_t>(v));
}

// Adding 32-bit words folds to the same result as adding 16-bit ones, since 0x10000 and 1 are
// equal modulo 0xffff: 0x00010002 folds to 0x0003.
uint16_t InetChecksum(const uint8_t *p, size_t n, uint32_t initial) {
  // Sum 32-bit big-endian words into 64 bits, then fold.
  uint64_t sum = initial;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) sum += Get32(p + i);
  // The last 0 to 3 bytes are padded with zeros on the right: a lone trailing 0x41 counts as
  // 0x41000000 and folds to 0x4100.
  uint8_t tail[4] = {0, 0, 0, 0};
  std::memcpy(tail, p + i, n - i);
  sum += Get32(tail);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xffff);
}

static uint32_t PseudoSum(const uint8_t *ip, uint32_t seglen) {
  return Get16(ip + 12) + Get16(ip + 14) + Get16(ip + 16) + Get16(ip + 18) + ip[9] + seglen;
}

bool IpChecksumOk(const uint8_t *ip) {
  return InetChecksum(ip, (ip[0] & 15u) * 4u) == 0;
}

uint16_t IpChecksumError(const uint8_t *ip) {
  uint16_t c = static_cast<uint16_t>(~InetChecksum(ip, (ip[0] & 15u) * 4u));
  return c == 0xffff ? 0 : c;
}

// The inverted sum over pseudo-header and segment, checksum field included.
static uint16_t SegmentSum(const uint8_t *ip) {
  uint32_t ihl = (ip[0] & 15u) * 4u;
  uint32_t seglen = Get16(ip + 2) - ihl;
  return InetChecksum(ip + ihl, seglen, PseudoSum(ip, seglen));
}

bool L4ChecksumOk(const uint8_t *ip) {
  return SegmentSum(ip) == 0;
}

uint16_t L4ChecksumError(const uint8_t *ip) {
  uint16_t c = static_cast<uint16_t>(~SegmentSum(ip));
  return c == 0xffff ? 0 : c;
}

void SetPseudoHeaderSum(uint8_t *frame) {
  uint8_t *ip = frame + 14;
  uint32_t ihl = (ip[0] & 15u) * 4u;
  uint32_t seglen = Get16(ip + 2) - ihl;
  uint8_t *field = ip + ihl + (ip[9] == 6 ? 16 : 6);
  uint8_t none = 0;
  Put16(field, static_cast<uint16_t>(~InetChecksum(&none, 0, PseudoSum(ip, seglen))));
}

void FixIpChecksum(uint8_t *frame) {
  uint8_t *ip = frame + 14;
  ip[10] = ip[11] = 0;
  Put16(ip + 10, InetChecksum(ip, (ip[0] & 15u) * 4u));
}

void FixChecksums(uint8_t *frame) {
  uint8_t *ip = frame + 14;
  uint32_t ihl = (ip[0] & 15u) * 4u;
  uint32_t seglen = Get16(ip + 2) - ihl;
  uint8_t *l4 = ip + ihl;
  size_t off = ip[9] == 6 ? 16 : 6;
  FixIpChecksum(frame);
  l4[off] = l4[off + 1] = 0;
  Put16(l4 + off, InetChecksum(l4, seglen, PseudoSum(ip, seglen)));
}

size_t BuildFrame(const FrameDesc &s, uint8_t *buf, size_t cap) {
  size_t ihl = static_cast<size_t>(s.ihl_words) * 4;
  size_t l4len = s.proto == 6 ? 20 : 8;
  size_t len = 14 + ihl + l4len + s.payload;
  if (len > cap || ihl < 20) return 0;
  std::memset(buf, 0, len);
  std::memcpy(buf, s.dst.b, 6);
  std::memcpy(buf + 6, s.src.b, 6);
  // The ethertype changes this field alone: with 0x0806 the IPv4 header and segment are still
  // written behind it.
  Put16(buf + 12, s.ethertype);
  uint8_t *ip = buf + 14;
  ip[0] = static_cast<uint8_t>(0x40 | s.ihl_words);
  Put16(ip + 2, static_cast<uint16_t>(ihl + l4len + s.payload));
  Put16(ip + 4, 0x1234);  // identification
  ip[8] = 64;             // TTL
  ip[9] = s.proto;
  Put32(ip + 12, s.saddr);
  Put32(ip + 16, s.daddr);
  for (size_t i = 20; i < ihl; i++) ip[i] = 1;  // NOP options
  uint8_t *l4 = ip + ihl;
  Put16(l4, s.sport);
  Put16(l4 + 2, s.dport);
  if (s.proto == 6) {
    Put32(l4 + 4, 0x01020304);  // sequence
    l4[12] = 0x50;              // data offset 5
    l4[13] = 0x18;              // PSH ACK
    Put16(l4 + 14, 0xfaf0);     // window
  } else {
    Put16(l4 + 4, static_cast<uint16_t>(8 + s.payload));
  }
  for (size_t i = 0; i < s.payload; i++) l4[l4len + i] = static_cast<uint8_t>('A' + i % 26);
  FixChecksums(buf);
  return len;
}

}  // namespace cptest
