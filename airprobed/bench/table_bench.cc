// Cost of the neighbour table's jobs at 100, 300 (a device's workload),
// 1000, 2000, 4000 and 8000 neighbours: the first fill of an empty table, merging
// a fetch that hears every known neighbour again, merging a fetch of new
// neighbours only, ageing a whole table out, and publishing the list file.
// Not a test; scripts/bench.sh runs it.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "seams.h"
#include "table.h"

namespace {

constexpr long kUptimeS = 100000;  // uptime the table is aged against
constexpr int kKeepS = 300;        // keep_data_time of the default configuration

int fixedUptime(struct sysinfo *si) {
  memset(si, 0, sizeof(*si));
  si->uptime = kUptimeS;
  return 0;
}

// n records with distinct locally administered BSSIDs, heard at `heard`.
std::vector<rfscan_inf> records(int n, int64_t heard) {
  std::vector<rfscan_inf> v(n);
  for (int i = 0; i < n; i++) {
    rfscan_inf &r = v[i];
    memset(&r, 0, sizeof(r));
    r.radio = i % 3;
    r.mode = 3;
    r.signal_value = -60;
    r.quality = 50;
    r.quality_max = 94;
    r.encryption = 2;
    r.detect_time = heard;
    snprintf(r.mac, sizeof(r.mac), "02:00:00:%02x:%02x:%02x", (i >> 16) & 0xff, (i >> 8) & 0xff,
             i & 0xff);
    snprintf(r.ssid, sizeof(r.ssid), "neighbour-%d", i);
    r.channel = static_cast<uint8_t>(1 + i % 11);
    r.bcn_interval = 100;
    r.phy_mode = 7;
  }
  return v;
}

// A fetch that hears every neighbour of a full table again: each record is
// found and updated, then nothing ages out.
void BM_TableMerge(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  ap_sysinfo = fixedUptime;
  std::vector<rfscan_inf> recs = records(n, kUptimeS);
  free_table();
  update_data(recs.data(), n, kKeepS);
  for (auto _ : state) {
    update_data(recs.data(), n, kKeepS);
  }
  if (information_nums != n) state.SkipWithError("table lost entries");
  free_table();
  state.SetItemsProcessed(state.iterations() * n);
}

// Builds a table of the records through the first fill of update_data.
void fill(const std::vector<rfscan_inf> &recs) {
  free_table();
  update_data(recs.data(), static_cast<int>(recs.size()), kKeepS);
}

// The first fill: every record of one fetch becomes an entry.
void BM_TableFill(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  ap_sysinfo = fixedUptime;
  std::vector<rfscan_inf> recs = records(n, kUptimeS);
  for (auto _ : state) {
    state.PauseTiming();
    free_table();
    state.ResumeTiming();
    update_data(recs.data(), n, kKeepS);
  }
  if (information_nums != n) state.SkipWithError("table lost entries");
  free_table();
  state.SetItemsProcessed(state.iterations() * n);
}

// A fetch of n neighbours none of which the table of n entries knows: each
// record is looked up in vain and appended, then nothing ages out of the
// 2n (at 4000 the table reaches 8000).
void BM_TableMergeNew(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  ap_sysinfo = fixedUptime;
  std::vector<rfscan_inf> all = records(2 * n, kUptimeS);
  std::vector<rfscan_inf> known(all.begin(), all.begin() + n);
  for (auto _ : state) {
    state.PauseTiming();
    fill(known);
    state.ResumeTiming();
    update_data(all.data() + n, n, kKeepS);
  }
  if (information_nums != 2 * n) state.SkipWithError("table lost entries");
  free_table();
  state.SetItemsProcessed(state.iterations() * n);
}

// A fetch after a long silence: the one new record is appended and every
// one of the n old entries ages out.
void BM_TableAge(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  ap_sysinfo = fixedUptime;
  std::vector<rfscan_inf> old = records(n, kUptimeS - 10 * kKeepS);
  std::vector<rfscan_inf> fresh = records(n + 1, kUptimeS);
  for (auto _ : state) {
    state.PauseTiming();
    fill(old);
    state.ResumeTiming();
    update_data(&fresh[n], 1, kKeepS);
  }
  if (information_nums != 1) state.SkipWithError("old entries were kept");
  free_table();
  state.SetItemsProcessed(state.iterations() * n);
}

// Writing the list file of a full table and renaming it into place.
void BM_TablePublish(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  ap_sysinfo = fixedUptime;
  char dir[] = "/tmp/airprobed-bench-XXXXXX";
  if (!mkdtemp(dir)) return state.SkipWithError("no scratch directory");
  std::string tmp = std::string(dir) + "/tmp_list", list = std::string(dir) + "/list";
  ap_tmp_list_path = tmp.c_str();
  std::vector<rfscan_inf> recs = records(n, kUptimeS);
  free_table();
  update_data(recs.data(), n, kKeepS);
  for (auto _ : state) {
    if (output_format_data(rfscan_infs, list.c_str()) != 1) {
      state.SkipWithError("list file not written");
      break;
    }
  }
  free_table();
  unlink(list.c_str());
  unlink(tmp.c_str());
  rmdir(dir);
  ap_tmp_list_path = AP_TMP_LIST_PATH;
  state.SetItemsProcessed(state.iterations() * n);
}

// Neighbours of each run: 300 is a device's workload.
void sizes(benchmark::internal::Benchmark *b) {
  for (int n : {100, 300, 1000, 2000, 4000, 8000}) b->Arg(n);
}

BENCHMARK(BM_TableFill)->Apply(sizes);
BENCHMARK(BM_TableMerge)->Apply(sizes);
BENCHMARK(BM_TableMergeNew)->Apply(sizes);
BENCHMARK(BM_TableAge)->Apply(sizes);
BENCHMARK(BM_TablePublish)->Apply(sizes);

}  // namespace

// glibc hands freed memory at the top of the heap back to the kernel once
// it passes a threshold that it also moves as it goes, so at some sizes
// (2000 here) every repetition's fill paid fresh page faults and at others
// none.  A running daemon's heap stays where its table once grew; pinning
// the thresholds makes every size measure the table's own work the same way.
constexpr size_t kHeapKeepBytes = 256u << 20;

int main(int argc, char **argv) {
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapKeepBytes));
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapKeepBytes / 8));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
