# Argument checks shared by the R wrappers of the design routines
# (bspline_basis, grid_seq, penalty_matrix, binomial_row, cholesky_factor,
# matrix_inverse, sample_covariance). The compiled routines validate nothing
# and cannot see the length of an R vector, so every size is checked here,
# before anything is handed over.

# A single whole number in [lo, hi]; returned as an integer.
design_count <- function(v, name, lo, hi = .Machine$integer.max) {
  if (!is.numeric(v) || length(v) != 1L || is.na(v) || !is.finite(v) ||
      v != round(v)) {
    stop("'", name, "' must be a single whole number", call. = FALSE)
  }
  if (v < lo) {
    stop("'", name, "' must be at least ", lo, ", not ", v, call. = FALSE)
  }
  if (v > hi) {
    stop("'", name, "' must be at most ", hi, ", not ", v, call. = FALSE)
  }
  as.integer(v)
}

# A single finite number; returned as a double.
design_real <- function(v, name) {
  if (!is.numeric(v) || length(v) != 1L || !is.finite(v)) {
    stop("'", name, "' must be a single finite number", call. = FALSE)
  }
  as.double(v)
}

# A numeric matrix of finite values; square when `square` is TRUE.
design_matrix <- function(a, name, square = FALSE) {
  if (!is.matrix(a) || !is.numeric(a)) {
    stop("'", name, "' must be a numeric matrix", call. = FALSE)
  }
  if (square && nrow(a) != ncol(a)) {
    stop("'", name, "' must be a square matrix, not ", nrow(a), " x ",
         ncol(a), call. = FALSE)
  }
  if (!all(is.finite(a))) {
    stop("'", name, "' must not contain NA, NaN or infinite values",
         call. = FALSE)
  }
  if (as.double(nrow(a)) * max(nrow(a), ncol(a)) > .Machine$integer.max) {
    stop("'", name, "' is too large for the compiled routines", call. = FALSE)
  }
  invisible(a)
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
  any(is.na(out) & !is.nan(out))
}
