# Simulates data from the promotion-time cure model in counting-process
# form (internal; used for the bundled data set and the tests).
#
# Subjects have one or, with probability `p_two`, two theta records (two
# follow-up episodes, the clock restarting at 0 for the second). Cure
# covariates: intercept, age (standard normal, per subject) and stage (I/II,
# per episode). Latent-time covariates: age and treat, which switches from 0
# to 1 during an episode for about half of the episodes. The baseline hazard
# is h0(t) = 0.5 exp(-0.2 t) + h0_floor. The last episode is censored at
# the smaller of a uniform (2, follow_up) time and an exponential time of
# rate censor_rate.
#
# The subject's survival along its episodes, taken one after the other, is
# L(tau), tau the running sum of theta * F over the episodes so far; an
# event time is found by inverting it at one uniform draw, which needs no
# draw of the frailty itself.
sim_cure_data <- function(n = 500, beta = c(0.3, 0.5, 0.6),
                          lambda = c(0.4, -0.7), frailty1 = log(0.5),
                          frailty2 = 0, p_two = 0.3, follow_up = 10,
                          h0_floor = 0.05, censor_rate = 0.05) {
  h0_cum <- function(u) 2.5 * (1 - exp(-0.2 * u)) + h0_floor * u
  repf1 <- exp(frailty1)
  repf2 <- stats::plogis(frailty2)
  cst <- repf2 / (repf1 * (1 - repf2))
  laplace_inv <- function(v) {
    repf2 / repf1 * ((1 - log(v) / cst)^(1 / (1 - repf2)) - 1)
  }
  rows <- vector("list", n)
  for (i in seq_len(n)) {
    age <- stats::rnorm(1)
    n_ep <- if (stats::runif(1) < p_two) 2L else 1L
    tau_star <- laplace_inv(stats::runif(1))
    tau <- 0
    out <- NULL
    for (e in seq_len(n_ep)) {
      stage <- stats::runif(1) < 0.4
      switch_at <- if (stats::runif(1) < 0.5) stats::runif(1, 0, 6) else Inf
      end <- if (e < n_ep) stats::runif(1, 1, 4) else
        min(stats::runif(1, 2, follow_up), stats::rexp(1, censor_rate))
      theta <- exp(sum(beta * c(1, age, stage)))
      cov <- exp(lambda[1L] * age)
      cum <- function(u) {
        cov * (h0_cum(pmin(u, switch_at)) +
                 exp(lambda[2L]) * pmax(h0_cum(u) - h0_cum(switch_at), 0))
      }
      f_end <- 1 - exp(-cum(end))
      event <- 0
      if (tau + theta * f_end >= tau_star) {
        target <- -log(1 - (tau_star - tau) / theta)
        end <- stats::uniroot(function(u) cum(u) - target, c(0, end),
                              tol = 1e-10)$root
        event <- 1
      }
      tau <- tau + theta * f_end
      cuts <- sort(unique(c(0, if (switch_at < end) switch_at, end)))
      k <- length(cuts) - 1L
      out <- rbind(out, data.frame(
        id = i, start = cuts[-(k + 1L)], stop = cuts[-1L],
        event = c(rep(0, k - 1L), event), age = age,
        stage = if (stage) "II" else "I",
        treat = as.numeric(cuts[-(k + 1L)] >= switch_at)))
      if (event == 1) break
    }
    rows[[i]] <- out
  }
  d <- do.call(rbind, rows)
  d$stage <- factor(d$stage, levels = c("I", "II"))
  rownames(d) <- NULL
  d
}

# A random but valid data layout for tests and benchmarks: n subjects, each
# with 1..max_theta theta records of 1..max_cox Cox records, upto rising
# within a theta record. Nothing here is a realistic model: the point is a
# layout that exercises every path of the record walk. basis = "random"
# gives basis rows of arbitrary values in [-0.5, 0.5]; "bspline" the cubic
# B-spline rows of a fit over [0, nbins width], at each record's last bin
# and at the bins' midpoints. A theta record starts with begin 0 or -0; the
# records continuing it carry a positive time and, with nan_begin, also
# -3.5 or NaN, all of which count as "not 0". penalty = "random" gives a
# random positive semi-definite matrix, "difference" the second-order
# difference penalty.
sim_layout <- function(n = 20, max_theta = 3, max_cox = 4, nbins = 30,
                       nsplines_bd = 5, rank_penalty = nsplines_bd - 1,
                       nbeta = 2, nlambda = 2, nan_begin = TRUE,
                       basis = c("random", "bspline"),
                       penalty = c("random", "difference"),
                       width = 3 / nbins, sd_cov = 2, sd_frailty = 1.5) {
  basis <- match.arg(basis)
  penalty <- match.arg(penalty)
  n_theta <- sample.int(max_theta, n, replace = TRUE)
  nt <- sum(n_theta)
  n_cox <- sample.int(max_cox, nt, replace = TRUE)
  nc <- sum(n_cox)
  subject_of_theta <- rep(seq_len(n), n_theta)
  counts <- as.integer(tabulate(rep(subject_of_theta, n_cox), nbins = n))
  begin <- double(nc)
  upto <- integer(nc)
  k <- 0L
  for (t in seq_len(nt)) {
    m <- n_cox[t]
    cont <- stats::runif(m - 1, 0.1, 5)
    if (nan_begin) {
      odd <- stats::runif(m - 1) < 0.3
      cont[odd] <- sample(c(-3.5, NaN), sum(odd), replace = TRUE)
    }
    begin[k + seq_len(m)] <- c(sample(c(0, -0), 1), cont)
    upto[k + seq_len(m)] <- sort(sample.int(nbins, m, replace = TRUE))
    k <- k + m
  }
  pen <- if (rank_penalty == 0) {
    matrix(0, 0, 0)
  } else if (penalty == "random") {
    a <- matrix(stats::rnorm(rank_penalty^2), rank_penalty)
    crossprod(a)
  } else {
    crossprod(diff(diag(rank_penalty), differences = 2))
  }
  event <- as.double(stats::rbinom(nc, 1, 0.4))
  if (basis == "random") {
    sb <- matrix(stats::runif(nc * nsplines_bd, -0.5, 0.5), nc, nsplines_bd)
    sbm <- matrix(stats::runif(nbins * nsplines_bd, -0.5, 0.5), nbins,
                  nsplines_bd)
  } else {
    ndx <- nsplines_bd - 3L
    sb <- bspline_basis(upto * width, 0, nbins * width, ndx)
    sbm <- bspline_basis((seq_len(nbins) - 0.5) * width, 0, nbins * width,
                         ndx)
  }
  list(number_of_subject = n,
       number_of_record_theta = nt,
       number_of_record_cox = nc,
       number_of_measurement_psubject = counts,
       event = event,
       begin = begin,
       nsplines_bd = nsplines_bd,
       rank_penalty = rank_penalty,
       sb_bd = sb,
       sbm_bd = sbm,
       nbins = nbins,
       width = width,
       upto = upto,
       penalty_bd = pen,
       x = matrix(stats::rnorm(nt * nbeta, sd = 0.5), nt, nbeta),
       w = matrix(stats::rnorm(nc * nlambda, sd = 0.5), nc, nlambda),
       sd_cov = sd_cov,
       sd_frailty = sd_frailty)
}
