# Plain R references of the B-spline basis and the sample covariance, written
# operation by operation in the order the compiled routines must keep. R's
# doubles are the same IEEE doubles, so the compiled results must be
# identical() to these.

design_ref_knots <- function(xl, xr, ndx) {
  dx <- (xr - xl) / ndx
  k <- numeric(ndx + 7)
  k[1] <- xl - 3 * dx
  for (i in 2:(ndx + 7)) k[i] <- k[i - 1] + dx
  k
}

# threshold = FALSE keeps the residues as computed, without setting the tiny
# ones to zero.
design_ref_bsplines <- function(x, xl, xr, ndx, threshold = TRUE) {
  dx <- (xr - xl) / ndx
  kn <- design_ref_knots(xl, xr, ndx)
  div <- ((6 * dx) * dx) * dx
  w <- c(1, -4, 6, -4, 1)
  b <- matrix(0, length(x), ndx + 3)
  for (i in seq_along(x)) {
    for (j in seq_len(ndx + 3)) {
      temp <- 0
      for (t in 1:5) {
        cub <- x[i] - kn[j + t - 1]
        if (is.na(cub) || !(cub > 0)) break
        term <- if (abs(w[t]) == 1) (cub * cub) * cub else
          ((abs(w[t]) * cub) * cub) * cub
        temp <- if (w[t] > 0) temp + term else temp - term
      }
      v <- temp / div
      if (threshold && abs(v) < 1.000000013351432e-10) v <- 0
      b[i, j] <- v
    }
  }
  b
}

design_ref_covariance <- function(d) {
  nr <- nrow(d)
  nc <- ncol(d)
  m <- numeric(nr)
  for (i in seq_len(nr)) {
    s <- 0
    for (j in seq_len(nc)) s <- s + d[i, j]
    m[i] <- s / nc
  }
  res <- matrix(0, nr, nr)
  for (j in seq_len(nc)) {
    t <- d[, j] - m
    res <- res + outer(t, t)
  }
  res / (nc - 1)
}

# Bitwise equality: unlike identical(x, y), tells 0 from -0 and NaN payloads.
design_same_bits <- function(x, y) identical(x, y, num.eq = FALSE)
