# The compiled samplers: the order of a chain's columns and of the sampled
# parameters, the argument list of promtimectd_ and one chain through it,
# and the adaptive driver's chain state and sweeps.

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

# The sweeps `keep` of a run of the sampler as rows of a chain. pen_bd and
# delta_bd carry their starting value in entry 1, so sweep k is entry k + 1.
chain_draws <- function(run, keep) {
  cols <- chain_columns(ncol(run$phi_bd), ncol(run$beta), ncol(run$lambda))
  d <- matrix(0, length(keep), max(unlist(cols)))
  d[, cols$phi_bd] <- run$phi_bd[keep, , drop = FALSE]
  d[, cols$pen_bd] <- run$pen_bd[keep + 1L]
  d[, cols$delta_bd] <- run$delta_bd[keep + 1L]
  d[, cols$beta] <- run$beta[keep, , drop = FALSE]
  d[, cols$lambda] <- run$lambda[keep, , drop = FALSE]
  d[, cols$frailty1] <- run$frailty1[keep]
  d[, cols$frailty2] <- run$frailty2[keep]
  d
}

# The state at the end of a run, as starting values for the next one.
chain_last_state <- function(run) {
  it <- nrow(run$beta)
  list(phi_bd = run$phi_bd[it, ], pen_bd = run$pen_bd[it + 1L],
       delta_bd = run$delta_bd[it + 1L], frailty1 = run$frailty1[it],
       frailty2 = run$frailty2[it], beta = run$beta[it, ],
       lambda = run$lambda[it, ])
}

# The 49 arguments of promtimectd_, by name and in order, each of the type
# the routine reads. `layout` is the data layout (number_of_subject,
# number_of_record_theta, number_of_record_cox,
# number_of_measurement_psubject, event, begin, nsplines_bd, rank_penalty,
# sb_bd, sbm_bd, nbins, width, upto, penalty_bd, x, w); `init` the starting
# values (phi_bd, pen_bd, delta_bd, frailty1, frailty2, beta, lambda);
# `proposal` the proposal covariances (sigma_phi_bd, sigma_beta,
# sigma_lambda) and starting scales (sd_phi_bd, sd_beta, sd_lambda,
# sd_frailty1, sd_frailty2); `settings` iteration, updatesd,
# n_splines_estimate, nu_bd, adelta_bd, bdelta_bd, sd_cov, sd_frailty. The
# outputs are sized for `iteration` sweeps and filled with `fill`.
promtimectd_args <- function(layout, init, proposal, settings, fill = 0) {
  it <- as.integer(settings$iteration)
  rows <- max(it, 0L)
  nspl <- as.integer(layout$nsplines_bd)
  nbeta <- ncol_of(layout$x)
  nlambda <- ncol_of(layout$w)
  runs <- layout_args(layout)
  c(list(iteration = it,
         updatesd = as.integer(settings$updatesd)),
    runs$records,
    list(nsplines_bd = nspl,
         n_splines_estimate = as.integer(settings$n_splines_estimate),
         rank_penalty = as.integer(layout$rank_penalty),
         phi_bd = matrix(as.double(fill), rows, nspl),
         phi_bd_init = as.double(init$phi_bd)),
    runs$baseline,
    list(pen_bd = rep(as.double(fill), rows + 1L),
         pen_bd_init = as.double(init$pen_bd),
         nu_bd = as.double(settings$nu_bd),
         delta_bd = rep(as.double(fill), rows + 1L),
         delta_bd_init = as.double(init$delta_bd),
         adelta_bd = as.double(settings$adelta_bd),
         bdelta_bd = as.double(settings$bdelta_bd),
         frailty1 = rep(as.double(fill), rows),
         frailty1_init = as.double(init$frailty1),
         frailty2 = rep(as.double(fill), rows),
         frailty2_init = as.double(init$frailty2),
         x = as_double(layout$x),
         beta = matrix(as.double(fill), rows, nbeta),
         beta_init = as.double(init$beta),
         nbeta = nbeta,
         w = as_double(layout$w),
         lambda = matrix(as.double(fill), rows, nlambda),
         lambda_init = as.double(init$lambda),
         nlambda = nlambda,
         sd_cov = as.double(settings$sd_cov),
         sd_frailty = as.double(settings$sd_frailty),
         phi_bd_init_sd_prop = as.double(proposal$sd_phi_bd),
         beta_init_sd_prop = as.double(proposal$sd_beta),
         lambda_init_sd_prop = as.double(proposal$sd_lambda),
         frailty1_init_sd_prop = as.double(proposal$sd_frailty1),
         frailty2_init_sd_prop = as.double(proposal$sd_frailty2),
         accept = matrix(as.integer(fill), rows, 5L),
         sigma_phi_bd = as_double(proposal$sigma_phi_bd),
         sigma_beta = as_double(proposal$sigma_beta),
         sigma_lambda = as_double(proposal$sigma_lambda)))
}

