#!/usr/bin/env bash
# Runs wavetally inside simap-run and compares its standard output, standard
# error and exit status byte for byte with CASE.out, CASE.err and CASE.rc of
# the expected folder (a missing .err means an empty one).
#   run_case.sh EXPECTED_DIR CASE WAVETALLY [ARG...]
# WT_UPDATE=1 writes the files instead (review the difference before use).
# The expected files assume the order in which this kernel lists
# /sys/class/net (newest entry first); another order is reported as a skip.
set -u
exp=$1 case=$2 wt=$3
shift 3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
first=$(ls -f /sys/class/net | grep -v '^\.' | head -1)
if [ "$first" = lo ]; then
  echo "this kernel lists /sys/class/net oldest first; the expected files assume newest first"
  exit 77
fi
# shellcheck disable=SC2086
${SIMAP_EMULATOR:-} "$wt" "$@" >"$tmp/out" 2>"$tmp/err"
echo $? >"$tmp/rc"
if [ "${WT_UPDATE:-0}" = 1 ]; then
  cp "$tmp/out" "$exp/$case.out"
  cp "$tmp/rc" "$exp/$case.rc"
  if [ -s "$tmp/err" ]; then cp "$tmp/err" "$exp/$case.err"; else rm -f "$exp/$case.err"; fi
  echo "updated $case"
  exit 0
fi
[ -f "$exp/$case.err" ] || : >"$tmp/empty.err"
status=0
for part in out err rc; do
  want=$exp/$case.$part
  [ "$part" = err ] && [ ! -f "$want" ] && want=$tmp/empty.err
  if ! cmp -s "$want" "$tmp/$part"; then
    echo "--- $case: standard $part differs (expected, actual):"
    diff -u "$want" "$tmp/$part" | head -60
    status=1
  fi
done
[ $status = 0 ] && echo "$case: output, errors and exit status as expected"
exit $status
