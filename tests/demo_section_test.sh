#!/bin/sh
# One section of the main job, as the main job runs it: the part's demo.sh
# against the installed tree, which must end with status 0 and leave the
# output files the summary points at.
#   demo_section_test.sh SOURCE_DIR BUILD_DIR PREFIX PART [OUTPUT_FILE...]
set -u
src=$1 build=$2 prefix=$3 part=$4
shift 4
. "$src/tests/support/userns.sh"
apfw_userns_check "demo $part" 2>&1 || exit 77
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
APFW_PREFIX=$prefix APFW_DEMO_OUT=$out bash "$src/$part/demo.sh" "$build" >"$out/transcript" 2>&1
rc=$?
fails=0
if [ "$rc" -ne 0 ]; then
	echo "FAIL $part/demo.sh ended with status $rc"
	fails=1
fi
for f in "$@"; do
	if [ -s "$out/$f" ]; then
		echo "ok   $part/demo.sh left $f"
	else
		echo "FAIL $part/demo.sh left no $f"
		fails=1
	fi
done
if [ "$fails" -ne 0 ]; then
	echo "--- transcript"
	cat "$out/transcript"
fi
exit $fails
