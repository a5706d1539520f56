// Neighbour table: merge of one fetch, ageing, dump and the list file. The
// list keeps the order of creation; beside it a BSSID index finds an entry
// and a tail pointer appends one without walking the list.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "conf.h"
#include "debug.h"
#include "seams.h"
#include "table.h"

struct rfscan_node *rfscan_infs = nullptr;
int information_nums = 0;

namespace {

// The last next pointer of the list (&rfscan_infs when it is empty), and
// the number of entries.
struct rfscan_node **g_tail = &rfscan_infs;
size_t g_entries = 0;

// --- BSSID index -----------------------------------------------------------
// Open addressing with linear probing over a power-of-two number of slots,
// at most half of them used. Each slot holds the first entry, in list
// order, of one key (the first 17 characters of mac) with the key's hash; a
// later entry with the same key (only a first fill makes them) is left out.
// Before a fetch is merged the index is made to hold room for all of its
// records; when it is too small, or ageing has freed entries since it was
// built, it is built anew from the list. Without it (its slots could not
// be allocated) entries are found by walking the list.

constexpr size_t kIndexMinSlots = 64;
constexpr size_t kKeyLen = 17;

struct index_slot {
  struct rfscan_node *node;  // nullptr: free
  uint32_t hash;
};

struct bssid_index {
  struct index_slot *slots = nullptr;  // nullptr: no index, walk the list
  size_t mask = 0;                     // number of slots - 1
  size_t used = 0;                     // keys held
  bool stale = false;                  // may point to freed entries
} g_index;

bool same_key(const char *a, const char *b) {
  return strncmp(a, b, kKeyLen) == 0;
}

// Hash of a key held as 17 characters padded with zeros (as in an entry).
__attribute__((noinline)) uint32_t key_hash(const char *key) {
  uint64_t a, b;
  memcpy(&a, key, 8);
  memcpy(&b, key + 8, 8);
  uint64_t h =
      a ^ ((b << 23) | (b >> 41)) ^ (static_cast<uint64_t>(static_cast<uint8_t>(key[16])) << 7);
  // The high bits of a Fibonacci product depend on every bit of h.
  return static_cast<uint32_t>((h * 0x9E3779B97F4A7C15ull) >> 32);
}

// The slot holding the key of `mac` (hash `h`), or the free slot where it
// would go.
size_t index_probe(const char *mac, uint32_t h) {
  size_t i = h & g_index.mask;
  while (g_index.slots[i].node &&
         (g_index.slots[i].hash != h || !same_key(g_index.slots[i].node->mac, mac)))
    i = (i + 1) & g_index.mask;
  return i;
}

// Adds a new last entry unless an earlier entry holds its key. The caller
// has made room (index_reserve).
void index_add(struct rfscan_node *node) {
  if (!g_index.slots) return;
  uint32_t h = key_hash(node->mac);
  size_t i = index_probe(node->mac, h);
  if (g_index.slots[i].node) return;
  g_index.slots[i] = {node, h};
  g_index.used++;
}

// Room for `more` new entries, building the index from the list, in list
// order, when it is out of date or too small. When its slots cannot be
// allocated there is no index until the next call.
void index_reserve(size_t more) {
  if (g_index.slots && !g_index.stale && (g_index.used + more) * 2 <= g_index.mask + 1) return;
  size_t wanted = kIndexMinSlots;
  while ((g_entries + more) * 2 > wanted) wanted *= 2;
  free(g_index.slots);
  g_index = bssid_index{};
  g_index.slots =
      static_cast<struct index_slot *>(ap_index_calloc(wanted, sizeof(struct index_slot)));
  if (!g_index.slots) return;
  g_index.mask = wanted - 1;
  for (struct rfscan_node *e = rfscan_infs; e; e = e->next) index_add(e);
}

// The first entry with the BSSID of `mac`, or nullptr.
struct rfscan_node *find_entry(const char *mac) {
  if (!g_index.slots) {
    for (struct rfscan_node *e = rfscan_infs; e; e = e->next)
      if (same_key(e->mac, mac)) return e;
    return nullptr;
  }
  // The key is the text of mac up to its first NUL, at most 17 characters;
  // an entry holds it padded with zeros. A BSSID (the usual case) has all
  // 17 and is looked up as it lies.
  size_t len = strnlen(mac, kKeyLen);
  char padded[kKeyLen + 1] = {};
  if (len < kKeyLen) mac = static_cast<const char *>(memcpy(padded, mac, len));
  return g_index.slots[index_probe(mac, key_hash(mac))].node;
}

// ---------------------------------------------------------------------------

// Copies at most `max` characters of `src` (which need not be terminated
// within its array of max + 1 bytes) and terminates `dst`.
void copy_text(char *dst, const char *src, size_t max) {
  size_t n = strnlen(src, max);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

void append_tail(struct rfscan_node *node) {
  *g_tail = node;
  g_tail = &node->next;
  g_entries++;
  index_add(node);
}

// Finds the entry with the record's BSSID (first 17 characters) and
// overwrites it with the record's values; mac and position stay. Returns 1
// when found, 0 otherwise.
int update_ap_info(const struct rfscan_inf *rec) {
  struct rfscan_node *e = find_entry(rec->mac);
  if (e) {
    e->detect_time = rec->detect_time;
    e->mode = rec->mode;
    e->radio = rec->radio;
    e->signal_value = rec->signal_value;
    e->quality = rec->quality;
    e->quality_max = rec->quality_max;
    e->encryption = rec->encryption;
    e->channel = rec->channel;
    copy_text(e->ssid, rec->ssid, 32);
    e->bcn_interval = static_cast<uint8_t>(rec->bcn_interval & 0xff);
    e->phy_mode = rec->phy_mode;
    e->last_bcn = rec->last_bcn;
    return 1;
  }
  DPRINT(DBG_TRACE, update_ap_info, "element not found \n");
  return 0;
}

// Age of an entry: uptime minus detect_time in signed 64-bit arithmetic
// (saturated, so a corrupt detect_time cannot overflow).
long long time_diff(uint32_t uptime, int64_t detect_time) {
  long long diff;
  if (__builtin_sub_overflow(static_cast<long long>(uptime), detect_time, &diff))
    diff = detect_time < 0 ? __LONG_LONG_MAX__ : -__LONG_LONG_MAX__ - 1;
  DPRINT(DBG_TRACE, time_diff, "time_diff : %lld\n", diff);
  return diff;
}

void delete_over_time_List(int keep_data_time) {
  DPRINT(DBG_TRACE, delete_over_time_List, "Entering...\n");
  uint32_t uptime = 0;
  struct sysinfo si;
  if (ap_sysinfo(&si) != 0) {
    // With uptime 0 every age is 0 or less: nothing ages out this time.
    fputs("Getting system uptime error\n", stderr);
  } else {
    uptime = static_cast<uint32_t>(si.uptime);
  }
  struct rfscan_node **pp = &rfscan_infs;
  while (*pp) {
    struct rfscan_node *e = *pp;
    if (time_diff(uptime, e->detect_time) >= keep_data_time) {
      bool head = (pp == &rfscan_infs);
      *pp = e->next;
      free(e);
      g_entries--;
      g_index.stale = true;  // it may point to e
      DPRINT(DBG_TRACE, delete_over_time_List,
             head ? "Delete head item.\n" : "Delete Not head item.\n");
    } else {
      pp = &e->next;
    }
  }
  g_tail = pp;
  DPRINT(DBG_TRACE, delete_over_time_List, "End\n");
}

void countList(void) {
  int n = static_cast<int>(g_entries);
  DPRINT(DBG_DUMP, countList, "Counting: %d\n", n);
  information_nums = n;
}

void print_node_lines(unsigned int tag, unsigned int level, int32_t radio, int32_t mode,
                      int16_t signal_value, int16_t quality, int16_t quality_max,
                      int32_t encryption, int64_t detect_time, uint8_t channel, const char *mac,
                      const char *ssid, bool ssid_len, unsigned int bcn, int32_t phy_mode,
                      int32_t last_bcn) {
  DPRINT_TAG(level, tag, "\tRadio:%d\n", radio);
  DPRINT_TAG(level, tag, "\tmode:%d\n", mode);
  DPRINT_TAG(level, tag, "\tsignal_value:%d\n", signal_value);
  DPRINT_TAG(level, tag, "\tquality:%d\n", quality);
  DPRINT_TAG(level, tag, "\tquality_max:%d\n", quality_max);
  DPRINT_TAG(level, tag, "\tencryption:%d\n", encryption);
  DPRINT_TAG(level, tag, "\tdetect_time:%lld\n", static_cast<long long>(detect_time));
  DPRINT_TAG(level, tag, "\tchannel:%d\n", channel);
  DPRINT_TAG(level, tag, "\tmac:%s\n", mac);
  if (ssid_len)
    DPRINT_TAG(level, tag, "\tssid:%s %d\n", ssid, static_cast<int>(strlen(ssid)));
  else
    DPRINT_TAG(level, tag, "\tssid:%s\n", ssid);
  DPRINT_TAG(level, tag, "\tbcn_interval:%d\n", bcn);
  DPRINT_TAG(level, tag, "\tphy_mode:%d\n", phy_mode);
  DPRINT_TAG(level, tag, "\tlast_bcn:%d\n", last_bcn);
}

}  // namespace

struct rfscan_node *getNewNode(struct rfscan_inf rec) {
  auto *node = static_cast<struct rfscan_node *>(ap_calloc(1, sizeof(struct rfscan_node)));
  if (!node) {
    // The caller drops the record; the table stays as it was.
    DPRINT(DBG_ERR, getNewNode, "error: no memory for the entry of %.17s, dropped\n", rec.mac);
    return nullptr;
  }
  node->mode = rec.mode;
  node->radio = rec.radio;
  node->signal_value = rec.signal_value;
  node->quality = rec.quality;
  node->quality_max = rec.quality_max;
  node->encryption = rec.encryption;
  node->detect_time = rec.detect_time;
  copy_text(node->mac, rec.mac, 17);
  copy_text(node->ssid, rec.ssid, 32);
  node->channel = rec.channel;
  node->bcn_interval = static_cast<uint8_t>(rec.bcn_interval & 0xff);
  node->phy_mode = rec.phy_mode;
  node->last_bcn = rec.last_bcn;
  node->next = nullptr;

