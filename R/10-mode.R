# Starting the adaptive driver's chains near the posterior (init = "mode"):
# a quasi-Newton search for a mode of the log-posterior over the sampled
# vector (see sampled_columns()), with pen_bd and delta_bd held at their
# starting values since the driver draws them by Gibbs steps, and for each
# chain a draw from an over-dispersed normal approximation around it.

# The search from `start`: BFGS on the log-posterior with its exact
# gradient (log_posterior_gradient(), scored by `threads` threads: the
# same bits for any number, so the search is a function of its start
# alone), the parameters scaled by the default proposal's standard
# deviations (about a posterior standard deviation each), then the Hessian
# by central differences of the gradient. Returns the mode as a start list,
# the log-posterior there and at `start`, the covariance of the normal
# approximation, the gradient at the mode (on the scale of the parameters)
# and the gradients computed.
mode_search <- function(ll, start, proposal, nse, frailty, maxit = 100L,
                        threads = 1L) {
  cols <- sampled_columns(nse, length(start$beta), length(start$lambda),
                          frailty)
  scale <- mode_scale(proposal, cols)
  x0 <- mode_vector(start, cols)
  # the sampled vector's places among the chain's columns
  chain <- chain_columns(length(start$phi_bd), length(start$beta),
                         length(start$lambda), frailty)
  at <- unlist(lapply(names(cols), function(nm) {
    chain[[nm]][seq_along(cols[[nm]])]
  }), use.names = FALSE)
  evals <- 0L
  # -log-posterior and its gradient at each row of U, on the scaled vector
  # u = x / scale; a point where the value is not finite gets +Inf and no
  # slope.
  neg_rows <- function(U) {
    evals <<- evals + nrow(U)
    rows <- t(apply(U, 1L, function(u) {
      chain_row(mode_state(start, u * scale, cols), frailty)
    }))
    out <- log_posterior_gradient(ll, matrix(rows, nrow(U)), threads)
    bad <- !is.finite(out$lp)
    g <- -out$gradient[, at, drop = FALSE] *
      matrix(scale, nrow(U), length(at), byrow = TRUE)
    g[bad, ] <- 0
    g[!is.finite(g)] <- 0
    list(f = ifelse(bad, Inf, -out$lp), g = g)
  }
  # optim() asks for the gradient at the point it has just evaluated: one
  # call gives both.
  last <- NULL
  at_u <- function(u) {
    if (is.null(last) || !identical(last$u, u)) {
      r <- neg_rows(matrix(u, 1L))
      last <<- list(u = u, f = r$f, g = drop(r$g))
    }
    last
  }
  fn <- function(u) at_u(u)$f
  gr <- function(u) at_u(u)$g
  lp0 <- -fn(x0 / scale)
  opt <- stats::optim(x0 / scale, fn, gr, method = "BFGS",
                      control = list(maxit = maxit, reltol = 1e-12))
  u <- opt$par
  if (!is.finite(opt$value) || -opt$value < lp0) u <- x0 / scale
  hess <- mode_hessian(function(U) neg_rows(U)$g, u, 1e-3)
  list(start = mode_state(start, u * scale, cols), lp = -fn(u), lp_start = lp0,
       gradient = gr(u) / scale,
       cov = mode_covariance(hess, scale),
       evaluations = evals, iterations = opt$counts[["gradient"]],
       convergence = opt$convergence)
}

# The Hessian at u by central differences of the gradient `gr` (a function
# of a matrix of points, one a row, giving their gradients by row), every
# point in one call, made symmetric.
mode_hessian <- function(gr, u, h) {
  d <- length(u)
  if (d == 0L) return(matrix(0, 0L, 0L))
  E <- diag(h, d)
  G <- gr(rbind(sweep(E, 2L, u, "+"), sweep(-E, 2L, u, "+")))
  H <- (G[seq_len(d), , drop = FALSE] - G[d + seq_len(d), , drop = FALSE]) /
    (2 * h)
  (H + t(H)) / 2
}

# The covariance of the normal approximation, on the parameters' scale:
# the inverse Hessian of the scaled problem, its eigenvalues floored so
# that a direction the Hessian does not bound (or where differences fail)
# gets the default proposal's spread.
mode_covariance <- function(hess, scale) {
  d <- length(scale)
  if (d == 0L) return(matrix(0, 0L, 0L))
  hess[!is.finite(hess)] <- 0
  e <- eigen((hess + t(hess)) / 2, symmetric = TRUE)
  ev <- pmax(e$values, 1)
  inv <- e$vectors %*% (t(e$vectors) / ev)
  inv * outer(scale, scale)
}

