#!/bin/sh
# A command that prints nothing and never ends: it waits on a program of its
# own, which holds the output open as well.
echo $$ >>"$STANDIN_PIDS"
PATH=$STANDIN_PATH
sleep 1000
