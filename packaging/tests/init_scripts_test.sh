#!/bin/sh
# The procd init scripts run off the device: each uci setting of the table
# below leads to the daemon's command line (and, for airprobed, the
# configuration file it is given), and settings that are not usable are
# left out with a log line instead of reaching the daemon.
# With the daemon given, it reads the written configuration back.
#   init_scripts_test.sh PACKAGING_DIR WORK_DIR [AIRPROBED]
set -u
pkgdir=$1
work=$2
daemon=${3-}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
fails=0

# run_init SCRIPT CONFIG_NAME UCI_TEXT: runs start_service; the procd
# parameters land in $work/procd, log lines in $work/log, the written
# airprobed configuration in $work/airprobed.conf.
run_init() {
	rm -rf "$work/uci" "$work/procd" "$work/log" "$work/airprobed.conf"
	mkdir -p "$work/uci"
	[ -n "$3" ] && printf '%s\n' "$3" >"$work/uci/$2"
	: >"$work/procd"
	: >"$work/log"
	UCI_DIR=$work/uci PROCD_OUT=$work/procd LOG_OUT=$work/log sh -c '
		. "$1"
		. "$2"
		RUN_CONF=$3
		start_service' sh "$here/procd_standin.sh" "$1" "$work/airprobed.conf"
	echo "status $?" >>"$work/procd"
}

expect() { # NAME FILE EXPECTED
	actual=$(cat "$2")
	if [ "$actual" != "$3" ]; then
		printf 'FAIL %s\n--- expected\n%s\n--- actual\n%s\n' "$1" "$3" "$actual"
		fails=$((fails + 1))
	else
		echo "ok   $1"
	fi
}

ap=$pkgdir/airprobed/files/airprobed.init
cs=$pkgdir/chronoset/files/chronoset.init

run_init "$ap" airprobed "$(cat "$pkgdir/airprobed/files/airprobed.config")"
expect "airprobed: shipped settings give the daemon a written configuration" "$work/procd" \
"instance
command /usr/sbin/airprobed
command+ $work/airprobed.conf
respawn 
stderr 1
file /etc/config/airprobed /etc/airprobed.conf
end
status 0"
expect "airprobed: the written configuration holds the shipped values" "$work/airprobed.conf" \
"# written by /etc/init.d/airprobed from /etc/config/airprobed
list_path /tmp/neighbor_ap_list
scan_interval 300
keep_data_time 300
monitor_interval 30"

if [ -n "$daemon" ]; then
	# The daemon's configuration echo (mask 8) shows what it took in; it
	# waits 300 s for its first cycle, so it is stopped after a moment.
	timeout -s TERM 1 "$daemon" -d 8 "$work/airprobed.conf" 2>"$work/echo" >/dev/null
	grep -v -e '^set_debug_level' -e 'item:' "$work/echo" | sed 's/([0-9]*)//' >"$work/echo.values"
	expect "airprobed: the daemon reads the written configuration" "$work/echo.values" \
"read_conf_file: list_path:	/tmp/neighbor_ap_list

read_conf_file: scan_interval:	300

read_conf_file: keep_data_time:	300

read_conf_file: monitor_interval:	30"
fi

run_init "$ap" airprobed "config airprobed 'main'
	option debug '0x0A'
	option scan_interval '120'"
expect "airprobed: a debug mask becomes -d, unset keys are left to the daemon" "$work/procd" \
"instance
command /usr/sbin/airprobed
command+ -d 0x0A
command+ $work/airprobed.conf
respawn 
stderr 1
file /etc/config/airprobed /etc/airprobed.conf
end
status 0"
expect "airprobed: only the given key is written" "$work/airprobed.conf" \
"# written by /etc/init.d/airprobed from /etc/config/airprobed
scan_interval 120"

run_init "$ap" airprobed "config airprobed 'main'
	option list_path '/tmp/a b'
	option scan_interval '5m'
	option keep_data_time '-1'
	option monitor_interval '60'"
expect "airprobed: unusable values stay out of the configuration" "$work/airprobed.conf" \
"# written by /etc/init.d/airprobed from /etc/config/airprobed
monitor_interval 60"
expect "airprobed: each dropped value is logged" "$work/log" \
"logger -t airprobed ignoring list_path '/tmp/a b'
logger -t airprobed ignoring scan_interval '5m': not a whole number of seconds
logger -t airprobed ignoring keep_data_time '-1': not a whole number of seconds"

run_init "$ap" airprobed "config airprobed 'main'
	option enabled '0'"
expect "airprobed: disabled means no instance" "$work/procd" "status 0"

run_init "$ap" airprobed ""
expect "airprobed: without its uci section the daemon reads /etc/airprobed.conf" "$work/procd" \
"instance
command /usr/sbin/airprobed
command+ /etc/airprobed.conf
respawn 
stderr 1
file /etc/config/airprobed /etc/airprobed.conf
end
status 0"

run_init "$cs" chronoset "$(cat "$pkgdir/chronoset/files/chronoset.config")"
expect "chronoset: shipped settings: set the clock, then steer it, respawned" "$work/procd" \
"instance
command /usr/sbin/chronoset -h pool.ntp.org
command+ -i 600
command+ -I 15
command+ -g 0
command+ -s
command+ -l
respawn 
stdout 1
stderr 1
end
status 0"

run_init "$cs" chronoset "config chronoset 'main'
	option server '192.0.2.1'
	option live '0'
	option interval 'often'"
expect "chronoset: a one-shot run is not respawned; a bad interval is dropped" "$work/procd" \
"instance
command /usr/sbin/chronoset -h 192.0.2.1
command+ -s
stdout 1
stderr 1
end
status 0"
expect "chronoset: the dropped interval is logged" "$work/log" \
"logger -t chronoset ignoring -i 'often': not a whole number"

for server in '' '-d' 'host name' 'a;b'; do
	run_init "$cs" chronoset "config chronoset 'main'
	option server '$server'"
	expect "chronoset: server '$server' is refused, nothing started" "$work/procd" "status 1"
done

echo "$fails failure(s)"
[ "$fails" -eq 0 ]
