# Difference penalty matrix D'D, over penmat_.
penalty_matrix <- function(nknots, degree = 3, order = 2) {
  nknots <- design_count(nknots, "nknots", 0L)
  degree <- design_count(degree, "degree", 0L)
  order <- design_count(order, "order", 1L, .Machine$integer.max - 1L)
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
