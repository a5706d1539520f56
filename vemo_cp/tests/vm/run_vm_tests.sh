#!/usr/bin/env bash
# System test of vemo_cp in a real kernel under qemu.
#
#   run_vm_tests.sh ARCH WORK_DIR [--standin] [--kernel-env FILE]
#
# ARCH is x86_64 (Debian's amd64 kernel, qemu-system-x86_64 with TCG), armhf
# (Debian's armmp kernel, qemu-system-arm -M virt) or armhf-4.19 (the 4.19
# kernel that platform/kernel419/build.sh built, described by the kernel.env
# FILE given with --kernel-env; qemu-system-arm -M virt with two CPUs and
# the kernel's lock, atomic-sleep, object and memory checkers). The script builds
# vemo_cp, the fake Wi-Fi driver module and the static test program against
# the kernel's headers, packs them with busybox into an initramfs, boots the
# kernel and reports the VM's "N passed, N failed" line. It fails when
# anything failed, when the VM did not reach its summary, or when the kernel
# log holds a warning, an oops, a BUG, a lockdep or RCU report, a
# memory-debugging report (slab corruption, kmemleak if on, KASAN, debug objects)
# or a lockup (see log_faults).
#
# Kernel packages come from the Debian archive with apt-get download and are
# unpacked with dpkg-deb -x (never installed: the armhf header package would
# replace the host toolchain). Downloads, unpacked trees and module builds are
# cached under WORK_DIR (or $VEMO_CP_VM_CACHE for the downloads) and reused
# while their inputs stay the same.
#
# --standin builds tests/vm/standin instead of the real module (only for
# working on this harness). The 4.19 kernel needs no downloads but busybox.
#
# Environment: VEMO_CP_VM_TIMEOUT (seconds for the VM, default 240),
# VEMO_CP_VM_CACHE (download cache, default WORK_DIR/cache),
# VEMO_CP_VM_KMEMLEAK=1 (boot the 4.19 kernel with kmemleak on: leaks left
# after the last unload fail the run; the hooks run at half the rate).
# VEMO_CP_VM_PREPARE_ONLY (a file: download and build, write the paths of the
# kernel, its package, busybox and the module build there as NAME=VALUE
# lines, and stop before the boot).
set -euo pipefail

die() {
  echo "run_vm_tests: error: $*" >&2
  exit 2
}
note() { echo "run_vm_tests: $*"; }

[ $# -ge 2 ] || die "usage: $0 x86_64|armhf|armhf-4.19 WORK_DIR [--standin] [--kernel-env FILE]"
ARCH=$1
WORK=$2
shift 2
STANDIN=0
KERNEL_ENV=
while [ $# -gt 0 ]; do
  case "$1" in
    --standin) STANDIN=1 ;;
    --kernel-env)
      [ $# -ge 2 ] || die "--kernel-env needs a file"
      KERNEL_ENV=$2
      shift
      ;;
    *) die "unknown option '$1'" ;;
  esac
  shift
done

HERE=$(cd "$(dirname "$0")" && pwd)
VEMO_CP_DIR=$(cd "$HERE/../.." && pwd)
VM_TIMEOUT=${VEMO_CP_VM_TIMEOUT:-240}

case "$ARCH" in
  x86_64)
    DEB_ARCH=amd64
    FLAVOUR=amd64
    QEMU=qemu-system-x86_64
    QEMU_ARGS=(-accel tcg -cpu qemu64)
    CONSOLE=ttyS0
    KARCH=x86
    CROSS=
    CC=gcc
    ;;
  armhf)
    DEB_ARCH=armhf
    FLAVOUR=armmp
    QEMU=qemu-system-arm
    QEMU_ARGS=(-M virt -cpu cortex-a15 -accel tcg)
    CONSOLE=ttyAMA0
    KARCH=arm
    CROSS=arm-linux-gnueabihf-
    CC=arm-linux-gnueabihf-gcc
    ;;
  armhf-4.19)
    [ -n "$KERNEL_ENV" ] || die "armhf-4.19 needs --kernel-env FILE (kernel.env of the built kernel)"
    [ -f "$KERNEL_ENV" ] || die "no $KERNEL_ENV: the 4.19 kernel is not built (build target apfw_kernel419)"
    # shellcheck disable=SC1090
    . "$KERNEL_ENV"
    DEB_ARCH=armhf
    read -r QEMU QEMU_MACHINE <<<"$KERNEL419_QEMU"
    read -ra QEMU_ARGS <<<"$QEMU_MACHINE -accel tcg"
    CONSOLE=$KERNEL419_CONSOLE
    KARCH=arm
    CROSS=$KERNEL419_CROSS_COMPILE
    CC=${CROSS}gcc
    ;;
  *) die "unknown ARCH '$ARCH' (x86_64, armhf or armhf-4.19)" ;;
