# Starting proposals and the pilot run that replaces them.

# Diagonal proposal covariances on the scale of the information each block
# gets from the data: about one over the number of events, divided by the
# spread of a covariate. Only the shape matters much, as the scalar scale
# adapts; a good shape makes the adaptation quick.
pilot_start_proposal <- function(layout, nse, n_events) {
  d <- max(n_events, 1)
  spread <- function(m) {
    if (ncol(m) == 0L) return(numeric(0))
    s <- apply(m, 2L, stats::sd)
    s[!is.finite(s) | s <= 0] <- 1
    s
  }
  diag_of <- function(v) {
    if (length(v) == 0L) matrix(0, 0L, 0L) else diag(v, length(v))
  }
  list(
    sigma_phi_bd = diag_of(rep(layout$nsplines_bd / d, nse)),
    sigma_beta = diag_of(4 / (d * spread(layout$x)^2)),
    sigma_lambda = diag_of(1 / (d * spread(layout$w)^2)),
    sd_phi_bd = 0.5, sd_beta = 0.5, sd_lambda = 0.5,
    sd_frailty1 = 0.3, sd_frailty2 = 0.3)
}

# Scales that suit a proposal covariance estimated from the target itself:
# the usual 2.38 / sqrt(dimension) for the vector blocks, 2.38 posterior
# standard deviations for the scalar ones.
pilot_scale <- function(p) if (p > 0L) 2.38 / sqrt(p) else 1

# The proposal from a pilot run: the sample covariance of the second half
# of its draws of each block (the first half is still adapting), made safe
# for the Cholesky factor.
pilot_proposal <- function(run, start, nse) {
  it <- nrow(run$beta)
  half <- seq(floor(it / 2) + 1, it)
  block <- function(draws, fallback) {
    draws <- draws[half, , drop = FALSE]
    if (ncol(draws) == 0L) return(fallback)
    design_safe_covariance(design_covariance(draws), fallback)
  }
  scalar <- function(v, fallback) {
    s <- stats::sd(v[half])
    if (is.finite(s) && s > 0) 2.38 * s else fallback
  }
  list(
    sigma_phi_bd = block(run$phi_bd[, seq_len(nse), drop = FALSE],
                         start$sigma_phi_bd),
    sigma_beta = block(run$beta, start$sigma_beta),
    sigma_lambda = block(run$lambda, start$sigma_lambda),
    sd_phi_bd = pilot_scale(nse),
    sd_beta = pilot_scale(ncol(run$beta)),
    sd_lambda = pilot_scale(ncol(run$lambda)),
    sd_frailty1 = scalar(run$frailty1, start$sd_frailty1),
    sd_frailty2 = scalar(run$frailty2, start$sd_frailty2))
}

# The state at the end of a run, as starting values for the next one.
pilot_last_state <- function(run) {
  it <- nrow(run$beta)
  list(phi_bd = run$phi_bd[it, ], pen_bd = run$pen_bd[it + 1L],
       delta_bd = run$delta_bd[it + 1L], frailty1 = run$frailty1[it],
       frailty2 = run$frailty2[it], beta = run$beta[it, ],
       lambda = run$lambda[it, ])
}
