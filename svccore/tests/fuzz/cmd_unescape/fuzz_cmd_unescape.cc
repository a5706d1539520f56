// Fuzz target: the hexadecimal, C-style and XML unescapers on arbitrary
// text, and the escape/unescape round trips.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "svccore.h"

static size_t hexDigits(const char *s) {
  size_t n = 0;
  while ((s[n] >= '0' && s[n] <= '9') || (s[n] >= 'a' && s[n] <= 'f') ||
         (s[n] >= 'A' && s[n] <= 'F'))
    ++n;
  return n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char *text = static_cast<char *>(malloc(size + 1));
  if (!text) return 0;
  memcpy(text, data, size);
  text[size] = '\0';
  const size_t len = strlen(text);

  // Hexadecimal: decoding then encoding gives the leading digit pairs back
  // in upper case.
  char *raw = cmdDupUnescapeHex(text);
  if (raw) {
    size_t n = hexDigits(text) / 2;
    char *enc = cmdDupEncodeHex(raw, static_cast<int>(n));
    if (enc) {
      if (strlen(enc) != 2 * n || strncasecmp(enc, text, 2 * n) != 0) abort();
      free(enc);
    }
    free(raw);
  }
  char *hex = cmdDupEscapeHex(text);
  if (hex) {
    char *back = cmdDupUnescapeHex(hex);
    if (back && memcmp(back, text, len + 1) != 0) abort();
    free(back);
    free(hex);
  }

  // C-style: unescaping never grows the text; escaping round-trips.
  char *u = cmdDupUnescapeC(text);
  if (u) {
    if (strlen(u) > len) abort();
    char *e = cmdDupEscapeC(u);
    if (e) {
      char *b = cmdDupUnescapeC(e);
      if (b && strcmp(b, u) != 0) abort();
      free(b);
      free(e);
    }
    free(u);
  }
  char *ce = cmdDupEscapeC(text);
  if (ce) {
    char *cb = cmdDupUnescapeC(ce);
    if (cb && strcmp(cb, text) != 0) abort();
    free(cb);
    free(ce);
  }

  // XML: the length functions agree with the Dup functions; escaping
  // round-trips up to the first 0xFE/0xFF byte.
  int ul = cmdUnescapeXmlLength(text);
  if (ul < 0 || static_cast<size_t>(ul) > len) abort();
  char *xu = cmdDupUnescapeXml(text);
  free(xu);
  char *xe = cmdDupEscapeXml(text);
  if (xe) {
    if (static_cast<int>(strlen(xe)) != cmdEscapeXmlLength(text)) abort();
    size_t upto = strcspn(text, "\xfe\xff");
    char *xb = cmdDupUnescapeXml(xe);
    if (xb && (strlen(xb) != upto || memcmp(xb, text, upto) != 0)) abort();
    free(xb);
    free(xe);
  }
  free(text);
  return 0;
}
