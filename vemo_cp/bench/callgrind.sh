#!/bin/sh
# Instructions per frame of the vemo_cp hooks, counted by callgrind.
# Usage: callgrind.sh [path/to/vemo_cp_bench [CASE...]]
# Each case runs twice (N and 3N frames); the difference divided by 2N is
# the cost of one frame without the set-up.
set -eu
bench=${1:-}
[ $# -gt 0 ] && shift
cases=${*:-rx_auth_pos1 rx_auth_pos50 rx_auth_pos100 rx_auth_pos200 rx_known rx_unknown rx_dns
  rx_redirect64 rx_redirect128 rx_redirect512 rx_redirect1024 rx_redirect1500
  rx_redirect_hw64 rx_redirect_hw128 rx_redirect_hw512 rx_redirect_hw1024 rx_redirect_hw1500
  tx_unredirect64 tx_unredirect1500 tx_unredirect_hw64 tx_unredirect_hw1500 csum64 csum128 csum512 csum1024 csum1500 restore54
  sta_alloc rx_unknown_malloc sta_alloc_malloc rx_redirect_partial64 rx_redirect_partial1500
  tx_unredirect_partial64 tx_unredirect_partial1500}
if [ -z "$bench" ]; then
  # The host preset's build tree, relative to the checkout or to this script.
  here=$(cd "$(dirname "$0")" && pwd)
  for b in build/host/vemo_cp/vemo_cp_bench "$here/../../build/host/vemo_cp/vemo_cp_bench"; do
    [ -x "$b" ] && bench=$b && break
  done
fi
[ -n "$bench" ] && [ -x "$bench" ] || { echo "usage: $0 path/to/vemo_cp_bench" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind not installed" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
n=2000
ir() {
  valgrind --tool=callgrind --callgrind-out-file="$tmp/out" "$bench" "$1" "$2" >/dev/null 2>&1
  sed -n 's/^\(summary\|totals\): *\([0-9]*\).*/\2/p' "$tmp/out" | head -1
}
printf '%-26s %12s\n' case "Ir/frame"
for c in $cases; do
  a=$(ir "$c" "$n")
  b=$(ir "$c" $((n * 3)))
  printf '%-26s %12s\n' "$c" "$(( (b - a) / (n * 2) ))"
done
