// Reply parsing, the exchange intervals, validation and the report lines
// on arbitrary datagrams.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ntp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < NTP_PACKET_LEN) return 0;
  ntp_reply r;
  parse_reply(data, &r);
  // The last request's stamp and our receive stamp come from the tail, or
  // from the reply itself so that the originate test can pass.
  ntp_ts last = r.originate;
  ntp_ts our = {r.transmit.sec + 1u, r.transmit.frac};
  if (size >= NTP_PACKET_LEN + 16) {
    uint32_t w[4];
    memcpy(w, data + NTP_PACKET_LEN, sizeof w);
    if (w[0] & 1u) last = {w[0], w[1]};
    our = {w[2], w[3]};
  }
  ntp_intervals iv;
  compute_intervals(&r, our, &iv);
  char line[160];
  const char *reason = check_reply(&r, (size & 1) ? &last : nullptr);
  if (reason)
    format_reject_line(line, sizeof line, our, reason);
  else
    format_report_line(line, sizeof line, our, &iv, static_cast<int>(r.refid));
  return 0;
}
