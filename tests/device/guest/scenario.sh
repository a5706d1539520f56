#!/bin/sh
# The device test's scenario, run by the image's init once ubusd and procd
# are up. It only acts and reports: each step prints "DEVICE step NAME ..."
# lines and the raw material (files, command output) between
# "DEVICE-BEGIN NAME" and "DEVICE-END NAME"; the test on the host judges it.
. /etc/devtest/settings
T=/etc/devtest
now() { cut -d' ' -f1 /proc/uptime; }
say() { echo "DEVICE $*"; }
dump() { # NAME FILE|-
  echo "DEVICE-BEGIN $1"
  # awk ends a last line that has no newline, so the end mark stays apart.
  if [ "$2" = - ]; then awk 1; else awk 1 "$2" 2>&1; fi
  echo "DEVICE-END $1"
}
# wait_for SECONDS COMMAND...: polls every 0.2 s until COMMAND succeeds
# (status 0) or SECONDS of uptime have passed (status 1).
wait_for() {
  end=$(($(cut -d. -f1 /proc/uptime) + $1))
  shift
  while :; do
    "$@" >/dev/null 2>&1 && return 0
    [ "$(cut -d. -f1 /proc/uptime)" -lt "$end" ] || return 1
    usleep 200000
  done
}
memory() { # NAME PID: resident and private figures of a process
  say "memory name=$1 pid=$2 $(awk '/^(VmRSS|VmHWM):/ { printf "%s=%s ", $1, $2 }' /proc/$2/status | tr -d :)"
  dump "smaps-$1" /proc/$2/smaps
}

# mklink NAME: a network device that carries only what is sent to it: a
# dummy device, or where the kernel has no dummy driver one end of a veth
# pair (its peer up, ARP off so that nothing but our traffic goes).
mklink() {
  ip link add "$1" type dummy 2>/dev/null && return 0
  ip link add "$1" type veth || return 1
  peer=$(ip -o link show "$1" | sed -n 's/^[0-9]*: [^@]*@\([^:]*\):.*/\1/p')
  ip link set dev "$1" arp off && ip link set dev "$peer" up
}

# ---- 5. vemo_cp: loaded at boot; frames through the test driver ----
# First, while the kernel's lock checker still watches: on 4.19 the
# virtio network driver trips it once its link is up, which ends its
# checking for the rest of the boot.
dump proc-modules /proc/modules
if insmod "/lib/modules/$(uname -r)/stock/vemo_cp_fakedrv.ko"; then
  $T/vemo_cp_vmtest >/tmp/cp.out 2>&1
  say "step portal rc=$?"
  dump portal /tmp/cp.out
  rmmod vemo_cp_fakedrv
else
  say "step portal rc=insmod"
fi

# ---- the network: the guest's link to the time server ----
ip link set eth0 up
ip addr add "$GUEST_IP/24" dev eth0
wait_for 10 ping -c 1 -W 1 "$NTP_SERVER" && say "step link ok=1" || say "step link ok=0"
ip route add default via "$NTP_SERVER" dev eth0

# ---- 3b. svccore's interface helpers against this kernel ----
# probe0: a dummy device that carries only the traffic sent here.
mklink probe0 || say "error cannot create probe0"
v6=/proc/sys/net/ipv6/conf/probe0/disable_ipv6
[ -e "$v6" ] && echo 1 >"$v6"
P=$T/ifprobe
probe() { echo "DEVICE ifprobe $($P "$@" 2>&1)"; }
kview() { dump "kernel-$1" -; }
probe mtu probe0 1400
ip -o link show probe0 | kview mtu
probe up probe0
probe status probe0
ip -o link show probe0 | kview up
probe flags probe0 0x100
cat /sys/class/net/probe0/flags | kview promisc
probe setip probe0 10.232.0.1 255.255.255.0
probe getip probe0
ip -o -4 addr show probe0 | kview addr
probe mac probe0
cat /sys/class/net/probe0/address | kview mac
probe addvlan probe0 7
{ ip -o link show; cat /proc/net/vlan/config; } | kview vlan-added
vlan=$(awk -F'|' '$3 ~ /probe0/ && $2 ~ /7/ { gsub(/ /, "", $1); print $1 }' /proc/net/vlan/config)
probe delvlan "${vlan:-probe0.7}"
{ ip -o link show; cat /proc/net/vlan/config; } | kview vlan-deleted
probe stats probe0
grep 'probe0:' /proc/net/dev | kview dev-before
# Known traffic: five 100-byte pings into the dummy device (it drops them
# after counting).
ping -c 5 -i 0.2 -s 100 -W 1 10.232.0.2 >/dev/null 2>&1
probe stats probe0
grep 'probe0:' /proc/net/dev | kview dev-after
probe down probe0
probe status probe0
probe gateway
ip route | kview route

