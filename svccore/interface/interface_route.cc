// The default gateway, read from the output of the routing command.
#include <string.h>

#include "interface/interface_internal.h"

namespace {

constexpr int kLineBytes = kInterfaceLineMax + 1;
constexpr int kRouteWords = 3;

// Length of the word at p, which ends at a space, a newline or the end.
size_t wordLength(const char *p) {
  return strcspn(p, " \n");
}

}  // namespace

int interfaceGatewayFromRouteOutput(FILE *fp, char *buffer) {
  char line[kLineBytes];
  char last[kLineBytes] = "";
  while (interfaceReadLine(fp, line, sizeof line) >= 0)
    if (strstr(line, "default")) memcpy(last, line, strlen(line) + 1);
  // The first three words of the last such line, split at single spaces
  // ("default via 192.168.1.1 dev eth0").
  const char *word[kRouteWords] = {"", "", ""};
  size_t len[kRouteWords] = {0, 0, 0};
  const char *p = last;
  for (int i = 0; i < kRouteWords && *p; ++i) {
    word[i] = p;
    len[i] = wordLength(p);
    p += len[i];
    if (*p != ' ') break;
    ++p;
  }
  bool isDefault = len[0] == strlen("default") && strncmp(word[0], "default", len[0]) == 0;
  size_t n = isDefault ? len[2] : 0;
  if (n >= INTERFACE_GATEWAY_BYTES) return -1;
  memcpy(buffer, word[2], n);
  buffer[n] = '\0';
  return 0;
}

int interfaceGetDefaultGateway(char *buffer) {
  if (!buffer) return -1;
  char ip[] = "ip";
  char route[] = "route";
  char *ipArgv[] = {ip, route, nullptr};
  char *routeArgv[] = {route, nullptr};
  InterfaceChild child;
  FILE *fp = interfaceChildStart(ip, ipArgv, &child);
  if (!fp) fp = interfaceChildStart(route, routeArgv, &child);
  if (!fp) return -1;
  char result[INTERFACE_GATEWAY_BYTES];
  int r = interfaceGatewayFromRouteOutput(fp, result);
  // A command past its bounds gives no result, whatever it printed.
  if (interfaceChildFinish(fp, &child) != 0) return -1;
  if (r == 0) memcpy(buffer, result, strlen(result) + 1);
  return r;
}
