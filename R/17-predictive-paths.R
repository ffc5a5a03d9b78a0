# The rows a prediction is made for and the draws it is made from: newdata
# or the fit's own data, read into covariate paths as the fitting data are,
# and the fit's cure threshold and end of follow-up.

# The rows to predict: newdata, or the data the fit holds ($own TRUE), and
# the name that messages give them.
predict_newdata <- function(object, newdata) {
  own <- missing(newdata) || is.null(newdata)
  if (own) {
    if (is.null(object$data)) {
      stop("'newdata' must be given: this fit does not hold the data it ",
           "was fitted to", call. = FALSE)
    }
    newdata <- object$data
  }
  fit_check_data(newdata, "newdata")
  if (nrow(newdata) == 0L) {
    stop("'newdata' must be a data frame with at least one row",
         call. = FALSE)
  }
  list(data = newdata, own = own, name = if (own) "data" else "newdata")
}

# The subjects' ids (already evaluated on newdata): as given, or, for the
# fit's own data, the fit's.
predict_id <- function(object, newdata, id) {
  id <- fit_id(id, newdata$data, "newdata")
  if (newdata$own && is.null(id)) id <- object$id
  id
}

# At most `ndraws` draws spread evenly over all chains.
predict_draws <- function(object, ndraws) {
  d <- do.call(rbind, object$draws)
  keep <- unique(round(seq(1, nrow(d), length.out = min(ndraws, nrow(d)))))
  d <- d[keep, , drop = FALSE]
  frailty <- fit_has_frailty(object)
  # without a frailty its parameters are held at 0 and have no columns
  held <- function(nm) if (frailty) d[, nm] else double(nrow(d))
  list(phi = d[, object$names$phi, drop = FALSE],
       beta = d[, object$names$beta, drop = FALSE],
       lambda = d[, object$names$lambda, drop = FALSE],
       frailty1 = held("frailty1"), frailty2 = held("frailty2"),
       frailty = frailty)
}

predict_matrix <- function(object, newdata, which, name = "newdata") {
  predict_check_covariates(object, newdata, which, name)
  frame_matrix(object$terms[[which]], newdata, object$xlevels[[which]],
               which == "latent", which)$matrix
}

# Each covariate of newdata present and of the class the fitting data had
# (a factor's values among its levels), as predict.lm's model frame checks
# them: a mistyped column would otherwise code to a matrix of other columns
# and fail far from its cause. Plain columns are checked before any term
# is evaluated on them; terms such as log(x) after.
predict_check_covariates <- function(object, newdata, which, name) {
  tt <- stats::delete.response(object$terms[[which]])
  vars <- all.vars(tt)
  env <- environment(tt)
  # variables of the fitting data must be columns; others may come from
  # the formula's environment, as they did when fitting
  fitted_cols <- if (is.null(object$data)) vars else names(object$data)
  gone <- vars[!vars %in% names(newdata) & (vars %in% fitted_cols |
    !vapply(vars, exists, logical(1), envir = env))]
  if (length(gone) > 0L) {
    stop("'", name, "' has no column ", paste(gone, collapse = ", "),
         ": give every ", if (which == "cure") "cure" else "latent-time",
         " covariate of the fit (", paste(vars, collapse = ", "), ")",
         call. = FALSE)
  }
  classes <- attr(tt, "dataClasses")
  if (is.null(classes)) return(invisible(NULL))
  xlev <- object$xlevels[[which]]
  plain <- names(classes) %in% names(newdata)
  for (key in names(classes)[plain]) {
    predict_check_class(newdata[[key]], classes[[key]], xlev[[key]],
                        paste0("column '", key, "' of '", name, "'"))
  }
  if (all(plain)) return(invisible(NULL))
  mf <- tryCatch(stats::model.frame(tt, newdata, na.action = stats::na.pass),
                 error = function(e) {
    stop("the covariates of '", name, "' cannot be evaluated as the fit's ",
         "terms: ", conditionMessage(e), call. = FALSE)
  })
  for (key in names(classes)[!plain]) {
    predict_check_class(mf[[key]], classes[[key]], xlev[[key]],
                        paste0("covariate ", key, " of '", name, "'"))
  }
  invisible(NULL)
}

