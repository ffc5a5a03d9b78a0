# Reads a fit's data: the three parts of the Surv() response, the subject
# identifier and the two model matrices, after the rows with missing values
# are dealt with as `na.action` says. Nothing is checked here beyond what is
# needed to evaluate the formulas; check_rows() does the rest.

# The response's parts as expressions: start (NULL for Surv(time, event)),
# stop and event. The response is taken apart by hand rather than evaluated
# through Surv(), which would turn bad intervals into NA with a warning
# instead of an error that names the row.
frame_lhs <- function(formula) {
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
  parts <- as.list(lhs)[-1L]
  if (length(parts) == 2L) parts <- c(list(NULL), parts)
  names(parts) <- c("start", "stop", "event")
  parts
}

# survival's specials mean something to coxph() that this model does not
# have; as plain terms they would silently be taken for something else.
frame_specials <- function(f, what) {
  advice <- c(strata = "fit each stratum on its own, or give it as a factor covariate",
              cluster = "the subjects are given by 'id', and the model's frailty ties their rows",
              tt = "give time-varying covariates as rows in counting-process form",
              frailty = "the model has a frailty of its own",
              frailty.gamma = "the model has a frailty of its own",
              frailty.gaussian = "the model has a frailty of its own",
              frailty.t = "the model has a frailty of its own",
              pspline = "terms are not penalised here (only the prior 'sd_cov' shrinks them)",
              ridge = "terms are not penalised here (only the prior 'sd_cov' shrinks them)")
  used <- frame_calls(f[[length(f)]])
  hit <- intersect(used, names(advice))
  if (length(hit) > 0L) {
    stop("'", what, "' uses ", hit[1L], "(), a special of survival's ",
         "coxph() that this model does not have: ", advice[[hit[1L]]],
         call. = FALSE)
  }
  if ("offset" %in% used) {
    stop("'", what, "' has an offset() term, which this model does not ",
         "take; give the variable as a covariate or leave it out",
         call. = FALSE)
  }
  invisible(NULL)
}

# The names of the functions called in an expression, pkg::name as name.
frame_calls <- function(e) {
  if (!is.call(e)) return(character(0))
  fun <- e[[1L]]
  name <- if (is.name(fun)) {
    as.character(fun)
  } else if (is.call(fun) && length(fun) == 3L &&
             as.character(fun[[1L]]) %in% c("::", ":::")) {
    as.character(fun[[3L]])
  }
  unique(c(name, unlist(lapply(as.list(e)[-1L], frame_calls))))
}

