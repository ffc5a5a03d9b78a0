# Checks of scalar settings of a fit, before anything is built. A vector
# where one value is expected is refused rather than silently truncated.
check_setting <- function(v, name, min = -Inf, whole = FALSE,
                          above = FALSE, what = NULL) {
  if (is.null(what)) {
    what <- paste0(if (whole) "a single whole number" else "a single number",
                   if (is.finite(min)) {
                     paste0(if (above) " greater than " else " of at least ",
                            min)
                   })
  }
  bad <- !is.numeric(v) || length(v) != 1L || is.na(v) || !is.finite(v) ||
    (whole && v != round(v)) || v < min || (above && v <= min) ||
    (whole && abs(v) > .Machine$integer.max)
  if (bad) {
    shown <- if (is.numeric(v) && length(v) == 1L) paste0(" (got ", v, ")")
      else if (length(v) != 1L) paste0(" (got length ", length(v), ")")
      else ""
    stop("'", name, "' must be ", what, shown, call. = FALSE)
  }
  invisible(v)
}

check_flag <- function(v, name) {
  if (!is.logical(v) || length(v) != 1L || is.na(v)) {
    stop("'", name, "' must be TRUE or FALSE", call. = FALSE)
  }
  invisible(v)
}

# A user-supplied proposal covariance: square of the block's size,
# symmetric and positive definite (the sampler factors it without a check).
check_covariance <- function(S, p, name) {
  if (!is.numeric(S) || !is.matrix(S) || nrow(S) != p || ncol(S) != p) {
    stop("'", name, "' must be a ", p, " x ", p, " numeric matrix",
         call. = FALSE)
  }
  if (p == 0L) return(invisible(S))
  if (any(!is.finite(S))) {
    stop("'", name, "' must have finite entries", call. = FALSE)
  }
  if (max(abs(S - t(S))) > 1e-8 * max(1, abs(S))) {
    stop("'", name, "' must be symmetric", call. = FALSE)
  }
  ev <- eigen(S, symmetric = TRUE, only.values = TRUE)$values
  if (ev[p] <= 1e-12 * max(1, abs(ev[1L]))) {
    stop("'", name, "' is singular or not positive definite (smallest ",
         "eigenvalue ", signif(ev[p], 3), ")", call. = FALSE)
  }
  invisible(S)
}
