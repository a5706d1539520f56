#include "ntp.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

ntp_ts sent;
bool awaiting_reply;

// Sends of one request before it is given up. Between two of them a flood
// may leave a new error on the socket, so there are enough of them to get
// through one (a few dozen system calls per request at most).
static constexpr int SEND_TRIES = 64;

static uint32_t get32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

static void put32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

ntp_ts ntp_from_timespec(const struct timespec *ts) {
  ntp_ts t;
  // Low 32 bits: the seconds wrap at the end of each NTP era (2036, ...).
  t.sec = static_cast<uint32_t>(static_cast<uint64_t>(ts->tv_sec) + NTP_UNIX_OFFSET);
  uint32_t u = static_cast<uint32_t>(ts->tv_nsec / 1000);
  // u * 2^32 / 10^6, closely, in 32-bit arithmetic.
  t.frac = 4294u * u + ((1981u * u) >> 11);
  return t;
}

ntp_ts ntp_now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ntp_from_timespec(&ts);
}

uint32_t fraction_to_usec(uint32_t f) {
  return (f >> 12) - 759u * (((f >> 10) + 32768u) >> 16);
}

void build_request(uint8_t out[NTP_PACKET_LEN], ntp_ts xmt) {
  memset(out, 0, NTP_PACKET_LEN);
  put32(out + 0, 0x1B0004FAu);  // LI 0, VN 3, mode 3 (client), stratum 0, poll 4, precision -6
  put32(out + 4, 0x00010000u);  // root delay 1.0 s
  put32(out + 8, 0x00010000u);  // root dispersion 1.0 s
  put32(out + 40, xmt.sec);
  put32(out + 44, xmt.frac);
}

void send_request(int sock) {
  uint8_t pkt[NTP_PACKET_LEN];
  sent = ntp_now();
  awaiting_reply = true;
  build_request(pkt, sent);
  // A send fails without sending when it reports an error an ICMP message
  // left on the socket (reporting it clears it), so a flood of them would
  // eat the requests: try again. A request still lost shows as a missing
  // reply; the loop waits as usual.
  for (int tries = 0; tries < SEND_TRIES; tries++)
    if (send(sock, pkt, sizeof pkt, 0) >= 0) break;
}

void parse_reply(const uint8_t *buf, ntp_reply *out) {
  uint32_t w0 = get32(buf);
  out->li = w0 >> 30;
  out->vn = (w0 >> 27) & 7u;
  out->mode = (w0 >> 24) & 7u;
  out->stratum = (w0 >> 16) & 0xFFu;
  out->poll = (w0 >> 8) & 0xFFu;
  // A signed 8-bit exponent: the sign extension is meant.
  // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c)
  out->precision = static_cast<int8_t>(w0 & 0xFFu);
  out->root_delay = static_cast<int32_t>(get32(buf + 4));
  out->root_dispersion = static_cast<int32_t>(get32(buf + 8));
  out->refid = get32(buf + 12);
  out->reference = {get32(buf + 16), get32(buf + 20)};
  out->originate = {get32(buf + 24), get32(buf + 28)};
  out->receive = {get32(buf + 32), get32(buf + 36)};
  out->transmit = {get32(buf + 40), get32(buf + 44)};
}

double timestamp_diff_us(ntp_ts a, ntp_ts b) {
  uint32_t sec = a.sec - b.sec;
  if (a.frac < b.frac) sec -= 1u;
  uint32_t frac = a.frac - b.frac;  // the borrow is the wrap of this subtraction
  return static_cast<double>(static_cast<int32_t>(sec)) * 1e6 +
         static_cast<double>(frac) * 0.00023283064365386963;
}

void compute_intervals(const ntp_reply *r, ntp_ts our_recv, ntp_intervals *out) {
  out->elapsed = timestamp_diff_us(our_recv, r->originate);
  out->stall = timestamp_diff_us(r->transmit, r->receive);
  out->skew1 = timestamp_diff_us(r->receive, r->originate);
  out->skew2 = timestamp_diff_us(our_recv, r->transmit);
  out->skew = (out->skew1 - out->skew2) * 0.5;
  out->slop = out->elapsed - out->stall;
  out->delay_us = r->root_delay * 15.2587890625;
  out->dispersion_us = r->root_dispersion * 15.2587890625;
}

