#!/bin/sh
# A routing command that prints the default route and then neither ends nor
# closes its output.
echo $$ >>"$STANDIN_PIDS"
PATH=$STANDIN_PATH
echo 'default via 10.0.0.1 dev eth0'
sleep 1000