  if (!DEBUG_ENABLED(DBG_TRACE) && !DEBUG_ENABLED(DBG_DUMP)) return node;
  char mac[18], ssid[33];
  copy_text(mac, rec.mac, 17);
  copy_text(ssid, rec.ssid, 32);
  DPRINT(DBG_TRACE, getNewNode, "Input:\n");
  print_node_lines(DTAG_getNewNode, DBG_TRACE, rec.radio, rec.mode, rec.signal_value, rec.quality,
                   rec.quality_max, rec.encryption, rec.detect_time, rec.channel, mac, ssid, true,
                   rec.bcn_interval, rec.phy_mode, rec.last_bcn);
  DPRINT(DBG_TRACE, getNewNode, "Input end.\n");
  DPRINT(DBG_DUMP, getNewNode, "Output:\n");
  print_node_lines(DTAG_getNewNode, DBG_DUMP, node->radio, node->mode, node->signal_value,
                   node->quality, node->quality_max, node->encryption, node->detect_time,
                   node->channel, node->mac, node->ssid, false, node->bcn_interval, node->phy_mode,
                   node->last_bcn);
  DPRINT(DBG_DUMP, getNewNode, "Output end\n");
  return node;
}

void update_data(const struct rfscan_inf *new_rfscan_infs, int n, int keep_data_time) {
  // A first fill makes every record an entry, duplicates included: no
  // matching and no ageing.
  const bool first_fill = information_nums == 0;
  index_reserve(static_cast<size_t>(n));
  for (int j = 0; j < n; j++) {
    const struct rfscan_inf *rec = &new_rfscan_infs[j];
    if (!first_fill) {
      // The dump lines are prepared only when they print: this runs for
      // every record of every fetch.
      const bool dump = DEBUG_ENABLED(DBG_DUMP);
      char mac[18] = "";
      long long dt = static_cast<long long>(rec->detect_time);
      if (dump) {
        copy_text(mac, rec->mac, 17);
        DPRINT(DBG_DUMP, update_data,
               "new_rfscan_infs[%d].mac:%s new_rfscan_infs[%d].detect_time: %lld\n", j, mac, j, dt);
      }
      const int found = update_ap_info(rec);
      if (dump)
        DPRINT(DBG_DUMP, update_data,
               "After new_rfscan_infs[%d].mac:%s new_rfscan_infs[%d].detect_time: %lld\n", j, mac,
               j, dt);
      if (found) continue;
    }
    struct rfscan_node *node = getNewNode(*rec);
    if (node) append_tail(node);
  }
  if (!first_fill) delete_over_time_List(keep_data_time);
  countList();
}

void displayList(const struct rfscan_node *head) {
  DPRINT(DBG_DUMP, displayList, "Displaying List : \n");
  for (const struct rfscan_node *e = head; e; e = e->next) {
    DPRINT(DBG_DUMP, displayList, "\t%d\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%s\t%lld\t%d\t%d\t%d\n",
           e->radio, e->mac, e->mode, e->channel, e->signal_value, e->quality, e->quality_max,
           e->encryption, e->ssid, static_cast<long long>(e->detect_time), e->bcn_interval,
           e->phy_mode, e->last_bcn);
  }
  DPRINT(DBG_DUMP, displayList, "List done\n");
}

namespace {

// Opens a fresh temporary file for the list. /tmp is world-writable and
// the daemon runs as root, so whatever others left under the fixed name is
// removed first: a FIFO (the write would block, and readers of the renamed
// list after it), somebody's file (it would become the published list's
// inode), a link, an empty directory. The file is then created anew, never
// through a link; when the name is taken again at once (a directory with
// contents, or planted anew in between) a unique name beside it is used.
// Only a regular file of our own with one link is written. Returns the
// descriptor with the name used in `used`, or -1 with errno set.
int open_fresh_tmp(const char *path, char *used, size_t used_size) {
  if (unlink(path) != 0 && errno != ENOENT) rmdir(path);
  snprintf(used, used_size, "%s", path);
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, AP_LIST_FILE_MODE);
  if (fd < 0 && errno == EEXIST) {
    snprintf(used, used_size, "%s.XXXXXX", path);
    fd = mkostemp(used, O_CLOEXEC);
    if (fd >= 0 && fchmod(fd, AP_LIST_FILE_MODE) != 0) {
      int saved = errno;
      close(fd);
      unlink(used);
      errno = saved;
      return -1;
    }
  }
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
    close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}

}  // namespace

