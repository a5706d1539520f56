// Cost of a suppressed debug call and of a written, flushed line with a
// timestamp, beside the same work done with spdlog, in paired rounds on
// one CPU (the order of the loggers rotating from round to round):
//
//   suppressed   a call below the module's level: the public Dbgf (a call
//                that tests the level), the library's own calls (the level
//                tested inline before the call), spdlog's debug() (a call
//                that tests the level) and spdlog's own inline test
//                (should_log before debug(), as its documentation offers
//                for calls that must cost nothing when off)
//   line_to_file a timestamped line written to a file and flushed
//
// The remote diagnostic log stays off throughout.  Output: one
// tab-separated line per run: case, 1, logger, round, nanoseconds per call.
// Usage: svccore_logging_bench [rounds]   (not a test)
#include <sched.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "dbg/dbg_check.h"
#include "svccore.h"

namespace {

constexpr int kSuppressedCalls = 2000000;
constexpr int kLines = 20000;

int64_t nowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

std::string scratch() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/svccore-bench-XXXXXX";
    const char *d = mkdtemp(tmpl);
    dir = d ? d : "/tmp";
  }
  return dir;
}

// Each returns nanoseconds per call.
double dbgfSuppressed() {
  dbgModule *m = dbgModuleFind("bench");
  dbgModuleLevelSet(m, DBG_ERR);
  int64_t t0 = nowNs();
  for (int i = 0; i < kSuppressedCalls; i++) Dbgf(m, DBG_DEBUG, "value %d", i);
  return (double)(nowNs() - t0) / kSuppressedCalls;
}

// A compiler barrier keeps the inline test inside the loop.
double ownSuppressed() {
  dbgModule *m = dbgModuleFind("bench");
  dbgModuleLevelSet(m, DBG_ERR);
  int64_t t0 = nowNs();
  for (int i = 0; i < kSuppressedCalls; i++) {
    DBGF(m, DBG_DEBUG, "value %d", i);
    asm volatile("" ::: "memory");
  }
  return (double)(nowNs() - t0) / kSuppressedCalls;
}

double spdlogSuppressed() {
  auto logger = spdlog::basic_logger_st("suppressed", scratch() + "/spdlog-suppressed.log", true);
  logger->set_level(spdlog::level::err);
  int64_t t0 = nowNs();
  for (int i = 0; i < kSuppressedCalls; i++) logger->debug("value {}", i);
  double r = (double)(nowNs() - t0) / kSuppressedCalls;
  spdlog::drop("suppressed");
  return r;
}

// The same barrier as ownSuppressed.
double spdlogInlineSuppressed() {
  auto logger = spdlog::basic_logger_st("suppressed", scratch() + "/spdlog-suppressed.log", true);
  logger->set_level(spdlog::level::err);
  int64_t t0 = nowNs();
  for (int i = 0; i < kSuppressedCalls; i++) {
    if (logger->should_log(spdlog::level::debug)) logger->debug("value {}", i);
    asm volatile("" ::: "memory");
  }
  double r = (double)(nowNs() - t0) / kSuppressedCalls;
  spdlog::drop("suppressed");
  return r;
}

double dbgfLine() {
  std::string path = scratch() + "/dbgf.log";
  if (dbgFileRedirect(path.c_str(), 0) != 0) return -1;
  dbgModule *m = dbgModuleFind("bench");
  dbgModuleLevelSet(m, DBG_INFO);
  int64_t t0 = nowNs();
  for (int i = 0; i < kLines; i++) Dbgf(m, DBG_INFO, "value %d", i);  // timestamped and flushed
  double r = (double)(nowNs() - t0) / kLines;
  dbgFileRedirectCancel();
  dbgModuleLevelSet(m, DBG_ERR);
  unlink(path.c_str());
  return r;
}

double spdlogLine() {
  std::string path = scratch() + "/spdlog.log";
  auto logger = spdlog::basic_logger_st("written", path, true);
  // The same line layout: time with microseconds, logger name, level.
  logger->set_pattern("%H.%M.%S.%f %-8n %-5l: %v");
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::trace);
  int64_t t0 = nowNs();
  for (int i = 0; i < kLines; i++) logger->info("value {}", i);
  double r = (double)(nowNs() - t0) / kLines;
  spdlog::drop("written");
  unlink(path.c_str());
  return r;
}

struct Run {
  const char *c, *logger;
  double (*fn)();
};

}  // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 11;
  if (rounds < 1) {
    fprintf(stderr, "usage: svccore_logging_bench [rounds]\n");
    return 2;
  }
  int cpu = sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu < 0 ? 0 : cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
  // Keep the facility's own start-up messages out of the measurements.
  dbgInit();
  const Run suppressed[] = {{"suppressed", "Dbgf", dbgfSuppressed},
                            {"suppressed", "inline", ownSuppressed},
                            {"suppressed", "spdlog", spdlogSuppressed},
                            {"suppressed", "spdlog-inline", spdlogInlineSuppressed}};
  const Run lines[] = {{"line_to_file", "Dbgf", dbgfLine}, {"line_to_file", "spdlog", spdlogLine}};
  printf("case\tn\tloop\tround\tns\n");
  for (int round = 0; round < rounds; round++) {
    constexpr int kSuppressedRuns = sizeof suppressed / sizeof suppressed[0];
    for (int k = 0; k < kSuppressedRuns; k++) {
      const Run &r = suppressed[(k + round) % kSuppressedRuns];
      printf("%s\t1\t%s\t%d\t%.3f\n", r.c, r.logger, round, r.fn());
    }
    for (int k = 0; k < 2; k++) {
      const Run &r = lines[(k + round) % 2];
      double v = r.fn();
      if (v < 0) {
        fprintf(stderr, "svccore_logging_bench: cannot open the log file\n");
        return 1;
      }
      printf("%s\t1\t%s\t%d\t%.3f\n", r.c, r.logger, round, v);
    }
    fflush(stdout);
  }
  unlink((scratch() + "/spdlog-suppressed.log").c_str());
  rmdir(scratch().c_str());
  return 0;
}
