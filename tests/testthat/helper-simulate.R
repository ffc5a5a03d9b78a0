# Test fixtures: the draws' evaluator at one state, a random layout with a
# cure threshold and a random parameter state for a layout (random layouts
# come from the package's sim_layout()), a small hand-made layout, a table
# of broken layouts, and survival data simulated from the model.

# The model's log-posterior and per-subject terms through the layout list,
# as the fit evaluates its draws.
ll_eval <- function(d, s, frailty = TRUE) {
  ll <- curesampler:::layout_list(d, d$sd_cov, d$sd_frailty, frailty)
  row <- curesampler:::chain_row(c(s, delta_bd = 1), frailty)
  curesampler:::log_posterior_draws(ll, matrix(row, 1L), per_subject = TRUE)
}

# A random layout whose bins from `from` on lie beyond the threshold; the
# subjects whose last theta record reaches them are censored there.
cured_layout <- function(n, from = 20L) {
  d <- curesampler:::sim_layout(n = n, max_theta = 3, max_cox = 3)
  d$cured_bin <- from
  last <- cumsum(d$number_of_measurement_psubject)
  d$event[last][d$upto[last] >= from] <- 0
  d
}

# A random parameter state of the right sizes for `layout`.
sim_state <- function(layout) {
  list(phi_bd = rnorm(layout$nsplines_bd, sd = 0.5),
       pen_bd = rgamma(1, 2),
       frailty1 = rnorm(1, -0.5, 0.5),
       frailty2 = rnorm(1, 0, 0.5),
       beta = rnorm(ncol(layout$x), sd = 0.5),
       lambda = rnorm(ncol(layout$w), sd = 0.5))
}

# Three subjects, eight Cox records, four theta records:
#   subject 1: records 1-2 (one theta record), record 3 (another)
#   subject 2: records 4-5;  subject 3: records 6-8.
fixture_layout <- function() {
  list(number_of_subject = 3L,
       number_of_record_theta = 4L,
       number_of_record_cox = 8L,
       number_of_measurement_psubject = c(3L, 2L, 3L),
       event = c(0, 0, 1, 0, 0, 0, 0, 1),
       begin = c(0, 0.5, 0, 0, 1, 0, 2, 3),
       nsplines_bd = 2L,
       rank_penalty = 2L,
       sb_bd = matrix(c(0.1, 0.2, 0.3, 0.1, 0.5, 0.2, 0.4, 0.6,
                        0.3, 0.1, 0.0, 0.2, 0.4, 0.1, 0.3, 0.2), 8, 2),
       sbm_bd = matrix(c(seq(0, 0.9, by = 0.1), rep(0.25, 10)), 10, 2),
       nbins = 10L,
       width = 0.2,
       upto = c(3L, 5L, 2L, 4L, 9L, 1L, 6L, 10L),
       penalty_bd = matrix(c(1, -1, -1, 1), 2, 2),
       x = matrix(c(0.2, -0.4, 0.1, 0.3), 4, 1),
       w = matrix(c(0.5, 0.1, -0.2, 0.3, 0.0, -0.6, 0.2, 0.4,
                    1, 0, 1, 0, 1, 1, 0, 0), 8, 2),
       sd_cov = 1.5,
       sd_frailty = 2)
}

fixture_state <- function() {
  list(phi_bd = c(-0.3, 0.4), pen_bd = 1.5, frailty1 = -0.7,
       frailty2 = 0.3, beta = 0.6, lambda = c(-0.2, 0.5))
}

# Layouts that each break one invariant of the record walk, built from
# fixture_layout() with the arrays resized so that their lengths still fit:
# only the invariant is wrong. `c_msg` is what the compiled check says,
# `r_msg` what the R check says.
broken_layouts <- function() {
  d <- fixture_layout()
  set <- function(...) modifyList(d, list(...))
  list(
    "nbins = 0" = list(
      layout = set(nbins = 0L, sbm_bd = matrix(0, 0, 2)),
      c_msg = "nbins = 0 must be at least 1", r_msg = "nbins' must be at least 1"),
    "upto = 0" = list(
      layout = set(upto = replace(d$upto, 4, 0L)),
      c_msg = "upto\\(4\\) = 0 is outside", r_msg = "upto' must hold"),
    "upto > nbins" = list(
      layout = set(upto = replace(d$upto, 8, 11L)),
      c_msg = "upto\\(8\\) = 11 is outside", r_msg = "upto' must hold"),
    "a subject without records" = list(
      layout = set(number_of_measurement_psubject = c(5L, 0L, 3L)),
      c_msg = "number_of_measurement_psubject\\(2\\) = 0",
      r_msg = "at least 1"),
    "counts add up to more" = list(
      layout = set(number_of_measurement_psubject = c(3L, 2L, 4L)),
      c_msg = "adds up to more than .*number_of_record_cox = 8",
      r_msg = "must add up to"),
    "counts add up to less" = list(
      layout = set(number_of_measurement_psubject = c(3L, 2L, 2L)),
      c_msg = "adds up to 7, not number_of_record_cox = 8",
      r_msg = "must add up to"),
    "a theta record runs into the next subject" = list(
      layout = set(begin = replace(d$begin, 4, 1), number_of_record_theta = 3L,
                   x = d$x[1:3, , drop = FALSE]),
      c_msg = "begin\\(4\\) of the first Cox record of subject 2 is not 0",
      r_msg = "must be 0 at the first Cox record"),
    "subject boundary inside a theta record" = list(
      layout = set(number_of_measurement_psubject = c(4L, 1L, 3L)),
      c_msg = "begin\\(5\\) of the first Cox record of subject 2",
      r_msg = "must be 0 at the first Cox record"),
    "NaN begin at a subject's first record" = list(
      layout = set(begin = replace(d$begin, 6, NaN), number_of_record_theta = 3L,
                   x = d$x[1:3, , drop = FALSE]),
      c_msg = "begin\\(6\\) of the first Cox record of subject 3",
      r_msg = "must be 0 at the first Cox record"),
    "too many theta records declared" = list(
      layout = set(number_of_record_theta = 5L, x = matrix(0.1, 5, 1)),
      c_msg = "begin defines 4 theta records, not number_of_record_theta = 5",
      r_msg = "defines 4 theta records"),
    "too few theta records declared" = list(
      layout = set(number_of_record_theta = 3L, x = d$x[1:3, , drop = FALSE]),
      c_msg = "begin defines 4 theta records, not number_of_record_theta = 3",
      r_msg = "defines 4 theta records"),
    "rank_penalty > nsplines_bd" = list(
      layout = set(rank_penalty = 3L, penalty_bd = diag(3)),
      c_msg = "rank_penalty = 3 exceeds nsplines_bd = 2",
      r_msg = "rank_penalty' must be at most")
  )
}

