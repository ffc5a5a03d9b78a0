# Time per sweep of the chain driver, and its ratio to one log-posterior
# evaluation on the same data (the driver makes six a sweep).
#   R_LIBS=<library> Rscript bench/sampler.R      (from the package root)
suppressPackageStartupMessages(library(curesampler))
source(file.path("bench", "bench-data.R"))
sweeps <- 200L
run <- function(d, reference) {
  s <- bench_state(d)
  np <- d$nsplines_bd
  init <- c(s[c("phi_bd", "pen_bd")], list(delta_bd = 1),
            s[c("frailty1", "frailty2", "beta", "lambda")])
  proposal <- list(sigma_phi_bd = diag(np), sigma_beta = diag(2),
                   sigma_lambda = diag(2), sd_phi_bd = 0.01, sd_beta = 0.05,
                   sd_lambda = 0.05, sd_frailty1 = 0.3, sd_frailty2 = 0.3)
  settings <- list(iteration = sweeps, updatesd = sweeps / 2,
                   n_splines_estimate = np, nu_bd = 2, adelta_bd = 1,
                   bdelta_bd = 1, sd_cov = d$sd_cov, sd_frailty = d$sd_frailty)
  system.time(curesampler:::run_promtimectd(d, init, proposal, settings,
                                            seed = 1,
                                            reference = reference))[["elapsed"]]
}
cat(sprintf("%10s %10s %14s %14s %10s %12s\n", "subjects", "cox recs",
            "ms / eval", "ms / sweep", "ratio", "ref. ratio"))
for (n in c(1000L, 10000L)) {
  d <- bench_data(n)
  t_eval <- time_logpost(d)
  t_sweep <- median(replicate(3, run(d, FALSE))) / sweeps
  t_ref <- median(replicate(3, run(d, TRUE))) / sweeps
  cat(sprintf("%10d %10d %14.4f %14.4f %10.2f %12.2f\n", n,
              d$number_of_record_cox, t_eval * 1e3, t_sweep * 1e3,
              t_sweep / t_eval, t_ref / t_eval))
}
