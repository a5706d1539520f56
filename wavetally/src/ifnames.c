/* The growable interface-name list and the radio and VAP name rules. */
#include <assert.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "wavetally.h"

/* Keeps interface names in separately allocated fixed-size buffers and tells radio names from VAP
   names. Initialisation must come first; adding fills the buffer at count and fails once count
   reaches capacity, until the list is extended. The name tests are independent of the list: one
   looks at the characters alone, the other at whether a sysfs file opens. */
#define WT_PATH_LEN 100 /* bytes of a /sys/class/net path buffer */

int sys_ifnames_init(struct sys_ifnames *ifs, int n) {
  assert(ifs);
  ifs->capacity = 0;
  ifs->count = 0;
  ifs->names = calloc((size_t)n > 0 ? (size_t)n : 1, sizeof *ifs->names);
  if (!ifs->names) return WT_ENOMEM;
  for (int i = 0; i < n; i++) {
    ifs->names[i] = malloc(WT_IFNAME_LEN);
    if (!ifs->names[i]) {
      sys_ifnames_deinit(ifs);
      return WT_ERR;
    }
    /* Counted one by one, so that after a failed malloc sys_ifnames_deinit() frees exactly the
       buffers that exist. */
    ifs->capacity++;
  }
  return WT_OK;
}

int sys_ifnames_add(struct sys_ifnames *ifs, const char *name) {
  assert(ifs && name);
  if (ifs->count == ifs->capacity) return WT_ENOMEM;
  char *buf = ifs->names[ifs->count];
  memset(buf, 0, WT_IFNAME_LEN);
  if (wt_strlcpy(buf, name, WT_IFNAME_LEN) >= WT_IFNAME_LEN) {
    WT_INTERNAL_ERR(__func__, "Error creating ifname \n");
    return WT_ERR;
  }
  ifs->count++;
  return WT_OK;
}

int sys_ifnames_extend(struct sys_ifnames *ifs, int n) {
  assert(ifs);
  char **grown = realloc(ifs->names, (size_t)(ifs->capacity + n) * sizeof *grown);
  if (!grown) return WT_ENOMEM;
  /* Stored at once, since realloc may have moved the array and freed the old one; when realloc
     fails, the old list stays usable. */
  ifs->names = grown;
  for (int i = 0; i < n; i++) {
    grown[ifs->capacity] = malloc(WT_IFNAME_LEN);
    if (!grown[ifs->capacity]) return WT_ENOMEM;
    ifs->capacity++;
  }
  return WT_OK;
}

void sys_ifnames_deinit(struct sys_ifnames *ifs) {
  assert(ifs);
  if (!ifs->names) return;
  for (int i = 0; i < ifs->capacity; i++) free(ifs->names[i]);
  free(ifs->names);
  ifs->names = NULL;
  ifs->capacity = 0;
  ifs->count = 0;
}

int is_radio_ifname_valid(const char *ifname) {
  assert(ifname);
  if (strncmp(ifname, "wifi", 4) != 0) return 0;
  /* At least one digit is needed: a bare "wifi" has its NUL here and fails, while "wifi0" passes
     when the loop meets the NUL at index 5. */
  if (ifname[4] < '0' || ifname[4] > '9') return 0;
  for (int i = 5; i < WT_IFNAME_LEN; i++) {
    if (ifname[i] == '\0') return 1;
    if (ifname[i] < '0' || ifname[i] > '9') return 0;
  }
  return 1;
}

int is_vap_ifname_valid(const char *ifname) {
  char path[WT_PATH_LEN];
  assert(ifname);
  if (wt_strlcpy(path, "/sys/class/net/", sizeof path) >= sizeof path ||
      wt_strlcat(path, ifname, sizeof path) >= sizeof path ||
      wt_strlcat(path, "/parent", sizeof path) >= sizeof path) {
    WT_INTERNAL_ERR(__func__, "Error creating pathname \n");
    return -1;
  }
  /* Only whether it opens counts: without blocking, should the name lead
   * to a FIFO instead of the kernel's file. */
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}
