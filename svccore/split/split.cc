// Text splitting into caller-owned slot tables, and sorting of such tables.
#include "svccore/split.h"

#include <stdlib.h>
#include <string.h>

namespace {

char *slotAt(char *table, int size, int index) {
  return table + static_cast<size_t>(index) * static_cast<size_t>(size);
}

// Zeroes the table; false when its shape or pointer is unusable.
bool tableClear(int count, int size, char *table) {
  if (!table || count <= 0 || size <= 0) return false;
  memset(table, 0, static_cast<size_t>(count) * static_cast<size_t>(size));
  return true;
}

}  // namespace

int splitByToken(const char *text, int count, int size, char *table, char token) {
  if (!tableClear(count, size, table) || !text) return -1;
  const char *p = text;
  for (int field = 0;; ++field) {
    // A zero token would match the terminator itself: the whole text is
    // then one field.
    const char *sep = token ? strchr(p, token) : nullptr;
    size_t len = sep ? static_cast<size_t>(sep - p) : strlen(p);
    if (len >= static_cast<size_t>(size)) return -1;
    char *slot = slotAt(table, size, field);
    memcpy(slot, p, len);
    slot[len] = '\0';
    if (!sep) return field + 1;
    if (field + 1 >= count) return -1;
    p = sep + 1;
  }
}

int splitLineByMultiSpace(const char *text, int count, int size, char *table) {
  if (!tableClear(count, size, table) || !text || !*text) return -1;
  size_t len = strlen(text);
  int words = 0;
  const char *word = nullptr;  // start of the word being walked, if any
  for (size_t i = 0; i < len; ++i) {
    char c = text[i];
    if (c == ' ' || c == '\n') {
      if (word) {
        size_t wlen = static_cast<size_t>(text + i - word);
        if (wlen >= static_cast<size_t>(size)) return -1;
        memcpy(slotAt(table, size, words), word, wlen);
        ++words;
        word = nullptr;
      }
    } else {
      if (c == '#') return -1;
      if (!word) word = text + i;
    }
    if (i + 1 == len) return words;
    if (words >= count) return -1;
  }
  return words;
}

void splitSort(int count, int size, char *table) {
  if (!table || count <= 0 || size <= 0) return;
  char *scratch = static_cast<char *>(calloc(static_cast<size_t>(size) + 1, 1));
  if (!scratch) return;
  size_t n = static_cast<size_t>(size);
  for (int i = 0; i < count; ++i) {
    char *a = slotAt(table, size, i);
    for (int j = i + 1; j < count; ++j) {
      char *b = slotAt(table, size, j);
      if (strncmp(a, b, n) > 0) continue;
      memcpy(scratch, a, n);
      memcpy(a, b, n);
      memcpy(b, scratch, n);
    }
  }
  free(scratch);
}
