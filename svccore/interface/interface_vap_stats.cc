// A VAP's traffic figures, read from the VAP block that the statistics tool
// wavetally prints for "wavetally -v -i NAME".
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "interface/interface_internal.h"
#include "svccore/split.h"

namespace {

constexpr int kLineBytes = kInterfaceLineMax + 1;
// A value keeps at most its first 9 digits (it then fits 32 bits).
constexpr int kValueDigitsMax = 9;

// The value of one line "Label<padding> = 123": 0 for a line without one
// '=', a text value such as "<NO STA>", or no digits.
uint32_t valueOfLine(const char *line) {
  char fields[2][kLineBytes];
  if (splitByToken(line, 2, kLineBytes, &fields[0][0], '=') != 2) return 0;
  // The value starts at the second character after the '=' (after the
  // space of " = ").
  const char *v = fields[1];
  if (!v[0] || v[1] == '<') return 0;
  uint32_t value = 0;
  for (int i = 1; i <= kValueDigitsMax && v[i] >= '0' && v[i] <= '9'; ++i)
    value = value * 10 + static_cast<uint32_t>(v[i] - '0');
  return value;
}

}  // namespace

void interfaceVapValuesFromOutput(FILE *fp, uint32_t values[kVapValueCount]) {
  memset(values, 0, sizeof(uint32_t) * kVapValueCount);
  char line[kLineBytes];
  if (interfaceReadLine(fp, line, sizeof line) < 0) return;  // the block's heading
  for (int i = 0; i < kVapValueCount && interfaceReadLine(fp, line, sizeof line) >= 0; ++i)
    values[i] = valueOfLine(line);
}

int interfaceGetVapTR181StatsByName(const char *name, uint32_t *record) {
  if (!interfaceNameOk(name) || !record) return -1;
  if (strnlen(name, INTERFACE_VAP_NAME_MAX + 1) > INTERFACE_VAP_NAME_MAX) {
    errno = ENAMETOOLONG;
    perror("wavetally error");
    return -1;
  }
  char tool[] = "wavetally";
  char vapLevel[] = "-v";
  char ifOption[] = "-i";
  // The name is one argument word of its own: nothing in it is interpreted.
  char *argv[] = {tool, vapLevel, ifOption, const_cast<char *>(name), nullptr};
  InterfaceChild child;
  FILE *fp = interfaceChildStart(tool, argv, &child);
  if (!fp) {
    perror("wavetally error");
    return -1;
  }
  uint32_t v[kVapValueCount];
  interfaceVapValuesFromOutput(fp, v);
  // A tool past its bounds gives no figures, whatever it printed.
  if (interfaceChildFinish(fp, &child) != 0) return -1;
  // Value lines: 6 "Rx Data Bytes", 7 "Rx Data Payload Bytes", 8 and 13 the
  // per-AC headings, 9 to 11 the best-effort, background and video transmit
  // packets.
  record[20] = v[7];
  record[21] = v[9];
  record[22] = v[7];
  record[23] = v[9];
  record[24] = v[6];
  record[25] = v[8];
  record[26] = v[10];
  record[27] = v[11];
  record[28] = v[13];
  return 0;
}
