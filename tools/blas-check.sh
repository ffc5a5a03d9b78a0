#!/usr/bin/env bash
# The adaptive sampler's draws depend on the package alone, not on how it
# was compiled nor on the BLAS and LAPACK that R links: a short adaptive
# fit, and a chain of promtimectd_ with diagonal proposals (which any
# LAPACK factors exactly), from
#   - the package built as shipped, under R's own libraries,
#   - the package built with -O2 -march=native (a private R_MAKEVARS_USER
#     file), under which GCC would fuse a * b + c into one multiply-add
#     where the machine has FMA, were it not for src/fp_contract.h,
#   - the build as shipped under OpenBLAS,
# compared with identical(). The native build must also hold no
# fused multiply-add instruction at all, which covers the code that the
# short runs do not reach. OpenBLAS is Debian's libopenblas0-pthread,
# unpacked into a private folder and preloaded into that one R process; the
# system's BLAS is left as it was. When the package cannot be had, that
# comparison is skipped and the others still made. The C library is not
# varied: the draws are its exp's and pow's (see src/adaptive.cpp).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/install-deps.sh binutils
work=$(mktemp -d "${TMPDIR:-/tmp}/curesampler-draws.XXXXXX")
dir="" native=""
trap 'rm -rf "$work" ${dir:+"$dir"} ${native:+"$native"}' EXIT
cat >"$work/native.mk" <<'MK'
CXXFLAGS = -O2 -march=native
CXX17FLAGS = -O2 -march=native
MK
# Both builds side by side.
bash tools/private-install.sh >"$work/own.dir" &
own_pid=$!
R_MAKEVARS_USER="$work/native.mk" bash tools/private-install.sh >"$work/native.dir" &
native_pid=$!
status=0
wait "$own_pid" || status=1
wait "$native_pid" || status=1
dir=$(cat "$work/own.dir")
native=$(cat "$work/native.dir")
[ "$status" -eq 0 ] || { echo "blas-check: a build failed" >&2; exit 1; }
grep -q -- '-march=native' "$native/install.log" ||
  { echo "blas-check: the native build did not use -march=native" >&2; exit 1; }

so=$native/lib/curesampler/libs/curesampler.so
fused=$(objdump -d --no-show-raw-insn "$so" | grep -cE '\svfn?m(add|sub)' || true)
if grep -qw fma /proc/cpuinfo 2>/dev/null; then
  echo "blas-check: the native build has $fused fused multiply-add instructions"
  if [ "$fused" -ne 0 ]; then
    echo "blas-check: contraction is not off in the native build" >&2
    status=1
  fi
else
  echo "blas-check: this machine has no FMA; the native build tests no contraction"
fi

R_LIBS="$dir/lib" Rscript tools/blas-run.R "$work/own.rds"
R_LIBS="$native/lib" Rscript tools/blas-run.R "$work/native.rds"
sides=(native)
ob=$work/openblas
mkdir -p "$ob"
if (cd "$ob" && apt-get download libopenblas0-pthread >/dev/null 2>&1 &&
    dpkg -x libopenblas0-pthread_*.deb root); then
  lib=$(find "$ob/root" -name libopenblas.so.0 | head -n 1)
  [ -n "$lib" ] || { echo "blas-check: no libopenblas.so.0 in the package" >&2; exit 1; }
  LD_PRELOAD="$lib" OPENBLAS_NUM_THREADS=1 R_LIBS="$dir/lib" \
    Rscript tools/blas-run.R "$work/openblas.rds" openblas
  sides+=(openblas)
else
  echo "blas-check: libopenblas0-pthread could not be downloaded; OpenBLAS skipped"
fi
Rscript -e 'args <- commandArgs(TRUE); a <- readRDS(file.path(args[1], "own.rds"))
ok <- TRUE
for (side in args[-1]) {
  b <- readRDS(file.path(args[1], paste0(side, ".rds")))
  for (nm in names(a)) cat(sprintf("blas-check: %s, %s %s\n", side, nm,
    if (identical(a[[nm]], b[[nm]])) "identical" else "DIFFERENT"))
  ok <- ok && identical(a, b)
}
quit(status = if (ok) 0 else 1)' "$work" "${sides[@]}" || status=1
exit "$status"
