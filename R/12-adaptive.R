# The adaptive driver: its chain state, its settings, its sweeps, and the
# coordinates it moves the cure intercept, frailty1 and the baseline in.

# The adaptive driver's blocks, in the order of its scales and acceptance
# counts: the five of promtimectd_, the joint block over all sampled
# parameters, and the second joint block, from the chain's own covariance.
adaptive_blocks <- c(sampled_parts, "joint", "joint_own")

# The adaptive driver's chain state before its first sweep: the starting
# values, the proposal covariance of the sampled vector (see
# sampled_columns()) built from the block proposal, as the chains' and as
# the chain's own, and the seed of the library's uniform stream for the
# chain. Everything the driver adapts starts empty.
adaptive_state <- function(start, proposal, nse, seed, nridge = 0L,
                           frailty = TRUE) {
  cols <- sampled_columns(nse, length(start$beta), length(start$lambda),
                          frailty)
  d <- sum(lengths(cols))
  cov <- matrix(0, d, d)
  for (nm in names(cols)) {
    k <- cols[[nm]]
    if (length(k) == 0L) next
    # The driver proposes from (2.38^2 / d) C for a block of d parameters,
    # C its conditional covariance; this base matches the block proposal's
    # scales (sd^2 times its matrix, 1 for a frailty parameter).
    S <- if (nm %in% frailty_names) 1 else proposal[[paste0("sigma_", nm)]]
    cov[k, k] <- as.matrix(S) * proposal[[paste0("sd_", nm)]]^2 /
      (2.38^2 / length(k))
  }
  list(phi_bd = as.double(start$phi_bd), pen_bd = as.double(start$pen_bd),
       delta_bd = as.double(start$delta_bd), beta = as.double(start$beta),
       lambda = as.double(start$lambda),
       frailty1 = as.double(start$frailty1),
       frailty2 = as.double(start$frailty2),
       sweep = 0L, coords = double(d), mean = double(d), m2 = matrix(0, d, d),
       count = 0L,
       cov = cov, cov_own = cov,
       log_scale = double(length(adaptive_blocks) + nridge),
       accepted = integer(length(adaptive_blocks) + nridge), post_sweeps = 0L,
       stream = integer(0), seed = as.integer(seed))
}

# `settings$sweeps` more sweeps of the adaptive driver from chain state
# `state` (see adaptive_state()), for the layout list `ll`. The proposals
# adapt during sweeps 1 to settings$window and are fixed after it; sweeps
# keep_after + 1, keep_after + 1 + thin, ... are kept. Returns the new
# state, the kept draws (one row each, in the chain's column order) and
# their log-posterior values. settings$threads (default 1) threads score the
# subjects; the draws are the same for any number.
run_adaptive <- function(ll, state, settings) {
  .Call(C_adaptive_call, ll, state,
        adaptive_settings(settings, length(state$mean), length(state$beta)))
}

# The settings list of the adaptive driver, each element of the type the
# driver reads, for `nparam` sampled parameters and `nbeta` cure
# coefficients: settings$ridges (default none) as a matrix of nparam rows,
# and its number of columns; settings$cure_intercept and
# settings$reference (default none: the cure coefficients moved as they
# are; see adaptive_cure_scale()).
adaptive_settings <- function(settings, nparam, nbeta) {
  ridges <- if (is.null(settings$ridges)) {
    matrix(0, nparam, 0L)
  } else {
    matrix(as.double(settings$ridges), nparam)
  }
  scale <- if (is.null(settings$cure_intercept)) {
    no_cure_scale(nbeta)
  } else {
    settings[c("cure_intercept", "reference")]
  }
  list(sweeps = as.integer(settings$sweeps),
       window = as.integer(settings$window),
       thin = as.integer(settings$thin),
       keep_after = as.integer(settings$keep_after),
       n_splines_estimate = as.integer(settings$n_splines_estimate),
       nu_bd = as.double(settings$nu_bd),
       adelta_bd = as.double(settings$adelta_bd),
       bdelta_bd = as.double(settings$bdelta_bd),
       joint = isTRUE(settings$joint),
       joint_own = isTRUE(settings$joint_own),
       ridges = ridges, nridge = ncol(ridges),
       threads = if (is.null(settings$threads)) 1L else
         as.integer(settings$threads),
       cure_intercept = as.integer(scale$cure_intercept),
       reference = as.double(scale$reference),
       mala = isTRUE(settings$mala))
}

# Where the adaptive driver, with a frailty, moves the cure intercept,
# frailty1 and the baseline on the scale of the cure probability
# (src/coordinates.h): the column of the cure intercept among the cure
# covariates x (one row per theta record), and the reference pattern, the
# mean of x. Without an intercept, none (0), and they are moved as they
# are.
adaptive_cure_scale <- function(x) {
  x <- as.matrix(x)
  j <- which(colnames(x) == "(Intercept)")
  if (length(j) != 1L || nrow(x) == 0L || !column_all_one(x, j)) {
    return(no_cure_scale(ncol(x)))
  }
  ref <- colMeans(x)
  ref[j] <- 1
  list(cure_intercept = as.integer(j), reference = as.double(ref))
}

# Whether column j of the matrix x is 1 throughout, read in pieces: the
# column and its comparison whole would be 12 bytes a row.
column_all_one <- function(x, j, piece = 65536L) {
  n <- nrow(x)
  for (from in seq(1L, n, by = piece)) {
    if (any(x[from:min(n, from + piece - 1L), j] != 1)) return(FALSE)
  }
  TRUE
}

# The settings of a driver that moves nbeta cure coefficients as they are.
no_cure_scale <- function(nbeta) {
  list(cure_intercept = 0L, reference = double(nbeta))
}

# The adaptive driver's lists as the compiled code reads them: for each of
# settings and state, the elements' names, R types and lengths for the
# layout list `ll` (NA without one), and the most threads a run may have;
# and the compiled code's order of the chain's columns and of the sampled
# vector: each part's name, offset (from 0) and length.
adaptive_lists <- function(ll = NULL, nse = 0L, nridge = 0L) {
  .Call(C_adaptive_lists_call, ll, as.integer(nse), as.integer(nridge))
}

# The coordinates of the sampled vector x of a model with a frailty (see
# sampled_columns()) at the reference of `scale` (adaptive_cure_scale()),
# or with inverse = TRUE the sampled vector of coordinates x.
adaptive_coordinates <- function(x, nse, nbeta, nlambda, scale,
                                 inverse = FALSE) {
  cols <- sampled_columns(nse, nbeta, nlambda, TRUE)
  # from 0, but for the lengths of phi_bd and beta
  places <- c(nse, min(cols$beta) - 1L, nbeta,
              c(cols$frailty1, cols$frailty2, scale$cure_intercept) - 1L)
  .Call(C_coordinates_call, as.double(x), as.integer(places),
        as.double(scale$reference), isTRUE(inverse))
}
