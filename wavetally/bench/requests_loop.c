/*
 * The bare cost of wavetally's driver requests: builds the tree once, then
 * makes, PASSES times, every request an access-point run with -R makes
 * (without decoding or printing), and prints the time of one pass (the
 * median of the passes) and the time the simulated driver takes to read its
 * model in a new process.
 *   wavetally_bench_requests [PASSES]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "driver.h"
#include "requests.h"

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int cmp_ms(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

/* The median of the @n times at @ms (sorts them). */
static double median_ms(double *ms, int n) {
  qsort(ms, (size_t)n, sizeof *ms, cmp_ms);
  return n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
}

int main(int argc, char **argv) {
  int passes = argc > 1 ? atoi(argv[1]) : 20;
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  struct aplevel_stats ap;
  memset(&ap, 0, sizeof ap);
  /* The simulated driver reads its model at the first request of a
   * process: a cost every run of the tool pays that is not the tool's. */
  double l0 = now_ms();
  get_radio_priv_int_param(sock, "wifi0", WT_PARAM_PPDU_RATE);
  double load_ms = now_ms() - l0;
  if (sock < 0 || stats_hierachy_init(sock, &ap) != WT_TREE_OK) {
    fprintf(stderr, "wavetally_bench_requests: no complete tree\n");
    return 1;
  }
  int stations = 0;
  for (struct radiolevel_stats *r = ap.radios; r; r = r->next) {
    r->param_114 = (uint8_t)get_radio_priv_int_param(sock, r->name, WT_PARAM_PPDU_RATE);
    for (struct vaplevel_stats *v = r->vaps; v; v = v->next)
      for (struct nodelevel_stats *s = v->stations; s; s = s->next) stations++;
  }
  if (passes < 1) passes = 1;
  double *pass_ms = malloc(sizeof *pass_ms * (size_t)passes);
  if (!pass_ms) {
    fprintf(stderr, "wavetally_bench_requests: out of memory\n");
    return 1;
  }
  for (int i = 0; i < passes; i++) {
    double t0 = now_ms();
    wt_bench_requests_pass(sock, &ap);
    pass_ms[i] = now_ms() - t0;
  }
  double per_pass = median_ms(pass_ms, passes);
  free(pass_ms);
  printf("driver_model_load_ms %.3f\n", load_ms);
  printf("requests_per_pass_ms %.3f\nstations %d\nrequests_per_station_us %.2f\n", per_pass,
         stations, stations ? per_pass * 1e3 / stations : 0.0);
  stats_hierachy_deinit(&ap);
  close(sock);
  return 0;
}
