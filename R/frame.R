# Reads a fit's data: the three parts of the Surv() response, the subject
# identifier and the two model matrices. Nothing is checked here beyond what
# is needed to evaluate the formulas; frame_check_rows() does the rest.

# The response is taken apart by hand rather than evaluated through Surv(),
# which would turn bad intervals into NA with a warning instead of an error
# that names the row.
frame_response <- function(formula, data) {
  if (!inherits(formula, "formula") || length(formula) != 3L) {
    stop("'formula' must be a two-sided formula Surv(start, stop, event) ~ terms",
         call. = FALSE)
  }
  lhs <- formula[[2L]]
  fun <- if (is.call(lhs)) lhs[[1L]] else NULL
  is_surv <- identical(fun, as.name("Surv")) ||
    (is.call(fun) && identical(fun[[1L]], as.name("::")) &&
       identical(fun[[3L]], as.name("Surv")))
  if (!is_surv || !(length(lhs) %in% c(3L, 4L)) || !is.null(names(lhs))) {
    stop("the left-hand side of 'formula' must be Surv(start, stop, event) ",
         "or Surv(stop, event)", call. = FALSE)
  }
  env <- environment(formula)
  args <- lapply(as.list(lhs)[-1L], function(a) eval(a, data, env))
  if (length(args) == 2L) args <- c(list(rep(0, length(args[[1L]]))), args)
  names(args) <- c("start", "stop", "event")
  for (nm in c("start", "stop")) {
    if (!is.numeric(args[[nm]]) || is.factor(args[[nm]])) {
      stop("the ", nm, " times in 'formula' must be numeric", call. = FALSE)
    }
  }
  ev <- args$event
  if (is.logical(ev)) ev <- as.numeric(ev)
  if (!is.numeric(ev) || is.factor(ev)) {
    stop("the event indicator in 'formula' must be 0/1 (numeric or logical)",
         call. = FALSE)
  }
  args$event <- ev
  n <- nrow(data)
  for (nm in names(args)) {
    if (length(args[[nm]]) != n) {
      stop("the ", nm, " part of the response has length ",
           length(args[[nm]]), " but 'data' has ", n, " rows", call. = FALSE)
    }
  }
  args
}

# Terms of one side of the model. An intercept is always part of the terms
# so that factors get the usual treatment contrasts; for the latent part it
# is dropped again afterwards, since the baseline hazard plays its role.
frame_terms <- function(rhs, data) {
  tt <- stats::terms(rhs, data = data)
  if (attr(tt, "response") == 1L) tt <- stats::delete.response(tt)
  tt
}

frame_matrix <- function(tt, data, xlev, drop_intercept, what) {
  mf <- stats::model.frame(tt, data, na.action = stats::na.pass, xlev = xlev)
  bad <- vapply(mf, anyNA, logical(1))
  if (any(bad)) {
    stop("missing values in ", what, " covariate(s): ",
         paste(names(mf)[bad], collapse = ", "), call. = FALSE)
  }
  if (drop_intercept) {
    attr(tt, "intercept") <- 1L
    mm <- stats::model.matrix(tt, mf)
    mm <- mm[, colnames(mm) != "(Intercept)", drop = FALSE]
  } else {
    mm <- stats::model.matrix(tt, mf)
  }
  bad <- colSums(!is.finite(mm)) > 0
  if (any(bad)) {
    stop("infinite values in ", what, " covariate(s): ",
         paste(colnames(mm)[bad], collapse = ", "), call. = FALSE)
  }
  attr(mm, "assign") <- NULL
  attr(mm, "contrasts") <- NULL
  list(matrix = mm, xlev = stats::.getXlevels(tt, mf))
}

frame_read <- function(formula, cure, data, id) {
  if (!is.data.frame(data)) {
    stop("'data' must be a data frame", call. = FALSE)
  }
  if (nrow(data) == 0L) {
    stop("'data' has no rows", call. = FALSE)
  }
  if (!inherits(cure, "formula") || length(cure) != 2L) {
    stop("'cure' must be a one-sided formula such as ~ x1 + x2", call. = FALSE)
  }
  resp <- frame_response(formula, data)
  if (is.null(id)) id <- seq_len(nrow(data))
  if (!is.atomic(id) || !is.null(dim(id))) {
    stop("'id' must be a vector (numbers, strings or a factor) with one ",
         "value per row of 'data'", call. = FALSE)
  }
  if (length(id) != nrow(data)) {
    stop("'id' must have one value per row of 'data' (", nrow(data), ")",
         call. = FALSE)
  }
  for (nm in names(resp)) {
    if (anyNA(resp[[nm]])) {
      stop("missing values in the ", nm, " part of the response (row ",
           which(is.na(resp[[nm]]))[1L], ")", call. = FALSE)
    }
  }
  if (anyNA(id)) {
    stop("missing values in 'id' (row ", which(is.na(id))[1L], ")",
         call. = FALSE)
  }
  lt <- frame_terms(stats::delete.response(stats::terms(formula, data = data)),
                    data)
  ct <- frame_terms(cure, data)
  w <- frame_matrix(lt, data, NULL, TRUE, "latent-time")
  x <- frame_matrix(ct, data, NULL, FALSE, "cure")
  list(start = as.double(resp$start), stop = as.double(resp$stop),
       event = as.double(resp$event), id = id,
       w = w$matrix, x = x$matrix,
       terms = list(latent = lt, cure = ct),
       xlevels = list(latent = w$xlev, cure = x$xlev))
}
