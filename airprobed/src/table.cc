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

// --- BSSID index -----------------------------------------------------------
// Open addressing with linear probing over a power-of-two number of slots,
// at most half of them used. Each slot holds the first entry, in list
// order, of one key (the first 17 characters of mac) with the key's hash; a
// later entry with the same key (only a first fill makes them) is left out.
// Before a fetch is merged the index is made to hold room for all of its
// records: when it is too small its slots move to a larger one; when ageing
// has freed entries since it was built it is built anew from the list.
// Without it (its slots could not be allocated) entries are found by
// walking the list.

constexpr size_t kIndexMinSlots = 64;
constexpr size_t kKeyLen = 17;
constexpr size_t kSsidLen = 32;

struct index_slot {
  struct rfscan_node *node;  // nullptr: free
  uint32_t hash;
};

// What the table keeps beside the list, in one place so that its users
// share one address.
struct table_state {
  struct rfscan_node **tail;  // last next pointer (&rfscan_infs when empty)
  size_t entries;             // entries in the list
  struct index_slot *slots;   // nullptr: no index, walk the list
  size_t mask;                // number of slots - 1
  size_t used;                // keys held
  bool stale;                 // may point to freed entries
  int64_t oldest;             // at most the detect_time of every entry
};
constexpr table_state kEmptyTable = {&rfscan_infs, 0, nullptr, 0, 0, false, INT64_MAX};
table_state g = kEmptyTable;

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
  // Bits 32 up of a Fibonacci product depend only on the bits of h below
  // them: the upper half is folded in so that the slot bits (bits 32 up,
  // masked) depend on every byte of the key.
  h ^= h >> 32;
  return static_cast<uint32_t>((h * 0x9E3779B97F4A7C15ull) >> 32);
}

// The slot holding the key of `mac` (hash `h`), or the free slot where it
// would go.
struct index_slot *index_probe(const char *mac, uint32_t h) {
  size_t i = h & g.mask;
  while (g.slots[i].node && (g.slots[i].hash != h || !same_key(g.slots[i].node->mac, mac)))
    i = (i + 1) & g.mask;
  return &g.slots[i];
}

// Adds a new last entry unless an earlier entry holds its key. `free_slot`
// is the slot a lookup of its key just found free (see find_entry), or
// nullptr to probe for it. The caller has made room (index_reserve).
void index_add(struct rfscan_node *node, struct index_slot *free_slot) {
  if (!g.slots) return;
  if (!free_slot) {
    uint32_t h = key_hash(node->mac);
    free_slot = index_probe(node->mac, h);
    if (free_slot->node) return;
    free_slot->hash = h;
  }
  free_slot->node = node;
  g.used++;
}

// Room for `more` new entries. A stale index is built anew from the list,
// in list order; one that is only too small moves its slots to the larger
// one (its keys differ, so each takes the first free slot from its hash).
// When the slots cannot be allocated there is no index until the next call.
void index_reserve(size_t more) {
  if (g.slots && !g.stale && (g.used + more) * 2 <= g.mask + 1) return;
  size_t wanted = kIndexMinSlots;
  while ((g.entries + more) * 2 > wanted) wanted *= 2;
  struct index_slot *old = g.slots;
  const size_t old_count = g.stale ? 0 : g.mask + 1;
  g.slots = static_cast<struct index_slot *>(ap_index_calloc(wanted, sizeof(struct index_slot)));
  g.mask = wanted - 1;
  g.stale = false;
  if (g.slots && old && old_count) {
    for (size_t i = 0; i < old_count; i++) {
      if (!old[i].node) continue;
      size_t j = old[i].hash & g.mask;
      while (g.slots[j].node) j = (j + 1) & g.mask;
      g.slots[j] = old[i];
    }
  } else {
    g.used = 0;
    for (struct rfscan_node *e = rfscan_infs; e; e = e->next) index_add(e, nullptr);
  }
  free(old);
}

// The first entry with the BSSID of `mac`, or nullptr. When there is none
// and the index is there, `*free_slot` is set to the free slot where the
// key goes, its hash already stored: adding the entry there is right until
// the index changes (the next addition, or index_reserve).
struct rfscan_node *find_entry(const char *mac, struct index_slot **free_slot) {
  if (!g.slots) {
    for (struct rfscan_node *e = rfscan_infs; e; e = e->next)
      if (same_key(e->mac, mac)) return e;
    return nullptr;
  }
  // The key is the text of mac up to its first NUL, at most 17 characters;
  // an entry holds it padded with zeros. A BSSID (the usual case) has all
  // 17 and is looked up as it lies.
  char padded[kKeyLen + 1];
  if (strnlen(mac, kKeyLen) < kKeyLen) mac = strncpy(padded, mac, kKeyLen);
  uint32_t h = key_hash(mac);
  struct index_slot *slot = index_probe(mac, h);
  if (!slot->node) {
    slot->hash = h;
    *free_slot = slot;
  }
  return slot->node;
}

// ---------------------------------------------------------------------------