# Survival data simulated from the promotion-time model itself: subject i
# has a frailty U_i (inverse Gaussian, mean 1, variance frailty_var: the
# family's member with repf2 = 0.5, i.e. frailty2 = 0, and frailty1 =
# log(frailty_var)), and U_i theta_i latent causes on average (Poisson),
# theta_i = exp(x_i beta), so it is cured with probability
# E exp(-U_i theta_i). Each cause has the latent hazard
# exp(phi1 + phi2 t) exp(w(t) lambda), piecewise constant on the bins, and
# the event time is the first of them. w = (w1, w2(t)): w1 fixed, w2 a
# switch from 0 to 1 at a random bin boundary, which makes a second Cox
# record. One theta record per subject; x = (1, x1). Censoring uniform on
# (cens_from, 1.2 tau), and at tau. The log baseline hazard is linear in t,
# so the "basis" is (1, t) at the bin midpoints; sb_bd takes the row of the
# bin in which the record ends. The bins are fine, because the likelihood
# takes an event at the end of its bin.
sim_cure_data <- function(n = 300, beta = c(0, 0.6), lambda = c(0.7, -0.5),
                          phi = c(0.3, 0), frailty_var = 1, nbins = 1000,
                          tau = 5, cens_from = 3) {
  width <- tau / nbins
  mid <- (seq_len(nbins) - 0.5) * width
  sbm <- cbind(1, mid)
  h0 <- exp(drop(sbm %*% phi))
  x <- cbind(1, rnorm(n))
  w1 <- rbinom(n, 1, 0.5)
  switch_bin <- sample.int(nbins - 1, n, replace = TRUE)
  cens <- pmin(runif(n, cens_from, tau * 1.2), tau)
  u <- if (frailty_var > 0) rinvgauss_1(n, frailty_var) else rep(1, n)
  rec <- vector("list", n)
  for (i in seq_len(n)) {
    ncause <- rpois(1, u[i] * exp(sum(x[i, ] * beta)))
    w2 <- as.double(seq_len(nbins) > switch_bin[i])
    hb <- h0 * exp(w1[i] * lambda[1] + w2 * lambda[2])
    # The first of `ncause` causes: its cumulative hazard is ncause times
    # that of one cause.
    t_event <- Inf
    if (ncause > 0) {
      e <- rexp(1) / ncause
      cum <- cumsum(hb * width)
      b <- which(cum >= e)[1]
      if (!is.na(b)) {
        before <- if (b > 1) cum[b - 1] else 0
        t_event <- (b - 1) * width + (e - before) / hb[b]
      }
    }
    obs <- min(t_event, cens[i])
    ev <- as.double(t_event <= cens[i])
    last <- min(nbins, max(1L, ceiling(obs / width)))
    if (last <= switch_bin[i]) {
      rec[[i]] <- data.frame(id = i, begin = 0, upto = last, event = ev,
                             w1 = w1[i], w2 = 0)
    } else {
      rec[[i]] <- data.frame(id = i, begin = c(0, switch_bin[i] * width),
                             upto = c(switch_bin[i], last), event = c(0, ev),
                             w1 = w1[i], w2 = c(0, 1))
    }
  }
  r <- do.call(rbind, rec)
  list(number_of_subject = n,
       number_of_record_theta = n,
       number_of_record_cox = nrow(r),
       number_of_measurement_psubject = as.integer(tabulate(r$id, n)),
       event = r$event,
       begin = r$begin,
       nsplines_bd = 2L,
       rank_penalty = 0L,
       sb_bd = sbm[r$upto, , drop = FALSE],
       sbm_bd = sbm,
       nbins = as.integer(nbins),
       width = width,
       upto = as.integer(r$upto),
       penalty_bd = matrix(0, 0, 0),
       x = x,
       w = cbind(r$w1, r$w2),
       sd_cov = 10,
       sd_frailty = 2)
}

# Inverse Gaussian variates of mean 1 and variance v (Michael, Schucany and
# Haas).
rinvgauss_1 <- function(n, v) {
  shape <- 1 / v
  y <- rnorm(n)^2
  x <- 1 + y / (2 * shape) - sqrt(4 * shape * y + y^2) / (2 * shape)
  ifelse(runif(n) <= 1 / (1 + x), x, 1 / x)
}
