#!/bin/sh
# On a machine without unprivileged user namespaces (a chroot, a locked-down
# container) simap-run and the main job stop at once and say what is missing
# and how to get it; simap-run exits 77, which the tests built on it report
# as skipped. The machine is imitated by an unshare that always fails.
#   userns_missing_test.sh SOURCE_DIR SIMAP_RUN MODEL
set -u
src=$1 run=$2 model=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cat >"$work/bin/unshare" <<'EOT'
#!/bin/sh
echo "unshare: unshare failed: Operation not permitted" >&2
exit 1
EOT
chmod 755 "$work/bin/unshare"
fails=0
check() {
	if [ "$2" != "$3" ]; then
		printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
		fails=$((fails + 1))
	else
		echo "ok   $1"
	fi
}
has() { grep -q -- "$1" "$2" && echo yes || echo no; }

PATH=$work/bin:$PATH "$run" "$model" -- touch "$work/ran" >"$work/sim.out" 2>&1
check "simap-run: exit status 77 (skipped)" 77 $?
check "simap-run: the command is not run" no "$([ -e "$work/ran" ] && echo yes || echo no)"
check "simap-run: names what is missing" yes "$(has 'simap-run: unprivileged user namespaces are not available here' "$work/sim.out")"
check "simap-run: quotes unshare's own error" yes "$(has 'Operation not permitted' "$work/sim.out")"
check "simap-run: says how to get them" yes "$(has 'user.max_user_namespaces' "$work/sim.out")"

start=$(date +%s)
PATH=$work/bin:$PATH timeout 60 bash "$src/scripts/demo.sh" >"$work/demo.out" 2>&1
rc=$?
check "main job: fails" nonzero "$([ $rc -ne 0 ] && echo nonzero || echo 0)"
check "main job: stops before installing or building anything" no \
	"$(grep -q -e '^--> installing' -e '^--> configuring' -e '^--> building' "$work/demo.out" && echo yes || echo no)"
check "main job: at once" yes "$([ $(($(date +%s) - start)) -lt 10 ] && echo yes || echo no)"
check "main job: names what is missing" yes "$(has 'unprivileged user namespaces are not available here' "$work/demo.out")"
check "main job: points at the README" yes "$(has 'README' "$work/demo.out")"
[ "$fails" -eq 0 ] || cat "$work/sim.out" "$work/demo.out"
[ "$fails" -eq 0 ]
