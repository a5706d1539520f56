#!/bin/sh
# Runs one libFuzzer target for a bounded time and reports how much of the
# code under test it reached, so that a target that sees nothing shows.
# Usage: fuzz_run.sh NAME BINARY SECONDS WORKDIR REPORT [CORPUS] [-FLAG=VALUE..]
#   REPORT: a file that collects one coverage line per target run.
#   FLAGs: further libFuzzer options of this target.
name=$1 bin=$2 secs=$3 work=$4 report=$5
shift 5
mkdir -p "$work" || exit 1
log="$work.log"
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$bin" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
  "$work" "$@" >"$log" 2>&1
rc=$?
# The last status line carries the final edge ("cov") and feature ("ft") counts.
cov=$(grep -E '^#[0-9]+.*cov: [0-9]+' "$log" | tail -n 1 |
      sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+).*/\1 \2/')
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
set -- $cov
line="fuzz coverage: $name: ${1:-?} edges, ${2:-?} features, ${runs:-?} runs in ${secs} s"
echo "$line"
echo "$line" >>"$report"
if [ "$rc" -ne 0 ]; then
  tail -n 60 "$log"
  echo "fuzz target $name failed (exit $rc); full output in $log"
fi
exit "$rc"
