/* The command line and the top-level flow: options, the level dispatch with
 * the searches of the tree for the named radio, VAP or station. */
#include <getopt.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "wavetally.h"

/* Turns the command line into one level of the statistics tree and shows it. wavetally_main parses
   first and leaves with the parser's status if there is nothing to run; otherwise it opens a
   socket, builds the tree, has run_level gather and print, and then releases both. The find
   functions return pointers into that tree, which are good only until stats_hierachy_deinit. */
#define WT_EXIT_USAGE 255 /* main's -1 */

/* With a NULL flag field, getopt_long returns the letter in the last column, so long and short
   options share one switch. The all-zero entry ends the table. A new entry needs a matching case,
   and -M has a short form only. */
static const struct option kLongOptions[] = {
    {"aplevel", no_argument, NULL, 'a'},
    {"radiolevel", no_argument, NULL, 'r'},
    {"vaplevel", no_argument, NULL, 'v'},
    {"stalevel", no_argument, NULL, 's'},
    {"ifname", required_argument, NULL, 'i'},
    {"stamacaddr", required_argument, NULL, 'm'},
    {"recursive", no_argument, NULL, 'R'},
    {"help", no_argument, NULL, 'h'},
    {NULL, 0, NULL, 0},
};

/* Returns the exit status so that a caller can report and set *status in one statement. The
   message goes to stderr, the usage text to stdout. */
static int usage_error(const char *msg) {
  fputs(msg, stderr);
  wavetally_usage();
  return WT_EXIT_USAGE;
}

/* Radio names are compared over at most WT_IFNAME_LEN characters, and the whole name must match:
   "wifi1" does not find "wifi10". */
static struct radiolevel_stats *find_radio(struct aplevel_stats *ap, const char *name) {
  for (struct radiolevel_stats *r = ap->radios; r; r = r->next)
    if (strncmp(r->name, name, WT_IFNAME_LEN) == 0) return r;
  return NULL;
}

static struct vaplevel_stats *find_vap(struct aplevel_stats *ap, const char *name) {
  for (struct radiolevel_stats *r = ap->radios; r; r = r->next)
    for (struct vaplevel_stats *v = r->vaps; v; v = v->next)
      if (strncmp(v->name, name, WT_IFNAME_LEN) == 0) return v;
  return NULL;
}

/* Compares the raw address bytes, so the spelling on the command line does not matter. If two VAPs
   list the same address, the first in tree order is returned. */
static struct nodelevel_stats *find_sta(struct aplevel_stats *ap, const uint8_t *mac) {
  for (struct radiolevel_stats *r = ap->radios; r; r = r->next)
    for (struct vaplevel_stats *v = r->vaps; v; v = v->next)
      for (struct nodelevel_stats *s = v->stations; s; s = s->next)
        if (memcmp(s->macaddr, mac, WT_MAC_LEN) == 0) return s;
  return NULL;
}

/* Gathers and prints the level of the configuration. */
static void run_level(int sock, struct aplevel_stats *ap, const struct wavetally_config *cfg) {
  switch (cfg->level) {
    case WT_LEVEL_AP:
      /* The access point is displayed whatever gathering did, whereas the lower levels print only
         when gathering returns zero or more. */
      aplevel_gather_stats(sock, ap);
      aplevel_display_stats(ap, cfg->recursive);
      break;
    case WT_LEVEL_RADIO: {
      struct radiolevel_stats *r = find_radio(ap, cfg->ifname);
      if (!r) {
        fputs("wavetally: Error - Could not find specified radio.\n", stderr);
        break;
      }
      if (radiolevel_gather_stats(sock, r) >= 0) radiolevel_display_stats(r, cfg->recursive);
      break;
    }
    case WT_LEVEL_VAP: {
      struct vaplevel_stats *v = find_vap(ap, cfg->ifname);
      if (!v) {
        fputs("wavetally: Error - Could not find specified VAP.\n", stderr);
        break;
      }
      if (vaplevel_gather_stats(sock, v) >= 0) vaplevel_display_stats(v, cfg->recursive);
      break;
    }
    case WT_LEVEL_STA: {
      struct nodelevel_stats *s = find_sta(ap, cfg->stamacaddr);
      if (!s) {
        fputs("wavetally: Error - Could not find specified STA.\n", stderr);
        break;
      }
      /* Each step depends on the one before: the extended block comes last and only after the
         normal one. It is asked of the radio, reached through the station's VAP, not of the VAP
         itself. */
      if (nodelevel_gather_stats(sock, s) >= 0 && nodelevel_display_stats(s) >= 0)
        nodelevel_display_extended_stats(s->macaddr, s->vap->radio->name);
      break;
    }
    default:
      fputs("wavetally: Error - Unknown statistics level.\n", stderr);
      break;
  }
}

