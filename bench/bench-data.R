# Benchmark data: n subjects with about three Cox records each (one to
# five, in one or two theta records), 100 bins, 13 cubic B-splines (ndx = 10
# over [0, 1], four of them non-zero at any point, as in a fit), two
# covariates of each kind. The values are random but valid.
bench_data <- function(n, nbins = 100L, nsplines = 13L, seed = 1) {
  set.seed(seed)
  ncox_subject <- sample.int(5L, n, replace = TRUE)
  nc <- sum(ncox_subject)
  first <- cumsum(c(1L, ncox_subject))[seq_len(n)]
  begin <- runif(nc, 0.1, 5)
  begin[first] <- 0
  # A second theta record in some subjects of three records or more.
  split <- first[ncox_subject >= 3 & runif(n) < 0.3] + 2L
  begin[split] <- 0
  upto <- integer(nc)
  for (i in seq_len(n)) {
    k <- first[i] + seq_len(ncox_subject[i]) - 1L
    upto[k] <- sort(sample.int(nbins, length(k), replace = TRUE))
  }
  nt <- n + length(split)
  width <- 1 / nbins
  basis <- function(t) {
    ndx <- nsplines - 3L
    .Fortran(curesampler:::C_cubicbsplines, as.double(t), length(t), 0, 1,
             ndx, b = matrix(0, length(t), nsplines))$b
  }
  d <- diff(diag(nsplines), differences = 2)
  list(number_of_subject = n, number_of_record_theta = nt,
       number_of_record_cox = nc,
       number_of_measurement_psubject = as.integer(ncox_subject),
       event = as.double(rbinom(nc, 1, 0.5)), begin = begin,
       nsplines_bd = nsplines, rank_penalty = nsplines,
       sb_bd = basis(upto * width),
       sbm_bd = basis((seq_len(nbins) - 0.5) * width),
       nbins = nbins, width = width, upto = upto,
       penalty_bd = crossprod(d),
       x = matrix(rnorm(nt * 2, sd = 0.5), nt, 2),
       w = matrix(rnorm(nc * 2, sd = 0.5), nc, 2),
       sd_cov = 10, sd_frailty = 2)
}

bench_state <- function(d) {
  list(phi_bd = rep(0.1, d$nsplines_bd), pen_bd = 1, frailty1 = -1,
       frailty2 = 0, beta = c(0.2, -0.1), lambda = c(0.3, 0.1))
}

# The 26 arguments of the .Call shim, coerced once.
bench_logpost_args <- function(d, s) {
  list(as.integer(d$number_of_subject), as.integer(d$number_of_record_theta),
       as.integer(d$number_of_record_cox),
       as.integer(d$number_of_measurement_psubject), as.double(d$event),
       as.double(d$begin), as.integer(d$nsplines_bd),
       as.integer(d$rank_penalty), as.double(s$phi_bd), as.double(d$sb_bd),
       as.double(d$sbm_bd), as.integer(d$nbins), as.double(d$width),
       as.integer(d$upto), as.double(d$penalty_bd), as.double(s$pen_bd),
       as.double(s$frailty1), as.double(s$frailty2), as.double(d$x),
       as.double(s$beta), ncol(d$x), as.double(d$w), as.double(s$lambda),
       ncol(d$w), as.double(d$sd_cov), as.double(d$sd_frailty))
}

# Median seconds of one log-posterior evaluation through the .Call shim,
# each timing a batch long enough for the clock's resolution.
time_logpost <- function(d, reps = 15L) {
  args <- c(list(curesampler:::C_logpost_call),
            bench_logpost_args(d, bench_state(d)))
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
