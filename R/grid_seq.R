# Equally spaced grid by repeated addition, over seq_.
grid_seq <- function(xl, xr, n) {
  xl <- design_real(xl, "xl")
  xr <- design_real(xr, "xr")
  n <- design_count(n, "n", 1L)
  if (n > 1L && !is.finite(xr - xl)) {
    stop("'xr' - 'xl' overflows", call. = FALSE)
  }
  out <- .Fortran(C_seq, xl = xl, xr = xr, n = n, res = rep(NA_real_, n),
                  NAOK = TRUE)$res
  if (design_is_unwritten(out)) design_unwritten("seq")
  out
}