/* Returns 1 when the run should go on and 0 when it should end with *status, which is 0 after -h.
   Level 0 and recursive 0 stand for "not given". */
int wavetally_parse_args(int argc, char **argv, struct wavetally_config *config, int *status) {
  char ifname[WT_IFNAME_LEN];
  char mactext[WT_MACTEXT_LEN];
  int level = 0, recursive = 0;
  int seen_level = 0, seen_if = 0, seen_mac = 0, seen_any = 0;
  int c;

  memset(config, 0, sizeof *config);
  wavetally_config_init(config);
  memset(ifname, 0, sizeof ifname);
  memset(mactext, 0, sizeof mactext);
  *status = 0;

  while ((c = getopt_long(argc, argv, "arvsi:m:RMh?", kLongOptions, NULL)) != -1) {
    switch (c) {
      /* getopt_long also returns '?' for an unknown option or a missing argument, so these print
         the usage text as -h does. */
      case 'h':
      case '?':
        wavetally_usage();
        return 0;
      case 'a':
      case 'r':
      case 'v':
      case 's':
        /* The same level given twice, as in "-a -a", is refused too. */
        if (seen_level) {
          *status = usage_error(
              c == 'r' ? "wavetally: Error - Multiple statistics level argumentsdetected.\n"
                       : "wavetally: Error - Multiple statistics level arguments "
                         "detected.\n");
          return 0;
        }
        level = c == 'a'   ? WT_LEVEL_AP
                : c == 'r' ? WT_LEVEL_RADIO
                : c == 'v' ? WT_LEVEL_VAP
                           : WT_LEVEL_STA;
        seen_level = seen_any = 1;
        break;
      case 'i':
        if (seen_if) {
          *status = usage_error("wavetally: Error - Multiple interface name arguments detected.\n");
          return 0;
        }
        memset(ifname, 0, sizeof ifname);
        /* A result of at least the buffer size means that the name was cut short. It is refused,
           since a shortened name could match another interface. */
        if (wt_strlcpy(ifname, optarg, sizeof ifname) >= sizeof ifname) {
          WT_INTERNAL_ERR("main", "Error creating ifname \n");
          *status = WT_EXIT_USAGE;
          return 0;
        }
        seen_if = seen_any = 1;
        break;
      case 'm':
        if (seen_mac) {
          *status =
              usage_error("wavetally: Error - Multiple STA MAC address arguments detected.\n");
          return 0;
        }
        memset(mactext, 0, sizeof mactext);
        /* Only the length is checked here; wavetally_config_populate parses the address, and only
           for the station level. */
        if (wt_strlcpy(mactext, optarg, sizeof mactext) >= sizeof mactext) {
          WT_INTERNAL_ERR("main", "Error copying macaddr \n");
          *status = WT_EXIT_USAGE;
          return 0;
        }
        seen_mac = seen_any = 1;
        break;
      case 'R':
        recursive = WT_RECURSIVE;
        break;
      case 'M':
        /* Kept in a global rather than in config, because the station display reads it directly. */
        mesh_stats_enabled = 1;
        break;
      default:
        *status = usage_error("wavetally: Error - Unrecognized option.\n");
        return 0;
    }
  }

  if (!seen_any)
    fputs(
        "wavetally: No application recognized options. Using defaults: AP level, "
        "non-recursive.\nUse -h for help\n\n",
        stdout);
  /* populate has already printed the specific error, so only the usage text is added. */
  if (wavetally_config_populate(config, level, recursive, ifname, mactext) < 0) {
    wavetally_usage();
    *status = WT_EXIT_USAGE;
    return 0;
  }
  return 1;
}

int wavetally_main(int argc, char **argv) {
  struct wavetally_config cfg;
  int status;

  if (!wavetally_parse_args(argc, argv, &cfg, &status)) return status;

  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  if (sock < 0) {
    perror("socket");
    return 0;
  }
  struct aplevel_stats ap;
  /* The list heads must be null before the tree is built, since stats_hierachy_deinit runs even
     when building fails. */
  memset(&ap, 0, sizeof ap);
  /* Only WT_TREE_HARD prevents the display; with other results the run uses whatever tree was
     built. */
  if (stats_hierachy_init(sock, &ap) != WT_TREE_HARD) run_level(sock, &ap, &cfg);
  stats_hierachy_deinit(&ap);
  close(sock);
  return 0;
}