int output_format_data(const struct rfscan_node *head, const char *path) {
  DPRINT(DBG_TRACE, output_format_data, "Entering...\n");
  char tmp[AP_PATH_MAX + 8];
  int fd = open_fresh_tmp(ap_tmp_list_path, tmp, sizeof tmp);
  // A unique name is removed again when it cannot be published, so that
  // nothing piles up in /tmp; the fixed name keeps what it got.
  const bool unique = strcmp(tmp, ap_tmp_list_path) != 0;
  FILE *f = fd >= 0 ? fdopen(fd, "w+") : nullptr;
  if (!f) {
    int saved = errno;
    if (fd >= 0) {
      close(fd);
      unlink(tmp);
    }
    errno = saved;
    perror("Can not open file.");
    return 0;
  }
  for (const struct rfscan_node *e = head; e; e = e->next) {
    long long dt = static_cast<long long>(e->detect_time);
    DPRINT(DBG_TRACE, output_format_data, "%d\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%s\t%lld\t%d\t%d\n",
           e->radio, e->mac, e->mode, e->channel, e->signal_value, e->quality, e->quality_max,
           e->encryption, e->ssid, dt, e->bcn_interval, e->phy_mode);
    fprintf(f, "%d\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%s\t%lld\t%d\t%d\n", e->radio, e->mac, e->mode,
            e->channel, e->signal_value, e->quality, e->quality_max, e->encryption, e->ssid, dt,
            e->bcn_interval, e->phy_mode);
  }
  // A write that failed (a full /tmp) must not be published as if it were
  // the complete list: readers keep the previous file, and the partial one
  // stays under the temporary name like after a failed rename.
  bool write_failed = ferror(f) != 0;
  if (fclose(f) != 0) write_failed = true;
  if (write_failed) {
    perror("Can not write file.");
    if (unique) unlink(tmp);
    return 0;
  }
  if (rename(tmp, path) != 0) {
    fputs("Error: unable to rename the file.\n", stderr);
    if (unique) unlink(tmp);
  } else {
    DPRINT(DBG_TRACE, output_format_data, "File renamed successfully.\n");
  }
  DPRINT(DBG_TRACE, output_format_data, "End\n");
  return 1;
}

void free_table(void) {
  while (rfscan_infs) {
    struct rfscan_node *e = rfscan_infs;
    rfscan_infs = e->next;
    free(e);
  }
  g_tail = &rfscan_infs;
  g_entries = 0;
  free(g_index.slots);
  g_index = bssid_index{};
  information_nums = 0;
}
