/* Discovery of the radio/VAP/station tree: interface names from
 * /sys/class/net/, hardware addresses, the VAP-to-radio parent test and the
 * station list of each VAP; and the freeing of the tree. */
#include <assert.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "driver.h"
#include "wavetally.h"

/* Builds the linked tree that the gathering code later walks, and frees it again. Interface names
   are collected from sysfs and sorted into radios and VAPs; radios are built first, since each VAP
   must then find its parent among them, and a VAP joins the tree only after its station list has
   been read. A soft or hard failure ends discovery but leaves what is already linked in place, so
   the tree still has to be released with stats_hierachy_deinit. Parents own their children, and
   the back pointers own nothing. */
#define WT_SYS_NET "/sys/class/net/"
#define WT_PATH_LEN 100    /* bytes of a /sys/class/net path buffer */
#define WT_RADIO_NAMES 4   /* initial capacity of the radio name list */
#define WT_VAP_NAMES 60    /* initial capacity of the VAP name list */
#define WT_NAMES_GROWTH 10 /* buffers added when a list is full */
#define WT_DTYPE_MASK 0x0E /* DT_DIR | DT_LNK */
#define WT_PARENT_LINE 16  /* first line of a parent file, with the NUL */
#define WT_PARENT_CMP 5    /* characters of the parent's name compared */
#define WT_STA_LIST_MIN 4  /* the list buffer always holds its size word */
#define WT_STA_MAC_OFF 33  /* station MAC address in a list entry */

/* The hardware address of @name into @mac; 0, or -1 after perror. */
static int get_hwaddr(int sock, const char *name, uint8_t *mac) {
  struct ifreq ifr;
  memset(&ifr, 0, sizeof ifr);
  /* The record was zeroed and the name is copied in on its own; the reply then arrives in the
     union behind it. */
  wt_strlcpy(ifr.ifr_name, name, sizeof ifr.ifr_name);
  if (ioctl(sock, SIOCGIFHWADDR, &ifr) < 0) {
    perror("SIOCGIFHWADDR");
    return WT_ERR;
  }
  memcpy(mac, ifr.ifr_hwaddr.sa_data, WT_MAC_LEN);
  return WT_OK;
}

int wt_parent_names_radio(FILE *fp, const char *radio_name) {
  char line[WT_PARENT_LINE];
  memset(line, 0, sizeof line);
  if (!fgets(line, sizeof line, fp)) return 0;
  return strncmp(line, radio_name, WT_PARENT_CMP) == 0;
}

int is_vap_radiochild(const char *vapname, const uint8_t *vapmac,
                      const struct radiolevel_stats *radio) {
  char path[WT_PATH_LEN];
  if (memcmp(vapmac + 1, radio->macaddr + 1, WT_MAC_LEN - 1) == 0) return 1;
  if (wt_strlcpy(path, WT_SYS_NET, sizeof path) >= sizeof path ||
      wt_strlcat(path, vapname, sizeof path) >= sizeof path ||
      wt_strlcat(path, "/parent", sizeof path) >= sizeof path) {
    WT_INTERNAL_ERR(__func__, "Error creating pathname \n");
    return 1;
  }
  /* Opened and read without blocking: should the name lead to a FIFO
   * instead of the kernel's file, only what is there now is read. */
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  FILE *fp = fdopen(fd, "r");
  if (!fp) {
    close(fd);
    return 0;
  }
  int named = wt_parent_names_radio(fp, radio->name);
  fclose(fp);
  return named;
}

/* Appends one node for each entry to whatever the VAP already has. If memory runs out, the nodes
   made so far stay on vap->stations and the caller must free them. */
int wt_sta_list_walk(struct vaplevel_stats *vap, const uint8_t *buf, size_t size) {
  struct nodelevel_stats **tail = &vap->stations;
  struct nodelevel_stats *last = NULL;
  while (*tail) {
    last = *tail;
    tail = &(*tail)->next;
  }
  size_t pos = 0;
  /* pos never exceeds size, so the unsigned subtraction cannot wrap. A tail too short for a whole
     entry is ignored. */
  while (size - pos >= WT_STA_INFO_LEN) {
    size_t len = wt_rd16(buf, pos);
    /* Also stops at a length of 0, which would otherwise leave pos where it is and loop forever. */
    if (len < WT_STA_INFO_LEN) break;
    struct nodelevel_stats *sta = calloc(1, sizeof *sta);
    if (!sta) {
      fputs("wavetally: Error - Unable to allocate memory for node stats\n", stderr);
      return WT_ENOMEM;
    }
    memcpy(sta->macaddr, buf + pos + WT_STA_MAC_OFF, WT_MAC_LEN);
    /* Only the fixed leading part is kept for sta_from_reply; the step by len passes over whatever
       follows it in a longer entry. */
    memcpy(sta->info, buf + pos, WT_STA_INFO_LEN);
    sta->vap = vap;
    sta->prev = last;
    *tail = sta;
    tail = &sta->next;
    last = sta;
    /* An entry that claims to run past the reply is its last one. */
    if (len > size - pos) break;
    pos += len;
  }
  return WT_OK;
}

