# Default fits run until converged, from 10^3 to 10^6 subjects of one row
# each with a true plateau (bench_cure_frame() in bench-data.R), with the
# default frailty choice and with frailty = TRUE.
#   Rscript bench/scale-converged.R [SIZES] [MAX_TIME]
# (from the package root, package installed); SIZES is a comma-separated
# list of subjects (default 1000,10000), MAX_TIME the fits' time limit in
# seconds (default the fit's own). Each fit runs in a child process of its
# own, so that its peak resident memory is its own (that of the fitting
# process; chains run in worker processes when cores > 1 are not in it).
# A fit of 200 subjects comes first in each process (see child()).
# Columns: sweeps a chain took (kept and warm-up), the adaptation window
# the fit settled on, wall and CPU seconds of
# the whole fit (CPU of the process and its children), peak RSS (MB), what
# the fit's peak added to the process's resident memory before it (fit_mb),
# what R still holds of it once its garbage is collected (kept_mb, the fit
# object), twice the data frame's size plus the layout's (allowed_mb), the
# data frame's size (MB), whether the run converged, the worst R-hat and
# the smallest bulk and tail ESS, and the chains x threads and cores used.
args <- commandArgs(trailingOnly = TRUE)

child <- function(n, frailty, max_time) {
  suppressPackageStartupMessages(library(curesampler))
  source(file.path("bench", "bench-data.R"))
  d <- bench_cure_frame(n)
  mb <- as.numeric(utils::object.size(d)) / 2^20
  call <- list(survival::Surv(time, status) ~ age + treat,
               cure = ~ age + stage, data = d, verbose = FALSE)
  if (frailty) call$frailty <- TRUE
  if (is.finite(max_time)) call$max_time <- max_time
  # the fit's own memory is what its peak adds to the process as it was
  # (R, the packages and the data), in a session that has made a fit
  # before: the same fit of a small frame first loads what a session's
  # first fit loads (the packages that run the chains, about 5 MB) and
  # grows R's heap to what the convergence figures' garbage fills between
  # collections (about 30 MB, whatever the data)
  warm <- call
  warm[c("data", "max_time")] <- list(bench_cure_frame(200), NULL)
  invisible(suppressWarnings(do.call(cure_mcmc, warm)))
  rm(warm)
  # (the fit's seed fixed, whatever the short fit drew)
  set.seed(1)
  # (and its peak is counted from here: writing 5 to clear_refs resets the
  # process's high-water mark, so that the data's making does not count)
  g0 <- gc()
  invisible(try(cat("5", file = "/proc/self/clear_refs"), silent = TRUE))
  before <- proc_status_mb("VmRSS")
  t0 <- proc.time()
  fit <- suppressWarnings(do.call(cure_mcmc, call))
  t <- proc.time() - t0
  conv <- fit$convergence
  # the layout the fit chose (the defaults follow the CPUs and the rows)
  par <- fit$settings$parallel
  peak <- proc_status_mb("VmHWM")
  layout_mb <- as.numeric(utils::object.size(fit$layout)) / 2^20
  # what R holds after the fit beyond what it held before: the fit object,
  # without what it shares with the data
  kept <- sum((gc() - g0)[, 2L])
  cat(sprintf("ROW %d\t%s\t%d\t%d\t%.1f\t%.1f\t%.0f\t%.1f\t%.1f\t%.1f\t%.2f\t%s\t%.3f\t%.0f\t%.0f\t%dx%d\t%d\n",
              n, if (frailty) "TRUE" else "default", conv$sweeps,
              fit$settings$burnin,
              t[["elapsed"]], sum(t[c("user.self", "sys.self", "user.child",
                                      "sys.child")], na.rm = TRUE),
              peak, peak - before, kept, 2 * mb + layout_mb, mb,
              if (isTRUE(conv$converged)) "yes" else "no",
              conv$rhat, conv$ess_bulk, conv$ess_tail,
              length(fit$draws), par$threads, par$cores))
}

if (length(args) >= 1L && args[1L] == "child") {
  child(as.numeric(args[2L]), args[3L] == "TRUE", as.numeric(args[4L]))
  quit(save = "no")
}

sizes <- if (length(args) >= 1L) {
  as.numeric(strsplit(args[1L], ",", fixed = TRUE)[[1L]])
} else {
  c(1e3, 1e4)
}
max_time <- if (length(args) >= 2L) as.numeric(args[2L]) else Inf
rscript <- file.path(R.home("bin"), "Rscript")
rows <- list()
for (n in sizes) {
  for (frailty in c(FALSE, TRUE)) {
    out <- system2(rscript, c("bench/scale-converged.R", "child", n, frailty,
                              max_time), stdout = TRUE)
    row <- grep("^ROW ", out, value = TRUE)
    if (length(row) == 0L) {
      cat(out, sep = "\n")
      next
    }
    f <- strsplit(sub("^ROW ", "", row), "\t", fixed = TRUE)[[1L]]
    rows[[length(rows) + 1L]] <- f
    cat(row, "\n", sep = "")
  }
}
tab <- as.data.frame(do.call(rbind, rows))
names(tab) <- c("subjects", "frailty", "sweeps", "window", "wall_s", "cpu_s",
                "peak_rss_mb", "fit_mb", "kept_mb", "allowed_mb", "data_mb",
                "converged", "worst_rhat", "min_ess_bulk", "min_ess_tail",
                "chains_x_threads", "cores")
print(tab, row.names = FALSE, width = 200)
