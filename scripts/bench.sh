#!/usr/bin/env bash
# Measures the system beside the peers a user would pick instead and against
# the device's budget, and writes the report: build/bench/report.md with its
# SVG plots beside it. Every figure comes from this run.
#
# Usage: scripts/bench.sh            (BENCH_REPS=N: repetitions, default 7;
#                                     BENCH_ROUNDS=N: paired rounds of the
#                                     event loop, default 11)
#
# Each step prints a line or two (a build shows its percentage as it goes);
# the full output of every step goes to a log under build/bench/raw, and the
# logs are listed at the end.
# Builds the host-release preset (benchmarks, optimised for speed) and the
# armhf-release preset (the device build, optimised for size), then runs
# each section. A section whose program is not in the tree says "not built"
# in the report instead of stopping the run.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=$ROOT/build/bench
RAW=$OUT/raw
CACHE=$ROOT/build/bench-cache # downloaded peer packages, kept between runs
REPS=${BENCH_REPS:-7}
ROUNDS=${BENCH_ROUNDS:-11}
MIN_TIME=0.1 # seconds each benchmark repetition runs at least
JOBS=$(nproc)
[ "$JOBS" -gt 8 ] && JOBS=8
HOST=$ROOT/build/host-release
ARM=$ROOT/build/armhf-release
export QEMU_LD_PREFIX=/usr/arm-linux-gnueabihf

bash scripts/deps.sh bench || {
  echo "package installation failed" >&2
  exit 1
}
rm -rf "$OUT"
mkdir -p "$RAW" "$CACHE"
started=$(date +%s)

say() { echo "=== $*"; }
# A build with its progress on one line ("[ 42%]"), the full output in $2.
build_progress() { # log-file cmake-build-args...
  local log=$1
  shift
  cmake --build "$@" >>"$log" 2>&1 &
  local pid=$! total=0 done=0
  while kill -0 "$pid" 2>/dev/null; do
    read -r done total < <(sed -n 's/^\[\([0-9]*\)\/\([0-9]*\)\].*/\1 \2/p' "$log" | tail -1)
    [ -n "${total:-}" ] && [ "$total" -gt 0 ] && printf '\r    %3d%% (%s/%s steps)' $((100 * done / total)) "$done" "$total"
    sleep 1
  done
  wait "$pid"
  local rc=$?
  printf '\r    %s: %s step(s) run, %s failed; log %s\n' "$([ $rc = 0 ] && echo done || echo FAILED)" \
    "$(grep -c '^\[[0-9]*/[0-9]*\]' "$log")" "$(grep -c '^FAILED:' "$log")" "${log#"$ROOT"/}"
  return $rc
}
# Section status for the report: ok, "not built" or "failed: why".
mark() { printf '%s\n' "$2" >"$RAW/$1.status"; }
# The first executable of that name in a build tree (benchmarks may move
# between folders).
find_bin() { find "$1" -name "$2" -type f -perm -u+x 2>/dev/null | sort | head -1; }
# Google Benchmark with repetitions; JSON keeps every repetition.
gbench() { # binary json [min-time]
  "$1" --benchmark_repetitions="$REPS" --benchmark_min_time="${3:-$MIN_TIME}" \
    --benchmark_out="$2" --benchmark_out_format=json >/dev/null 2>"$2.err"
}

say "build: host-release (benchmarks)"
if ! cmake --preset host-release >"$RAW/host-release.log" 2>&1; then
  cat "$RAW/host-release.log" >&2
  exit 1
