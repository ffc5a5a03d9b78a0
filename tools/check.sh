#!/usr/bin/env bash
# R CMD build and R CMD check --no-manual on the tarball; fails on any ERROR
# or WARNING (NOTEs are listed).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
rm -rf check && mkdir -p check
(cd check && R CMD build .. >build.log 2>&1) || { cat check/build.log; exit 1; }
(cd check && _R_CHECK_FORCE_SUGGESTS_=true R CMD check --no-manual curesampler_*.tar.gz) || true
log=check/curesampler.Rcheck/00check.log
[ -f "$log" ] || { echo "R CMD check did not run" >&2; exit 1; }
grep -E "^Status:" "$log"
if grep -qE "^Status: .*(ERROR|WARNING)" "$log"; then
  echo "R CMD check reported errors or warnings" >&2
  exit 1
fi
