# Row of Pascal's triangle, over coefbin_.
binomial_row <- function(order) {
  order <- design_count(order, "order", 1L, .Machine$integer.max - 1L)
  out <- .Fortran(C_coefbin, order = order, res = rep(NA_real_, order + 1L),
                  NAOK = TRUE)$res
  if (design_is_unwritten(out)) design_unwritten("coefbin")
  out
}
