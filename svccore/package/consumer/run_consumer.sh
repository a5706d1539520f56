#!/bin/sh
# Builds the outside consumer against an installed copy of this build and
# runs it.
#   run_consumer.sh cmake|make BUILD_DIR WORK_DIR C_COMPILER [TOOLCHAIN_FILE] [EMULATOR]
#   run_consumer.sh manpage BUILD_DIR WORK_DIR C_COMPILER PAGE
# TOOLCHAIN_FILE and EMULATOR are given for cross builds (the program then
# runs through the emulator). "manpage" compiles and links the first
# example of the manual page PAGE with pkg-config's flags (it is a daemon
# that runs until told to exit, so it is not run).
set -eu
way=$1 build=$2 work=$3 cc=$4 toolchain=${5-} emu=${6-}
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log"
  exit 1
}
libdir=$(dirname "$(find "$prefix" -name 'libsvccore.so' | head -n1)")
[ -n "$libdir" ] && [ -d "$libdir" ] || { echo "no libsvccore.so in $prefix"; exit 1; }

case $way in
  cmake)
    set -- -S "$here" -B "$work/out" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix"
    if [ -n "$toolchain" ]; then
      # As an integrator does: the cross toolchain, with the staging tree
      # added to the roots that packages are looked up in.
      printf 'include("%s")\nlist(APPEND CMAKE_FIND_ROOT_PATH "%s")\n' "$toolchain" "$prefix" \
        >"$work/toolchain.cmake"
      set -- "$@" -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake"
    fi
    cmake "$@" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
    cmake --build "$work/out" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
    ;;
  make)
    mkdir -p "$work/out"
    # Only the staging tree's .pc files count, not the build machine's.
    PKG_CONFIG_LIBDIR=$libdir/pkgconfig PKG_CONFIG_PATH='' \
      make -C "$here" CC="$cc" O="$work/out" >"$work/build.log" 2>&1 ||
      { cat "$work/build.log"; exit 1; }
    ;;
  manpage)
    page=$toolchain
    awk '/^\.EX/ { n++; if (n == 1) { on = 1; next } } /^\.EE/ { on = 0 } on' "$page" |
      sed -e 's/\\e/\\/g' -e 's/\\-/-/g' >"$work/example.c"
    grep -q 'main(' "$work/example.c" || { echo "FAIL: no example program in $page"; exit 1; }
    mkdir -p "$work/out"
    export PKG_CONFIG_LIBDIR=$libdir/pkgconfig PKG_CONFIG_PATH=''
    # shellcheck disable=SC2046
    if "$cc" -Wall -Wextra -Werror $(pkg-config --cflags svccore) -o "$work/out/example" \
      "$work/example.c" $(pkg-config --libs svccore) >"$work/build.log" 2>&1; then
      echo "the example of $(basename "$page") builds against the installed library"
      exit 0
    fi
    cat "$work/example.c" "$work/build.log"
    echo "FAIL: the example of $(basename "$page") does not build"
    exit 1
    ;;
  *)
    echo "usage: $0 cmake|make BUILD_DIR WORK_DIR C_COMPILER [TOOLCHAIN_FILE] [EMULATOR]" >&2
    exit 2
    ;;
esac

bin=$work/out/svccore-consumer
# The program must load the installed library, not the build tree's, with
# nothing set in the environment.
# shellcheck disable=SC2086
env -i $emu "$bin" >"$work/run.out" 2>&1 || { echo "consumer failed:"; cat "$work/run.out"; exit 1; }
cat "$work/run.out"
fail=0
grep -qx 'hello, tab\\011here' "$work/run.out" || { echo "FAIL: no escaped greeting"; fail=1; }
grep -q "consumer *info *: ran \`greet tab	here'\$" "$work/run.out" || { echo "FAIL: no log line"; fail=1; }
case $way in
  cmake) linked=$(grep -o '[^ ]*libsvccore[^ ]*' "$work/out/CMakeFiles/svccore-consumer.dir/link.txt" || true) ;;
  make) linked=$(grep -o -- '-L[^ ]*' "$work/build.log" | head -n1) ;;
esac
case $linked in
  *"$prefix"* | -L"$prefix"*) ;;
  *) echo "FAIL: not linked against the installed tree: $linked"; fail=1 ;;
esac
exit $fail
