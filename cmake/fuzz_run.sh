#!/bin/sh
# Runs one libFuzzer target for a bounded time and reports how much of the
# code under test it reached, so that a target that sees nothing shows.
# Usage: fuzz_run.sh NAME BINARY SECONDS WORKDIR REPORT [CORPUS] [-FLAG=VALUE..]
#   REPORT: a file that collects one coverage line per target run.
#   FLAGs: further libFuzzer options of this target.
#
# The coverage line gives the edge and feature counts, and the functions of
# the code under test (the tree's sources outside its tests/ folders) that
# the run reached, from libFuzzer's -print_coverage. A target whose corpus
# sits in fuzz/<target>/corpus may list the functions it is there to reach
# in fuzz/<target>/entry_functions, one name a line ('#' starts a comment;
# C++ names without their arguments or anonymous namespace): the line says
# how many of them were reached, and one that was not fails the run.
name=$1 bin=$2 secs=$3 work=$4 report=$5
shift 5
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=
case ${1:-} in -*|'') ;; *) corpus=$1 ;; esac
entries=
[ -n "$corpus" ] && [ -f "$(dirname "$corpus")/entry_functions" ] &&
  entries="$(dirname "$corpus")/entry_functions"
mkdir -p "$work" || exit 1
log="$work.log"
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$bin" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
  -print_coverage=1 "$work" "$@" >"$log" 2>&1
rc=$?
# The last status line carries the final edge ("cov") and feature ("ft") counts.
cov=$(grep -E '^#[0-9]+.*cov: [0-9]+' "$log" | tail -n 1 |
      sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+).*/\1 \2/')
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
# Each function's line: "[UN]COVERED_FUNC: hits: H edges: C/T NAME FILE:LINE"
# (a C++ name holds blanks). Reached or not, per function of the code under
# test, one "1 NAME" or "0 NAME" line, the name without its arguments.
funcs="$work.funcs"
awk -v root="$root/" '
  /^(UN)?COVERED_FUNC: / {
    file = $NF
    if (index(file, root) != 1 || index(substr(file, length(root)), "/tests/")) next
    n = $6
    for (i = 7; i < NF; i++) n = n " " $i
    gsub(/\(anonymous namespace\)::/, "", n)
    # A function template instance: its return type first, then the name
    # with its template arguments; keep the bare name.
    if (n ~ /^[^ (<]+ [^ (<]+</) sub(/^[^ (<]+ /, "", n)
    sub(/<.*/, "", n)
    sub(/\(.*/, "", n)
    print ($1 == "COVERED_FUNC:" ? 1 : 0), n
  }' "$log" | sort -u >"$funcs"
reached=$(awk '$1 == 1 { print $2 }' "$funcs" | sort -u)
nreached=$(printf '%s' "$reached" | grep -c .)
ntotal=$(awk '{ print $2 }' "$funcs" | sort -u | grep -c .)
entry_note="no entry functions listed"
missing=
if [ -n "$entries" ]; then
  want=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$entries" | grep .)
  nwant=0 ngot=0
  for f in $want; do
    nwant=$((nwant + 1))
    if printf '%s\n' "$reached" | grep -qxF "$f"; then
      ngot=$((ngot + 1))
    else
      missing="$missing $f"
    fi
  done
  entry_note="entry functions reached: $ngot of $nwant${missing:+ (not reached:$missing)}"
fi
set -- $cov
line="fuzz coverage: $name: ${1:-?} edges, ${2:-?} features, ${runs:-?} runs in ${secs} s;"
line="$line $entry_note; functions reached: $nreached of $ntotal:"
line="$line $(printf '%s' "$reached" | tr '\n' ' ' | sed 's/ $//')"
echo "$line"
echo "$line" >>"$report"
if [ "$rc" -ne 0 ]; then
  tail -n 60 "$log"
  echo "fuzz target $name failed (exit $rc); full output in $log"
elif [ -n "$missing" ]; then
  echo "fuzz target $name did not reach:$missing; full output in $log"
  rc=1
fi
exit "$rc"
