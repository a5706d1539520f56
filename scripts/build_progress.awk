# Thins a build's output to its progress: Ninja's "[done/total]" lines, one
# per tenth, and every warning or error as it comes.
#   cmake --build ... 2>&1 | tee LOG | awk -f scripts/build_progress.awk
/^\[[0-9]+\/[0-9]+\]/ {
  seen = 1
  gsub(/[][]/, "", $1)
  split($1, n, "/")
  tenth = int(10 * n[1] / n[2])
  if (tenth > shown || n[1] == n[2]) {
    shown = tenth
    printf "    %3d%%  %d of %d steps\n", 100 * n[1] / n[2], n[1], n[2]
    fflush()
  }
  next
}
/warning|error|FAILED/ { print "    " $0; fflush() }
END { if (!seen) print "    up to date" }
