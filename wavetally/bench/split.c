/*
 * Where an access-point run with -R spends its time, in one process: builds
 * the tree once, then in ROUNDS paired rounds times, in an order that
 * rotates from round to round,
 *   requests  the bare driver requests of one run (wt_bench_requests_pass),
 *   gather    aplevel_gather_stats: the same requests, the decoding of the
 *             replies and the sums over the tree,
 *   output    aplevel_display_stats with every level below, into /dev/null
 *             through stdout with the tool's 64 KiB buffer, flushed,
 * each the mean of PASSES passes, pinned to the CPU it starts on. Prints "stations N" and one line
 * per round: "round R requests_us A gather_us B output_us C" (one pass). wavetally_bench_split
 * [ROUNDS [PASSES]]
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "driver.h"
#include "requests.h"

#define WT_BENCH_STDOUT_BUF_LEN 65536 /* bytes: as wavetally's main() sets */
#define WT_BENCH_CASES 3

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

/* Clears every figure that gathering sets or adds to. */
static void reset(struct aplevel_stats *ap) {
  memset(&ap->st, 0, sizeof ap->st);
  for (struct radiolevel_stats *r = ap->radios; r; r = r->next) {
    memset(&r->st, 0, sizeof r->st);
    for (struct vaplevel_stats *v = r->vaps; v; v = v->next) {
      memset(&v->st, 0, sizeof v->st);
      memset(&v->st2, 0, sizeof v->st2);
      for (struct nodelevel_stats *s = v->stations; s; s = s->next) {
        memset(&s->st, 0, sizeof s->st);
        memset(&s->st2, 0, sizeof s->st2);
      }
    }
  }
}

static int sock, devnull, out_fd;
static struct aplevel_stats ap;

/* One timed pass of case @c, in microseconds. */
static double run_case(int c) {
  double t0, t;
  switch (c) {
    case 0:
      t0 = now_us();
      wt_bench_requests_pass(sock, &ap);
      return now_us() - t0;
    case 1:
      reset(&ap);
      t0 = now_us();
      aplevel_gather_stats(sock, &ap);
      return now_us() - t0;
    default:
      fflush(stdout);
      dup2(devnull, STDOUT_FILENO);
      t0 = now_us();
      aplevel_display_stats(&ap, WT_RECURSIVE);
      fflush(stdout);
      t = now_us() - t0;
      dup2(out_fd, STDOUT_FILENO);
      return t;
  }
}

int main(int argc, char **argv) {
  static char buf[WT_BENCH_STDOUT_BUF_LEN];
  int rounds = argc > 1 ? atoi(argv[1]) : 11;
  int passes = argc > 2 ? atoi(argv[2]) : 10;
  if (rounds < 1) rounds = 1;
  if (passes < 1) passes = 1;
  setvbuf(stdout, buf, _IOFBF, sizeof buf);
  /* One CPU for the whole run: every case sees the same caches and clock. */
  int cpu = sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu < 0 ? 0 : cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
  sock = socket(AF_INET, SOCK_DGRAM, 0);
  devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  out_fd = dup(STDOUT_FILENO);
  if (sock < 0 || devnull < 0 || out_fd < 0 || stats_hierachy_init(sock, &ap) != WT_TREE_OK) {
    fprintf(stderr, "wavetally_bench_split: no complete tree\n");
    return 1;
  }
  int stations = 0;
  for (struct radiolevel_stats *r = ap.radios; r; r = r->next) {
    r->param_114 = (uint8_t)get_radio_priv_int_param(sock, r->name, WT_PARAM_PPDU_RATE);
    for (struct vaplevel_stats *v = r->vaps; v; v = v->next)
      for (struct nodelevel_stats *s = v->stations; s; s = s->next) stations++;
  }
  /* One untimed pass of each, gathering first so that the output has its
   * figures from then on. */
  for (int c = 1; c <= WT_BENCH_CASES; c++) run_case(c % WT_BENCH_CASES);
  printf("stations %d\n", stations);
  for (int i = 0; i < rounds; i++) {
    double us[WT_BENCH_CASES] = {0};
    for (int k = 0; k < WT_BENCH_CASES; k++) {
      int c = (i + k) % WT_BENCH_CASES;
      for (int p = 0; p < passes; p++) us[c] += run_case(c);
    }
    printf("round %d requests_us %.2f gather_us %.2f output_us %.2f\n", i, us[0] / passes,
           us[1] / passes, us[2] / passes);
  }
  fflush(stdout);
  stats_hierachy_deinit(&ap);
  close(sock);
  return 0;
}
