#!/usr/bin/env bash
# Run under simap-run: the real uci tool and the stand-in, both on the
# configuration simap-run wrote from the model, give the same output, error
# text and exit status for present and missing configs, sections and options.
set -u
fails=0
run() {  # run [ENV=VALUE] uci ARGS...: stdout, stderr and status as one text
  local out err rc
  out=$(env "$@" 2>/tmp/uci_agree.err)
  rc=$?
  err=$(cat /tmp/uci_agree.err)
  printf 'out<%s> err<%s> rc<%s>' "$out" "$err" "$rc"
}
queries=(
  "show wireless"
  "get wireless"
  "show wireless.wifi0"
  "show wireless.wifi1"
  "show wireless.wifi0.disabled"
  "show wireless.wifi0.basic_rate"
  "get wireless.wifi0"
  "get wireless.wifi0.rfscan_status"
  "get wireless.wifi0.basic_rate"
  "get wireless.wifi1.comment"
  "show wireless.wifi9"
  "get wireless.wifi9"
  "get wireless.wifi9.disabled"
  "show wireless.wifi0.nosuch"
  "get wireless.wifi0.nosuch"
  "-q get wireless.wifi0.nosuch"
  "-q show wireless.wifi9"
  "show network"
  "get network.lan.proto"
)
for q in "${queries[@]}"; do
  # shellcheck disable=SC2086
  real=$(run uci $q)
  # shellcheck disable=SC2086
  standin=$(run SIMAP_UCI_STANDIN=1 uci $q)
  if [ "$real" != "$standin" ]; then
    printf 'FAIL uci %s\n  real:     %s\n  stand-in: %s\n' "$q" "$real" "$standin"
    fails=$((fails + 1))
  fi
done
# The real tool really answered: it reads the configuration directory it is
# given (a later -c wins).
cp -r "$SIMAP_UCI_CONF" /tmp/uci_agree.conf
printf "config probe 'probe0'\n" >>/tmp/uci_agree.conf/wireless
if [ "$(uci -c /tmp/uci_agree.conf get wireless.probe0 2>&1)" != probe ]; then
  echo "FAIL the uci on PATH is not the real tool on SIMAP_UCI_CONF"
  fails=$((fails + 1))
fi
if [ "$fails" -ne 0 ]; then
  echo "$fails query(s) differ"
  exit 1
fi
echo "real uci and stand-in agree on ${#queries[@]} queries"
