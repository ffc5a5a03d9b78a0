# Predictions with credible intervals from the posterior draws, or the
# draws themselves (summary = FALSE). The arguments after ... must be named
# in full: `prob` (another package's name for `level`) would otherwise match
# `probs` and give a quantile instead of an interval.
predict.cure_mcmc <- function(object, newdata,
                              type = c("cure", "survival", "linear"),
                              times = NULL, id = NULL,
                              part = c("cure", "latent"), level = 0.95,
                              ndraws = 500, ..., probs = NULL,
                              summary = TRUE, average = FALSE) {
  dots <- substitute(list(...))
  refuse_dots(dots, "predict", hint = if ("prob" %in% names(dots)) {
    " ('level' is the probability of the interval, 'probs' adds quantiles)"
  })
  type <- match.arg(type)
  part <- match.arg(part)
  newdata <- predict_newdata(object, newdata)
  id <- predict_id(object, newdata, eval(substitute(id), newdata$data,
                                         parent.frame()))
  predict_core(object, newdata, type, times, id, part, level, probs, ndraws,
               summary, average)
}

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

# The work of predict(), also behind posterior_linpred() and
# posterior_epred(): newdata from predict_newdata(), id evaluated, ndraws
# NULL for all the draws.
predict_core <- function(object, newdata, type, times, id, part, level,
                         probs, ndraws, summary, average) {
  check_number(level, "level", 0, above = TRUE)
  if (level >= 1) stop("'level' must be below 1", call. = FALSE)
  probs <- predict_probs(probs)
  if (!isTRUE(summary) && !isFALSE(summary)) {
    stop("'summary' must be TRUE or FALSE", call. = FALSE)
  }
  if (!isTRUE(average) && !isFALSE(average)) {
    stop("'average' must be TRUE or FALSE", call. = FALSE)
  }
  if (average && type != "survival") {
    stop("'average' is for type = \"survival\" (the survival curve ",
         "averaged over the subjects)", call. = FALSE)
  }
  if (is.null(ndraws)) ndraws <- sum(vapply(object$draws, nrow, 1L))
  check_number(ndraws, "ndraws", 1, whole = TRUE)
  d <- predict_draws(object, ndraws)
  band <- function(m) predict_band(m, level, probs)
  name <- newdata$name
  newdata <- newdata$data
  if (type == "linear") {
    m <- if (part == "cure") {
      predict_matrix(object, newdata, "cure") %*% t(d$beta)
    } else {
      predict_matrix(object, newdata, "latent") %*% t(d$lambda)
    }
    if (summary) return(band(m))
    return(predict_draws_matrix(m, rownames(newdata)))
  }
  if (type == "cure") {
    res <- predict_cure(object, newdata, id, d, band, name,
                        draws = !summary)
    predict_follow_up_warning(object, res$cdf)
    if (summary) return(res$table)
    return(predict_draws_matrix(res$draws, id_labels(res$label)))
  }
  times <- predict_times(object, times)
  nt <- length(times)
  paths <- predict_paths(object, newdata, id, name)
  w <- predict_matrix(object, newdata, "latent")
  base <- predict_baseline(object, d)
  if (average) {
    # the subjects' mean, draw by draw
    sums <- predict_survival(paths, w, d, base, times, function(s, subj) {
      rowsum(s, rep(seq_len(nt), length(subj)), reorder = FALSE)
    })
    mean_s <- Reduce(`+`, sums) / paths$nsubjects
    if (summary) return(cbind(time = times, band(mean_s)))
    return(predict_draws_matrix(mean_s, as.character(times)))
  }
  if (!summary) {
    s <- do.call(rbind, predict_survival(paths, w, d, base, times,
                                         function(s, subj) s))
    labels <- id_labels(paths$label)
    if (nt == 1L) return(predict_draws_matrix(s, labels))
    # rows of s are times within subjects
    out <- aperm(array(t(s), c(nrow(d$beta), nt, paths$nsubjects)),
                 c(1L, 3L, 2L))
    dimnames(out) <- list(NULL, labels, as.character(times))
    return(out)
  }
  out <- predict_survival(paths, w, d, base, times, function(s, subj) {
    cbind(id = rep(paths$label[subj], each = nt),
          time = rep(times, length(subj)), band(s), stringsAsFactors = FALSE)
  })
  out <- do.call(rbind, out)
  rownames(out) <- NULL
  out
}