# ---- the simulated Wi-Fi driver: interfaces, /sys/class/net, radio config ----
simap-tool links "$WT_MODEL" | while read -r name mac mtu; do
  [ -e "/sys/class/net/$name" ] && continue # the real NIC keeps its name
  mklink "$name" && ip link set dev "$name" address "$mac" &&
    ip link set dev "$name" mtu "$mtu" && ip link set dev "$name" up ||
    say "error cannot create $name"
done
mkdir -p "$WT_STATE" "$AP_STATE" /tmp/scratch
mount -t tmpfs -o mode=755 simap-sysnet /sys/class/net
simap-tool setup "$WT_MODEL" /sys/class/net "$WT_STATE" || say "error simap setup"
simap-tool setup "$AP_MODEL" /tmp/scratch "$AP_STATE" || say "error simap setup (scan model)"
rm -rf /tmp/scratch
cp "$AP_STATE/uci/wireless" /etc/config/wireless

# ---- 1. the services, configured through the real uci ----
uci set chronoset.main.server="$NTP_SERVER"
uci set chronoset.main.interval=15
uci set chronoset.main.startup_interval=15
# The clock is set until a reply comes within this many microseconds of
# network delay; only then does the estimator steer the frequency.
uci set chronoset.main.goodness=5000
uci commit chronoset
uci set airprobed.main.debug=0x3
uci set airprobed.main.scan_interval="$AP_SCAN_INTERVAL"
uci set airprobed.main.keep_data_time=2000000000
uci commit airprobed
dump uci-show-airprobed - <<EOF
$(uci show airprobed)
EOF
before=$(date +%s)
say "clock before epoch=$before uptime=$(now)"
# The kernel's frequency starts off by a known amount for the estimator.
adjtimex -f "$START_FREQ" >/dev/null
/etc/init.d/chronoset start
say "step chronoset-start rc=$? uptime=$(now)"
/etc/init.d/airprobed start
say "step airprobed-start rc=$? uptime=$(now)"
wait_for 10 pidof airprobed
wait_for 10 pidof chronoset
ubus call service list >/tmp/service-list.json
dump service-list /tmp/service-list.json
say "pids airprobed=$(pidof airprobed | tr ' ' ,) chronoset=$(pidof chronoset | tr ' ' ,)"
dump airprobed-run-conf /var/etc/airprobed.conf

# ---- 4a. the one-shot set: the clock jumps by about an hour ----
set_at() { [ "$(($(date +%s) - $1))" -gt 1800 ]; }
if wait_for 90 set_at "$before"; then say "step clock-set ok=1 epoch=$(date +%s) uptime=$(now)"; else say "step clock-set ok=0"; fi

# ---- 2. the neighbour list ----
if wait_for 90 test -e /tmp/neighbor_ap_list; then
  say "step list-published ok=1 uptime=$(now)"
else
  say "step list-published ok=0 uptime=$(now)"
fi
dump neighbor-list /tmp/neighbor_ap_list

# ---- 3. wavetally at every level ----
wt() {
  env SIMAP_MODEL="$WT_MODEL" SIMAP_STATE="$WT_STATE" LD_PRELOAD=$SIMAP_PRELOAD wavetally "$@" >/tmp/wt.out 2>&1
  say "wavetally args=$(echo "$*" | tr ' ' _) rc=$?"
  dump "wavetally$(echo "$*" | tr ' ' _)" /tmp/wt.out
}
wt -a -R
wt -r -i wifi0
wt -v -i ath0
wt -s -m "$WT_STATION" -M

# ---- 4b. the clock against the server after the set ----
# A set takes the server's transmit time as the reply arrives; on a loaded
# host the emulated machine can take a reply late, so a clock found more
# than 50 ms off is set once more by a one-shot run and asked again (three
# queries at most). A fault of the set itself is off every time.
try=1
while :; do
  chronoset -h "$NTP_SERVER" -c 1 >/tmp/query.out 2>&1
  rc=$?
  skew=$(awk '/^[0-9]+ [0-9.]+ /{print $5; exit}' /tmp/query.out)
  [ "$rc" = 0 ] && [ -n "$skew" ] || break
  awk -v s="$skew" 'BEGIN{exit !(s < 50000 && s > -50000)}' && break
  [ "$try" -lt 3 ] || break
  say "clock-retry skew=$skew"
  chronoset -h "$NTP_SERVER" -s -c 1 >/tmp/reset.out 2>&1
  try=$((try + 1))
done
say "step clock-query rc=$rc tries=$try"
dump clock-query /tmp/query.out

