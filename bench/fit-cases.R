# The data sets the mixing and long-run benchmarks fit, each a function of
# cure_mcmc()'s further arguments (see bench/mixing.R for what each is).
suppressPackageStartupMessages({
  library(curesampler)
  library(survival)
})

cores <- min(4L, parallel::detectCores())

cases <- list(
  curesim = function(...) {
    cure_mcmc(Surv(start, stop, event) ~ age + treat, cure = ~ age + stage,
              data = curesim, id = id, cores = 2, ...)
  },
  sim1000 = function(...) {
    set.seed(42)
    d <- curesampler:::sim_cure_data(1000)
    cure_mcmc(Surv(start, stop, event) ~ age + treat, cure = ~ age + stage,
              data = d, id = id, nbins = 100, sd_frailty = 10,
              cores = cores, ...)
  },
  heart = function(...) {
    cure_mcmc(Surv(start, stop, event) ~ transplant + age + surgery,
              cure = ~ age + year + surgery, data = heart, id = id,
              cores = cores, ...)
  },
  pbcseq = function(...) {
    temp <- subset(pbc, id <= 312, select = c(id:sex, stage))
    pbc2 <- tmerge(temp, temp, id = id, death = event(time, status == 2))
    pbc2 <- tmerge(pbc2, pbcseq, id = id, bili = tdc(day, bili),
                   albumin = tdc(day, albumin), protime = tdc(day, protime))
    cure_mcmc(Surv(tstart, tstop, death) ~ log(bili) + log(albumin) +
                log(protime), cure = ~ age + sex + trt, data = pbc2, id = id,
              cores = cores, ...)
  },
  colon = function(...) {
    cure_mcmc(Surv(time, status) ~ rx, cure = ~ rx,
              data = subset(colon, etype == 2), cores = cores, ...)
  },
  colon_rec = function(...) {
    cure_mcmc(Surv(time, status) ~ rx, cure = ~ rx,
              data = subset(colon, etype == 1), cores = cores, ...)
  },
  colon_age = function(...) {
    d <- subset(colon, etype == 1)
    d$age10 <- (d$age - 60) / 10
    cure_mcmc(Surv(time, status) ~ rx + age10, cure = ~ rx + age10,
              data = d, cores = cores, ...)
  },
  sim10000 = function(...) {
    # the promotion-time model without frailty: Poisson(theta) latent
    # causes, each exponential with rate exp(0.4 age)
    set.seed(43)
    n <- 10000
    age <- stats::rnorm(n)
    stage <- factor(ifelse(stats::runif(n) < 0.4, "II", "I"))
    theta <- exp(0.3 + 0.5 * age + 0.6 * (stage == "II"))
    causes <- stats::rpois(n, theta)
    latent <- ifelse(causes > 0,
                     stats::rexp(n, pmax(causes, 1) * exp(0.4 * age)), Inf)
    cens <- stats::runif(n, 2, 10)
    d <- data.frame(time = pmin(latent, cens),
                    status = as.numeric(latent <= cens), age = age,
                    stage = stage)
    cure_mcmc(Surv(time, status) ~ age, cure = ~ age + stage, data = d,
              cores = cores, ...)
  })

