// In-place command words: look at, compare, copy and step over words of
// a command line without splitting it.
#include <stdlib.h>
#include <string.h>

#include "svccore/cmd.h"

namespace {

// NUL is not graphic, so loops that run while this holds stop at the terminator without a separate
// test. Bytes from 0x80 up separate words just as blanks do.
inline bool graphic(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x21 && u <= 0x7e;
}

// The result is malloc'ed and belongs to the caller; null means the allocation failed.
char *dupBytes(const char *p, size_t n) {
  char *d = static_cast<char *>(malloc(n + 1));
  if (!d) return nullptr;
  if (n) memcpy(d, p, n);
  d[n] = '\0';
  return d;
}

char emptyText[1];

}  // namespace

int cmdIsWord(const char *pos) {
  return pos && graphic(*pos) ? 1 : 0;
}

int cmdWordLen(const char *pos) {
  int n = 0;
  if (!pos) return 0;
  while (graphic(pos[n])) ++n;
  return n;
}

int cmdWordDigits(const char *pos) {
  if (!pos || !graphic(*pos)) return 0;
  for (; graphic(*pos); ++pos) {
    if (*pos < '0' || *pos > '9') return 0;
  }
  return 1;
}

int cmdWordEq(const char *pos, const char *word) {
  if (!pos || !word) return 0;
  int a = cmdWordLen(pos);
  int b = cmdWordLen(word);
  // An empty word equals nothing, not even another empty one. Equal lengths also keep memcmp
  // inside both texts.
  if (a == 0 || a != b) return 0;
  return memcmp(pos, word, static_cast<size_t>(a)) == 0 ? 1 : 0;
}

char *cmdWordFirst(const char *text) {
  if (!text) return nullptr;
  while (*text && !graphic(*text)) ++text;
  return const_cast<char *>(text);
}

char *cmdWordNext(const char *pos) {
  if (!pos) return nullptr;
  while (graphic(*pos)) ++pos;
  while (*pos && !graphic(*pos)) ++pos;
  return const_cast<char *>(pos);
}

// Counts from zero: in "a b c", n = 1 gives "b". Past the last word the result points at the
// terminating NUL, and a negative n acts like 0.
char *cmdWordNth(const char *text, int n) {
  if (!text) return emptyText;
  char *p = cmdWordFirst(text);
  for (int i = 0; i < n && *p; ++i) p = cmdWordNext(p);
  return p;
}

int cmdWordCopy(char *dst, const char *pos, int size) {
  if (size < 1 || !dst) return 1;
  if (!pos) {
    dst[0] = '\0';
    return 0;
  }
  int len = cmdWordLen(pos);
  // One byte is kept for the NUL: "hello" with size 4 stores "hel" and returns 1.
  int n = len < size - 1 ? len : size - 1;
  memcpy(dst, pos, static_cast<size_t>(n));
  dst[n] = '\0';
  return len < size ? 0 : 1;
}

int cmdGetCurrArgNullTerm(const char *pos, char *dst, int size) {
  // Unlike cmdWordCopy, a null pos is a failure here and leaves dst untouched.
  if (!pos) return 1;
  return cmdWordCopy(dst, pos, size);
}

char *cmdWordDup(const char *pos) {
  if (!pos) return dupBytes("", 0);
  return dupBytes(pos, static_cast<size_t>(cmdWordLen(pos)));
}

// Leading blanks stay, trailing ones go: " ls -l \r\n" becomes " ls -l".
char *cmdLineDup(const char *pos) {
  if (!pos) return dupBytes("", 0);
  size_t n = 0;
  while (pos[n] && pos[n] != '\n') ++n;
  while (n > 0 && !graphic(pos[n - 1])) --n;
  return dupBytes(pos, n);
}

int isWordEnd(int c, int beacon) {
  // Both sides are narrowed to unsigned char, so a beacon passed as a negative char still matches
  // its byte.
  unsigned char u = static_cast<unsigned char>(c);
  return (u == static_cast<unsigned char>(beacon) || u == '\0' || u == '\n') ? 1 : 0;
}

int cmdWordLenWithBeacon(const char *text, int beacon) {
  int n = 0;
  if (!text) return 0;
  while (!isWordEnd(text[n], beacon)) ++n;
  return n;
}

// Steps over a single beacon, so "a//b" with '/' leads to "/b", an empty field. A newline that is
// not the beacon is not passed.
char *cmdWordNextWithBeacon(const char *text, int beacon) {
  if (!text) return nullptr;
  const char *p = text + cmdWordLenWithBeacon(text, beacon);
  // Never step over the text's end, even for a NUL beacon.
  if (*p && static_cast<unsigned char>(*p) == static_cast<unsigned char>(beacon)) ++p;
  return const_cast<char *>(p);
}

// Null or empty text counts as valid, and nothing after the first '/' or newline is checked.
int isValidPhoneNumber(const char *text) {
  if (!text) return 1;
  for (; !isWordEnd(*text, '/'); ++text) {
    char c = *text;
    if ((c < '0' || c > '9') && !strchr("()*# -", c)) return 0;
  }
  return 1;
}
