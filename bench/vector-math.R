# The vector functions (src/vector_math.h) where they have no AVX2 form,
# against the C library's scalar exp, log, log1p and expm1.
#   Rscript bench/vector-math.R        (from the package root)
# Builds three private libraries of the work tree: as shipped (GCC, whose
# AVX2 clone this machine runs when it has AVX2), with
# -DCURESAMPLER_NO_CLONES (GCC's baseline form, the "default" clone that a
# machine without AVX2 runs), and with clang (compiled once, for the
# baseline), when clang++ is there. A small C file compiled here times, with
# the clock of the process and no allocation in the loop, the package's
# array form (curesampler::vector_math_array, looked up by its symbol) and
# a loop of plain calls of the C library's functions, the latter both as
# this machine's glibc picks them and with their FMA and AVX2 forms masked
# (GLIBC_TUNABLES), as on a machine without AVX2. Prints nanoseconds per
# value (the fastest of 151 short runs, in any of three child processes
# for each build) and the ratios of each vector form to the C library's.
# Takes about two minutes.
args <- commandArgs(trailingOnly = TRUE)
fns <- c("exp", "log", "log1p", "expm1")
n <- 4096L     # values a call: input and output stay in the cache
reps <- 100L   # calls a run
runs <- 151L   # runs, of which the fastest counts

# The inputs: exp and expm1 of linear predictors and hazards, log and
# log1p of positive sums.
inputs <- function() {
  set.seed(1)
  list(exp = runif(n, -20, 20), log = exp(runif(n, -20, 20)),
       log1p = exp(runif(n, -20, 5)),
       expm1 = c(-exp(runif(n / 2, -20, 3)), exp(runif(n / 2, -20, 3))))
}

if (length(args) >= 3L && args[1L] == "child") {
  # child <out.rds> <timer.so>: the package of R_LIBS against the C library
  # of this process, run for run in turn.
  suppressPackageStartupMessages(library(curesampler))
  timer <- dyn.load(args[3L])
  sym <- getNativeSymbolInfo(
    "_ZN11curesampler17vector_math_arrayENS_15vector_functionEPKdPdm",
    "curesampler")$address
  x <- inputs()
  r <- .Call(timer$time_all, unname(x[fns]), reps, runs, sym)
  out <- list(vector = list(ns = setNames(r[[1L]][, 1L], fns),
                            values = setNames(r[[2L]], fns)),
              libm = list(ns = setNames(r[[1L]][, 2L], fns),
                          values = setNames(r[[3L]], fns)))
  saveRDS(out, args[2L])
  quit(status = 0)
}

work <- tempfile("vector-math-")
dir.create(work)
dirs <- character()
on.exit(unlink(c(work, dirs), recursive = TRUE), add = TRUE)
self <- file.path("bench", "vector-math.R")
stopifnot(file.exists(self), file.exists("tools/private-install.sh"))

# The builds, side by side.
r_flags <- system2("R", c("CMD", "config", "CXX17FLAGS"), stdout = TRUE)
builds <- list(shipped = NULL,
               default = c(sprintf("CXX17FLAGS = %s -DCURESAMPLER_NO_CLONES", r_flags)))
clang <- Sys.which("clang++")
if (nzchar(clang)) {
  builds$clang <- c(sprintf("CXX17 = %s", clang), "CXX17FLAGS = -g -O2")
}
cat("building", paste(names(builds), collapse = ", "), "\n")
jobs <- vapply(names(builds), function(b) {
  mk <- file.path(work, paste0(b, ".mk"))
  writeLines(if (is.null(builds[[b]])) "" else builds[[b]], mk)
  sprintf("R_MAKEVARS_USER=%s bash tools/private-install.sh >%s",
          shQuote(mk), shQuote(file.path(work, paste0(b, ".dir"))))
}, "")
system(paste(paste(jobs, "&", collapse = " "), "wait"))
for (b in names(builds)) {
  f <- file.path(work, paste0(b, ".dir"))
  d <- if (file.exists(f)) readLines(f, warn = FALSE) else character()
  if (length(d) != 1L || !dir.exists(file.path(d, "lib", "curesampler")))
    stop("the ", b, " build failed")
  dirs[b] <- d
}