void append_tail(struct rfscan_node *node, struct index_slot *free_slot) {
  *g.tail = node;
  g.tail = &node->next;
  g.entries++;
  index_add(node, free_slot);
}

// Copies a record's values, all but its mac, into an entry. Only the
// text of ssid is read: the entry's last ssid byte is a NUL that nothing
// overwrites.
inline void take_values(struct rfscan_node *e, const struct rfscan_inf *rec) {
  e->detect_time = rec->detect_time;
  e->mode = rec->mode;
  e->radio = rec->radio;
  e->signal_value = rec->signal_value;
  e->quality = rec->quality;
  e->quality_max = rec->quality_max;
  e->encryption = rec->encryption;
  e->channel = rec->channel;
  memcpy(e->ssid, rec->ssid, kSsidLen);
  e->bcn_interval = static_cast<uint8_t>(rec->bcn_interval & 0xff);
  e->phy_mode = rec->phy_mode;
  e->last_bcn = rec->last_bcn;
}

// Finds the entry with the record's BSSID (first 17 characters) and
// overwrites it with the record's values; mac and position stay. Returns 1
// when found, 0 otherwise (with `*free_slot` as find_entry sets it).
int update_ap_info(const struct rfscan_inf *rec, struct index_slot **free_slot, bool trace) {
  struct rfscan_node *e = find_entry(rec->mac, free_slot);
  if (e) {
    take_values(e, rec);
    return 1;
  }
  if (trace) DPRINT(DBG_TRACE, update_ap_info, "element not found \n");
  return 0;
}

// Age of an entry: uptime minus detect_time in signed 64-bit arithmetic
// (saturated, so a corrupt detect_time cannot overflow).
long long time_diff(uint32_t uptime, int64_t detect_time, bool trace) {
  long long diff;
  if (__builtin_sub_overflow(static_cast<long long>(uptime), detect_time, &diff))
    diff = detect_time < 0 ? __LONG_LONG_MAX__ : -__LONG_LONG_MAX__ - 1;
  if (trace) DPRINT(DBG_TRACE, time_diff, "time_diff : %lld\n", diff);
  return diff;
}

void delete_over_time_List(int keep_data_time, bool trace) {
  DPRINT(DBG_TRACE, delete_over_time_List, "Entering...\n");
  uint32_t uptime = 0;
  struct sysinfo si;
  if (ap_sysinfo(&si) != 0) {
    // With uptime 0 every age is 0 or less: nothing ages out this time.
    fputs("Getting system uptime error\n", stderr);
  } else {
    uptime = static_cast<uint32_t>(si.uptime);
  }
  // The age of the oldest entry bounds every other's: when it is below the
  // limit nothing ages out, and without the trace lines the walk is left.
  if (!trace && time_diff(uptime, g.oldest, false) < keep_data_time) return;
  g.oldest = INT64_MAX;
  struct rfscan_node **pp = &rfscan_infs;
  while (*pp) {
    struct rfscan_node *e = *pp;
    if (time_diff(uptime, e->detect_time, trace) >= keep_data_time) {
      bool head = (pp == &rfscan_infs);
      *pp = e->next;
      free(e);
      g.entries--;
      g.stale = true;  // it may point to e
      DPRINT(DBG_TRACE, delete_over_time_List,
             head ? "Delete head item.\n" : "Delete Not head item.\n");
    } else {
      if (e->detect_time < g.oldest) g.oldest = e->detect_time;
      pp = &e->next;
    }
  }
  g.tail = pp;
  DPRINT(DBG_TRACE, delete_over_time_List, "End\n");
}

void countList(void) {
  int n = static_cast<int>(g.entries);
  DPRINT(DBG_DUMP, countList, "Counting: %d\n", n);
  information_nums = n;
}

// The lines of a new entry's dump at `level`: the record's values, either
// as they came (`input`: all of bcn_interval, the length of ssid) or as the
// entry holds them (the low 8 bits of bcn_interval). The record's texts
// need not be terminated: at most 17 and 32 characters are printed, as an
// entry holds them.
void print_new_entry(unsigned int level, const struct rfscan_inf *rec, bool input) {
  DPRINT(level, getNewNode, "\tRadio:%d\n", rec->radio);
  DPRINT(level, getNewNode, "\tmode:%d\n", rec->mode);
  DPRINT(level, getNewNode, "\tsignal_value:%d\n", rec->signal_value);
  DPRINT(level, getNewNode, "\tquality:%d\n", rec->quality);
  DPRINT(level, getNewNode, "\tquality_max:%d\n", rec->quality_max);
  DPRINT(level, getNewNode, "\tencryption:%d\n", rec->encryption);
  DPRINT(level, getNewNode, "\tdetect_time:%lld\n", static_cast<long long>(rec->detect_time));
  DPRINT(level, getNewNode, "\tchannel:%d\n", rec->channel);
  DPRINT(level, getNewNode, "\tmac:%.17s\n", rec->mac);
  if (input)
    DPRINT(level, getNewNode, "\tssid:%.32s %d\n", rec->ssid,
           static_cast<int>(strnlen(rec->ssid, kSsidLen)));
  else
    DPRINT(level, getNewNode, "\tssid:%.32s\n", rec->ssid);
  DPRINT(level, getNewNode, "\tbcn_interval:%d\n",
         input ? rec->bcn_interval : rec->bcn_interval & 0xff);
  DPRINT(level, getNewNode, "\tphy_mode:%d\n", rec->phy_mode);
  DPRINT(level, getNewNode, "\tlast_bcn:%d\n", rec->last_bcn);
}

