// Fuzz target: the reader of routing command output; the gateway written
// must fit its 20-byte buffer, which sits in a block of exactly that size.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "interface/interface_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *fp = fmemopen(const_cast<uint8_t *>(size ? data : reinterpret_cast<const uint8_t *>("")),
                      size ? size : 1, "r");
  if (!fp) return 0;
  char *gw = static_cast<char *>(malloc(INTERFACE_GATEWAY_BYTES));
  int r = interfaceGatewayFromRouteOutput(fp, gw);
  if (r == 0 && strnlen(gw, INTERFACE_GATEWAY_BYTES) >= INTERFACE_GATEWAY_BYTES) abort();
  if (r != 0 && r != -1) abort();
  free(gw);
  fclose(fp);
  return 0;
}
