#!/bin/sh
# The init scripts under OpenWrt's real rc.common, functions.sh and
# procd.sh, with libubox's real jshn, the real uci tool, ubusd and procd, in
# private user, mount, PID and network namespaces: a scratch root holds the
# device's /etc, /lib and /sbin, the host's /usr provides the shell and
# tools, busybox its /bin (the scripts' shell, ash). Each service is registered by its init script, read back with
# `ubus call service list` and checked (procd_service_check.py): the
# command line from the uci values, respawn, the configuration trigger,
# the daemon running with that command line, a respawn after it is killed,
# a reload through the trigger after `uci commit`, `stop` ending it, and
# the values the scripts refuse.
#   procd_init_test.sh ARCHIVE SHA256 PACKAGING_DIR PLATFORM_DIR AIRPROBED CHRONOSET WORK
# PLATFORM_DIR is the prefix the platform archives were built into (bin/ubus,
# bin/jshn, bin/uci, sbin/ubusd, sbin/procd, share/libubox/jshn.sh).
# Exit status 0 when all holds, 77 (skip) without user namespaces.
set -u
if [ "${PROCD_TEST_INSIDE-}" != 1 ]; then
	archive=$1 sha=$2 pkg=$3 platform=$4 airprobed=$5 chronoset=$6 work=$7
	here=$(cd "$(dirname "$0")" && pwd)
	. "$here/../../tests/support/userns.sh"
	apfw_userns_check procd_init_test.sh 2>&1 || exit 77
	got=$(sha256sum "$archive" | cut -d' ' -f1)
	[ "$got" = "$sha" ] || { echo "FAIL $archive: SHA-256 $got, expected $sha"; exit 1; }
	for f in sbin/ubusd sbin/procd bin/ubus bin/jshn bin/uci share/libubox/jshn.sh; do
		[ -e "$platform/$f" ] || { echo "FAIL $platform/$f missing (target apfw_services)"; exit 1; }
	done
	rm -rf "$work"
	mkdir -p "$work/skel"
	tar xzf "$archive" -C "$work/skel" || exit 1
	skel=$(echo "$work"/skel/*)
	# Bounded: procd and ubusd end with the PID namespace.
	exec env PROCD_TEST_INSIDE=1 timeout -k 5 240 unshare -r -m -p -f -n \
		sh "$0" "$skel" "$pkg" "$platform" "$airprobed" "$chronoset" "$work" "$here"
fi

skel=$1 pkg=$2 platform=$3 airprobed=$4 chronoset=$5 work=$6 here=$7
R=$work/root
set -e
mount --make-rprivate /
mkdir -p "$R"
# The host's /usr, except sbin (the device's daemons) and share (jshn.sh).
for d in usr/bin usr/lib usr/lib32 usr/lib64 usr/libx32 usr/libexec; do
	[ -d "/$d" ] && [ ! -L "/$d" ] || continue
	mkdir -p "$R/$d"
	mount --bind "/$d" "$R/$d"
done
mkdir -p "$R/usr/sbin" "$R/usr/share/libubox" "$R/sbin" "$R/lib/functions" "$R/lib/config" \
	"$R/etc/init.d" "$R/etc/config" "$R/var/run/ubus" "$R/var/lock" "$R/var/etc" "$R/tmp" \
	"$R/dev" "$R/proc" "$R$platform"
# /bin is busybox, as on the device (the scripts are written for its ash);
# what it lacks comes from the host's /usr/bin.
mkdir -p "$R/bin"
for a in $(busybox --list); do ln -s /usr/bin/busybox "$R/bin/$a"; done
for l in lib32 lib64 libx32; do [ -d "$R/usr/$l" ] && ln -s "usr/$l" "$R/$l"; done
for m in /usr/lib/*-linux-gnu*; do [ -d "$m" ] && ln -s "$m" "$R/lib/${m##*/}"; done
mount --rbind /dev "$R/dev"
mount -t proc proc "$R/proc"
# The platform's programs find their libraries under $platform.
mount --bind "$platform" "$R$platform"
for f in sbin/ubusd sbin/procd bin/ubus bin/jshn bin/uci; do ln -s "$platform/$f" "$R/sbin/"; done
cp "$platform/share/libubox/jshn.sh" "$R/usr/share/libubox/"
# OpenWrt's shell library, unedited.
b=$skel/package/base-files/files
cp "$b/etc/rc.common" "$R/etc/"
cp "$b/lib/functions.sh" "$R/lib/"
cp "$b/lib/functions/service.sh" "$R/lib/functions/"
cp "$skel/package/system/procd/files/procd.sh" "$R/lib/functions/"
cp "$skel/package/system/uci/files/lib/config/uci.sh" "$R/lib/config/"
# The packages' files where the packages put them.
cp "$airprobed" "$chronoset" "$R/usr/sbin/"
cp "$pkg/airprobed/files/airprobed.init" "$R/etc/init.d/airprobed"
cp "$pkg/chronoset/files/chronoset.init" "$R/etc/init.d/chronoset"
chmod 755 "$R/etc/init.d/"*
cp "$pkg/airprobed/files/airprobed.config" "$R/etc/config/airprobed"
cp "$pkg/chronoset/files/chronoset.config" "$R/etc/config/chronoset"
cp "$here/../../airprobed/share/airprobed.conf" "$R/etc/airprobed.conf"
printf "config wifi-device 'wifi0'\n\toption disabled '1'\n" >"$R/etc/config/wireless"
# ubusd names each client's user and group, and drops one it cannot name.
echo 'root:x:0:0:root:/:/bin/sh' >"$R/etc/passwd"
echo 'root:x:0:' >"$R/etc/group"
cp "$here/procd_service_check.py" "$here/procd_services.sh" "$R/"
ip link set lo up
exec chroot "$R" /usr/bin/env -i PATH=/sbin:/bin:/usr/sbin:/usr/bin HOME=/ sh /procd_services.sh
