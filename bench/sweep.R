# Cost of a sweep of the chain driver against one full evaluation of the
# log-posterior, on data of n subjects with about three Cox records each, 100
# bins, 13 splines and two covariates of each kind.
#   Rscript bench/sweep.R            (from the package root, package installed)
# Prints, each beside the figure it is held to:
#   - one full logpost_ evaluation per Cox record (at most 50 ns),
#   - time per sweep / time of one evaluation at 10,000 subjects (at most 3.0),
#   - time per sweep per Cox record from 1,000 to 100,000 subjects (within 25%),
#   - the same ratio for the reference driver (a full evaluation per proposal),
#   - peak resident memory of a 100,000-subject run of 1,000 sweeps.
suppressPackageStartupMessages(library(curesampler))

bench_layout <- function(n, nbins = 100L, ndx = 10L, seed = 1) {
  set.seed(seed)
  m <- sample(2:4, n, replace = TRUE)
  ncox <- sum(m)
  pos <- sequence(m)
  # about a third of the subjects have a second theta record
  begin <- ifelse(pos == 1 | (rep(m >= 3 & runif(n) < 0.35, m) & pos == 3), 0, 1)
  upto <- integer(ncox)
  step <- sample.int(nbins %/% 3, ncox, replace = TRUE)
  for (k in seq_len(ncox)) {
    upto[k] <- if (begin[k] == 0) step[k] else min(nbins, upto[k - 1] + step[k])
  }
  width <- 1 / nbins
  basis <- function(x) {
    .Fortran(curesampler:::C_cubicbsplines, as.double(x), length(x), 0, 1, ndx,
             b = matrix(0, length(x), ndx + 3L))$b
  }
  ntheta <- sum(begin == 0)
  list(number_of_subject = as.integer(n), number_of_record_theta = as.integer(ntheta),
       number_of_record_cox = as.integer(ncox),
       number_of_measurement_psubject = as.integer(m),
       event = as.double(rep(rbinom(n, 1, 0.4), m)), begin = begin,
       nsplines_bd = ndx + 3L, rank_penalty = ndx + 3L, sb_bd = basis(upto * width),
       sbm_bd = basis((seq_len(nbins) - 0.5) * width), nbins = nbins, width = width,
       upto = upto,
       penalty_bd = .Fortran(curesampler:::C_penmat, ndx, 3L, 2L,
                             res = matrix(0, ndx + 3L, ndx + 3L))$res,
       x = cbind(1, rnorm(ntheta)), w = cbind(rnorm(ncox), rbinom(ncox, 1, 0.5)))
}

state <- list(phi_bd = rep(0, 13), pen_bd = 1, frailty1 = -1, frailty2 = 0,
              beta = c(0.5, -0.3), lambda = c(0.2, -0.1))

logpost_time <- function(lay) {
  a <- list(lay$number_of_subject, lay$number_of_record_theta,
            lay$number_of_record_cox, lay$number_of_measurement_psubject,
            lay$event, lay$begin, lay$nsplines_bd, lay$rank_penalty, state$phi_bd,
            lay$sb_bd, lay$sbm_bd, lay$nbins, lay$width, lay$upto, lay$penalty_bd,
            state$pen_bd, state$frailty1, state$frailty2, lay$x, state$beta, 2L,
            lay$w, state$lambda, 2L, 10, 10)
  reps <- max(5L, round(3e6 / lay$number_of_record_cox))
  t <- system.time(for (i in seq_len(reps)) {
    do.call(.Call, c(list(curesampler:::C_logpost_call), a))
  })
  t[["elapsed"]] / reps
}

chain_time <- function(lay, iteration, reference = FALSE) {
  init <- list(phi_bd = state$phi_bd, pen_bd = 1, delta_bd = 1, frailty1 = -1,
               frailty2 = 0, beta = state$beta, lambda = state$lambda)
  proposal <- list(sigma_phi_bd = diag(13), sigma_beta = diag(2),
                   sigma_lambda = diag(2), sd_phi_bd = 0.05, sd_beta = 0.05,
                   sd_lambda = 0.05, sd_frailty1 = 0.2, sd_frailty2 = 0.2)
  settings <- list(iteration = iteration, updatesd = iteration,
                   n_splines_estimate = 13L, nu_bd = 1, adelta_bd = 1,
                   bdelta_bd = 1, sd_cov = 10, sd_frailty = 10)
  set.seed(1)
  t <- system.time(curesampler:::run_promtimectd(lay, init, proposal, settings,
                                                 seed = 1, reference = reference))
  t[["elapsed"]] / iteration
}

if (identical(commandArgs(trailingOnly = TRUE), "peak")) {
  # child process: a 100,000-subject run of 1,000 sweeps
  lay <- bench_layout(1e5)
  invisible(chain_time(lay, 1000L))
  status <- readLines("/proc/self/status")
  cat(sub("^VmHWM:\\s*", "", grep("^VmHWM", status, value = TRUE)), "\n")
  quit(status = 0)
}

rows <- list()
for (n in c(1e3, 1e4, 1e5)) {
  lay <- bench_layout(n)
  nc <- lay$number_of_record_cox
  it <- max(30L, round(1e7 / nc))
  t_lp <- logpost_time(lay)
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
lp_max <- max(tab$logpost_ns_per_record)
spread <- max(per_rec) / min(per_rec)
cat(sprintf("\nlogpost per Cox record: max %.1f ns (target <= 50): %s\n",
            lp_max, verdict(lp_max <= 50)))
cat(sprintf("sweep / logpost at 10,000 subjects: %.2f (target <= 3.0, aim 2.5): %s\n",
            r10, verdict(r10 <= 3)))
cat(sprintf("sweep per Cox record, max / min over 1,000..100,000 subjects: %.2f (target <= 1.25): %s\n",
            spread, verdict(spread <= 1.25)))
self <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
peak <- system2(file.path(R.home("bin"), "Rscript"), c(shQuote(self), "peak"),
                stdout = TRUE)
cat(sprintf("peak resident memory, 100,000 subjects x 1,000 sweeps: %s\n",
            trimws(tail(peak, 1))))
