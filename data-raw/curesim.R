# Generates data/curesim.rda: 1000 subjects simulated from the promotion-time
# cure model by the package's internal simulator (R/simulate.R), with the
# true parameters listed in man/curesim.Rd. Run from the package's top
# directory with the package installed:
#   Rscript data-raw/curesim.R
set.seed(20240501)
curesim <- curesampler:::sim_cure_data(
  n = 1000, beta = c(0.3, 0.5, 0.6), lambda = c(0.4, -0.7),
  frailty1 = log(0.5), frailty2 = 0, p_two = 0.3, follow_up = 10)
save(curesim, file = "data/curesim.rda", compress = "xz")
