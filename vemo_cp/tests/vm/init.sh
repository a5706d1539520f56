#!/bin/busybox sh
# init of the system-test VM: loads vemo_cp and the fake Wi-Fi driver, runs
# the tests, unloads both and powers off. Every check prints "PASS: ..." or
# "FAIL: ..."; the last line before power-off is "N passed, N failed".
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
# The kernel started us with a console that devtmpfs did not have yet.
exec 0</dev/console 1>/dev/console 2>&1
mount -t debugfs debugfs /sys/kernel/debug
# A kernel with kmemleak: no scans of its own while the tests run, and what
# boot left unreferenced is not ours (reported leaks come from the scan at
# the end only).
KMEMLEAK=/sys/kernel/debug/kmemleak
if [ -w "$KMEMLEAK" ]; then
  echo scan=off >"$KMEMLEAK"
  echo scan >"$KMEMLEAK"
  echo clear >"$KMEMLEAK"
fi

pass=0
fail=0
ok() { pass=$((pass + 1)); echo "PASS: $*"; }
bad() { fail=$((fail + 1)); echo "FAIL: $*"; }
check() { # check DESCRIPTION COMMAND...
  d=$1
  shift
  if "$@" >/dev/null 2>&1; then ok "$d"; else bad "$d"; fi
}
# Marks the kernel log's current length; "since" checks read what follows.
mark() { dmesg | wc -l >/tmp/mark; }

echo "vmtest: kernel $(uname -r) on $(uname -m)"

# Modules the stock kernel needs before ours (none on the kernels so far).
for m in $(cat /deps.list 2>/dev/null); do insmod "/$m" || bad "insmod dependency $m"; done

mark
check "insmod vemo_cp" insmod /vemo_cp.ko
check "load banner at level info" sh -c "dmesg -r | grep -qE '^<6>(\[[ 0-9.]*\] )?Captive Portal Core module by Vemo$'"
check "no error logged while loading" sh -c "! dmesg -r | tail -n +$(($(cat /tmp/mark) + 1)) | grep -E '^<[0-3]>' | grep -v 'taints kernel' | grep -v 'module verification failed'"
check "device node /dev/vemo_cp" test -c /dev/vemo_cp
check "class vemo_cp_class" test -d /sys/class/vemo_cp_class/vemo_cp
check "device registered as vemo_cp" grep -qE '^ *[0-9]+ vemo_cp$' /proc/devices

check "licence GPL (kernel not tainted proprietary)" sh -c "! grep -q P /sys/module/vemo_cp/taint"
for hook in vemo_cp_rx_process vemo_cp_tx_process; do
  # EXPORT_SYMBOL, not EXPORT_SYMBOL_GPL: the Wi-Fi driver need not be GPL.
  check "$hook exported to any module" \
    awk -F'\t' -v s=$hook '$2 == s && $4 == "EXPORT_SYMBOL" { f = 1 } END { exit !f }' /vemo_cp.symvers
done

check "insmod vemo_cp_fakedrv" insmod /vemo_cp_fakedrv.ko
check "vemo_cp in use by the driver" sh -c "grep -E '^vemo_cp ' /proc/modules | grep -q vemo_cp_fakedrv"
check "vemo_cp cannot go while the driver uses it" sh -c "! rmmod vemo_cp"

if [ -x /vemo_cp_vmtest ]; then
  /vemo_cp_vmtest >/tmp/vmtest.out 2>&1
  rc=$?
  sed "s/^/  /" /tmp/vmtest.out
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' /tmp/vmtest.out | tail -n 1)
  if [ -n "$line" ]; then
    set -- $line
    pass=$((pass + $1))
    fail=$((fail + $3))
    [ "$rc" -eq 0 ] || [ "$3" -ne 0 ] || bad "vemo_cp_vmtest exit status $rc"
  else
    bad "vemo_cp_vmtest printed no summary (status $rc)"
  fi
fi

# The module is its device's owner: an open device keeps it loaded.
check "rmmod vemo_cp_fakedrv" rmmod vemo_cp_fakedrv
if [ -c /dev/vemo_cp ]; then
  exec 3</dev/vemo_cp
  check "vemo_cp cannot go while its device is open" sh -c "! rmmod vemo_cp"
  exec 3<&-
else
  bad "vemo_cp cannot go while its device is open (no device)"
fi
mark
check "rmmod vemo_cp" rmmod vemo_cp
check "device node removed" test ! -e /dev/vemo_cp
check "class removed" test ! -e /sys/class/vemo_cp_class
check "device number released" sh -c "! grep -qE ' vemo_cp$' /proc/devices"
check "no error logged while unloading" sh -c "! dmesg -r | tail -n +$(($(cat /tmp/mark) + 1)) | grep -qE '^<[0-3]>'"
# Unloading undid everything: a second load makes the same device again.
check "insmod vemo_cp a second time" insmod /vemo_cp.ko
check "device node back" test -c /dev/vemo_cp
check "rmmod vemo_cp a second time" rmmod vemo_cp
check "device node removed again" test ! -e /dev/vemo_cp

# Objects of the modules still allocated and referenced by nobody. kmemleak
# reports only objects older than five seconds, and a copy of a pointer
# left in a stack or register can hide a leak from one scan: two scans.
if [ -w "$KMEMLEAK" ]; then
  sleep 6
  echo scan >"$KMEMLEAK"
  echo scan >"$KMEMLEAK"
  cat "$KMEMLEAK" >/tmp/kmemleak 2>&1 || echo "Cannot read $KMEMLEAK" >>/tmp/kmemleak
fi
# The whole kernel log, for run_vm_tests.sh to look for warnings, oopses,
# lockdep and memory-debugging reports.
dmesg | sed 's/^/klog: /'
[ -f /tmp/kmemleak ] && sed 's/^/klog: kmemleak: /' /tmp/kmemleak
echo "klog: vmtest: kernel log end"

echo "$pass passed, $fail failed"
poweroff -f
