// Text conversions for putting arbitrary bytes into a command line or a
// document and getting them back: hexadecimal, C-style octal escapes and
// XML character entities.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "svccore/cmd.h"

namespace {

// Converts text to and from hexadecimal, C-style octal escapes and XML entities. The cmdDup
// functions return a new NUL-terminated string that the caller frees, or null when memory runs
// out; null input counts as empty text. Hex and C escapes size their output by the worst case,
// whereas the XML pair first runs a length function that makes the same walk as the conversion.
// Both XML directions rest on a one-character step whose return value of 0 ends the walk.
char *emptyDup() {
  return static_cast<char *>(calloc(1, 1));
}

// Gives -1 for anything but a hex digit, the terminating NUL included, which is what stops the
// scan in cmdDupUnescapeHex.
int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline bool isOctal(char c) {
  return c >= '0' && c <= '7';
}

// Writes two upper-case digits per byte, high half first: 0x3f becomes "3F".
char *encodeHex(const unsigned char *p, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  char *out = static_cast<char *>(malloc(2 * n + 1));
  if (!out) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = digits[p[i] >> 4];
    out[2 * i + 1] = digits[p[i] & 0xf];
  }
  out[2 * n] = '\0';
  return out;
}

}  // namespace

// Takes a count, so zero bytes are encoded too; cmdDupEscapeHex stops at the first one.
char *cmdDupEncodeHex(const void *bytes, int count) {
  if (!bytes || count <= 0) return emptyDup();
  return encodeHex(static_cast<const unsigned char *>(bytes), static_cast<size_t>(count));
}

char *cmdDupEscapeHex(const char *text) {
  if (!text) return emptyDup();
  return encodeHex(reinterpret_cast<const unsigned char *>(text), strlen(text));
}

// Decodes up to the first character that is not a hex digit and drops an odd last digit: "4a4"
// gives the single byte 0x4a. A "00" pair puts a NUL inside the result, and no length is returned.
char *cmdDupUnescapeHex(const char *text) {
  if (!text) return emptyDup();
  size_t digits = 0;
  while (hexValue(static_cast<unsigned char>(text[digits])) >= 0) ++digits;
  size_t n = digits / 2;
  char *out = static_cast<char *>(malloc(n + 1));
  if (!out) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    int hi = hexValue(static_cast<unsigned char>(text[2 * i]));
    int lo = hexValue(static_cast<unsigned char>(text[2 * i + 1]));
    out[i] = static_cast<char>((hi << 4) | lo);
  }
  out[n] = '\0';
  return out;
}

char *cmdDupEscapeC(const char *text) {
  if (!text) return emptyDup();
  size_t len = strlen(text);
  // The worst case is four characters for one byte: a newline, 0x0a, becomes \012. Octal escapes
  // have exactly three digits, so a digit that follows in the text is not read as part of them.
  char *out = static_cast<char *>(malloc(4 * len + 1));
  if (!out) return nullptr;
  char *o = out;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
    if (*p == '\\') {
      *o++ = '\\';
      *o++ = '\\';
    } else if (*p >= 0x20 && *p <= 0x7e) {
      *o++ = static_cast<char>(*p);
    } else {
      *o++ = '\\';
      *o++ = static_cast<char>('0' + ((*p >> 6) & 7));
      *o++ = static_cast<char>('0' + ((*p >> 3) & 7));
      *o++ = static_cast<char>('0' + (*p & 7));
    }
  }
  *o = '\0';
  return out;
}

// Turns `\\' and octal escapes back into bytes; a backslash before any other character is kept
// along with it, so `\n' stays two characters. The output never outgrows the input.
char *cmdDupUnescapeC(const char *text) {
  if (!text) text = "";
  char *out = static_cast<char *>(malloc(strlen(text) + 1));
  if (!out) return nullptr;
  char *o = out;
  const char *p = text;
  while (*p) {
    if (*p != '\\') {
      *o++ = *p++;
      continue;
    }
    ++p;                    // the backslash
    if (*p == '\0') break;  // a trailing backslash is dropped
    if (*p == '\\') {
      *o++ = '\\';
      ++p;
    } else if (isOctal(*p)) {
      unsigned v = 0;
      // Takes at most three digits: \1018 gives 1 * 64 + 0 * 8 + 1 = 65, then a plain 8. Larger
      // values keep their low eight bits.
      for (int i = 0; i < 3 && isOctal(*p); ++i, ++p) v = v * 8 + static_cast<unsigned>(*p - '0');
      *o++ = static_cast<char>(v & 0xff);
    } else {
      *o++ = '\\';
      *o++ = *p++;
    }
  }
  *o = '\0';
  return out;
}

