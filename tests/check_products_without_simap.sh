#!/bin/sh
# Fails when a product stands on the simulator: USES lists what configure
# found (a shipped target linking a simap target or using an include
# directory of simap/); the sources under the products' folders are also
# searched for an #include of a simap header.
#   check_products_without_simap.sh SOURCE_DIR USES_FILE
set -u
src=$1 uses=$2
fails=0
if [ -s "$uses" ]; then
	sed 's/^/FAIL /' "$uses"
	echo
	fails=1
fi
found=$(cd "$src" && grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](simap/|.*simap)' \
	airprobed svccore wavetally chronoset vemo_cp 2>/dev/null)
if [ -n "$found" ]; then
	printf 'FAIL includes a simap header: %s\n' "$found"
	fails=1
fi
[ "$fails" -eq 0 ] && echo "no product links or includes anything of simap/"
exit $fails
