#!/bin/sh
# Checks the manual pages: groff and man format them without a warning,
# each has the sections an integrator looks for, and every option that a
# program's own usage text names is described in its page.
# A library's page names only functions and types its headers declare.
#   check_pages.sh PAGE... [-- PAGE=PROGRAM USAGE_ARG... | PAGE@HEADER_DIR...]
# After "--", each PAGE=PROGRAM pair is followed by the argument that makes
# the program print its usage text (e.g. airprobed.8=/path/airprobed -h);
# each PAGE@HEADER_DIR names a library page and its public headers.
set -u
fails=0
fail() {
	echo "FAIL $*"
	fails=$((fails + 1))
}
pages=""
while [ $# -gt 0 ] && [ "$1" != -- ]; do
	pages="$pages $1"
	shift
done
[ $# -gt 0 ] && shift

for page in $pages; do
	name=$(basename "$page")
	out=$(groff -ww -z -man -t "$page" 2>&1)
	[ -z "$out" ] || fail "$name: groff -ww: $out"
	out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
	[ -z "$out" ] || fail "$name: man --warnings: $out"
	for section in NAME SYNOPSIS DESCRIPTION FILES ENVIRONMENT "EXIT STATUS" EXAMPLES "SEE ALSO"; do
		grep -q "^\.SH \"\{0,1\}$section\"\{0,1\}\$" "$page" || fail "$name: no $section section"
	done
	echo "checked $name"
done

# Options in the usage text: every "-x" there must appear as "\-x" in the page.
while [ $# -ge 1 ]; do
	case $1 in
	*@*)
		page=${1%%@*} dir=${1#*@}
		shift
		# The library's names: a family prefix and a capital, or diag_...
		names=$(grep -oE '\b(evloop|bufrd|bufwr|dbg|cmd|csh|interface|split)[A-Z][A-Za-z0-9_]*|\bDbgf\b|\bdiag_[A-Za-z]+' "$page" | sort -u)
		[ -n "$names" ] || fail "$(basename "$page"): names no function"
		for n in $names; do
			grep -rqw -- "$n" "$dir" || fail "$(basename "$page"): $n is not declared in $dir"
		done
		echo "checked the names in $(basename "$page") against $dir"
		continue
		;;
	esac
	[ $# -ge 2 ] || break
	page=${1%%=*} prog=${1#*=} arg=$2
	shift 2
	usage=$("$prog" "$arg" 2>&1)
	# Option words only ("[-c", " -h", "(-x)"), not hyphens inside words.
	opts=$(printf '%s\n' "$usage" | grep -oE -- '(^|[][[:space:](|])-[A-Za-z?]([^A-Za-z0-9_-]|$)' |
		sed -E 's/^[^-]*(-.).*$/\1/' | sort -u)
	longs=$(printf '%s\n' "$usage" | grep -oE -- '--[a-z][a-z-]*' | sort -u)
	[ -n "$opts" ] || fail "$(basename "$page"): $prog $arg printed no options"
	for o in $opts; do
		grep -q -- "\\\\$o" "$page" || fail "$(basename "$page"): option $o of the usage text is not described"
	done
	for o in $longs; do
		grep -q -- "\\\\-\\\\-${o#--}" "$page" || fail "$(basename "$page"): option $o of the usage text is not described"
	done
	echo "checked the options of $(basename "$prog") against $(basename "$page")"
done
[ "$fails" -eq 0 ]
