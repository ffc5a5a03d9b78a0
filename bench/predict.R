# Time of predict() on 10,000 subjects in counting-process form (about
# 13,000 rows, two-episode subjects and switching covariates among them)
# with 500 posterior draws: type = "survival" at 3 times (target under
# 5 s) and type = "cure" (target under 1 s).
#   R_LIBS=<library> Rscript bench/predict.R          (from the package root)
#   Rscript bench/predict.R <library> [<library> ...]
# With libraries given, each is timed in child processes of its own, the
# libraries taking turns, on the same fit and data. A library whose
# predictions take much longer is timed on the first `subjects` subjects
# only (default 200, or BENCH_PREDICT_SUBJECTS) and its time scaled to
# 10,000 subjects, which the old per-subject loop is linear in.
args <- commandArgs(trailingOnly = TRUE)
n_subjects <- 10000L
times <- c(1, 3, 5)

bench_setup <- function(path) {
  suppressPackageStartupMessages(library(curesampler))
  set.seed(1)
  fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                   cure = ~ age + stage, data = curesim, id = id, chains = 2,
                   iter = 1000, burnin = 500, thin = 1, nbins = 1000,
                   verbose = FALSE)
  set.seed(2)
  nd <- curesampler:::sim_cure_data(n_subjects)
  saveRDS(list(fit = fit, newdata = nd), path)
}

# One timing: the predictions of `type` for the first `subjects` subjects.
bench_one <- function(path, type, subjects) {
  suppressPackageStartupMessages(library(curesampler))
  b <- readRDS(path)
  nd <- b$newdata[b$newdata$id %in% seq_len(subjects), ]
  t <- system.time(p <- suppressWarnings(
    predict(b$fit, nd, type = type, id = id, times = times,
            ndraws = 500)))[["elapsed"]]
  cat(sprintf("%s %d %d %.3f\n", type, subjects, nrow(nd), t))
}

if (length(args) >= 1L && args[1L] == "--child") {
  if (args[2L] == "setup") bench_setup(args[3L]) else
    bench_one(args[3L], args[2L], as.integer(args[4L]))
  quit(save = "no")
}

rscript <- file.path(R.home("bin"), "Rscript")
script <- "bench/predict.R"
child <- function(lib, ...) {
  env <- if (is.null(lib)) character(0) else paste0("R_LIBS=", lib)
  out <- system2(rscript, c(script, "--child", ...), stdout = TRUE,
                 env = env)
  if (length(out) == 0L) return(NULL)
  strsplit(out[length(out)], " ")[[1L]]
}
libs <- if (length(args) == 0L) list(NULL) else as.list(args)
few <- as.integer(Sys.getenv("BENCH_PREDICT_SUBJECTS", "200"))
path <- tempfile(fileext = ".rds")
invisible(child(libs[[length(libs)]], "setup", path))

# A first short run of each library says whether it can take the full set.
scale_of <- vapply(libs, function(lib) {
  r <- child(lib, "survival", path, as.character(few))
  as.double(r[4L]) * n_subjects / few
}, double(1))
cat(sprintf("%-36s %-9s %9s %9s %10s %s\n", "library", "type", "subjects",
            "rows", "seconds", "for 10,000 subjects"))
for (type in c("survival", "cure")) {
  for (k in seq_along(libs)) {
    lib <- libs[[k]]
    subjects <- if (scale_of[k] > 60) few else n_subjects
    r <- child(lib, type, path, as.character(subjects))
    t <- as.double(r[4L])
    cat(sprintf("%-36s %-9s %9s %9s %10.2f %s\n",
                if (is.null(lib)) "(R_LIBS)" else lib, type, r[2L], r[3L], t,
                if (subjects < n_subjects) {
                  sprintf("%.0f s (scaled)", t * n_subjects / subjects)
                } else {
                  sprintf("%.2f s", t)
                }))
  }
}
unlink(path)
