# Generates data/curesim.rda: 1000 subjects simulated from the promotion-time
# cure model by the package's internal simulator (R/24-simulate.R), with the
# true parameters listed in man/curesim.Rd. Follow-up runs long enough (25
# time units, light random censoring) for the latent distribution to come
# close to 1, so that the cure fraction is identified by the data. Run from
# the package's top directory with the package installed:
#   Rscript data-raw/curesim.R
set.seed(20240501)
curesim <- curesampler:::sim_cure_data(
  n = 1000, beta = c(0.3, 0.5, 0.6), lambda = c(0.4, -0.7),
  frailty1 = log(0.5), frailty2 = 0, p_two = 0.3, follow_up = 25,
  h0_floor = 0.2, censor_rate = 0.02)
save(curesim, file = "data/curesim.rda", compress = "xz")
