#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (ASan + UBSan, reports
# fatal) and runs each one for FUZZ_SECONDS seconds, starting from the
# committed seeds in fuzz/corpus/<target>/. The inputs in
# fuzz/regressions/<target>/ (every file but README.md and dot files) are
# replayed first. The core's sources are compiled without R's headers
# (linalg.cpp sees R's LAPACK declarations alone), so a core file that
# comes to need R fails to build here. Exits non-zero on any crash,
# sanitizer report, leak or failed property.
#   tools/fuzz.sh [target...]          (make fuzz, make fuzz-long)
# Environment: FUZZ_SECONDS (default 60), FUZZ_DIR (default
# /tmp/curesampler-fuzz: binaries, the growing corpora, crash artifacts),
# FUZZ_JOBS (default 1: parallel fuzzing processes per target).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# clang and its fuzzer runtime of one version: the one installed, else the
# newest Debian has, else the unversioned packages.
v=$(bash tools/debian-version.sh clang-@ libclang-rt-@-dev)
if [ -n "$v" ]; then
  bash tools/install-deps.sh "clang-$v" "libclang-rt-$v-dev" liblapack-dev libblas-dev
  cxx=$(command -v "clang++-$v")
else
  bash tools/install-deps.sh clang libclang-rt-dev liblapack-dev libblas-dev
  cxx=$(command -v clang++)
fi

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}
work=${FUZZ_DIR:-/tmp/curesampler-fuzz}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(logpost driver adaptive splines penalty covariance)
rinc=$(R CMD config --cppflags)
san="address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# No contraction, as src/fp_contract.h has it.
flags="-std=c++17 -g -O1 -Wall -pthread -ffp-contract=off"

sources_of() {
  # The block-wise evaluator, its kernels and its record map.
  local blockwise="src/block_evaluator.cpp src/block_terms.cpp src/record_map.cpp"
  case $1 in
    logpost) echo src/posterior.cpp $blockwise src/linalg.cpp \
      src/threads.cpp src/vector_math.cpp ;;
    driver) echo src/sampler.cpp src/posterior.cpp $blockwise \
      src/linalg.cpp src/metropolis.cpp src/threads.cpp src/vector_math.cpp ;;
    adaptive) echo src/adaptation.cpp src/adaptive.cpp src/coordinates.cpp src/gradient.cpp src/posterior.cpp $blockwise \
      src/linalg.cpp src/metropolis.cpp src/threads.cpp src/vector_math.cpp ;;
    splines) echo src/splines.cpp ;;
    penalty) echo src/penalty.cpp ;;
    covariance) echo src/covariance.cpp src/linalg.cpp ;;
    *) echo "fuzz: unknown target '$1'" >&2; return 1 ;;
  esac
}

mkdir -p "$work"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
failed=()
for t in "${targets[@]}"; do
  srcs=$(sources_of "$t")
  bin=$work/${t}_fuzz
  echo "== $t: building"
  objdir=$work/obj/$t
  rm -rf "$objdir" && mkdir -p "$objdir"
  objs=()
  for s in $srcs; do
    inc=""
    [ "$s" != src/linalg.cpp ] || inc=$rinc
    o=$objdir/$(basename "$s" .cpp).o
    # shellcheck disable=SC2086
    $cxx $flags -fsanitize=fuzzer-no-link,$san $inc -c -o "$o" "$s"
    objs+=("$o")
  done
  # shellcheck disable=SC2086
  $cxx $flags -fsanitize=fuzzer,$san -o "$bin" "fuzz/${t}_fuzz.cpp" "${objs[@]}" \
    $(R CMD config LAPACK_LIBS) $(R CMD config BLAS_LIBS)
  corpus=$work/corpus/$t
  artifacts=$work/artifacts/$t/
  # The corpus grows from run to run; what crashed an earlier run (kept in
  # its artifacts) belongs to that run's report, not to this one.
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  regressions=()
  if [ -d "fuzz/regressions/$t" ]; then
    while IFS= read -r -d '' f; do regressions+=("$f"); done < <(
      find "fuzz/regressions/$t" -maxdepth 1 -type f ! -name README.md ! -name '.*' -print0 | sort -z)
  fi
  if [ ${#regressions[@]} -gt 0 ]; then
    echo "== $t: replaying ${#regressions[@]} input(s) of fuzz/regressions/$t"
    if ! "$bin" -runs=0 "${regressions[@]}" >"$work/$t.replay.log" 2>&1; then
      cat "$work/$t.replay.log"
      failed+=("$t (regression)")
      continue
    fi
  fi
  echo "== $t: fuzzing for ${seconds}s"
  log=$work/$t.log
  status=0
  parallel=""
  [ "$jobs" -le 1 ] || parallel="-jobs=$jobs -workers=$jobs"
  # The committed seeds come second: new inputs go into the private corpus,
  # never into the work tree.
  # Parallel jobs write fuzz-<n>.log into the current directory: give each
  # target a directory of its own, so that runs side by side keep theirs.
  jobdir=$work/jobs-$t
  rm -rf "$jobdir" && mkdir -p "$jobdir"
  # shellcheck disable=SC2086
  (cd "$jobdir" && "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$artifacts" \
    $parallel "$corpus" "$top/fuzz/corpus/$t") >"$log" 2>&1 || status=$?
  cat "$jobdir"/fuzz-*.log >>"$log" 2>/dev/null || true
  # No statistics (a crash before the end) must not stop the script before
  # it shows the report.
  execs=$( { grep -h 'stat::number_of_executed_units' "$log" || true; } | awk '{s += $2} END {print s + 0}')
  echo "== $t: $execs executions, status $status"
  if [ "$status" -ne 0 ] || ls "$artifacts" | grep -q .; then
    tail -60 "$log"
    echo "crash inputs: $(ls "$artifacts")"
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failures in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no crash in ${targets[*]}"