esac
# Make arguments of the kernel's own build that module builds repeat.
KMAKE_EXTRA=()
[ "$ARCH" = armhf-4.19 ] && KMAKE_EXTRA=("CC=$KERNEL419_CC" "HOSTCFLAGS=$KERNEL419_HOSTCFLAGS")
# Debian's kernels get one CPU (a lock taken without bottom halves disabled
# then locks the CPU up, which softlockup_panic turns into a quick failure);
# the 4.19 kernel says its CPUs in its qemu arguments and has lockdep.
case " ${QEMU_ARGS[*]} " in
  *" -smp "*) ;;
  *) QEMU_ARGS+=(-m 256M -smp 1) ;;
esac

for tool in "$QEMU" "$CC" make cpio gzip dpkg-deb apt-get apt-cache timeout; do
  command -v "$tool" >/dev/null || die "'$tool' is not installed"
done

mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
CACHE=${VEMO_CP_VM_CACHE:-$WORK/cache}/$ARCH
OUT=$WORK/$ARCH
mkdir -p "$CACHE/debs" "$OUT"
t_start=$(date +%s)

# ---- package index and downloads ----

# Depends of a package in the index, one name a line (architecture kept).
# apt-cache takes seconds here, so answers are kept while the index stays the
# same (same newest file in apt's lists).
pkg_depends() {
  local key memo
  key=$(find /var/lib/apt/lists -maxdepth 1 -type f -printf '%T@ %s\n' 2>/dev/null | sort -n | tail -n 1)
  memo=$CACHE/index/$1
  if [ -n "$key" ] && [ -f "$memo" ] && [ "$(head -n 1 "$memo")" = "$key" ]; then
    tail -n +2 "$memo"
    return 0
  fi
  mkdir -p "$CACHE/index"
  {
    echo "$key"
    apt-cache depends "$1" 2>/dev/null | sed -n 's/^ *Depends: *//p' | tr -d '<>'
  } >"$memo.new"
  # An empty answer is not kept (the index may just be missing).
  if [ "$(wc -l <"$memo.new")" -gt 1 ]; then mv "$memo.new" "$memo"; else rm -f "$memo.new"; fi
  tail -n +2 "$memo" 2>/dev/null || true
}

APT_UPDATED=0
apt_update_once() {
  [ "$APT_UPDATED" = 1 ] && return 0
  APT_UPDATED=1
  note "refreshing the package index (apt-get update)"
  apt-get update -qq >/dev/null 2>&1 || note "apt-get update failed"
}

# Fetches the .deb of PKG (name[:arch]) into the cache unless it is there;
# prints its path. Retries once, then fails with a clear message.
fetch_deb() {
  local pkg=$1 name=${1%%:*} dir=$CACHE/debs f try
  f=$(ls "$dir/${name}"_*.deb 2>/dev/null | head -n 1 || true)
  if [ -n "$f" ]; then
    echo "$f"
    return 0
  fi
  for try in 1 2; do
    rm -rf "$dir/.partial"
    mkdir -p "$dir/.partial"
    chmod 777 "$dir/.partial" # apt's download user writes here
    if (cd "$dir/.partial" && apt-get download -q "$pkg" >"$dir/.partial/log" 2>&1); then
      f=$(ls "$dir/.partial/${name}"_*.deb 2>/dev/null | head -n 1 || true)
      if [ -n "$f" ]; then
        mv "$f" "$dir/"
        rm -rf "$dir/.partial"
        ls "$dir/${name}"_*.deb
        return 0
      fi
    fi
    if [ "$try" = 1 ]; then
      echo "run_vm_tests: download of $pkg failed, retrying:" >&2
      sed 's/^/    /' "$dir/.partial/log" >&2
      apt_update_once >&2
      sleep 2
    fi
  done
  echo "run_vm_tests: error: cannot download $pkg with apt-get download (twice):" >&2
  sed 's/^/    /' "$dir/.partial/log" >&2
  echo "run_vm_tests: the system test needs the Debian archive (apt sources with" \
    "$DEB_ARCH packages) the first time; later runs use the cache in $CACHE" >&2
  return 1
}

