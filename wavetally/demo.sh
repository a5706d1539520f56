#!/usr/bin/env bash
# demo.sh BUILD_DIR: wavetally on the simulated access point of the default
# model, at each level: the access point with every level below it (-R), one
# radio, one VAP (the block other programs read), and one station with its
# mesh and extended per-peer blocks (-M); then a station that is not there.
# APFW_PREFIX: an install prefix whose bin/wavetally is used; APFW_DEMO_OUT:
# where each run's whole output is kept (the terminal shows its first lines).
set -euo pipefail
BUILD=${1:?usage: demo.sh BUILD_DIR}
cache() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"; }
SIMAP_RUN=$(cache SIMAP_RUN)
MODEL=$(cache SIMAP_DEFAULT_MODEL)
WT=${APFW_PREFIX:+$APFW_PREFIX/bin/wavetally}
[ -n "$WT" ] && [ -x "$WT" ] || WT=$BUILD/wavetally/wavetally
if [ -z "$SIMAP_RUN" ] || [ ! -x "$SIMAP_RUN" ] || [ ! -x "$WT" ]; then
  echo "wavetally demo skipped: simap or wavetally not built in $BUILD"
  exit 0
fi
echo "model: $MODEL"
echo "program: $WT"
"$SIMAP_RUN" "$MODEL" -- bash -c '
  set -u
  wt=$1 keep=${2:-}
  out=${keep:-/tmp}  # /tmp: private to this simulated access point
  # Each run in full in a file; on the terminal its first lines.
  show() {
    local file rc lines
    file=$out/wavetally$(printf "_%s" "$@" | tr -c "A-Za-z0-9_.\n-" _).txt
    echo
    echo "################ wavetally $*"
    $wt "$@" >"$file" 2>&1
    rc=$?
    lines=$(wc -l <"$file")
    head -n 70 "$file"
    if [ "$lines" -gt 70 ]; then
      echo "... ($((lines - 70)) more lines${keep:+ in $file})"
    fi
    echo "(exit status $rc)"
  }
  show -a -R
  show -r -i wifi1
  show -v -i ath0
  show -s -m 32:22:fb:01:02:03 -M
  show -s -m 02:00:00:00:00:99
' demo "$WT" "${APFW_DEMO_OUT:-}"
