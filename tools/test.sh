#!/usr/bin/env bash
# The whole test suite: installs whatever is missing, installs curesampler
# from this tree into a private library (tools/private-install.sh), runs
# every test against it and ends with the warnings the tests raised, the
# line "testthat: N warnings" and the line "testthat: N passed, N failed". The site library is left alone, and runs side by side do not
# share files.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
dir=$(bash tools/private-install.sh)
trap 'rm -rf "$dir"' EXIT
R_LIBS="$dir/lib${R_LIBS:+:$R_LIBS}" Rscript tools/run-tests.R
