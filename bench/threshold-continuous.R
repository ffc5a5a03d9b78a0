# The prototype of bench/threshold-prototype.R (F reaching 1 continuously
# at T) against the package's model on real and bundled data: each model
# fitted by its posterior mode given the smoothing parameter (pen_bd at the
# package fit's posterior median), from the package fit's posterior mean,
# with the frailty when the package fit has one. Prints, for each case and
# kappa, the sample cure fraction, the model's mean survival at 0.99 T and
# just before T, the latent coefficients and the log-likelihood at the
# mode, beside the posterior mean cure fraction and Kaplan-Meier.
#   Rscript bench/threshold-continuous.R [case ...]
suppressPackageStartupMessages({
  library(curesampler)
  library(survival)
})
source("bench/fit-cases.R")
source("bench/threshold-prototype.R")

proto_case <- function(name, fit) {
  L <- proto_layout(fit)
  frailty <- curesampler:::fit_has_frailty(fit)
  s <- proto_start(fit)
  # the vectorised log-posterior is the reference one
  ref <- ref_log_posterior(L, c(s, list(delta_bd = 1)), frailty = frailty)
  got <- proto_eval(L, s, 0, frailty)$lp
  stopifnot(abs(got - ref) < 1e-8 * abs(ref))
  thr <- L$threshold
  km <- summary(survfit(Surv(fit$subject_time, fit$subject_events) ~ 1),
                times = c(0.99 * thr, thr), extend = TRUE)$surv
  post <- curesampler:::summary_cure(fit, 0.95)
  cat(sprintf(paste0("%s: T = %s; posterior mean cure fraction %.3f; ",
                     "Kaplan-Meier at 0.99 T %.3f, at T %.3f\n"), name,
              format(thr, digits = 5), post$fraction[["estimate"]], km[1L],
              km[2L]))
  for (kappa in c(0, 1, 2)) {
    t0 <- proc.time()[["elapsed"]]
    md <- proto_mode(L, s, kappa, frailty)
    cu <- proto_cure(L, md$state, kappa, frailty,
                     c(0.99 * thr, thr * (1 - 1e-9)))
    cat(sprintf(paste0("  kappa %d: cure fraction %.3f; survival at 0.99 T ",
                       "%.3f, just before T %.3f; lambda %s; log-lik %.2f ",
                       "(%s, %.0f s)\n"),
                kappa, cu$cure, cu$surv[1L], cu$surv[2L],
                paste(sprintf("%.3f", md$state$lambda), collapse = " "),
                cu$loglik, if (md$convergence == 0) "converged" else
                  "not converged", proc.time()[["elapsed"]] - t0))
  }
}

args <- commandArgs(TRUE)
todo <- if (length(args) > 0L) args else c("pbcseq", "colon", "colon_rec",
                                           "curesim")
for (nm in todo) {
  set.seed(1)
  fit <- suppressWarnings(cases[[nm]](verbose = FALSE))
  proto_case(nm, fit)
}