/* Reads the station list of @vap: WT_OK, WT_TREE_SOFT or WT_TREE_HARD. */
static int read_sta_list(int sock, struct vaplevel_stats *vap) {
  struct iwreq wrq;
  /* The first request offers just this four-byte word and is made for its return value, the size
     needed for the full list. */
  uint32_t query = WT_STA_LIST_MIN;
  memset(&wrq, 0, sizeof wrq);
  if (wt_strlcpy(wrq.ifr_name, vap->name, sizeof wrq.ifr_name) >= sizeof wrq.ifr_name) {
    fprintf(stderr, "wavetally: Error - ifname too long: %s\n", vap->name);
    return WT_TREE_SOFT;
  }
  wrq.u.data.pointer = &query;
  int size = ioctl(sock, WT_REQ_STA_LIST, &wrq);
  if (size < 0) {
    fputs("wavetally: Error - Unable to get station information\n", stderr);
    return WT_TREE_SOFT;
  }
  /* Even a size of 0 gets four bytes, so the size word written below fits. Zero filling also means
     that entries the driver did not write read as length 0 and end the walk. */
  uint8_t *buf = calloc(1, size < WT_STA_LIST_MIN ? WT_STA_LIST_MIN : (size_t)size);
  if (!buf) {
    fputs("wavetally: Error - Unable to allocate memory for station list\n", stderr);
    return WT_TREE_SOFT;
  }
  uint32_t size32 = (uint32_t)size;
  memcpy(buf, &size32, sizeof size32);
  wrq.u.data.pointer = buf;
  wrq.u.data.length = 0;
  int r = ioctl(sock, WT_REQ_STA_LIST, &wrq);
  if (r != 0) {
    /* A result above the offered size gives no message, but it ends in the same soft outcome as
       the other failures. */
    if (r <= size) fputs("wavetally: Error - Failed to get station information\n", stderr);
    free(buf);
    return WT_TREE_SOFT;
  }
  int walked = wt_sta_list_walk(vap, buf, (size_t)size);
  free(buf);
  return walked < 0 ? WT_TREE_HARD : WT_OK;
}

/* Adds @name to @ifs, growing the list once when it is full. */
static int add_name(struct sys_ifnames *ifs, const char *name) {
  /* A refused add is taken to mean a full list, so room for ten more names is made and the add is
     tried once more. */
  if (sys_ifnames_add(ifs, name) >= 0) return WT_OK;
  if (sys_ifnames_extend(ifs, WT_NAMES_GROWTH) < 0) return WT_ERR;
  return sys_ifnames_add(ifs, name) < 0 ? WT_ERR : WT_OK;
}

/* Collects the radio and VAP names of /sys/class/net/. */
static int collect_names(struct sys_ifnames *radios, struct sys_ifnames *vaps) {
  DIR *dir = opendir(WT_SYS_NET);
  if (!dir) {
    perror(WT_SYS_NET);
    return WT_ERR;
  }
  struct dirent *de;
  while ((de = readdir(dir)) != NULL) {
    char name[WT_IFNAME_LEN];
    /* DT_DIR is 4 and DT_LNK is 10, and both share bits with 0x0E. DT_UNKNOWN is 0, so an entry
       whose type the file system does not report is skipped. */
    if (!(de->d_type & WT_DTYPE_MASK)) continue;
    if (wt_strlcpy(name, de->d_name, sizeof name) >= sizeof name) {
      fprintf(stderr, "wavetally: Error - %s(): %d Error creating ifname \n", "stats_hierachy_init",
              __LINE__);
      closedir(dir);
      return WT_ERR;
    }
    /* The entries for the directory itself and its parent are directories too and pass the type
       test, so they are dropped here. */
    if (name[0] == '.') continue;
    int r = 0;
    /* The radio test comes first and wins if a name satisfies both. A name that satisfies neither
       leaves r at 0 and is passed over. */
    if (is_radio_ifname_valid(name))
      r = add_name(radios, name);
    else if (is_vap_ifname_valid(name))
      r = add_name(vaps, name);
    if (r < 0) {
      closedir(dir);
      return WT_ERR;
    }
  }
  closedir(dir);
  return WT_OK;
}

/* Expects ap->radios to be empty, because the first radio becomes the list head. Radios linked
   before a failure stay on the list for stats_hierachy_deinit. */
static int build_radios(int sock, struct aplevel_stats *ap, const struct sys_ifnames *names) {
  struct radiolevel_stats *last = NULL;
  for (int i = 0; i < names->count; i++) {
    uint8_t mac[WT_MAC_LEN];
    /* Asked for before the allocation, so a failure here has nothing to free. */
    if (get_hwaddr(sock, names->names[i], mac) < 0) return WT_ERR;
    struct radiolevel_stats *r = calloc(1, sizeof *r);
    if (!r) return WT_ERR;
    r->ap = ap;
    if (wt_strlcpy(r->name, names->names[i], sizeof r->name) >= sizeof r->name) {
      fprintf(stderr, "wavetally: Error - %s(): %d Error creating ifname \n", "stats_hierachy_init",
              __LINE__);
      free(r);
      return WT_ERR;
    }
    memcpy(r->macaddr, mac, WT_MAC_LEN);
    r->prev = last;
    if (last)
      last->next = r;
    else
      ap->radios = r;
    last = r;
  }
  return WT_OK;
}

