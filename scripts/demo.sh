#!/usr/bin/env bash
# The main job: checks the machine, installs what is missing, builds and
# installs the host preset, then shows every program at work on the
# simulated access point, one section each (each part's own demo.sh), and
# ends with a summary of what ran and where its output files are.
# Exit status 0 when every section ran; 1 when one failed or the machine
# lacks what the simulation needs.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
# Run through sudo, the files made under build/ go back to the user who
# called sudo when the job ends, so a later run as that user can replace
# them.
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_UID-}" ] && [ "${SUDO_UID}" != 0 ]; then
  trap 'chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$ROOT/build" 2>/dev/null || true' EXIT
  trap 'exit 130' INT TERM HUP
fi
BUILD=$ROOT/build/host
PREFIX=$BUILD/_demo_prefix
OUT=$BUILD/demo
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

if [ -t 1 ]; then
  BOLD=$'\033[1m' RED=$'\033[31m' GREEN=$'\033[32m' PLAIN=$'\033[0m'
else
  BOLD="" RED="" GREEN="" PLAIN=""
fi
step() { printf '%s--> %s%s\n' "$BOLD" "$*" "$PLAIN"; }
die() {
  printf '%sdemo.sh: %s%s\n' "$RED" "$*" "$PLAIN" >&2
  exit 1
}

# 1. What the simulation needs and cannot install: user namespaces.
step "checking for unprivileged user namespaces"
# shellcheck source=../tests/support/userns.sh
. tests/support/userns.sh
apfw_userns_check demo.sh ||
  die "stopped before building: the simulated access point cannot run on this machine (README: Requirements)."

# 2. Packages, configuration, build (with the build's progress), install.
step "installing missing Debian packages (scripts/deps.sh; nothing when all are there)"
bash scripts/deps.sh || die "package installation failed (see above)"
mkdir -p "$ROOT/build"
step "configuring the host preset into build/host"
cmake --preset host >"$ROOT/build/host.configure.log" 2>&1 ||
  { tail -30 "$ROOT/build/host.configure.log"; die "configuration failed: build/host.configure.log"; }
platform=$(cat "$BUILD/platform-summary.txt" 2>/dev/null || echo "apfw platform: unknown")
echo "    $platform"
step "building with $jobs jobs (full log: build/host.build.log)"
cmake --build --preset host -j "$jobs" 2>&1 | tee "$ROOT/build/host.build.log" |
  awk -f scripts/build_progress.awk
[ "${PIPESTATUS[0]}" -eq 0 ] || die "build failed: build/host.build.log"
step "installing into build/host/_demo_prefix"
rm -rf "$PREFIX" "$OUT"
cmake --install "$BUILD" --prefix "$PREFIX" >"$ROOT/build/host.install.log" 2>&1 ||
  die "installation failed: build/host.install.log"
mkdir -p "$OUT"
export APFW_PREFIX=$PREFIX APFW_DEMO_OUT=$OUT

# 3. The sections.
names=()
results=()
section() { # NAME TITLE SCRIPT: runs SCRIPT BUILD_DIR, its output also in $OUT/NAME.log
  local name=$1 title=$2 script=$3 start rc
  printf '\n%s################ %s: %s%s\n' "$BOLD" "$name" "$title" "$PLAIN"
  start=$(date +%s)
  bash "$script" "$BUILD" 2>&1 | tee "$OUT/$name.log"
  rc=${PIPESTATUS[0]}
  names+=("$name")
  if [ "$rc" -eq 0 ]; then
    results+=("ok ($(($(date +%s) - start)) s)")
  else
    results+=("FAILED (exit status $rc)")
    printf '%s################ %s FAILED (exit status %d)%s\n' "$RED" "$name" "$rc" "$PLAIN"
  fi
}
not_built() { # NAME TITLE
  printf '\n%s################ %s: %s%s\n' "$BOLD" "$1" "$2" "$PLAIN"
  echo "not built yet: this tree has no $1 program to show"
  names+=("$1")
  results+=("not built yet")
}

demo_start=$(date +%s)
section simap "the simulated access point (default model)" simap/demo.sh
section airprobed "scan daemon, time 50x faster, publishing the neighbour list" airprobed/demo.sh
if [ -x "$PREFIX/bin/wavetally" ] && [ -f wavetally/demo.sh ]; then
  section wavetally "statistics at each level" wavetally/demo.sh
else
  not_built wavetally "statistics at each level"
fi
section svccore "example daemon: command shell session, log copied to a diagnostic receiver" svccore/demo.sh
section chronoset "NTP client against chronyd in a network namespace; estimator replay" chronoset/demo.sh
section vemo_cp "captive-portal module in a kernel under qemu" vemo_cp/demo.sh
section device "the whole access point from its packages on a 32-bit ARM kernel (qemu-system-arm)" tests/device/demo.sh

# 4. Summary.
status=0
printf '\n%s################ summary (%d s after the build)%s\n' "$BOLD" "$(($(date +%s) - demo_start))" "$PLAIN"
for i in "${!names[@]}"; do
  case ${results[$i]} in
    ok*) colour=$GREEN ;;
    FAILED*) colour=$RED; status=1 ;;
    *) colour="" ;;
  esac
  printf '  %-10s %s%-26s%s %s\n' "${names[$i]}" "$colour" "${results[$i]}" "$PLAIN" \
    "$([ -f "$OUT/${names[$i]}.log" ] && echo "build/host/demo/${names[$i]}.log")"
done
echo "output files (build/host/demo/):"
for f in "$OUT"/*; do
  name=${f##*/}
  [[ " ${names[*]} " == *" ${name%.log} "* ]] && continue  # a section's transcript
  printf '  %-40s %s\n' "$name" "$(wc -c <"$f") bytes"
done
echo "installed programs, library, manual pages: build/host/_demo_prefix (sbin/, bin/, lib/, share/man/)"
echo "$platform"
if [ "$status" -ne 0 ]; then
  printf '%sdemo.sh: a section failed (see its log above)%s\n' "$RED" "$PLAIN" >&2
fi
exit $status
