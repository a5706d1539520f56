#!/bin/sh
# Runs a command in a network namespace of its own with loopback up, so
# that the shell tests' ports are private to it.  Exits 77 (test skipped)
# where user and network namespaces are not available.
. "$(dirname "$0")/../../../tests/support/userns.sh"
apfw_userns_check csh_netns.sh 2>&1 || exit 77
exec unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$@"
