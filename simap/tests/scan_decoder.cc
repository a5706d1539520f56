// simap-scan IFACE: asks the (simulated) driver for a scan and prints the
// scan-results entries it answers, one line per neighbour.
#include <errno.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/wireless.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "simap/records.h"

// Sends a scan request on a datagram socket, fetches the results into one buffer and walks its
// variable-length entries, printing each. A failed scan request is only reported, and the results
// are still asked for. Exit status is 2 for wrong usage and 1 when the socket or the results call
// fails.
int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: simap-scan IFACE\n");
    return 2;
  }
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    std::perror("socket");
    return 1;
  }
  struct iwreq wrq;
  std::memset(&wrq, 0, sizeof wrq);
  // The cleared struct and the limit of IFNAMSIZ - 1 keep the name terminated; longer names are
  // cut.
  std::strncpy(wrq.ifr_name, argv[1], IFNAMSIZ - 1);
  if (ioctl(fd, SIOCSIWSCAN, &wrq) < 0) std::printf("scan request: %s\n", std::strerror(errno));
  std::vector<uint8_t> buf(simap::kScanReplyMax, 0);
  // The request's union is shared by both calls, so it is cleared and the name set again.
  std::memset(&wrq, 0, sizeof wrq);
  std::strncpy(wrq.ifr_name, argv[1], IFNAMSIZ - 1);
  wrq.u.data.pointer = buf.data();
  wrq.u.data.length = static_cast<__u16>(buf.size());
  if (ioctl(fd, simap::kReqScanResults, &wrq) < 0) {
    std::printf("scan results: %s\n", std::strerror(errno));
    close(fd);
    return 1;
  }
  close(fd);
  // On input length gave the buffer's size; after the call it gives the reply's.
  size_t len = wrq.u.data.length;
  std::printf("%s: %zu reply bytes\n", argv[1], len);
  size_t off = 0;
  while (off + simap::kScanEntryFixed <= len) {
    simap::ScanEntry e;
    std::memcpy(&e, buf.data() + off, sizeof e);
    // The SSID follows the fixed part, so its length is checked before its bytes are read.
    if (off + simap::kScanEntryFixed + e.ssid_len > len) break;
    const uint8_t *ssid = buf.data() + off + simap::kScanEntryFixed;
    bool printable = true;
    for (size_t i = 0; i < e.ssid_len; ++i)
      printable = printable && ssid[i] >= 0x20 && ssid[i] <= 0x7e;
    // Room for "0x", two digits for each of 255 bytes and the terminator: 513.
    char text[2 * 255 + 3] = "";
    if (e.ssid_len == 0) {
      std::snprintf(text, sizeof text, "(hidden)");
    } else if (printable) {
      std::snprintf(text, sizeof text, "\"%.*s\"", static_cast<int>(e.ssid_len),
                    reinterpret_cast<const char *>(ssid));
    } else {
      size_t p = static_cast<size_t>(std::snprintf(text, sizeof text, "0x"));
      for (size_t i = 0; i < e.ssid_len; ++i)
        p += static_cast<size_t>(std::snprintf(text + p, sizeof text - p, "%02x", ssid[i]));
    }
    std::printf(
        "  %02x:%02x:%02x:%02x:%02x:%02x %4u MHz rssi %3u cap 0x%04x mode %u phy %u enc %u "
        "age %u ms len %u ssid %s\n",
        e.bssid[0], e.bssid[1], e.bssid[2], e.bssid[3], e.bssid[4], e.bssid[5],
        static_cast<unsigned>(e.freq_mhz), static_cast<unsigned>(e.rssi),
        static_cast<unsigned>(e.capinfo), static_cast<unsigned>(e.opmode),
        static_cast<unsigned>(e.phymode), static_cast<unsigned>(e.enc_code),
        static_cast<unsigned>(e.age_ms), static_cast<unsigned>(e.entry_len), text);
    // Tested after printing, so an entry with an odd length is still shown. Zero would repeat the
    // same entry forever.
    if (e.entry_len == 0 || e.entry_len > len - off) break;
    off += e.entry_len;
  }
  return 0;
}
