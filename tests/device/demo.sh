#!/usr/bin/env bash
# demo.sh BUILD_DIR: the device section of the main job. Builds the armhf
# preset beside BUILD_DIR (build/armhf) when it is not built, then boots the
# access point's image under qemu-system-arm and shows the scenario's steps
# as the guest reports them, then the verdict of every check.
# APFW_DEMO_OUT: where the console log and the figures are copied.
set -uo pipefail
BUILD=${1:?usage: demo.sh BUILD_DIR}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
ARM=$ROOT/build/armhf
command -v qemu-system-arm >/dev/null || { echo "device demo skipped: no qemu-system-arm"; exit 0; }
echo "building the armhf preset into build/armhf (log: build/armhf.build.log)"
{ cmake --preset armhf && cmake --build --preset armhf -j "$(nproc)"; } >"$ROOT/build/armhf.build.log" 2>&1 ||
  { tail -20 "$ROOT/build/armhf.build.log"; echo "armhf build failed"; exit 1; }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$ARM/CMakeCache.txt"; }
DEPS=$(cache APFW_PLATFORM_DEPS_DIR)
WORK=$ARM/tests/device/demo
# airprobed against musl too, where the build made it (musl-dev:armhf).
musl=()
[ -x "$ARM/tests/device/musl/airprobed" ] && musl=(--musl "$ARM/tests/device/musl")
python3 "$ROOT/tests/device/device_test.py" --src "$ROOT" --build "$ARM" --work "$WORK" \
  --openwrt-archive "$DEPS/openwrt-buildsys-03880e2551.tar.gz" \
  --ifprobe "$ARM/tests/device/device_ifprobe" "${musl[@]}"
rc=$?
if [ -n "${APFW_DEMO_OUT:-}" ]; then
  cp "$WORK/console.log" "$APFW_DEMO_OUT/device-console.log" 2>/dev/null
  cp "$WORK/device-figures.txt" "$APFW_DEMO_OUT/device-figures.txt" 2>/dev/null
fi
[ "$rc" = 77 ] && exit 0
exit $rc