fi
say "$(cat "$HOST/platform-summary.txt" 2>/dev/null || echo "apfw platform: unknown")"
# Only what the run needs, of what the tree has.
ninja -C "$HOST" -t targets all >"$RAW/targets.txt" 2>/dev/null
# The programs, the simulated access point and the platform's uci it runs.
want=(airprobed chronoset svccore wavetally simap/all apfw_uci_build)
have=()
for t in "${want[@]}"; do grep -q "^$t:" "$RAW/targets.txt" && have+=("$t"); done
# Every benchmark program of the tree.
while IFS= read -r t; do have+=("$t"); done < <(sed -n 's/^\([A-Za-z0-9_-]*bench[A-Za-z0-9_-]*\): .*/\1/p' "$RAW/targets.txt" | grep -v -e '^benchmark' -e '^bench$' -e '^cmake_' | sort -u)
# A piece that does not build leaves its sections "not built"; the report
# names the failed build.
: >"$RAW/build.status"
build_progress "$RAW/host-release.log" "$HOST" -j "$JOBS" --target "${have[@]}" -- -k 0 ||
  echo "host-release: $(grep -c '^FAILED:' "$RAW/host-release.log") step(s) failed, first: $(sed -n 's/^FAILED: //p' "$RAW/host-release.log" | head -1)" >>"$RAW/build.status"
cmake --preset armhf-release >"$RAW/armhf-release.log" 2>&1 || {
  tail -30 "$RAW/armhf-release.log" >&2
  exit 1
}
say "build: armhf-release"
build_progress "$RAW/armhf-release.log" --preset armhf-release -j "$JOBS" -- -k 0 ||
  echo "armhf-release: $(grep -c '^FAILED:' "$RAW/armhf-release.log") step(s) failed, first: $(sed -n 's/^FAILED: //p' "$RAW/armhf-release.log" | head -1)" >>"$RAW/build.status"
{
  echo "host_cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
  echo "host_cores=$(nproc)"
  echo "kernel=$(uname -r)"
  echo "gcc=$(gcc -dumpfullversion)"
  echo "arm_gcc=$(arm-linux-gnueabihf-gcc -dumpfullversion)"
  echo "reps=$REPS"
  echo "min_time=$MIN_TIME"
  echo "commit=$(git rev-parse --short HEAD 2>/dev/null)$(git diff --quiet HEAD 2>/dev/null || echo +changes)"
  echo "date=$(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "rounds=$ROUNDS"
  # The event loop the measured airprobed runs on (compat/ picks it).
  if grep -q '^APFW_HAVE_LIBUBOX:INTERNAL=ON' "$HOST/CMakeCache.txt"; then
    echo "airprobed_loop=libubox's uloop, built from ../shared/deps"
  else
    echo "airprobed_loop=compat's own uloop layer (apfw_uloop)"
  fi
} >"$RAW/env.txt"

run_gbench() { # section binary-name-pattern [min-time]
  local bin
  bin=$(find_bin "$HOST" "$2")
  if [ -z "$bin" ]; then
    mark "$1" "not built"
    return
  fi
  say "$1: $(basename "$bin")"
  if gbench "$bin" "$RAW/$1.json" "${3:-}"; then
    mark "$1" ok
  elif "$bin" >"$RAW/$1.txt" 2>&1; then
    # Not a Google Benchmark program: its own output goes into the report.
    mark "$1" text
  else
    mark "$1" "failed: $(tail -1 "$RAW/$1.json.err")"
  fi
}

# The event loop beside libevent, uloop and the bare limits: its own
# paired rounds, one tab-separated line per run.
bin=$(find_bin "$HOST" evloop_bench)
if [ -z "$bin" ]; then
  mark evloop "not built"
else
  say "evloop: $ROUNDS paired rounds (svccore, libevent, uloop, bare poll and heap)"
  if "$bin" "$ROUNDS" >"$RAW/evloop.tsv" 2>"$RAW/evloop.err"; then
    mark evloop ok
    echo "    $(($(wc -l <"$RAW/evloop.tsv") - 1)) runs; log raw/evloop.err"
  else
    mark evloop "failed: $(tail -1 "$RAW/evloop.err")"
    echo "    FAILED: $(tail -1 "$RAW/evloop.err")"
  fi
fi
bin=$(find_bin "$HOST" svccore_logging_bench)
if [ -z "$bin" ]; then
  mark logging "not built"
