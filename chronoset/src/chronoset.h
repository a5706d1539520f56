// chronoset's entry: options, the request loop, daemon and replay modes.
#pragma once

#include <stdint.h>
#include <stdio.h>

int chronoset_main(int argc, char **argv);

// The network delay of a reply (elapsed minus stall, microseconds) truncated
// toward zero, as the -g stop condition compares it.
int good_value_of(double elapsed, double stall);

// One line of a saved report, as replay mode reads it back.
struct replay_line {
  int day;
  float second;
  float elapsed;
  float stall;
  double skew;
  float dispersion;
  int freq;
};

// 1 when the text holds the seven report columns with a usable time, else 0.
int replay_parse_line(const char *text, replay_line *out);

// Replay state: the simulated offset and the frequency the estimator chose.
struct replay_state {
  uint32_t prev_time;
  double fake_offset;
  int freq_in_use;
};

// Feeds one parsed line through the estimator (no kernel access).
void replay_step(replay_state *st, const replay_line *line);

// Reads report lines until end of input: 0 at the end, 2 on a bad line.
int run_replay(FILE *in);
