#include "chronoset.h"

#include <arpa/inet.h>
#include <errno.h>
#include <math.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include "discipline.h"
#include "ntp.h"

namespace {

constexpr int EXIT_USAGE = 1;
constexpr int DEFAULT_INTERVAL = 600;  // s

// Settings, from the command line.
chronoset_settings opt;

// Loop state.
int sock = -1;
int probes_sent;

// Receive buffer; datagrams shorter than a header are dropped before parsing,
// so nothing an earlier datagram left here is ever read as part of a reply.
constexpr int RECV_LEN = 1300;
uint8_t recv_buf[RECV_LEN];

constexpr long NSEC_PER_USEC = 1000;
constexpr long NSEC_PER_SEC = 1000000000;

// Within one wait the first REPEATS_SHOWN rejections of each kind are printed
// as they come and the rest only counted; the wait closes with one line per
// kind that had more, so a flood cannot fill a disk or a log. Failed
// receives (a flood of ICMP errors on the connected socket) are one more
// kind, their lines and count on standard error.
constexpr unsigned REPEATS_SHOWN = 10;
// The reasons check_reply gives, a bad datagram length and a failed receive.
constexpr int REJECT_KINDS = 10;
const char BAD_LENGTH[] = "bad length";
const char RECV_FAILED[] = "recvfrom";
struct reject_tally {
  const char *reason;  // nullptr: slot unused in this wait
  unsigned count;
};
reject_tally tallies[REJECT_KINDS];

int usage(const char *prog) {
  fprintf(stderr,
          "Usage: %s [-c count] [-d] [-f frequency] [-g goodness] -h hostname\n"
          "\t[-i interval] [-l] [-p port] [-q min_delay] [-r] [-I startup interval] [-s] [-t]\n",
          prog);
  return EXIT_USAGE;
}

[[noreturn]] void die_syscall(const char *name) {
  perror(name);
  if (sock >= 0) close(sock);
  exit(1);
}

// Counts one rejection of its kind in this wait; true while its line is
// still to be printed. A kind is the address of its text: check_reply
// returns the same one for the same reason each time.
bool tally_shows(const char *reason) {
  for (reject_tally &t : tallies) {
    if (!t.reason || t.reason == reason) {
      t.reason = reason;
      return ++t.count <= REPEATS_SHOWN;
    }
  }
  return true;
}

// Ends the wait's tally: one line per kind whose lines were held back.
void tally_close() {
  for (reject_tally &t : tallies) {
    if (t.count > REPEATS_SHOWN) {
      if (t.reason == RECV_FAILED)
        fprintf(stderr, "%u more failed receives: %s\n", t.count - REPEATS_SHOWN, t.reason);
      else
        printf("%u more rejected packets: %s\n", t.count - REPEATS_SHOWN, t.reason);
    }
    t = {nullptr, 0};
  }
  fflush(stdout);
}

[[noreturn]] void finish() {
  tally_close();
  closelog();
  close(sock);
  exit(0);
}

void local_time_text(char *buf, size_t len) {
  struct timespec now;
  struct tm tm;
  clock_gettime(CLOCK_REALTIME, &now);
  time_t t = now.tv_sec;
  localtime_r(&t, &tm);
  if (strftime(buf, len, "%a %b %e %T %Y", &tm) == 0) buf[0] = '\0';
}

void stop_check(int good_value) {
  bool stop = (opt.goodness != 0 && good_value < opt.goodness) ||
              (opt.probe_count != 0 && probes_sent >= opt.probe_count);
  if (!stop) return;
  opt.set_clock = 0;
  if (!opt.live) finish();
}

// A system log daemon that has stopped reading leaves the C library's
// syslog() waiting in send() on its full socket. An interval timer
// interrupts each such send after LOG_SEND_LIMIT_S; the C library gives the
// line up after its second try, so one line costs at most two periods and
// the client goes on.
constexpr time_t LOG_SEND_LIMIT_S = 1;  // s

void on_log_alarm(int) {}

void log_sync_line(const char *before, const char *after) {
  struct sigaction sa;
  struct sigaction old_sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_log_alarm;  // without SA_RESTART: the send fails with EINTR
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, &old_sa);
  struct itimerval limit;
  memset(&limit, 0, sizeof limit);
  limit.it_value.tv_sec = LOG_SEND_LIMIT_S;
  limit.it_interval.tv_sec = LOG_SEND_LIMIT_S;
  setitimer(ITIMER_REAL, &limit, nullptr);
  syslog(LOG_INFO, "Synchronize system time '%s' to '%s' with %s", before, after, opt.hostname);
  struct itimerval off;
  memset(&off, 0, sizeof off);
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old_sa, nullptr);
}

