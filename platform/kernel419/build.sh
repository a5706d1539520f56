#!/usr/bin/env bash
# Builds the 4.19 test kernel for qemu-system-arm -M virt once into a cache
# folder and reuses it afterwards.
#
#   build.sh ARCHIVE SHA256 CONFIG DEST [JOBS]
#
# ARCHIVE is the kernel source archive, checked against SHA256. CONFIG is the
# configuration fragment applied on top of allnoconfig. DEST is the cache
# folder of this archive and fragment (the caller names it after both
# hashes); when DEST/.done exists the kernel is there and nothing is done.
# Otherwise the archive is unpacked into DEST/linux, configured, checked
# (every line of the fragment must have taken effect) and built in place:
# zImage, modules and Module.symvers (external modules build against
# DEST/linux). DEST/virt.dtb is the device tree qemu gives the machine, for
# tools that want it as a file. DEST/kernel.env describes the result (see
# write_env). Builds of several build folders at once wait for each other
# (lock DEST.lock, at most LOCK_WAIT_S seconds).
set -euo pipefail

die() {
  echo "kernel419: error: $*" >&2
  exit 1
}

[ $# -ge 4 ] || die "usage: $0 ARCHIVE SHA256 CONFIG DEST [JOBS]"
ARCHIVE=$1
SHA256=$2
CONFIG=$3
DEST=$4
JOBS=${5:-4}
# Longest wait for another build of the same kernel (a first build takes a
# few minutes on two cores).
LOCK_WAIT_S=1800

CROSS=arm-linux-gnueabihf-
# gcc 12 defaults to hard float; the kernel is soft-float code and its probe
# for -march=armv7-a fails otherwise. The host's dtc needs -fcommon with
# gcc 10 and later.
KMAKE_ARGS=(ARCH=arm CROSS_COMPILE=$CROSS "CC=${CROSS}gcc -mfloat-abi=soft" HOSTCFLAGS=-fcommon)

for tool in "${CROSS}gcc" make tar xz flock bison flex bc qemu-system-arm; do
  command -v "$tool" >/dev/null || die "'$tool' is not installed (scripts/deps.sh)"
done

mkdir -p "$(dirname "$DEST")"
exec 9>"$DEST.lock"
flock -w "$LOCK_WAIT_S" 9 || die "another build of $DEST held its lock for $LOCK_WAIT_S s"

if [ -e "$DEST/.done" ]; then
  exit 0
fi

t0=$(date +%s)
echo "kernel419: building the 4.19 kernel into $DEST (log: $DEST/build.log)"
rm -rf "$DEST"
mkdir -p "$DEST"
LOG=$DEST/build.log
: >"$LOG"
fail() {
  tail -n 40 "$LOG" >&2
  die "$* (full log: $LOG)"
}

echo "$SHA256  $ARCHIVE" | sha256sum -c --status || die "$ARCHIVE does not have SHA256 $SHA256"
mkdir -p "$DEST/linux"
tar -xJf "$ARCHIVE" -C "$DEST/linux" --strip-components=1 >>"$LOG" 2>&1 || fail "cannot unpack $ARCHIVE"
cp "$CONFIG" "$DEST/fragment.config"

K=(make -C "$DEST/linux" -j"$JOBS" "${KMAKE_ARGS[@]}")
"${K[@]}" KCONFIG_ALLCONFIG="$DEST/fragment.config" allnoconfig >>"$LOG" 2>&1 || fail "configuration failed"
# A line that did not take effect is a misspelled option or a dependency the
# fragment does not meet: the kernel would silently lack what it promises.
missing=$(grep -E '^(CONFIG_[A-Za-z0-9_]+=|# CONFIG_[A-Za-z0-9_]+ is not set$)' "$DEST/fragment.config" |
  while IFS= read -r line; do
    grep -qxF "$line" "$DEST/linux/.config" || echo "  $line"
  done)
[ -z "$missing" ] || die "options of $CONFIG that did not take effect:"$'\n'"$missing"

"${K[@]}" zImage modules >>"$LOG" 2>&1 || fail "kernel build failed"
[ -f "$DEST/linux/arch/arm/boot/zImage" ] && [ -f "$DEST/linux/Module.symvers" ] ||
  fail "the build made no zImage or Module.symvers"

# The machine's device tree as qemu makes it for the test VMs' layout.
QEMU_MACHINE=(-M virt -cpu cortex-a15 -smp 2 -m 256M)
qemu-system-arm "${QEMU_MACHINE[@]}" -machine dumpdtb="$DEST/virt.dtb" -nographic >>"$LOG" 2>&1 ||
  fail "qemu could not write the machine's device tree"

# Shell-style assignments (also read by CMake and by the VM test script).
{
  echo "# The 4.19 test kernel built by platform/kernel419/build.sh."
  echo "KERNEL419_RELEASE=$(cat "$DEST/linux/include/config/kernel.release")"
  echo "KERNEL419_KDIR=$DEST/linux"
  echo "KERNEL419_ZIMAGE=$DEST/linux/arch/arm/boot/zImage"
  echo "KERNEL419_DTB=$DEST/virt.dtb"
  echo "KERNEL419_CONFIG=$DEST/linux/.config"
  echo "KERNEL419_CROSS_COMPILE=$CROSS"
  echo "KERNEL419_CC=\"${CROSS}gcc -mfloat-abi=soft\""
  echo "KERNEL419_HOSTCFLAGS=-fcommon"
  echo "KERNEL419_QEMU=\"qemu-system-arm ${QEMU_MACHINE[*]}\""
  echo "KERNEL419_CONSOLE=ttyAMA0"
} >"$DEST/kernel.env"
touch "$DEST/.done"
echo "kernel419: built in $(($(date +%s) - t0)) s"
