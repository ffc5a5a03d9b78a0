# Design helpers over the library's own routines. The fitting code uses these
# rather than any exported wrapper so that the layout is built exactly as the
# sampler expects it.

# Cubic B-spline basis over [xl, xr] with ndx intervals: one row per point,
# ndx + 3 columns.
design_basis <- function(x, xl, xr, ndx) {
  nx <- length(x)
  nb <- as.integer(ndx) + 3L
  res <- .Fortran(C_cubicbsplines,
    x = as.double(x), nx = as.integer(nx), xl = as.double(xl),
    xr = as.double(xr), ndx = as.integer(ndx), b = double(nx * nb))
  matrix(res$b, nx, nb)
}

# Difference penalty of the given order on n coefficients. The routine only
# sees nknots + degree, so n is split as (n - 3) knots of a cubic.
design_penalty <- function(n, order) {
  n <- as.integer(n)
  res <- .Fortran(C_penmat,
    nknots = n - 3L, degree = 3L, order = as.integer(order),
    res = double(n * n))
  matrix(res$res, n, n)
}

# Sample covariance of draws held one draw per row (as the chains store
# them); the routine wants one parameter per row, hence the transpose.
design_covariance <- function(draws) {
  draws <- as.matrix(draws)
  p <- ncol(draws)
  res <- .Fortran(C_covariance,
    nrow = as.integer(p), ncol = as.integer(nrow(draws)),
    d = as.double(t(draws)), res = double(p * p))
  matrix(res$res, p, p)
}

# A proposal covariance the Cholesky factor can take without trouble: the
# pilot covariance when it is well conditioned, with a ridge when it is
# nearly singular, the fallback diagonal when it is unusable (a stuck pilot
# gives zero or NaN entries).
design_safe_covariance <- function(S, fallback) {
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
