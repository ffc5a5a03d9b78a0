# Plots of a fit: trace and density plots of the reported parameters (all
# of them on one page, in a grid), the posterior log baseline hazard with a
# credible band, the cure probability against one cure covariate with the
# others held at typical values (median of a numeric column, first level of
# a factor), and population survival curves with bands.
plot.cure_mcmc <- function(x, which = c("trace", "density", "hazard", "cure",
                                        "survival"),
                           covariate = NULL, data = NULL, level = 0.95,
                           ask = FALSE, newdata = NULL, ...) {
  which <- match.arg(which, several.ok = TRUE)
  check_number(level, "level", 0, above = TRUE)
  if (level >= 1) stop("'level' must be below 1", call. = FALSE)
  if (ask) {
    old <- grDevices::devAskNewPage(TRUE)
    on.exit(grDevices::devAskNewPage(old))
  }
  if ("trace" %in% which) plot_grid(x, plot_trace_panel)
  if ("density" %in% which) plot_grid(x, plot_density_panel)
  if ("hazard" %in% which) plot_hazard(x, level)
  if ("cure" %in% which) plot_cure(x, covariate, data, level)
  if ("survival" %in% which) plot_survival(x, newdata, level)
  invisible(x)
}

# One panel per reported parameter, all on one page: a grid of about as
# many columns as rows, the device's layout restored afterwards.
plot_grid <- function(x, panel) {
  draws <- lapply(x$draws, function(d) d[, colnames(fit_draws(x)), drop = FALSE])
  p <- ncol(draws[[1L]])
  nc <- ceiling(sqrt(p))
  old <- graphics::par(mfrow = c(ceiling(p / nc), nc),
                       mar = c(3, 3, 2, 1), mgp = c(1.8, 0.6, 0))
  on.exit(graphics::par(old))
  sweeps <- seq(x$settings$kept_from, by = x$settings$thin,
                length.out = nrow(draws[[1L]]))
  cols <- plot_chain_colours(length(draws))
  for (j in seq_len(p)) {
    m <- vapply(draws, function(d) d[, j], double(nrow(draws[[1L]])))
    panel(matrix(m, ncol = length(draws)), sweeps, colnames(draws[[1L]])[j],
          cols)
  }
}

plot_chain_colours <- function(n) {
  grDevices::hcl.colors(max(n, 2L), "Dark 3")[seq_len(n)]
}

plot_trace_panel <- function(m, sweeps, name, cols) {
  graphics::matplot(sweeps, m, type = if (nrow(m) > 1L) "l" else "p",
                    lty = 1, pch = 19, col = cols, xlab = "sweep", ylab = "",
                    main = name)
}

# The density of all chains' draws together, with each chain's own density
# as a thin line in its colour (chains that disagree show at once).
plot_density_panel <- function(m, sweeps, name, cols) {
  v <- as.vector(m)
  if (length(v) < 2L || stats::var(v) == 0) {
    graphics::plot(v[1L], 0, type = "n", xlab = name, ylab = "", main = name,
                   yaxt = "n")
    graphics::abline(v = v, col = "grey40")
    return(invisible(NULL))
  }
  all <- stats::density(v)
  each <- lapply(seq_len(ncol(m)), function(k) {
    if (nrow(m) > 1L && stats::var(m[, k]) > 0) stats::density(m[, k])
  })
  top <- max(all$y, unlist(lapply(each, function(e) e$y)))
  graphics::plot(all, main = name, xlab = "", ylab = "", ylim = c(0, top),
                 lwd = 2)
  for (k in seq_along(each)) {
    if (!is.null(each[[k]])) graphics::lines(each[[k]], col = cols[k])
  }
}

