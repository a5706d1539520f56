// Scan scheduler: one timer alternating between send_action (read the radio
// switches, trigger a scan) and recv_action (fetch and merge the results).
// Every callback re-arms the same timer exactly once before it returns.
#include "airprobed.h"

#include <limits.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

int scan_index = 0;
int scan_flag[3] = {0, 0, 0};
int recv_retries = 0;

const char *ap_flag_files[3] = {
    "/tmp/cwm_network_restarting",
    "/tmp/gui_network_restarting",
    "/tmp/radio_setting",
};

namespace {

// Working area of one fetch; zeroed at the start of every recv_action. Kept
// out of the stack: 2000 records are close to 200 kB.
struct rfscan_inf g_fetch[RFSCAN_MAX_RECORDS];

struct scan_action_ctx *ctx_of(struct uloop_timeout *t) {
  return reinterpret_cast<struct scan_action_ctx *>(reinterpret_cast<char *>(t) -
                                                    offsetof(struct scan_action_ctx, timer));
}

// Seconds from the configuration as a timer delay. The numbers are not range
// checked when read; the product is computed wide so a large value cannot
// overflow, and it is kept within what the timer accepts (a negative value
// means "at once").
int seconds_to_ms(int seconds) {
  long long ms = static_cast<long long>(seconds) * 1000;
  if (ms < 0) return 0;
  if (ms > INT_MAX) return INT_MAX;
  return static_cast<int>(ms);
}

void arm(struct uloop_timeout *t, uloop_timeout_handler cb, int ms) {
  t->cb = cb;
  uloop_timeout_set(t, ms);
}

void publish(const struct params *p) {
  displayList(rfscan_infs);
  output_format_data(rfscan_infs, p->list_path);
}

}  // namespace

void send_action(struct uloop_timeout *t) {
  struct params *p = ctx_of(t)->params;

  if (rfscan_ops_handler->get_scan_inf(scan_flag) < 0)
    DPRINT(DBG_ERR, "send_action", "Can NOT get scan interface\n");

  if (scan_flag[0] == 0 && scan_flag[1] == 0 && scan_flag[2] == 0) {
    // Nothing to scan: the list must not exist. A missing file is no error;
    // any other failure is repeated at the next check.
    unlink(p->list_path);
    DPRINT(DBG_TRACE, "send_action",
           "There is no need to scan, and set next monitor action, After %ld.000 seconds\n",
           static_cast<long>(p->monitor_interval));
    arm(t, send_action, seconds_to_ms(p->monitor_interval));
    return;
  }

  int i = scan_index;
  while (scan_flag[i] == 0) {
    DPRINT(DBG_DUMP, "send_action", "No need to scan radio%d\n", i);
    if (i == 2) {
      publish(p);
      DPRINT(DBG_TRACE, "send_action", "Next routine send action, After %ld.000 seconds\n",
             static_cast<long>(p->scan_interval));
      arm(t, send_action, seconds_to_ms(p->scan_interval));
      scan_index = 0;
      return;
    }
    i++;
    scan_index = i;
  }
  DPRINT(DBG_DUMP, "send_action", "Need to scan interface ath%d:%d\n", i, scan_flag[i]);

  for (const char *flag : ap_flag_files) {
    if (access(flag, F_OK) == 0) {
      // Another component is restarting the network or applying radio
      // settings: abandon the cycle without publishing.
      scan_index = 0;
      DPRINT(DBG_TRACE, "send_action",
             "Ignore scan action at this time and restart scan action after %ld.000 seconds\n",
             static_cast<long>(p->scan_interval));
      arm(t, send_action, seconds_to_ms(p->scan_interval));
      return;
    }
  }

  if (rfscan_ops_handler->set_scan(scan_index)) {
    DPRINT(DBG_TRACE, "send_action", "Set radio%d scan successfully\n", scan_index);
    DPRINT(DBG_TRACE, "send_action", "Next Recv Action, After %ld.%03ld seconds\n", 4L, 500L);
    arm(t, recv_action, 4500);
  } else {
    // No socket: try again without limit, re-reading the switches each time.
    DPRINT(DBG_TRACE, "send_action", "Try Send Action again, After %ld.%03ld seconds\n", 3L, 500L);
    arm(t, send_action, 3500);
  }
}

void recv_action(struct uloop_timeout *t) {
  struct params *p = ctx_of(t)->params;

  memset(g_fetch, 0, sizeof g_fetch);
  DPRINT(DBG_CONF, "recv_action", "list_path:\t%s\n", p->list_path);
  DPRINT(DBG_CONF, "recv_action", "scan_interval:\t%d\n", p->scan_interval);
  DPRINT(DBG_CONF, "recv_action", "keep_data_time:\t%d\n", p->keep_data_time);
  DPRINT(DBG_DUMP, "recv_action", "scan_index: %d\n", scan_index);

  int n = rfscan_ops_handler->get_scan_result(scan_index, g_fetch);
  if (n <= 0) {
    if (recv_retries <= 4) {
      // Fetch again later; the scan is not triggered again. The counter is
      // deliberately not cleared by a success, so failures add up across
      // radios and cycles until the scheduler gives up once.
      recv_retries++;
      DPRINT(DBG_TRACE, "recv_action",
             "Next retry recv(%d times) action, After %ld.%03ld seconds\n", recv_retries, 4L, 500L);
      arm(t, recv_action, 4500);
      return;
    }
    recv_retries = 0;
    if (scan_index < 2) {
      scan_index++;
      DPRINT(DBG_TRACE, "recv_action", "Next radio send action, After %ld.%03ld seconds\n", 0L, 0L);
      arm(t, send_action, 0);
    } else {
      scan_index = 0;
      publish(p);
      // A cycle that ends in a failure waits a fixed minute.
      DPRINT(DBG_TRACE, "recv_action", "Next routine send action, After %ld.%03ld seconds\n", 60L,
             0L);
      arm(t, send_action, 60000);
    }
    return;
  }

  if (n > RFSCAN_MAX_RECORDS) n = RFSCAN_MAX_RECORDS;
  // The next radio, back to radio 0 after radio 2 (a comparison: a signed
  // remainder would link a division routine into the device build).
  scan_index = scan_index >= 2 ? 0 : scan_index + 1;
  update_data(g_fetch, n, p->keep_data_time);
  if (scan_index == 0) {
    publish(p);
    DPRINT(DBG_TRACE, "recv_action", "Next routine send action, After %ld.000 seconds\n",
           static_cast<long>(p->scan_interval));
    arm(t, send_action, seconds_to_ms(p->scan_interval));
  } else {
    DPRINT(DBG_TRACE, "recv_action", "Next radio send action, After %ld.%03ld seconds\n", 0L, 0L);
    arm(t, send_action, 0);
  }
}
