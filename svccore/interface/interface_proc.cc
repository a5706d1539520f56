// Readers of the kernel's "/proc/net/dev" (traffic counters) and
// "/proc/net/wireless" (signal level), and the line helpers they share
// with the readers of command output.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "interface/interface_internal.h"
#include "svccore/split.h"

namespace {

constexpr const char *kNetDevPath = "/proc/net/dev";
constexpr const char *kWirelessPath = "/proc/net/wireless";
// Both files begin with two heading lines.
constexpr int kProcHeadingLines = 2;
constexpr int kLineBytes = kInterfaceLineMax + 1;
// The level column of "/proc/net/wireless": the third word after the colon
// (after the status and link-quality columns).
constexpr int kLevelWord = 2;
constexpr int kLevelBytes = 16;
// Digits of a level read after its minus sign.
constexpr int kLevelDigitsMax = 4;
constexpr int kDevCounters = 16;

void skipLines(FILE *fp, int n) {
  char line[kLineBytes];
  for (int i = 0; i < n; ++i)
    if (interfaceReadLine(fp, line, sizeof line) < 0) return;
}

// Copies word number `index` of text (words separated by runs of spaces or
// a newline) into out; an empty text when there are fewer words.
void wordAt(const char *text, int index, char *out, size_t size) {
  out[0] = '\0';
  const char *p = text;
  for (int w = 0;; ++w) {
    p += strspn(p, " \n");
    if (!*p) return;
    size_t len = strcspn(p, " \n");
    if (w == index) {
      if (len >= size) len = size - 1;
      memcpy(out, p, len);
      out[len] = '\0';
      return;
    }
    p += len;
  }
}

// The level of a word such as "-40.": a minus sign and 1 to 4 digits read up
// to a point or the end of the word. -1 for any other word.
int levelFromWord(const char *word) {
  if (word[0] != '-') return -1;
  int value = 0;
  int digits = 0;
  for (const char *p = word + 1; *p && *p != '.' && digits < kLevelDigitsMax; ++p, ++digits) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
  }
  return digits ? -value : -1;
}

// The sixteen decimal counters after the colon, in column order; the 32-bit
// columns keep the low 32 bits of a larger number.
bool countersRead(const char *text, interface_stats *s) {
  uint64_t *wide[] = {&s->rx_bytes, &s->rx_packets, &s->tx_bytes, &s->tx_packets};
  uint32_t *narrow[] = {&s->rx_errs,       &s->rx_drop,      &s->rx_fifo,    &s->rx_frame,
                        &s->rx_compressed, &s->rx_multicast, &s->tx_errs,    &s->tx_drop,
                        &s->tx_fifo,       &s->tx_colls,     &s->tx_carrier, &s->tx_compressed};
  const char *p = text;
  for (int i = 0; i < kDevCounters; ++i) {
    char *end = nullptr;
    unsigned long long v = strtoull(p, &end, 10);
    if (end == p) return false;
    p = end;
    // Columns 0, 1, 8 and 9 are the 64-bit byte and packet counters.
    int side = i / 8;
    int col = i % 8;
    if (col < 2)
      *wide[side * 2 + col] = v;
    else
      *narrow[side * 6 + col - 2] = static_cast<uint32_t>(v);
  }
  return true;
}

}  // namespace

int interfaceReadLine(FILE *fp, char *buf, int size) {
  if (!fgets(buf, size, fp)) return -1;
  size_t len = strlen(buf);
  if (len + 1 == static_cast<size_t>(size) && buf[len - 1] != '\n') {
    int c;
    do {
      c = getc(fp);
    } while (c != '\n' && c != EOF);
  }
  return static_cast<int>(len);
}

void interfaceCopyNoSpaces(char *out, int size, const char *text) {
  int n = 0;
  for (const char *p = text; *p && n < size - 1; ++p)
    if (*p != ' ') out[n++] = *p;
  out[n] = '\0';
}

bool interfaceProcLineSplit(const char *line, char *name, int nameSize, char *rest) {
  char fields[2][kLineBytes];
  if (splitByToken(line, 2, kLineBytes, &fields[0][0], ':') != 2) return false;
  interfaceCopyNoSpaces(name, nameSize, fields[0]);
  memcpy(rest, fields[1], kLineBytes);
  return true;
}

int interfaceStatsFromDevFile(FILE *fp, const char *name, interface_stats *stats) {
  skipLines(fp, kProcHeadingLines);
  char line[kLineBytes];
  char ifname[kLineBytes];
  char rest[kLineBytes];
  while (interfaceReadLine(fp, line, sizeof line) >= 0) {
    if (!interfaceProcLineSplit(line, ifname, sizeof ifname, rest)) continue;
    if (strcmp(ifname, name) != 0) continue;
    // Read into a copy, so a line that does not hold all sixteen counters
    // leaves the caller's record as it was.
    interface_stats s = *stats;
    if (!countersRead(rest, &s)) return -1;
    *stats = s;
    return 0;
  }
  return 0;
}

int interfaceSignalFromWirelessFile(FILE *fp, const char *name) {
  skipLines(fp, kProcHeadingLines);
  char line[kLineBytes];
  char ifname[kLineBytes];
  char rest[kLineBytes];
  char level[kLevelBytes] = "";
  bool listed = false;
  while (interfaceReadLine(fp, line, sizeof line) >= 0) {
    if (!interfaceProcLineSplit(line, ifname, sizeof ifname, rest)) continue;
    if (strcmp(ifname, name) != 0) continue;
    // The last line for the interface counts.
    wordAt(rest, kLevelWord, level, sizeof level);
    listed = true;
  }
  return listed ? levelFromWord(level) : -1;
}

int interfaceGetStatsByName(const char *name, interface_stats *stats) {
  if (!name || !stats) return -1;
  FILE *fp = fopen(kNetDevPath, "re");
  if (!fp) return -1;
  int r = interfaceStatsFromDevFile(fp, name, stats);
  (void)fclose(fp);
  return r;
}

int interfaceGetSignalStrengthByName(const char *name) {
  FILE *fp = fopen(kWirelessPath, "re");
  if (!fp) {
    perror(kWirelessPath);
    return -1;
  }
  int r = name ? interfaceSignalFromWirelessFile(fp, name) : -1;
  (void)fclose(fp);
  return r;
}
