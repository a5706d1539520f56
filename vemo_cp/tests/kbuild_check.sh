#!/bin/sh
# Builds the module against a kernel build tree, warnings as errors, in a
# scratch copy of the source.
# Usage: kbuild_check.sh <vemo_cp dir> <kdir> <scratch> [make argument...]
# (the make arguments of a cross-built kernel: ARCH=, CROSS_COMPILE=, CC=)
set -eu
src=$1 kdir=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work"
cp -r "$src/src" "$work/src"
cp "$src/vemo_cp.h" "$work/vemo_cp.h"
log="$work/build.log"
if ! make -C "$kdir" M="$work/src" KCFLAGS=-Werror "$@" modules >"$log" 2>&1; then
  cat "$log"
  echo "kbuild: build failed"
  exit 1
fi
if grep -i "warning:" "$log"; then
  echo "kbuild: warnings"
  exit 1
fi
for sym in vemo_cp_rx_process vemo_cp_tx_process; do
  grep -q "$sym.*EXPORT_SYMBOL\$\|$sym.*EXPORT_SYMBOL[[:space:]]" "$work/src/Module.symvers" || {
    echo "kbuild: $sym not exported"
    exit 1
  }
done
test -f "$work/src/vemo_cp.ko"
echo "kbuild: vemo_cp.ko built against $kdir"