# The chain outputs of promtimectd_ among its arguments.
promtimectd_outputs <- c("phi_bd", "pen_bd", "delta_bd", "frailty1",
                         "frailty2", "beta", "lambda", "accept")

# One chain of the compiled sampler, for the layout, starting values,
# proposal and settings described at promtimectd_args(). With `seed`, the
# library's own uniform stream is restarted from it first. `reference =
# TRUE` scores every proposal with a full evaluation of the log-posterior.
run_promtimectd <- function(layout, init, proposal, settings, seed = NULL,
                            reference = FALSE) {
  check_layout_lengths(layout)
  nspl <- as.integer(layout$nsplines_bd)
  nbeta <- ncol_of(layout$x)
  nlambda <- ncol_of(layout$w)
  nse <- settings$n_splines_estimate
  check_count(settings$iteration, "iteration")
  check_count(nse, "n_splines_estimate")
  check_count(settings$updatesd, "updatesd")
  check_vector(init$phi_bd, nspl, "init$phi_bd")
  check_vector(init$beta, nbeta, "init$beta")
  check_vector(init$lambda, nlambda, "init$lambda")
  for (nm in c("pen_bd", "delta_bd", "frailty1", "frailty2")) {
    check_vector(init[[nm]], 1L, paste0("init$", nm))
  }
  check_square(proposal$sigma_phi_bd, nse, "proposal$sigma_phi_bd")
  check_square(proposal$sigma_beta, nbeta, "proposal$sigma_beta")
  check_square(proposal$sigma_lambda, nlambda, "proposal$sigma_lambda")
  for (nm in paste0("sd_", sampled_parts)) {
    check_vector(proposal[[nm]], 1L, paste0("proposal$", nm))
  }
  for (nm in c("nu_bd", "adelta_bd", "bdelta_bd", "sd_cov", "sd_frailty")) {
    check_vector(settings[[nm]], 1L, paste0("settings$", nm))
  }
  if (!is.null(seed)) {
    .Fortran(C_unifseed, as.integer(seed))
  }
  args <- c(promtimectd_args(layout, init, proposal, settings), NAOK = TRUE)
  res <- if (isTRUE(reference)) {
    do.call(".Fortran", c(list(C_promtimectd_reference), args))
  } else {
    do.call(".Fortran", c(list(C_promtimectd), args))
  }
  colnames(res$accept) <- sampled_parts
  res[promtimectd_outputs]
}

# .Fortran copies every argument anyway; the large data arrays that are
# already doubles are not copied once more beforehand (NULL becomes double()).
as_double <- function(v) if (is.double(v)) v else as.double(v)

ncol_of <- function(m) {
  if (is.null(m)) 0L else if (is.matrix(m)) ncol(m) else 1L
}

# The adaptive driver's blocks, in the order of its scales and acceptance
# counts: the five of promtimectd_ and the joint block over all sampled
# parameters.
adaptive_blocks <- c(sampled_parts, "joint")

# The adaptive driver's chain state before its first sweep: the starting
# values, the proposal covariance of the sampled vector (see
# sampled_columns()) built from the block proposal, and the seed of the
# library's uniform stream for the chain. Everything the driver adapts
# starts empty.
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
       cov = cov, log_scale = double(length(adaptive_blocks) + nridge),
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
       ridges = ridges, nridge = ncol(ridges),
       threads = if (is.null(settings$threads)) 1L else
         as.integer(settings$threads),
       cure_intercept = as.integer(scale$cure_intercept),
       reference = as.double(scale$reference))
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
  if (length(j) != 1L || nrow(x) == 0L || any(x[, j] != 1)) {
    return(no_cure_scale(ncol(x)))
  }
  ref <- colMeans(x)
  ref[j] <- 1
  list(cure_intercept = as.integer(j), reference = as.double(ref))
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
