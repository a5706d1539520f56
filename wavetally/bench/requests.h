/* The bare driver requests of one access-point run (benchmark helper). */
#ifndef WT_BENCH_REQUESTS_H
#define WT_BENCH_REQUESTS_H

#include "wavetally.h"

/**
 * wt_bench_requests_pass() - make every request of an access-point run
 * @sock: socket the requests go through
 * @ap: the discovered tree; its radios' param_114 must be read already
 *
 * Replies are read into scratch buffers and dropped.
 */
void wt_bench_requests_pass(int sock, const struct aplevel_stats *ap);

#endif
