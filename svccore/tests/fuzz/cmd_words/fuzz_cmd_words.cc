// Fuzz target: the word functions on arbitrary command lines, with their
// invariants checked against each other.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "svccore.h"

// Copies the input into a terminated buffer and walks its words, holding length, copy, duplicate
// and index lookup against one another, then checks the line copy and the beacon functions; a
// disagreement aborts. This predicate is the independent notion of a word byte, 0x21 to 0x7e, so
// spaces, control bytes and bytes from 0x80 up end a word.
static bool graphic(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x21 && u <= 0x7e;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char *text = static_cast<char *>(malloc(size + 1));
  if (!text) return 0;
  memcpy(text, data, size);
  text[size] = '\0';
  const size_t len = strlen(text);
  char *end = text + len;

  // Walk every word; positions stay inside the text and advance.
  int words = 0;
  for (char *p = cmdWordFirst(text); *p; p = cmdWordNext(p)) {
    if (p < text || p >= end || !cmdIsWord(p)) abort();
    int wl = cmdWordLen(p);
    if (wl <= 0 || p + wl > end || graphic(p[wl])) abort();
    if (!cmdWordEq(p, p)) abort();
    char buf[8];
    int rc = cmdWordCopy(buf, p, sizeof buf);
    // Eight bytes hold seven characters and the terminator: a 7-character word copies whole with
    // result 0, an 8-character word is cut to 7 with result 1.
    if (strlen(buf) != static_cast<size_t>(wl < 7 ? wl : 7) || rc != (wl < 8 ? 0 : 1)) abort();
    if (cmdGetCurrArgNullTerm(p, buf, sizeof buf) != rc) abort();
    char *d = cmdWordDup(p);
    if (d && (strlen(d) != static_cast<size_t>(wl) || memcmp(d, p, static_cast<size_t>(wl))))
      abort();
    free(d);
    if (cmdWordNth(text, words) != p) abort();
    ++words;
    if (cmdWordNext(p) <= p) abort();
  }
  // One index past the last word must give the terminator's address, not null.
  if (cmdWordNth(text, words) != end) abort();
  cmdWordDigits(text);

  char *line = cmdLineDup(text);
  if (line) {
    size_t n = strlen(line);
    if (n > len || memcmp(line, text, n) != 0 || (n && !graphic(line[n - 1]))) abort();
    free(line);
  }
  static const int beacons[] = {',', '/', ' ', '\n', 0, 0xff};
  for (int beacon : beacons) {
    int bl = cmdWordLenWithBeacon(text, beacon);
    char *nx = cmdWordNextWithBeacon(text, beacon);
    if (bl < 0 || text + bl > end || nx < text + bl || nx > end) abort();
  }
  isValidPhoneNumber(text);
  free(text);
  return 0;
}
