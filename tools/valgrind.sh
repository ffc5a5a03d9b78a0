#!/usr/bin/env bash
# Runs the whole test suite under valgrind's memcheck (`R -d valgrind`)
# against a private -O1 -g build of the package, and fails on any invalid
# read or write, use of an uninitialised value, invalid free, or
# definitely-lost block whose stack (or origin) passes through the
# package's shared object. R's own allocations are left out of the leak
# verdict: R frees little at exit by design.
#   tools/valgrind.sh            (make valgrind; not run in CI)
# It takes long: about 35 times the plain run of the suite; 17 minutes on
# the development machine for a suite that runs in 30 seconds without it,
# most of it in the fits of the front-end tests.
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
# that no other build picks the flags up; no contraction, as
# src/fp_contract.h has it.
cat >"$work/Makevars" <<'MK'
CXX17FLAGS = -g -O1 -ffp-contract=off
CXXFLAGS = -g -O1 -ffp-contract=off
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

# One record per error or leak, separated by the blank "==PID== " lines. A
# frame of the package shows as one of its source files (the build has
# debug information) or as its shared object.
pkg=$(cd "$src/src" && ls ./*.cpp ./*.h | sed 's|^\./||; s/[.]/[.]/' | paste -sd'|')
bad=$(awk -v pkg="(${pkg}|curesampler)" '
  /^==[0-9]+== *$/ { flush(); next }
  { rec = rec $0 "\n" }
  function flush() {
    if (rec ~ /(Invalid (read|write|free)|uninitialised|Mismatched free|are definitely lost)/ &&
        rec ~ pkg) { print rec; n++ }
    rec = ""
  }
  END { flush(); if (n) printf "%d report(s) from the package\n", n }
' "$work"/memcheck.*.log)
if [ -n "$bad" ]; then
  echo "$bad" >&2
  echo "valgrind: memcheck found faults in the package (logs in $work)" >&2
  exit 1
fi
others=$(cat "$work"/memcheck.*.log | grep -c -E 'Invalid (read|write)|uninitialised' || true)
echo "valgrind: no report from the package ($others line(s) elsewhere, see $work)"
# The verdict is memcheck's: valgrind computes long double arithmetic in
# double precision, so tests that compare R's own long double results (a
# quantile label, a sum) to bits may fail under it and nowhere else.
if [ "$status" -ne 0 ]; then
  echo "valgrind: note: the suite itself reported failures under valgrind (status $status)"
fi
