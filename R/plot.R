# Plots of a fit: trace and density plots of the reported parameters, the
# posterior log baseline hazard with a credible band, and the cure
# probability against one cure covariate with the others held at typical
# values (median of a numeric column, first level of a factor).
plot.cure_mcmc <- function(x, which = c("trace", "density", "hazard", "cure"),
                           covariate = NULL, data = NULL, level = 0.95,
                           ask = FALSE, ...) {
  which <- match.arg(which, several.ok = TRUE)
  if (ask) {
    old <- grDevices::devAskNewPage(TRUE)
    on.exit(grDevices::devAskNewPage(old))
  }
  ml <- coda::mcmc.list(lapply(x$draws, function(d) {
    coda::mcmc(d[, colnames(fit_draws(x)), drop = FALSE],
               start = x$settings$burnin + 1L, thin = x$settings$thin)
  }))
  if ("trace" %in% which) coda::traceplot(ml, ...)
  if ("density" %in% which) coda::densplot(ml, ...)
  if ("hazard" %in% which) plot_hazard(x, level)
  if ("cure" %in% which) plot_cure(x, covariate, data, level)
  invisible(x)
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
}

plot_cure <- function(x, covariate, data, level) {
  vars <- all.vars(stats::delete.response(x$terms$cure))
  if (length(vars) == 0L) {
    message("no cure covariates: nothing to plot against")
    return(invisible(NULL))
  }
  if (is.null(data)) data <- eval(x$call$data, parent.frame(3L))
  if (!is.data.frame(data)) {
    stop("'data' must be given (the data frame of the fit)", call. = FALSE)
  }
  if (is.null(covariate)) covariate <- vars[1L]
  if (!covariate %in% vars) {
    stop("'covariate' must be one of the cure covariates: ",
         paste(vars, collapse = ", "), call. = FALSE)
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
  p <- predict(x, nd, type = "cure", level = level)
  if (is.numeric(v)) {
    graphics::matplot(values, p[, c("lower", "estimate", "upper")],
                      type = "l", lty = c(2, 1, 2),
                      col = c("grey40", "black", "grey40"), ylim = c(0, 1),
                      xlab = covariate, ylab = "cure probability",
                      main = "Cure probability")
  } else {
    k <- seq_along(values)
    graphics::plot(k, p$estimate, ylim = c(0, 1), xaxt = "n", pch = 19,
                   xlab = covariate, ylab = "cure probability",
                   main = "Cure probability")
    graphics::axis(1L, at = k, labels = levels(values))
    graphics::arrows(k, p$lower, k, p$upper, angle = 90, code = 3,
                     length = 0.05)
  }
}
