# A plain R formulation of the cure model's log-posterior, written from the
# model (subjects, theta records, Cox records, bins) rather than from the
# compiled record walk: the records are split into subjects and theta
# records first, then each subject's contribution is formed on its own, in
# log space wherever a difference of nearly equal numbers would lose digits
# (1 - exp(-H) as -expm1(-H), the Laplace transform through expm1 and
# log1p, the latent density as log h - H) and with no floor. Slow, and
# meant to be. frailty = FALSE gives the limit of a vanishing frailty
# variance, L(s) = exp(-s). A theta record whose last record reaches
# data$cured_bin, when given and positive, has F = 1: it ends beyond the
# cure threshold.
ref_log_posterior <- function(data, state, frailty = TRUE) {
  cured_bin <- if (is.null(data$cured_bin)) 0 else data$cured_bin
  phi <- state$phi_bd
  r1 <- exp(state$frailty1)
  r2 <- exp(state$frailty2) / (1 + exp(state$frailty2))
  r2 <- min(max(r2, curesampler:::repf2_bounds[1]), curesampler:::repf2_bounds[2])
  sbm <- matrix(data$sbm_bd, data$nbins)
  sb <- matrix(data$sb_bd, data$number_of_record_cox)
  # Cumulative baseline hazard at the end of each bin (one rectangle a bin).
  cum <- cumsum(exp(drop(sbm %*% phi)) * data$width)
  eta_w <- if (is.null(data$w) || ncol(data$w) == 0) {
    rep(0, data$number_of_record_cox)
  } else {
    drop(data$w %*% state$lambda)
  }
  eta_x <- if (is.null(data$x) || ncol(data$x) == 0) {
    rep(0, data$number_of_record_theta)
  } else {
    drop(data$x %*% state$beta)
  }
  subject <- rep(seq_len(data$number_of_subject),
                 data$number_of_measurement_psubject)
  starts <- data$begin == 0
  starts[1] <- TRUE
  starts[is.na(starts)] <- FALSE
  theta_rec <- cumsum(starts)
  loglik <- 0
  for (i in seq_len(data$number_of_subject)) {
    recs <- which(subject == i)
    s <- 0
    for (t in unique(theta_rec[recs])) {
      k <- recs[theta_rec[recs] == t]
      # Record j covers the bins after the previous record's last bin.
      lo <- c(0, cum[data$upto[k]])[seq_along(k)]
      H <- sum((cum[data$upto[k]] - lo) * exp(eta_w[k]))
      last <- k[length(k)]
      cured <- cured_bin > 0 && data$upto[last] >= cured_bin
      s <- s + exp(eta_x[t]) * (if (cured) 1 else -expm1(-H))
      log_f <- sum(sb[last, ] * phi) + eta_w[last] - H
      last_theta <- t
    }
    if (frailty) {
      u <- log1p(r1 * s / r2)
      log_laplace <- -r2 / (r1 * (1 - r2)) * expm1((1 - r2) * u)
      # log(-L'(s)) = log L(s) - r2 log(1 + r1 s / r2)
      log_d1 <- log_laplace - r2 * u
    } else {
      log_laplace <- -s
      log_d1 <- -s
    }
    e <- data$event[max(recs)]
    loglik <- loglik + (1 - e) * log_laplace
    if (e != 0) loglik <- loglik + e * (eta_x[last_theta] + log_f + log_d1)
  }
  r <- data$rank_penalty
  pen <- if (r > 0) {
    p <- phi[seq_len(r)]
    -0.5 * state$pen_bd * sum(p * (matrix(data$penalty_bd, r) %*% p))
  } else {
    0
  }
  prior <- -sum(c(state$beta, state$lambda)^2) / (2 * data$sd_cov^2) -
    (state$frailty1^2 + state$frailty2^2) / (2 * data$sd_frailty^2)
  loglik + pen + prior
}
