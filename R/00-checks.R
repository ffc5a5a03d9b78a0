# Argument checks, one family for the fitting function, the methods and the
# R functions of the compiled routines. Each stops with a message that names
# the argument and says what it must be. The compiled routines cannot see
# the length of an R vector, so every size is checked here first.

# A single finite number (whole when `whole`), at least `min` (above it when
# `above`) and at most `max`; a vector where one value is expected is
# refused rather than silently truncated. Returns it as an integer when
# whole, else as a double.
check_number <- function(v, name, min = -Inf, max = Inf, whole = FALSE,
                         above = FALSE, what = NULL) {
  if (is.null(what)) {
    range <- if (is.finite(min) && is.finite(max)) {
      paste0(" from ", min, " to ", max)
    } else if (is.finite(min)) {
      paste0(if (above) " greater than " else " of at least ", min)
    } else if (is.finite(max)) {
      paste0(" of at most ", max)
    } else {
      ""
    }
    what <- paste0(if (whole) "a single whole number" else
      "a single finite number", range)
  }
  bad <- !is.numeric(v) || length(v) != 1L || is.na(v) || !is.finite(v) ||
    (whole && v != round(v)) || v < min || v > max ||
    (above && v <= min) || (whole && abs(v) > .Machine$integer.max)
  if (bad) {
    shown <- if (is.numeric(v) && length(v) == 1L) paste0(" (got ", v, ")")
      else if (length(v) != 1L) paste0(" (got length ", length(v), ")")
      else ""
    stop("'", name, "' must be ", what, shown, call. = FALSE)
  }
  if (whole) as.integer(v) else as.double(v)
}

# Whether every element of a numeric vector v is a whole number in [lo, hi]:
# by its range, so that a large integer vector is read without temporaries
# of its length.
whole_between <- function(v, lo, hi = Inf) {
  if (length(v) == 0L) return(TRUE)
  if (anyNA(v)) return(FALSE)
  if (!is.integer(v) && !all(v == round(v))) return(FALSE)
  r <- range(v)
  r[1L] >= lo && r[2L] <= hi
}

# A count handed to a compiled routine: a single non-negative whole number.
check_count <- function(v, name) {
  check_number(v, name, 0, whole = TRUE,
               what = "a single non-negative whole number")
}

check_flag <- function(v, name) {
  if (!is.logical(v) || length(v) != 1L || is.na(v)) {
    stop("'", name, "' must be TRUE or FALSE", call. = FALSE)
  }
  invisible(v)
}

# A numeric vector of exactly n values.
check_vector <- function(v, n, name) {
  if (!is.numeric(v) || length(v) != n) {
    stop("'", name, "' must be a numeric vector of length ", n, call. = FALSE)
  }
  invisible(v)
}

# An n x n numeric matrix (for n = 0, any empty numeric).
check_square <- function(m, n, name) {
  if (!is.numeric(m) || length(m) != n * n ||
      (n > 0 && (!is.matrix(m) || nrow(m) != n || ncol(m) != n))) {
    stop("'", name, "' must be a ", n, " x ", n, " numeric matrix",
         call. = FALSE)
  }
  invisible(m)
}

# A matrix argument given as a matrix must have the stated dimensions (NULL
# for any); a plain vector is taken as filled column by column, its length
# checked by check_vector().
check_shape <- function(m, nrow, ncol, name) {
  if (is.matrix(m) && (nrow(m) != nrow || (!is.null(ncol) && ncol(m) != ncol))) {
    stop("'", name, "' must be a ", nrow, " x ",
         if (is.null(ncol)) "k" else ncol, " matrix, not ",
         nrow(m), " x ", ncol(m), call. = FALSE)
  }
  invisible(m)
}

# A numeric matrix of finite values, small enough for a compiled routine to
# index; square when `square` is TRUE.
check_matrix <- function(a, name, square = FALSE) {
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

# A user-supplied proposal covariance: square of the block's size,
# symmetric and positive definite (the sampler refuses one that its
# Cholesky factor cannot take, but only once the chain is set up).
check_covariance <- function(S, p, name) {
  if (!is.numeric(S) || !is.matrix(S) || nrow(S) != p || ncol(S) != p) {
    stop("'", name, "' must be a ", p, " x ", p, " numeric matrix",
         call. = FALSE)
  }
  if (p == 0L) return(invisible(S))
  if (any(!is.finite(S))) {
    stop("'", name, "' must have finite entries", call. = FALSE)
  }
  # Both thresholds are relative to the matrix's own scale: a covariate in
  # large units has a tiny proposal variance that is perfectly sound.
  if (max(abs(S - t(S))) > 1e-8 * max(abs(S))) {
    stop("'", name, "' must be symmetric", call. = FALSE)
  }
  ev <- eigen(S, symmetric = TRUE, only.values = TRUE)$values
  if (ev[p] <= 1e-12 * abs(ev[1L])) {
    stop("'", name, "' is singular or not positive definite (smallest ",
         "eigenvalue ", signif(ev[p], 3), ")", call. = FALSE)
  }
  invisible(S)
}

# Arguments that reached `...` of a function that takes none there are
# refused, by name (unnamed ones by their expression), rather than passed on
# to be ignored. dots is substitute(list(...)); takes names the function's
# other arguments for the message, and hint is added to its end.
refuse_dots <- function(dots, fun, takes = NULL, hint = NULL) {
  dots <- as.list(dots)[-1L]
  if (length(dots) == 0L) return(invisible(NULL))
  nm <- names(dots)
  if (is.null(nm)) nm <- character(length(dots))
  shown <- ifelse(nzchar(nm), paste0("'", nm, "'"),
                  paste0("unnamed ", vapply(dots, function(e) {
                    paste(deparse(e, nlines = 1L), collapse = "")
                  }, "")))
  stop(fun, "() has no argument", if (length(dots) > 1L) "s", " ",
       paste(shown, collapse = ", "),
       if (!is.null(takes)) paste0("; its arguments are ", takes), hint,
       call. = FALSE)
}