# For each chain, a start drawn from the normal approximation with its
# covariance inflated by `inflate`^2, from a stream seeded by the chain's
# own seed (so the starts are a function of set.seed()) and left as R's
# generator was; a draw where the log-posterior is not finite is pulled
# halfway to the mode until it is.
mode_starts <- function(found, ll, seeds, nse, frailty, inflate = 2) {
  start <- found$start
  cols <- sampled_columns(nse, length(start$beta), length(start$lambda),
                          frailty)
  d <- sum(lengths(cols))
  x0 <- mode_vector(start, cols)
  R <- if (d > 0L) chol(found$cov) else matrix(0, 0L, 0L)
  restore_rng <- rng_restorer()
  on.exit(restore_rng())
  lapply(seeds, function(seed) {
    set.seed(bitwXor(as.integer(seed), 1515870810L))
    dev <- inflate * drop(crossprod(R, stats::rnorm(d)))
    for (k in seq_len(30L)) {
      st <- mode_state(start, x0 + dev, cols)
      lp <- log_posterior_draws(ll, matrix(chain_row(st, frailty), 1L))
      if (is.finite(lp)) return(st)
      dev <- dev / 2
    }
    start
  })
}

# The sampled vector of a start list, and a start list with its sampled
# parts replaced by those of x.
mode_vector <- function(start, cols) {
  x <- double(sum(lengths(cols)))
  for (nm in names(cols)) x[cols[[nm]]] <- start[[nm]][seq_along(cols[[nm]])]
  x
}

mode_state <- function(start, x, cols) {
  for (nm in names(cols)) {
    k <- cols[[nm]]
    if (length(k) > 0L) start[[nm]][seq_along(k)] <- x[k]
  }
  start
}

# About a posterior standard deviation of each sampled parameter: the
# default proposal's, whose shape is scaled to the information in the data.
mode_scale <- function(proposal, cols) {
  s <- double(sum(lengths(cols)))
  for (nm in names(cols)) {
    k <- cols[[nm]]
    if (length(k) == 0L) next
    s[k] <- if (nm %in% frailty_names) {
      proposal[[paste0("sd_", nm)]]
    } else {
      sqrt(diag(as.matrix(proposal[[paste0("sigma_", nm)]])))
    }
  }
  s[!is.finite(s) | s <= 0] <- 1
  s
}

# The start of init = "mode": the search from the default start `start`,
# kept with it for the per-chain draws (mode_starts()); the chains of the
# blockwise sampler all start at the mode itself.
mode_start <- function(start, m) {
  nse <- m$model$n_splines_estimate
  # the chains are not running yet: the search takes every CPU they will
  threads <- min(adaptive_lists()$max_threads,
                 m$parallel$cores * m$parallel$threads)
  found <- mode_search(m$ll, start, m$proposal_default, nse,
                       m$choice$frailty, threads = as.integer(threads))
  structure(found$start, mode = found)
}

# The adaptive driver's base covariance from the normal approximation of
# the mode search: its covariance as it is or, where the driver moves some
# parameters in coordinates (`scale`, see adaptive_cure_scale()), carried
# over by the map's Jacobian at the mode (central differences), so that
# the window starts from the posterior's shape rather than the default
# proposal's.
mode_base_covariance <- function(found, nse, frailty, scale = NULL) {
  cov <- found$cov
  if (is.null(scale) || !frailty || scale$cure_intercept == 0L) {
    return((cov + t(cov)) / 2)
  }
  start <- found$start
  cols <- sampled_columns(nse, length(start$beta), length(start$lambda),
                          frailty)
  x0 <- mode_vector(start, cols)
  d <- length(x0)
  h <- 1e-6 * pmax(1, abs(x0))
  map <- function(x) {
    adaptive_coordinates(x, nse, length(start$beta), length(start$lambda),
                         scale)
  }
  J <- vapply(seq_len(d), function(j) {
    e <- double(d)
    e[j] <- h[j]
    (map(x0 + e) - map(x0 - e)) / (2 * h[j])
  }, double(d))
  cov <- J %*% cov %*% t(J)
  (cov + t(cov)) / 2
}

# The adaptive driver's first state of a chain from its own start (that of
# mode_starts(); none: state0 as it is).
mode_chain_state <- function(state0, start) {
  if (is.null(start)) return(state0)
  for (nm in c("phi_bd", "beta", "lambda", frailty_names)) {
    state0[[nm]] <- as.double(start[[nm]])
  }
  state0
}