void handle_datagram(int len, const struct sockaddr_in *from) {
  char before[32];
  local_time_text(before, sizeof before);
  ntp_ts our_recv = ntp_now();
  if (debug) {
    printf("packet of length %d received\n", len);
    if (from->sin_family == AF_INET) {
      char addr[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &from->sin_addr, addr, sizeof addr);
      printf("Source: INET Port %d host %s\n", ntohs(from->sin_port), addr);
    } else {
      printf("Source: Address family %d\n", from->sin_family);
    }
  }
  if (from->sin_family != AF_INET || ntohs(from->sin_port) != 123) return;

  ntp_reply r;
  parse_reply(recv_buf, &r);
  if (debug) print_reply_debug(&r, our_recv);
  ntp_intervals iv;
  compute_intervals(&r, our_recv, &iv);
  int freq;
  if (read_frequency(&freq) != 0) die_syscall("adjtimex");
  if (debug) print_intervals_debug(&iv, freq);

  char line[160];
  if (opt.cross_check) {
    const char *reason = check_reply(&r, awaiting_reply ? &sent : nullptr);
    if (reason) {
      if (tally_shows(reason)) {
        format_reject_line(line, sizeof line, our_recv, reason);
        fputs(line, stdout);
      }
      return;
    }
  }
  // One reply per request: a copy of this one now fails the originate test.
  awaiting_reply = false;
  if (opt.set_clock && set_clock_from(r.transmit) != 0) die_syscall("clock_settime");
  if (opt.live) {
    int new_freq = contemplate(our_recv.sec, iv.skew, iv.elapsed + iv.dispersion_us, freq);
    if (debug == 0 && new_freq != freq && set_frequency(new_freq) != 0) die_syscall("adjtimex");
  }
  format_report_line(line, sizeof line, our_recv, &iv, freq);
  fputs(line, stdout);
  fflush(stdout);
  int good_value = good_value_of(iv.elapsed, iv.stall);
  char after[32];
  local_time_text(after, sizeof after);
  log_sync_line(before, after);
  opt.startup_int = 0;
  stop_check(good_value);
}

// The monotonic clock `secs` seconds from now.
struct timespec monotonic_after(int secs) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += secs;
  return t;
}

// The time from now to `deadline`; false once it has passed.
bool time_left(const struct timespec &deadline, struct timeval *left) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  time_t sec = deadline.tv_sec - now.tv_sec;
  long nsec = deadline.tv_nsec - now.tv_nsec;
  if (nsec < 0) {
    nsec += NSEC_PER_SEC;
    sec--;
  }
  left->tv_sec = sec;
  left->tv_usec = static_cast<suseconds_t>(nsec / NSEC_PER_USEC);
  return sec > 0 || (sec == 0 && left->tv_usec > 0);
}

