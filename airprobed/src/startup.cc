// Entry of the daemon: options, configuration, then the event loop with the
// one scan timer.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "conf.h"
#include "debug.h"
#include "scheduler.h"
#include "seams.h"
#include "table.h"

struct scan_action_ctx *scan_action_param = nullptr;

int airprobed_main(int argc, char **argv) {
  const char *conf_path = nullptr;
  unsigned long level = 0;
  if (parse_args(argc, argv, &conf_path, &level) != 0) {
    print_usage();
    return 1;
  }
  if (level != 0) set_debug_level(static_cast<unsigned int>(level));

  // parse_args refused paths that do not fit.
  snprintf(params.conf_file, sizeof params.conf_file, "%s", conf_path);
  DPRINT(DBG_TRACE, main, "Load configuration %s\n", params.conf_file);
  // A missing or unreadable file leaves the defaults in place.
  if (read_conf_file(params.conf_file, &params) == 0)
    DPRINT(DBG_ERR, main, "error: failed to get config\n");

  DPRINT(DBG_TRACE, main, "Initializing uloop\n");
  uloop_init();

  scan_action_param =
      static_cast<struct scan_action_ctx *>(ap_calloc(1, sizeof(struct scan_action_ctx)));
  if (!scan_action_param) {
    DPRINT(DBG_ERR, main, "Calloc error occurred\n");
    // Without its timer record the daemon cannot do any work: stop with a
    // failure status rather than idle forever.
    uloop_done();
    return EXIT_FAILURE;
  }
  scan_action_param->params = &params;
  scan_action_param->timer.cb = send_action;
  uloop_timeout_set(&scan_action_param->timer, AP_FIRST_CYCLE_DELAY_MS);

  DPRINT(DBG_TRACE, main, "Start uloop\n");
  uloop_run_timeout(-1);  // ends on SIGINT or SIGTERM

  uloop_done();
  free(scan_action_param);
  scan_action_param = nullptr;
  free_table();
  return 0;
}
