// NTP version 3 client side of chronoset: timestamps, the request, reply
// parsing, the exchange intervals, reply validation and the report lines.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <time.h>

// Seconds since 1 January 1900 and a binary fraction (2^-32 s).
struct ntp_ts {
  uint32_t sec;
  uint32_t frac;
};

enum { NTP_PACKET_LEN = 48 };

// Seconds between 1900-01-01 and the Unix epoch.
constexpr uint32_t NTP_UNIX_OFFSET = 2208988800u;

struct ntp_reply {
  unsigned li;
  unsigned vn;
  unsigned mode;
  unsigned stratum;
  unsigned poll;
  int precision;
  int32_t root_delay;       // signed 16.16 seconds
  int32_t root_dispersion;  // signed 16.16 seconds
  uint32_t refid;
  ntp_ts reference;
  ntp_ts originate;  // T1
  ntp_ts receive;    // T2
  ntp_ts transmit;   // T3
};

// Intervals of one exchange, microseconds.
struct ntp_intervals {
  double elapsed;  // T4 - T1
  double stall;    // T3 - T2
  double skew1;    // T2 - T1
  double skew2;    // T4 - T3
  double skew;     // (skew1 - skew2) / 2
  double slop;     // network delay: elapsed - stall
  double delay_us;
  double dispersion_us;
};

// Transmit timestamp of the last request sent, and whether a reply to it
// may still be accepted: the loop clears it once one has been, so a copy or
// a replay of that reply fails the originate test.
extern ntp_ts sent;
extern bool awaiting_reply;

ntp_ts ntp_from_timespec(const struct timespec *ts);
ntp_ts ntp_now();
uint32_t fraction_to_usec(uint32_t f);

void build_request(uint8_t out[NTP_PACKET_LEN], ntp_ts xmt);
// Builds a request stamped now, remembers its stamp in `sent` (setting
// `awaiting_reply`) and sends it on the connected socket, again when a send
// fails (at most a few times); a request that cannot be sent is not reported.
void send_request(int sock);

void parse_reply(const uint8_t *buf, ntp_reply *out);
double timestamp_diff_us(ntp_ts a, ntp_ts b);
void compute_intervals(const ntp_reply *r, ntp_ts our_recv, ntp_intervals *out);

// nullptr when the reply is acceptable, else the reason of the first failed
// test. `last_sent` is the stamp the originate field must repeat; nullptr
// when no reply is awaited, which fails the originate test whatever it holds.
const char *check_reply(const ntp_reply *r, const ntp_ts *last_sent);

// Line texts (with their newline); return what snprintf returns.
int format_reject_line(char *buf, size_t len, ntp_ts our_recv, const char *reason);
int format_report_line(char *buf, size_t len, ntp_ts our_recv, const ntp_intervals *iv, int freq);

// Debug dumps on standard output.
void print_reply_debug(const ntp_reply *r, ntp_ts our_recv);
void print_intervals_debug(const ntp_intervals *iv, int freq);
