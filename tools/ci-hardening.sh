#!/usr/bin/env bash
# The hardening checks CI runs on every submission: the whole test suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, then a short
# libFuzzer run of every harness (FUZZ_SECONDS per target, default 60),
# and the adaptive draws from a -march=native build and under another BLAS
# (tools/blas-check.sh).
# Exits non-zero on any failure. Each step installs what it needs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
start=$(date +%s)
status=0
echo "== ci-hardening: sanitizer suite"
bash tools/sanitize.sh || status=1
echo "== ci-hardening: fuzzing, ${FUZZ_SECONDS:-60}s per target"
FUZZ_SECONDS=${FUZZ_SECONDS:-60} bash tools/fuzz.sh || status=1
echo "== ci-hardening: draws from a -march=native build and under OpenBLAS"
bash tools/blas-check.sh || status=1
echo "== ci-hardening: $(( $(date +%s) - start ))s, $([ $status -eq 0 ] && echo passed || echo FAILED)"
exit $status
