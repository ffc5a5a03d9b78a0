# R functions of the compiled design routines: the fitting code builds its
# layout with these too, so it is built exactly as users can rebuild it.

# Cubic B-spline basis on equally spaced knots, over cubicbsplines_.
bspline_basis <- function(x, xl, xr, ndx) {
  if (!is.numeric(x) || !is.null(dim(x))) {
    stop("'x' must be a numeric vector of points", call. = FALSE)
  }
  if (any(is.infinite(x))) {
    stop("'x' must not contain infinite values (NA and NaN points give ",
         "rows of zeros)", call. = FALSE)
  }
  xl <- check_number(xl, "xl")
  xr <- check_number(xr, "xr")
  if (!(xr > xl)) {
    stop("'xr' must be greater than 'xl' (xl = ", format(xl), ", xr = ",
         format(xr), ")", call. = FALSE)
  }
  if (!is.finite(xr - xl)) {
    stop("the interval [xl, xr] is too wide: 'xr' - 'xl' overflows",
         call. = FALSE)
  }
  # ndx + 7 knots must fit in a 32-bit integer.
  ndx <- check_number(ndx, "ndx", 1L, .Machine$integer.max - 7L, whole = TRUE)
  nx <- length(x)
  ncoef <- ndx + 3L
  if (as.double(nx) * ncoef > .Machine$integer.max) {
    stop("the basis would have ", nx, " x ", ncoef, " entries, more than ",
         "the compiled routine can fill", call. = FALSE)
  }
  # written in place: .Fortran would copy the basis of every data row
  out <- .Call(C_cubicbsplines_call, as.double(x), as.double(xl),
               as.double(xr), as.integer(ndx))
  if (design_is_unwritten(out)) {
    design_unwritten("cubicbsplines")
  }
  out
}

# Equally spaced grid by repeated addition, over seq_.
grid_seq <- function(xl, xr, n) {
  xl <- check_number(xl, "xl")
  xr <- check_number(xr, "xr")
  n <- check_number(n, "n", 1L, whole = TRUE)
  if (n > 1L && !is.finite(xr - xl)) {
    stop("'xr' - 'xl' overflows", call. = FALSE)
  }
  out <- .Fortran(C_seq, xl = xl, xr = xr, n = n, res = rep(NA_real_, n),
                  NAOK = TRUE)$res
  if (design_is_unwritten(out)) design_unwritten("seq")
  out
}

# Difference penalty matrix D'D, over penmat_.
penalty_matrix <- function(nknots, degree = 3, order = 2) {
  nknots <- check_number(nknots, "nknots", 0L, whole = TRUE)
  degree <- check_number(degree, "degree", 0L, whole = TRUE)
  order <- check_number(order, "order", 1L, .Machine$integer.max - 1L, whole = TRUE)
  n <- as.double(nknots) + degree
  if (n < 1) {
    stop("'nknots' + 'degree' (the number of coefficients) must be at ",
         "least 1", call. = FALSE)
  }
  if (n * n > .Machine$integer.max) {
    stop("a penalty matrix of side ", n, " is too large for the compiled ",
         "routine", call. = FALSE)
  }
  n <- as.integer(n)
  out <- .Fortran(C_penmat, nknots = nknots, degree = degree, order = order,
                  res = matrix(NA_real_, n, n), NAOK = TRUE)$res
  if (design_is_unwritten(out)) design_unwritten("penmat")
  out
}

# Row of Pascal's triangle, over coefbin_.
binomial_row <- function(order) {
  order <- check_number(order, "order", 1L, .Machine$integer.max - 1L, whole = TRUE)
  out <- .Fortran(C_coefbin, order = order, res = rep(NA_real_, order + 1L),
                  NAOK = TRUE)$res
  if (design_is_unwritten(out)) design_unwritten("coefbin")
  out
}

# Lower Cholesky factor, over cholesky_.
cholesky_factor <- function(a) {
  check_matrix(a, "a", square = TRUE)
  n <- nrow(a)
  if (n == 0L) return(matrix(0, 0L, 0L))
  l <- .Fortran(C_cholesky, res = matrix(NA_real_, n, n), n = n,
                a = as.double(a), NAOK = TRUE)$res
  # The compiled routine returns no status. LAPACK's dpotrf stops at the
  # first leading minor that is not positive definite and leaves its
  # reduced diagonal entry there, which is <= 0 or NaN; a complete factor
  # has a strictly positive diagonal.
  d <- diag(l)
  bad <- which(!(d > 0))
  if (length(bad) > 0L) {
    stop("'a' is not positive definite: its leading minor of order ",
         bad[1L], " is not positive", call. = FALSE)
  }
  l
}

# Inverse of a square matrix through its LU factors, over inverse_.
matrix_inverse <- function(a, singular = c("error", "warning")) {
  singular <- match.arg(singular)
  check_matrix(a, "a", square = TRUE)
  n <- nrow(a)
  if (n == 0L) return(matrix(0, 0L, 0L))
  r <- .Fortran(C_inverse, res = matrix(NA_real_, n, n), n = n,
                a = as.double(a), info = NA_integer_, NAOK = TRUE)
  info <- r$info
  if (is.na(info)) design_unwritten("inverse")
  if (info == -100L) {
    stop("the order of 'a' must be at least 1", call. = FALSE)
  }
  if (info == -101L) design_unwritten("inverse")
  if (info < 0L) {
    stop("LAPACK rejected argument ", -info, " (info = ", info, ")",
         call. = FALSE)
  }
  res <- r$res
  if (info > 0L) {
    msg <- paste0("'a' is exactly singular: diagonal entry ", info,
                  " of its LU factor U is zero (info = ", info, ")")
    if (singular == "error") stop(msg, call. = FALSE)
    warning(msg, "; the result is not an inverse", call. = FALSE)
    attr(res, "info") <- info
  }
  res
}

# Sample covariance of the rows of a matrix, over covariance_.
sample_covariance <- function(d) {
  if (is.numeric(d) && is.null(dim(d))) d <- matrix(d, nrow = 1L)
  check_matrix(d, "d")
  nr <- nrow(d)
  nc <- ncol(d)
  if (nc < 2L) {
    stop("'d' needs at least two observations (columns), not ", nc,
         call. = FALSE)
  }
  if (nr == 0L) return(matrix(0, 0L, 0L))
  if (as.double(nr) * nr > .Machine$integer.max) {
    stop("a covariance matrix of side ", nr, " is too large for the ",
         "compiled routine", call. = FALSE)
  }
  out <- .Fortran(C_covariance, nrow = nr, ncol = nc, d = as.double(d),
                  res = matrix(NA_real_, nr, nr), NAOK = TRUE)$res
  if (design_is_unwritten(out)) design_unwritten("covariance")
  out
}

# Raised when a compiled routine left its pre-filled output unwritten: it
# does so only when it could not obtain its working storage.
design_unwritten <- function(routine) {
  stop("the compiled routine '", routine, "' wrote no result (its working ",
       "storage could not be allocated)", call. = FALSE)
}

# TRUE when `out`, pre-filled with NA, still holds R's NA: the routines write
# all of their output or none of it, and a value they compute from finite
# inputs is never R's NA (an overflow may give NaN, which is not NA here).
design_is_unwritten <- function(out) {
  anyNA(out) && any(is.na(out) & !is.nan(out))
}
