// Scan scheduler: one timer alternating between send_action (read the radio
// switches, trigger a scan) and recv_action (fetch and merge the results).
// Every callback re-arms the same timer exactly once before it returns.
#include <limits.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

#include "debug.h"
#include "scheduler.h"
#include "seams.h"
#include "table.h"

int scan_index = 0;
int scan_flag[AP_RADIO_COUNT] = {0, 0, 0};
int recv_retries = 0;

// A delay in ms as the seconds and milliseconds of the "%ld.%03ld" texts.
#define SECONDS_PART(ms) static_cast<long>((ms) / 1000)
#define MS_PART(ms) static_cast<long>((ms) % 1000)

namespace {

// Working area of one fetch, zero at the start of every recv_action. Kept
// out of the stack: 2000 records are close to 200 kB. Only the records the
// previous fetch returned are cleared (the operations write no others), so
// a fetch of a few neighbours touches a few pages, not the whole area.
struct rfscan_inf g_fetch[RFSCAN_MAX_RECORDS];
size_t g_fetch_dirty = 0;  // records at the start that may not be zero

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
    DPRINT(DBG_ERR, send_action, "Can NOT get scan interface\n");

  bool any = false;
  for (int flag : scan_flag) any = any || flag != 0;
  if (!any) {
    // Nothing to scan: the list must not exist. A missing file is no error;
    // any other failure is repeated at the next check.
    unlink(p->list_path);
    DPRINT(DBG_TRACE, send_action,
           "There is no need to scan, and set next monitor action, After %ld.000 seconds\n",
           static_cast<long>(p->monitor_interval));
    arm(t, send_action, seconds_to_ms(p->monitor_interval));
    return;
  }

  int i = scan_index;
  while (scan_flag[i] == 0) {
    DPRINT(DBG_DUMP, send_action, "No need to scan radio%d\n", i);
    if (i == AP_RADIO_COUNT - 1) {
      publish(p);
      DPRINT(DBG_TRACE, send_action, "Next routine send action, After %ld.000 seconds\n",
             static_cast<long>(p->scan_interval));
      arm(t, send_action, seconds_to_ms(p->scan_interval));
      scan_index = 0;
      return;
    }
    i++;
    scan_index = i;
  }
  DPRINT(DBG_DUMP, send_action, "Need to scan interface ath%d:%d\n", i, scan_flag[i]);

  for (const char *flag : ap_flag_files) {
    if (access(flag, F_OK) == 0) {
      // Another component is restarting the network or applying radio
      // settings: abandon the cycle without publishing.
      scan_index = 0;
      DPRINT(DBG_TRACE, send_action,
             "Ignore scan action at this time and restart scan action after %ld.000 seconds\n",
             static_cast<long>(p->scan_interval));
      arm(t, send_action, seconds_to_ms(p->scan_interval));
      return;
    }
  }

  if (rfscan_ops_handler->set_scan(scan_index)) {
    DPRINT(DBG_TRACE, send_action, "Set radio%d scan successfully\n", scan_index);
    DPRINT(DBG_TRACE, send_action, "Next Recv Action, After %ld.%03ld seconds\n",
           SECONDS_PART(AP_RECV_DELAY_MS), MS_PART(AP_RECV_DELAY_MS));
    arm(t, recv_action, AP_RECV_DELAY_MS);
  } else {
    // No socket: try again without limit, re-reading the switches each time.
    DPRINT(DBG_TRACE, send_action, "Try Send Action again, After %ld.%03ld seconds\n",
           SECONDS_PART(AP_SEND_RETRY_DELAY_MS), MS_PART(AP_SEND_RETRY_DELAY_MS));
    arm(t, send_action, AP_SEND_RETRY_DELAY_MS);
  }
}

void recv_action(struct uloop_timeout *t) {
  struct params *p = ctx_of(t)->params;

  memset(g_fetch, 0, g_fetch_dirty * sizeof g_fetch[0]);
  DPRINT(DBG_CONF, recv_action, "list_path:\t%s\n", p->list_path);
  DPRINT(DBG_CONF, recv_action, "scan_interval:\t%d\n", p->scan_interval);
  DPRINT(DBG_CONF, recv_action, "keep_data_time:\t%d\n", p->keep_data_time);
  DPRINT(DBG_DUMP, recv_action, "scan_index: %d\n", scan_index);

  int n = rfscan_ops_handler->get_scan_result(scan_index, g_fetch);
  g_fetch_dirty = n <= 0 ? 0 : n > RFSCAN_MAX_RECORDS ? RFSCAN_MAX_RECORDS : static_cast<size_t>(n);
  if (n <= 0) {
    if (recv_retries < AP_RECV_TRIES_MAX) {
      // Fetch again later; the scan is not triggered again. The counter is
      // deliberately not cleared by a success, so failures add up across
      // radios and cycles until the scheduler gives up once.
      recv_retries++;
      DPRINT(DBG_TRACE, recv_action, "Next retry recv(%d times) action, After %ld.%03ld seconds\n",
             recv_retries, SECONDS_PART(AP_RECV_DELAY_MS), MS_PART(AP_RECV_DELAY_MS));
      arm(t, recv_action, AP_RECV_DELAY_MS);
      return;
    }
    recv_retries = 0;
    if (scan_index < AP_RADIO_COUNT - 1) {
      scan_index++;
      DPRINT(DBG_TRACE, recv_action, "Next radio send action, After %ld.%03ld seconds\n",
             SECONDS_PART(AP_NEXT_RADIO_DELAY_MS), MS_PART(AP_NEXT_RADIO_DELAY_MS));
      arm(t, send_action, AP_NEXT_RADIO_DELAY_MS);
    } else {
      scan_index = 0;
      publish(p);
      // A cycle that ends in a failure waits a fixed minute.
      DPRINT(DBG_TRACE, recv_action, "Next routine send action, After %ld.%03ld seconds\n",
             SECONDS_PART(AP_FAILED_CYCLE_DELAY_MS), MS_PART(AP_FAILED_CYCLE_DELAY_MS));
      arm(t, send_action, AP_FAILED_CYCLE_DELAY_MS);
    }
    return;
  }

  if (n > RFSCAN_MAX_RECORDS) n = RFSCAN_MAX_RECORDS;
  // The next radio, back to radio 0 after the last (a comparison: a signed
  // remainder would link a division routine into the device build).
  scan_index = scan_index >= AP_RADIO_COUNT - 1 ? 0 : scan_index + 1;
  update_data(g_fetch, n, p->keep_data_time);
  if (scan_index == 0) {
    publish(p);
    DPRINT(DBG_TRACE, recv_action, "Next routine send action, After %ld.000 seconds\n",
           static_cast<long>(p->scan_interval));
    arm(t, send_action, seconds_to_ms(p->scan_interval));
  } else {
    DPRINT(DBG_TRACE, recv_action, "Next radio send action, After %ld.%03ld seconds\n",
           SECONDS_PART(AP_NEXT_RADIO_DELAY_MS), MS_PART(AP_NEXT_RADIO_DELAY_MS));
    arm(t, send_action, AP_NEXT_RADIO_DELAY_MS);
  }
}
