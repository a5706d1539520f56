/* The run's configuration: its defaults, the checks of the command line's
 * choice with their warnings and errors, and the usage text. */
#include <assert.h>
#include <netinet/ether.h>
#include <stdio.h>
#include <string.h>

#include "wavetally.h"

/* Checks the parsed options and stores them in the configuration record that the rest of the run
   reads. wavetally_config_init must come first, because wavetally_config_populate asserts its mark
   and changes only what was given. Input that the chosen level does not need draws a warning on
   stdout and the run goes on; missing or invalid input gives an error on stderr and a failure
   code. mesh_stats_enabled stays outside the record: the option parser sets it and the station
   display tests it. */
int mesh_stats_enabled = 0;

static const char kUsage[] =
    "\nwavetally v0.1: Display Access Point Statistics.\n\nUsage:\n\nwavetally [Level] "
    "[[-i interface_name] | [-m STA_MAC_Address]] [-R]  \n\nOne of four levels can be selected. "
    "The levels are as follows (from \nthe top to the bottom of the hierarchy): \nEntire Access "
    "Point, Radio, VAP and STA. \nThe default is Entire Access Point. Information for sub-levels "
    "below \nthe selected level can be displayed by choosing the -R (recursive) \noption (not "
    "applicable for the STA level, where information for a \nsingle STA is displayed). "
    "\n\nLEVELS:\n\n-a or --aplevel\n    Entire Access Point Level (WLAN).\n    No Interface or "
    "STA MAC needs to be provided.\n\n-r or --radiolevel\n    Radio Level.\n    Radio Interface "
    "Name needs to be provided.\n\n-v or --vaplevel\n    VAP Level.\n    VAP Interface Name needs "
    "to be provided.\n\n-s or --stalevel\n    STA Level.\n    STA MAC Address needs to be "
    "provided.\n\nINTERFACE:\n\nIf Radio Level is selected:\n-i wifiX or --ifname=wifiX\n\nIf "
    "VAP Level is selected:\n-i <VAP_name> or --ifname=<VAP_name>\n\nSTA MAC ADDRESS:\n\nRequired "
    "if STA Level is selected:\n-m xx:xx:xx:xx:xx:xx or --stamacaddr xx:xx:xx:xx:xx:xx\n\nOTHER "
    "OPTIONS:\n-R or --recursive\n    Recursive display\n-M Mesh stats";

void wavetally_usage(void) {
  /* puts adds the line end that the text itself lacks. */
  puts(kUsage);
}

int wavetally_config_init(struct wavetally_config *config) {
  assert(config);
  config->is_initialized = 1;
  config->level = WT_LEVEL_AP;
  config->recursive = WT_NOT_RECURSIVE;
  memset(config->ifname, 0, sizeof config->ifname);
  memset(config->stamacaddr, 0, sizeof config->stamacaddr);
  return WT_OK;
}

/* Copies a validated radio or VAP name into the record. */
static int store_ifname(struct wavetally_config *config, const char *ifname) {
  memset(config->ifname, 0, sizeof config->ifname);
  /* A result above WT_IFNAME_LEN - 1 means that no room was left for the terminating null. */
  if (wt_strlcpy(config->ifname, ifname, sizeof config->ifname) > WT_IFNAME_LEN - 1) {
    WT_INTERNAL_ERR("wavetally_config_populate", "Error copying radio intf name\n");
    return WT_ERR;
  }
  return WT_OK;
}

/* The caller recognises a refusal by a result below zero, so WT_EINVAL has to stay negative. */
static int refuse(const char *msg) {
  fputs(msg, stderr);
  return WT_EINVAL;
}

/* Neither string may be NULL; an empty one means that the option was not given. Returns WT_OK or a
   negative code. */
int wavetally_config_populate(struct wavetally_config *config, int level, int recursive,
                              const char *ifname, const char *stamacaddr) {
  assert(config && ifname && stamacaddr);
  assert(config->is_initialized == 1);
  /* Zero leaves the default from wavetally_config_init: level 0 and recursive 0 give a plain
     access-point run. */
  if (level) config->level = level;
  if (recursive) config->recursive = recursive;
  switch (config->level) {
    case WT_LEVEL_AP:
      if (ifname[0])
        fputs("wavetally: Warning - Ignoring Interface Name input for AP Level.\n", stdout);
      if (stamacaddr[0])
        fputs("wavetally: Warning - Ignoring STA MAC address input for AP Level.\n", stdout);
      return WT_OK;
    case WT_LEVEL_RADIO:
      /* The empty name is tested before the validity check so that a forgotten -i gets its own
         message. */
      if (!ifname[0]) return refuse("wavetally: Error - Radio Interface name not configured.\n");
      if (!is_radio_ifname_valid(ifname))
        return refuse("wavetally: Error - Radio Interface name invalid.\n");
      if (store_ifname(config, ifname) < 0) return WT_ERR;
      if (stamacaddr[0])
        fputs("wavetally: Warning - Ignoring STA MAC address input for Radio Level.\n", stdout);
      return WT_OK;
    case WT_LEVEL_VAP:
      if (!ifname[0]) return refuse("wavetally: Error - VAP Interface name not configured.\n");
      if (!is_vap_ifname_valid(ifname))
        return refuse("wavetally: Error - VAP Interface name invalid.\n");
      if (store_ifname(config, ifname) < 0) return WT_ERR;
      if (stamacaddr[0])
        fputs("wavetally: Warning - Ignoring STA MAC address input for VAP Level.\n", stdout);
      return WT_OK;
    case WT_LEVEL_STA:
      if (!stamacaddr[0]) return refuse("wavetally: Error - STA MAC address not configured.\n");
      /* Parses straight into the record, which works because struct ether_addr is just the six
         address bytes. "02:00:00:00:00:0a" is stored as 02 00 00 00 00 0a, the form in which
         stations are later compared. NULL means that the text was no address. */
      if (!ether_aton_r(stamacaddr, (struct ether_addr *)config->stamacaddr))
        return refuse("wavetally: Error - STA MAC address not valid.\n");
      /* A station has no level below it, so this undoes a recursive setting stored above. */
      config->recursive = WT_NOT_RECURSIVE;
      if (ifname[0])
        fputs("wavetally: Warning - Ignoring Interface name input for STA Level.\n", stdout);
      /* Tests the argument, because the stored setting has just been cleared. */
      if (recursive)
        fputs("wavetally: Warning - Ignoring recursive display configuration for STA level.\n",
              stdout);
      return WT_OK;
    /* The option parser passes only the four known levels or zero, so this catches other callers. */
    default:
      return refuse("wavetally: Error - Unknown statistics level.\n");
  }
}