# Unpacks a .deb once into DIR (shared by several packages).
unpack_deb() {
  local deb=$1 dir=$2 stamp
  stamp=$dir/.unpacked-$(basename "$deb")
  [ -e "$stamp" ] && return 0
  mkdir -p "$dir"
  dpkg-deb -x "$deb" "$dir" || die "cannot unpack $deb"
  touch "$stamp"
}

# ---- kernel ABI ----

# The kernel ABI (e.g. 6.1.0-59) that the flavour's meta package points at.
abi_from_index() {
  local dep
  dep=$(pkg_depends "linux-image-$FLAVOUR:$DEB_ARCH" | grep -E "^linux-image-[0-9]" | head -n 1 || true)
  if [ -z "$dep" ]; then
    apt_update_once
    dep=$(pkg_depends "linux-image-$FLAVOUR:$DEB_ARCH" | grep -E "^linux-image-[0-9]" | head -n 1 || true)
  fi
  [ -n "$dep" ] || die "the package index knows no linux-image-$FLAVOUR:$DEB_ARCH" \
    "(is the $DEB_ARCH architecture enabled: dpkg --add-architecture $DEB_ARCH; apt-get update?)"
  dep=${dep%%:*}
  dep=${dep#linux-image-}
  echo "${dep%-$FLAVOUR}"
}

KDIR=
ABI=
IMG_DIR=
IMG_DEB=
if [ "$ARCH" = armhf-4.19 ]; then
  KREL=$KERNEL419_RELEASE
  KDIR=$KERNEL419_KDIR
  BOOT_IMAGE=$KERNEL419_ZIMAGE
  KCONFIG_FILE=$KERNEL419_CONFIG
  [ -f "$BOOT_IMAGE" ] && [ -f "$KDIR/Module.symvers" ] || die "the 4.19 kernel in $KDIR is incomplete"
  note "$ARCH: kernel $KREL ($KDIR)"
else
if [ "$ARCH" = x86_64 ]; then
  # The installed headers of linux-headers-amd64, when they are there.
  dep=$(dpkg-query -W -f='${Depends}' linux-headers-amd64 2>/dev/null |
    grep -oE 'linux-headers-[0-9][^ ,]*-amd64' | head -n 1 || true)
  if [ -n "$dep" ] && [ -f "/usr/src/$dep/Makefile" ]; then
    KDIR=/usr/src/$dep
    ABI=${dep#linux-headers-}
    ABI=${ABI%-amd64}
  fi
fi
if [ -z "$ABI" ]; then
  ABI=$(abi_from_index)
fi
KREL=$ABI-$FLAVOUR
note "$ARCH: kernel $KREL"

# Kernel image. When the installed amd64 headers' image has left the archive,
# the index's kernel is taken, with its headers unpacked like armhf's.
if ! IMG_DEB=$(fetch_deb "linux-image-$KREL:$DEB_ARCH"); then
  [ -n "$KDIR" ] || die "no kernel image for $KREL"
  ABI=$(abi_from_index)
  [ "$ABI-$FLAVOUR" != "$KREL" ] || die "no kernel image for $KREL"
  KREL=$ABI-$FLAVOUR
  KDIR=
  note "$ARCH: taking kernel $KREL of the package index instead"
  IMG_DEB=$(fetch_deb "linux-image-$KREL:$DEB_ARCH") || die "no kernel image for $KREL"
fi
IMG_DIR=$CACHE/image-$KREL
if [ ! -e "$IMG_DIR/.done" ]; then
  rm -rf "$IMG_DIR"
  mkdir -p "$IMG_DIR"
  # Only the kernel and its configuration; modules are taken when needed.
  dpkg-deb --fsys-tarfile "$IMG_DEB" |
    tar -x -C "$IMG_DIR" --wildcards './boot/vmlinuz-*' './boot/config-*' ||
    die "cannot unpack $IMG_DEB"
  touch "$IMG_DIR/.done"
fi
VMLINUZ=$IMG_DIR/boot/vmlinuz-$KREL
[ -f "$VMLINUZ" ] || die "no kernel image in $IMG_DEB"
BOOT_IMAGE=$VMLINUZ
if [ "$ARCH" = x86_64 ]; then
  # Decompressing the kernel takes seconds under TCG: boot the uncompressed
  # kernel through its PVH entry instead, unpacked once (the image is XZ).
  if [ ! -e "$IMG_DIR/vmlinux" ] && command -v xz >/dev/null &&
    grep -q '^CONFIG_PVH=y' "$IMG_DIR/boot/config-$KREL" 2>/dev/null; then
    off=$(LC_ALL=C grep -abo -m 1 $'\xfd7zXZ\x00' "$VMLINUZ" | head -n 1 | cut -d: -f1 || true)
    if [ -n "$off" ] && tail -c +$((off + 1)) "$VMLINUZ" >"$IMG_DIR/vmlinux.xz" &&
      xz -dc --single-stream "$IMG_DIR/vmlinux.xz" >"$IMG_DIR/vmlinux.new" 2>/dev/null &&
      [ "$(head -c 4 "$IMG_DIR/vmlinux.new" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then
      mv "$IMG_DIR/vmlinux.new" "$IMG_DIR/vmlinux"
    fi
    rm -f "$IMG_DIR/vmlinux.new" "$IMG_DIR/vmlinux.xz"
  fi
  [ -e "$IMG_DIR/vmlinux" ] && BOOT_IMAGE=$IMG_DIR/vmlinux
fi

# Kernel headers: unpacked from the archive unless installed (x86_64).
if [ -z "$KDIR" ]; then
  HDR_PKG=linux-headers-$KREL:$DEB_ARCH
  COMMON_PKG=$(pkg_depends "$HDR_PKG" | grep -E '^linux-headers-.*-common' | head -n 1 || true)
  KBUILD_PKG=$(pkg_depends "$HDR_PKG" | grep -E '^linux-kbuild-' | head -n 1 || true)
  [ -n "$COMMON_PKG" ] || die "the package index gives no common headers for $HDR_PKG"
  KBUILD_PKG=${KBUILD_PKG%%:*}
  KBUILD=/usr/lib/${KBUILD_PKG:-linux-kbuild-6.1}
  [ -d "$KBUILD/scripts" ] || die "$KBUILD is missing: install ${KBUILD_PKG:-linux-kbuild-6.1} (the host's kbuild)"
  HDR_ROOT=$CACHE/headers-$KREL
  deb=$(fetch_deb "$HDR_PKG") || die "no headers for $KREL"
  unpack_deb "$deb" "$HDR_ROOT"
  deb=$(fetch_deb "${COMMON_PKG%%:*}") || die "no common headers for $KREL"
  unpack_deb "$deb" "$HDR_ROOT"
  KDIR=$HDR_ROOT/usr/src/linux-headers-$KREL
  COMMON_DIR=$(ls -d "$HDR_ROOT"/usr/src/linux-headers-*-common | head -n 1)
  [ -f "$KDIR/Makefile" ] && [ -d "$COMMON_DIR" ] || die "unexpected layout of the header packages"
  # The packages point at the target's kbuild package; use the host's, and
  # make the flavour's Makefile include the unpacked common tree.
  for d in "$KDIR" "$COMMON_DIR"; do
    ln -sfn "$KBUILD/scripts" "$d/scripts"
    ln -sfn "$KBUILD/tools" "$d/tools"
  done
  sed -i "s|^include /usr/src/linux-headers-[^/]*-common/Makefile\$|include $COMMON_DIR/Makefile|" \
    "$KDIR/Makefile"
fi
note "$ARCH: headers $KDIR"
KCONFIG_FILE=$IMG_DIR/boot/config-$KREL
fi

# Static busybox for the initramfs.
if [ "$ARCH" = x86_64 ]; then
  BUSYBOX=/bin/busybox
  if ! [ -x "$BUSYBOX" ] || ! dpkg-query -W -f='${Status}' busybox-static 2>/dev/null | grep -q "ok installed"; then
    BB_DIR=$CACHE/busybox
    deb=$(fetch_deb busybox-static:amd64) || die "no static busybox"
    unpack_deb "$deb" "$BB_DIR"
    BUSYBOX=$BB_DIR/bin/busybox
  fi
else
  BB_DIR=$CACHE/busybox
  deb=$(fetch_deb busybox-static:armhf) || die "no static busybox"
  unpack_deb "$deb" "$BB_DIR"
  BUSYBOX=$BB_DIR/bin/busybox
fi
[ -x "$BUSYBOX" ] || die "no static busybox for $ARCH"

# ---- builds ----

if [ "$STANDIN" = 1 ]; then
  MOD_SRC=$HERE/standin
else
  MOD_SRC=$VEMO_CP_DIR/src
fi
[ -f "$MOD_SRC/Kbuild" ] || die "no Kbuild in $MOD_SRC"
[ -f "$VEMO_CP_DIR/vemo_cp.h" ] || die "no $VEMO_CP_DIR/vemo_cp.h"

BUILD=$OUT/build
inputs_hash=$(
  {
    echo "$ARCH $KREL $KDIR $STANDIN $($CC -dumpmachine) $($CC -dumpfullversion) ${KMAKE_EXTRA[*]}"
    [ -z "$KERNEL_ENV" ] || cat "$KERNEL_ENV"
    find "$MOD_SRC" "$VEMO_CP_DIR/vemo_cp.h" "$VEMO_CP_DIR/src/cp_kcompat.h" "$HERE/fakedrv" "$HERE/fakedrv_proto.h" \
      "$HERE/vemo_cp_vmtest.c" "$HERE/run_vm_tests.sh" -type f | LC_ALL=C sort | xargs sha256sum
  } | sha256sum | cut -d' ' -f1
)
if [ "$(cat "$BUILD/.inputs" 2>/dev/null || true)" != "$inputs_hash" ]; then
  note "$ARCH: building the modules and the test program"
  rm -rf "$BUILD"
  mkdir -p "$BUILD/vemo_cp/src" "$BUILD/fakedrv"
  cp -a "$MOD_SRC/." "$BUILD/vemo_cp/src/"
  # The kernel interfaces that differ between kernels, for the stand-in and
  # the fake driver too.
  cp -a "$VEMO_CP_DIR/src/cp_kcompat.h" "$BUILD/vemo_cp/src/"
  cp -a "$VEMO_CP_DIR/vemo_cp.h" "$BUILD/vemo_cp/"
  cp -a "$HERE/fakedrv/." "$BUILD/fakedrv/"
  cp -a "$HERE/fakedrv_proto.h" "$BUILD/"
  KMAKE=(make -j"$(nproc)" -C "$KDIR" ARCH="$KARCH" KCFLAGS=-Werror "${KMAKE_EXTRA[@]}")
  [ -n "$CROSS" ] && KMAKE+=(CROSS_COMPILE="$CROSS")
  "${KMAKE[@]}" M="$BUILD/vemo_cp/src" modules >"$BUILD/vemo_cp.log" 2>&1 ||
    { cat "$BUILD/vemo_cp.log"; die "building vemo_cp against $KREL failed"; }
  "${KMAKE[@]}" M="$BUILD/fakedrv" VEMO_CP_INC="$BUILD/vemo_cp" \
    KBUILD_EXTRA_SYMBOLS="$BUILD/vemo_cp/src/Module.symvers" modules >"$BUILD/fakedrv.log" 2>&1 ||
    { cat "$BUILD/fakedrv.log"; die "building the fake driver against $KREL failed"; }
  $CC -static -O2 -Wall -Wextra -Werror -I"$HERE" -I"$VEMO_CP_DIR" -o "$BUILD/vemo_cp_vmtest" \
    "$HERE/vemo_cp_vmtest.c" >"$BUILD/vmtest.log" 2>&1 ||
    { cat "$BUILD/vmtest.log"; die "building the test program failed"; }
  grep -hi 'warning:' "$BUILD"/*.log && die "the builds gave warnings"
  echo "$inputs_hash" >"$BUILD/.inputs"
else
  note "$ARCH: modules and test program up to date"
fi
[ -f "$BUILD/vemo_cp/src/vemo_cp.ko" ] || die "the build made no vemo_cp.ko"

# Other images built on this kernel (the device test) take the kernel, the
# modules and busybox from here and stop before the boot.
if [ -n "${VEMO_CP_VM_PREPARE_ONLY:-}" ]; then
  {
    echo "KREL=$KREL"
    echo "BOOT_IMAGE=$BOOT_IMAGE"
    echo "IMG_DEB=$IMG_DEB"
    echo "IMG_DIR=$IMG_DIR"
    echo "BUSYBOX=$BUSYBOX"
    echo "MODULE_BUILD=$BUILD"
    echo "QEMU=$QEMU"
    echo "QEMU_ARGS=${QEMU_ARGS[*]}"
    echo "CONSOLE=$CONSOLE"
    echo "KCONFIG_FILE=${KCONFIG_FILE:-}"
  } >"$VEMO_CP_VM_PREPARE_ONLY"
  note "$ARCH: prepared in $(($(date +%s) - t_start)) s (no boot: VEMO_CP_VM_PREPARE_ONLY)"
  exit 0
fi

# ---- initramfs ----

ROOT=$OUT/root
rm -rf "$ROOT"
mkdir -p "$ROOT/bin" "$ROOT/proc" "$ROOT/sys" "$ROOT/dev" "$ROOT/tmp"
cp "$BUSYBOX" "$ROOT/bin/busybox"
cp "$HERE/init.sh" "$ROOT/init"
chmod 755 "$ROOT/init"
cp "$BUILD/vemo_cp/src/vemo_cp.ko" "$BUILD/fakedrv/vemo_cp_fakedrv.ko" "$BUILD/vemo_cp_vmtest" "$ROOT/"
cp "$BUILD/vemo_cp/src/Module.symvers" "$ROOT/vemo_cp.symvers"

# Modules of the stock kernel that ours depend on (none so far), found by the
# depends= field of each module, dependencies first.
mod_depends() { tr '\0' '\n' <"$1" | sed -n 's/^depends=//p' | tr ',' ' '; }
add_stock_module() { # NAME: copy the module and, before it, what it needs
  local name=$1 path file d
  grep -qxF "$name.ko" "$ROOT/deps.list" && return 0
  [ -n "$IMG_DEB" ] || die "vemo_cp needs module $name, which $KREL has built in or lacks"
  if [ ! -e "$IMG_DIR/modules.list" ]; then
    dpkg-deb -c "$IMG_DEB" | grep -oE '\./lib/modules/[^ ]*\.ko(\.[a-z]+)?$' >"$IMG_DIR/modules.list.new" ||
      die "cannot list $IMG_DEB"
    mv "$IMG_DIR/modules.list.new" "$IMG_DIR/modules.list"
  fi
  path=$(grep -E "/${name//[-_]/[-_]}\.ko(\.[a-z]+)?\$" "$IMG_DIR/modules.list" | head -n 1 || true)
  [ -n "$path" ] || die "module $name that vemo_cp needs is not in $IMG_DEB"
  dpkg-deb --fsys-tarfile "$IMG_DEB" | tar -x -C "$IMG_DIR" "$path" || die "cannot take $path"
  file=$ROOT/.stock-$name.ko
  case "$path" in
    *.xz) xz -dc "$IMG_DIR/$path" >"$file" ;;
    *.zst) zstd -qdc "$IMG_DIR/$path" >"$file" ;;
    *.ko) cp "$IMG_DIR/$path" "$file" ;;
    *) die "cannot unpack module $path" ;;
  esac
  for d in $(mod_depends "$file"); do add_stock_module "$d"; done
  mv "$file" "$ROOT/$name.ko"
  echo "$name.ko" >>"$ROOT/deps.list"
}
: >"$ROOT/deps.list"
for d in $(mod_depends "$BUILD/vemo_cp/src/vemo_cp.ko"); do add_stock_module "$d"; done
[ -s "$ROOT/deps.list" ] && note "$ARCH: stock modules loaded first: $(tr '\n' ' ' <"$ROOT/deps.list")"
(cd "$ROOT" && find . | LC_ALL=C sort | cpio -o -H newc --quiet | gzip -1 >"$OUT/initramfs.gz")

t_boot=$(date +%s)
note "$ARCH: prepared in $((t_boot - t_start)) s; booting (timeout ${VM_TIMEOUT} s)"

# ---- boot ----

# A kernel that locks up (a hook spinning on a lock its own CPU holds) panics
# and so ends the VM at once instead of at the timeout.
# Slab objects get red zones, poisoning and checks on kernels that can have
# them switched on at boot (the 4.19 kernel has them on from the start);
# the same for freed pages.
KARGS="console=$CONSOLE panic=-1 softlockup_panic=1 quiet"
if grep -q '^CONFIG_SLUB_DEBUG=y' "$KCONFIG_FILE" 2>/dev/null &&
  ! grep -q '^CONFIG_SLUB_DEBUG_ON=y' "$KCONFIG_FILE"; then
  KARGS="$KARGS slub_debug=FZPU"
fi
# Freed pages poisoned and checked when handed out again.
grep -q '^CONFIG_PAGE_POISONING=y' "$KCONFIG_FILE" 2>/dev/null && KARGS="$KARGS page_poison=1"
# kmemleak where the kernel has it (the 4.19 kernel) on request only: it
# halves the hooks' rate, too much for the storm's frame count under load.
if [ "${VEMO_CP_VM_KMEMLEAK:-0}" = 1 ]; then
  grep -q '^CONFIG_DEBUG_KMEMLEAK=y' "$KCONFIG_FILE" 2>/dev/null ||
    die "VEMO_CP_VM_KMEMLEAK=1: kernel $KREL has no kmemleak"
  KARGS="$KARGS kmemleak=on"
fi
LOG=$OUT/console.log
set +e
timeout --foreground -k 5 "$VM_TIMEOUT" "$QEMU" "${QEMU_ARGS[@]}" \
  -nographic -no-reboot -nic none \
  -kernel "$BOOT_IMAGE" -initrd "$OUT/initramfs.gz" \
  -append "$KARGS" </dev/null 2>&1 | tr -d '\r' | tee "$LOG"
rc=${PIPESTATUS[0]}
set -e
t_end=$(date +%s)
note "$ARCH: VM ran $((t_end - t_boot)) s (total $((t_end - t_start)) s), qemu status $rc"

summary=$(grep -aE '^[0-9]+ passed, [0-9]+ failed$' "$LOG" | tail -n 1 || true)
if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
  echo "run_vm_tests: $ARCH: the VM did not finish within $VM_TIMEOUT s"
  exit 1
fi
if [ -z "$summary" ]; then
  echo "run_vm_tests: $ARCH: the VM did not reach its summary line (console log $LOG)"
  exit 1
fi
set -- $summary
echo "$ARCH: $summary"
[ "$3" = 0 ] && [ "$1" -gt 0 ] || exit 1

# ---- kernel log ----

# The kernel's own reports of faults. Kernel lines are those the kernel
# printed on the console itself ("[   1.234] ...": errors, panics) and the
# whole log that init dumps at the end ("klog: ..."), kmemleak's findings
# included.
log_faults() {
  grep -aE '^(klog: |\[ *[0-9]+\.[0-9]+\] )' "$1" | grep -aE \
    -e 'WARNING:|------------\[ cut here \]|Oops|BUG:|BUG |kernel BUG|Internal error|Unable to handle kernel' \
    -e 'Call Trace|Backtrace:|general protection|Kernel panic|stack-protector|Stack corruption' \
    -e 'possible circular locking|possible recursive locking|inconsistent lock state|lock held when returning' \
    -e 'possible irq lock inversion|bad unlock balance|held lock freed|suspicious RCU usage' \
    -e 'INFO: |soft lockup|hard LOCKUP|rcu.*stall|blocked for more than' \
    -e 'Redzone|Poison overwritten|Object padding|Freepointer corrupt|Padding overwritten|slab error|cache_from_obj' \
    -e 'unreferenced object|suspected memory leak|kmemleak: .*(Cannot|exceeded|overlaps)' \
    -e 'KASAN|UBSAN|ODEBUG|list_(add|del) corruption|refcount_t:|usercopy:|memory corruption' \
    -e 'scheduling while atomic|sleeping function called from invalid context|using smp_processor_id\(\) in preemptible'
}
if ! grep -aq '^klog: vmtest: kernel log end$' "$LOG"; then
  echo "run_vm_tests: $ARCH: init did not dump the kernel log (console log $LOG)"
  exit 1
fi
faults=$(log_faults "$LOG" || true)
if [ -n "$faults" ]; then
  echo "run_vm_tests: $ARCH: the kernel log reports faults:"
  echo "$faults" | head -n 40 | sed 's/^/    /'
  exit 1
fi
echo "$ARCH: kernel log clean"
