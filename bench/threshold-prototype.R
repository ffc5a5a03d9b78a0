# A prototype in R of a cure model whose latent distribution reaches 1
# continuously at the cure threshold T for every covariate path (sourced by
# bench/threshold-continuous.R and bench/threshold-sim.R). The baseline
# hazard gets a fixed offset, log h0(t) = B(t) phi - kappa log(1 - t / T):
# for kappa >= 1 its integral diverges at T, so that F(t) -> 1 as t -> T
# whatever the latent covariates; kappa = 0 is the package's model, where F
# jumps to 1 at T. On the package's bins the offset is taken at each bin's
# midpoint and, for an event's hazard, at min(stop, T - width / 2), so that
# an event at T keeps a finite density. A model is fitted by its posterior
# mode given the smoothing parameter.
source("tests/testthat/helper-reference-posterior.R")

# The fit's layout, as cure_mcmc() builds it, with the rows' stop times in
# the layout's order.
proto_layout <- function(fit) {
  fr <- curesampler:::frame_read(fit$formulas$latent, fit$formulas$cure,
                                 fit$data, fit$id)
  rows <- curesampler:::check_rows(fr)
  built <- curesampler:::layout_build(fr, rows, fit$settings$nbins,
                                      fit$design$ndx, fit$design$order,
                                      fit$design$boundary,
                                      fit$design$threshold)
  c(built$layout, list(stop = fr$stop[built$info$order],
                       sd_cov = fit$layout$sd_cov,
                       sd_frailty = fit$layout$sd_frailty,
                       threshold = fit$design$threshold))
}

# The model's pieces at a state, vectorised over rows, records and
# subjects: the log-posterior less the smoothing parameters' priors, and
# what the cure fraction and the survival near T need.
proto_eval <- function(L, s, kappa, frailty) {
  n <- L$number_of_record_cox
  thr <- L$threshold
  nb <- L$nbins - as.integer(L$cured_bin > 0)
  mids <- (seq_len(nb) - 0.5) * L$width
  o_mid <- -kappa * log1p(-mids / thr)
  o_row <- -kappa * log1p(-pmin(L$stop, thr - L$width / 2) / thr)
  cum <- c(0, cumsum(exp(drop(L$sbm_bd[seq_len(nb), , drop = FALSE] %*%
                                s$phi_bd) + o_mid) * L$width))
  ew <- if (ncol(L$w) == 0L) rep(0, n) else drop(L$w %*% s$lambda)
  rec <- cumsum(L$begin == 0)
  prev <- c(0L, L$upto[-n])
  prev[L$begin == 0] <- 0L
  up <- pmin(L$upto, nb)
  dh <- (cum[up + 1L] - cum[pmin(prev, nb) + 1L]) * exp(ew)
  h_rec <- drop(rowsum(dh, rec, reorder = FALSE))
  last_of_rec <- !duplicated(rec, fromLast = TRUE)
  cured <- L$cured_bin > 0 & L$upto[last_of_rec] >= L$cured_bin
  f_rec <- ifelse(cured, 1, -expm1(-h_rec))
  theta <- exp(drop(L$x %*% s$beta))
  subj_row <- rep(seq_len(L$number_of_subject),
                  L$number_of_measurement_psubject)
  subj_rec <- subj_row[!duplicated(rec)]
  ssum <- drop(rowsum(theta * f_rec, subj_rec, reorder = FALSE))
  last <- cumsum(L$number_of_measurement_psubject)
  e <- L$event[last]
  log_f <- drop(L$sb_bd[last, , drop = FALSE] %*% s$phi_bd) + o_row[last] +
    ew[last] - h_rec[rec[last]]
  lap <- proto_laplace(s, frailty)
  ll <- (1 - e) * lap$log_l(ssum) +
    e * (log(theta[rec[last]]) + log_f + lap$log_d1(ssum))
  r <- L$rank_penalty
  pen <- -0.5 * s$pen_bd * sum(s$phi_bd * (matrix(L$penalty_bd, r) %*%
                                             s$phi_bd))
  prior <- -sum(c(s$beta, s$lambda)^2) / (2 * L$sd_cov^2) -
    (if (frailty) (s$frailty1^2 + s$frailty2^2) / (2 * L$sd_frailty^2) else 0)
  list(lp = sum(ll) + pen + prior, loglik = sum(ll), theta = theta,
       rec = rec, subj_rec = subj_rec, f_rec = f_rec, cum = cum, ew = ew,
       lap = lap)
}

