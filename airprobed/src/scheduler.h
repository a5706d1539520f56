// airprobed: the scan scheduler, one timer alternating between
// send_action and recv_action.
#ifndef AIRPROBED_SCHEDULER_H
#define AIRPROBED_SCHEDULER_H

// libubox declares its C functions without C++ linkage guards.
extern "C" {
#include <libubox/uloop.h>
}

#include "conf.h"
#include "driver.h"

// Delays of the scheduler, ms.
#define AP_RECV_DELAY_MS 4500           // trigger (or failed fetch) to the next fetch
#define AP_SEND_RETRY_DELAY_MS 3500     // trigger without a socket to the next try
#define AP_FAILED_CYCLE_DELAY_MS 60000  // cycle that ended in a failure to the next
#define AP_NEXT_RADIO_DELAY_MS 0        // one radio done to the next radio's trigger
// Failed fetches before the scheduler gives up on a radio (the counter
// carries over radios and cycles).
#define AP_RECV_TRIES_MAX 5

/**
 * struct scan_action_ctx - the timer record
 * @params: the daemon's parameters
 * @timer: the one timer; the callbacks reach the record from it
 */
struct scan_action_ctx {
  struct params *params;
  struct uloop_timeout timer;
};

extern int scan_index;                 // the radio the cycle is at
extern int scan_flag[AP_RADIO_COUNT];  // radio switches, refreshed by send_action
extern int recv_retries;               // failed fetches since last given up

/**
 * send_action() - timer callback: read the switches, trigger a scan
 * @t: the timer of struct scan_action_ctx
 */
void send_action(struct uloop_timeout *t);

/**
 * recv_action() - timer callback: fetch the results and merge them
 * @t: the timer of struct scan_action_ctx
 */
void recv_action(struct uloop_timeout *t);

// Number of flag files tested before each trigger.
#define AP_FLAG_FILE_COUNT 3

#endif
