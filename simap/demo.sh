#!/usr/bin/env bash
# demo.sh BUILD_DIR: starts the simulated access point of models/default.json
# and shows what a program inside sees: interfaces with their MAC addresses,
# /sys/class/net with the VAPs' parent files, the uci stand-in, /proc/net/wireless
# and a scan answered by the simulated driver.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(realpath -- "$1")
here=$(dirname -- "$(realpath -- "$0")")
run=$build/simap/simap-run
scan=$build/simap/tests/simap-scan
if [ ! -x "$run" ] || [ ! -x "$scan" ]; then
  echo "$0: build simap first: cmake --build $build" >&2
  exit 1
fi
exec "$run" "$here/models/default.json" -- bash -c '
set -e
scan=$1
echo "== interfaces (ip -br link)"
ip -br link show
echo
echo "== /sys/class/net: name, address, parent file"
for d in /sys/class/net/*; do
  p=-
  [ -e "$d/parent" ] && p=$(head -n1 "$d/parent")
  printf "  %-6s %s  parent: %s\n" "${d##*/}" "$(cat "$d/address")" "$p"
done
echo
echo "== uci show wireless.wifi0"
uci show wireless.wifi0
echo "== uci get wireless.wifi2.rfscan_status"
uci get wireless.wifi2.rfscan_status
echo "== uci show wireless.wifi3 (no such section)"
uci show wireless.wifi3 2>&1 || echo "  (exit status $?)"
echo
if [ -z "$SIMAP_EMULATOR" ]; then
  echo "== /proc/net/wireless"
  cat /proc/net/wireless
  echo
fi
echo "== scans (SIOCSIWSCAN, then the scan-results request 0x89F9)"
for i in ath0 ath1 ath2; do
  $SIMAP_EMULATOR "$scan" "$i"
done
' demo "$scan"
