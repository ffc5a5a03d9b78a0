# Plots of a fit: trace and density plots of the sampled parameters (the
# reported ones by default, all of them on one page, in a grid), the
# posterior log baseline hazard with a credible band, the cure probability
# against one cure covariate with the others held at typical values (median
# of a numeric column, first level of a factor), and population survival
# curves with bands.
plot.cure_mcmc <- function(x, which = c("trace", "density", "hazard", "cure",
                                        "survival"),
                           covariate = NULL, data = NULL, level = 0.95,
                           ask = FALSE, newdata = NULL, pars = NULL,
                           regex_pars = NULL, main = NULL, xlab = NULL,
                           ylab = NULL, time_unit = NULL, ...) {
  # The pages are made of several calls each (panels, bands, legends), so
  # graphical parameters are not passed through.
  refuse_dots(substitute(list(...)), "plot",
              hint = paste0("; graphical parameters such as 'cex' or 'col' ",
                            "are set with par() before plotting"))
  pages <- eval(formals(plot.cure_mcmc)$which)
  # names may be shortened, as match.arg() allows
  m <- if (is.character(which)) {
    pages[pmatch(which, pages, duplicates.ok = TRUE)]
  }
  if (length(m) == 0L || anyNA(m)) {
    stop("'which' must be one or more of ",
         paste0("\"", pages, "\"", collapse = ", "), call. = FALSE)
  }
  which <- unique(m)
  check_number(level, "level", 0, above = TRUE)
  if (level >= 1) stop("'level' must be below 1", call. = FALSE)
  pars <- plot_pars(x, pars, regex_pars)
  labels <- list(main = plot_labels(main, "main", which),
                 xlab = plot_labels(xlab, "xlab", which),
                 ylab = plot_labels(ylab, "ylab", which))
  if (!is.null(time_unit) && (!is.character(time_unit) ||
                              length(time_unit) != 1L || is.na(time_unit) ||
                              !nzchar(time_unit))) {
    stop("'time_unit' must be one string, such as \"years\"", call. = FALSE)
  }
  if (ask) {
    old <- grDevices::devAskNewPage(TRUE)
    on.exit(grDevices::devAskNewPage(old))
  }
  time_label <- if (is.null(time_unit)) "time" else
    paste0("time (", time_unit, ")")
  for (k in seq_along(which)) {
    # the page's labels: the user's, or NULL for the default
    lab <- lapply(labels, `[[`, k)
    switch(which[k],
           trace = plot_grid(x, pars, plot_trace_panel, lab),
           density = plot_grid(x, pars, plot_density_panel, lab),
           hazard = plot_hazard(x, level, lab, time_label, time_unit),
           cure = plot_cure(x, covariate, data, level, lab),
           survival = plot_survival(x, newdata, level, lab, time_label))
  }
  invisible(x)
}

# A page label (main, xlab, ylab): NULL for the defaults, one string (or
# expression) for every page, as plot.lm's 'main', or one per page of
# `which`, in its order, NA keeping a page's default. Returns a list of one
# label or NULL per page.
plot_labels <- function(value, name, which) {
  n <- length(which)
  if (is.null(value)) return(vector("list", n))
  ok <- (is.character(value) || is.expression(value)) &&
    length(value) %in% c(1L, n)
  if (!ok) {
    stop("'", name, "' must be one string for every page or one per page ",
         "of 'which' (", n, ": ", paste(which, collapse = ", "), ")",
         call. = FALSE)
  }
  lapply(rep_len(seq_along(value), n), function(i) {
    if (is.character(value) && is.na(value[i])) NULL else value[i]
  })
}

