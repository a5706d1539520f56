#!/usr/bin/env bash
# Resident memory of airprobed after one full scan cycle; run by bench.sh
# inside simap-run (private /tmp, simulated driver). Time runs 100 times
# faster under libfaketime, so the first cycle (300 s after start) comes
# after about 3 s.
# Usage: bench_rss.sh AIRPROBED FAKETIME_LIB
# Prints key<TAB>value lines: the daemon's /proc figures (kB) after the
# cycle, /usr/bin/time's peak after SIGTERM, and the same for `sleep` under
# the same preloads (the floor that the C library and the preloaded
# libraries set). The daemon's private pages are also split by mapping:
# those of the preloaded libraries (the simulator's driver and
# libfaketime, which the device does not have) are counted apart.
set -euo pipefail
daemon=$1 ftlib=$2
printf 'scan_interval 300\nkeep_data_time 300\nmonitor_interval 30\n' >/tmp/airprobed.conf
pre="${LD_PRELOAD:+$LD_PRELOAD:}$ftlib"
LD_PRELOAD=$pre FAKETIME="+0 x100" /usr/bin/time -f '%M' -o /tmp/time.txt "$daemon" -d 0x2 /tmp/airprobed.conf 2>/tmp/airprobed.log &
tpid=$!
pid=""
for _ in $(seq 300); do
  [ -z "$pid" ] && pid=$(pgrep -P "$tpid" || true)
  # The scheduler's line after the last radio of the cycle.
  grep -q "Next routine send action" /tmp/airprobed.log 2>/dev/null && break
  sleep 0.1
done
if [ -z "$pid" ] || ! grep -q "Next routine send action" /tmp/airprobed.log; then
  echo "no full cycle within 30 s" >&2
  kill "$tpid" 2>/dev/null || true
  exit 1
fi
for k in VmHWM VmRSS RssAnon RssFile; do
  printf 'airprobed_%s\t%s\n' "$k" "$(sed -n "s/^$k:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$pid/status")"
done
for k in Pss Private_Clean Private_Dirty; do
  printf 'airprobed_%s\t%s\n' "$k" "$(sed -n "s/^$k:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$pid/smaps_rollup")"
done
# Private kB per mapping: the preloaded libraries' (by path) apart.
awk -v pre="$pre" '
  BEGIN { n = split(pre, p, /[: ]+/); for (i = 1; i <= n; i++) if (p[i] != "") want[p[i]] = 1 }
  /^[0-9a-f]+-[0-9a-f]+ / { path = (NF >= 6) ? $6 : "[anon]"; next }
  /^Private_(Clean|Dirty):/ { priv[path] += $2 }
  END {
    for (m in priv) {
      if (m in want) sim += priv[m]; else own += priv[m]
      if (priv[m] > 0) printf "map\t%s\t%d\n", m, priv[m] > "/tmp/airprobed_maps.txt"
    }
    printf "airprobed_private_preloads\t%d\nairprobed_private_own\t%d\n", sim, own
  }' "/proc/$pid/smaps"
sort -t"$(printf '\t')" -k3,3nr /tmp/airprobed_maps.txt | head -12
printf 'airprobed_neighbours\t%s\n' "$(wc -l </tmp/neighbor_ap_list 2>/dev/null || echo 0)"
kill -TERM "$pid"
wait "$tpid" || true
printf 'airprobed_time_peak\t%s\n' "$(tail -1 /tmp/time.txt)"
# 50 s of faked time: half a second.
LD_PRELOAD=$pre FAKETIME="+0 x100" /usr/bin/time -f '%M' -o /tmp/time.txt sleep 50 &
tpid=$!
sleep 0.2
pid=$(pgrep -P "$tpid" || true)
for k in Pss Private_Clean Private_Dirty; do
  [ -n "$pid" ] && printf 'floor_%s\t%s\n' "$k" "$(sed -n "s/^$k:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$pid/smaps_rollup")"
done
wait "$tpid" || true
printf 'floor_time_peak\t%s\n' "$(tail -1 /tmp/time.txt)"
