#!/bin/sh
# Inside the scratch root of procd_init_test.sh: starts ubusd and procd,
# then runs each init script and checks what procd made of it.
set -u
fails=0
WAIT_TENTHS=200 # 20 s for anything to settle (procd respawns after 5 s)

ubusd >/tmp/ubusd.log 2>&1 &
n=0
until [ -S /var/run/ubus/ubus.sock ]; do
	n=$((n + 1))
	[ $n -le $WAIT_TENTHS ] || { echo "FAIL ubusd did not start"; cat /tmp/ubusd.log; exit 1; }
	sleep 0.1
done
procd -S >/tmp/procd.log 2>&1 &
n=0
until ubus -t 1 list service >/dev/null 2>&1; do
	n=$((n + 1))
	[ $n -le $WAIT_TENTHS ] || { echo "FAIL procd did not register"; cat /tmp/procd.log; exit 1; }
	sleep 0.1
done
echo "ok   ubusd and procd up"

# check NAME WHAT ARGS...: the service list against procd_service_check.py;
# the pid on success in $pid.
check() {
	local name=$1 out
	shift
	out=$(ubus call service list "{\"name\":\"$name\",\"verbose\":true}" |
		python3 /procd_service_check.py "$name" "$@")
	local rc=$?
	printf '%s\n' "$out" | grep -v '^[0-9]*$'
	pid=$(printf '%s\n' "$out" | tail -n1 | grep -x '[0-9][0-9]*' || echo 0)
	[ $rc -eq 0 ] || fails=$((fails + 1))
	return $rc
}
# until_ok NAME WHAT ARGS...: check, tried again for up to 20 s (procd
# restarts and reloads take their delays).
until_ok() {
	local n=0
	while ! ubus call service list "{\"name\":\"$1\",\"verbose\":true}" |
		python3 /procd_service_check.py "$@" >/dev/null 2>&1; do
		n=$((n + 1))
		[ $n -le $WAIT_TENTHS ] || break
		sleep 0.1
	done
	check "$@"
}
gone() { # PID WHAT: the process ends within 20 s
	local n=0
	while [ -d "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; do
		n=$((n + 1))
		[ $n -le $WAIT_TENTHS ] || { echo "FAIL $2: pid $1 still running"; fails=$((fails + 1)); return 1; }
		sleep 0.1
	done
	echo "ok   $2: pid $1 ended"
}
expect() { # WHAT EXPECTED ACTUAL
	if [ "$2" = "$3" ]; then
		echo "ok   $1"
	else
		printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
		fails=$((fails + 1))
	fi
}

## airprobed
/etc/init.d/airprobed start
check airprobed "airprobed: shipped settings" --respawn --trigger airprobed \
	--command /usr/sbin/airprobed /var/etc/airprobed.conf
expect "airprobed: configuration written from uci" \
	"list_path /tmp/neighbor_ap_list|scan_interval 300|keep_data_time 300|monitor_interval 30" \
	"$(grep -v '^#' /var/etc/airprobed.conf | paste -sd'|')"
p1=$pid
[ "$p1" -gt 1 ] && kill -9 "$p1"
until_ok airprobed "airprobed: respawned after being killed" --respawn --not-pid "$p1" \
	--command /usr/sbin/airprobed /var/etc/airprobed.conf
# The trigger: uci commit, then the event the device's uci sends; procd
# reloads the service with the new values. Unsafe values are left out.
uci set airprobed.main.debug=0x2
uci set airprobed.main.scan_interval='60; reboot'
uci set airprobed.main.list_path='/tmp/a list'
uci set airprobed.main.keep_data_time=120
uci commit airprobed
p1=$pid
ubus call service event '{"type":"config.change","data":{"package":"airprobed"}}'
until_ok airprobed "airprobed: reloaded by the config.change trigger" --not-pid "$p1" \
	--respawn --command /usr/sbin/airprobed -d 0x2 /var/etc/airprobed.conf
expect "airprobed: unsafe scan_interval and list_path left out" \
	"keep_data_time 120|monitor_interval 30" "$(grep -v '^#' /var/etc/airprobed.conf | paste -sd'|')"
# More values the script refuses, each on a restart.
for lp in 'tmp/relative' "/tmp/$(printf 'tab\tin')" '/tmp/$(reboot)x y'; do
	uci set airprobed.main.list_path="$lp"
	uci commit airprobed
	/etc/init.d/airprobed restart
	expect "airprobed: list_path '$lp' left out" "" "$(grep '^list_path' /var/etc/airprobed.conf)"
done
p1=$pid
/etc/init.d/airprobed stop
check airprobed "airprobed: stop" --absent
gone "$p1" "airprobed: stop"
uci set airprobed.main.enabled=0
uci commit airprobed
/etc/init.d/airprobed start
check airprobed "airprobed: enabled 0 starts nothing" --absent

## chronoset
uci set chronoset.main.server=127.0.0.1
uci commit chronoset
/etc/init.d/chronoset start
check chronoset "chronoset: live" --respawn --trigger chronoset \
	--command /usr/sbin/chronoset -h 127.0.0.1 -i 600 -I 15 -g 0 -s -l
p1=$pid
/etc/init.d/chronoset stop
check chronoset "chronoset: stop" --absent
gone "$p1" "chronoset: stop"
uci set chronoset.main.live=0
uci set chronoset.main.interval=1x
uci commit chronoset
/etc/init.d/chronoset start
check chronoset "chronoset: not live, unusable interval left out" --no-respawn \
	--command /usr/sbin/chronoset -h 127.0.0.1 -I 15 -g 0 -s
/etc/init.d/chronoset stop
for server in -x 'a b' '' 'host;reboot'; do
	uci set chronoset.main.server="$server"
	uci commit chronoset
	/etc/init.d/chronoset start >/dev/null 2>&1
	check chronoset "chronoset: server '$server' refused" --absent
done

[ "$fails" -eq 0 ] || { echo "$fails check(s) failed; procd said:"; tail -n 20 /tmp/procd.log; exit 1; }
echo "all init-script checks passed"