else
  say "logging: $ROUNDS paired rounds (Dbgf, the library's inline test, spdlog)"
  if "$bin" "$ROUNDS" >"$RAW/logging.tsv" 2>"$RAW/logging.err"; then mark logging ok; else mark logging "failed: $(tail -1 "$RAW/logging.err")"; fi
fi
run_gbench table airprobed_table_bench

# wavetally at the access-point level with -R on a large model, beside the
# bare driver requests: its own script, repeated.
if [ -f wavetally/bench/run.sh ] && [ -x "$HOST/wavetally/wavetally" ] &&
  [ -n "$(find_bin "$HOST" wavetally_bench_requests)" ]; then
  say "wavetally: -a -R on 3 radios x 16 VAPs x 64 stations ($REPS runs)"
  : >"$RAW/wavetally_runs.txt"
  ok=1
  for i in $(seq "$REPS"); do
    bash wavetally/bench/run.sh "$HOST" 3 2>>"$RAW/wavetally.err" | sed "s/^/$i /" >>"$RAW/wavetally_runs.txt" || ok=0
  done
  if [ $ok = 1 ]; then mark wavetally ok; else mark wavetally "failed: $(tail -1 "$RAW/wavetally.err")"; fi
else
  mark wavetally "not built"
fi
# Where that work goes at the device's 200 stations (2 radios x 4 VAPs x
# 25): the requests, the decoding and the printing timed apart in one
# process (paired rounds), and their instructions counted by callgrind.
split=$(find_bin "$HOST" wavetally_bench_split)
simap_run=$(sed -n 's/^SIMAP_RUN:[A-Z]*=//p' "$HOST/CMakeCache.txt")
if [ -n "$split" ] && [ -x "$simap_run" ]; then
  say "wavetally: requests, decoding and printing apart at 200 stations ($ROUNDS paired rounds; callgrind)"
  python3 wavetally/bench/make_model.py "$RAW/wavetally_200.json" 2 4 25
  if "$simap_run" "$RAW/wavetally_200.json" -- "$split" "$ROUNDS" >"$RAW/wavetally_split.txt" 2>"$RAW/wavetally_split.err" &&
    bash wavetally/bench/callgrind.sh "$HOST" 2 4 25 >"$RAW/wavetally_ir.txt" 2>>"$RAW/wavetally_split.err"; then
    mark wavetally_split ok
  else
    mark wavetally_split "failed: $(tail -1 "$RAW/wavetally_split.err")"
  fi
else
  mark wavetally_split "not built"
fi

# Captive-portal hooks: wall-clock time per frame (repeated) and
# instructions per frame from callgrind (one run: it is exact).
bin=$(find_bin "$HOST" vemo_cp_bench)
if [ -z "$bin" ]; then
  mark hooks "not built"
else
  say "hooks: time ($REPS runs) and callgrind instruction counts"
  : >"$RAW/hooks_time.txt"
  ok=1
  for _ in $(seq "$REPS"); do "$bin" >>"$RAW/hooks_time.txt" 2>&1 || ok=0; done
  if [ -f vemo_cp/bench/callgrind.sh ]; then
    # Every case the timed run printed, and the redirect and the checksum
    # passes (the user-space loop's and the kernel's own csum_partial) at
    # each frame size the program accepts. A build without the kernel's
    # checksum says why in raw/hooks_kcsum.txt.
    cases=$(sed -n 's/^\([A-Za-z0-9_]*\)[[:space:]].*ns\/frame.*/\1/p' "$RAW/hooks_time.txt" | awk '!seen[$0]++' | paste -sd' ')
    : >"$RAW/hooks_kcsum.txt"
    for b in 64 128 256 512 1024 1500; do
      for c in rx_redirect$b csum$b kcsum$b; do
        case " $cases " in *" $c "*) continue ;; esac
        if "$bin" "$c" 1 >/dev/null 2>"$RAW/hooks_case.err"; then
          cases="$cases $c"
        elif [ "$c" = "kcsum$b" ]; then
          cat "$RAW/hooks_case.err" >>"$RAW/hooks_kcsum.txt"
        fi
      done
    done
    rm -f "$RAW/hooks_case.err"
    # shellcheck disable=SC2086 # one word per case
    sh vemo_cp/bench/callgrind.sh "$bin" $cases >"$RAW/hooks_ir.txt" 2>&1 || ok=0
    echo "    $(echo "$cases" | wc -w) case(s) counted; log raw/hooks_ir.txt"
  fi
  if [ $ok = 1 ]; then mark hooks ok; else mark hooks "failed: see raw/hooks_*.txt"; fi
