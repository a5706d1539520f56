#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demonstration need.
#   scripts/deps.sh          the build, the tests and the demonstration
#   scripts/deps.sh bench    those and what only scripts/bench.sh needs
# Safe to run again; does nothing when everything is present. It prints
# what it installs in a few lines; apt's own output goes to
# build/deps-apt.log (or the file APFW_DEPS_LOG names).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
LOG_DIR=$(cd "$(dirname "$0")/.." && pwd)/build

HOST_PKGS=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  clang clang-format clang-tidy libclang-rt-14-dev llvm
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libiw-dev libspdlog-dev libevent-dev
  g++-arm-linux-gnueabihf gcc-arm-linux-gnueabihf qemu-user
  qemu-system-x86 qemu-system-arm busybox-static cpio
  linux-headers-amd64 linux-kbuild-6.1
  iproute2 util-linux faketime socat netcat-openbsd procps file binutils
  python3 valgrind time
  man-db groff-base
  # json-c, which libubox needs to build from ../shared/deps
  libjson-c-dev
  # The kernel's checkpatch.pl (unpacked from the kernel source package).
  perl xz-utils
  # The 4.19 test kernel built from ../shared/deps (platform/kernel419.cmake).
  bison flex bc
  # Run-time libraries of the reference NTP servers (chrony, ntpsec,
  # openntpd), which the time client's tests unpack privately with
  # apt-get download instead of installing them: installing one would
  # replace the machine's own time service.
  libcap2 libedit2 libgnutls30 libnettle8 libseccomp2 libbsd0 libssl3 netbase
)
# musl-dev:armhf: the platform's C library (with musl:armhf, its loader),
# which the device test's second airprobed build is linked against.
ARM_PKGS=(libiw-dev:armhf libc6-dev:armhf libfaketime:armhf libjson-c-dev:armhf musl-dev:armhf)
# Only for scripts/bench.sh: the armhf development files of the libraries
# Debian builds chrony with (nettle, GnuTLS, libcap, libseccomp; libedit
# for chronyc), so that the benchmark can rebuild that peer with our flags.
BENCH_PKGS=(nettle-dev:armhf libgnutls28-dev:armhf libcap-dev:armhf libseccomp-dev:armhf
  libedit-dev:armhf)
[ "${1-}" = bench ] && ARM_PKGS+=("${BENCH_PKGS[@]}")

need=()
for p in "${HOST_PKGS[@]}" "${ARM_PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -eq 0 ]; then exit 0; fi

# Package scripts must not start any daemon (NTP servers would touch the
# clock) while this installs; the guard is ours only for that time, so it
# goes again when the script ends, also when the installation fails. A
# policy-rc.d that was there before is left as it is.
POLICY=/usr/sbin/policy-rc.d
if [ ! -e "$POLICY" ]; then
  trap '$SUDO rm -f "$POLICY"' EXIT
  trap 'exit 130' INT TERM HUP
  printf '#!/bin/sh\n# installed by scripts/deps.sh while it runs\nexit 101\n' |
    $SUDO tee "$POLICY" >/dev/null
  $SUDO chmod 755 "$POLICY"
fi
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  $SUDO dpkg --add-architecture armhf
fi
export DEBIAN_FRONTEND=noninteractive
# apt's own output goes to a log file; the terminal gets what is installed,
# in a few lines, and the log's end if apt fails.
log=${APFW_DEPS_LOG:-$LOG_DIR/deps-apt.log}
mkdir -p "$(dirname "$log")" 2>/dev/null || log=$(mktemp)
echo "deps.sh: installing ${#need[@]} package(s) (apt log: $log):"
printf '%s\n' "${need[*]}" | fold -s -w 76 | sed 's/^/    /'
if ! { $SUDO apt-get update -q && ${SUDO:+$SUDO -E} apt-get install -y -q --no-install-recommends "${need[@]}"; } >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "deps.sh: apt-get failed; full log: $log" >&2
  exit 1
fi
echo "deps.sh: done ($(grep -c '^Setting up ' "$log" || true) packages set up, with what they depend on)"