# Draws of m (a row per prediction, a column per draw) as a draws x
# predictions matrix, the columns named.
predict_draws_matrix <- function(m, labels) {
  out <- t(m)
  dimnames(out) <- list(NULL, labels)
  out
}

# The quantiles asked for besides the interval: NULL or probabilities.
predict_probs <- function(probs) {
  if (is.null(probs)) return(NULL)
  if (!is.numeric(probs) || length(probs) == 0L || anyNA(probs) ||
      any(probs < 0 | probs > 1) || anyDuplicated(probs)) {
    stop("'probs' must be distinct probabilities between 0 and 1",
         call. = FALSE)
  }
  as.double(probs)
}

# The times of a survival prediction: within the follow-up of the fit, where
# the baseline hazard is known, or any time with a cure threshold, beyond
# which the survival is the cure probability.
predict_times <- function(object, times) {
  tmax <- object$design$tmax
  cured <- is.finite(fit_threshold_of(object))
  if (is.null(times)) {
    return(seq(0, max(tmax, fit_time_end(object)), length.out = 51L))
  }
  if (!is.numeric(times) || length(times) == 0L || anyNA(times) ||
      any(times < 0 | !is.finite(times)) || (!cured && any(times > tmax))) {
    stop("'times' must be one or more numbers ",
         if (cured) "of at least 0" else
           paste0("between 0 and the end of follow-up (", tmax, ")"),
         call. = FALSE)
  }
  as.double(times)
}

# Posterior mean and equal-tailed interval of each row of m (one column per
# draw), with the quantiles `probs` (columns q2.5, q50, ...) when given; the
# quantiles are R's (type 7), from compiled code.
predict_band <- function(m, level, probs = NULL) {
  a <- (1 - level) / 2
  if (!is.matrix(m)) m <- as.matrix(m)
  if (!is.double(m)) storage.mode(m) <- "double"
  q <- .Call(C_row_quantiles_call, m, c(a, 1 - a, probs))
  out <- data.frame(estimate = rowMeans(m), lower = q[, 1L], upper = q[, 2L])
  if (length(probs) > 0L) {
    out[predict_prob_names(probs)] <- as.data.frame(q[, -(1:2), drop = FALSE])
  }
  out
}

predict_prob_names <- function(probs) {
  paste0("q", format(100 * probs, digits = 15, trim = TRUE,
                     drop0trailing = TRUE))
}

# Cure probabilities of newdata's paths, with the population survival at
# tau and the latent distribution F(tau) of each path's last theta record
# (NA when newdata lacks the latent covariates); tau is the end of
# follow-up, or the cure threshold, where F is 1. Also returns each path's
# posterior mean of F(tau), the figure every report of it uses. With
# draws = TRUE the table is replaced by the cure probabilities' draws (a row
# per path) and the paths' labels.
predict_cure <- function(object, newdata, id, d, band, name = "newdata",
                         draws = FALSE) {
  paths <- predict_paths(object, newdata, id, name)
  latent_vars <- all.vars(stats::delete.response(object$terms$latent))
  has_latent <- all(latent_vars %in% names(newdata))
  tmax <- fit_time_end(object)
  cols <- c("surv_tau", "surv_tau_lower", "surv_tau_upper", "cdf_tau",
            "cdf_tau_lower", "cdf_tau_upper")
  three <- c("estimate", "lower", "upper")
  if (!has_latent) {
    theta <- exp(paths$x[paths$theta_first, , drop = FALSE] %*% t(d$beta))
    s <- rowsum(theta, paths$theta_subject, reorder = FALSE)
    cure <- predict_laplace(s, d$frailty1, d$frailty2, d$frailty)
    if (draws) return(list(draws = cure, cdf = NULL, label = paths$label))
    out <- cbind(id = paths$label, band(cure), stringsAsFactors = FALSE)
    out$tau <- tmax
    out[cols] <- NA_real_
    rownames(out) <- NULL
    return(list(table = out, cdf = NULL))
  }
  w <- predict_matrix(object, newdata, "latent")
  base <- predict_baseline(object, d)
  parts <- predict_survival(paths, w, d, base, tmax, function(s, rows, p) {
    if (draws) return(list(cure = p$cure, cdf = rowMeans(p$cdf)))
    list(cure = band(p$cure), surv = band(s)[three], cdf = band(p$cdf)[three])
  }, parts = TRUE)
  pick <- function(nm) do.call(rbind, lapply(parts, `[[`, nm))
  if (draws) {
    return(list(draws = pick("cure"), cdf = unlist(lapply(parts, `[[`, "cdf"),
                                                   use.names = FALSE),
                label = paths$label))
  }
  out <- cbind(id = paths$label, pick("cure"), stringsAsFactors = FALSE)
  out$tau <- tmax
  out[cols[1:3]] <- pick("surv")
  out[cols[4:6]] <- pick("cdf")
  rownames(out) <- NULL
  list(table = out, cdf = out$cdf_tau)
}

