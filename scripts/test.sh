#!/usr/bin/env bash
# Runs every test tier: installs what is missing, then configures, builds and
# tests the host, asan and armhf presets, printing CTest's summary for each.
# Usage: scripts/test.sh [PRESET...]   (default: host asan armhf)
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || { echo "package installation failed" >&2; exit 1; }

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(host asan armhf)
export QEMU_LD_PREFIX=/usr/arm-linux-gnueabihf
jobs=$(nproc)
status=0
summary=()
for p in "${presets[@]}"; do
  echo "=== preset $p: configure and build"
  start=$(date +%s)
  if ! cmake --preset "$p" >"build-$p.configure.log" 2>&1; then
    cat "build-$p.configure.log"; summary+=("$p: configure FAILED"); status=1; continue
  fi
  rm -f "build-$p.configure.log"
  if ! cmake --build --preset "$p" -j "$jobs"; then
    summary+=("$p: build FAILED"); status=1; continue
  fi
  echo "=== preset $p: test"
  ctest --preset "$p" -j "$jobs" 2>&1 | tee "build/$p/ctest.log"
  rc=${PIPESTATUS[0]}
  line=$(grep -E "tests passed|tests failed" "build/$p/ctest.log" | tail -1)
  summary+=("$p: ${line:-no summary} ($(( $(date +%s) - start )) s)")
  [ "$rc" -eq 0 ] || status=1
done
echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $status
