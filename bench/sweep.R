# Cost of a sweep of the chain driver against one full evaluation of the
# log-posterior, on data of n subjects with about three Cox records each, 100
# bins, 13 splines and two covariates of each kind.
#   Rscript bench/sweep.R            (from the package root, package installed)
# Prints, each beside the figure it is held to:
#   - one full logpost_ evaluation per Cox record at 10,000 subjects (at most
#     50 ns; the other sizes are shown beside it),
#   - time per sweep / time of one evaluation at 10,000 subjects (at most 3.0),
#   - time per sweep per Cox record from 1,000 to 100,000 subjects (within 25%),
#   - the same ratio for the reference driver (a full evaluation per proposal),
#   - peak resident memory of a 100,000-subject run of 1,000 sweeps.
suppressPackageStartupMessages(library(curesampler))
source(file.path("bench", "bench-data.R"))

# Seconds per sweep of one chain of `iteration` sweeps.
chain_time <- function(lay, iteration, reference = FALSE) {
  state <- bench_state(lay)
  init <- c(state[c("phi_bd", "pen_bd")], list(delta_bd = 1),
            state[c("frailty1", "frailty2", "beta", "lambda")])
  proposal <- list(sigma_phi_bd = diag(13), sigma_beta = diag(2),
                   sigma_lambda = diag(2), sd_phi_bd = 0.05, sd_beta = 0.05,
                   sd_lambda = 0.05, sd_frailty1 = 0.2, sd_frailty2 = 0.2)
  settings <- list(iteration = iteration, updatesd = iteration,
                   n_splines_estimate = 13L, nu_bd = 1, adelta_bd = 1,
                   bdelta_bd = 1, sd_cov = lay$sd_cov,
                   sd_frailty = lay$sd_frailty)
  set.seed(1)
  t <- system.time(curesampler:::run_promtimectd(lay, init, proposal, settings,
                                                 seed = 1, reference = reference))
  t[["elapsed"]] / iteration
}

if (identical(commandArgs(trailingOnly = TRUE), "peak")) {
  # child process: a 100,000-subject run of 1,000 sweeps. The peak is taken
  # afresh once the data are built, so that what the run itself adds shows.
  lay <- bench_data(1e5)
  invisible(gc())
  before <- proc_status_mb("VmRSS")
  cat("5", file = "/proc/self/clear_refs")
  invisible(chain_time(lay, 1000L))
  cat(sprintf("%.0f MB before the run, peak %.0f MB during it (+%.0f MB)\n",
              before, proc_status_mb("VmHWM"), proc_status_mb("VmHWM") - before))
  quit(status = 0)
}

rows <- list()
for (n in c(1e3, 1e4, 1e5)) {
  lay <- bench_data(n)
  nc <- lay$number_of_record_cox
  it <- max(30L, round(1e7 / nc))
  t_lp <- time_logpost(lay)
  t_sw <- chain_time(lay, it)
  t_ref <- if (n <= 1e4) chain_time(lay, max(30L, it %/% 3), reference = TRUE) else NA
  rows[[length(rows) + 1]] <- data.frame(
    subjects = n, cox_records = nc, logpost_ms = 1e3 * t_lp,
    logpost_ns_per_record = 1e9 * t_lp / nc, sweep_ms = 1e3 * t_sw,
    sweep_ns_per_record = 1e9 * t_sw / nc, sweep_over_logpost = t_sw / t_lp,
    reference_sweep_over_logpost = t_ref / t_lp)
}
tab <- do.call(rbind, rows)
print(format(tab, digits = 3), row.names = FALSE)

verdict <- function(ok) if (ok) "met" else "NOT met"
per_rec <- tab$sweep_ns_per_record
r10 <- tab$sweep_over_logpost[tab$subjects == 1e4]
lp10 <- tab$logpost_ns_per_record[tab$subjects == 1e4]
spread <- max(per_rec) / min(per_rec)
cat(sprintf("\nlogpost per Cox record at 10,000 subjects: %.1f ns (target <= 50): %s\n",
            lp10, verdict(lp10 <= 50)))
cat(sprintf("sweep / logpost at 10,000 subjects: %.2f (target <= 3.0, aim 2.5): %s\n",
            r10, verdict(r10 <= 3)))
cat(sprintf("sweep per Cox record, max / min over 1,000..100,000 subjects: %.2f (target <= 1.25): %s\n",
            spread, verdict(spread <= 1.25)))
self <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
peak <- system2(file.path(R.home("bin"), "Rscript"), c(shQuote(self), "peak"),
                stdout = TRUE)
cat(sprintf("peak resident memory, 100,000 subjects x 1,000 sweeps: %s\n",
            trimws(tail(peak, 1))))
