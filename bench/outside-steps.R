# Seconds of each step of cure_mcmc() outside the chains, and the fit's size
# and the process's peak resident memory, for simulated data (bench_frame()
# in bench-data.R, about three rows a subject) and a short fixed run.
#   Rscript bench/outside-steps.R N [SAMPLER] [CORES] [THREADS] [CHAINS]
# (from the package root, package installed): 600 sweeps, 300 of them
# warm-up, four chains by default; the blockwise sampler after a pilot of
# 100 sweeps. Steps nested in another are
# indented; fit_chains is the sampling itself; peak_mb is the process's
# peak resident memory when the step first ends.
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1L) as.numeric(args[1L]) else 1e5
sampler <- if (length(args) >= 2L) args[2L] else "adaptive"
cores <- if (length(args) >= 3L) as.integer(args[3L]) else 1L
threads <- if (length(args) >= 4L) as.integer(args[4L]) else 1L
chains <- if (length(args) >= 5L) as.integer(args[5L]) else 4L
suppressPackageStartupMessages(library(curesampler))
source(file.path("bench", "bench-data.R"))

steps <- list(
  c("frame_resolve", 0), c("fit_rows_chosen", 0), c("fit_data", 0),
  c("frame_read", 1), c("check_rows", 1), c("fit_follow_up", 1),
  c("layout_build", 1), c("layout_validate", 1),
  c("fit_frailty_choice", 0), c("layout_list", 0), c("fit_start", 0),
  c("fit_proposal", 0), c("fit_chains", 0), c("edge_check", 0),
  c("fit_follow_up_warning", 0), c("fit_convergence_warning", 0),
  c("new_cure_fit", 0), c("fit_environment", 0),
  c("fit_set_environment", 0), c("summary_cure_draws", 0))
ns <- asNamespace("curesampler")
times <- new.env()
for (s in steps) {
  nm <- s[1L]
  if (!exists(nm, envir = ns, inherits = FALSE)) next
  local({
    f <- get(nm, envir = ns)
    name <- nm
    wrapped <- function(...) {
      t0 <- proc.time()
      on.exit({
        dt <- proc.time() - t0
        old <- get0(name, envir = times, ifnotfound = c(0, 0))
        assign(name, old + c(dt[["elapsed"]], dt[["user.self"]] +
                               dt[["sys.self"]]), envir = times)
        peak <- paste0(name, ".peak")
        if (!exists(peak, envir = times)) assign(peak, proc_status_mb("VmHWM"), envir = times)
      })
      f(...)
    }
    environment(wrapped) <- list2env(list(f = f, name = name, times = times),
                                     parent = environment(f))
    unlockBinding(nm, ns)
    assign(nm, wrapped, envir = ns)
  })
}

d <- bench_frame(n)
invisible(gc(full = TRUE))
rss_data <- proc_status_mb("VmRSS")
t0 <- proc.time()
fit <- suppressWarnings(cure_mcmc(
  survival::Surv(start, stop, event) ~ age + treat, cure = ~ age + stage,
  data = d, id = id, chains = chains, iter = 600, burnin = 300,
  sampler = sampler, pilot = if (sampler == "blockwise") 100 else NULL,
  cores = cores, threads = threads, verbose = FALSE))
total <- proc.time() - t0
out <- do.call(rbind, lapply(steps, function(s) {
  v <- get0(s[1L], envir = times, ifnotfound = c(NA, NA))
  data.frame(step = paste0(strrep("  ", as.integer(s[2L])), s[1L]),
             elapsed = round(v[1L], 2), cpu = round(v[2L], 2),
             peak_mb = round(get0(paste0(s[1L], ".peak"), envir = times,
                                  ifnotfound = NA)))
}))
out <- rbind(out, data.frame(step = "total", elapsed = round(total[["elapsed"]], 2),
                             cpu = round(total[["user.self"]] + total[["sys.self"]] +
                                           total[["user.child"]] + total[["sys.child"]], 2),
                             peak_mb = round(proc_status_mb("VmHWM"))))
cat(sprintf("n = %g subjects, %d rows, sampler %s, %d chains, cores %d, threads %d\n",
            n, nrow(d), sampler, chains, cores, threads))
print(out, row.names = FALSE)
peak <- proc_status_mb("VmHWM")
size <- function(x) as.numeric(utils::object.size(x)) / 2^20
cat(sprintf("data frame %.1f MB; fit %.1f MB (serialized %.1f MB)\n", size(d),
            size(fit), length(serialize(fit, NULL)) / 2^20))
parts <- vapply(fit, function(p) length(serialize(p, NULL)) / 2^20, double(1))
parts <- sort(parts[parts > 0.5], decreasing = TRUE)
cat("fit parts above 0.5 MB (serialized MB):\n")
print(round(parts, 1))
cat(sprintf("RSS after data %.0f MB; peak RSS of the fit %.0f MB\n", rss_data, peak))
