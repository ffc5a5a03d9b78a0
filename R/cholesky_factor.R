# Lower Cholesky factor, over cholesky_.
cholesky_factor <- function(a) {
  design_matrix(a, "a", square = TRUE)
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