// The wait between requests ends at a deadline on the monotonic clock, so
// neither the time spent on datagrams nor a step of the realtime clock
// moves the next request.
[[noreturn]] void run_loop() {
  struct timespec deadline = {0, 0};  // long past: the first request goes out at once
  for (;;) {
    struct timeval wait_left;
    int rc = 0;
    if (time_left(deadline, &wait_left)) {
      fd_set rfds;
      FD_ZERO(&rfds);
      FD_SET(sock, &rfds);
      rc = select(sock + 1, &rfds, nullptr, nullptr, &wait_left);
      if (rc < 0) {
        if (errno != EINTR) perror("select");
        continue;
      }
    }
    if (rc == 0) {
      tally_close();
      if (opt.probe_count != 0 && probes_sent >= opt.probe_count) finish();
      if (debug) fprintf(stderr, "Sending ...\n");
      probes_sent++;
      send_request(sock);
      int secs = opt.startup_int > 0 ? opt.startup_int : opt.interval;
      // A negative interval (only possible with -c 1) waits nothing.
      deadline = monotonic_after(secs > 0 ? secs : 0);
      continue;
    }
    struct sockaddr_in from;
    memset(&from, 0, sizeof from);
    socklen_t fromlen = sizeof from;
    ssize_t n =
        recvfrom(sock, recv_buf, RECV_LEN, 0, reinterpret_cast<struct sockaddr *>(&from), &fromlen);
    // An ICMP error on the connected socket fails one receive and is then
    // cleared, so the next select waits again.
    if (n < 0) {
      if (tally_shows(RECV_FAILED)) perror(RECV_FAILED);
      stop_check(opt.goodness);
      continue;
    }
    int len = static_cast<int>(n);
    if (len < NTP_PACKET_LEN || len >= RECV_LEN) {
      if (tally_shows(BAD_LENGTH)) printf("Ooops.  pack_len=%d\n", len);
      fflush(stdout);
      stop_check(opt.goodness);
      continue;
    }
    handle_datagram(len, &from);
  }
}

}  // namespace

