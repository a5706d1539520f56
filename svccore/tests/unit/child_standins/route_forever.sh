#!/bin/sh
# A routing command that never stops printing the default route.
echo $$ >>"$STANDIN_PIDS"
PATH=$STANDIN_PATH
exec yes 'default via 10.0.0.1 dev eth0'
