# Sample covariance of the rows of a matrix, over covariance_.
sample_covariance <- function(d) {
  if (is.numeric(d) && is.null(dim(d))) d <- matrix(d, nrow = 1L)
  design_matrix(d, "d")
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