# The parameters of the trace and density pages: the reported ones by
# default; else those named exactly in `pars` (in their order) followed by
# the others matching any regular expression of `regex_pars` (in the fit's
# order).
plot_pars <- function(x, pars, regex_pars) {
  all <- colnames(x$draws[[1L]])
  if (is.null(pars) && is.null(regex_pars)) return(colnames(fit_draws(x)))
  known <- paste0("; the fit's parameters are ", plot_name_list(all))
  if (!is.null(pars)) {
    if (!is.character(pars) || length(pars) == 0L || anyNA(pars)) {
      stop("'pars' must be parameter names (a character vector)",
           call. = FALSE)
    }
    bad <- setdiff(pars, all)
    if (length(bad) > 0L) {
      stop("'pars' names no parameter ", paste0("'", bad, "'", collapse = ", "),
           known, " (regular expressions go in 'regex_pars')", call. = FALSE)
    }
  }
  hits <- character(0)
  if (!is.null(regex_pars)) {
    if (!is.character(regex_pars) || length(regex_pars) == 0L ||
        anyNA(regex_pars)) {
      stop("'regex_pars' must be regular expressions (a character vector)",
           call. = FALSE)
    }
    found <- lapply(regex_pars, function(r) grepl(r, all))
    none <- !vapply(found, any, TRUE)
    if (any(none)) {
      stop("'regex_pars' ", paste0("'", regex_pars[none], "'", collapse = ", "),
           " matches no parameter", known, call. = FALSE)
    }
    hits <- all[Reduce(`|`, found)]
  }
  unique(c(pars, hits))
}

# Parameter names for a message, runs of spline coefficients shortened.
plot_name_list <- function(nm) {
  phi <- grepl("^phi_bd\\[", nm)
  if (sum(phi) > 2L) {
    nm <- c(nm[seq_len(which(phi)[1L] - 1L)],
            paste(nm[which(phi)[1L]], "...", nm[max(which(phi))]),
            nm[-seq_len(max(which(phi)))])
  }
  paste(nm, collapse = ", ")
}

# One panel per parameter, all on one page: a grid of about as many
# columns as rows, the chains' colours in a legend below it and `main`
# above it; the device's layout restored afterwards.
plot_grid <- function(x, pars, panel, lab) {
  draws <- lapply(x$draws, function(d) d[, pars, drop = FALSE])
  p <- length(pars)
  nchains <- length(draws)
  nc <- ceiling(sqrt(p))
  oma <- c(if (nchains > 1L) 1.5 else 0, 0, if (is.null(lab$main)) 0 else 2, 0)
  old <- graphics::par(mfrow = c(ceiling(p / nc), nc),
                       mar = c(3, 3, 2, 1), mgp = c(1.8, 0.6, 0), oma = oma)
  on.exit(graphics::par(old))
  sweeps <- seq(x$settings$kept_from, by = x$settings$thin,
                length.out = nrow(draws[[1L]]))
  cols <- plot_chain_colours(nchains)
  for (j in seq_len(p)) {
    m <- vapply(draws, function(d) d[, j], double(nrow(draws[[1L]])))
    panel(matrix(m, ncol = nchains), sweeps, pars[j], cols, lab)
  }
  if (!is.null(lab$main)) {
    graphics::mtext(lab$main, side = 3, outer = TRUE, line = 0.5, font = 2)
  }
  if (nchains > 1L) {
    both <- identical(panel, plot_density_panel)
    # at the foot of the page, whichever panel came last
    graphics::legend(graphics::grconvertX(0.5, "ndc", "user"),
                     graphics::grconvertY(0, "ndc", "user"), xjust = 0.5,
                     yjust = 0, horiz = TRUE, bty = "n", xpd = NA, cex = 0.9,
                     legend = c(if (both) "all chains",
                                paste("chain", seq_len(nchains))),
                     col = c(if (both) "black", cols),
                     lwd = c(if (both) 2, rep(1, nchains)))
  }
}

plot_chain_colours <- function(n) {
  grDevices::hcl.colors(max(n, 2L), "Dark 3")[seq_len(n)]
}

plot_trace_panel <- function(m, sweeps, name, cols, lab) {
  graphics::matplot(sweeps, m, type = if (nrow(m) > 1L) "l" else "p",
                    lty = 1, pch = 19, col = cols,
                    xlab = plot_or(lab$xlab, "sweep"),
                    ylab = plot_or(lab$ylab, ""), main = name)
}

