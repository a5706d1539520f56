#!/bin/sh
# scripts/deps.sh keeps package scripts from starting services only while it
# installs: its policy-rc.d is there during apt-get and gone afterwards,
# whether the installation succeeded or failed; one that was there before
# stays. Runs deps.sh against stand-ins of dpkg, dpkg-query and apt-get, in
# a private mount namespace whose /usr/sbin is an empty scratch directory.
#   deps_policy_test.sh SOURCE_DIR
set -u
src=$1
if [ "${DEPS_TEST_INSIDE-}" != 1 ]; then
	if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
		exec env DEPS_TEST_INSIDE=1 unshare -m sh "$0" "$@"
	fi
	. "$src/tests/support/userns.sh"
	apfw_userns_check deps_policy_test.sh 2>&1 || exit 77
	exec env DEPS_TEST_INSIDE=1 unshare -r -m sh "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mount --make-rprivate / 2>/dev/null
mkdir -p "$work/sbin" "$work/bin"
mount --bind "$work/sbin" /usr/sbin || { echo "cannot hide /usr/sbin: skipped"; exit 77; }

# Stand-ins: every package is missing, armhf is known, and apt-get notes
# whether the guard was in place, then succeeds or fails as asked.
cat >"$work/bin/dpkg-query" <<'EOT'
#!/bin/sh
exit 1
EOT
cat >"$work/bin/dpkg" <<'EOT'
#!/bin/sh
[ "$1" = --print-foreign-architectures ] && echo armhf
exit 0
EOT
cat >"$work/bin/apt-get" <<'EOT'
#!/bin/sh
case "$1" in update) exit 0 ;; esac
if [ -x /usr/sbin/policy-rc.d ] && ! /usr/sbin/policy-rc.d; then
	echo guarded >>"$APT_NOTES"
else
	echo unguarded >>"$APT_NOTES"
fi
exit "$APT_STATUS"
EOT
chmod 755 "$work/bin/"*

fails=0
check() {
	if [ "$2" != "$3" ]; then
		printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
		fails=$((fails + 1))
	else
		echo "ok   $1"
	fi
}
run_deps() { # APT_STATUS
	: >"$work/notes"
	PATH=$work/bin:$PATH APT_NOTES=$work/notes APT_STATUS=$1 APFW_DEPS_LOG=$work/apt.log \
		bash "$src/scripts/deps.sh" >"$work/out" 2>&1
}

for status in 0 100; do
	rm -f /usr/sbin/policy-rc.d
	run_deps $status
	rc=$?
	[ "$status" -eq 0 ] && want=0 || want=nonzero
	[ "$rc" -eq 0 ] && got=0 || got=nonzero
	check "apt-get exit $status: deps.sh exit status" "$want" "$got"
	check "apt-get exit $status: services were kept from starting during the installation" \
		guarded "$(cat "$work/notes")"
	check "apt-get exit $status: the guard is gone afterwards" absent \
		"$([ -e /usr/sbin/policy-rc.d ] && echo present || echo absent)"
done

printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
chmod 755 /usr/sbin/policy-rc.d
run_deps 0
check "a policy-rc.d that was there before stays" present \
	"$([ -e /usr/sbin/policy-rc.d ] && echo present || echo absent)"

[ "$fails" -eq 0 ]
