#!/usr/bin/env bash
# Shows svccore's example daemon at work: starts it in a private network
# namespace, talks to its command shell on 127.0.0.1 with socat (help, the
# dbg menu, the daemon's own command, pointing its remote diagnostic log at
# a receiver on 127.0.0.1, exit) and stops it; then shows what the
# receiver got.
#   svccore/demo.sh BUILD_DIR      (uses $APFW_PREFIX's installed copy if set;
#                                   APFW_DEMO_OUT: where to keep the logs)
set -euo pipefail
BUILD=${1:?usage: svccore/demo.sh BUILD_DIR}
PORT=9999
if [ -z "${SVCCORE_DEMO_NETNS:-}" ] && unshare -rn true 2>/dev/null; then
  exec unshare -rn env SVCCORE_DEMO_NETNS=1 bash "$0" "$@"
fi
if [ -n "${SVCCORE_DEMO_NETNS:-}" ]; then
  ip link set lo up
else
  # No private namespace here: take a loopback port nobody listens on.
  PORT=19999
  while ss -ltnH | awk '{print $4}' | grep -q ":$PORT\$"; do PORT=$((PORT + 1)); done
fi
export CSH_PORT=$PORT

DAEMON=$BUILD/svccore/examples/svccore-example
if [ -n "${APFW_PREFIX:-}" ] && [ -x "$APFW_PREFIX/share/apfw/svccore/example/svccore-example" ]; then
  DAEMON=$APFW_PREFIX/share/apfw/svccore/example/svccore-example
fi
DIAG_PORT=5555
if [ -z "${SVCCORE_DEMO_NETNS:-}" ]; then
  DIAG_PORT=$((PORT + 1))
fi
OUT=${APFW_DEMO_OUT:-}
TMP=$(mktemp -d)
LOG=${OUT:+$OUT/svccore-example.log}
LOG=${LOG:-$TMP/example.log}
DIAG_LOG=${OUT:+$OUT/svccore-diag-received.log}
DIAG_LOG=${DIAG_LOG:-$TMP/diag.log}
: >"$DIAG_LOG"
trap 'kill $PID $RECV 2>/dev/null || true; rm -rf "$TMP"' EXIT

# The diagnostic receiver: every datagram to 127.0.0.1:$DIAG_PORT, appended.
socat -u UDP-RECV:$DIAG_PORT,bind=127.0.0.1 OPEN:"$DIAG_LOG",append &
RECV=$!

echo "== starting $DAEMON (tick every 500 ms, shell on 127.0.0.1:$PORT)"
DBG_LEVELS=csh=info "$DAEMON" 500 2>"$LOG" &
PID=$!
for _ in $(seq 50); do
  ss -ltnH | grep -q "127.0.0.1:$PORT" && break
  sleep 0.1
done
ss -ltnH | awk -v p=":$PORT" 'index($4, p) && substr($4, length($4) - length(p) + 1) == p {print "listening on " $4}'

CMDS=("h" "dbg" "s" "q" "demo" "evloop s"
  "diag DiagServerIP 127.0.0.1" "diag DiagServerPort $DIAG_PORT" "diag DiagEnable 1"
  "dbg level example info" "(wait)" "demo" "diag DiagEnable 0" "exit 0")
echo "== typing: ${CMDS[*]/%/ ;}" | sed 's/ (wait) ;//' 
echo "== session transcript (prompts are \"@ \" and \"@dbg \"):"
{
  sleep 1.2  # a couple of ticks to show in `demo`
  for c in "${CMDS[@]}"; do
    if [ "$c" = "(wait)" ]; then
      sleep 1.2  # a couple of ticks logged while the remote log is on
      continue
    fi
    printf '%s\n' "$c"
    sleep 0.2
  done
} | timeout 20 socat -t 5 - TCP:127.0.0.1:$PORT || true
echo
set +e
wait "$PID"
rc=$?
set -e
echo "== daemon ended with status $rc; its log:"
cat "$LOG"
sleep 0.2
kill "$RECV" 2>/dev/null || true
echo
echo "== the diagnostic receiver on 127.0.0.1:$DIAG_PORT got (one datagram per log line or output):"
if [ -s "$DIAG_LOG" ]; then
  cat "$DIAG_LOG"
else
  echo "(nothing)"
  exit 1
fi
[ "$rc" -eq 0 ]
