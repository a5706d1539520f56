#!/usr/bin/env bash
# chronoset demonstration: one request to a real NTP server (chronyd serving
# its own clock on 127.0.0.1:123 inside a private network namespace), then the
# frequency estimator replaying a recorded report log.
# Usage: chronoset/demo.sh BUILD_DIR   (APFW_DEMO_OUT: where to keep the replay)
# chronoset is run without -s/-l/-f, so it only reads the clock; inside the
# namespace neither program could change the host's clock anyway (chronyd
# runs with -x and serves its local clock only).
set -euo pipefail
BUILD=${1:?usage: demo.sh BUILD_DIR}
HERE=$(cd "$(dirname "$0")" && pwd)
BIN=${APFW_PREFIX:+$APFW_PREFIX/sbin/chronoset}
[ -n "${BIN}" ] && [ -x "$BIN" ] || BIN=$BUILD/chronoset/chronoset
# chronyd unpacked by the tests' fetch script (nothing is installed), else an
# installed one.
sh "$HERE/tests/system/fetch_servers.sh" "$BUILD/ntp-servers" >/dev/null 2>&1 || true
CHRONYD=$BUILD/ntp-servers/chrony/usr/sbin/chronyd
[ -x "$CHRONYD" ] || CHRONYD=$(command -v chronyd || echo /usr/sbin/chronyd)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
cat >"$TMP/chrony.conf" <<CONF
local stratum 8
allow 127.0.0.1
port 123
cmdport 0
driftfile $TMP/chrony.drift
pidfile $TMP/chronyd.pid
CONF
echo "\$ chronoset -c 1 -h 127.0.0.1      (chronyd on 127.0.0.1:123 in a network namespace)"
echo " day   second     elapsed    stall     skew  dispersion  freq"
unshare -rn sh -c '
  ip link set lo up
  "$1" -x -d -u root -L 1 -f "$2/chrony.conf" >"$2/chronyd.log" 2>&1 &
  server=$!
  for i in $(seq 50); do grep -q ":007B " /proc/net/udp && break; sleep 0.1; done
  # One request; without an answer it would wait out the 600 s interval.
  timeout 30 "$3" -c 1 -h 127.0.0.1; rc=$?
  kill "$server"; wait "$server" 2>/dev/null
  exit $rc' sh "$CHRONYD" "$TMP" "$BIN" && rc=0 || rc=$?
echo "exit status $rc"
echo
echo "\$ chronoset -r < share/apfw/chronoset/sample-report.log | tail -4      (estimator replay)"
OUT=${APFW_DEMO_OUT:-$TMP}
"$BIN" -r <"$HERE/examples/sample-report.log" >"$OUT/chronoset-replay.txt" && replay=0 || replay=$?
tail -4 "$OUT/chronoset-replay.txt"
echo "replay exit status $replay ($(wc -l <"$OUT/chronoset-replay.txt") lines)"
[ "$rc" -eq 0 ] && [ "$replay" -eq 0 ]
