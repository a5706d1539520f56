// Cost of the neighbour table's three jobs at 100, 1000 and 2000
// neighbours: merging a fetch that hears every known neighbour again,
// ageing a whole table out, and publishing the list file.
// Not a test; scripts/bench.sh runs it.
#include <benchmark/benchmark.h>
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
// found and updated, then the ageing walk keeps everything.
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

// Builds a table of the records directly, in their order (the first fill
// of update_data appends by walking the list, which would make the set-up
// of every ageing run quadratic).
void fill(const std::vector<rfscan_inf> &recs) {
  free_table();
  rfscan_node **tail = &rfscan_infs;
  for (const rfscan_inf &r : recs) {
    *tail = getNewNode(r);
    if (!*tail) break;
    tail = &(*tail)->next;
    information_nums++;
  }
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

BENCHMARK(BM_TableMerge)->Arg(100)->Arg(1000)->Arg(2000);
BENCHMARK(BM_TableAge)->Arg(100)->Arg(1000)->Arg(2000);
BENCHMARK(BM_TablePublish)->Arg(100)->Arg(1000)->Arg(2000);

}  // namespace

BENCHMARK_MAIN();
