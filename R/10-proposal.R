# The proposal: the default one, one given by the user, or the one a pilot
# run estimates; and the ridge directions along which the adaptive driver
# moves with steps of their own.

# Diagonal proposal covariances on the scale of the information each block
# gets from the data: about one over the number of events, divided by the
# spread of a covariate. Only the shape matters much, as the scalar scale
# adapts; a good shape makes the adaptation quick.
proposal_default <- function(layout, nse, n_events) {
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

# User proposal: the three covariance matrices are required together;
# scales default to those suited to a covariance of the target.
proposal_user <- function(proposal, start, nse, nbeta, nlambda) {
  mats <- c("sigma_phi_bd", "sigma_beta", "sigma_lambda")
  scales <- paste0("sd_", sampled_parts)
  if (!is.list(proposal) || !all(mats %in% names(proposal)) ||
      !all(names(proposal) %in% c(mats, scales))) {
    stop("'proposal' must be a list with sigma_phi_bd, sigma_beta and ",
         "sigma_lambda, and optionally the scales ",
         paste(scales, collapse = ", "), call. = FALSE)
  }
  dims <- c(nse, nbeta, nlambda)
  out <- start
  for (i in seq_along(mats)) {
    check_covariance(proposal[[mats[i]]], dims[i],
                     paste0("proposal$", mats[i]))
    out[[mats[i]]] <- proposal[[mats[i]]]
  }
  out$sd_phi_bd <- proposal_scale(nse)
  out$sd_beta <- proposal_scale(nbeta)
  out$sd_lambda <- proposal_scale(nlambda)
  for (nm in intersect(scales, names(proposal))) {
    check_number(proposal[[nm]], paste0("proposal$", nm), 0, above = TRUE)
    out[[nm]] <- proposal[[nm]]
  }
  out
}

# Scales that suit a proposal covariance estimated from the target itself:
# the usual 2.38 / sqrt(dimension) for the vector blocks, 2.38 posterior
# standard deviations for the scalar ones.
proposal_scale <- function(p) if (p > 0L) 2.38 / sqrt(p) else 1

# The proposal from a pilot run: the sample covariance of the second half
# of its draws of each block (the first half is still adapting), made safe
# for the Cholesky factor.
proposal_from_pilot <- function(run, start, nse) {
  it <- nrow(run$beta)
  half <- seq(floor(it / 2) + 1, it)
  block <- function(draws, fallback) {
    draws <- draws[half, , drop = FALSE]
    if (ncol(draws) == 0L) return(fallback)
    if (nrow(draws) < 2L || !all(is.finite(draws))) return(fallback)
    # one parameter per row for the compiled covariance
    proposal_safe_covariance(sample_covariance(t(draws)), fallback)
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
    sd_phi_bd = proposal_scale(nse),
    sd_beta = proposal_scale(ncol(run$beta)),
    sd_lambda = proposal_scale(ncol(run$lambda)),
    sd_frailty1 = scalar(run$frailty1, start$sd_frailty1),
    sd_frailty2 = scalar(run$frailty2, start$sd_frailty2))
}

# A proposal covariance the Cholesky factor can take without trouble: the
# pilot covariance when it is well conditioned, with a ridge when it is
# nearly singular, the fallback diagonal when it is unusable (a stuck pilot
# gives zero or NaN entries).
proposal_safe_covariance <- function(S, fallback) {
  p <- nrow(S)
  if (p == 0L) return(S)
  if (any(!is.finite(S))) return(fallback)
  S <- (S + t(S)) / 2
  ev <- eigen(S, symmetric = TRUE, only.values = TRUE)$values
  if (ev[1L] <= 0) return(fallback)
  floor <- 1e-6 * ev[1L]
  if (ev[p] < floor) S <- S + diag(floor - min(ev[p], 0), p)
  ok <- tryCatch({
    chol(S)
    TRUE
  }, error = function(e) FALSE)
  if (ok) S else fallback
}

# Directions along which the likelihood is flat in the limit where the
# latent distribution stays small over follow-up (the proportional-hazards
# limit, in which only theta times the latent hazard counts): the cure
# intercept up and the log baseline hazard down by the same amount (the
# B-spline rows sum to 1, so every sampled coefficient moves), and for a
# covariate in both parts its cure coefficient up and its latent one down.
# When follow-up is short the posterior runs far along them, bounded only
# by the prior, and the driver moves along each with a step of its own.
# One column per direction, over the sampled vector (see sampled_columns()).
# intercept = FALSE leaves out the first, for a driver that moves the cure
# intercept and the baseline on the scale of the cure probability (see
# adaptive_cure_scale()), where the joint move follows it.
adaptive_ridges <- function(nse, xnames, wnames, frailty = TRUE,
                            intercept = TRUE) {
  cols <- sampled_columns(nse, length(xnames), length(wnames), frailty)
  d <- sum(lengths(cols))
  out <- list()
  if (intercept && "(Intercept)" %in% xnames && nse > 0L) {
    v <- double(d)
    v[cols$phi_bd] <- -1
    v[cols$beta[match("(Intercept)", xnames)]] <- 1
    out[["(Intercept)"]] <- v
  }
  for (nm in setdiff(intersect(xnames, wnames), "(Intercept)")) {
    v <- double(d)
    v[cols$beta[match(nm, xnames)]] <- 1
    v[cols$lambda[match(nm, wnames)]] <- -1
    out[[nm]] <- v
  }
  if (length(out) == 0L) return(matrix(0, d, 0L))
  m <- do.call(cbind, out)
  colnames(m) <- paste0("ridge:", names(out))
  m
}
