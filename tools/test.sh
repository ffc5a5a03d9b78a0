#!/usr/bin/env bash
# The whole test suite: installs whatever is missing, installs curesampler
# from this tree, runs every test against the installed package and ends with
# the line "testthat: N passed, N failed".
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
R CMD INSTALL --no-multiarch . >/tmp/curesampler-install.log 2>&1 || { cat /tmp/curesampler-install.log; exit 1; }
Rscript tools/run-tests.R
