# Starting the adaptive driver's chains near the posterior (init = "mode"):
# a quasi-Newton search for a mode of the log-posterior over the sampled
# vector (see sampled_columns()), with pen_bd and delta_bd held at their
# starting values since the driver draws them by Gibbs steps, and for each
# chain a draw from an over-dispersed normal approximation around it.

# The search from `start`: BFGS on the log-posterior, each gradient by
# central differences in one call of the compiled evaluator, the
# parameters scaled by the default proposal's standard deviations (about a
# posterior standard deviation each), then the Hessian by second
# differences. Returns the mode as a start list, the log-posterior there
# and at `start`, the covariance of the normal approximation, the gradient
# at the mode (on the scale of the parameters) and the evaluations used.
mode_search <- function(ll, start, proposal, nse, frailty, maxit = 100L) {
  cols <- sampled_columns(nse, length(start$beta), length(start$lambda),
                          frailty)
  scale <- mode_scale(proposal, cols)
  x0 <- mode_vector(start, cols)
  evals <- 0L
  lp_rows <- function(X) {
    evals <<- evals + nrow(X)
    rows <- t(apply(X, 1L, function(x) chain_row(mode_state(start, x, cols),
                                                 frailty)))
    lp <- log_posterior_draws(ll, matrix(rows, nrow(X)))
    lp[!is.finite(lp)] <- -Inf
    lp
  }
  # on the scaled vector u = x / scale
  fn <- function(u) -lp_rows(matrix(u * scale, 1L))
  h <- 1e-4
  gr <- function(u) {
    d <- length(u)
    U <- rbind(matrix(u, d, d, byrow = TRUE) + diag(h, d),
               matrix(u, d, d, byrow = TRUE) - diag(h, d))
    f <- -lp_rows(U * matrix(scale, 2L * d, d, byrow = TRUE))
    g <- (f[seq_len(d)] - f[d + seq_len(d)]) / (2 * h)
    g[!is.finite(g)] <- 0
    g
  }
  lp0 <- -fn(x0 / scale)
  opt <- stats::optim(x0 / scale, fn, gr, method = "BFGS",
                      control = list(maxit = maxit, reltol = 1e-12))
  u <- opt$par
  if (!is.finite(opt$value) || -opt$value < lp0) u <- x0 / scale
  hess <- mode_hessian(function(U) {
    -lp_rows(U * matrix(scale, nrow(U), length(u), byrow = TRUE))
  }, u, 1e-2)
  list(start = mode_state(start, u * scale, cols), lp = -fn(u), lp_start = lp0,
       gradient = gr(u) / scale,
       cov = mode_covariance(hess, scale),
       evaluations = evals, iterations = opt$counts[["gradient"]],
       convergence = opt$convergence)
}

# The Hessian of f at u by central second differences, every point of them
# in one call of f (a function of a matrix of points, one a row).
mode_hessian <- function(f, u, h) {
  d <- length(u)
  pairs <- which(upper.tri(diag(d)), arr.ind = TRUE)
  npair <- nrow(pairs)
  E <- diag(h, d)
  pts <- matrix(u, 1L)
  pts <- rbind(pts, sweep(E, 2L, u, "+"), sweep(-E, 2L, u, "+"))
  if (npair > 0L) {
    for (s in list(c(1, 1), c(1, -1), c(-1, 1), c(-1, -1))) {
      pts <- rbind(pts, t(vapply(seq_len(npair), function(p) {
        v <- u
        v[pairs[p, 1L]] <- v[pairs[p, 1L]] + s[1L] * h
        v[pairs[p, 2L]] <- v[pairs[p, 2L]] + s[2L] * h
        v
      }, double(d))))
    }
  }
  fv <- f(pts)
  f0 <- fv[1L]
  H <- diag((fv[1L + seq_len(d)] - 2 * f0 + fv[1L + d + seq_len(d)]) / h^2, d)
  if (npair > 0L) {
    b <- 1L + 2L * d
    q <- function(k) fv[b + (k - 1L) * npair + seq_len(npair)]
    off <- (q(1L) - q(2L) - q(3L) + q(4L)) / (4 * h^2)
    H[pairs] <- off
    H[pairs[, 2:1, drop = FALSE]] <- off
  }
  H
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
  found <- mode_search(m$ll, start, proposal_default(m$layout, nse,
                                                     m$info$n_events),
                       nse, m$choice$frailty)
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
  J <- vapply(seq_len(d), function(j) {
    e <- double(d)
    e[j] <- h[j]
    map <- function(x) {
      adaptive_coordinates(x, nse, length(start$beta), length(start$lambda),
                           scale)
    }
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
