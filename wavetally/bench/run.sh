#!/usr/bin/env bash
# Benchmark: wavetally -a -R on a model of 3 radios x 16 VAPs x 64 stations
# on the simulated access point, time per station, beside the bare cost of
# the same driver requests made in a loop (wavetally_bench_requests).
#   wavetally/bench/run.sh BUILD_DIR [RUNS]
# Prints "key value" lines. The tool's own work per station is the time of
# gathering and printing (a full run less a run that ends after discovery:
# process start, the simulated driver reading its model, the tree) less the
# cost of the same requests, divided by the stations; the last line says
# whether it stays under the requests' cost per station.
set -euo pipefail
BUILD=$(realpath "${1:?usage: run.sh BUILD_DIR [RUNS]}")
RUNS=${2:-10}
here=$(dirname "$(realpath "$0")")
cache() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"; }
SIMAP_RUN=$(cache SIMAP_RUN)
WT=$BUILD/wavetally/wavetally
REQ=$BUILD/wavetally/bench/wavetally_bench_requests
for f in "$SIMAP_RUN" "$WT" "$REQ"; do
  [ -x "$f" ] || { echo "run.sh: $f not built (configure with APFW_BENCH=ON)" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$here/make_model.py" "$tmp/large.json" 3 16 64
"$SIMAP_RUN" "$tmp/large.json" -- bash -c '
  set -eu
  wt=$1 req=$2 runs=$3
  emu=${SIMAP_EMULATOR:-}
  $emu "$wt" -a -R >/dev/null
  start=$(date +%s%N)
  for _ in $(seq "$runs"); do $emu "$wt" -a -R >/dev/null; done
  end=$(date +%s%N)
  # The same run up to the end of discovery (a radio that is not there):
  # process start, the simulated driver reading its model, the tree.
  dstart=$(date +%s%N)
  for _ in $(seq "$runs"); do $emu "$wt" -r -i wifi99 >/dev/null 2>&1; done
  dend=$(date +%s%N)
  lines=$($emu "$wt" -a -R | wc -l)
  out=$($emu "$req" "$runs")
  echo "$out"
  stations=$(echo "$out" | sed -n "s/^stations //p")
  req_us=$(echo "$out" | sed -n "s/^requests_per_station_us //p")
  req_ms=$(echo "$out" | sed -n "s/^requests_per_pass_ms //p")
  load_ms=$(echo "$out" | sed -n "s/^driver_model_load_ms //p")
  awk -v ns=$((end - start)) -v runs="$runs" -v st="$stations" -v req="$req_us" -v lines="$lines" -v req_ms="$req_ms" -v load_ms="$load_ms" -v dns=$((dend - dstart)) "BEGIN {
    run_ms = ns / 1e6 / runs; per = run_ms * 1e3 / st
    printf \"output_lines %d\\nwavetally_run_ms %.3f\\nwavetally_per_station_us %.2f\\n\", lines, run_ms, per
    disc_ms = dns / 1e6 / runs
    printf \"discovery_run_ms %.3f\\n\", disc_ms
    own = (run_ms - disc_ms - req_ms) * 1e3 / st
    printf \"own_work_per_station_us %.2f\\n\", own
    printf \"own_work_below_requests %s\\n\", (own < req ? \"yes\" : \"no\")
  }"
' bench "$WT" "$REQ" "$RUNS"
