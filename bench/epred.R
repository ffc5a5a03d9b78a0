# Size and time of posterior_epred()'s default on the colon recurrences
# (929 subjects, one row each) with 1,000 draws, beside the survival at one
# time and at 51 times for every subject.
#   R_LIBS=<library> Rscript bench/epred.R
suppressPackageStartupMessages({
  library(curesampler)
  library(survival)
})
rec <- subset(colon, etype == 1)
rec$years <- rec$time / 365.25
set.seed(1)
fit <- suppressWarnings(cure_mcmc(Surv(years, status) ~ rx + node4,
                                  cure = ~ rx + node4, data = rec, chains = 2,
                                  iter = 1000, burnin = 500, cores = 2,
                                  verbose = FALSE))
one <- function(label, expr) {
  gc()
  t <- system.time(v <- expr)[["elapsed"]]
  cat(sprintf("%-32s %-16s %9.1f MB %7.2f s\n", label,
              paste(dim(v), collapse = " x "),
              as.double(utils::object.size(v)) / 2^20, t))
}
one("posterior_epred(fit)", posterior_epred(fit))
one("posterior_epred(fit, times = 5)", posterior_epred(fit, times = 5))
grid <- seq(0, fit$design$tmax, length.out = 51)
one("posterior_epred(fit, times = 51)", posterior_epred(fit, times = grid))
one("type = \"cure\"", posterior_epred(fit, type = "cure"))
