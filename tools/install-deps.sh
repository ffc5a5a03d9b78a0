#!/usr/bin/env bash
# Installs, from Debian's packages, whatever of the package's dependencies is
# missing: R with its headers, testthat, coda, survival, posterior, loo,
# rstantools, bayesplot, ggplot2, future, future.apply, parallelly and
# generics, ggfortify (which bayesplot's Kaplan-Meier check needs), and knitr,
# rmarkdown, pandoc and qpdf for the vignette (R CMD check --as-cran asks
# for qpdf once a package has built documents). Extra Debian package names
# may be given as arguments (the sanitizer and fuzzing targets pass clang
# and its runtime).
set -euo pipefail
need=(r-base-dev r-cran-testthat r-cran-coda r-cran-survival r-cran-posterior
  r-cran-loo r-cran-rstantools r-cran-bayesplot r-cran-ggplot2
  r-cran-ggfortify r-cran-future r-cran-future.apply r-cran-parallelly
  r-cran-generics r-cran-knitr r-cran-rmarkdown pandoc qpdf "$@")
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
