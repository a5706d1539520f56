// Command line and configuration file of the daemon.
#include "conf.h"

#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "debug.h"
#include "text_lines.h"

struct params params = {300, 300, 30, "/tmp/neighbor_ap_list", "/etc/airprobed.conf"};

void print_usage(void) {
  fputs("Usage: airprobed <opt> <config>\n", stderr);
  fputs("opt: -d       debug level 0x0 ~ 0xff\n", stderr);
  fputs("     -h       help\n", stderr);
}

int parse_args(int argc, char **argv, const char **conf_path, unsigned long *debug) {
  unsigned long level = 0;
  int c;
  optind = 0;  // full re-initialisation of glibc's parser (tests parse repeatedly)
  // "+" keeps glibc from permuting: parsing stops at the first argument that
  // is not an option; that one is the configuration path and everything
  // after it, options included, is ignored. Unknown options and a missing
  // -d argument are reported by getopt itself, then the usage text follows.
  while ((c = getopt(argc, argv, "+hd:")) != -1) {
    switch (c) {
      case 'd':
        // Base 0: hexadecimal with 0x, octal with a leading 0, or decimal.
        // The last -d counts.
        level = static_cast<unsigned long>(strtol(optarg, nullptr, 0));
        break;
      default:  // -h, unknown letters, -d without argument
        return -1;
    }
  }
  if (optind >= argc) return -1;
  // A path that does not fit conf_file (512 characters or more) is refused
  // with the usage text rather than silently cut to a different file name.
  if (strlen(argv[optind]) >= sizeof params.conf_file) return -1;
  *conf_path = argv[optind];
  *debug = level;
  return 0;
}

namespace {

// Next word of `s` separated by spaces (0x20) only; tabs are ordinary
// characters. Returns nullptr at the end of the line.
char *next_word(char **s) {
  char *p = *s;
  while (*p == ' ') p++;
  if (*p == '\0') {
    *s = p;
    return nullptr;
  }
  char *w = p;
  while (*p != '\0' && *p != ' ') p++;
  if (*p == ' ') *p++ = '\0';
  *s = p;
  return w;
}

// The keys of the whole-number settings and their fields, in the same order.
const char kIntKeys[][17] = {"scan_interval", "keep_data_time", "monitor_interval"};
int params::*const kIntFields[] = {&params::scan_interval, &params::keep_data_time,
                                   &params::monitor_interval};
static_assert(sizeof kIntKeys / sizeof kIntKeys[0] == sizeof kIntFields / sizeof kIntFields[0],
              "one field per key");

}  // namespace

// Applies one configuration line (modified in place) to *p.
void conf_parse_line(char *line, struct params *p) {
  char *cr = strchr(line, '\r');
  if (cr) *cr = '\0';
  char *lf = strchr(line, '\n');
  if (lf) *lf = '\0';

  char *cursor = line;
  char *key = next_word(&cursor);
  if (!key || key[0] == '#') return;
  DPRINT(DBG_CONF, read_conf_file, "item:\t%s\n", key);
  // The value is the second word; anything after it is ignored. A known key
  // without a value leaves its field as it was (a half-written line must not
  // wipe a setting, and the daemon goes on).
  char *value = next_word(&cursor);

  if (strcmp(key, "list_path") == 0) {
    if (!value) return;
    // A line holds at most 512 characters, so the value always fits.
    snprintf(p->list_path, sizeof p->list_path, "%s", value);
    DPRINT(DBG_CONF, read_conf_file, "list_path:\t%s\n\n", p->list_path);
  } else {
    for (size_t i = 0; i < sizeof kIntKeys / sizeof kIntKeys[0]; i++) {
      if (strcmp(key, kIntKeys[i]) != 0) continue;
      if (!value) return;
      p->*kIntFields[i] = atoi(value);
      DPRINT(DBG_CONF, read_conf_file, "%s:\t%d\n\n", kIntKeys[i], p->*kIntFields[i]);
      return;
    }
    DPRINT(DBG_CONF, read_conf_file, "Not support item:\t%s\n", key);
  }
}

void read_conf_text(const char *text, size_t len, struct params *p) {
  // At most 512 characters per line, as a 513-byte line buffer reads them:
  // a longer line comes in pieces of 512 characters, each handled as a
  // line of its own.
  for_each_buffered_line<513>(text, len, [p](char *line) { conf_parse_line(line, p); });
}

namespace {

// The file's bytes; one more than the largest file, so that a file that
// grew past it since it was measured is noticed.
char g_conf_text[AP_CONF_SIZE_MAX + 1];

// Reads the whole file at `path` into g_conf_text. Only a regular file of
// at most AP_CONF_SIZE_MAX bytes is read; it is opened without blocking, so
// a FIFO or a device cannot hold start-up. Returns the number of bytes, or
// -1 when the file cannot be opened, is not a regular file, is too large or
// a read fails.
long read_whole_file(const char *path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > AP_CONF_SIZE_MAX) {
    close(fd);
    return -1;
  }
  size_t got = 0;
  while (got < sizeof g_conf_text) {
    ssize_t n = read(fd, g_conf_text + got, sizeof g_conf_text - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      close(fd);
      return -1;
    }
  }
  close(fd);
  if (got > AP_CONF_SIZE_MAX) return -1;
  return static_cast<long>(got);
}

}  // namespace

int read_conf_file(const char *path, struct params *p) {
  // Read first, applied after: a file that fails half-way changes nothing.
  long len = read_whole_file(path);
  if (len < 0) {
    DPRINT(DBG_ERR, read_conf_file, "error: failed to open config file.\n");
    return 0;
  }
  read_conf_text(g_conf_text, static_cast<size_t>(len), p);
  DPRINT(DBG_TRACE, read_conf_file, "Loaded configuration file %s of %s\n", p->conf_file,
         "airprobed");
  return 1;
}