# One covariate against the class it was fitted with (a class of
# stats::.MFclass()); text and factors stand for each other, as
# model.frame() takes them.
predict_check_class <- function(v, fitted, levels, what) {
  given <- stats::.MFclass(v)
  discrete <- c("factor", "ordered", "character")
  same <- given == fitted || (given %in% discrete && fitted %in% discrete)
  if (fitted == "other" || (given == "other" && !fitted %in% discrete)) {
    return(invisible(NULL))
  }
  shown <- function(x) {
    x <- unique(x[!is.na(x)])
    out <- paste(utils::head(if (is.character(x) || is.factor(x)) {
      encodeString(as.character(x), quote = "\"")
    } else format(x), 3L), collapse = ", ")
    if (length(x) > 3L) paste0(out, ", ...") else out
  }
  if (!same) {
    want <- switch(fitted,
      factor = , ordered = , character = paste0(
        "a factor or text with levels ", paste(levels, collapse = ", ")),
      numeric = "numeric",
      logical = "logical (TRUE or FALSE)",
      if (startsWith(fitted, "nmatrix.")) {
        paste0("a numeric matrix of ", sub("nmatrix.", "", fitted,
                                           fixed = TRUE), " columns")
      } else fitted)
    got <- if (given == "character") "text" else if (startsWith(given,
                                                                "nmatrix.")) {
      "a numeric matrix"
    } else given
    stop(what, " must be ", want, ", as in the data the model was fitted ",
         "to; it is ", got, " (", shown(v), ")", call. = FALSE)
  }
  if (fitted %in% discrete) {
    new <- setdiff(unique(as.character(v[!is.na(v)])), levels)
    if (length(new) > 0L) {
      stop(what, " has level", if (length(new) > 1L) "s", " ", shown(new),
           " that the data the model was fitted to do not have; its levels ",
           "are ", paste(levels, collapse = ", "), call. = FALSE)
    }
  }
  invisible(NULL)
}

# The start and stop expressions of the fit's response: from the fit, or,
# for a fit that does not hold them, its response's variable names.
predict_surv <- function(object) {
  if (!is.null(object$surv)) return(object$surv)
  r <- object$response
  if (length(r) == 3L) {
    list(start = as.name(r[1L]), stop = as.name(r[2L]), event = as.name(r[3L]))
  } else {
    list(start = NULL, stop = as.name(r[1L]), event = as.name(r[2L]))
  }
}

# Covariate paths of newdata. With the variables of the fit's start and
# stop, the rows are in counting-process form, checked as the fitting data
# are (a start of 0 opens a theta record), one path per id, or per theta
# record when no id is given; without them, each row is a subject whose
# covariates stay constant. The result holds the rows' records and
# subjects as flat vectors, subjects in order of first appearance.
predict_paths <- function(object, newdata, id, name = "newdata") {
  n <- nrow(newdata)
  surv <- predict_surv(object)
  x <- predict_matrix(object, newdata, "cure", name)
  vars <- if (is.null(surv$start)) character(0) else
    unique(c(all.vars(surv$start), all.vars(surv$stop)))
  present <- vars %in% names(newdata)
  if (!is.null(id) && (length(id) != n || !is.atomic(id) || anyNA(id))) {
    stop("'id' must have one value per row of '", name, "' (", n,
         "), without missing values", call. = FALSE)
  }
  if (length(vars) > 0L && all(present)) {
    env <- environment(object$terms$latent)
    start <- as.double(eval(surv$start, newdata, env))
    stop <- as.double(eval(surv$stop, newdata, env))
    if (length(start) != n || length(stop) != n) {
      stop("the start and stop times of '", name, "' must have one value ",
           "per row", call. = FALSE)
    }
    if (anyNA(start) || anyNA(stop)) {
      stop("the start and stop times of '", name, "' must not be missing",
           call. = FALSE)
    }
    if (is.null(id)) id <- cumsum(opens_record(start))
    rows <- check_rows(list(start = start, stop = stop, id = id, x = x),
                       where = name)
    predict_beyond_check(object, start, stop, id, rows, name)
  } else {
    if (any(present)) {
      stop("'", name, "' has ", paste(vars[present], collapse = ", "),
           " but not ", paste(vars[!present], collapse = ", "), ": give ",
           "all the start and stop variables of the fit for rows in ",
           "counting-process form, or none for constant covariates",
           call. = FALSE)
    }
    if (!is.null(id) && anyDuplicated(id)) {
      stop("'id' groups rows of '", name, "' into subjects, but ",
           if (length(vars) > 0L) {
             paste0("without the start and stop times of the fit (",
                    paste(vars, collapse = ", "), ") ")
           } else {
             "for a fit of Surv(time, event) "
           },
           "each row is a subject of its own with constant covariates; ",
           if (length(vars) > 0L) "give the times, or leave 'id' out" else
             "leave 'id' out", call. = FALSE)
    }
    start <- rep(0, n)
    stop <- rep(Inf, n)
    # a fit of Surv(time, event): each row a subject followed to its time
    if (is.null(surv$start) && all(all.vars(surv$stop) %in% names(newdata))) {
      stop <- as.double(eval(surv$stop, newdata,
                             environment(object$terms$latent)))
    }
    rows <- list(theta = seq_len(n), new_subject = rep(TRUE, n),
                 last_row = rep(TRUE, n))
    if (is.null(id)) id <- seq_len(n)
  }
  subject <- match(id, unique(id))
  record <- rows$theta
  last_of_record <- c(record[-1L] != record[-n], TRUE)
  # a subject's last theta record is the one its last row belongs to
  last_record <- record[rows$last_row][subject]
  list(n = n, x = x, start = start, stop = stop, subject = subject,
       label = unique(id), record = record,
       in_last = record == last_record,
       hi = ifelse(last_of_record, Inf, stop),
       theta_first = which(!duplicated(record)),
       theta_subject = subject[!duplicated(record)],
       nsubjects = max(subject))
}

