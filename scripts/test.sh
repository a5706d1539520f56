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
total_passed=0
total_failed=0
total_skipped=0
for p in "${presets[@]}"; do
  echo "=== preset $p: configure and build"
  start=$(date +%s)
  if ! cmake --preset "$p" >"build-$p.configure.log" 2>&1; then
    cat "build-$p.configure.log"; summary+=("$p: configure FAILED"); status=1
    total_failed=$((total_failed + 1)); continue
  fi
  rm -f "build-$p.configure.log"
  if ! cmake --build --preset "$p" -j "$jobs"; then
    summary+=("$p: build FAILED"); status=1
    total_failed=$((total_failed + 1)); continue
  fi
  echo "=== preset $p: test"
  rm -f "build/$p/fuzz-coverage.txt"
  ctest --preset "$p" -j "$jobs" 2>&1 | tee "build/$p/ctest.log"
  rc=${PIPESTATUS[0]}
  # Coverage reached by each fuzz target in this run (fuzzing presets only).
  if [ -s "build/$p/fuzz-coverage.txt" ]; then
    echo "=== preset $p: fuzz coverage"
    sort "build/$p/fuzz-coverage.txt"
  fi
  line=$(grep -E "tests passed|tests failed" "build/$p/ctest.log" | tail -1)
  summary+=("$p preset, $(( $(date +%s) - start )) s: ${line:-no summary}")
  if [[ "$line" =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    total_failed=$((total_failed + BASH_REMATCH[1]))
    skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .*\(Skipped\)$' "build/$p/ctest.log" || true)
    total_skipped=$((total_skipped + skipped))
    total_passed=$((total_passed + BASH_REMATCH[2] - BASH_REMATCH[1] - skipped))
  elif [ "$rc" -ne 0 ]; then
    total_failed=$((total_failed + 1))
  fi
  [ "$rc" -eq 0 ] || status=1
done
echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "total: $total_passed passed, $total_failed failed, $total_skipped skipped"
exit $status
