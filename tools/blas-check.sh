#!/usr/bin/env bash
# The adaptive sampler's draws depend on the package alone, not on the
# BLAS and LAPACK that R links: a short adaptive fit, and a chain of
# promtimectd_ with diagonal proposals (which any LAPACK factors exactly),
# under R's own libraries and under OpenBLAS, compared with identical().
# OpenBLAS is Debian's libopenblas0-pthread, unpacked into a private folder
# and preloaded into that one R process; the system's BLAS is left as it
# was. When the package cannot be had, the check says so and passes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/install-deps.sh
dir=$(bash tools/private-install.sh)
trap 'rm -rf "$dir"' EXIT
ob=$dir/openblas
mkdir -p "$ob"
if ! (cd "$ob" && apt-get download libopenblas0-pthread >/dev/null 2>&1 &&
      dpkg -x libopenblas0-pthread_*.deb root); then
  echo "blas-check: libopenblas0-pthread could not be downloaded; skipped"
  exit 0
fi
so=$(find "$ob/root" -name libopenblas.so.0 | head -n 1)
[ -n "$so" ] || { echo "blas-check: no libopenblas.so.0 in the package" >&2; exit 1; }
R_LIBS="$dir/lib" Rscript tools/blas-run.R "$dir/own.rds"
LD_PRELOAD="$so" OPENBLAS_NUM_THREADS=1 R_LIBS="$dir/lib" \
  Rscript tools/blas-run.R "$dir/openblas.rds" openblas
Rscript -e 'a <- readRDS(commandArgs(TRUE)[1]); b <- readRDS(commandArgs(TRUE)[2])
for (nm in names(a)) cat(sprintf("blas-check: %s %s\n", nm,
  if (identical(a[[nm]], b[[nm]])) "identical" else "DIFFERENT"))
quit(status = if (identical(a, b)) 0 else 1)' "$dir/own.rds" "$dir/openblas.rds"
