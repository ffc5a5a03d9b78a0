# Where threads pay: milliseconds per sweep of the adaptive driver with 1,
# 2 and 4 threads on data of 100 to 20000 subjects (about three rows each,
# bench_frame() in bench-data.R), and the speed-up over one thread. The
# default number of threads (threads_rows rows a thread, in
# R/02-arguments.R) starts where 2 threads beat one.
#   Rscript bench/threads.R          (from the package root, package installed)
suppressPackageStartupMessages(library(curesampler))
source(file.path("bench", "bench-data.R"))

time_sweeps <- function(n) {
  b <- bench_layout(bench_frame(n))
  a <- bench_adaptive_setup(b)
  ll <- b$ll
  state <- a$state
  settings <- a$settings
  sweeps <- max(200L, as.integer(3e6 / n))
  threads <- c(1L, 2L, 4L)
  # three rounds over the counts in turn: a burst of load spoils one figure,
  # not a ratio
  times <- replicate(3L, vapply(threads, function(th) {
    set.seed(1)
    s <- c(settings, sweeps = sweeps, threads = th)
    system.time(curesampler:::run_adaptive(ll, state, s))[["elapsed"]] / sweeps
  }, double(1)))
  c(n, b$layout$number_of_record_cox, 1000 * apply(times, 1L, stats::median))
}

cat(sprintf("%9s %9s %9s %9s %9s %8s %8s\n", "subjects", "rows", "ms_1thr",
            "ms_2thr", "ms_4thr", "x_2thr", "x_4thr"))
for (n in c(100, 200, 500, 1000, 2000, 5000, 20000)) {
  v <- time_sweeps(n)
  cat(sprintf("%9d %9d %9.3f %9.3f %9.3f %8.2f %8.2f\n", as.integer(v[1]),
              as.integer(v[2]), v[3], v[4], v[5], v[3] / v[4], v[3] / v[5]))
}
