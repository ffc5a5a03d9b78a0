# Large data: the layout and the adaptive driver's sweep from 10^4 to 10^6
# subjects (about three rows each, bench_frame() in bench-data.R), and the
# memory of a long thinned run.
#   Rscript bench/scale.R            (from the package root, package installed)
#   Rscript bench/scale.R full       (the memory run at its full 10^6 sweeps)
# Prints for 10^4, 10^5 and 10^6 subjects: the time to build the layout
# from the data frame (frame, row checks, layout, as cure_mcmc() does) and
# the peak resident memory of building it (beside the data frame's own
# size), then milliseconds per sweep of the adaptive driver with 1, 2 and 4
# threads (the median of three rounds that take the counts in turn) and the
# speed-up over one thread. Then the peak resident memory a
# run of S sweeps thinned by 100 on 10^4 subjects adds above the layout,
# for S = 10^4 and 10^5 (10^6 with `full`): it should not grow with S.
# Targets: 10^5 subjects >= 2.8x on 4 threads; 10^6 subjects layout under
# 20 s, peak under 4 GB, a sweep under 80 ms on 4 threads; the run of 10^6
# sweeps under 50 MB above the layout. Each figure comes from a child
# process of its own, so that one peak does not hide another; a machine with
# fewer cores than threads shows the speed-up its cores allow.
args <- commandArgs(trailingOnly = TRUE)

# Starts the peak resident memory afresh (Linux 4.0 and later).
reset_peak <- function() {
  ok <- tryCatch({
    cat("5", file = "/proc/self/clear_refs")
    TRUE
  }, error = function(e) FALSE, warning = function(w) FALSE)
  invisible(ok)
}

child_setup <- function(n) {
  suppressPackageStartupMessages(library(curesampler))
  source(file.path("bench", "bench-data.R"))
  d <- bench_frame(n)
  gc(full = TRUE)
  list(d = d, rss_data = proc_status_mb("VmRSS"))
}

if (length(args) >= 2L && args[1L] == "layout") {
  n <- as.integer(args[2L])
  su <- child_setup(n)
  reset_peak()
  t <- system.time(b <- bench_layout(su$d))[["elapsed"]]
  peak <- proc_status_mb("VmHWM")
  a <- bench_adaptive_setup(b)
  sweeps <- max(20L, as.integer(2e7 / n))
  threads <- c(1L, 2L, 4L)
  for (th in threads) {  # a first sweep on each team, untimed
    set.seed(1)
    curesampler:::run_adaptive(b$ll, a$state, c(a$settings, sweeps = 1L,
                                                 threads = th))
  }
  # Three rounds over the thread counts in turn, the median of each count:
  # a burst of load on the machine then spoils one figure, not a ratio.
  times <- replicate(3L, vapply(threads, function(th) {
    s <- c(a$settings, sweeps = sweeps, threads = th)
    set.seed(1)
    system.time(curesampler:::run_adaptive(b$ll, a$state, s))[["elapsed"]] /
      sweeps
  }, double(1)))
  per <- apply(times, 1L, stats::median)
  cat(sprintf("%d %d %.2f %.0f %.0f %.3f %.3f %.3f\n", n,
              b$layout$number_of_record_cox, t, su$rss_data, peak,
              1000 * per[1], 1000 * per[2], 1000 * per[3]))
  quit(save = "no")
}

if (length(args) >= 2L && args[1L] == "run") {
  sweeps <- as.integer(args[2L])
  su <- child_setup(1e4)
  b <- bench_layout(su$d)
  a <- bench_adaptive_setup(b)
  rm(su)
  gc(full = TRUE)
  base <- proc_status_mb("VmRSS")
  reset_peak()
  s <- c(a$settings, sweeps = sweeps, threads = 2L)
  s$window <- 1000L
  s$keep_after <- 1000L
  s$thin <- 100L
  set.seed(1)
  t <- system.time(r <- curesampler:::run_adaptive(b$ll, a$state, s))[["elapsed"]]
  cat(sprintf("%d %d %.1f %.1f %.1f\n", sweeps, nrow(r$draws),
              proc_status_mb("VmHWM") - base,
              as.numeric(object.size(r$draws)) / 2^20, t))
  quit(save = "no")
}

rscript <- file.path(R.home("bin"), "Rscript")
child <- function(...) {
  out <- system2(rscript, c("bench/scale.R", ...), stdout = TRUE)
  as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
}

cat(sprintf("cores: %d\n\n", parallel::detectCores()))
cat(sprintf("%9s %9s %9s %10s %10s %9s %9s %9s %8s %8s\n", "subjects",
            "rows", "layout_s", "data_MB", "peak_MB", "ms_1thr", "ms_2thr",
            "ms_4thr", "x_2thr", "x_4thr"))
res <- list()
for (n in c(1e4, 1e5, 1e6)) {
  v <- child("layout", format(n, scientific = FALSE))
  res[[length(res) + 1L]] <- v
  cat(sprintf("%9d %9d %9.2f %10.0f %10.0f %9.2f %9.2f %9.2f %8.2f %8.2f\n",
              as.integer(v[1]), as.integer(v[2]), v[3], v[4], v[5], v[6],
              v[7], v[8], v[6] / v[7], v[6] / v[8]))
}
big <- res[[3]]
mid <- res[[2]]
cat(sprintf(paste0("\n10^5 subjects: %.2fx on 4 threads (target >= 2.8)\n",
                   "10^6 subjects: layout %.1f s (target < 20), peak %.0f MB ",
                   "(target < 4096), sweep %.0f ms on 4 threads ",
                   "(target < 80)\n"),
            mid[6] / mid[8], big[3], big[5], big[8]))

cat(sprintf("\nthinned run on 10^4 subjects, 2 threads, thin 100:\n%9s %7s %12s %9s %8s\n",
            "sweeps", "kept", "peak_add_MB", "draws_MB", "seconds"))
runs <- c(1e4, 1e5, if (identical(args, "full")) 1e6)
for (s in runs) {
  v <- child("run", format(s, scientific = FALSE))
  cat(sprintf("%9d %7d %12.1f %9.2f %8.1f\n", as.integer(v[1]),
              as.integer(v[2]), v[3], v[4], v[5]))
}
cat("target: a run of 10^6 sweeps thinned by 100 adds under 50 MB above the layout\n")
