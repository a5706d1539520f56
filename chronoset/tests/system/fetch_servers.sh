#!/bin/sh
# Fetches the reference NTP servers (chrony, ntpsec, openntpd) and unpacks each
# into its own directory under CACHE, without installing any of them (they
# conflict with each other, and installing one would replace the machine's own
# time service):
#   CACHE/chrony/usr/sbin/chronyd, CACHE/ntpsec/usr/sbin/ntpd,
#   CACHE/openntpd/usr/sbin/ntpd
# Exit status 0 when all are there, 1 when one could not be fetched.
set -u
CACHE=${1:?usage: fetch_servers.sh CACHE_DIR}
mkdir -p "$CACHE" || exit 1
exec 9>"$CACHE/.lock"
flock 9 2>/dev/null || true
status=0
for pkg in chrony ntpsec openntpd; do
  exe=ntpd
  [ "$pkg" = chrony ] && exe=chronyd
  [ -x "$CACHE/$pkg/usr/sbin/$exe" ] && continue
  work=$(mktemp -d "$CACHE/.dl.XXXXXX") || exit 1
  if (cd "$work" && apt-get download -q "$pkg" >/dev/null 2>&1) &&
     dpkg-deb -x "$work"/"$pkg"_*.deb "$work/root"; then
    rm -rf "$CACHE/$pkg"
    mv "$work/root" "$CACHE/$pkg"
  else
    echo "fetch_servers: could not download $pkg (offline?)" >&2
    status=1
  fi
  rm -rf "$work"
done
exit $status
