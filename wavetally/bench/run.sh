#!/usr/bin/env bash
# Benchmark: wavetally -a -R on a model of 3 radios x 16 VAPs x 64 stations
# on the simulated access point, time per station, beside the bare cost of
# the same driver requests made in a loop (wavetally_bench_requests).
#   wavetally/bench/run.sh BUILD_DIR [RUNS]
# Prints "key value" lines, times as medians over RUNS. The tool's own work
# per station is the time of gathering and printing (a full run less a run
# that ends after discovery: process start, the simulated driver reading its
# model, the tree) less the cost of the same requests, divided by the
# stations; the last line says whether it stays under the requests' cost
# per station.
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
  # Each full run is paired with a run that ends after discovery (a radio
  # that is not there: process start, the simulated driver reading its
  # model, the tree), one right after the other, so that a change of the
  # machine load falls on both; the figures are medians over the pairs.
  # Times in microseconds from the shell clock (no process per reading).
  times=$(mktemp)
  for _ in $(seq "$runs"); do
    t0=${EPOCHREALTIME/[.,]/}
    $emu "$wt" -a -R >/dev/null
    t1=${EPOCHREALTIME/[.,]/}
    $emu "$wt" -r -i wifi99 >/dev/null 2>&1
    t2=${EPOCHREALTIME/[.,]/}
    echo "$((t1 - t0)) $((t2 - t1))" >>"$times"
  done
  lines=$($emu "$wt" -a -R | wc -l)
  out=$($emu "$req" "$runs")
  echo "$out"
  stations=$(echo "$out" | sed -n "s/^stations //p")
  req_us=$(echo "$out" | sed -n "s/^requests_per_station_us //p")
  req_ms=$(echo "$out" | sed -n "s/^requests_per_pass_ms //p")
  awk -v st="$stations" -v req="$req_us" -v lines="$lines" -v req_ms="$req_ms" "
    function median(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    { n++; full[n] = \$1 / 1e3; disc[n] = \$2 / 1e3; diff[n] = (\$1 - \$2) / 1e3 }
    END {
      run_ms = median(full, n); per = run_ms * 1e3 / st
      printf \"output_lines %d\\nwavetally_run_ms %.3f\\nwavetally_per_station_us %.2f\\n\", lines, run_ms, per
      printf \"discovery_run_ms %.3f\\n\", median(disc, n)
      own = (median(diff, n) - req_ms) * 1e3 / st
      printf \"own_work_per_station_us %.2f\\n\", own
      printf \"own_work_below_requests %s\\n\", (own < req ? \"yes\" : \"no\")
    }" "$times"
' bench "$WT" "$REQ" "$RUNS"
