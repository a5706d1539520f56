/* ifprobe: runs one of svccore's interface helpers against the running
 * kernel and prints its result as one "key=value ..." line, so that a test
 * can compare what the helper did or read with what the kernel shows
 * (ip, /proc/net/dev).
 *
 *   ifprobe mtu IF N | up IF | down IF | status IF | flags IF BITS |
 *           setip IF ADDR MASK | getip IF | mac IF | addvlan IF VID |
 *           delvlan NAME | stats IF | gateway
 *
 * Exit status 0 when the helper reported success, 1 when it failed, 2 for
 * a usage error. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include "svccore.h"

static int usage(void) {
  fprintf(stderr,
          "usage: ifprobe mtu|up|down|status|flags|setip|getip|mac|"
          "addvlan|delvlan|stats|gateway ARGS\n");
  return 2;
}

static int report(const char *what, int rc) {
  printf("%s rc=%d\n", what, rc);
  return rc == 0 ? 0 : 1;
}

int main(int argc, char **argv) {
  const char *cmd = argc > 1 ? argv[1] : "";
  const char *ifn = argc > 2 ? argv[2] : "";

  if (strcmp(cmd, "gateway") == 0) {
    char gw[INTERFACE_GATEWAY_BYTES];
    int rc = interfaceGetDefaultGateway(gw);

    printf("gateway rc=%d value=%s\n", rc, rc == 0 ? gw : "");
    return rc == 0 ? 0 : 1;
  }
  if (argc < 3) return usage();
  if (strcmp(cmd, "mtu") == 0 && argc == 4)
    return report("mtu", interfaceSetMTUByName(ifn, atoi(argv[3])));
  if (strcmp(cmd, "up") == 0) return report("up", interfaceControlByName(ifn, 1));
  if (strcmp(cmd, "down") == 0) return report("down", interfaceControlByName(ifn, 0));
  if (strcmp(cmd, "flags") == 0 && argc == 4)
    return report("flags", interfaceSetIFFlag(ifn, (int)strtol(argv[3], NULL, 0)));
  if (strcmp(cmd, "status") == 0) {
    printf("status up=%d running=%d\n", interfaceGetStatusByName(ifn),
           interfaceGetLinkOnOffByName(ifn));
    return 0;
  }
  if (strcmp(cmd, "setip") == 0 && argc == 5)
    return report("setip", interfaceSetIPAddressByName(ifn, argv[3], argv[4]));
  if (strcmp(cmd, "getip") == 0) {
    struct sockaddr_in sin;
    uint32_t mask = 0;
    char a[INET_ADDRSTRLEN] = "", m[INET_ADDRSTRLEN] = "";
    int rc = interfaceGetIPAddressByName(ifn, (struct sockaddr *)&sin);
    int rm = interfaceGetNetmaskByName(ifn, &mask);

    if (rc == 0) inet_ntop(AF_INET, &sin.sin_addr, a, sizeof(a));
    if (rm == 0) inet_ntop(AF_INET, &mask, m, sizeof(m));
    printf("getip rc=%d address=%s netmask=%s\n", rc || rm, a, m);
    return rc || rm;
  }
  if (strcmp(cmd, "mac") == 0) {
    char text[32];
    int rc = interfaceGetMACAddressByName(ifn, text, sizeof(text));

    printf("mac rc=%d value=%s\n", rc, rc == 0 ? text : "");
    return rc == 0 ? 0 : 1;
  }
  if (strcmp(cmd, "addvlan") == 0 && argc == 4)
    return report("addvlan", interfaceAddVlan(ifn, atoi(argv[3])));
  if (strcmp(cmd, "delvlan") == 0) return report("delvlan", interfaceDelVlan(ifn));
  if (strcmp(cmd, "stats") == 0) {
    interface_stats s;
    int rc;

    memset(&s, 0, sizeof(s));
    rc = interfaceGetStatsByName(ifn, &s);
    printf("stats rc=%d rx_bytes=%llu rx_packets=%llu tx_bytes=%llu tx_packets=%llu\n", rc,
           (unsigned long long)s.rx_bytes, (unsigned long long)s.rx_packets,
           (unsigned long long)s.tx_bytes, (unsigned long long)s.tx_packets);
    return rc == 0 ? 0 : 1;
  }
  return usage();
}
