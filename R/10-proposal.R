# Where the chains start (the model's frailty choice, the number of
# sampled spline coefficients, the starting values) and how they propose:
# the default proposal, one given by the user, or the one a pilot run
# estimates; and the ridge directions along which the adaptive driver moves
# with steps of their own.

# Diagonal proposal covariances on the scale of the information each block
# gets from the data: about one over the number of events, divided by the
# spread of a covariate. Only the shape matters much, as the scalar scale
# adapts; a good shape makes the adaptation quick.
proposal_default <- function(layout, nse, n_events) {
  d <- max(n_events, 1)
  spread <- function(m) {
    if (ncol(m) == 0L) return(numeric(0))
    # each column's sd to the bit of stats::sd(), which computes it as
    # stats::cov() does each diagonal entry, in one pass over the matrix
    # rather than from a copy of each column
    s <- sqrt(diag(stats::cov(m), names = TRUE))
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

# Whether the model has a frailty, and why, in words print() shows. By
# default (NULL) only where the data can identify it: when some subject has
# two or more theta records, whose episodes share the subject's frailty.
# With one theta record a subject only the shape of the hazard would
# speak for it, and the spline sets that shape too: the two frailty
# parameters then return their prior, and the cure coefficients, made
# conditional on them, move with them. The blockwise sampler's model always
# has one.
fit_frailty_choice <- function(frailty, sampler, layout) {
  choose <- function(on, why) list(frailty = on, why = paste0(
    if (on) "power-variance frailty" else "no frailty", " ", why))
  if (!is.null(frailty)) {
    return(choose(frailty, paste0("(frailty = ", frailty, ")")))
  }
  if (sampler == "blockwise") {
    return(choose(TRUE, "(the blockwise sampler's model always has one)"))
  }
  if (layout_episodes(layout)) {
    return(choose(TRUE, paste0("(the default where subjects have several ",
                               "theta records, which share it; frailty = ",
                               "FALSE fits none)")))
  }
  choose(FALSE, paste0("(the default with one theta record a subject, which ",
                       "cannot identify one; frailty = TRUE fits it)"))
}

# A fixed coefficient is set to 10 by every proposal, i.e. +10 on the log
# baseline hazard wherever its spline is non-zero. Only splines whose
# columns vanish at every row end and bin midpoint may be fixed.
fit_n_estimate <- function(n, layout) {
  nspl <- layout$nsplines_bd
  if (is.null(n)) return(nspl)
  check_number(n, "n_splines_estimate", 1, whole = TRUE)
  if (n > nspl) {
    stop("'n_splines_estimate' must be at most the number of splines (",
         nspl, ")", call. = FALSE)
  }
  if (n < nspl) {
    fixed <- seq(n + 1, nspl)
    used <- colSums(abs(layout$sb_bd[, fixed, drop = FALSE])) > 0 |
      colSums(abs(layout$sbm_bd[, fixed, drop = FALSE])) > 0
    if (any(used)) {
      stop("'n_splines_estimate' = ", n, " would fix spline ",
           fixed[used][1L], ", whose support covers observed times; a fixed ",
           "coefficient is held at 10, so only splines lying beyond the ",
           "data (see 'boundary') may be fixed", call. = FALSE)
    }
  }
  as.integer(n)
}

# Starting values: a flat log baseline hazard at the crude event rate, no
# covariate effects, unit frailty variance; any element of `init` replaces
# its default. init = "mode" gives the defaults, from which the mode search
# starts (mode_start()).
fit_init <- function(init, layout, nse, info) {
  nspl <- layout$nsplines_bd
  rate <- max(info$n_events, 1) / info$time_at_risk
  phi <- rep(log(rate), nspl)
  phi[seq_len(nspl) > nse] <- 10
  start <- list(phi_bd = phi, pen_bd = 1, delta_bd = 1, frailty1 = 0,
                frailty2 = 0, beta = rep(0, ncol(layout$x)),
                lambda = rep(0, ncol(layout$w)))
  if (is.null(init) || identical(init, "mode")) return(start)
  if (!is.list(init) || is.null(names(init)) ||
      !all(names(init) %in% names(start))) {
    stop("'init' must be \"mode\" or a named list with elements among ",
         paste(names(start), collapse = ", "), call. = FALSE)
  }
  for (nm in names(init)) {
    v <- init[[nm]]
    n <- length(start[[nm]])
    if (!is.numeric(v) || length(v) != n || any(!is.finite(v))) {
      stop("'init$", nm, "' must be a finite numeric vector of length ", n,
           call. = FALSE)
    }
    start[[nm]] <- as.double(v)
  }
  if (start$pen_bd <= 0 || start$delta_bd <= 0) {
    stop("'init$pen_bd' and 'init$delta_bd' must be positive", call. = FALSE)
  }
  start
}

# The chain's first state must have a finite log-posterior: from NaN or
# +Inf no proposal is ever accepted, and from -Inf the first finite one is,
# whatever it is worth.
fit_check_start <- function(ll, start, given) {
  lp <- log_posterior_draws(ll, matrix(chain_row(start, ll$frailty), 1L))
  if (!is.finite(lp)) {
    stop("the log-posterior is not finite (", format(lp), ") at ",
         if (given) "the starting values given in 'init'" else
           "the default starting values", "; give starting values in 'init' ",
         "at which the model's terms are finite (moderate coefficients, a ",
         "log baseline hazard near the log event rate)", call. = FALSE)
  }
  invisible(lp)
}
