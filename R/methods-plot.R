# Plots of a fit, as ggplot objects: trace and density plots of the sampled
# parameters (bayesplot's, the reported ones by default, all on one page),
# the posterior log baseline hazard with a credible band, the cure
# probability against one cure covariate with the others held at typical
# values (median of a numeric column, first level of a factor), and
# population survival curves with bands. One page is returned as it is, as
# rstanarm's plot() does; several are drawn in turn and returned invisibly
# as a list, as brms's plot() does.
plot.cure_mcmc <- function(x, which = c("trace", "density", "hazard", "cure",
                                        "survival"),
                           covariate = NULL, data = NULL, level = 0.95,
                           ask = FALSE, newdata = NULL, pars = NULL,
                           regex_pars = NULL, main = NULL, xlab = NULL,
                           ylab = NULL, time_unit = NULL, plot = TRUE, ...) {
  refuse_dots(substitute(list(...)), "plot",
              hint = paste0("; the pages are ggplot objects: change their ",
                            "look with + ggplot2::theme(), + ggplot2::labs() ",
                            "or ggplot2's scales"))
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
  check_flag(ask, "ask")
  check_flag(plot, "plot")
  # the reported parameters unless pars or regex_pars choose
  pars <- draws_pars(x, pars, regex_pars, default = colnames(fit_draws(x)))
  labels <- list(main = plot_labels(main, "main", which),
                 xlab = plot_labels(xlab, "xlab", which),
                 ylab = plot_labels(ylab, "ylab", which))
  if (!is.null(time_unit) && (!is.character(time_unit) ||
                              length(time_unit) != 1L || is.na(time_unit) ||
                              !nzchar(time_unit))) {
    stop("'time_unit' must be one string, such as \"years\"", call. = FALSE)
  }
  time_label <- if (is.null(time_unit)) "time" else
    paste0("time (", time_unit, ")")
  out <- lapply(seq_along(which), function(k) {
    # the page's labels: the user's, or NULL for the default
    lab <- lapply(labels, `[[`, k)
    switch(which[k],
           trace = plot_trace(x, pars, lab),
           density = plot_density(x, pars, lab),
           hazard = plot_hazard(x, level, lab, time_label, time_unit),
           cure = plot_cure(x, covariate, data, level, lab),
           survival = plot_survival(x, newdata, level, lab, time_label,
                                    time_unit))
  })
  names(out) <- which
  if (length(out) == 1L) {
    if (is.null(out[[1L]])) return(invisible(NULL))
    return(out[[1L]])
  }
  if (plot) {
    if (ask) {
      old <- grDevices::devAskNewPage(TRUE)
      on.exit(grDevices::devAskNewPage(old))
    }
    for (p in out) if (!is.null(p)) print(p)
  }
  invisible(out)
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

# The labels of a page: the user's title and axis labels where given, else
# the page's own; a label left NULL keeps ggplot's (labs() would drop it).
plot_labs <- function(lab, title = NULL, x = NULL, y = NULL, ...) {
  labs <- c(list(title = plot_or(lab$main, title), x = plot_or(lab$xlab, x),
                 y = plot_or(lab$ylab, y)), list(...))
  do.call(ggplot2::labs, Filter(Negate(is.null), labs))
}

plot_or <- function(value, default) if (is.null(value)) default else value

# bayesplot's trace plot, one facet per parameter, against the sweeps of
# the main run that the draws were kept from (bayesplot would count the
# kept draws).
plot_trace <- function(x, pars, lab) {
  a <- as.array(x, pars = pars)
  p <- bayesplot::mcmc_trace(a)
  sweeps <- seq(x$settings$kept_from, by = x$settings$thin,
                length.out = dim(a)[1L])
  p$data$iteration <- sweeps[p$data$iteration]
  p <- p + plot_labs(lab, x = "sweep")
  if (dim(a)[2L] == 1L) p <- p + bayesplot::legend_none()
  p
}

# bayesplot's densities: with several chains each chain's own (chains that
# disagree show at once) under the density of all draws together, in black.
plot_density <- function(x, pars, lab) {
  a <- as.array(x, pars = pars)
  if (dim(a)[2L] == 1L) {
    return(bayesplot::mcmc_dens(a) + plot_labs(lab))
  }
  bayesplot::mcmc_dens_overlay(a) +
    ggplot2::stat_density(ggplot2::aes(x = .data$Value), inherit.aes = FALSE,
                          geom = "line", position = "identity",
                          colour = "black", linewidth = 0.8) +
    plot_labs(lab, subtitle = "black: all chains together")
}

# The log baseline hazard, posterior mean and band, and the event times
# (each on its theta record's clock, as the hazard's) as a rug when the fit
# holds its data.
plot_hazard <- function(x, level, lab, time_label, time_unit) {
  d <- predict_draws(x, 1000L)
  grid <- predict_grid(x, d, 200L)
  band <- cbind(time = grid$mids,
                predict_band(log(grid$h0 / grid$width), level))
  threshold <- fit_threshold_of(x)
  # beyond the threshold the latent event has happened or never will
  sub <- if (is.finite(threshold)) {
    sprintf(paste0("shown up to the cure threshold %s: anyone event-free ",
                   "then is cured"), plot_time(threshold, time_unit))
  }
  p <- ggplot2::ggplot(band, ggplot2::aes(x = .data$time)) +
    bayesplot::bayesplot_theme_get() +
    ggplot2::geom_ribbon(ggplot2::aes(ymin = .data$lower, ymax = .data$upper),
                         fill = "grey60", alpha = 0.4) +
    ggplot2::geom_line(ggplot2::aes(y = .data$estimate), linewidth = 0.8)
  events <- plot_event_times(x)
  events <- events[events <= fit_time_end(x)]
  if (length(events) > 0L) {
    p <- p + ggplot2::geom_rug(ggplot2::aes(x = .data$time),
                               data = data.frame(time = events),
                               inherit.aes = FALSE, sides = "b",
                               colour = "grey30", alpha = 0.6)
  }
  title <- sprintf("Log baseline hazard, posterior mean and %g%% band",
                   100 * level)
  p + plot_labs(lab, title, time_label, "log baseline hazard", subtitle = sub)
}

# A time for a subtitle, with its unit when given.
plot_time <- function(t, time_unit) {
  paste0(format(t, digits = 4), if (!is.null(time_unit)) paste0(" ", time_unit))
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

# The cure probability over the range of one cure covariate (a band) or at
# each of its levels (intervals), the others held at typical values, which
# the caption gives.
plot_cure <- function(x, covariate, data, level, lab) {
  vars <- all.vars(stats::delete.response(x$terms$cure))
  if (length(vars) == 0L) {
    message("no cure covariates: nothing to plot against")
    return(NULL)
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
  # A numeric column that the formula reads as a factor (factor(x)) takes
  # its levels, the column's distinct values: between them, or at a median
  # that is none of them, the model has no level to predict at.
  factor_terms <- lapply(names(x$xlevels$cure), function(t) {
    tryCatch(all.vars(str2lang(t)), error = function(e) character(0))
  })
  discrete <- vapply(vars, function(nm) {
    !is.numeric(data[[nm]]) ||
      any(vapply(factor_terms, function(a) nm %in% a, logical(1)))
  }, logical(1))
  typical <- lapply(vars, function(nm) {
    v <- data[[nm]]
    if (!discrete[[nm]]) stats::median(v) else if (is.numeric(v)) {
      sort(unique(v))[1L]
    } else {
      factor(levels(factor(v))[1L], levels = levels(factor(v)))
    }
  })
  names(typical) <- vars
  v <- data[[covariate]]
  values <- if (!discrete[[covariate]]) {
    seq(min(v), max(v), length.out = 40L)
  } else if (is.numeric(v)) {
    sort(unique(v))
  } else {
    factor(levels(factor(v)), levels = levels(factor(v)))
  }
  nd <- as.data.frame(typical)[rep(1L, length(values)), , drop = FALSE]
  nd[[covariate]] <- values
  p <- predict_cure(x, nd, NULL, predict_draws(x, 500L),
                    function(m) predict_band(m, level))$table
  p$value <- values
  f <- summary_follow_up(x, level)
  main <- if (!is.null(f) && f$mean < 0.95) {
    "Cure probability (extrapolated: short follow-up)"
  } else {
    "Cure probability"
  }
  others <- setdiff(vars, covariate)
  held <- if (length(others) > 0L) {
    paste("other cure covariates held at", paste(vapply(others, function(o) {
      t <- typical[[o]]
      if (!discrete[[o]]) {
        paste0(o, " = ", format(signif(t, 4)), " (median)")
      } else {
        paste0(o, " = ", as.character(t), " (first level)")
      }
    }, ""), collapse = ", "))
  }
  g <- ggplot2::ggplot(p, ggplot2::aes(x = .data$value, y = .data$estimate)) +
    bayesplot::bayesplot_theme_get()
  g <- if (!discrete[[covariate]]) {
    g + ggplot2::geom_ribbon(ggplot2::aes(ymin = .data$lower,
                                          ymax = .data$upper),
                             fill = "grey60", alpha = 0.4) +
      ggplot2::geom_line(linewidth = 0.8)
  } else {
    g + ggplot2::geom_pointrange(ggplot2::aes(ymin = .data$lower,
                                              ymax = .data$upper))
  }
  g + ggplot2::coord_cartesian(ylim = c(0, 1)) +
    plot_labs(lab, main, covariate, "cure probability",
              subtitle = sprintf("posterior mean and %g%% interval",
                                 100 * level),
              caption = held)
}

# Population survival with bands: one curve per subject (id, or row) of
# newdata; without newdata, the model's average over the fitting data's
# subjects, draw by draw, against the Kaplan-Meier curve, both of each
# subject's first theta record. With a cure threshold within the times,
# the threshold is marked, and for the average the plateau it reaches, the
# sample's survival from the threshold on.
plot_survival <- function(x, newdata, level, lab, time_label, time_unit) {
  cv <- plot_survival_curves(x, newdata, level)
  threshold <- fit_threshold_of(x)
  cured <- is.finite(threshold) && threshold <= max(cv$times)
  title <- sprintf("Population survival, %g%% band", 100 * level)
  n <- length(cv$times)
  if (is.null(cv$labels)) {
    several <- cv$records[["first"]] < cv$records[["all"]]
    what <- if (several) {
      c("model, average over the first records", "Kaplan-Meier, first records")
    } else {
      c("model, average over the subjects", "Kaplan-Meier, fitting data")
    }
    band <- cbind(time = cv$times, cv$bands[[1L]], curve = what[1L])
    km <- data.frame(time = cv$km$time, estimate = cv$km$surv,
                     curve = what[2L])
    p <- ggplot2::ggplot(band, ggplot2::aes(x = .data$time,
                                            y = .data$estimate,
                                            colour = .data$curve)) +
      bayesplot::bayesplot_theme_get() +
      ggplot2::geom_ribbon(ggplot2::aes(ymin = .data$lower,
                                        ymax = .data$upper),
                           fill = "grey60", alpha = 0.4, colour = NA) +
      ggplot2::geom_line(linewidth = 0.8) +
      ggplot2::geom_step(data = km, linewidth = 0.6) +
      ggplot2::scale_colour_manual(values = stats::setNames(
        c("black", "firebrick"), what), breaks = what, name = NULL) +
      ggplot2::theme(legend.position = "bottom")
    sub <- if (several) {
      sprintf(paste0("each subject's first theta record (%d of the %d ",
                     "records), model and Kaplan-Meier alike"),
              cv$records[["first"]], cv$records[["all"]])
    }
    caption <- NULL
    if (cured) {
      # from the threshold on the survival is the plateau
      plateau <- cv$bands[[1L]]$estimate[n]
      p <- p + ggplot2::geom_vline(xintercept = threshold, linetype = "dotted",
                                   colour = "grey30") +
        ggplot2::geom_hline(yintercept = plateau, linetype = "dashed",
                            colour = "grey30")
      caption <- sprintf(paste0("dotted: the cure threshold, %s; dashed: ",
                                "the plateau it reaches, %s"),
                         plot_time(threshold, time_unit),
                         format(plateau, digits = 3))
    }
    return(p + ggplot2::coord_cartesian(ylim = c(0, 1)) +
             plot_labs(lab, title, time_label, "survival", subtitle = sub,
                       caption = caption))
  }
  id <- factor(rep(format(cv$labels), each = n),
               levels = unique(format(cv$labels)))
  band <- cbind(time = rep(cv$times, length(cv$bands)),
                do.call(rbind, cv$bands), id = id)
  p <- ggplot2::ggplot(band, ggplot2::aes(x = .data$time, y = .data$estimate,
                                          colour = .data$id,
                                          fill = .data$id)) +
    bayesplot::bayesplot_theme_get() +
    ggplot2::geom_ribbon(ggplot2::aes(ymin = .data$lower, ymax = .data$upper),
                         alpha = 0.2, colour = NA) +
    ggplot2::geom_line(linewidth = 0.8)
  if (length(cv$bands) > 12L) p <- p + bayesplot::legend_none()
  caption <- NULL
  if (cured) {
    p <- p + ggplot2::geom_vline(xintercept = threshold, linetype = "dotted",
                                 colour = "grey30")
    caption <- sprintf(paste0("dotted: the cure threshold, %s, where each ",
                              "curve reaches its plateau"),
                       plot_time(threshold, time_unit))
  }
  p + ggplot2::coord_cartesian(ylim = c(0, 1)) +
    plot_labs(lab, title, time_label, "survival", caption = caption)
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

# The Kaplan-Meier curve of the rows `keep` of the fit's response r (from
# plot_response()), each theta record on its own clock, its rows at risk
# over their intervals.
plot_km <- function(r, keep) {
  km <- survival::survfit(survival::Surv(r$start[keep], r$stop[keep],
                                         r$event[keep]) ~ 1)
  list(time = c(0, km$time), surv = c(1, km$surv))
}