fi

# Frequency estimator in a closed-loop simulation.
bin=$(find_bin "$HOST" chronoset_estimator_bench)
if [ -z "$bin" ]; then
  mark estimator "not built"
else
  say "estimator: closed-loop simulation"
  if "$bin" 200 64 >"$RAW/estimator.tsv" 2>"$RAW/estimator.err"; then mark estimator ok; else mark estimator failed; fi
fi

# Footprint of the device build: what the install tree ships, stripped.
say "footprint: armhf-release install tree, stripped"
root=$OUT/armhf-root
rm -rf "$root"
if cmake --install "$ARM" --prefix "$root" >"$RAW/install.log" 2>&1; then
  : >"$RAW/footprint.tsv"
  while IFS= read -r f; do
    file -b "$f" | grep -q '^ELF' || continue
    s=$OUT/stripped/${f#"$root"/}
    mkdir -p "$(dirname "$s")"
    arm-linux-gnueabihf-strip -o "$s" "$f" || continue
    read -r text data bss _ < <(arm-linux-gnueabihf-size "$s" | tail -1)
    needed=$(arm-linux-gnueabihf-readelf -d "$s" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd' ')
    printf 'ours\t%s\t%s\t%s\t%s\t%s\t%s\n' "${f#"$root"/}" "$text" "$data" "$bss" "$(stat -c %s "$s")" "$needed" >>"$RAW/footprint.tsv"
  done < <(find "$root" -type f \( -path '*/sbin/*' -o -path '*/bin/*' -o -name '*.so*' -o -name '*.ko' -o -perm -u+x \) | sort -u)
  # Platform libraries built from ../shared/deps that the programs NEED.
  while IFS= read -r f; do
    s=$OUT/stripped/platform/$(basename "$f")
    mkdir -p "$(dirname "$s")"
    arm-linux-gnueabihf-strip -o "$s" "$f" || continue
    read -r text data bss _ < <(arm-linux-gnueabihf-size "$s" | tail -1)
    needed=$(arm-linux-gnueabihf-readelf -d "$s" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd' ')
    printf 'platform\t%s\t%s\t%s\t%s\t%s\t%s\n' "platform: $(basename "$f")" "$text" "$data" "$bss" "$(stat -c %s "$s")" "$needed" >>"$RAW/footprint.tsv"
  done < <(find "$ARM/_platform/lib" -maxdepth 1 -name '*.so' -type f 2>/dev/null | sort)
  # Our loop's code beside uloop's: the sizes of their functions in the
  # unstripped libraries (the loop's and its private index's; uloop's).
  lib=$(find "$ARM/svccore" -name 'libsvccore.so*' -type f | head -1)
  ubox=$(find "$ARM/_platform/lib" -maxdepth 1 -name 'libubox.so*' -type f | head -1)
  : >"$RAW/loop_text.tsv"
  text_of() { # label library regex
    [ -n "$2" ] || return 0
    arm-linux-gnueabihf-nm -S --defined-only "$2" | python3 -c '
import re, sys
pat = re.compile(sys.argv[2])
n = sum(int(f[1], 16) for f in (l.split() for l in sys.stdin)
        if len(f) == 4 and f[2] in "tTwW" and pat.search(f[3]))
print("%s\t%d" % (sys.argv[1], n))' "$1" "$3" >>"$RAW/loop_text.tsv"
  }
  text_of "svccore event loop" "$lib" 'evloop|timeoutIndex|_ZL[0-9]+(timeout|ready|nameOf)'
  text_of "libubox uloop" "$ubox" 'uloop'
  mark footprint ok
else
  mark footprint "failed: install"
fi

# vemo_cp.ko for 32-bit ARM on the two kernel generations it is tested on:
# Debian 12's 6.1 armmp and the 4.19 test kernel (platform/kernel419.cmake,
# built once per machine). The modules are the VM tests' own builds
# (warnings as errors), each loaded and tested in its kernel on the way.
say "footprint: vemo_cp.ko for 6.1 and 4.19 armhf (VM tests' builds)"
: >"$RAW/module_size.tsv"
kb=$OUT/kernel419-cfg
vmw=$OUT/vm
module_size() { # label arch [run_vm_tests options]
  local label=$1 arch=$2 ko
  shift 2
  if VEMO_CP_VM_CACHE=$CACHE/vm bash vemo_cp/tests/vm/run_vm_tests.sh "$arch" "$vmw" "$@" \
    >>"$RAW/module_size.log" 2>&1; then
    ko=$vmw/$arch/build/vemo_cp/src/vemo_cp.ko
    read -r text data bss _ < <(arm-linux-gnueabihf-size "$ko" | tail -1)
    printf '%s\t%s\t%s\t%s\t%s\n' "$label" "$text" "$data" "$bss" "$(stat -c %s "$ko")" >>"$RAW/module_size.tsv"
  else
    printf '%s\tfailed\n' "$label" >>"$RAW/module_size.tsv"
  fi
}
module_size "Debian 12 6.1 armmp" armhf
if cmake -S "$ROOT" -B "$kb" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/armhf-toolchain.cmake" \
  -DAPFW_COMPONENTS=vemo_cp >>"$RAW/module_size.log" 2>&1 &&
  cmake --build "$kb" --target apfw_kernel419 >>"$RAW/module_size.log" 2>&1 &&
  [ -f "$kb/kernel419.env" ]; then
  module_size "4.19.67 (platform/kernel419)" armhf-4.19 --kernel-env "$(sed -n 's/^\. //p' "$kb/kernel419.env")"
else
  printf '%s\t%s\n' "4.19.67 (platform/kernel419)" \
    "not built: $(grep -o 'kernel419: not built: .*' "$RAW/module_size.log" | head -1 | cut -d: -f3- || true)" >>"$RAW/module_size.tsv"
fi
mark module_size ok

# The peers an integrator would otherwise ship, as Debian packages them for
# armhf: fetched and unpacked, never installed.
say "footprint: peers (Debian armhf packages, unpacked)"
peers=(libevent-core-2.1-7 libevent-2.1-7 openntpd chrony wireless-tools libiw30)
: >"$RAW/peers.tsv"
fetched=0
for p in "${peers[@]}"; do
  deb=$(find "$CACHE" -maxdepth 1 -name "${p}_*_armhf.deb" | head -1)
  if [ -z "$deb" ]; then
    (cd "$CACHE" && apt-get download -q "$p:armhf" >>"$RAW/peers.log" 2>&1)
    deb=$(find "$CACHE" -maxdepth 1 -name "${p}_*_armhf.deb" | head -1)
  fi
  [ -n "$deb" ] || continue
  fetched=$((fetched + 1))
  ver=$(dpkg-deb -f "$deb" Version)
  x=$OUT/peers/$p
  mkdir -p "$x"
  dpkg-deb -x "$deb" "$x"
  while IFS= read -r f; do
    file -b "$f" | grep -q '^ELF 32-bit.*ARM' || continue
    read -r text data bss _ < <(arm-linux-gnueabihf-size "$f" | tail -1)
    needed=$(arm-linux-gnueabihf-readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd' ')
    printf '%s %s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$p" "$ver" "${f#"$x"/}" "$text" "$data" "$bss" "$(stat -c %s "$f")" "$needed" >>"$RAW/peers.tsv"
  done < <(find "$x" -type f \( -path '*/sbin/*' -o -path '*/bin/*' -o -name '*.so*' \) | sort)
done
if [ $fetched -gt 0 ]; then mark peers ok; else mark peers "failed: apt-get download (see raw/peers.log)"; fi

# The same peers rebuilt from Debian's source packages with our device
# flags (-Os, link-time optimisation, unused sections dropped), under
# build/bench only. apt-get reads a private source list (Debian's deb-src
# lines) and keeps its lists in the cache folder; nothing of the system's
# apt configuration changes.
say "footprint: peers rebuilt from Debian source with our flags (libevent, wireless-tools, openntpd, chrony)"
OURFLAGS="-Os -flto -ffunction-sections -fdata-sections"
OURLDFLAGS="$OURFLAGS -Wl,--gc-sections"
apt_src() {
  local d=$CACHE/apt
  mkdir -p "$d/lists/partial" "$d/cache/archives/partial" "$CACHE/src"
  printf 'deb-src http://deb.debian.org/debian bookworm main\n' >"$d/sources.list"
  apt-get -q -o Dir::Etc::SourceList="$d/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$d/lists" -o Dir::Cache="$d/cache" -o APT::Sandbox::User=root "$@"
}
fetch_src() { # source-package: prints the unpacked folder
  local dsc
  mkdir -p "$CACHE/src"
  dsc=$(find "$CACHE/src" -maxdepth 1 -name "${1}_*.dsc" | head -1)
  if [ -z "$dsc" ]; then
    [ -n "$(find "$CACHE/apt/lists" -name '*Sources*' 2>/dev/null | head -1)" ] || apt_src update >>"$RAW/peers_rebuilt.log" 2>&1
    (cd "$CACHE/src" && apt_src source --download-only "$1" >>"$RAW/peers_rebuilt.log" 2>&1)
    dsc=$(find "$CACHE/src" -maxdepth 1 -name "${1}_*.dsc" | head -1)
  fi
  [ -n "$dsc" ] || return 1
  local x=$OUT/peer-src/$1
  rm -rf "$x"
  mkdir -p "$OUT/peer-src"
  dpkg-source -q -x "$dsc" "$x" >>"$RAW/peers_rebuilt.log" 2>&1 || return 1
  echo "$x"
}
rebuilt() { # label file
  local s=$OUT/stripped/rebuilt/$(basename "$2")
  mkdir -p "$(dirname "$s")"
  arm-linux-gnueabihf-strip -o "$s" "$2" || return
  read -r text data bss _ < <(arm-linux-gnueabihf-size "$s" | tail -1)
  needed=$(arm-linux-gnueabihf-readelf -d "$s" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | paste -sd' ')
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$(basename "$2")" "$text" "$data" "$bss" "$(stat -c %s "$s")" "$needed" >>"$RAW/peers_rebuilt.tsv"
}
: >"$RAW/peers_rebuilt.tsv"
: >"$RAW/peers_rebuilt.log"
if src=$(fetch_src libevent); then
  b=$OUT/peer-build/libevent
  if cmake -S "$src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/armhf-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_C_FLAGS="$OURFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$OURLDFLAGS" \
    -DEVENT__LIBRARY_TYPE=SHARED -DEVENT__DISABLE_OPENSSL=ON -DEVENT__DISABLE_MBEDTLS=ON \
    -DEVENT__DISABLE_TESTS=ON -DEVENT__DISABLE_SAMPLES=ON -DEVENT__DISABLE_BENCHMARK=ON \
    -DEVENT__DISABLE_REGRESS=ON >>"$RAW/peers_rebuilt.log" 2>&1 &&
    cmake --build "$b" -j "$JOBS" --target event_core_shared event_shared >>"$RAW/peers_rebuilt.log" 2>&1; then
    v=$(basename "$(find "$CACHE/src" -maxdepth 1 -name 'libevent_*.dsc' | head -1)" .dsc)
    for f in "$b"/lib/libevent_core-*.so.*.* "$b"/lib/libevent-*.so.*.*; do
      [ -f "$f" ] && rebuilt "libevent ${v#libevent_}" "$f"
    done
  fi
fi
if src=$(fetch_src wireless-tools); then
  if make -C "$src" -j "$JOBS" CC=arm-linux-gnueabihf-gcc AR=arm-linux-gnueabihf-ar \
    RANLIB=arm-linux-gnueabihf-ranlib CFLAGS="$OURFLAGS -I." LDFLAGS="$OURLDFLAGS" \
    iwconfig iwlist libiw.so.30 >>"$RAW/peers_rebuilt.log" 2>&1; then
    v=$(basename "$(find "$CACHE/src" -maxdepth 1 -name 'wireless-tools_*.dsc' | head -1)" .dsc)
    for f in "$src"/iwconfig "$src"/iwlist "$src"/libiw.so.30; do
      [ -f "$f" ] && rebuilt "wireless-tools ${v#wireless-tools_}" "$f"
    done
  fi
fi
# openntpd's Debian patches leave configure.ac and the Makefile.am files
# alone, so its shipped configure is the one Debian's autoreconf makes;
# the generated files are made newer than their sources so that make does
# not want the autotools.
if src=$(fetch_src openntpd); then
  touch "$src/aclocal.m4"
  sleep 1
  touch "$src/configure" "$src/include/config.h.in"
  find "$src" -name Makefile.in -exec touch {} +
  if (cd "$src" && ./configure --host=arm-linux-gnueabihf CFLAGS="$OURFLAGS" LDFLAGS="$OURLDFLAGS"     --sysconfdir=/etc/openntpd --with-privsep-user=ntpd --with-privsep-path=/var/lib/openntpd &&
    make -j "$JOBS") >>"$RAW/peers_rebuilt.log" 2>&1; then
    v=$(basename "$(find "$CACHE/src" -maxdepth 1 -name 'openntpd_*.dsc' | head -1)" .dsc)
    [ -f "$src/src/ntpd" ] && rebuilt "openntpd ${v#openntpd_}" "$src/src/ntpd"
  fi
fi
# chrony with the options of Debian's rules and the armhf development
# files of the libraries Debian builds it with (deps.sh's bench list).
# Its configure leaves out a feature whose library it does not find; the
# feature lines of Debian's chronyd and of this one go into the report,
# which names any that is missing.
if src=$(fetch_src chrony); then
  if (cd "$src" && CC=arm-linux-gnueabihf-gcc PKG_CONFIG=pkg-config \
    PKG_CONFIG_LIBDIR=/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig \
    CFLAGS="$OURFLAGS" LDFLAGS="$OURLDFLAGS" ./configure --prefix=/usr --mandir=/usr/share/man \
    --sysconfdir=/etc/chrony --with-user=_chrony --enable-scfilter --chronyrundir=/run/chrony \
    --with-ntp-era=0 --enable-ntp-signd --with-hwclockfile=/etc/adjtime \
    --with-pidfile=/run/chrony/chronyd.pid --host-system=Linux --host-machine=armv7l &&
    make -j "$JOBS" chronyd chronyc) >>"$RAW/peers_rebuilt.log" 2>&1; then
    v=$(basename "$(find "$CACHE/src" -maxdepth 1 -name 'chrony_*.dsc' | head -1)" .dsc)
    for f in "$src"/chronyd "$src"/chronyc; do
      [ -f "$f" ] && rebuilt "chrony ${v#chrony_}" "$f"
    done
    features() { grep -a -o -m1 '+CMDMON[ +A-Z0-9-]*' "$1" 2>/dev/null | head -1; }
    {
      printf 'debian\t%s\n' "$(features "$OUT/peers/chrony/usr/sbin/chronyd")"
      printf 'rebuilt\t%s\n' "$(features "$src/chronyd")"
    } >"$RAW/chrony_features.tsv"
  fi
fi
if [ -s "$RAW/peers_rebuilt.tsv" ]; then
  mark peers_rebuilt ok
  echo "    $(wc -l <"$RAW/peers_rebuilt.tsv") file(s); log raw/peers_rebuilt.log"
else
  mark peers_rebuilt "failed: see raw/peers_rebuilt.log"
  echo "    FAILED: see raw/peers_rebuilt.log"
fi

# Peak resident memory on the host (qemu-arm's own memory would hide the
# guest's): airprobed through one full scan cycle on the default model.
say "memory: airprobed after a full cycle on the simulated AP (host release build)"
cache() { sed -n "s/^$1:[A-Z]*=//p" "$HOST/CMakeCache.txt"; }
SIMAP_RUN=$(cache SIMAP_RUN)
MODEL=$(cache SIMAP_DEFAULT_MODEL)
FTLIB=/usr/lib/$(gcc -print-multiarch)/faketime/libfaketime.so.1
if [ ! -x "$SIMAP_RUN" ] || [ ! -x "$HOST/airprobed/airprobed" ] || [ ! -f "$FTLIB" ]; then
  mark rss "not built"
else
  timeout 60 "$SIMAP_RUN" "$MODEL" -- bash "$ROOT/scripts/bench_rss.sh" \
    "$HOST/airprobed/airprobed" "$FTLIB" >"$RAW/rss.txt" 2>"$RAW/rss.err" &&
    mark rss ok || mark rss "failed: $(tail -1 "$RAW/rss.err")"
fi
# The one-shot programs, on the host too.
if [ -x "$HOST/chronoset/chronoset" ]; then
  /usr/bin/time -f 'chronoset -r (replay of the sample log)\t%M' -a -o "$RAW/rss_other.tsv" \
    "$HOST/chronoset/chronoset" -r <chronoset/examples/sample-report.log >/dev/null 2>&1
fi
if [ -x "$HOST/wavetally/wavetally" ] && [ -x "$SIMAP_RUN" ]; then
  "$SIMAP_RUN" "$MODEL" -- /usr/bin/time -f 'wavetally -a -R (access point and every level below, default model)\t%M' \
    -a -o "$RAW/rss_other.tsv" "$HOST/wavetally/wavetally" -a -R >/dev/null 2>&1
fi
# The wireless tools' iwconfig (host build of Debian's package, unpacked)
# on the same model, beside wavetally.
iwdeb=$(find "$CACHE" -maxdepth 1 -name "wireless-tools_*_$(dpkg --print-architecture).deb" | head -1)
if [ -z "$iwdeb" ]; then
  (cd "$CACHE" && apt-get download -q wireless-tools >>"$RAW/peers.log" 2>&1)
  iwdeb=$(find "$CACHE" -maxdepth 1 -name "wireless-tools_*_$(dpkg --print-architecture).deb" | head -1)
fi
if [ -n "$iwdeb" ] && [ -x "$SIMAP_RUN" ]; then
  dpkg-deb -x "$iwdeb" "$OUT/peers-host"
  "$SIMAP_RUN" "$MODEL" -- /usr/bin/time -f 'iwconfig (wireless-tools, every interface, default model)\t%M' \
    -a -o "$RAW/rss_other.tsv" "$OUT/peers-host/sbin/iwconfig" >/dev/null 2>&1
fi
/usr/bin/time -f 'sleep 0 (a do-nothing program: the floor of the C library)\t%M' -a -o "$RAW/rss_other.tsv" sleep 0

echo "seconds=$(($(date +%s) - started))" >>"$RAW/env.txt"
say "report"
python3 scripts/bench_report.py "$RAW" "$OUT" || exit 1
echo "report: $OUT/report.md"
echo "logs:"
find "$RAW" -maxdepth 1 -type f \( -name '*.log' -o -name '*.err' \) -size +0 | sort | sed "s|^$ROOT/|    |"