# The response's values in `data`: start (0 for Surv(time, event)), stop and
# event, each one value per row, the event as 0/1 (a logical status, or one
# coded 1/2 as Surv() reads it, taken to 0/1).
frame_response <- function(parts, data, env) {
  n <- nrow(data)
  args <- lapply(parts, function(a) if (is.null(a)) NULL else eval(a, data, env))
  if (is.null(args$start)) args$start <- rep(0, length(args$stop))
  for (nm in c("start", "stop")) {
    if (!is.numeric(args[[nm]]) || is.factor(args[[nm]])) {
      stop("the ", nm, " times in 'formula' must be numeric", call. = FALSE)
    }
  }
  ev <- args$event
  if (is.logical(ev)) ev <- as.numeric(ev)
  if (!is.numeric(ev) || is.factor(ev)) {
    stop("the event indicator in 'formula' must be 0/1, 1/2 (censored/event, ",
         "as Surv() reads it) or logical", call. = FALSE)
  }
  coded_12 <- any(!is.na(ev)) && max(ev, na.rm = TRUE) == 2
  args$event_given <- ev
  args$event <- if (coded_12) ev - 1 else ev
  for (nm in c("start", "stop", "event")) {
    if (length(args[[nm]]) != n) {
      stop("the ", nm, " part of the response has length ",
           length(args[[nm]]), " but 'data' has ", n, " rows", call. = FALSE)
    }
  }
  args$coded_12 <- coded_12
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

# The model matrix of one side. When fitting (xlev NULL), unused factor
# levels are dropped and the returned terms carry the model frame's
# predvars, so that new data are later transformed as the fitting data were
# (scale(), poly(), ns() keep the fitting data's centres and knots).
frame_matrix <- function(tt, data, xlev, drop_intercept, what) {
  fitting <- is.null(xlev)
  mf <- stats::model.frame(tt, data, na.action = stats::na.pass, xlev = xlev,
                           drop.unused.levels = fitting)
  bad <- vapply(mf, anyNA, logical(1))
  if (any(bad)) {
    stop("missing values in ", what, " covariate(s): ",
         paste(names(mf)[bad], collapse = ", "), call. = FALSE)
  }
  if (fitting) frame_one_level(mf, what)
  mt <- attr(mf, "terms")
  if (drop_intercept) {
    attr(mt, "intercept") <- 1L
    mm <- stats::model.matrix(mt, mf)
    mm <- mm[, colnames(mm) != "(Intercept)", drop = FALSE]
  } else {
    mm <- stats::model.matrix(mt, mf)
  }
  # (missing values were refused above, so a finite sum means finite
  # entries; only otherwise are the columns read entry by entry)
  bad <- if (is.finite(sum(mm))) FALSE else colSums(!is.finite(mm)) > 0
  if (any(bad)) {
    stop("infinite values in ", what, " covariate(s): ",
         paste(colnames(mm)[bad], collapse = ", "), call. = FALSE)
  }
  attr(mm, "assign") <- NULL
  attr(mm, "contrasts") <- NULL
  # a string a row, which nothing reads, is the larger part of a large frame
  rownames(mm) <- NULL
  if (drop_intercept) attr(mt, "intercept") <- attr(tt, "intercept")
  list(matrix = mm, xlev = stats::.getXlevels(mt, mf), terms = mt)
}

# f of each column of the matrix m, named by the columns: a column at a
# time, where apply() would copy the whole matrix first.
by_column <- function(m, f) {
  stats::setNames(vapply(seq_len(ncol(m)), function(j) f(m[, j]), numeric(1)),
                  colnames(m))
}

# A factor with a single level has no contrast to estimate.
frame_one_level <- function(mf, what) {
  for (nm in names(mf)) {
    v <- mf[[nm]]
    if ((is.factor(v) || is.character(v)) && length(unique(v)) < 2L) {
      arg <- if (what == "cure") "cure" else "formula"
      stop("the factor ", nm, " in '", arg, "' has a single level (",
           format(unique(v)[1L]), ") in the data: nothing to estimate; ",
           "drop it from '", arg, "'", call. = FALSE)
    }
  }
  invisible(NULL)
}

# Each distinct id as a subject number, in order of id. Ids are compared
# by value, so 0.3 and 0.1 + 0.2 are two subjects everywhere, however they
# print.
frame_subjects <- function(id) {
  # ids that increase from row to row are their own order
  if (ids_increase(id)) return(seq_along(id))
  u <- unique(id)
  match(id, u[order(u)])
}

# Whether numeric ids increase strictly from row to row: one row a subject,
# already in order of id.
ids_increase <- function(id) {
  is.numeric(id) && isFALSE(is.unsorted(id, strictly = TRUE))
}

# The rows to drop for missing values: whole subjects, since a subject with
# a gap in its rows cannot be fitted. `miss` flags the rows with a missing
# value and `what` names where the first one is, for an error. Returns the
# rows to keep, with the counts dropped.
frame_na <- function(miss, id, na.action, what, rows = seq_along(miss)) {
  n <- length(miss)
  keep <- seq_len(n)
  if (is.character(na.action) && length(na.action) == 1L) {
    na.action <- get0(na.action, mode = "function")
  }
  if (!is.function(na.action)) {
    stop("'na.action' must be a function such as na.omit or na.fail, or ",
         "its name", call. = FALSE)
  }
  if (!any(miss)) return(list(keep = keep, action = NULL))
  k <- which(miss)[1L]
  refuse <- function() {
    stop("missing values in ", what[k], " (row ", rows[k], "); with ",
         "na.action = na.omit the subjects concerned are dropped",
         call. = FALSE)
  }
  if (identical(na.action, stats::na.fail) || identical(na.action, stats::na.pass)) {
    refuse()
  }
  probe <- data.frame(row = seq_len(n), value = ifelse(miss, NA_real_, 0))
  kept <- na.action(probe)$row
  if (any(miss[kept])) refuse()
  gone <- setdiff(keep, kept)
  # rows without an id belong to no subject and go alone
  has_id <- !is.na(id)
  gone_subjects <- unique(id[gone][has_id[gone]])
  drop <- seq_len(n) %in% gone | (has_id & id %in% gone_subjects)
  if (all(drop)) {
    stop("every subject has a missing value: no rows are left to fit",
         call. = FALSE)
  }
  action <- stats::setNames(which(drop), which(drop))
  class(action) <- if (identical(na.action, stats::na.exclude)) "exclude" else
    "omit"
  attr(action, "subjects") <- length(gone_subjects)
  message(sprintf(paste0("curesampler: %d subject(s) (%d row(s) in all) ",
                         "dropped for missing values%s"),
                  length(gone_subjects), sum(drop),
                  if (any(!has_id[drop])) "; rows without an id dropped alone"
                  else ""))
  list(keep = which(!drop), action = action)
}

# `rows` numbers the rows of `data` as the user knows them (before a
# subset), for messages; the result's `row` holds those of the rows kept.
frame_read <- function(formula, cure, data, id, na.action = stats::na.omit,
                       rows = seq_len(nrow(data))) {
  if (!is.data.frame(data)) {
    stop("'data' must be a data frame", call. = FALSE)
  }
  if (nrow(data) == 0L) {
    stop("'data' has no rows", call. = FALSE)
  }
  if (!inherits(cure, "formula") || length(cure) != 2L) {
    stop("'cure' must be a one-sided formula such as ~ x1 + x2", call. = FALSE)
  }
  parts <- frame_lhs(formula)
  frame_specials(formula, "formula")
  frame_specials(cure, "cure")
  env <- environment(formula)
  given_id <- !is.null(id)
  if (is.null(id)) id <- seq_len(nrow(data))
  if (!is.atomic(id) || !is.null(dim(id))) {
    stop("'id' must be a vector (numbers, strings or a factor) with one ",
         "value per row of 'data'", call. = FALSE)
  }
  if (length(id) != nrow(data)) {
    stop("'id' must have one value per row of 'data' (", nrow(data), ")",
         call. = FALSE)
  }
  resp <- frame_response(parts, data, env)
  lt <- frame_terms(stats::delete.response(stats::terms(formula, data = data)),
                    data)
  ct <- frame_terms(cure, data)

  # Missing values anywhere in a row, and what the first is in.
  what <- rep(NA_character_, nrow(data))
  # `miss`, the rows where v is missing, is read only where v has any: on
  # large data its temporaries would be several times the data's size.
  flag <- function(v, miss, label) {
    if (anyNA(v, recursive = TRUE)) what[miss & is.na(what)] <<- label
  }
  for (nm in c("start", "stop", "event")) {
    flag(resp[[nm]], is.na(resp[[nm]]),
         paste0("the ", nm, " part of the response"))
  }
  flag(id, is.na(id), "'id'")
  for (side in list(list(lt, "latent-time"), list(ct, "cure"))) {
    mf <- stats::model.frame(side[[1L]], data, na.action = stats::na.pass)
    for (nm in names(mf)) {
      flag(mf[[nm]], !stats::complete.cases(mf[[nm]]),
           paste0(side[[2L]], " covariate ", nm))
    }
  }
  na <- frame_na(!is.na(what), id, na.action, what, rows)
  keep <- na$keep
  if (length(keep) < nrow(data)) {
    data <- data[keep, , drop = FALSE]
    id <- id[keep]
    for (nm in c("start", "stop", "event", "event_given")) {
      resp[[nm]] <- resp[[nm]][keep]
    }
  }

  subject <- frame_subjects(id)
  if (is.null(parts$start) && given_id && anyDuplicated(subject)) {
    k <- which(duplicated(subject))[1L]
    stop("Surv(time, event) makes every row an episode of its own from time ",
         "0, but subject ", format(id[k]), " has several rows (row ", k,
         "); for data in counting-process form write the response as ",
         "Surv(start, stop, event)", call. = FALSE)
  }
  w <- frame_matrix(lt, data, NULL, TRUE, "latent-time")
  x <- frame_matrix(ct, data, NULL, FALSE, "cure")
  vars <- intersect(names(data), unique(c(all.vars(formula), all.vars(cure))))
  list(start = as.double(resp$start), stop = as.double(resp$stop),
       event = as.double(resp$event), event_given = resp$event_given,
       coded_12 = resp$coded_12, id = id, id_given = given_id,
       row = rows[keep],
       subject = subject,
       w = w$matrix, x = x$matrix,
       terms = list(latent = w$terms, cure = x$terms),
       xlevels = list(latent = w$xlev, cure = x$xlev),
       surv = parts, data = data[, vars, drop = FALSE],
       na.action = na$action)
}

# The formulas and data as the fit keeps them: `.` expanded to the columns
# of `data` other than the response's and the id's, and every variable the
# formulas name that is not a column taken into `data` from the formula's
# environment, so that the rows the fit keeps hold all it later evaluates.
# Variables that cannot be found, or have not one value per row, are left
# to the model frame's errors.
frame_resolve <- function(formula, cure, data, id_name = NULL) {
  response <- if (length(formula) == 3L) all.vars(formula[[2L]])
  dot <- setdiff(names(data), c(response, id_name))
  for (f in list(formula, cure)) {
    for (v in setdiff(all.vars(f), c(names(data), "."))) {
      value <- get0(v, envir = environment(f))
      if ((is.atomic(value) || is.factor(value)) &&
          NROW(value) == nrow(data)) {
        data[[v]] <- value
      }
    }
  }
  expand <- function(f) {
    rhs <- f[[length(f)]]
    if (!"." %in% all.vars(rhs)) return(f)
    cols <- lapply(setdiff(dot, all.vars(rhs)), as.name)
    if (length(cols) == 0L) {
      stop("'.' in '", if (length(f) == 3L) "formula" else "cure", "' ",
           "stands for no column: 'data' has none besides the response ",
           "and the id", call. = FALSE)
    }
    sum <- Reduce(function(a, b) call("+", a, b), cols)
    rhs <- do.call(substitute, list(rhs, list(. = call("(", sum))))
    tt <- stats::terms(stats::as.formula(call("~", rhs)))
    labels <- attr(tt, "term.labels")
    if (length(labels) == 0L) labels <- "1"
    stats::reformulate(labels, if (length(f) == 3L) f[[2L]],
                       attr(tt, "intercept") == 1L, environment(f))
  }
  list(formula = expand(formula), cure = expand(cure), data = data)
}
