#!/usr/bin/env bash
# Builds and installs the work tree into a private library, from a private
# copy of the sources, so that several builds can run side by side:
#   tools/dev-install.sh NAME      -> library /tmp/curesampler-lib-NAME
# Then run R with R_LIBS=/tmp/curesampler-lib-NAME.
set -euo pipefail
name=${1:?usage: tools/dev-install.sh NAME}
top=$(cd "$(dirname "$0")/.." && pwd)
src=/tmp/curesampler-src-$name
lib=/tmp/curesampler-lib-$name
rm -rf "$src"
mkdir -p "$src" "$lib"
tar -C "$top" --exclude=.git --exclude='src/*.o' --exclude='src/*.so' --exclude=check -cf - . | tar -C "$src" -xf -
R CMD INSTALL --no-test-load -l "$lib" "$src" >"$src.install.log" 2>&1 || { cat "$src.install.log"; exit 1; }
echo "$lib"
