/* A C11 program that uses the interface and split families through the
 * umbrella header and links against the shared library: the names it
 * calls must be plain C symbols of libsvccore.so. */
#include <stddef.h>
#include <string.h>

#include "svccore.h"

int main(void) {
  char table[2][8];
  interface_stats stats;
  struct ether_addr mac;
  int bad = 0;
  memset(&stats, 0, sizeof stats);
  memset(&mac, 0, sizeof mac);
  bad |= splitByToken("a:b", 2, 8, &table[0][0], ':') != 2;
  bad |= strcmp(table[1], "b") != 0;
  bad |= splitLineByMultiSpace("x y\n", 2, 8, &table[0][0]) != 2;
  splitSort(2, 8, &table[0][0]);
  bad |= strcmp(table[0], "y") != 0;
  bad |= interfaceEthernetPortMapping(3) != 3 || interfaceEthernetPortUnMap(4) != 4;
  bad |= interfaceArlFlush() != -1 || interfaceGetPlcPort() != -1;
  bad |= interfaceSetPacketFlag("eth0", 2) != -1;
  bad |= interfaceAddARL(NULL, mac, 1) != -1;
  bad |= interfaceGetStatsByPort("eth0", -1, &stats) != -1;
  bad |= offsetof(interface_stats, tx_bytes) != 40 || sizeof stats != 80;
  return bad;
}