# log L(s) and log(-L'(s)) of the frailty (or of exp(-s) without one).
proto_laplace <- function(s, frailty) {
  if (!frailty) {
    return(list(log_l = function(x) -x, log_d1 = function(x) -x))
  }
  r1 <- exp(s$frailty1)
  r2 <- min(max(stats::plogis(s$frailty2), curesampler:::repf2_bounds[1L]),
            curesampler:::repf2_bounds[2L])
  log_l <- function(x) -r2 / (r1 * (1 - r2)) * expm1((1 - r2) * log1p(r1 * x / r2))
  list(log_l = log_l,
       log_d1 = function(x) log_l(x) - r2 * log1p(r1 * x / r2))
}

# The sample cure fraction and the mean survival at times within [0, T),
# on each subject's last theta record's clock given its earlier records
# (the figures summary() reports), at a state.
proto_cure <- function(L, s, kappa, frailty, times) {
  ev <- proto_eval(L, s, kappa, frailty)
  nsub <- L$number_of_subject
  last_rec <- !duplicated(ev$subj_rec, fromLast = TRUE)
  earlier <- drop(rowsum(ifelse(last_rec, 0, ev$theta * ev$f_rec),
                         ev$subj_rec, reorder = FALSE))
  th <- ev$theta[last_rec]
  l0 <- ev$lap$log_l(earlier)
  cure <- mean(exp(ev$lap$log_l(earlier + th) - l0))
  # H of the last record at time t, the last row's covariates carried on
  rows <- which(ev$rec %in% which(last_rec))
  start <- c(0, L$stop[-length(L$stop)])
  start[L$begin == 0] <- 0
  nb <- length(ev$cum) - 1L
  h_at <- function(t) {
    hi <- ifelse(!duplicated(ev$rec, fromLast = TRUE), Inf, L$stop)
    u <- pmin(pmax(t, start), hi)[rows]
    lo <- start[rows]
    cum_at <- function(x) {
      i <- pmin(floor(x / L$width), nb - 1L)
      ev$cum[i + 1L] + (ev$cum[i + 2L] - ev$cum[i + 1L]) * (x / L$width - i)
    }
    drop(rowsum((cum_at(u) - cum_at(lo)) * exp(ev$ew[rows]),
                ev$rec[rows], reorder = FALSE))
  }
  surv <- vapply(times, function(t) {
    mean(exp(ev$lap$log_l(earlier + th * -expm1(-h_at(t))) - l0))
  }, double(1))
  list(cure = cure, surv = surv, loglik = ev$loglik)
}

# The state as a vector and back.
proto_pack <- function(s, frailty) {
  c(s$phi_bd, s$beta, s$lambda, if (frailty) c(s$frailty1, s$frailty2))
}
proto_unpack <- function(v, s, frailty) {
  np <- length(s$phi_bd)
  nb <- length(s$beta)
  nl <- length(s$lambda)
  s$phi_bd <- v[seq_len(np)]
  s$beta <- v[np + seq_len(nb)]
  s$lambda <- v[np + nb + seq_len(nl)]
  if (frailty) {
    s$frailty1 <- v[np + nb + nl + 1L]
    s$frailty2 <- v[np + nb + nl + 2L]
  }
  s
}

proto_mode <- function(L, s, kappa, frailty) {
  f <- function(v) {
    lp <- proto_eval(L, proto_unpack(v, s, frailty), kappa, frailty)$lp
    if (is.finite(lp)) -lp else 1e300
  }
  opt <- stats::optim(proto_pack(s, frailty), f, method = "BFGS",
                      control = list(maxit = 2000, reltol = 1e-12))
  list(state = proto_unpack(opt$par, s, frailty), lp = -opt$value,
       convergence = opt$convergence)
}


# The package fit's posterior mean, with pen_bd at its median.
proto_start <- function(fit) {
  all <- do.call(rbind, fit$draws)
  frailty <- curesampler:::fit_has_frailty(fit)
  m <- colMeans(all)
  list(phi_bd = unname(m[fit$names$phi]),
       pen_bd = stats::median(all[, "pen_bd"]),
       beta = unname(m[fit$names$beta]), lambda = unname(m[fit$names$lambda]),
       frailty1 = if (frailty) m[["frailty1"]] else 0,
       frailty2 = if (frailty) m[["frailty2"]] else 0)
}
