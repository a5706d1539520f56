#!/usr/bin/env bash
# Demonstration of airprobed on the simulated access point: the daemon runs
# on the default model with its time accelerated 50 times (libfaketime), so
# its first scan cycle, 300 s after start, comes after about 6 s; then the
# published neighbour list is shown and the daemon is stopped with SIGTERM.
# Usage: airprobed/demo.sh BUILD_DIR   (APFW_PREFIX: an install prefix to use;
#        APFW_DEMO_OUT: where to keep the published list and the debug output)
set -euo pipefail
BUILD=${1:?usage: demo.sh BUILD_DIR}
cache() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"; }
SIMAP_RUN=$(cache SIMAP_RUN)
MODEL=$(cache SIMAP_DEFAULT_MODEL)
FAKETIME_LIB=$(cache AIRPROBED_FAKETIME_LIB)
if [ -z "$FAKETIME_LIB" ]; then
  FAKETIME_LIB=/usr/lib/$(gcc -print-multiarch 2>/dev/null)/faketime/libfaketime.so.1
fi
# The platform's libubox, where the build made one, as the device has it.
PLATFORM_LIB=$BUILD/_platform/lib
[ -f "$PLATFORM_LIB/libubox.so" ] || PLATFORM_LIB=""
DAEMON=${APFW_PREFIX:+$APFW_PREFIX/sbin/airprobed}
[ -n "$DAEMON" ] && [ -x "$DAEMON" ] || DAEMON=$BUILD/airprobed/airprobed
if [ -z "$SIMAP_RUN" ] || [ ! -x "$SIMAP_RUN" ] || [ ! -f "$FAKETIME_LIB" ]; then
  echo "airprobed demo skipped: simap or libfaketime not available in $BUILD"
  exit 0
fi
echo "model: $MODEL"
echo "daemon: $DAEMON (time x50; first cycle 300 s after start)"
timeout 45 "$SIMAP_RUN" "$MODEL" -- bash -c '
  set -u
  daemon=$1 ftlib=$2 out=$3 libdir=$4
  [ -n "$libdir" ] && export LD_LIBRARY_PATH=$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
  printf "scan_interval 300\nkeep_data_time 300\nmonitor_interval 30\n" >/tmp/airprobed.conf
  LD_PRELOAD="${LD_PRELOAD:+$LD_PRELOAD:}$ftlib" FAKETIME="+0 x50" \
    "$daemon" -d 0x2 /tmp/airprobed.conf 2>/tmp/airprobed.log &
  pid=$!
  for _ in $(seq 300); do
    grep -q "Next routine send action" /tmp/airprobed.log 2>/dev/null && break
    sleep 0.1
  done
  echo "--- scheduler decisions (debug output, tags send_action/recv_action):"
  grep -E "^(send|recv)_action" /tmp/airprobed.log | sed "s/([0-9]*): /: /" || true
  echo "--- /tmp/neighbor_ap_list (radio, BSSID, mode, channel, signal, quality, max, encryption, SSID, heard at, beacon, phy mode):"
  cat /tmp/neighbor_ap_list 2>/dev/null || echo "(not published)"
  kill -TERM "$pid"
  wait "$pid"
  rc=$?
  echo "--- airprobed exited with status $rc after SIGTERM"
  if [ -n "$out" ]; then
    cp /tmp/neighbor_ap_list "$out/airprobed-neighbor_ap_list" 2>/dev/null || true
    cp /tmp/airprobed.log "$out/airprobed-debug.log"
  fi
  exit $rc
' demo "$DAEMON" "$FAKETIME_LIB" "${APFW_DEMO_OUT:-}" "$PLATFORM_LIB"
