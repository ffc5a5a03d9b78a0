# Benchmark data: n subjects with about three Cox records each (one or two
# theta records of one to three records), 100 bins, 13 cubic B-splines
# (ndx = 10 over [0, 1], four of them non-zero at any point, as in a fit),
# two covariates of each kind. The values are random but valid.
bench_data <- function(n, nbins = 100L, nsplines = 13L, seed = 1) {
  set.seed(seed)
  curesampler:::sim_layout(n, max_theta = 2, max_cox = 3, nbins = nbins,
                           nsplines_bd = nsplines, rank_penalty = nsplines,
                           nan_begin = FALSE, basis = "bspline",
                           penalty = "difference", width = 1 / nbins,
                           sd_cov = 10, sd_frailty = 2)
}

bench_state <- function(d) {
  list(phi_bd = rep(0.1, d$nsplines_bd), pen_bd = 1, frailty1 = -1,
       frailty2 = 0, beta = c(0.2, -0.1), lambda = c(0.3, 0.1))
}

# Median seconds of one log-posterior evaluation through the .Call shim,
# each timing a batch long enough for the clock's resolution.
time_logpost <- function(d, reps = 15L) {
  args <- c(list(curesampler:::C_logpost_call),
            curesampler:::logpost_args(d, bench_state(d)))
  batch <- 1L
  repeat {
    t <- system.time(for (k in seq_len(batch)) do.call(.Call, args))[["elapsed"]]
    if (t >= 0.1) break
    batch <- batch * 2L
  }
  t <- vapply(seq_len(reps), function(r) {
    system.time(for (k in seq_len(batch)) do.call(.Call, args))[["elapsed"]] / batch
  }, double(1))
  median(t)
}

# A data frame in counting-process form for the front end: n subjects of two
# to four rows each (three on average) over one follow-up each, age per
# subject, stage per subject, treat switching from 0 to 1 at a row boundary
# for about half of them, an event at the last row of about 60% of them.
# Vectorised, so that 10^6 subjects take seconds.
bench_frame <- function(n, seed = 1) {
  set.seed(seed)
  nrow_i <- sample(2:4, n, replace = TRUE)
  id <- rep.int(seq_len(n), nrow_i)
  last <- cumsum(nrow_i)
  j <- seq_along(id) - rep.int(last - nrow_i, nrow_i)
  len <- rep.int(stats::runif(n, 1, 10), nrow_i)
  m <- rep.int(nrow_i, nrow_i)
  switch_at <- rep.int(ifelse(stats::runif(n) < 0.5,
                              sample.int(4L, n, replace = TRUE), 99L), nrow_i)
  ev <- integer(length(id))
  ev[last] <- as.integer(stats::runif(n) < 0.6)
  data.frame(id = id, start = len * (j - 1) / m, stop = len * j / m,
             event = ev, age = rep.int(stats::rnorm(n), nrow_i),
             stage = rep.int(as.integer(stats::runif(n) < 0.4), nrow_i),
             treat = as.integer(j > switch_at))
}

# A data frame of n subjects, one row each, from the promotion-time cure
# model with a true plateau: theta = exp(0.3 + 0.5 age + 0.6 stage) latent
# causes each (none: cured, with probability exp(-theta)), each of an
# exponential latent time of rate 0.6 exp(0.4 age - 0.7 treat), the first of
# them the event; censoring at the smaller of a uniform (5, 15) time and an
# exponential time of rate 0.02, so that follow-up goes on well beyond the
# latent times. Vectorised, so that 10^6 subjects take a second.
bench_cure_frame <- function(n, seed = 1) {
  set.seed(seed)
  age <- stats::rnorm(n)
  stage <- as.integer(stats::runif(n) < 0.4)
  treat <- as.integer(stats::runif(n) < 0.5)
  theta <- exp(0.3 + 0.5 * age + 0.6 * stage)
  causes <- stats::rpois(n, theta)
  rate <- 0.6 * exp(0.4 * age - 0.7 * treat)
  # the first of k exponential times of one rate is exponential of k times it
  latent <- ifelse(causes > 0, stats::rexp(n) / (rate * pmax(causes, 1L)), Inf)
  censor <- pmin(stats::runif(n, 5, 15), stats::rexp(n, 0.02))
  data.frame(time = pmin(latent, censor),
             status = as.integer(latent <= censor),
             age = age, stage = stage, treat = treat)
}

# The layout of a data frame of bench_frame(): 5000 bins, ndx = 10, a
# second-order penalty; and the adaptive driver's first state and settings
# on it (no window, every sweep kept).
bench_layout <- function(d) {
  fr <- curesampler:::frame_read(survival::Surv(start, stop, event) ~ age + treat,
                                 ~ age + stage, d, d$id, stats::na.omit)
  rows <- curesampler:::check_rows(fr)
  built <- curesampler:::layout_build(fr, rows, 5000, 10, 2, NULL)
  layout <- curesampler:::layout_validate(built$layout)
  ll <- curesampler:::layout_list(layout, 10, 3)
  list(layout = layout, info = built$info, ll = ll)
}

bench_adaptive_setup <- function(b) {
  nse <- b$layout$nsplines_bd
  start <- curesampler:::fit_init(NULL, b$layout, nse, b$info)
  proposal <- curesampler:::proposal_default(b$layout, nse, b$info$n_events)
  ridges <- curesampler:::adaptive_ridges(nse, c("(Intercept)", "age", "stage"),
                                          c("age", "treat"))
  list(state = curesampler:::adaptive_state(start, proposal, nse, 1L,
                                            ncol(ridges)),
       settings = list(window = 0L, thin = 1L, keep_after = 0L,
                       n_splines_estimate = nse, nu_bd = 1, adelta_bd = 1,
                       bdelta_bd = 1, joint = TRUE, ridges = ridges))
}

# A field of /proc/self/status (VmRSS, VmHWM, ...) in MB.
proc_status_mb <- function(field) {
  status <- readLines("/proc/self/status")
  as.numeric(gsub("[^0-9]", "", grep(paste0("^", field, ":"), status,
                                     value = TRUE))) / 1024
}
