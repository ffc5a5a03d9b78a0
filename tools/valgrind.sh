#!/usr/bin/env bash
# Runs the whole test suite under valgrind's memcheck (`R -d valgrind`)
# against a private -O1 -g build of the package, and fails on any invalid
# read or write, use of an uninitialised value, invalid free, or
# definitely-lost block whose stack (or origin) passes through the
# package's shared object. R's own allocations are left out of the leak
# verdict: R frees little at exit by design.
#   tools/valgrind.sh            (make valgrind; not run in CI)
# It takes long: about 30 to 60 times the plain run of the suite, roughly
# 25 minutes on one core of the development machine with the suite of
# December 2026 (the figure grows with the suite).
# Environment: VALGRIND_DIR (default /tmp/curesampler-valgrind).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/install-deps.sh valgrind

work=${VALGRIND_DIR:-/tmp/curesampler-valgrind}
src=$work/src
lib=$work/lib
rm -rf "$work"
mkdir -p "$src" "$lib"
tar -C "$top" --exclude=.git --exclude='src/*.o' --exclude='src/*.so' \
  --exclude=check --exclude=fuzz -cf - . | tar -C "$src" -xf -
# Low optimisation keeps the reported lines exact; a private Makevars so
# that no other build picks the flags up.
cat >"$work/Makevars" <<'MK'
CXX17FLAGS = -g -O1
CXXFLAGS = -g -O1
MK
R_MAKEVARS_USER="$work/Makevars" R CMD INSTALL --no-test-load --preclean \
  -l "$lib" "$src" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }

log=$work/memcheck.%p.log
vg="valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite \
--errors-for-leak-kinds=definite --track-origins=yes --num-callers=40 \
--log-file=$log"
status=0
start=$(date +%s)
(cd "$src" && R_LIBS="$lib" R -d "$vg" --vanilla --no-echo -f tools/run-tests.R) ||
  status=$?
echo "valgrind: the suite ran in $(( $(date +%s) - start ))s (status $status)"

# One record per error or leak, separated by the blank "==PID== " lines.
bad=$(awk '
  /^==[0-9]+== *$/ { flush(); next }
  { rec = rec $0 "\n" }
  function flush() {
    if (rec ~ /(Invalid (read|write|free)|uninitialised|Mismatched free|are definitely lost)/ &&
        rec ~ /curesampler/) { print rec; n++ }
    rec = ""
  }
  END { flush(); if (n) printf "%d report(s) from the package\n", n }
' "$work"/memcheck.*.log)
if [ -n "$bad" ]; then
  echo "$bad" >&2
  echo "valgrind: memcheck found faults in the package (logs in $work)" >&2
  exit 1
fi
others=$(grep -h -c -E 'Invalid (read|write)|uninitialised' "$work"/memcheck.*.log | awk '{s += $1} END {print s + 0}')
echo "valgrind: no report from the package ($others line(s) elsewhere, see $work)"
exit "$status"