# The paths of subjects `subj` alone (indices of paths$subject), numbered
# afresh, with the rows of the whole they came from.
predict_paths_subset <- function(paths, subj) {
  rows <- which(paths$subject %in% subj)
  rows <- rows[order(match(paths$subject[rows], subj))]
  subject <- match(paths$subject[rows], subj)
  record <- match(paths$record[rows], unique(paths$record[rows]))
  first <- which(!duplicated(record))
  list(n = length(rows), x = paths$x[rows, , drop = FALSE],
       start = paths$start[rows], stop = paths$stop[rows], subject = subject,
       label = paths$label[subj], record = record,
       in_last = paths$in_last[rows], hi = paths$hi[rows],
       theta_first = first, theta_subject = subject[first],
       nsubjects = length(subj), rows = rows)
}

# The end of each subject's follow-up, its last row's stop, which `what`
# needs (`or` the other way, if any): known, and within the fit's
# follow-up unless there is a cure threshold, beyond which the survival
# stays the cure probability.
predict_ends <- function(object, paths, name, what, or = NULL) {
  end <- paths$stop[!duplicated(paths$subject, fromLast = TRUE)]
  if (any(!is.finite(end))) {
    surv <- predict_surv(object)
    times <- if (is.null(surv$start)) {
      paste0("the time variable of the fit (", deparse(surv$stop), ")")
    } else {
      paste0("the start and stop times of the fit (", deparse(surv$start),
             ", ", deparse(surv$stop), ")")
    }
    stop(what, " needs each subject's follow-up: give '", name, "' ", times,
         if (!is.null(or)) paste0(", or ", or), call. = FALSE)
  }
  tend <- fit_time_end(object)
  if (!is.finite(fit_threshold_of(object)) && any(end > tend)) {
    k <- which(end > tend)[1L]
    stop("subject ", format(paths$label[k]), " of '", name, "' is followed ",
         "up to ", format(end[k], digits = 15), ", beyond the end of ",
         "follow-up of the fit (", tend, "), where the baseline hazard is ",
         "not known", call. = FALSE)
  }
  end
}

# An earlier theta record of a path contributes theta F at its end, where
# the baseline hazard must be known: within the fit's follow-up.
predict_beyond_check <- function(object, start, stop, id, rows, name) {
  # with a cure threshold, F is 1 from it on
  if (is.finite(fit_threshold_of(object))) return(invisible(NULL))
  tmax <- object$design$tmax
  subject <- match(id, unique(id))
  last_record <- rows$theta[rows$last_row][subject]
  k <- which(rows$theta != last_record & stop > tmax)[1L]
  if (!is.na(k)) {
    stop("row ", k, " of '", name, "' (id ", format(id[k]), "): an ",
         "earlier theta record runs to ", format(stop[k], digits = 15),
         ", beyond the end of follow-up of the fit (", tmax, "), where the ",
         "baseline hazard is not known", call. = FALSE)
  }
  invisible(NULL)
}



