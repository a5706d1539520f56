#!/usr/bin/env bash
# Where wavetally's own work per station goes, in instructions counted by
# callgrind: `wavetally -a -R` on a model of RADIOS x VAPS x STAS stations
# (default 2 x 4 x 25, the device's 200) under simap-run.
#   wavetally/bench/callgrind.sh BUILD_DIR [RADIOS VAPS STAS]
# Prints "key value" lines, instructions per station:
#   discovery_ir        the tree (names, station lists, one allocation per
#                       station) and its freeing, requests included, the
#                       simulated driver's reading of its model left out
#   discovery_requests_ir  of which the driver requests
#   gather_ir           gathering (aplevel_gather_stats, requests included)
#   gather_requests_ir  of which the driver requests (ioctl)
#   output_ir           printing (aplevel_display_stats)
#   output_stdio_ir     of which the C library's formatted output (printf,
#                       snprintf, fwrite, putc)
# Four runs, each with collection switched on only inside one function
# (callgrind's --toggle-collect): discovery, freeing, gather, printing;
# within each, the inclusive cost of the functions named is read from
# callgrind_annotate.
set -euo pipefail
BUILD=$(realpath "${1:?usage: callgrind.sh BUILD_DIR [RADIOS VAPS STAS]}")
radios=${2:-2} vaps=${3:-4} stas=${4:-25}
here=$(dirname "$(realpath "$0")")
SIMAP_RUN=$(sed -n 's/^SIMAP_RUN:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
WT=$BUILD/wavetally/wavetally
for f in "$SIMAP_RUN" "$WT"; do
  [ -x "$f" ] || { echo "callgrind.sh: $f not built" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind not installed" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$here/make_model.py" "$tmp/model.json" "$radios" "$vaps" "$stas"
stations=$((radios * vaps * stas))
run() { # function: the run's total; its annotation in $tmp/annotate
  "$SIMAP_RUN" "$tmp/model.json" -- valgrind --tool=callgrind --callgrind-out-file="$tmp/out" \
    --toggle-collect="$1" "$WT" -a -R >/dev/null 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
  callgrind_annotate --inclusive=yes --threshold=100 "$tmp/out" >"$tmp/annotate" 2>/dev/null
  sed -n 's/^\(summary\|totals\): *\([0-9]*\).*/\2/p' "$tmp/out" | head -1
}
incl() { # function names...: their inclusive instructions, added
  python3 - "$tmp/annotate" "$@" <<'EOT'
import re, sys
names, n = set(sys.argv[2:]), 0
for line in open(sys.argv[1]):
    m = re.match(r"\s*([\d,]+) \(.*?\)\s+(\S*?):(.*) \[", line)
    if not m:
        continue
    name = re.sub(r"\(\)$", "", m.group(3)).split("::")[-1]
    if name in names:
        n += int(m.group(1).replace(",", ""))
print(n)
EOT
}
discovery=$(run stats_hierachy_init)
model=$(incl init_once) # the simulated driver reading its model
discovery_requests=$(($(incl ioctl) - model))
freeing=$(run stats_hierachy_deinit)
gather=$(run aplevel_gather_stats)
requests=$(incl ioctl)
output=$(run aplevel_display_stats)
stdio_ir=$(incl printf snprintf fwrite putc)
echo "stations $stations"
echo "discovery_ir $(((discovery - model + freeing) / stations))"
echo "discovery_requests_ir $((discovery_requests / stations))"
echo "gather_ir $((gather / stations))"
echo "gather_requests_ir $((requests / stations))"
echo "output_ir $((output / stations))"
echo "output_stdio_ir $((stdio_ir / stations))"
