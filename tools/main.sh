#!/usr/bin/env bash
# The main job: installs whatever is missing (R and the packages it needs,
# from Debian's packages), installs curesampler from this tree, and fits the
# bundled example, printing the summary and writing the plots as PNG files.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
R CMD INSTALL --no-multiarch . >/tmp/curesampler-install.log 2>&1 || { cat /tmp/curesampler-install.log; exit 1; }
Rscript inst/demo/main.R "$@"