# ---- 6. the example daemon's command shell on 127.0.0.1 ----
$T/svccore-example 200 >/tmp/log/example.log 2>&1 &
ex=$!
wait_for 20 sh -c "netstat -ltn | grep -q '127.0.0.1:9999'"
{ echo demo; sleep 1; echo q; } | timeout 10 nc 127.0.0.1 9999 >/tmp/shell.out 2>&1
say "step shell rc=$?"
dump shell /tmp/shell.out
kill "$ex" || dump example-log /tmp/log/example.log

# ---- faults: a full /tmp, then a killed daemon ----
ino() { stat -c %i /tmp/neighbor_ap_list 2>/dev/null; }
i0=$(ino)
# The publishing is seen by the file's inode (it is renamed into place).
wait_for 30 sh -c "[ \"\$(stat -c %i /tmp/neighbor_ap_list)\" != $i0 ]"
dd if=/dev/zero of=/tmp/filler bs=4k >/dev/null 2>&1
say "tmpfull df=$(df -k /tmp | awk 'NR == 2 { print $4 }')"
i1=$(ino)
cp /tmp/neighbor_ap_list /etc/devtest-list-before 2>/dev/null
sleep "$AP_CYCLE_REAL"
sleep "$AP_CYCLE_REAL"
i2=$(ino)
cmp -s /tmp/neighbor_ap_list /etc/devtest-list-before && same=1 || same=0
say "step tmp-full before=$i1 after=$i2 same=$same"
rm -f /tmp/filler
if wait_for 30 sh -c "[ \"\$(stat -c %i /tmp/neighbor_ap_list)\" != $i2 ]"; then
  say "step tmp-room ok=1 inode=$(ino)"
else
  say "step tmp-room ok=0"
fi
dump neighbor-list-after /tmp/neighbor_ap_list

old=$(pidof airprobed)
memory airprobed "$old"
memory chronoset "$(pidof chronoset)"
say "module-memory $(awk '$1 == "vemo_cp" { print "size=" $2 }' /proc/modules)"
kill -KILL "$old"
if wait_for 30 sh -c "pidof airprobed >/dev/null && [ \"\$(pidof airprobed)\" != $old ]"; then
  say "step respawn ok=1 old=$old new=$(pidof airprobed)"
else
  say "step respawn ok=0 old=$old"
fi

# ---- 4c. the kernel frequency through adjtimex ----
# The daemon reads it for every report (the last column); -f sets it.
chronoset -h "$NTP_SERVER" -c 1 -f "$SET_FREQ" >/tmp/freq.out 2>&1
say "step frequency rc=$? freq=$(adjtimex | awk '/freq.adjust:/ { print $3 }') start=$START_FREQ"
dump frequency /tmp/freq.out
say "chronoset-estimates $(grep -c computed_freq /log/messages)"

# ---- 2b. the neighbour list from airprobed built against musl ----
# (the platform's C library). The same init script and procd start it in
# place of the first build; its memory is taken after its first list and
# one more cycle.
if [ -n "$MUSL_AIRPROBED" ]; then
  /etc/init.d/airprobed stop
  wait_for 10 sh -c "! pidof airprobed"
  cp "$MUSL_AIRPROBED" /usr/sbin/airprobed
  rm -f /tmp/neighbor_ap_list
  /etc/init.d/airprobed start
  say "step musl-start rc=$? uptime=$(now)"
  wait_for 10 pidof airprobed
  ubus call service list >/tmp/service-list.json
  dump service-list-musl /tmp/service-list.json
  # procd's child, not a uci child of the daemon that has not yet run uci.
  daemon=""
  for p in $(pidof airprobed); do
    [ "$(awk '{ print $4 }' "/proc/$p/stat")" = "$(pidof procd)" ] && daemon=$p
  done
  say "pids-musl airprobed=$daemon"
  if wait_for 90 test -e /tmp/neighbor_ap_list; then
    say "step musl-list-published ok=1 uptime=$(now)"
  else
    say "step musl-list-published ok=0 uptime=$(now)"
  fi
  dump neighbor-list-musl /tmp/neighbor_ap_list
  i0=$(ino)
  if wait_for 30 sh -c "[ \"\$(stat -c %i /tmp/neighbor_ap_list)\" != $i0 ]"; then
    say "step musl-cycle ok=1 uptime=$(now)"
  else
    say "step musl-cycle ok=0"
  fi
  memory airprobed-musl "$daemon"
fi

# ---- 7. stop, unload, the kernel log ----
/etc/init.d/airprobed stop
/etc/init.d/chronoset stop
wait_for 10 sh -c "! pidof airprobed && ! pidof chronoset"
say "step stop airprobed=$(pidof airprobed) chronoset=$(pidof chronoset)"
rmmod vemo_cp
say "step rmmod rc=$? left=$(grep -c '^vemo_cp ' /proc/modules)"
dump procd-log /tmp/log/procd.log
dump syslog /log/messages
dmesg >/tmp/dmesg.txt
dump dmesg /tmp/dmesg.txt
