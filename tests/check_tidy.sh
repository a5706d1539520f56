#!/bin/sh
# Runs clang-tidy with the repository's .clang-tidy over every source of the
# product targets (code that ships), as the build compiled them; any finding
# fails.  Usage: check_tidy.sh CLANG_TIDY BUILD_DIR TARGET,TARGET,...
tidy=$1 build=$2 targets=$3
db=$build/compile_commands.json
[ -f "$db" ] || { echo "no $db (configure with CMAKE_EXPORT_COMPILE_COMMANDS)"; exit 1; }
list=$build/tidy-sources.txt
python3 - "$db" "$targets" >"$list" <<'PY' || exit 1
import json, re, sys
db, targets = json.load(open(sys.argv[1])), sys.argv[2].split(",")
seen = set()
for e in db:
    m = re.search(r"(?:^|\s)-o\s+(\S+)", e.get("command", ""))
    obj = "/" + (m.group(1) if m else e.get("output", ""))
    if any("/CMakeFiles/%s.dir/" % t in obj for t in targets) and e["file"] not in seen:
        seen.add(e["file"])
        print(e["file"])
PY
count=$(wc -l <"$list")
[ "$count" -gt 0 ] || { echo "no product sources found for: $targets"; exit 1; }
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
out=$build/tidy-findings.txt
xargs -P "$jobs" -n 1 "$tidy" -p "$build" --quiet <"$list" >"$out" 2>/dev/null
findings=$(grep -cE ': (warning|error): ' "$out")
echo "clang-tidy: $count product sources, $findings findings"
if [ "$findings" -ne 0 ]; then
  grep -E ': (warning|error): ' "$out" | sort -u
  exit 1
fi
exit 0
