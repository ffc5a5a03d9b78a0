#!/usr/bin/env bash
# Builds the package with AddressSanitizer and UndefinedBehaviorSanitizer
# into a private library and runs the whole test suite under it. Any report
# is fatal: the sanitizers abort the process, and their logs are checked
# afterwards as well, so that a report from a child process or one that R
# swallowed still fails the run.
#   tools/sanitize.sh            (make sanitize)
# Environment: SANITIZE_DIR (default /tmp/curesampler-sanitize) holds the
# sources, the library and the logs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# g++'s sanitizer runtimes (libasan, libubsan) come with the libgcc-N-dev of
# its own version, which gcc-N depends on; that package is named after the
# installed compiler, not after one release's runtime.
bash tools/install-deps.sh g++
asan_rt=$(g++ -print-file-name=libasan.so)
[ -e "$asan_rt" ] || bash tools/install-deps.sh "libgcc-$(g++ -dumpversion | cut -d. -f1)-dev"

work=${SANITIZE_DIR:-/tmp/curesampler-sanitize}
src=$work/src
lib=$work/lib
logs=$work/logs
rm -rf "$work"
mkdir -p "$src" "$lib" "$logs"
tar -C "$top" --exclude=.git --exclude='src/*.o' --exclude='src/*.so' \
  --exclude=check --exclude=fuzz -cf - . | tar -C "$src" -xf -

# A private Makevars: ~/.R/Makevars would be picked up by every other build
# on the machine. The flags go into the compiler variable so that they reach
# the link of the shared object too. No contraction, as src/fp_contract.h
# has it, should a machine's default target have fused multiply-add.
san="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cat >"$work/Makevars" <<MK
CXX17 = g++ $san
CXX17FLAGS = -g -O1 -Wall -ffp-contract=off
CXX = g++ $san
CXXFLAGS = -g -O1 -Wall -ffp-contract=off
CC = gcc $san
CFLAGS = -g -O1 -Wall -ffp-contract=off
MK
echo "building the sanitized package into $lib"
R_MAKEVARS_USER="$work/Makevars" R CMD INSTALL --no-test-load --preclean \
  -l "$lib" "$src" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
grep -q -- '-fsanitize=address' "$work/install.log" ||
  { echo "sanitize: the build did not use the sanitizer flags" >&2; exit 1; }

asan_rt=$(g++ -print-file-name=libasan.so)
[ -e "$asan_rt" ] || { echo "sanitize: no libasan.so found" >&2; exit 1; }
# R leaks by design at exit, so leak checking is off; everything else aborts.
# allocator_may_return_null lets R's own allocator see a failed malloc as R
# would without the sanitizer.
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=1:allocator_may_return_null=1:detect_stack_use_after_return=1:strict_string_checks=1:log_path=$logs/asan"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:log_path=$logs/ubsan"
export R_LIBS="$lib"
export LD_PRELOAD="$asan_rt"
status=0
# From the copy, so that files the tests write stay out of the work tree.
(cd "$src" && "${RSCRIPT:-Rscript}" tools/run-tests.R) || status=$?
unset LD_PRELOAD

reports=$(find "$logs" -type f -size +0 | sort)
if [ -n "$reports" ]; then
  echo "sanitize: sanitizer reports:" >&2
  for f in $reports; do echo "== $f" >&2; cat "$f" >&2; done
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "sanitize: the test suite failed under the sanitizers (status $status)" >&2
  exit "$status"
fi
echo "sanitize: no sanitizer report"
