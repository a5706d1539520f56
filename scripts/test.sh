#!/usr/bin/env bash
# Runs every test tier: installs what is missing, then configures, builds and
# tests the host, asan and armhf presets. Each step shows a few lines of
# progress and its summary; the full logs are in files named at the end.
# It ends with every skipped test and its reason, then the totals line
# "total: N passed, N failed, N skipped".
# Usage: scripts/test.sh [PRESET...]   (default: host asan armhf)
# Exit status 0 when every preset configured, built and passed its tests.
#
# Run through sudo, it hands the files it made in the checkout back to the
# user who called sudo when it ends, so that a later run as that user can
# replace them.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_UID-}" ] && [ "${SUDO_UID}" != 0 ]; then
  hand_back() {
    chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$ROOT/build" 2>/dev/null || true
  }
  trap hand_back EXIT
  trap 'exit 130' INT TERM HUP
fi

bash scripts/deps.sh || { echo "package installation failed" >&2; exit 1; }

presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(host asan armhf)
export QEMU_LD_PREFIX=/usr/arm-linux-gnueabihf
jobs=$(nproc)
status=0
summary=()
logs=()
skips=()
total_passed=0
total_failed=0
total_skipped=0
mkdir -p build

# skip_reasons BUILD_DIR CTEST_LOG: "  PRESET TEST: REASON" for each test
# CTest reports as skipped, the reason being the test's last line that
# mentions a skip (else its last line of output) in CTest's own log.
skip_reasons() {
  # Each skipped test of the run with the last line of its output that
  # gives the reason, from CTest's JUnit report (the log files can be
  # rewritten by tests that list the tree's tests).
  python3 - "$1" "$p" <<'PY'
import sys, xml.etree.ElementTree as ET
try:
    cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
except (OSError, ET.ParseError):
    sys.exit(0)
for c in cases:
    if c.get("status") not in ("notrun", "disabled"):
        continue
    lines = [l.strip() for l in (c.findtext("system-out") or "").splitlines() if l.strip()]
    why = [l for l in lines if "skip" in l.lower()]
    r = (why or lines or ["disabled" if c.get("status") == "disabled" else "(no output)"])[-1]
    if len(r) > 160:
        r = r[:157] + "..."
    print("  %s %s: %s" % (sys.argv[2], c.get("name"), r))
PY
}

for p in "${presets[@]}"; do
  start=$(date +%s)
  echo "=== preset $p: configure (log: build/$p.configure.log)"
  if ! cmake --preset "$p" >"build/$p.configure.log" 2>&1; then
    tail -30 "build/$p.configure.log"; summary+=("$p: configure FAILED (build/$p.configure.log)")
    status=1; total_failed=$((total_failed + 1)); logs+=("build/$p.configure.log"); continue
  fi
  platform=$(cat "build/$p/platform-summary.txt" 2>/dev/null || echo "apfw platform: unknown")
  echo "    $platform"
  echo "=== preset $p: build with $jobs jobs (log: build/$p/build.log)"
  cmake --build --preset "$p" -j "$jobs" 2>&1 | tee "build/$p/build.log" |
    awk -f scripts/build_progress.awk
  logs+=("build/$p.configure.log" "build/$p/build.log")
  if [ "${PIPESTATUS[0]}" -ne 0 ]; then
    summary+=("$p: build FAILED (build/$p/build.log)"); status=1
    total_failed=$((total_failed + 1)); continue
  fi
  echo "=== preset $p: test (log: build/$p/ctest.log)"
  rm -f "build/$p/fuzz-coverage.txt"
  ctest --preset "$p" -j "$jobs" --output-junit "$PWD/build/$p/ctest-junit.xml" 2>&1 | tee "build/$p/ctest.log" | awk -f scripts/test_progress.awk
  rc=${PIPESTATUS[0]}
  logs+=("build/$p/ctest.log" "build/$p/ctest-junit.xml")
  # Coverage reached by each fuzz target in this run (fuzzing presets only).
  if [ -s "build/$p/fuzz-coverage.txt" ]; then
    echo "=== preset $p: fuzz coverage (build/$p/fuzz-coverage.txt)"
    sort "build/$p/fuzz-coverage.txt"
  fi
  line=$(grep -E "tests passed|tests failed" "build/$p/ctest.log" | tail -1)
  summary+=("$p preset, $(( $(date +%s) - start )) s: ${line:-no summary}" "  $platform")
  if [[ "$line" =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    total_failed=$((total_failed + BASH_REMATCH[1]))
    skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .*\(Skipped\)$' "build/$p/ctest.log" || true)
    total_skipped=$((total_skipped + skipped))
    total_passed=$((total_passed + BASH_REMATCH[2] - BASH_REMATCH[1] - skipped))
    while IFS= read -r s; do [ -n "$s" ] && skips+=("$s"); done < <(skip_reasons "build/$p/ctest-junit.xml")
  elif [ "$rc" -ne 0 ]; then
    total_failed=$((total_failed + 1))
  fi
  [ "$rc" -eq 0 ] || status=1
done
echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "full logs:"
printf '  %s\n' "${logs[@]}"
echo "skipped tests (${#skips[@]}):"
[ ${#skips[@]} -eq 0 ] || printf '%s\n' "${skips[@]}"
echo "total: $total_passed passed, $total_failed failed, $total_skipped skipped"
exit $status
