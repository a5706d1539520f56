/* String copies with truncation reports and the naming of a request. */
#include <stdio.h>
#include <string.h>

#include "driver.h"
#include "wavetally.h"

/* Bounded string copies whose result, the full length wanted, lets a caller detect truncation by
   comparing it with the buffer size; wt_strlcat() and wt_req_name() both build on wt_strlcpy(). */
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
  /* No NUL within size bytes: dst stays untouched, and the result, at least size, reads as
     truncation. */
  if (have == size) return size + strlen(src);
  return have + wt_strlcpy(dst + have, src, size - have);
}

int wt_req_name(void *req, size_t size, const char *name, const char *func, int line) {
  memset(req, 0, size);
  if (wt_strlcpy((char *)req, name, IFNAMSIZ) >= IFNAMSIZ) {
    fprintf(stderr, "wavetally: Error - %s(): %d Error creating ifname \n", func, line);
    return WT_ERR;
  }
  return WT_OK;
}