plot_hazard <- function(x, level) {
  d <- predict_draws(x, 1000L)
  grid <- predict_grid(x, d, 200L)
  lh <- log(grid$h0 / grid$width)
  a <- (1 - level) / 2
  q <- apply(lh, 1L, stats::quantile, c(a, 0.5, 1 - a))
  graphics::matplot(grid$mids, t(q), type = "l", lty = c(2, 1, 2),
                    col = c("grey40", "black", "grey40"),
                    xlab = "time", ylab = "log baseline hazard",
                    main = sprintf("Log baseline hazard, %g%% band",
                                   100 * level))
  threshold <- fit_threshold_of(x)
  if (is.finite(threshold)) {
    # beyond the threshold the latent event has happened or never will
    graphics::mtext(sprintf(paste0("shown up to the cure threshold %s: ",
                                   "anyone event-free then is cured"),
                            format(threshold, digits = 4)),
                    side = 3, line = 0.25, cex = 0.8)
  }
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

plot_cure <- function(x, covariate, data, level) {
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
  main <- if (!is.null(f) && f$mean < 0.95) {
    "Cure probability (extrapolated: short follow-up)"
  } else {
    "Cure probability"
  }
  if (is.numeric(v)) {
    graphics::matplot(values, p[, c("lower", "estimate", "upper")],
                      type = "l", lty = c(2, 1, 2),
                      col = c("grey40", "black", "grey40"), ylim = c(0, 1),
                      xlab = covariate, ylab = "cure probability",
                      main = main)
  } else {
    k <- seq_along(values)
    graphics::plot(k, p$estimate, ylim = c(0, 1), xaxt = "n", pch = 19,
                   xlab = covariate, ylab = "cure probability",
                   main = main)
    graphics::axis(1L, at = k, labels = levels(values))
    graphics::arrows(k, p$lower, k, p$upper, angle = 90, code = 3,
                     length = 0.05)
  }
}

# Population survival with bands: one curve per subject (id, or row) of
# newdata; without newdata, the average over the fitting data's subjects,
# draw by draw, with the Kaplan-Meier curve of the fitting data's rows.
plot_survival <- function(x, newdata, level) {
  cv <- plot_survival_curves(x, newdata, level)
  graphics::plot(NA, xlim = range(cv$times), ylim = c(0, 1), xlab = "time",
                 ylab = "survival",
                 main = sprintf("Population survival, %g%% band", 100 * level))
  if (is.null(cv$labels)) {
    plot_band(cv$times, cv$bands[[1L]], "black")
    graphics::lines(cv$km$time, cv$km$surv, type = "s", col = "firebrick",
                    lwd = 1.5)
    threshold <- fit_threshold_of(x)
    cured <- is.finite(threshold) && threshold <= max(cv$times)
    if (cured) graphics::abline(v = threshold, lty = 3, col = "grey40")
    graphics::legend("topright", bty = "n",
                     legend = c("model, average over the subjects",
                                "Kaplan-Meier, fitting data",
                                if (cured) "cure threshold: the plateau"),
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
# fitting data's subjects (labels NULL) and the Kaplan-Meier curve; both
# from predict().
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
  nd <- predict_newdata(x, newdata)
  times <- seq(0, x$design$tmax, length.out = ntimes)
  three <- c("estimate", "lower", "upper")
  p <- predict_core(x, nd, "survival", times, predict_id(x, nd, NULL),
                    "cure", level, NULL, ndraws, TRUE, own)
  if (own) {
    return(list(times = times, bands = list(p[three]), labels = NULL,
                km = plot_km(x)))
  }
  labels <- unique(p$id)
  bands <- lapply(seq_along(labels), function(i) {
    p[(i - 1L) * length(times) + seq_along(times), three]
  })
  list(times = times, bands = bands, labels = labels, km = NULL)
}

plot_band <- function(times, b, col) {
  graphics::polygon(c(times, rev(times)), c(b$lower, rev(b$upper)),
                    col = grDevices::adjustcolor(col, alpha.f = 0.2),
                    border = NA)
  graphics::lines(times, b$estimate, col = col, lwd = 2)
}

# The Kaplan-Meier curve of the fitting data's rows, each theta record on
# its own clock (its rows taken as at risk over their intervals).
plot_km <- function(x) {
  surv <- predict_surv(x)
  env <- environment(x$terms$latent)
  start <- if (is.null(surv$start)) 0 else eval(surv$start, x$data, env)
  stop <- eval(surv$stop, x$data, env)
  event <- eval(surv$event, x$data, env)
  if (is.logical(event)) event <- as.numeric(event)
  if (max(event) == 2) event <- event - 1
  start <- rep_len(as.double(start), length(stop))
  km <- survival::survfit(survival::Surv(start, stop, event) ~ 1)
  list(time = c(0, km$time), surv = c(1, km$surv))
}
