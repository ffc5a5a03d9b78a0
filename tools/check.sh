#!/usr/bin/env bash
# R CMD build and R CMD check --as-cran (without the manual, and without
# the incoming checks that need the network) on the tarball, in a fresh
# temporary directory. Fails on any ERROR or WARNING, and on any NOTE but
# the one a machine without network access cannot avoid ("unable to verify
# current time"). CHECK_DIR keeps the check's directory there instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/install-deps.sh
# Portable make has no wildcard, so src/Makevars names the headers every
# object depends on: a header missing there would leave stale objects.
for h in src/*.h; do
  grep -qwF "$(basename "$h")" src/Makevars ||
    { echo "check: $h is not among the HEADERS of src/Makevars" >&2; exit 1; }
done
# Contraction is turned off by a pragma that must come before any other
# line of the preprocessor in each file (src/fp_contract.h says why).
for f in src/*.cpp fuzz/*.cpp; do
  first=$(grep -m 1 '^[[:space:]]*#' "$f" || true)
  case $first in
    '#include "fp_contract.h"' | '#include "../src/fp_contract.h"') ;;
    *) echo "check: the first directive of $f is not #include of fp_contract.h" >&2; exit 1 ;;
  esac
done
dir=${CHECK_DIR:-$(mktemp -d)}
mkdir -p "$dir"
(cd "$dir" && R CMD build "$top" >build.log 2>&1) || { cat "$dir/build.log"; exit 1; }
(cd "$dir" && _R_CHECK_CRAN_INCOMING_=false _R_CHECK_FORCE_SUGGESTS_=true \
  R CMD check --as-cran --no-manual curesampler_*.tar.gz) || true
log=$dir/curesampler.Rcheck/00check.log
[ -f "$log" ] || { echo "R CMD check did not run" >&2; exit 1; }
grep -E "^Status:" "$log"
if grep -qE "^Status: .*(ERROR|WARNING)" "$log"; then
  echo "R CMD check reported errors or warnings" >&2
  exit 1
fi
# Every NOTE, less the clock one.
notes=$(grep -E "\.\.\. NOTE$" "$log" | grep -v "checking for future file timestamps" || true)
if [ -n "$notes" ]; then
  echo "R CMD check reported NOTEs:" >&2
  echo "$notes" >&2
  exit 1
fi