/* Sets the back pointer that station gathering follows to reach the radio's name, and keeps the
   VAPs in discovery order. */
static void append_vap(struct radiolevel_stats *radio, struct vaplevel_stats *vap) {
  vap->radio = radio;
  struct vaplevel_stats **tail = &radio->vaps;
  struct vaplevel_stats *last = NULL;
  while (*tail) {
    last = *tail;
    tail = &(*tail)->next;
  }
  vap->prev = last;
  *tail = vap;
}

/* WT_OK, WT_TREE_SOFT (discovery ends) or WT_TREE_HARD. */
static int build_vap(int sock, struct aplevel_stats *ap, const char *vapname) {
  char name[WT_IFNAME_LEN];
  uint8_t mac[WT_MAC_LEN];
  if (wt_strlcpy(name, vapname, sizeof name) >= sizeof name) {
    fprintf(stderr, "wavetally: Error - %s(): %d Error creating ifname \n", "stats_hierachy_init",
            __LINE__);
    return WT_TREE_HARD;
  }
  if (get_hwaddr(sock, name, mac) < 0) return WT_TREE_HARD;
  struct vaplevel_stats *vap = calloc(1, sizeof *vap);
  if (!vap) return WT_TREE_HARD;
  if (wt_strlcpy(vap->name, name, sizeof vap->name) >= sizeof vap->name) {
    fprintf(stderr, "wavetally: Error - %s(): %d Error creating vap ifname \n",
            "stats_hierachy_init", __LINE__);
    free(vap);
    return WT_TREE_HARD;
  }
  memcpy(vap->macaddr, mac, WT_MAC_LEN);
  /* The first radio that accepts the VAP becomes its parent, so the order of the radio list
     matters if more than one would. */
  struct radiolevel_stats *parent = ap->radios;
  while (parent && !is_vap_radiochild(vap->name, vap->macaddr, parent)) parent = parent->next;
  if (!parent) {
    fputs("wavetally: Error - Serious: Found orphaned VAP\n", stderr);
    free(vap);
    return WT_TREE_HARD;
  }
  int r = read_sta_list(sock, vap);
  if (r != WT_OK) {
    /* Not linked yet: free its stations with it. */
    struct nodelevel_stats *s = vap->stations;
    while (s) {
      struct nodelevel_stats *next = s->next;
      free(s);
      s = next;
    }
    free(vap);
    return r;
  }
  /* Linked only once complete; from here on the radio owns the VAP and its stations. */
  append_vap(parent, vap);
  return WT_OK;
}

/* Both name lists are temporary and are released on every path, because the tree keeps its own
   copies of the names. After any outcome but success ap may hold a partial tree. */
int stats_hierachy_init(int sock, struct aplevel_stats *ap) {
  struct sys_ifnames radios = {0}, vaps = {0};
  int outcome = WT_TREE_OK;
  assert(ap);
  if (sys_ifnames_init(&radios, WT_RADIO_NAMES) < 0) return WT_TREE_HARD;
  if (sys_ifnames_init(&vaps, WT_VAP_NAMES) < 0) {
    sys_ifnames_deinit(&radios);
    return WT_TREE_HARD;
  }
  if (collect_names(&radios, &vaps) < 0 || build_radios(sock, ap, &radios) < 0) {
    outcome = WT_TREE_HARD;
  } else {
    /* build_vap reports success as WT_OK, so the loop relies on that being the same value as
       WT_TREE_OK. The first other result stops it, and later VAPs are not tried. */
    for (int i = 0; i < vaps.count && outcome == WT_TREE_OK; i++)
      outcome = build_vap(sock, ap, vaps.names[i]);
  }
  sys_ifnames_deinit(&radios);
  sys_ifnames_deinit(&vaps);
  return outcome;
}

/* Frees from the leaves upwards, reading each next pointer before its node goes. The aplevel_stats
   record itself still belongs to the caller. */
int stats_hierachy_deinit(struct aplevel_stats *ap) {
  assert(ap);
  struct radiolevel_stats *r = ap->radios;
  while (r) {
    struct vaplevel_stats *v = r->vaps;
    while (v) {
      struct nodelevel_stats *s = v->stations;
      while (s) {
        struct nodelevel_stats *ns = s->next;
        free(s);
        s = ns;
      }
      struct vaplevel_stats *nv = v->next;
      free(v);
      v = nv;
    }
    struct radiolevel_stats *nr = r->next;
    free(r);
    r = nr;
  }
  /* Leaves no dangling head, so a second call finds an empty list and does nothing. */
  ap->radios = NULL;
  return 0;
}
