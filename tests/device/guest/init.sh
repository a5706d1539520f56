#!/bin/busybox sh
# PID 1 of the device image: mounts what the access point's init mounts,
# loads the kernel modules (the image's own drivers first, then every
# /etc/modules.d file in order, as the device's module loader does), starts
# ubusd and procd (procd as the service manager, not as init) and runs the
# scenario. Every line meant for the test starts with "DEVICE ".
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
exec 0</dev/console 1>/dev/console 2>&1
mount -t debugfs debugfs /sys/kernel/debug
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
# A small /tmp, as on the device; /var lives in it.
. /etc/devtest/settings
mount -t tmpfs -o "mode=1777,size=$DEVTEST_TMP_SIZE" tmpfs /tmp
mkdir -p /tmp/run /tmp/lock /tmp/state /tmp/log
hostname ap
echo "DEVICE boot kernel=$(uname -r) machine=$(uname -m) uptime=$(cut -d' ' -f1 /proc/uptime)"

# Drivers of the virtual machine and the kernel pieces the scenario uses,
# in dependency order (absent when built into the kernel).
while read -r m; do
  [ -n "$m" ] || continue
  insmod "/lib/modules/$(uname -r)/stock/$m.ko" || echo "DEVICE error insmod $m"
done </etc/devtest/stock-modules

# The device's module loader: /etc/modules.d/* in name order, one module a
# line, from /lib/modules/RELEASE.
for f in /etc/modules.d/*; do
  [ -f "$f" ] || continue
  while read -r mod args; do
    [ -n "$mod" ] || continue
    if insmod "/lib/modules/$(uname -r)/$mod.ko" $args; then
      echo "DEVICE autoload module=$mod file=${f##*/} ok=1"
    else
      echo "DEVICE autoload module=$mod file=${f##*/} ok=0"
    fi
  done <"$f"
done

ip link set lo up
# The system log (the services' output goes there through procd), kept
# outside /tmp so that a full /tmp loses none of it.
mkdir -p /log
syslogd -n -O /log/messages &
mkdir -p /var/run/ubus
ubusd >/tmp/log/ubusd.log 2>&1 &
for _ in $(seq 100); do [ -S /var/run/ubus/ubus.sock ] && break; usleep 100000; done
# procd hands its environment to the services it starts: the simulated
# Wi-Fi driver for all of them, the accelerated clock for airprobed alone.
(
  . /etc/devtest/service-env
  exec procd -S >/tmp/log/procd.log 2>&1
) &
for _ in $(seq 100); do ubus -t 1 list service >/dev/null 2>&1 && break; usleep 100000; done
echo "DEVICE services ubusd=$(pidof ubusd) procd=$(pidof procd) uptime=$(cut -d' ' -f1 /proc/uptime)"
if ! pidof procd >/dev/null; then
  echo "DEVICE-BEGIN procd-start"
  cat /tmp/log/ubusd.log /tmp/log/procd.log
  echo "DEVICE-END procd-start"
fi

sh /etc/devtest/scenario.sh
echo "DEVICE end"
poweroff -f
