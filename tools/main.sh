#!/usr/bin/env bash
# The main job: installs whatever is missing (R and the packages it needs,
# from Debian's packages), installs curesampler from this tree into a
# private library (tools/private-install.sh; the site library is left
# alone), and fits the bundled example with it, printing the summary and
# writing the plots as PNG files into DIR (default: curesampler-plots in
# the directory it is run from), which outlives the run:
#   bash tools/main.sh [DIR]
set -euo pipefail
out=${1:-curesampler-plots}
case $out in
  /*) ;;
  *) out=$PWD/$out ;;
esac
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
dir=$(bash tools/private-install.sh)
trap 'rm -rf "$dir"' EXIT
R_LIBS="$dir/lib${R_LIBS:+:$R_LIBS}" Rscript inst/demo/main.R "$out"
