# The model's survival along covariate paths, draw by draw: the baseline
# hazard, the frailty's Laplace transform, the population survival and the
# cure probability, and the tables and draws that predict(), plot(),
# summary() and the rstantools generics make of them.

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
      predict_matrix(object, newdata, "cure", name) %*% t(d$beta)
    } else {
      predict_matrix(object, newdata, "latent", name) %*% t(d$lambda)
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
  w <- predict_matrix(object, newdata, "latent", name)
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

# Draws of the population survival of each subject at the end of its
# follow-up (draws x subjects), the expected outcome that the subject's
# observed time is read against; ndraws NULL for all the draws.
predict_at_end <- function(object, newdata, id, ndraws) {
  if (is.null(ndraws)) ndraws <- sum(vapply(object$draws, nrow, 1L))
  check_number(ndraws, "ndraws", 1, whole = TRUE)
  d <- predict_draws(object, ndraws)
  name <- newdata$name
  paths <- predict_paths(object, newdata$data, id, name)
  end <- predict_ends(object, paths, name, "posterior_epred() without 'times'",
                      or = "'times'")
  w <- predict_matrix(object, newdata$data, "latent", name)
  base <- predict_baseline(object, d)
  predict_draws_matrix(predict_survival_at(paths, w, d, base, end),
                       id_labels(paths$label))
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
# follow-up, or the cure threshold, where F is 1 and the survival is the
# cure probability: those columns would only repeat it, and are left out.
# Also returns each path's posterior mean of F(tau), the figure every
# report of it uses. With draws = TRUE the table is replaced by the cure
# probabilities' draws (a row per path) and the paths' labels.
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
    if (!is.finite(fit_threshold_of(object))) out[cols] <- NA_real_
    rownames(out) <- NULL
    return(list(table = out, cdf = NULL))
  }
  w <- predict_matrix(object, newdata, "latent", name)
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
  cdf <- pick("cdf")$estimate
  if (!is.finite(fit_threshold_of(object))) {
    out[cols[1:3]] <- pick("surv")
    out[cols[4:6]] <- pick("cdf")
  }
  rownames(out) <- NULL
  list(table = out, cdf = cdf)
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

# Population survival of each subject at its own time `at` (one a
# subject): a row per subject, a column per draw. The compiled sums take
# one set of times for all the subjects of a call, so the subjects go a
# group of equal times at a time.
predict_survival_at <- function(paths, w, d, base, at) {
  out <- matrix(0, paths$nsubjects, nrow(d$beta))
  for (g in split(seq_len(paths$nsubjects), match(at, unique(at)))) {
    sub <- predict_paths_subset(paths, g)
    s <- predict_survival(sub, w[sub$rows, , drop = FALSE], d, base, at[g[1L]],
                          function(s, subj) s)
    out[g, ] <- do.call(rbind, s)
  }
  out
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

# F(tau), the latent distribution function at the end of follow-up, for a
# subject whose latent covariates sit at their typical values (posterior
# mean, median and interval); NULL with a cure threshold, where F is 1 by
# the threshold.
summary_follow_up <- function(object, level) {
  if (is.finite(fit_threshold_of(object))) return(NULL)
  typical <- fit_typical_w(object)
  if (is.null(typical)) return(NULL)
  d <- predict_draws(object, 1000L)
  base <- predict_baseline(object, d)
  h <- drop(predict_h0(base, object$design$tmax))
  eta <- drop(matrix(typical, 1L) %*% t(d$lambda))
  if (length(eta) == 0L) eta <- 0
  f <- -expm1(-h * exp(eta))
  a <- (1 - level) / 2
  q <- stats::quantile(f, c(a, 0.5, 1 - a), names = FALSE)
  list(tau = object$design$tmax, mean = mean(f), lower = q[1L],
       median = q[2L], upper = q[3L])
}
