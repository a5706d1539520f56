// Fuzz target: the three splitters on arbitrary text. The first bytes pick
// the slot count, slot size and token; the table sits in a block of exactly
// its size, so that any write past it is caught by the sanitizers.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "svccore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  int count = data[0] % 9;  // 0..8 slots (0 is refused)
  int slot = data[1] % 33;  // 0..32 bytes a slot (0 is refused)
  char token = static_cast<char>(data[2]);
  char *text = static_cast<char *>(malloc(size - 2));
  memcpy(text, data + 3, size - 3);
  text[size - 3] = '\0';
  size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(slot);
  char *table = static_cast<char *>(malloc(bytes ? bytes : 1));
  int n = splitByToken(text, count, slot, table, token);
  if (n > count) abort();
  n = splitLineByMultiSpace(text, count, slot, table);
  if (n > count) abort();
  splitSort(count, slot, table);
  // After sorting, each slot is not greater than the one before it.
  for (int i = 1; i < count && slot > 0; ++i)
    if (strncmp(table + (i - 1) * slot, table + i * slot, static_cast<size_t>(slot)) < 0) abort();
  free(table);
  free(text);
  return 0;
}