const char *check_reply(const ntp_reply *r, const ntp_ts *last_sent) {
  if (r->li == 3) return "LI==3";
  if (r->vn < 3) return "VN<3";
  if (r->mode != 4) return "MODE!=3";  // the historical text; the test is for server mode
  if (!last_sent || r->originate.sec != last_sent->sec || r->originate.frac != last_sent->frac)
    return "ORG!=sent";
  if (r->transmit.sec == 0 && r->transmit.frac == 0) return "XMT==0";
  if (r->root_delay < -65536 || r->root_delay > 65536) return "abs(DELAY)>65536";
  if (r->root_dispersion < -65536 || r->root_dispersion > 65536) return "abs(DISP)>65536";
  if (r->stratum == 0) return "STRATUM==0";
  return nullptr;
}

// Day number and second of the day of a seconds count, as the lines print
// them. The C library's lldiv divides: the 32-bit ARM baseline has no
// divide instruction, and a quotient with its remainder would otherwise
// link a division routine into the program.
static lldiv_t day_and_second(uint32_t sec) {
  return lldiv(static_cast<long long>(sec), 86400);
}

int format_reject_line(char *buf, size_t len, ntp_ts our_recv, const char *reason) {
  lldiv_t d = day_and_second(our_recv.sec);
  return snprintf(buf, len, "%d %.5d.%.3d  rejected packet: %s\n", static_cast<int>(d.quot),
                  static_cast<int>(d.rem), static_cast<int>(our_recv.frac / 4294967u), reason);
}

int format_report_line(char *buf, size_t len, ntp_ts our_recv, const ntp_intervals *iv, int freq) {
  lldiv_t d = day_and_second(our_recv.sec);
  return snprintf(buf, len, "%d %.5d.%.3d  %8.1f %8.1f  %8.1f %8.1f %9d\n",
                  static_cast<int>(d.quot), static_cast<int>(d.rem),
                  static_cast<int>(our_recv.frac / 4294967u), iv->elapsed, iv->stall, iv->skew,
                  iv->dispersion_us, freq);
}

void print_reply_debug(const ntp_reply *r, ntp_ts our_recv) {
  printf("LI=%d  VN=%d  Mode=%d  Stratum=%d  Poll=%d  Precision=%d\n", static_cast<int>(r->li),
         static_cast<int>(r->vn), static_cast<int>(r->mode), static_cast<int>(r->stratum),
         static_cast<int>(r->poll), r->precision);
  printf("Delay=%.1f  Dispersion=%.1f  Refid=%u.%u.%u.%u\n", r->root_delay * 15.2587890625,
         r->root_dispersion * 15.2587890625, static_cast<unsigned>(r->refid >> 24),
         static_cast<unsigned>((r->refid >> 16) & 0xFFu),
         static_cast<unsigned>((r->refid >> 8) & 0xFFu), static_cast<unsigned>(r->refid & 0xFFu));
  printf("Reference %u.%.6u\n", static_cast<unsigned>(r->reference.sec),
         static_cast<unsigned>(fraction_to_usec(r->reference.frac)));
  printf("(sent)    %u.%.6u\n", static_cast<unsigned>(sent.sec),
         static_cast<unsigned>(fraction_to_usec(sent.frac)));
  printf("Originate %u.%.6u\n", static_cast<unsigned>(r->originate.sec),
         static_cast<unsigned>(fraction_to_usec(r->originate.frac)));
  printf("Receive   %u.%.6u\n", static_cast<unsigned>(r->receive.sec),
         static_cast<unsigned>(fraction_to_usec(r->receive.frac)));
  printf("Transmit  %u.%.6u\n", static_cast<unsigned>(r->transmit.sec),
         static_cast<unsigned>(fraction_to_usec(r->transmit.frac)));
  printf("Our recv  %u.%.6u\n", static_cast<unsigned>(our_recv.sec),
         static_cast<unsigned>(fraction_to_usec(our_recv.frac)));
}

void print_intervals_debug(const ntp_intervals *iv, int freq) {
  printf("Total elapsed: %9.2f\nServer stall:  %9.2f\nSlop:          %9.2f\n", iv->elapsed,
         iv->stall, iv->slop);
  printf(
      "Skew:          %9.2f\nFrequency:     %9d\n day   second     elapsed    stall     skew  "
      "dispersion  freq\n",
      iv->skew, freq);
}
