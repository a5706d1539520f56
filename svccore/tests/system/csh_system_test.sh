#!/usr/bin/env bash
# System tests of the command shells: the example daemon against a real
# client (socat), each case in a network namespace of its own so that ports
# are private to it.
#   csh_system.sh CASE DAEMON-COMMAND...
set -u
if [ -z "${CSH_TEST_NETNS:-}" ]; then
  exec sh "$(dirname "$0")/csh_netns.sh" env CSH_TEST_NETNS=1 bash "$0" "$@"
fi

CASE=$1
shift
DAEMON=("$@")
WORK=$(mktemp -d)
PIDS=()
DPID=
cleanup() {
  for p in "${PIDS[@]}" $DPID; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($CASE): $*"
  if [ -f "$WORK/daemon.log" ]; then
    echo "--- daemon log"
    tail -n 30 "$WORK/daemon.log"
  fi
  exit 1
}

# start_daemon [VAR=value ...]: the example daemon with a 200 ms tick.
start_daemon() {
  env "$@" "${DAEMON[@]}" 200 >"$WORK/daemon.out" 2>"$WORK/daemon.log" &
  DPID=$!
}

listening() { ss -ltnH | awk '{print $4}' | grep -qx "127.0.0.1:$1"; }

wait_listen() {  # port [seconds]
  local i
  for ((i = 0; i < ${2:-20} * 10; i++)); do
    listening "$1" && return 0
    kill -0 "$DPID" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

wait_log() {  # text [seconds]
  local i
  for ((i = 0; i < ${2:-20} * 10; i++)); do
    grep -qF -- "$1" "$WORK/daemon.log" && return 0
    sleep 0.1
  done
  return 1
}

# session PORT: stdin to the shell, its replies to stdout.
session() { timeout 20 socat -t 10 - "TCP:127.0.0.1:$1"; }

BANNER="Use \`h' and \`help' for help messages
Use \`dbg here' to see log messages; other dbg cmds for log level
@ "

case $CASE in
banner)
  start_daemon
  wait_listen 9999 || fail "no listener on 127.0.0.1:9999"
  got=$(printf 'q\n' | session 9999; echo x)
  [ "${got%x}" = "$BANNER" ] || fail "banner bytes: $(printf '%s' "${got%x}" | od -c | head)"
  wait_log "cmd quit" || fail "no 'cmd quit'"
  ;;
help)
  start_daemon
  wait_listen 9999 || fail "no listener"
  got=$(printf 'h\nhelp q\nhelp nosuch\nq\n' | session 9999; echo x)
  want="${BANNER}h [cmd] -- short help (first line of each help message).
help [cmd] -- long help.
q -- quit interactive menu
exit [<status>] -- terminate server
dbg -- debug printing control menu
evloop -- Event loop menu
demo [reset] -- show the example timer's figures
diag <command> -- run a remote diagnostic command
@ ------ Help for q -----
q -- quit interactive menu
Returns to previous interactive menu or may exit shell
------------------------
@ No command: nosuch
@ "
  [ "${got%x}" = "$want" ] || fail "help output differs: $(diff <(printf '%s' "$want") <(printf '%s' "${got%x}"))"
  ;;
dbgmenu)
  start_daemon
  wait_listen 9999 || fail "no listener"
  # Enter dbg, run s there, leave it; s is then unknown at the top level.
  out=$(printf 'dbg\ns\nq\ns\nevloop s\n' | session 9999)
  printf '%s' "$out" | grep -qF "@ @dbg Default debug level for new modules is 0 ERR" ||
    fail "no status inside dbg: $out"
  printf '%s' "$out" | grep -qF "@dbg @ (Sub)command not found: s" || fail "q did not leave dbg: $out"
  printf '%s' "$out" | grep -qE "^    example-tick \[.*\] 0\.[0-9]{6}$" || fail "no tick timeout listed: $out"
  printf '%s' "$out" | grep -qE "^    csh-listen .* fd=[0-9]+ READ$" || fail "no listener listed: $out"
  wait_log "shell read eof" || fail "end of input did not end the session"
  ;;
toomany)
  start_daemon
  wait_listen 9999 || fail "no listener"
  for i in 1 2 3 4 5; do
    # Receive-only clients: they hold their session until killed.
    socat -u TCP:127.0.0.1:9999 "CREATE:$WORK/s$i.out" &
    PIDS+=($!)
  done
  for i in 1 2 3 4 5; do
    for ((t = 0; t < 100; t++)); do grep -q "^@ " "$WORK/s$i.out" 2>/dev/null && break; sleep 0.1; done
    grep -q "^@ " "$WORK/s$i.out" || fail "session $i got no prompt"
  done
  got=$(printf 'h\n' | session 9999 | od -An -c | tr -s ' ')
  want=$(printf 'TOO MANY SHELLS\n' | od -An -c | tr -s ' ')
  [ "$got" = "$want" ] || fail "sixth session got: $got"
  wait_log "csh:too many shells already!" || fail "no refusal logged"
  ;;
disabled)
  for setting in CSH_PORT=0 CSH_PORT=70000 CSH_PORT=abc CSH_MAX_SHELLS=0; do
    var=${setting%%=*}
    val=${setting#*=}
    start_daemon DBG_LEVELS=csh=info "$setting"
    wait_log "Command shells disabled due to value \`$val' for env. var. $var" ||
      fail "$setting: no 'disabled' message"
    sleep 0.3
    [ -z "$(ss -ltnH)" ] || fail "$setting: something listens: $(ss -ltnH)"
    kill "$DPID"; wait "$DPID" 2>/dev/null; DPID=
  done
  ;;
portretry)
  socat TCP-LISTEN:9999,bind=127.0.0.1,reuseaddr,fork /dev/null &
  PIDS+=($!)
  wait_listen_blocker() { for ((t = 0; t < 50; t++)); do listening 9999 && return 0; sleep 0.1; done; return 1; }
  wait_listen_blocker || fail "blocker did not start"
  start_daemon DBG_LEVELS=csh=info CSH_PORT=9999
  wait_log "Server init failure: will try port 9999 later" || fail "no retry announced"
  sleep 2.5
  n=$(grep -c "Server init failure: will try port 9999 later" "$WORK/daemon.log")
  [ "$n" -ge 2 ] || fail "no retry after 2 s ($n failures)"
  kill "${PIDS[0]}"; wait "${PIDS[0]}" 2>/dev/null
  wait_listen 9999 5 || fail "did not take the port once free"
  wait_log "READY, USING PORT 9999" || fail "no READY line"
  got=$(printf 'q\n' | session 9999; echo x)
  [ "${got%x}" = "$BANNER" ] || fail "no shell after the retry"
  ;;
findport)
  socat TCP-LISTEN:9999,bind=127.0.0.1,reuseaddr,fork /dev/null &
  PIDS+=($!)
  for ((t = 0; t < 50; t++)); do listening 9999 && break; sleep 0.1; done
  start_daemon DBG_LEVELS=csh=info CSH_FIND_PORT=1
  wait_log "Server init failure: will try port 10000 later" || fail "next port not announced"
  sleep 3
  listening 10000 && fail "tried the next port too early"
  wait_listen 10000 15 || fail "never listened on 10000"
  wait_log "READY, USING PORT 10000" || fail "no READY line"
  ;;
lastport)
  for fp in 0 1; do
    socat TCP-LISTEN:65535,bind=127.0.0.1,reuseaddr,fork /dev/null &
    blocker=$!
    for ((t = 0; t < 50; t++)); do listening 65535 && break; sleep 0.1; done
    start_daemon CSH_PORT=65535 CSH_FIND_PORT=$fp
    wait_log "Server init failure: too many retries" || fail "find-port $fp: no give-up"
    sleep 2.5
    n=$(grep -c "Server init failure" "$WORK/daemon.log")
    [ "$n" -eq 1 ] || fail "find-port $fp: retried ($n failures)"
    kill "$DPID" "$blocker"; wait "$DPID" "$blocker" 2>/dev/null; DPID=
  done
  ;;
exit)
  start_daemon
  wait_listen 9999 || fail "no listener"
  out=$(printf 'exit 3\n' | session 9999)
  printf '%s' "$out" | grep -qxF "@ Exit server!" || fail "no 'Exit server!': $out"
  wait "$DPID"
  rc=$?
  DPID=
  [ "$rc" -eq 3 ] || fail "exit status $rc"
  ;;
dbghere)
  start_daemon DBG_LEVELS=cmd=info
  wait_listen 9999 || fail "no listener"
  out=$({ printf 'dbg here\ndbg level example info\n'; sleep 1.5; printf 'dbg here -off\n'; sleep 0.5; printf 'q\n'; } | session 9999)
  printf '%s' "$out" | grep -qE "cmd +info : Forking debug messages to shell" ||
    fail "fork not announced: $out"
  ticks=$(printf '%s' "$out" | grep -cE "svcex example +info : tick [0-9]+$")
  [ "$ticks" -ge 3 ] || fail "only $ticks tick lines reached the session: $out"
  # The fork ends with the session; the daemon keeps running and logging.
  sleep 0.5
  kill -0 "$DPID" || fail "daemon died after the session"
  out2=$(printf 'demo\nq\n' | session 9999)
  printf '%s' "$out2" | grep -q "ticks [0-9]* period 200 ms" || fail "no demo output: $out2"
  printf '%s' "$out2" | grep -qE "example +info : tick" && fail "log lines in a new session: $out2"
  ;;
bindaddr)
  ip addr add 10.77.0.1/32 dev lo || fail "cannot add address"
  start_daemon
  wait_listen 9999 || fail "no listener"
  [ "$(ss -ltnH | awk '{print $4}')" = "127.0.0.1:9999" ] || fail "listeners: $(ss -ltnH)"
  timeout 5 socat -u /dev/null TCP:10.77.0.1:9999 2>/dev/null && fail "reachable on 10.77.0.1"
  got=$(printf 'q\n' | session 9999; echo x)
  [ "${got%x}" = "$BANNER" ] || fail "no shell on 127.0.0.1"
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "PASS ($CASE)"