# Without a cure threshold the cure probability assumes that the latent
# distribution reaches 1; say so when it is far from it by the end of
# follow-up, for the rows predicted or, without their latent covariates,
# for a typical subject. F(tau) is the posterior mean throughout.
predict_follow_up_warning <- function(object, cdf) {
  if (is.finite(fit_threshold_of(object))) return(invisible(NULL))
  what <- "(posterior mean)"
  if (is.null(cdf)) {
    f <- summary_follow_up(object, 0.95)
    if (is.null(f)) return(invisible(NULL))
    cdf <- f$mean
    what <- "(posterior mean, for a typical subject)"
  } else if (length(cdf) > 1L) {
    what <- "(posterior mean, lowest row)"
  }
  if (any(cdf < 0.95)) {
    warning("follow-up is too short for the cure fraction: by its end ",
            "(tau = ", format(object$design$tmax, digits = 4),
            ") the latent distribution ",
            "reaches only F(tau) = ", format(signif(min(cdf), 2)), " ",
            what, ", so the cure probability extrapolates beyond the data; ",
            "the population survival at tau (column surv_tau) is what the ",
            "data support, or fit with a cure threshold ('cure_threshold')",
            call. = FALSE)
  }
  invisible(NULL)
}

# Bounds of repf2, the frailty's index, as the compiled log-posterior clamps
# it: 0.001 and 0.999 in single precision, widened to double.
repf2_bounds <- c(0.0010000000474974513, 0.9990000128746033)

# The frailty's Laplace transform at s (a matrix, one column per draw), as
# in the model, with repf2 clamped as the log-posterior clamps it. Taken
# through expm1 and log1p: as the frailty variance vanishes, 1 - z^(1 - repf2)
# would cancel to 0 and give a survival of 1 instead of exp(-s).
predict_laplace <- function(s, frailty1, frailty2, frailty = TRUE) {
  if (!frailty) return(exp(-as.matrix(s)))
  r1 <- exp(frailty1)
  r2 <- pmin(pmax(stats::plogis(frailty2), repf2_bounds[1L]),
             repf2_bounds[2L])
  s <- as.matrix(s)
  # one value per draw, spread over the rows of a column
  per <- function(v) rep(v, each = nrow(s))
  k <- r2 / (r1 * (1 - r2))
  u <- log1p(s * per(r1 / r2))
  exp(-(expm1(u * per(1 - r2)) * per(k)))
}

# At most `ndraws` draws spread evenly over all chains.
predict_draws <- function(object, ndraws) {
  d <- do.call(rbind, object$draws)
  keep <- unique(round(seq(1, nrow(d), length.out = min(ndraws, nrow(d)))))
  d <- d[keep, , drop = FALSE]
  d <- fit_chain_rows(object, d)
  list(phi = d[, object$names$phi, drop = FALSE],
       beta = d[, object$names$beta, drop = FALSE],
       lambda = d[, object$names$lambda, drop = FALSE],
       frailty1 = d[, "frailty1"], frailty2 = d[, "frailty2"],
       frailty = fit_has_frailty(object))
}

