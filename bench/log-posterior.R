# log_posterior() against the draws' evaluator (what log_lik() and the
# sampler's checks use) and against the plain R formulation of the tests,
# on 1,000 simulated subjects with the default cure threshold (the largest
# event time), with and without the frailty, at the state the data were
# simulated from and at random states about it; beside them, logpost_'s
# value, which has no place for the threshold or the frailty choice.
#   R_LIBS=<library> Rscript bench/log-posterior.R      (from the package root)
suppressPackageStartupMessages(library(curesampler))
source(file.path("tests", "testthat", "helper-reference-posterior.R"))
repf2_bounds <- curesampler:::repf2_bounds

set.seed(42)
sim <- curesampler:::sim_cure_data(1000)
fr <- curesampler:::frame_read(survival::Surv(start, stop, event) ~ age + treat,
                               ~ age + stage, sim, sim$id)
rows <- curesampler:::check_rows(fr)
fu <- curesampler:::fit_follow_up(fr, rows)
threshold <- curesampler:::fit_threshold(NULL, "adaptive", fu)
built <- curesampler:::layout_build(fr, rows, 5000, 10, 2, NULL, threshold)
data <- c(built$layout, sd_cov = 10, sd_frailty = 3)
cat(sprintf("%d subjects, %d Cox records, threshold %.4g (cured bin %d)\n",
            data$number_of_subject, data$number_of_record_cox, threshold,
            data$cured_bin))

# The simulation's state: its coefficients, and the spline closest (least
# squares over the bins before T) to its log baseline hazard.
nb <- data$cured_bin - 1L
mids <- (seq_len(nb) - 0.5) * data$width
sbm <- matrix(data$sbm_bd, data$nbins)[seq_len(nb), ]
h0 <- 0.5 * exp(-0.2 * mids) + 0.05
truth <- list(phi_bd = unname(qr.solve(sbm, log(h0))), pen_bd = 1,
              frailty1 = log(0.5), frailty2 = 0, beta = c(0.3, 0.5, 0.6),
              lambda = c(0.4, -0.7))
near <- function(s) {
  s$phi_bd <- s$phi_bd + stats::rnorm(length(s$phi_bd), sd = 0.3)
  s$beta <- s$beta + stats::rnorm(3, sd = 0.3)
  s$lambda <- s$lambda + stats::rnorm(2, sd = 0.3)
  s$frailty1 <- s$frailty1 + stats::rnorm(1, sd = 0.5)
  s$frailty2 <- s$frailty2 + stats::rnorm(1, sd = 0.5)
  s
}
logpost <- function(d, s) {
  do.call(.Call, c(list(curesampler:::C_logpost_call),
                   curesampler:::logpost_args(d, s)))
}
draws_eval <- function(d, s, frailty) {
  ll <- curesampler:::layout_list(d, d$sd_cov, d$sd_frailty, frailty)
  curesampler:::log_posterior_draws(
    ll, matrix(curesampler:::chain_row(c(s, delta_bd = 0)), 1L))
}

set.seed(1)
states <- c(list(truth), lapply(1:20, function(k) near(truth)))
cat(sprintf("\n%-8s %-7s %12s %12s %12s %12s\n", "frailty", "state",
            "value", "- draws'", "- R oracle", "- logpost_"))
for (frailty in c(TRUE, FALSE)) {
  d <- data
  d$frailty <- frailty
  out <- t(vapply(states, function(s) {
    if (!frailty) s$frailty1 <- s$frailty2 <- 0
    v <- log_posterior(d, s)
    c(v, v - draws_eval(d, s, frailty), v - ref_log_posterior(d, s, frailty),
      v - logpost(d, s))
  }, double(4)))
  cat(sprintf("%-8s %-7s %12.2f %12.3g %12.3g %12.3g\n", frailty, "true",
              out[1, 1], out[1, 2], out[1, 3], out[1, 4]))
  a <- abs(out[-1, , drop = FALSE])
  cat(sprintf("%-8s %-7s %12s %12.3g %12.3g %12s\n", frailty, "20 near",
              "", max(a[, 2]), max(a[, 3]),
              sprintf("%.3g..%.3g", min(a[, 4]), max(a[, 4]))))
}
cat("\n(differences: max |.| over the 20 states near the truth; for logpost_",
    "its range)\n")
