#!/usr/bin/env bash
# Installs the work tree into a new private library, built from a private
# copy of the sources, and prints the directory that holds them: lib/ the
# library, src/ the copy, install.log the build's log. The caller removes
# the directory. Runs side by side share no file, and the site library is
# left as it was.
#   dir=$(bash tools/private-install.sh) && R_LIBS=$dir/lib Rscript ...
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$(mktemp -d "${TMPDIR:-/tmp}/curesampler.XXXXXX")
mkdir -p "$dir/src" "$dir/lib"
tar -C "$top" --exclude=.git --exclude='src/*.o' --exclude='src/*.so' \
  --exclude=check --exclude=bench/out -cf - . | tar -C "$dir/src" -xf -
if ! R CMD INSTALL --no-multiarch -l "$dir/lib" "$dir/src" >"$dir/install.log" 2>&1; then
  cat "$dir/install.log" >&2
  rm -rf "$dir"
  exit 1
fi
echo "$dir"