plot_or <- function(value, default) if (is.null(value)) default else value

# The density of all chains' draws together, with each chain's own density
# as a thin line in its colour (chains that disagree show at once).
plot_density_panel <- function(m, sweeps, name, cols, lab) {
  v <- as.vector(m)
  xlab <- plot_or(lab$xlab, "")
  ylab <- plot_or(lab$ylab, "")
  if (length(v) < 2L || stats::var(v) == 0) {
    graphics::plot(v[1L], 0, type = "n", xlab = plot_or(lab$xlab, name),
                   ylab = ylab, main = name, yaxt = "n")
    graphics::abline(v = v, col = "grey40")
    return(invisible(NULL))
  }
  all <- stats::density(v)
  each <- lapply(seq_len(ncol(m)), function(k) {
    if (nrow(m) > 1L && stats::var(m[, k]) > 0) stats::density(m[, k])
  })
  top <- max(all$y, unlist(lapply(each, function(e) e$y)))
  graphics::plot(all, main = name, xlab = xlab, ylab = ylab,
                 ylim = c(0, top), lwd = 2)
  for (k in seq_along(each)) {
    if (!is.null(each[[k]])) graphics::lines(each[[k]], col = cols[k])
  }
}

# The log baseline hazard with its band, and the event times (each on its
# theta record's clock, as the hazard's) as a rug when the fit holds its
# data.
plot_hazard <- function(x, level, lab, time_label, time_unit) {
  d <- predict_draws(x, 1000L)
  grid <- predict_grid(x, d, 200L)
  lh <- log(grid$h0 / grid$width)
  a <- (1 - level) / 2
  q <- apply(lh, 1L, stats::quantile, c(a, 0.5, 1 - a))
  graphics::matplot(grid$mids, t(q), type = "l", lty = c(2, 1, 2),
                    col = c("grey40", "black", "grey40"),
                    xlab = plot_or(lab$xlab, time_label),
                    ylab = plot_or(lab$ylab, "log baseline hazard"),
                    main = plot_or(lab$main,
                                   sprintf("Log baseline hazard, %g%% band",
                                           100 * level)))
  events <- plot_event_times(x)
  events <- events[events <= fit_time_end(x)]
  if (length(events) > 0L) graphics::rug(events, col = "grey30")
  threshold <- fit_threshold_of(x)
  if (is.finite(threshold)) {
    # beyond the threshold the latent event has happened or never will
    graphics::mtext(sprintf(paste0("shown up to the cure threshold %s%s: ",
                                   "anyone event-free then is cured"),
                            format(threshold, digits = 4),
                            if (is.null(time_unit)) "" else
                              paste0(" ", time_unit)),
                    side = 3, line = 0.25, cex = 0.8)
  }
}

# The response of the fit's rows, from the copy of the data it holds
# (NULL without it): start (0 for Surv(time, event)), stop and event as 0/1.
plot_response <- function(x) {
  if (is.null(x$data)) return(NULL)
  surv <- predict_surv(x)
  env <- environment(x$terms$latent)
  stop <- as.double(eval(surv$stop, x$data, env))
  start <- if (is.null(surv$start)) 0 else eval(surv$start, x$data, env)
  event <- eval(surv$event, x$data, env)
  if (is.logical(event)) event <- as.numeric(event)
  if (max(event) == 2) event <- event - 1
  list(start = rep_len(as.double(start), length(stop)), stop = stop,
       event = as.double(event))
}

plot_event_times <- function(x) {
  r <- plot_response(x)
  if (is.null(r)) return(double(0))
  r$stop[r$event == 1]
}

# The data of the fit for a plot: given, or the copy the fit holds.
plot_data <- function(x, data) {
  if (is.null(data)) data <- x$data
  if (is.null(data)) {
    stop("'data' must be given (the data frame of the fit): this fit does ",
         "not hold its data", call. = FALSE)
  }
  if (!is.data.frame(data)) {
    stop("'data' must be a data frame (the data of the fit)", call. = FALSE)
  }
  data
}

