#!/bin/sh
# Runs a command in a network namespace of its own with loopback up, so
# that the shell tests' ports are private to it.  Exits 77 (test skipped)
# where user and network namespaces are not available.
unshare -rn true 2>/dev/null || { echo "no user/network namespaces here: skipped"; exit 77; }
exec unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"
