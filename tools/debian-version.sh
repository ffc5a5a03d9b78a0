#!/usr/bin/env bash
# Picks one version number for a set of Debian packages whose names carry
# it, such as a compiler and its runtime, so that the scripts name no
# release's version. Each PATTERN is a package name with @ in place of the
# number. Prints the newest N for which every pattern names an installed
# package; failing that, the newest N for which every one has an
# installation candidate; failing that, nothing (the caller then uses the
# unversioned names).
#   tools/debian-version.sh clang-@ libclang-rt-@-dev     -> 14 on bookworm
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: tools/debian-version.sh PATTERN..." >&2; exit 2; }
patterns=("$@")

# The versions that the names on stdin carry for the first pattern, newest
# first.
versions() {
  local re
  re="^$(printf '%s' "${patterns[0]}" | sed 's/[.+]/\\&/g; s/@/([0-9]+)/')\$"
  sed -nE "s/$re/\\1/p" | sort -rn -u
}

# The first of the versions on stdin for which "$1 NAME" holds for every
# pattern's NAME.
first_complete() {
  local v p ok
  for v in $(cat); do
    ok=1
    for p in "${patterns[@]}"; do
      "$1" "${p//@/$v}" || { ok=0; break; }
    done
    [ $ok -eq 0 ] || { echo "$v"; return 0; }
  done
  return 1
}

installed_list=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' 2>/dev/null |
  awk '$1 == "ii" { print $2 }')
is_installed() { grep -qxF -- "$1" <<<"$installed_list"; }
has_candidate() {
  local policy
  policy=$(apt-cache policy "$1" 2>/dev/null)
  grep -q 'Candidate: [^(]' <<<"$policy"
}

if versions <<<"$installed_list" | first_complete is_installed; then
  exit 0
fi
prefix=${patterns[0]%%@*}
known=$(apt-cache pkgnames "$prefix" 2>/dev/null || true)
if [ -z "$known" ]; then
  # No package lists yet (a fresh machine): fetch them once.
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq >/dev/null 2>&1 || true
  known=$(apt-cache pkgnames "$prefix" 2>/dev/null || true)
fi
versions <<<"$known" | first_complete has_candidate || true