plot_cure <- function(x, covariate, data, level, lab) {
  vars <- all.vars(stats::delete.response(x$terms$cure))
  if (length(vars) == 0L) {
    message("no cure covariates: nothing to plot against")
    return(invisible(NULL))
  }
  data <- plot_data(x, data)
  if (is.null(covariate)) covariate <- vars[1L]
  if (!is.character(covariate) || length(covariate) != 1L ||
      !covariate %in% vars) {
    stop("'covariate' must be one of the cure covariates: ",
         paste(vars, collapse = ", "), call. = FALSE)
  }
  missing_vars <- setdiff(vars, names(data))
  if (length(missing_vars) > 0L) {
    stop("'data' lacks the cure covariate(s) ",
         paste(missing_vars, collapse = ", "), call. = FALSE)
  }
  typical <- lapply(data[vars], function(v) {
    if (is.numeric(v)) stats::median(v) else
      factor(levels(factor(v))[1L], levels = levels(factor(v)))
  })
  v <- data[[covariate]]
  values <- if (is.numeric(v)) {
    seq(min(v), max(v), length.out = 40L)
  } else {
    factor(levels(factor(v)), levels = levels(factor(v)))
  }
  nd <- as.data.frame(typical)[rep(1L, length(values)), , drop = FALSE]
  nd[[covariate]] <- values
  p <- predict_cure(x, nd, NULL, predict_draws(x, 500L),
                    function(m) predict_band(m, level))$table
  f <- summary_follow_up(x, level)
  main <- plot_or(lab$main, if (!is.null(f) && f$mean < 0.95) {
    "Cure probability (extrapolated: short follow-up)"
  } else {
    "Cure probability"
  })
  xlab <- plot_or(lab$xlab, covariate)
  ylab <- plot_or(lab$ylab, "cure probability")
  if (is.numeric(v)) {
    graphics::matplot(values, p[, c("lower", "estimate", "upper")],
                      type = "l", lty = c(2, 1, 2),
                      col = c("grey40", "black", "grey40"), ylim = c(0, 1),
                      xlab = xlab, ylab = ylab, main = main)
  } else {
    k <- seq_along(values)
    graphics::plot(k, p$estimate, ylim = c(0, 1), xaxt = "n", pch = 19,
                   xlab = xlab, ylab = ylab, main = main)
    graphics::axis(1L, at = k, labels = levels(values))
    graphics::arrows(k, p$lower, k, p$upper, angle = 90, code = 3,
                     length = 0.05)
  }
}

# Population survival with bands: one curve per subject (id, or row) of
# newdata; without newdata, the model's average over the fitting data's
# subjects, draw by draw, against the Kaplan-Meier curve, both of each
# subject's first theta record.
plot_survival <- function(x, newdata, level, lab, time_label) {
  cv <- plot_survival_curves(x, newdata, level)
  graphics::plot(NA, xlim = range(cv$times), ylim = c(0, 1),
                 xlab = plot_or(lab$xlab, time_label),
                 ylab = plot_or(lab$ylab, "survival"),
                 main = plot_or(lab$main,
                                sprintf("Population survival, %g%% band",
                                        100 * level)))
  if (is.null(cv$labels)) {
    several <- cv$records[["first"]] < cv$records[["all"]]
    if (several) {
      graphics::mtext(sprintf(paste0("each subject's first theta record ",
                                     "(%d of the %d records), model and ",
                                     "Kaplan-Meier alike"),
                              cv$records[["first"]], cv$records[["all"]]),
                      side = 3, line = 0.25, cex = 0.8)
    }
    plot_band(cv$times, cv$bands[[1L]], "black")
    graphics::lines(cv$km$time, cv$km$surv, type = "s", col = "firebrick",
                    lwd = 1.5)
    threshold <- fit_threshold_of(x)
    cured <- is.finite(threshold) && threshold <= max(cv$times)
    if (cured) graphics::abline(v = threshold, lty = 3, col = "grey40")
    what <- if (several) {
      c("model, average over the first records", "Kaplan-Meier, first records")
    } else {
      c("model, average over the subjects", "Kaplan-Meier, fitting data")
    }
    graphics::legend("topright", bty = "n",
                     legend = c(what, if (cured) "cure threshold: the plateau"),
                     col = c("black", "firebrick", if (cured) "grey40"),
                     lwd = c(2, 1.5, if (cured) 1),
                     lty = c(1, 1, if (cured) 3))
    return(invisible(NULL))
  }
  cols <- plot_chain_colours(length(cv$bands))
  for (i in seq_along(cv$bands)) plot_band(cv$times, cv$bands[[i]], cols[i])
  if (length(cv$bands) <= 12L) {
    graphics::legend("topright", bty = "n", legend = format(cv$labels),
                     col = cols, lwd = 2, title = "id")
  }
}