# The default build must hold no AVX2 clone, the shipped one must.
clones <- vapply(dirs, function(d) {
  so <- file.path(d, "lib", "curesampler", "libs", "curesampler.so")
  any(grepl("avx2", system2("nm", so, stdout = TRUE)))
}, NA)
if (!clones[["shipped"]] || clones[["default"]]) {
  stop("the builds do not hold the forms they should: AVX2 clones in ",
       paste(names(clones)[clones], collapse = ", "))
}

# The timer: f(which, in, out, n) of the package, or the C library's
# function one value at a time, `reps` calls a run, the fastest of `runs` runs.
timer <- file.path(work, "timer.c")
writeLines(c(
  "#include <math.h>",
  "#include <stddef.h>",
  "#include <stdint.h>",
  "#include <string.h>",
  "#include <time.h>",
  "#include <Rinternals.h>",
  "typedef void (*array_fn)(int, const double*, double*, size_t);",
  "static void libm(int which, const double* in, double* o, size_t n) {",
  "  switch (which) {",
  "  case 1: for (size_t i = 0; i < n; ++i) o[i] = exp(in[i]); break;",
  "  case 2: for (size_t i = 0; i < n; ++i) o[i] = log(in[i]); break;",
  "  case 3: for (size_t i = 0; i < n; ++i) o[i] = log1p(in[i]); break;",
  "  case 4: for (size_t i = 0; i < n; ++i) o[i] = expm1(in[i]); break;",
  "  }",
  "}",
  "static double now(void) {",
  "  struct timespec t;",
  "  clock_gettime(CLOCK_MONOTONIC, &t);",
  "  return t.tv_sec + 1e-9 * t.tv_nsec;",
  "}",
  "SEXP time_all(SEXP xs, SEXP reps, SEXP runs, SEXP sym) {",
  "  array_fn f[2] = {(array_fn)R_ExternalPtrAddrFn(sym), libm};",
  "  const int nf = LENGTH(xs), r = Rf_asInteger(reps);",
  "  const size_t n = (size_t)XLENGTH(VECTOR_ELT(xs, 0));",
  "  /* in and out 64-byte aligned, out half a page past the end of in, so",
  "     that no store shares the last 12 bits of its address with a load of",
  "     the next few values (4K aliasing), wherever R allocates. */",
  "  double* buf = (double*)R_alloc(2 * n + 256 + 8, sizeof(double));",
  "  double* in = (double*)(((uintptr_t)buf + 63) & ~(uintptr_t)63);",
  "  double* out = in + n + 256;",
  "  SEXP res = PROTECT(Rf_allocVector(VECSXP, 3));",
  "  SEXP ns = Rf_allocMatrix(REALSXP, nf, 2);",
  "  SET_VECTOR_ELT(res, 0, ns);",
  "  for (int j = 0; j < 2 * nf; ++j) REAL(ns)[j] = INFINITY;",
  "  /* Run by run every function and form in turn, so that a slow spell",
  "     of the machine falls on all of them alike. */",
  "  for (int k = 0, m = Rf_asInteger(runs); k < m; ++k) {",
  "    for (int w = 0; w < nf; ++w) {",
  "      memcpy(in, REAL(VECTOR_ELT(xs, w)), n * sizeof(double));",
  "      for (int j = 0; j < 2; ++j) {",
  "        const double t0 = now();",
  "        for (int i = 0; i < r; ++i) f[j](w + 1, in, out, n);",
  "        const double t = (now() - t0) / ((double)r * n) * 1e9;",
  "        if (t < REAL(ns)[w + j * nf]) REAL(ns)[w + j * nf] = t;",
  "      }",
  "    }",
  "  }",
  "  for (int j = 0; j < 2; ++j) {",
  "    SEXP vals = Rf_allocVector(VECSXP, nf);",
  "    SET_VECTOR_ELT(res, 1 + j, vals);",
  "    for (int w = 0; w < nf; ++w) {",
  "      memcpy(in, REAL(VECTOR_ELT(xs, w)), n * sizeof(double));",
  "      f[j](w + 1, in, out, n);",
  "      SEXP v = Rf_allocVector(REALSXP, (R_xlen_t)n);",
  "      SET_VECTOR_ELT(vals, w, v);",
  "      memcpy(REAL(v), out, n * sizeof(double));",
  "    }",
  "  }",
  "  UNPROTECT(1);",
  "  return res;",
  "}"), timer)