// A bogus reply may carry timestamps whose difference does not fit an int:
// that saturates rather than overflowing.
int good_value_of(double elapsed, double stall) {
  double v = elapsed - stall;
  if (isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int>(v);
}

int replay_parse_line(const char *text, replay_line *out) {
  if (sscanf(text, "%d %f %f %f %lf %f %d", &out->day, &out->second, &out->elapsed, &out->stall,
             &out->skew, &out->dispersion, &out->freq) != 7)
    return 0;
  // A time that no report line can carry (NaN, infinite, out of range).
  if (!(out->second > -1.0f && out->second < 4294967296.0f)) return 0;
  return 1;
}

void replay_step(replay_state *st, const replay_line *line) {
  uint32_t t = static_cast<uint32_t>(line->day) * 86400u +
               static_cast<uint32_t>(static_cast<int64_t>(line->second));
  float errorbar = line->elapsed + line->dispersion;
  if (debug)
    printf("contemplate %u %.1f %.1f %d\n", static_cast<unsigned>(t), line->skew,
           static_cast<double>(errorbar), line->freq);
  if (st->prev_time == 0) {
    st->freq_in_use = line->freq;
  } else {
    st->fake_offset += (static_cast<double>(line->freq) - static_cast<double>(st->freq_in_use)) *
                       static_cast<double>(static_cast<uint32_t>(t - st->prev_time)) *
                       (1.0 / KERNEL_UNITS_PER_PPM);
  }
  if (debug) printf("fake %f %d \n", st->fake_offset, st->freq_in_use);
  st->freq_in_use =
      contemplate(t, line->skew + st->fake_offset, static_cast<double>(errorbar), st->freq_in_use);
  st->prev_time = t;
}

int run_replay(FILE *in) {
  replay_state st = {0, 0.0, 0};
  char buf[100];
  while (fgets(buf, sizeof buf, in)) {
    replay_line line;
    if (!replay_parse_line(buf, &line)) {
      fflush(stdout);
      fprintf(stderr, "Replay input error\n");
      return 2;
    }
    fputs(buf, stdout);
    replay_step(&st, &line);
  }
  return 0;
}

namespace {

int real_replay() {
  return run_replay(stdin);
}

void real_detach() {
  if (daemon(0, 0) != 0) perror("daemon");
}

}  // namespace

int parse_command_line(int argc, char **argv, const chronoset_steps *steps,
                       chronoset_settings *out) {
  chronoset_settings o = {};
  o.interval = DEFAULT_INTERVAL;
  o.cross_check = 1;
  const char *prog = argc > 0 ? argv[0] : "chronoset";
  int c;
  while ((c = getopt(argc, argv, "c:df:g:h:i:lp:q:I:rstD")) != -1) {
    switch (c) {
      case 'c':
        o.probe_count = atoi(optarg);
        break;
      case 'd':
        debug++;
        break;
      case 'f': {
        int f = atoi(optarg);
        if (debug) printf("initial frequency %d\n", f);
        if (steps->set_frequency(f) != 0) {
          perror("adjtimex");
          return EXIT_USAGE;
        }
        break;
      }
      case 'g':
        o.goodness = atoi(optarg);
        break;
      case 'h':
        o.hostname = optarg;
        break;
      case 'i':
        o.interval = atoi(optarg);
        break;
      case 'l':
        o.live++;
        break;
      case 'p':
        o.local_port = static_cast<int16_t>(atoi(optarg));
        break;
      case 'q':
        min_delay = atof(optarg);
        break;
      case 'I':
        o.startup_int = atoi(optarg);
        break;
      case 'r':
        fflush(stdout);
        return steps->replay();
      case 's':
        o.set_clock++;
        break;
      case 't':
        o.cross_check = 0;
        break;
      case 'D':
        fflush(stdout);
        steps->detach();
        break;
      default:
        return usage(prog);
    }
  }
  if (!o.hostname) return usage(prog);

  if (o.set_clock && o.live == 0 && o.goodness == 0 && o.probe_count == 0) {
    o.probe_count = 1;
  } else if (o.probe_count != 1 && o.interval < CHRONOSET_MIN_INTERVAL) {
    o.interval = CHRONOSET_MIN_INTERVAL;
  }
  if (debug) {
    printf(
        "Configuration:\n  -c probe_count %d\n  -d (debug)     %d\n  -g goodness    %d\n"
        "  -h hostname    %s\n  -i interval    %d\n  -I startup_int %d\n  -l live        %d\n"
        "  -p local_port  %d\n  -q min_delay   %f\n  -s set_clock   %d\n  -x cross_check %d\n",
        o.probe_count, debug, o.goodness, o.hostname, o.interval, o.startup_int, o.live,
        o.local_port, min_delay, o.set_clock, o.cross_check);
  }
  *out = o;
  return CHRONOSET_RUN;
}

int chronoset_main(int argc, char **argv) {
  sleep(1);
  // Each report line reaches a log file or pipe when it is complete.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  static const chronoset_steps steps = {set_frequency, real_replay, real_detach};
  int status = parse_command_line(argc, argv, &steps, &opt);
  if (status != CHRONOSET_RUN) {
    fflush(stdout);
    exit(status);
  }
  openlog("chronoset", LOG_PID, LOG_DAEMON);
  sock = socket(AF_INET, SOCK_DGRAM, 0);
  if (sock < 0) die_syscall("socket");
  struct sockaddr_in local;
  memset(&local, 0, sizeof local);
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<uint16_t>(opt.local_port));
  if (bind(sock, reinterpret_cast<struct sockaddr *>(&local), sizeof local) != 0) {
    perror("bind");
    fprintf(stderr, "could not bind to udp port %d\n", opt.local_port);
    close(sock);
    exit(1);
  }

  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  struct addrinfo *res = nullptr;
  if (getaddrinfo(opt.hostname, nullptr, &hints, &res) != 0 || !res) {
    fprintf(stderr, "dns query error occurred, program exit\n");
    close(sock);
    exit(1);
  }
  struct sockaddr_in server;
  memcpy(&server, res->ai_addr, sizeof server);
  freeaddrinfo(res);
  server.sin_port = htons(123);
  if (connect(sock, reinterpret_cast<struct sockaddr *>(&server), sizeof server) != 0)
    die_syscall("connect");
  if (debug) printf("Listening...\n");
  run_loop();
}
