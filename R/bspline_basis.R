# Cubic B-spline basis on equally spaced knots, over cubicbsplines_.
bspline_basis <- function(x, xl, xr, ndx) {
  if (!is.numeric(x) || !is.null(dim(x))) {
    stop("'x' must be a numeric vector of points", call. = FALSE)
  }
  if (any(is.infinite(x))) {
    stop("'x' must not contain infinite values (NA and NaN points give ",
         "rows of zeros)", call. = FALSE)
  }
  xl <- design_real(xl, "xl")
  xr <- design_real(xr, "xr")
  if (!(xr > xl)) {
    stop("'xr' must be greater than 'xl' (xl = ", format(xl), ", xr = ",
         format(xr), ")", call. = FALSE)
  }
  if (!is.finite(xr - xl)) {
    stop("the interval [xl, xr] is too wide: 'xr' - 'xl' overflows",
         call. = FALSE)
  }
  # ndx + 7 knots must fit in a 32-bit integer.
  ndx <- design_count(ndx, "ndx", 1L, .Machine$integer.max - 7L)
  nx <- length(x)
  ncoef <- ndx + 3L
  if (as.double(nx) * ncoef > .Machine$integer.max) {
    stop("the basis would have ", nx, " x ", ncoef, " entries, more than ",
         "the compiled routine can fill", call. = FALSE)
  }
  b <- matrix(NA_real_, nx, ncoef)
  if (nx == 0L) return(b)
  out <- .Fortran(C_cubicbsplines,
                  x = as.double(x), nx = nx, xl = xl, xr = xr, ndx = ndx,
                  b = b, NAOK = TRUE)$b
  if (design_is_unwritten(out)) {
    design_unwritten("cubicbsplines")
  }
  out
}