so <- file.path(work, "timer.so")
if (system2("R", c("CMD", "SHLIB", "-o", shQuote(so), shQuote(timer)),
            stdout = FALSE) != 0L) stop("the timer did not build")

# A child's timings, the fastest of `times` children for each figure: on a
# shared machine a slow spell (half speed, and for the C library's loop
# more than for the vector forms) can last seconds.
times <- 3L
child <- function(label, lib, env = character()) {
  out <- file.path(work, paste0(label, ".rds"))
  best <- NULL
  for (k in seq_len(times)) {
    status <- system2("env", c(env, paste0("R_LIBS=", file.path(lib, "lib")),
                               file.path(R.home("bin"), "Rscript"), self,
                               "child", out, so))
    if (status != 0L) stop("the timing of ", label, " failed")
    r <- readRDS(out)
    if (!is.null(best)) {
      for (kind in c("vector", "libm")) {
        r[[kind]]$ns <- pmin(r[[kind]]$ns, best[[kind]]$ns)
      }
    }
    best <- r
  }
  best
}
# Each build against the C library as glibc picks its forms here, and with
# its FMA and AVX2 forms masked.
nofma <- "GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA"
res <- list()
for (b in names(dirs)) {
  res[[b]] <- child(b, dirs[[b]])
  res[[paste0(b, "_nofma")]] <- child(paste0(b, "_nofma"), dirs[[b]], nofma)
}

cat(sprintf(paste0("\n%d values a call, %d calls a run, the fastest of %d ",
                   "runs; nanoseconds per value\n"), n, reps, runs))
forms <- c(shipped = "AVX2 clone", default = "default clone", clang = "clang")
forms <- forms[names(forms) %in% names(dirs)]
cols <- c(paste(forms), "C library", "C lib., no FMA")
cat(sprintf("%-7s", "fn"), sprintf("%16s", cols), "\n", sep = "")
for (f in fns) {
  v <- vapply(names(forms), function(b) res[[b]]$vector$ns[[f]], 0)
  l <- c(res$shipped$libm$ns[[f]], res$shipped_nofma$libm$ns[[f]])
  cat(sprintf("%-7s", f), sprintf("%16.2f", c(v, l)), "\n", sep = "")
}
cat("\nratios of times (below 1: the vector form is faster)\n")
heads <- c(paste(forms, "/ C library"), paste(forms[names(forms) != "shipped"],
                                                "/ no FMA"))
cat(sprintf("%-7s", "fn"), sprintf("%26s", heads), "\n", sep = "")
for (f in fns) {
  r1 <- vapply(names(forms), function(b)
    res[[b]]$vector$ns[[f]] / res[[b]]$libm$ns[[f]], 0)
  r2 <- vapply(setdiff(names(forms), "shipped"), function(b) {
    k <- paste0(b, "_nofma")
    res[[k]]$vector$ns[[f]] / res[[k]]$libm$ns[[f]]
  }, 0)
  cat(sprintf("%-7s", f), sprintf("%26.2f", c(r1, r2)), "\n", sep = "")
}

# The vector forms give one set of bits; glibc's forms do not.
vf <- names(forms)
same <- vapply(vf[-1], function(b)
  identical(res[[b]]$vector$values, res[[vf[1]]]$vector$values), NA)
cat("\nvector forms", paste(vf, collapse = ", "),
    if (all(same)) "give identical values" else "DIFFER", "\n")
cat("C library with and without its FMA forms: values differ in",
    paste(vapply(fns, function(f) sprintf("%s %d", f,
      sum(res$shipped$libm$values[[f]] != res$shipped_nofma$libm$values[[f]])), ""),
      collapse = ", "),
    sprintf("of %d\n", n))
