#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "chronoset.h"
#include "ntp.h"

namespace {

TEST(NtpTimestamp, UnixEpochAndEraWrap) {
  struct timespec ts = {0, 0};
  ntp_ts t = ntp_from_timespec(&ts);
  EXPECT_EQ(t.sec, 0x83AA7E80u);
  EXPECT_EQ(t.frac, 0u);
  // 2036-02-07 06:28:16 UTC ends NTP era 0: the seconds wrap to 0 and go on.
  ts.tv_sec = static_cast<time_t>(2085978495LL);
  EXPECT_EQ(ntp_from_timespec(&ts).sec, 0xFFFFFFFFu);
  ts.tv_sec = static_cast<time_t>(2085978496LL);
  EXPECT_EQ(ntp_from_timespec(&ts).sec, 0u);
  ts.tv_sec = static_cast<time_t>(2085978506LL);
  EXPECT_EQ(ntp_from_timespec(&ts).sec, 10u);
}

TEST(NtpTimestamp, FractionArithmetic) {
  EXPECT_EQ(fraction_to_usec(0x80000000u), 500000u);
  EXPECT_EQ(fraction_to_usec(0xFFFFFFFFu), 999999u);
  EXPECT_EQ(fraction_to_usec(0u), 0u);
  // The conversion back is exact at multiples of 1/64 s and off by at most
  // 759/2 us in between (it corrects 2^-20 s units in steps of 2^-6 s).
  EXPECT_EQ(fraction_to_usec(0x04000000u), 15625u);
  EXPECT_EQ(fraction_to_usec(0x02000000u), 7433u);
  for (long us : {0L, 1L, 999L, 250000L, 499999L, 500000L, 765432L, 999999L}) {
    struct timespec ts = {0, us * 1000 + 999};
    ntp_ts t = ntp_from_timespec(&ts);
    double exact = static_cast<double>(us) * 4294967296.0 / 1e6;
    EXPECT_NEAR(static_cast<double>(t.frac), exact, 4294.0 * 1.5) << us;
    long back = static_cast<long>(fraction_to_usec(t.frac));
    EXPECT_LE(labs(back - us), 380L) << us;
  }
}

TEST(NtpTimestamp, DiffBorrowAndWrap) {
  struct Case {
    ntp_ts a, b;
    double us;
  } cases[] = {
      {{10, 0x80000000u}, {10, 0}, 500000.0},
      {{11, 0}, {10, 0x80000000u}, 500000.0},  // borrow from the seconds
      {{10, 0}, {11, 0x80000000u}, -1500000.0},
      {{5, 0}, {0xFFFFFFFFu, 0}, 6e6},  // across the era boundary
      {{0xFFFFFFFFu, 0}, {5, 0}, -6e6},
  };
  for (const Case &c : cases) EXPECT_NEAR(timestamp_diff_us(c.a, c.b), c.us, 1e-3);
}

TEST(NtpRequest, Bytes) {
  uint8_t pkt[NTP_PACKET_LEN];
  memset(pkt, 0xAA, sizeof pkt);
  build_request(pkt, ntp_ts{0x83AA7E80u, 0x12345678u});
  const uint8_t head[12] = {0x1B, 0x00, 0x04, 0xFA, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(memcmp(pkt, head, sizeof head), 0);
  for (int i = 12; i < 40; i++) EXPECT_EQ(pkt[i], 0) << i;
  const uint8_t xmt[8] = {0x83, 0xAA, 0x7E, 0x80, 0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(memcmp(pkt + 40, xmt, sizeof xmt), 0);
}

void put32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

TEST(NtpReply, ParseFields) {
  uint8_t b[NTP_PACKET_LEN] = {};
  b[0] = 0xE4;  // LI 3, VN 4, mode 4
  b[1] = 2;
  b[2] = 6;
  b[3] = 0xEC;                // precision -20
  put32(b + 4, 0xFFFF0000u);  // -1.0 s
  put32(b + 8, 0x00008000u);  // 0.5 s
  put32(b + 12, 0x7F000001u);
  for (int i = 0; i < 8; i++) put32(b + 16 + 4 * i, 0x01010101u * static_cast<uint32_t>(i + 1));
  ntp_reply r;
  parse_reply(b, &r);
  EXPECT_EQ(r.li, 3u);
  EXPECT_EQ(r.vn, 4u);
  EXPECT_EQ(r.mode, 4u);
  EXPECT_EQ(r.stratum, 2u);
  EXPECT_EQ(r.poll, 6u);
  EXPECT_EQ(r.precision, -20);
  EXPECT_EQ(r.root_delay, -65536);
  EXPECT_EQ(r.root_dispersion, 32768);
  EXPECT_EQ(r.refid, 0x7F000001u);
  EXPECT_EQ(r.reference.sec, 0x01010101u);
  EXPECT_EQ(r.reference.frac, 0x02020202u);
  EXPECT_EQ(r.originate.sec, 0x03030303u);
  EXPECT_EQ(r.receive.frac, 0x06060606u);
  EXPECT_EQ(r.transmit.sec, 0x07070707u);
  EXPECT_EQ(r.transmit.frac, 0x08080808u);
}

TEST(NtpReply, Intervals) {
  ntp_reply r = {};
  r.originate = {1000, 0};           // T1
  r.receive = {1000, 0x40000000u};   // T2 = T1 + 0.25 s
  r.transmit = {1000, 0x80000000u};  // T3 = T1 + 0.5 s
  r.root_dispersion = 65536 / 2;
  ntp_ts t4 = {1000, 0xC0000000u};  // T4 = T1 + 0.75 s
  ntp_intervals iv;
  compute_intervals(&r, t4, &iv);
  EXPECT_NEAR(iv.elapsed, 750000.0, 1e-3);
  EXPECT_NEAR(iv.stall, 250000.0, 1e-3);
  EXPECT_NEAR(iv.skew1, 250000.0, 1e-3);
  EXPECT_NEAR(iv.skew2, 250000.0, 1e-3);
  EXPECT_NEAR(iv.skew, 0.0, 1e-3);
  EXPECT_NEAR(iv.slop, 500000.0, 1e-3);
  EXPECT_DOUBLE_EQ(iv.dispersion_us, 500000.0);
  // A server 2 s ahead, symmetric 10 ms paths.
  r.receive = {1002, 42949673u};  // T1 + 10 ms + 2 s
  r.transmit = r.receive;
  compute_intervals(&r, ntp_ts{1000, 85899346u}, &iv);  // T4 = T1 + 20 ms
  EXPECT_NEAR(iv.skew, 2e6, 1.0);
}

// A reply that passes every test.
ntp_reply good_reply(ntp_ts org) {
  ntp_reply r = {};
  r.li = 0;
  r.vn = 3;
  r.mode = 4;
  r.stratum = 2;
  r.originate = org;
  r.receive = {org.sec, org.frac + 1000};
  r.transmit = {org.sec, org.frac + 2000};
  return r;
}

TEST(NtpReply, ValidationInTableOrder) {
  const ntp_ts org = {3900000000u, 12345u};
  // Each row breaks its own test and every later one: the first reason wins.
  struct Row {
    const char *reason;
    void (*spoil)(ntp_reply *);
  } rows[] = {
      {"LI==3",
       [](ntp_reply *r) {
         r->li = 3, r->vn = 2, r->mode = 3, r->originate.frac++, r->transmit = {0, 0};
         r->root_delay = r->root_dispersion = 1 << 20, r->stratum = 0;
       }},
      {"VN<3",
       [](ntp_reply *r) {
         r->vn = 2, r->mode = 3, r->originate.frac++, r->transmit = {0, 0};
         r->root_delay = r->root_dispersion = 1 << 20, r->stratum = 0;
       }},
      {"MODE!=3",
       [](ntp_reply *r) {
         r->mode = 3, r->originate.sec++, r->transmit = {0, 0};
         r->root_delay = r->root_dispersion = 1 << 20, r->stratum = 0;
       }},
      {"ORG!=sent",
       [](ntp_reply *r) {
         r->originate.frac++, r->transmit = {0, 0};
         r->root_delay = r->root_dispersion = 1 << 20, r->stratum = 0;
       }},
      {"XMT==0",
       [](ntp_reply *r) {
         r->transmit = {0, 0};
         r->root_delay = r->root_dispersion = -(1 << 20), r->stratum = 0;
       }},
      {"abs(DELAY)>65536",
       [](ntp_reply *r) { r->root_delay = 2 * 65536, r->root_dispersion = 65537, r->stratum = 0; }},
      {"abs(DISP)>65536", [](ntp_reply *r) { r->root_dispersion = -65537, r->stratum = 0; }},
      {"STRATUM==0", [](ntp_reply *r) { r->stratum = 0; }},
  };
  for (const Row &row : rows) {
    ntp_reply r = good_reply(org);
    row.spoil(&r);
    const char *got = check_reply(&r, &org);
    ASSERT_NE(got, nullptr) << row.reason;
    EXPECT_STREQ(got, row.reason);
  }
  ntp_reply r = good_reply(org);
  EXPECT_EQ(check_reply(&r, &org), nullptr);
  // Only the last request's stamp is remembered: a reply to an earlier one fails.
  const ntp_ts later = {org.sec + 15, org.frac};
  EXPECT_STREQ(check_reply(&r, &later), "ORG!=sent");
  // Once a reply has been taken nothing is awaited: neither its copy nor a
  // forged reply whose originate field is zero passes.
  EXPECT_STREQ(check_reply(&r, nullptr), "ORG!=sent");
  ntp_reply zero = good_reply(ntp_ts{0, 0});
  EXPECT_STREQ(check_reply(&zero, nullptr), "ORG!=sent");
  // The earlier tests keep their order when nothing is awaited.
  zero.li = 3;
  EXPECT_STREQ(check_reply(&zero, nullptr), "LI==3");
  // Version 4 servers, a transmit stamp with only a fraction, the delay limits.
  r.vn = 4;
  r.transmit = {0, 1};
  r.root_delay = 65536;
  r.root_dispersion = -65536;
  EXPECT_EQ(check_reply(&r, &org), nullptr);
  r.root_delay = -65536;
  r.root_dispersion = 65536;
  EXPECT_EQ(check_reply(&r, &org), nullptr);
  r.root_delay = -65537;
  EXPECT_STREQ(check_reply(&r, &org), "abs(DELAY)>65536");
}

TEST(NtpReply, GoodValueForTheStopCheck) {
  // -g 2000 stops on 1999.9 us (1999 < 2000), not on 2000.0; toward zero, not floor.
  struct Row {
    double elapsed, stall;
    int want;
  } rows[] = {
      {2100.9, 101.0, 1999},    {2101.0, 101.0, 2000},    {10.0, 10.7, 0},
      {1e16, -1e16, INT32_MAX}, {-1e16, 1e16, INT32_MIN}, {NAN, 0.0, 0},
  };
  for (const Row &r : rows) EXPECT_EQ(good_value_of(r.elapsed, r.stall), r.want) << r.elapsed;
}

TEST(NtpLines, ReportAndRejection) {
  char buf[160];
  // Day 45290, second 3723 of it, 0.5 s.
  ntp_ts t = {45290u * 86400u + 3723u, 0x80000000u};
  format_reject_line(buf, sizeof buf, t, "ORG!=sent");
  EXPECT_STREQ(buf, "45290 03723.500  rejected packet: ORG!=sent\n");
  ntp_intervals iv = {};
  iv.elapsed = 312.44;
  iv.stall = 15.0;
  iv.skew = -1234.56;
  iv.dispersion_us = 930.0;
  format_report_line(buf, sizeof buf, t, &iv, -2621440);
  EXPECT_STREQ(buf, "45290 03723.500     312.4     15.0   -1234.6    930.0  -2621440\n");
  format_report_line(buf, sizeof buf, ntp_ts{86399u, 0xFFFFFFFFu}, &iv, 0);
  EXPECT_STREQ(buf, "0 86399.1000     312.4     15.0   -1234.6    930.0         0\n");
}

}  // namespace
