#!/bin/sh
# A statistics tool that prints a whole VAP block and then, instead of
# ending, becomes a program that never ends (its output sent elsewhere).
echo $$ >>"$STANDIN_PIDS"
PATH=$STANDIN_PATH
printf '%s\n' 'VAP Level Stats: ath0 (under radio wifi0)' \
  'Tx Data Packets                 = 1' 'Tx Data Bytes                   = 2' \
  'Tx Offer Data Packets           = 3' 'Tx Offer Data Bytes             = 4' \
  'Tx Data Payload Bytes           = 5' 'Rx Data Packets                 = 6' \
  'Rx Data Bytes                   = 7' 'Rx Data Payload Bytes           = 8' \
  'Tx Data Packets per AC:' ' Best effort                    = 9' \
  ' Background                     = 10' ' Video                          = 11' \
  ' Voice                          = 12' 'Rx Data Packets per AC:'
exec sleep 1000 >/dev/null
