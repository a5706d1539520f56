// chronoset's entry: options, the request loop, daemon and replay modes.
#pragma once

#include <stdint.h>
#include <stdio.h>

int chronoset_main(int argc, char **argv);

// The settings the options give; the request loop starts from them.
struct chronoset_settings {
  int probe_count;       // requests before the end; 0 = no limit
  int goodness;          // stop once a reply's network delay (us) is below it; 0 = off
  const char *hostname;  // the time server
  int interval;          // seconds between requests
  int live;              // non-zero: keep running and steer the frequency
  int16_t local_port;    // local UDP port; 0 = any
  int set_clock;         // non-zero: set the clock from accepted replies
  int cross_check;       // 0: replies are not validated
  int startup_int;       // seconds between requests until the first accepted reply
};

// The options that act the moment they are read.
struct chronoset_steps {
  int (*set_frequency)(int freq);  // -f: 0, or -1 with errno set
  int (*replay)();                 // -r: replays standard input, gives the exit status
  void (*detach)();                // -D: goes on as a daemon
};

// Shortest wait between requests (s), unless only one request is sent.
constexpr int CHRONOSET_MIN_INTERVAL = 15;

// parse_command_line gives this when the request loop is to start.
constexpr int CHRONOSET_RUN = -1;

// Reads the options in order into *out, taking the steps of -f, -r and -D in
// their place, then derives the schedule and prints the debug dump. -d and
// -q change the estimator's debug and min_delay; the other settings start
// from their defaults on each call (a new scan of another argument vector
// needs optind reset first). Returns CHRONOSET_RUN, or the exit status the
// program ends with: 1 after the usage text or a failed -f, the replay's
// status after -r.
int parse_command_line(int argc, char **argv, const chronoset_steps *steps,
                       chronoset_settings *out);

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
