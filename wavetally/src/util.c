/* String copies with truncation reports and reads of driver replies. */
#include <stdio.h>
#include <string.h>

#include "driver.h"
#include "wavetally.h"

/* Copies strings into sized buffers, reads integers at byte offsets and starts requests with an
   interface name. The copy calls return the length they wanted, so a result of size or more means
   the text was cut, which is how wt_req_name detects a name that is too long. */
size_t wt_strlcpy(char *dst, const char *src, size_t size) {
  size_t len = strlen(src);
  if (size > 0) {
    size_t n = len < size - 1 ? len : size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
  }
  return len;
}

size_t wt_strlcat(char *dst, const char *src, size_t size) {
  size_t have = strnlen(dst, size);
  /* With no NUL within size nothing is written, and the result still reports truncation. */
  if (have == size) return size + strlen(src);
  return have + wt_strlcpy(dst + have, src, size - have);
}

uint16_t wt_rd16(const uint8_t *buf, size_t off) {
  uint16_t v;
  /* memcpy allows any offset, even one not aligned for the type. */
  memcpy(&v, buf + off, sizeof v);
  return v;
}

uint32_t wt_rd32(const uint8_t *buf, size_t off) {
  uint32_t v;
  memcpy(&v, buf + off, sizeof v);
  return v;
}

uint64_t wt_rd64(const uint8_t *buf, size_t off) {
  uint64_t v;
  memcpy(&v, buf + off, sizeof v);
  return v;
}

/* func and line come from the caller, so the message points there and not at this helper. */
int wt_req_name(void *req, size_t size, const char *name, const char *func, int line) {
  memset(req, 0, size);
  if (wt_strlcpy((char *)req, name, IFNAMSIZ) >= IFNAMSIZ) {
    fprintf(stderr, "wavetally: Error - %s(): %d Error creating ifname \n", func, line);
    return WT_ERR;
  }
  return WT_OK;
}
