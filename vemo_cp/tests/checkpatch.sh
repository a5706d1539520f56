#!/bin/sh
# Runs the kernel's checkpatch.pl over the module source (kernel style).
#
#   checkpatch.sh SRC_DIR WORK_DIR
#
# checkpatch.pl is not in the kernel header packages: it is taken from
# Debian's kernel source package (apt-get download, never installed), of
# which only the script and its two word lists are unpacked into
# WORK_DIR/linux-scripts; the package itself is deleted again. Later runs use
# what was unpacked. When the package cannot be had the check is skipped
# (exit 77).
#
# Warnings that the module's build for two kernel lines needs are ignored:
#   NEW_TYPEDEFS         cp_frame, cp_lock_t and cp_seq_t in cp_os.h name
#                        the kernel's types for the code that also builds in
#                        user space (unit tests, fuzzing)
#   LINUX_VERSION_CODE   the module builds for 4.19 and for current kernels;
#   CONSTANT_COMPARISON  cp_kcompat.h names the interfaces that differ
set -eu

[ $# -eq 2 ] || { echo "usage: $0 SRC_DIR WORK_DIR" >&2; exit 2; }
SRC=$1
mkdir -p "$2"
WORK=$(cd "$2" && pwd)
PKG=linux-source-6.1
SCRIPTS=$WORK/linux-scripts

if [ ! -f "$SCRIPTS/.done" ]; then
  command -v apt-get >/dev/null && command -v dpkg-deb >/dev/null && command -v xz >/dev/null || {
    echo "checkpatch: apt-get, dpkg-deb and xz are needed to fetch $PKG; skipped"
    exit 77
  }
  rm -rf "$WORK/dl" "$SCRIPTS"
  mkdir -p "$WORK/dl" "$SCRIPTS"
  chmod 777 "$WORK/dl" # apt's download user writes here
  if ! (cd "$WORK/dl" && apt-get download -q "$PKG" >log 2>&1); then
    sed 's/^/    /' "$WORK/dl/log"
    rm -rf "$WORK/dl"
    echo "checkpatch: cannot download $PKG; skipped"
    exit 77
  fi
  deb=$(ls "$WORK"/dl/"$PKG"_*.deb)
  dpkg-deb --fsys-tarfile "$deb" | tar -xO --wildcards './usr/src/linux-source-*.tar.xz' |
    xz -dc | tar -x -C "$SCRIPTS" --strip-components=2 --wildcards \
      '*/scripts/checkpatch.pl' '*/scripts/spelling.txt' '*/scripts/const_structs.checkpatch'
  rm -rf "$WORK/dl"
  [ -f "$SCRIPTS/checkpatch.pl" ] || { echo "checkpatch: no checkpatch.pl in $PKG" >&2; exit 1; }
  touch "$SCRIPTS/.done"
fi

cd "$SRC"
# --no-tree: checked outside a kernel tree; -f: whole files, not a patch. The
# word lists are read from beside the script.
perl "$SCRIPTS/checkpatch.pl" --no-tree -f --show-types --color=never \
  --ignore NEW_TYPEDEFS,LINUX_VERSION_CODE,CONSTANT_COMPARISON \
  ./*.c ./*.h
