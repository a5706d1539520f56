#!/usr/bin/env bash
# Demonstration: boots Debian's x86_64 kernel under qemu with vemo_cp, a test
# module playing the Wi-Fi driver and a program driving /dev/vemo_cp, and shows
# the module loading, deciding frames and unloading.
# Usage: vemo_cp/demo.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: demo.sh BUILD_DIR}
work=$build/vemo_cp/tests/vm/work
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "== booting a real kernel with vemo_cp under qemu-system-x86_64 (first run downloads the kernel)"
if ! bash "$here/tests/vm/run_vm_tests.sh" x86_64 "$work" >"$log" 2>&1; then
  tail -20 "$log"
  exit 1
fi
echo "== load, device and exports"
grep -a -m 12 '^PASS: ' "$log"
echo "== a few frame decisions of the driver's hooks"
grep -a -E 'PASS: (rx|tx): ' "$log" | grep -a -E 'ARP|DNS query|redirect.*exact bytes|portal answer' | head -6
echo "== concurrent load"
grep -a -E '^ *storm:' "$log" | sed 's/^ *//'
echo "== kernel log lines of refused requests"
grep -a -m 3 'ioctl request has' "$log"
echo "== unload"
grep -a -E 'PASS: (rmmod|device node removed|class removed|device number)' "$log" | head -5
echo "== $(tail -1 "$log")"
