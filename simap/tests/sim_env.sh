#!/usr/bin/env bash
# Run under simap-run with models/default.json: the access point as the
# programs see it (interfaces, /sys/class/net, uci, private /tmp).
set -u
fails=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
    fails=$((fails + 1))
  fi
}

# name mac parent("-" = none)
expected="wifi0 0e:03:7f:4a:10:00 -
wifi1 0e:03:7f:4a:20:00 -
wifi2 0e:03:7f:4a:30:00 -
ath0 02:03:7f:4a:10:00 wifi0
ath01 06:13:7f:4a:10:01 wifi0
ath1 02:03:7f:4a:20:00 wifi1
ath11 0a:13:7f:4a:20:01 wifi1
ath2 02:03:7f:4a:30:00 wifi2
eth0 0e:03:7f:4a:00:01 -"

links=$(ip -o link show)
while read -r name mac parent; do
  line=$(grep -E "^[0-9]+: $name: " <<<"$links")
  check "$name listed by ip" 1 "$(grep -c . <<<"$line")"
  check "$name is up" 1 "$(grep -c '[<,]UP[,>]' <<<"$line")"
  check "$name address (ip)" "$mac" "$(sed -n 's/.*link\/ether \([0-9a-f:]*\) .*/\1/p' <<<"$line")"
  check "$name address (sysfs)" "$mac" "$(cat "/sys/class/net/$name/address" 2>&1)"
  if [ "$parent" = - ]; then
    check "$name has no parent file" no "$([ -e "/sys/class/net/$name/parent" ] && echo yes || echo no)"
  else
    check "$name parent file" "$parent"$'\n'x "$(cat "/sys/class/net/$name/parent"; echo x)"
  fi
done <<<"$expected"
check "parent file ends in a line feed" "wifi0" "$(head -c 5 /sys/class/net/ath0/parent)"

want_dirs=$( (echo lo; cut -d' ' -f1 <<<"$expected") | sort | tr '\n' ' ')
check "/sys/class/net entries" "$want_dirs" "$(ls -A /sys/class/net | sort | tr '\n' ' ')"
check "lo in sysfs" "00:00:00:00:00:00" "$(cat /sys/class/net/lo/address)"
check "ifindex matches the kernel" "$(ip -o link show ath1 | cut -d: -f1)" "$(cat /sys/class/net/ath1/ifindex)"

check "uci on PATH is the stand-in" "${PATH%%:*}/uci" "$(command -v uci)"
check "uci show wireless.wifi0" "wireless.wifi0=wifi-device
wireless.wifi0.type='apwifi'
wireless.wifi0.channel='6'
wireless.wifi0.hwmode='11ng'
wireless.wifi0.htmode='HT20'
wireless.wifi0.country='US'
wireless.wifi0.disabled='0'
wireless.wifi0.rfscan_status='1'" "$(uci show wireless.wifi0)"
check "uci show one option" "wireless.wifi2.rfscan_status='0'" "$(uci show wireless.wifi2.rfscan_status)"
check "uci get" "0" "$(uci get wireless.wifi2.rfscan_status)"
check "uci get section type" "wifi-device" "$(uci get wireless.wifi1)"
out=$(uci show wireless.wifi3 2>/tmp/uci.err); rc=$?
check "missing section: exit" 1 "$rc"
check "missing section: stdout" "" "$out"
check "missing section: stderr" "uci: Entry not found" "$(cat /tmp/uci.err)"
uci get wireless.wifi0.nosuch 2>/tmp/uci.err; rc=$?
check "missing option: exit" 1 "$rc"
check "missing option: stderr" "uci: Entry not found" "$(cat /tmp/uci.err)"
check "other config" 1 "$(uci -q show network.lan >/dev/null; echo $?)"
check "uci show wireless lists all radios" 3 "$(uci show wireless | grep -c '=wifi-device$')"

# /proc/net/wireless from the model, through the driver library.
# (Host programs of a cross-build run get no driver library: only check natively.)
[ -n "${SIMAP_EMULATOR-}" ] || check "/proc/net/wireless ath1 line" "  ath1: 0000   52.  -43.  -95.       0      0      0      0      0        0" \
  "$(grep 'ath1:' /proc/net/wireless)"

check "/tmp is a private tmpfs" tmpfs "$(stat -f -c %T /tmp)"
check "SIMAP_MODEL is absolute" / "${SIMAP_MODEL:0:1}"

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed"
  exit 1
fi
echo "all checks passed"