// The entry of a record (getNewNode).
struct rfscan_node *new_node(const struct rfscan_inf *rec) {
  auto *node = static_cast<struct rfscan_node *>(ap_calloc(1, sizeof(struct rfscan_node)));
  if (!node) {
    // The caller drops the record; the table stays as it was.
    DPRINT(DBG_ERR, getNewNode, "error: no memory for the entry of %.17s, dropped\n", rec->mac);
    return nullptr;
  }
  // mac zero-filled past its text, as the index hashes it. ssid's last
  // byte stays the zero of the allocation.
  strncpy(node->mac, rec->mac, sizeof node->mac);
  node->mac[kKeyLen] = '\0';
  take_values(node, rec);

  if (!DEBUG_ENABLED(DBG_TRACE) && !DEBUG_ENABLED(DBG_DUMP)) return node;
  DPRINT(DBG_TRACE, getNewNode, "Input:\n");
  print_new_entry(DBG_TRACE, rec, true);
  DPRINT(DBG_TRACE, getNewNode, "Input end.\n");
  // The entry holds the same values (the copies above).
  DPRINT(DBG_DUMP, getNewNode, "Output:\n");
  print_new_entry(DBG_DUMP, rec, false);
  DPRINT(DBG_DUMP, getNewNode, "Output end\n");
  return node;
}

}  // namespace

struct rfscan_node *getNewNode(struct rfscan_inf rec) {
  return new_node(&rec);
}

void update_data(const struct rfscan_inf *new_rfscan_infs, int n, int keep_data_time) {
  // A first fill makes every record an entry, duplicates included: no
  // matching and no ageing.
  const bool first_fill = information_nums == 0;
  // The level cannot change during a merge; the per-record messages are
  // tested here once rather than in a call for every record.
  const bool trace = DEBUG_ENABLED(DBG_TRACE), dump = DEBUG_ENABLED(DBG_DUMP);
  index_reserve(static_cast<size_t>(n));
  for (int j = 0; j < n; j++) {
    const struct rfscan_inf *rec = &new_rfscan_infs[j];
    // Every entry's detect_time comes from a record (kept or not).
    if (rec->detect_time < g.oldest) g.oldest = rec->detect_time;
    struct index_slot *free_slot = nullptr;
    if (!first_fill) {
      long long dt = static_cast<long long>(rec->detect_time);
      if (dump)
        DPRINT(DBG_DUMP, update_data,
               "new_rfscan_infs[%d].mac:%.17s new_rfscan_infs[%d].detect_time: %lld\n", j, rec->mac,
               j, dt);
      const int found = update_ap_info(rec, &free_slot, trace);
      if (dump)
        DPRINT(DBG_DUMP, update_data,
               "After new_rfscan_infs[%d].mac:%.17s new_rfscan_infs[%d].detect_time: %lld\n", j,
               rec->mac, j, dt);
      if (found) continue;
    }
    struct rfscan_node *node = new_node(rec);
    if (node) append_tail(node, free_slot);
  }
  if (!first_fill) delete_over_time_List(keep_data_time, trace);
  countList();
}

namespace {

// Longest line of the list file with its NUL: ten numbers of at most 11
// characters (an int), detect_time of at most 20, mac of 17 and ssid of 32
// characters, 11 tabs and the newline come to 150.
constexpr size_t kListLineMax = 160;

// Formats the list file's line of `e` into `line`; returns its length.
int list_line(char (&line)[kListLineMax], const struct rfscan_node *e) {
  return snprintf(line, sizeof line, "%d\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%s\t%lld\t%d\t%d\n", e->radio,
                  e->mac, e->mode, e->channel, e->signal_value, e->quality, e->quality_max,
                  e->encryption, e->ssid, static_cast<long long>(e->detect_time), e->bcn_interval,
                  e->phy_mode);
}

}  // namespace

void displayList(const struct rfscan_node *head) {
  DPRINT(DBG_DUMP, displayList, "Displaying List : \n");
  // Each entry as its list-file line, tab-indented and with last_bcn added.
  for (const struct rfscan_node *e = head; e && DEBUG_ENABLED(DBG_DUMP); e = e->next) {
    char line[kListLineMax];
    int len = list_line(line, e);
    DPRINT(DBG_DUMP, displayList, "\t%.*s\t%d\n", len - 1, line, e->last_bcn);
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
    char line[kListLineMax];
    list_line(line, e);
    DPRINT(DBG_TRACE, output_format_data, "%s", line);
    fputs(line, f);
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
  free(g.slots);
  g = kEmptyTable;
  information_nums = 0;
}