# The curves of plot_survival(): the times, one band (a data frame of
# estimate, lower and upper at the times) per subject of newdata with its
# labels, or, without newdata, the one band of the average over the
# fitting data's subjects (labels NULL), the Kaplan-Meier curve and the
# number of theta records, first and all; the bands from predict().
#
# Without newdata both curves are of each subject's first theta record, its
# rows alone: a later record's subject has the earlier records' theta F on
# its clock (its survival is below 1 at its start), and the Kaplan-Meier
# curve of all records mixes records that begin at different points of the
# subject's path, so neither curve would be the other's like.
plot_survival_curves <- function(x, newdata, level, ndraws = 200L,
                                 ntimes = 101L) {
  own <- is.null(newdata)
  if (own && is.null(x$data)) {
    stop("'newdata' must be given: this fit does not hold its data",
         call. = FALSE)
  }
  if (!own) {
    fit_check_data(newdata, "newdata")
    if (nrow(newdata) == 0L) {
      stop("'newdata' must have at least one row", call. = FALSE)
    }
  }
  times <- seq(0, x$design$tmax, length.out = ntimes)
  three <- c("estimate", "lower", "upper")
  if (own) {
    r <- plot_response(x)
    record <- cumsum(opens_record(r$start))
    subject <- match(x$id, unique(x$id))
    first <- record == record[!duplicated(subject)][subject]
    nd <- list(data = x$data[first, , drop = FALSE], own = FALSE,
               name = "data")
    p <- predict_core(x, nd, "survival", times, x$id[first], "cure", level,
                      NULL, ndraws, TRUE, TRUE)
    return(list(times = times, bands = list(p[three]), labels = NULL,
                km = plot_km(r, first),
                records = c(first = max(subject), all = max(record))))
  }
  nd <- predict_newdata(x, newdata)
  p <- predict_core(x, nd, "survival", times, predict_id(x, nd, NULL),
                    "cure", level, NULL, ndraws, TRUE, FALSE)
  labels <- unique(p$id)
  bands <- lapply(seq_along(labels), function(i) {
    p[(i - 1L) * length(times) + seq_along(times), three]
  })
  list(times = times, bands = bands, labels = labels, km = NULL,
       records = NULL)
}

plot_band <- function(times, b, col) {
  graphics::polygon(c(times, rev(times)), c(b$lower, rev(b$upper)),
                    col = grDevices::adjustcolor(col, alpha.f = 0.2),
                    border = NA)
  graphics::lines(times, b$estimate, col = col, lwd = 2)
}

# The Kaplan-Meier curve of the rows `keep` of the fit's response r (from
# plot_response()), each theta record on its own clock, its rows at risk
# over their intervals.
plot_km <- function(r, keep) {
  km <- survival::survfit(survival::Surv(r$start[keep], r$stop[keep],
                                         r$event[keep]) ~ 1)
  list(time = c(0, km$time), surv = c(1, km$surv))
}
