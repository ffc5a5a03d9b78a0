# The parameters' order: the columns of a chain (the fit's draws) and the
# parts of the sampled vector, their names, and the compiled evaluation of
# draws in that order.

frailty_names <- c("frailty1", "frailty2")

# The columns of a chain, in order: the spline coefficients, pen_bd,
# delta_bd, the cure coefficients, the latent-time coefficients, frailty1
# and frailty2, the last two only when the model has a frailty (without one
# they are held at 0 and have no columns). The draws, their names and every
# index into them come from here: one list of column numbers per part. The
# compiled code's order (src/parameter_layout.h) is held to it by the tests.
chain_columns <- function(nspl, nbeta, nlambda, frailty = TRUE) {
  nf <- as.integer(isTRUE(frailty))
  column_runs(c(phi_bd = nspl, pen_bd = 1L, delta_bd = 1L, beta = nbeta,
                lambda = nlambda, frailty1 = nf, frailty2 = nf))
}

# The parts of the parameters that the samplers propose, in order: the
# order of the blocks of promtimectd_ and of the adaptive driver, and of the
# sampled vector (see sampled_columns()).
sampled_parts <- c("phi_bd", "beta", "lambda", "frailty1", "frailty2")

# The sampled vector, over which the adaptive driver's proposal covariance
# and ridge directions run: the first nse spline coefficients (the others
# are held fixed), the cure and latent-time coefficients, and frailty1 and
# frailty2 when the model has a frailty. One list of positions per part.
sampled_columns <- function(nse, nbeta, nlambda, frailty = TRUE) {
  nf <- as.integer(isTRUE(frailty))
  sizes <- c(phi_bd = nse, beta = nbeta, lambda = nlambda, frailty1 = nf,
             frailty2 = nf)
  column_runs(sizes[sampled_parts])
}

# Parts of the given sizes laid end to end: the positions of each, by name.
column_runs <- function(sizes) {
  before <- cumsum(sizes) - sizes
  stats::setNames(lapply(seq_along(sizes), function(k) {
    before[[k]] + seq_len(sizes[[k]])
  }), names(sizes))
}

# Parameter names in the order of a chain's columns.
chain_names <- function(nspl, xnames, wnames, frailty = TRUE) {
  # paste0() would turn an empty set of names into one "cure:"
  prefix <- function(p, v) if (length(v) > 0L) paste0(p, v) else character(0)
  cols <- chain_columns(nspl, length(xnames), length(wnames), frailty)
  nm <- character(max(unlist(cols)))
  nm[cols$phi_bd] <- sprintf("phi_bd[%d]", seq_len(nspl))
  nm[cols$pen_bd] <- "pen_bd"
  nm[cols$delta_bd] <- "delta_bd"
  nm[cols$beta] <- prefix("cure:", xnames)
  nm[cols$lambda] <- prefix("latent:", wnames)
  nm[cols$frailty1] <- "frailty1"
  nm[cols$frailty2] <- "frailty2"
  nm
}

# A parameter state (a list with phi_bd, pen_bd, delta_bd, beta, lambda,
# frailty1, frailty2) as one row of a chain, of a model with a frailty or
# without one.
chain_row <- function(state, frailty = TRUE) {
  cols <- chain_columns(length(state$phi_bd), length(state$beta),
                        length(state$lambda), frailty)
  row <- double(max(unlist(cols)))
  for (nm in names(cols)) row[cols[[nm]]] <- state[[nm]]
  row
}

# The names of the spline, cure and latent-time parameters.
fit_part_names <- function(pnames, layout) {
  cols <- chain_columns(layout$nsplines_bd, ncol(layout$x), ncol(layout$w))
  list(phi = pnames[cols$phi_bd], beta = pnames[cols$beta],
       lambda = pnames[cols$lambda], chain = pnames)
}

# The log-posterior at each row of `draws` (columns in the chain's order),
# and with per_subject = TRUE also each draw's per-subject log-likelihood
# terms, as list(lp, terms).
log_posterior_draws <- function(ll, draws, per_subject = FALSE) {
  draws <- as.matrix(draws)
  storage.mode(draws) <- "double"
  .Call(C_logpost_draws_call, ll, draws, per_subject)
}

# The log-posterior at each row of `draws` (columns in the chain's order),
# to the bit of log_posterior_draws(), and its exact gradient over the
# chain's columns (0 for pen_bd and delta_bd, which are held fixed), as
# list(lp, gradient), gradient a matrix the shape of draws. The subjects are
# scored by `threads` threads, with the same bits for any number of them.
log_posterior_gradient <- function(ll, draws, threads = 1L) {
  draws <- as.matrix(draws)
  storage.mode(draws) <- "double"
  .Call(C_logpost_gradient_call, ll, draws, as.integer(threads))
}