predict_matrix <- function(object, newdata, which) {
  frame_matrix(object$terms[[which]], newdata, object$xlevels[[which]],
               which == "latent", which)$matrix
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
  x <- predict_matrix(object, newdata, "cure")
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

# Population survival of the paths at `times`, a block of subjects at a
# time so that the matrices stay small: for each block, fun(s, subjects)
# gets s, the survival with one row per subject and time (times within
# subjects) and one column per draw, and its results are returned as a
# list. With parts = TRUE fun also gets the pieces: F of the last theta
# record (shaped as s) and the cure probability (a row per subject).
#
# A subject's latent cumulative hazard at t adds, over the rows of its last
# theta record, exp(w lambda) times the baseline's increase over the row's
# interval (start, stop] cut at t, the last row's covariates carried on
# beyond its stop; an earlier theta record's, at its end, adds them over
# its whole rows. The sums run in compiled code, draw by draw.
predict_survival <- function(paths, w, d, base, times, fun, parts = FALSE,
                             cells = 1e6) {
  nd <- nrow(d$beta)
  nt <- length(times)
  r1 <- exp(d$frailty1)
  r2 <- pmin(pmax(stats::plogis(d$frailty2), repf2_bounds[1L]),
             repf2_bounds[2L])
  draws <- list(lambda = as_double(d$lambda), beta = as_double(d$beta),
                a = as.double(r1 / r2), b = as.double(1 - r2),
                k = as.double(r2 / (r1 * (1 - r2))), frailty = d$frailty)
  grid <- list(cum = as_double(base$cum), edges = as.double(base$edges),
               width = as.double(base$width),
               threshold = as.double(base$threshold))
  x_rec <- paths$x[paths$theta_first, , drop = FALSE]
  storage.mode(x_rec) <- "double"
  storage.mode(w) <- "double"
  rows_of <- split(seq_len(paths$n), paths$subject)
  # subjects per block: about `cells` entries in the survival matrix
  per_subject <- max(1, paths$n * nt / paths$nsubjects)
  size <- max(1L, floor(cells / (nd * per_subject)))
  blocks <- split(seq_len(paths$nsubjects),
                  ceiling(seq_len(paths$nsubjects) / size))
  lapply(blocks, function(subj) {
    rows <- unlist(rows_of[subj], use.names = FALSE)
    rec <- paths$record[rows]
    first_rec <- rec[1L]
    block <- list(start = as.double(paths$start[rows]),
                  stop = as.double(paths$stop[rows]),
                  hi = as.double(paths$hi[rows]),
                  record = as.integer(rec - first_rec),
                  subject = as.integer(paths$subject[rows] - subj[1L]),
                  in_last = as.integer(paths$in_last[rows]),
                  nsubjects = length(subj),
                  w = w[rows, , drop = FALSE],
                  x = x_rec[seq(first_rec, rec[length(rec)]), , drop = FALSE])
    res <- .Call(C_predict_survival_call, grid, block, draws, as.double(times),
                 parts)
    if (parts) fun(res$surv, subj, res) else fun(res$surv, subj)
  })
}

# Baseline hazard on a fine grid of the follow-up (up to the cure
# threshold, when there is one), by the midpoint rule (one column per
# draw).
predict_grid <- function(object, d, cells = 1000L) {
  des <- object$design
  width <- fit_time_end(object) / cells
  mids <- (seq_len(cells) - 0.5) * width
  b <- bspline_basis(mids, 0, des$boundary, des$ndx)
  list(mids = mids, width = width,
       edges = c(0, seq_len(cells) * width),
       h0 = exp(b %*% t(d$phi)) * width, threshold = fit_threshold_of(object))
}

# The cumulative baseline hazard at the grid's edges (cells + 1 rows, one
# column per draw), linear between them.
predict_baseline <- function(object, d, cells = 1000L) {
  g <- predict_grid(object, d, cells)
  g$cum <- rbind(0, apply(g$h0, 2L, cumsum))
  g
}

# The cumulative baseline hazard at times t (a row per time, a column per
# draw), for 0 <= t <= the end of follow-up.
predict_h0 <- function(base, t) {
  n <- length(base$mids)
  idx <- findInterval(t, base$edges, rightmost.closed = TRUE)
  idx[idx < 1L] <- 1L
  idx[idx > n] <- n
  frac <- (t - base$edges[idx]) / base$width
  base$cum[idx, , drop = FALSE] * (1 - frac) +
    base$cum[idx + 1L, , drop = FALSE] * frac
}
