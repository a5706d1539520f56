// Cost of a suppressed debug call and of a written, flushed line with a
// timestamp, beside the same work done with spdlog in the same run.
// The remote diagnostic log stays off throughout.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "svccore.h"

namespace {

std::string scratch() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/svccore-bench-XXXXXX";
    const char *d = mkdtemp(tmpl);
    dir = d ? d : "/tmp";
  }
  return dir;
}

void BM_Dbgf_Suppressed(benchmark::State &state) {
  dbgModule *m = dbgModuleFind("bench");
  dbgModuleLevelSet(m, DBG_ERR);
  int i = 0;
  for (auto _ : state) {
    Dbgf(m, DBG_DEBUG, "value %d", ++i);
  }
  benchmark::DoNotOptimize(i);
}
BENCHMARK(BM_Dbgf_Suppressed);

void BM_Spdlog_Suppressed(benchmark::State &state) {
  auto logger = spdlog::basic_logger_st("suppressed", scratch() + "/spdlog-suppressed.log", true);
  logger->set_level(spdlog::level::err);
  int i = 0;
  for (auto _ : state) {
    logger->debug("value {}", ++i);
  }
  benchmark::DoNotOptimize(i);
  spdlog::drop("suppressed");
}
BENCHMARK(BM_Spdlog_Suppressed);

void BM_Dbgf_LineToFile(benchmark::State &state) {
  std::string path = scratch() + "/dbgf.log";
  if (dbgFileRedirect(path.c_str(), 0) != 0) {
    state.SkipWithError("cannot open the log file");
    return;
  }
  dbgModule *m = dbgModuleFind("bench");
  dbgModuleLevelSet(m, DBG_INFO);
  int i = 0;
  for (auto _ : state) {
    Dbgf(m, DBG_INFO, "value %d", ++i);  // timestamped and flushed
  }
  dbgFileRedirectCancel();
  dbgModuleLevelSet(m, DBG_ERR);
  unlink(path.c_str());
}
BENCHMARK(BM_Dbgf_LineToFile);

void BM_Spdlog_LineToFile(benchmark::State &state) {
  std::string path = scratch() + "/spdlog.log";
  auto logger = spdlog::basic_logger_st("written", path, true);
  // The same line layout: time with microseconds, logger name, level.
  logger->set_pattern("%H.%M.%S.%f %-8n %-5l: %v");
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::trace);
  int i = 0;
  for (auto _ : state) {
    logger->info("value {}", ++i);
  }
  spdlog::drop("written");
  unlink(path.c_str());
}
BENCHMARK(BM_Spdlog_LineToFile);

}  // namespace

int main(int argc, char **argv) {
  // Keep the facility's own start-up messages out of the measurements.
  dbgInit();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unlink((scratch() + "/spdlog-suppressed.log").c_str());
  rmdir(scratch().c_str());
  return 0;
}
