# Inverse of a square matrix through its LU factors, over inverse_.
matrix_inverse <- function(a, singular = c("error", "warning")) {
  singular <- match.arg(singular)
  design_matrix(a, "a", square = TRUE)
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