// out needs 7 bytes, for six characters such as "&quot;" or "&#127;" and the NUL. Returns the
// length without the NUL.
int cmdEscapeXmlChar(char *out, int byte) {
  unsigned char c = static_cast<unsigned char>(byte);
  const char *entity = nullptr;
  switch (c) {
    case 0x22:
      entity = "&quot;";
      break;
    case 0x26:
      entity = "&amp;";
      break;
    case 0x27:
      entity = "&apos;";
      break;
    case 0x3c:
      entity = "&lt;";
      break;
    case 0x3e:
      entity = "&gt;";
      break;
    default:
      break;
  }
  if (entity) {
    size_t n = strlen(entity);
    memcpy(out, entity, n + 1);
    return static_cast<int>(n);
  }
  if (c == 0 || c == 0xfe || c == 0xff) {
    out[0] = '\0';
    return 0;
  }
  if (c < 0x20 || c == 0x7f) return snprintf(out, 7, "&#%d;", c);
  out[0] = static_cast<char>(c);
  out[1] = '\0';
  return 1;
}

// Returns how many input characters were used, 0 only at the end: "&#65;" stores 'A' and returns
// 5. An & that starts no known form, hexadecimal references included, stands for itself and uses
// one character.
int cmdUnescapeXmlChar(char *out, const char *in) {
  out[0] = '\0';
  out[1] = '\0';
  if (!in || *in == '\0') return 0;
  if (*in != '&') {
    out[0] = *in;
    return 1;
  }
  if (in[1] == '#' && in[2] >= '0' && in[2] <= '9') {
    unsigned v = 0;
    int i = 2;
    for (; in[i] >= '0' && in[i] <= '9'; ++i)
      v = (v * 10 + static_cast<unsigned>(in[i] - '0')) & 0xff;
    if (in[i] == ';') {
      out[0] = static_cast<char>(v);
      return i + 1;
    }
  } else {
    static const struct {
      const char *name;
      char c;
    } entities[] = {
        {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
    for (const auto &e : entities) {
      size_t n = strlen(e.name);
      if (strncmp(in, e.name, n) == 0) {
        out[0] = e.c;
        return static_cast<int>(n);
      }
    }
  }
  out[0] = '&';
  return 1;
}

int cmdEscapeXmlLength(const char *text) {
  if (!text) return 0;
  char buf[8];
  int total = 0;
  for (; *text; ++text) {
    int n = cmdEscapeXmlChar(buf, *text);
    if (n == 0) break;
    total += n;
  }
  return total;
}

int cmdUnescapeXmlLength(const char *text) {
  if (!text) return 0;
  char buf[2];
  int count = 0;
  for (int n; (n = cmdUnescapeXmlChar(buf, text)) > 0; text += n) ++count;
  return count;
}

char *cmdDupEscapeXml(const char *text) {
  if (!text) text = "";
  int len = cmdEscapeXmlLength(text);
  // Each step writes its own NUL, so the last one needs the extra byte: "a<b" takes 1 + 4 + 1
  // characters and 7 bytes.
  char *out = static_cast<char *>(malloc(static_cast<size_t>(len) + 1));
  if (!out) return nullptr;
  char *o = out;
  for (; *text; ++text) {
    int n = cmdEscapeXmlChar(o, *text);
    if (n == 0) break;
    o += n;
  }
  *o = '\0';
  return out;
}

char *cmdDupUnescapeXml(const char *text) {
  if (!text) text = "";
  int count = cmdUnescapeXmlLength(text);
  char *out = static_cast<char *>(malloc(static_cast<size_t>(count) + 1));
  if (!out) return nullptr;
  char buf[2];
  int i = 0;
  for (int n; (n = cmdUnescapeXmlChar(buf, text)) > 0; text += n) out[i++] = buf[0];
  out[i] = '\0';
  return out;
}
