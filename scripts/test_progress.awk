# Thins CTest's output to its progress: one line per quarter of the tests
# done, every failure as it comes, then CTest's own summary from its
# "N% tests passed" line on.
#   ctest ... 2>&1 | tee LOG | awk -f scripts/test_progress.awk
/^ *[0-9]+\/[0-9]+ Test +#/ {
  split($1, n, "/")
  if ($0 ~ /\*\*\*|Failed|Timeout|Not Run/) { print "    " $0; fflush() }
  quarter = int(4 * n[1] / n[2])
  if (quarter > shown) {
    shown = quarter
    printf "    %3d%%  %d of %d tests done\n", 100 * n[1] / n[2], n[1], n[2]
    fflush()
  }
  next
}
/tests passed|tests failed/ { tail = 1 }
/No tests were found/ { print "    " $0; fflush() }
tail && !/^Label Time Summary|^[a-z]+ += .*sec\*proc|^$/ { print "    " $0; fflush() }
