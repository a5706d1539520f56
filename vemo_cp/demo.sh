#!/usr/bin/env bash
# Demonstration: boots Debian's x86_64 kernel under qemu with vemo_cp, a test
# module playing the Wi-Fi driver and a program driving /dev/vemo_cp, and shows
# the module loading, deciding frames and unloading.
# Usage: vemo_cp/demo.sh BUILD_DIR   (APFW_DEMO_OUT: where to keep the VM's log)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: demo.sh BUILD_DIR}
work=$build/vemo_cp/tests/vm/work
if [ -n "${APFW_DEMO_OUT:-}" ]; then
  log=$APFW_DEMO_OUT/vemo_cp-vm.log
else
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
fi
echo "== booting a real kernel with vemo_cp under qemu-system-x86_64 (first run downloads the kernel)"
if ! bash "$here/tests/vm/run_vm_tests.sh" x86_64 "$work" >"$log" 2>&1; then
  tail -20 "$log"
  exit 1
fi
echo "== load, device and exports"
grep -a -m 12 '^PASS: ' "$log"
echo "== a station before login: what passes, what is redirected to the portal"
grep -a -E 'PASS: (rx|tx): ' "$log" | grep -a -E 'ARP of an unauthorised|DNS query|redirected to the portal: (passes|exact)|portal answer rewritten to come from 203' | head -6
echo "== the portal daemon authorises stations (STA_AUTH): their traffic passes untouched"
grep -a -E 'PASS: (STA_AUTH of a station not seen yet|rx: authorised station|tx: frame to the authorised|STA_DEAUTH$|rx: de-authorised)' "$log" | head -6
echo "== concurrent load"
grep -a -E '^ *storm:' "$log" | sed 's/^ *//'
echo "== kernel log lines of refused requests"
grep -a -m 3 'ioctl request has' "$log"
echo "== unload"
grep -a -E 'PASS: (rmmod|device node removed|class removed|device number)' "$log" | head -5
# The summary and the verdict on the kernel log (warnings, oopses, BUGs).
grep -a -E '^x86_64: ' "$log" | sed 's/^/== /'
