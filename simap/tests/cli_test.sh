#!/usr/bin/env bash
# simap-run as a command: refused models, exit status, /tmp handling, the
# host left alone, a UCI-format config file, and running as an ordinary user.
#   cli_test.sh SIMAP_RUN MODELS_DIR DEFAULT_MODEL SCAN_DECODER
set -u
run=$1
models=$2
default=$3
scan=$4
# Without user namespaces simap-run can only refuse: skipped, with the reason.
. "$(dirname "$0")/../../tests/support/userns.sh"
apfw_userns_check cli_test.sh || exit 77
fails=0
check() {
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
    fails=$((fails + 1))
  fi
}
work=$(mktemp -d /tmp/simap-cli.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Refused models: exit 2, the field named, CMD not run.
printf '{"radios": [{"name": "wifi0", "mac": "0e:03:7f:00:00:01"}], "vaps": [{"name": "ath0", "radio": "wifi0"}]}' >"$work/bad.json"
err=$("$run" "$work/bad.json" -- touch "$work/ran" 2>&1 >/dev/null); rc=$?
check "bad model: exit status" 2 "$rc"
check "bad model: message" "simap: $work/bad.json: \$.vaps[0].mac: missing" "$err"
check "bad model: command not run" no "$([ -e "$work/ran" ] && echo yes || echo no)"
err=$("$run" "$work/none.json" -- true 2>&1); rc=$?
check "missing model: exit status" 2 "$rc"
check "usage error" 125 "$("$run" "$default" true >/dev/null 2>&1; echo $?)"

# CMD's exit status comes back.
"$run" "$default" -- sh -c 'exit 7'; check "exit status" 7 "$?"

# /tmp is private; what CMD needs below /tmp stays reachable (model and
# working directory below /tmp, an argument path below /tmp).
cp "$default" "$work/model.json"
echo hello >"$work/arg.txt"
touch /tmp/simap-host-marker.$$
out=$(cd "$work" && "$run" model.json -- sh -c 'cat "$1"; [ -e /tmp/simap-host-marker.'$$' ] && echo leaked; echo inside >/tmp/simap-inside.'$$'; pwd' sh "$work/arg.txt" 2>&1)
check "/tmp paths kept, host /tmp hidden" "hello
$work" "$out"
check "inside /tmp not on the host" no "$([ -e /tmp/simap-inside.$$ ] && echo yes || echo no)"
rm -f /tmp/simap-host-marker.$$

# A built program on PATH by its name, from a shell as popen starts it.
out=$("$run" --bin "$scan" "$default" -- sh -c 'simap-scan ath2 | head -n1')
check "--bin program on PATH" "ath2: 188 reply bytes" "$out"
out=$(SIMAP_BIN="$scan" "$run" "$default" -- sh -c 'command -v simap-scan')
check "SIMAP_BIN" /tmp/.simap/bin/simap-scan "$out"
check "--bin of a missing program" 125 "$("$run" --bin /nonexistent/prog "$default" -- true 2>/dev/null; echo $?)"

# Nothing of the access point on the host.
check "host has no wifi0" no "$(ip link show wifi0 >/dev/null 2>&1 && echo yes || echo no)"

# UCI-format configuration file named by the model.
out=$("$run" "$models/uci_file.json" -- sh -c 'uci show wireless.wifi0; uci show wireless.wifi1; uci get wireless.wifi0.basic_rate')
check "uci from a config file" "wireless.wifi0=wifi-device
wireless.wifi0.type='apwifi'
wireless.wifi0.disabled='0'
wireless.wifi0.rfscan_status='1'
wireless.wifi0.basic_rate='6000' '12000'
wireless.wifi1=wifi-device
wireless.wifi1.disabled='1'
wireless.wifi1.rfscan_status='1'
wireless.wifi1.comment='it'\\''s off'
6000 12000" "$out"

# An ordinary user gets the same (unprivileged user namespaces).
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  if setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$run" &&
     setpriv --reuid=65534 --regid=65534 --clear-groups test -r "$default"; then
    out=$(cd / && setpriv --reuid=65534 --regid=65534 --clear-groups "$run" "$default" -- \
      sh -c 'cat /sys/class/net/ath0/address /sys/class/net/ath0/parent; uci get wireless.wifi0.disabled' 2>&1)
    check "as nobody" "02:03:7f:4a:10:00
wifi0
0" "$out"
  else
    echo "note: build tree not readable by nobody, unprivileged run not checked"
  fi
fi

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed"
  exit 1
fi
echo "all checks passed"
