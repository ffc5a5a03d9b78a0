
# Posterior means. By default the regression and frailty parameters; with
# `all = TRUE` also the spline coefficients and the smoothing parameters.
coef.cure_mcmc <- function(object, all = FALSE, ...) {
  refuse_dots(substitute(list(...)), "coef", "object and all")
  colMeans(fit_draws(object, all))
}

# Posterior covariance of the parameters that coef() reports.
vcov.cure_mcmc <- function(object, all = FALSE, ...) {
  refuse_dots(substitute(list(...)), "vcov", "object and all")
  stats::cov(fit_draws(object, all))
}

# The kept draws as a coda mcmc.list, one mcmc per chain, with the sweep
# numbers of the main run.
as.mcmc.list.cure_mcmc <- function(x, ...) {
  refuse_dots(substitute(list(...)), "as.mcmc.list",
              hint = "; it takes the fit alone")
  s <- x$settings
  coda::mcmc.list(lapply(x$draws, coda::mcmc, start = s$kept_from,
                         thin = s$thin))
}

# The kept draws: iterations x parameters (chains stacked, in order),
# iterations x chains x parameters, or a data frame of the first; `pars`
# and `regex_pars` select parameters (see draws_pars()).
as.matrix.cure_mcmc <- function(x, ..., pars = NULL, regex_pars = NULL) {
  refuse_dots(substitute(list(...)), "as.matrix", "x, pars and regex_pars")
  d <- do.call(rbind, x$draws)
  d[, draws_pars(x, pars, regex_pars), drop = FALSE]
}

as.array.cure_mcmc <- function(x, ..., pars = NULL, regex_pars = NULL) {
  refuse_dots(substitute(list(...)), "as.array", "x, pars and regex_pars")
  p <- draws_pars(x, pars, regex_pars)
  n <- nrow(x$draws[[1L]])
  a <- array(NA_real_, c(n, length(x$draws), length(p)),
             dimnames = list(iteration = NULL,
                             chain = paste0("chain:", seq_along(x$draws)),
                             parameter = p))
  for (k in seq_along(x$draws)) a[, k, ] <- x$draws[[k]][, p, drop = FALSE]
  a
}

# stringsAsFactors is taken because data.frame() passes it on for a list
# such as a fit; the draws are numbers, so it changes nothing.
as.data.frame.cure_mcmc <- function(x, row.names = NULL, optional = FALSE,
                                    ..., pars = NULL, regex_pars = NULL,
                                    stringsAsFactors = FALSE) {
  refuse_dots(substitute(list(...)), "as.data.frame",
              "x, row.names, optional, pars and regex_pars")
  as.data.frame(as.matrix.cure_mcmc(x, pars = pars, regex_pars = regex_pars),
                row.names = row.names, optional = optional)
}

# posterior's draws formats, so that posterior, bayesplot and the like take
# the fit directly; `pars` and `regex_pars` select as in as.array().
as_draws.cure_mcmc <- function(x, ..., pars = NULL, regex_pars = NULL) {
  refuse_dots(substitute(list(...)), "as_draws", "x, pars and regex_pars")
  as_draws_array.cure_mcmc(x, pars = pars, regex_pars = regex_pars)
}

as_draws_array.cure_mcmc <- function(x, ..., pars = NULL, regex_pars = NULL) {
  refuse_dots(substitute(list(...)), "as_draws_array",
              "x, pars and regex_pars")
  posterior::as_draws_array(as.array.cure_mcmc(x, pars = pars,
                                               regex_pars = regex_pars))
}

as_draws_df.cure_mcmc <- function(x, ..., pars = NULL, regex_pars = NULL) {
  refuse_dots(substitute(list(...)), "as_draws_df", "x, pars and regex_pars")
  posterior::as_draws_df(as_draws_array.cure_mcmc(x, pars = pars,
                                                  regex_pars = regex_pars))
}

as_draws_matrix.cure_mcmc <- function(x, ..., pars = NULL,
                                      regex_pars = NULL) {
  refuse_dots(substitute(list(...)), "as_draws_matrix",
              "x, pars and regex_pars")
  posterior::as_draws_matrix(as_draws_array.cure_mcmc(x, pars = pars,
                                                      regex_pars = regex_pars))
}

as_draws_list.cure_mcmc <- function(x, ..., pars = NULL, regex_pars = NULL) {
  refuse_dots(substitute(list(...)), "as_draws_list",
              "x, pars and regex_pars")
  posterior::as_draws_list(as_draws_array.cure_mcmc(x, pars = pars,
                                                    regex_pars = regex_pars))
}

# Equal-tailed posterior intervals, one row per parameter: by default those
# coef() reports.
posterior_interval.cure_mcmc <- function(object, prob = 0.9, type = "central",
                                         pars = NULL, regex_pars = NULL,
                                         ...) {
  refuse_dots(substitute(list(...)), "posterior_interval",
              "object, prob, type, pars and regex_pars")
  check_number(prob, "prob", 0, 1, above = TRUE)
  if (prob >= 1) stop("'prob' must be below 1", call. = FALSE)
  if (!identical(type, "central")) {
    stop("'type' must be \"central\" (equal-tailed intervals)", call. = FALSE)
  }
  pars <- draws_pars(object, pars, regex_pars, colnames(fit_draws(object)))
  d <- as.matrix.cure_mcmc(object, pars = pars)
  a <- (1 - prob) / 2
  q <- t(apply(d, 2L, stats::quantile, probs = c(a, 1 - a), names = FALSE))
  colnames(q) <- paste0(100 * c(a, 1 - a), "%")
  q
}

# The number of subjects: the units the likelihood factorises over.
nobs.cure_mcmc <- function(object, ...) {
  refuse_dots(substitute(list(...)), "nobs", hint = "; it takes the fit alone")
  as.integer(object$counts[["subjects"]])
}

# Pointwise log-likelihood: one column per subject (a subject's theta
# records share its frailty, so the subject is the unit), one row per kept
# draw, chains stacked in order; computed by the compiled per-subject terms
# of the log-posterior.
log_lik.cure_mcmc <- function(object, ...) {
  refuse_dots(substitute(list(...)), "log_lik",
              hint = "; it takes the fit alone")
  out <- log_posterior_draws(object$layout, as.matrix(object),
                             per_subject = TRUE)[[2L]]
  colnames(out) <- id_labels(object$subject_ids)
  out
}

# The posterior mean of each subject's cumulative intensity up to the end of
# its follow-up, -log S(t) with S the model's population survival: the
# expected number of events, what martingale residuals compare the event
# with. Computed as minus the censored term of the log-likelihood.
fitted.cure_mcmc <- function(object, ...) {
  refuse_dots(substitute(list(...)), "fitted",
              hint = "; it takes the fit alone")
  ll <- object$layout
  ll$event <- double(length(ll$event))
  lt <- log_posterior_draws(ll, as.matrix(object), per_subject = TRUE)[[2L]]
  stats::setNames(-colMeans(lt), id_labels(object$subject_ids))
}

# Martingale residuals (event minus fitted cumulative intensity) or deviance
# residuals, one per subject.
residuals.cure_mcmc <- function(object, type = c("martingale", "deviance"),
                                ...) {
  refuse_dots(substitute(list(...)), "residuals", "object and type")
  type <- match.arg(type)
  ev <- object$subject_events
  m <- ev - fitted.cure_mcmc(object)
  if (type == "martingale") return(m)
  sign(m) * sqrt(-2 * (m + ifelse(ev > 0, ev * log(ev - m), 0)))
}

# The priors of the model, with their settings in this fit.
prior_summary.cure_mcmc <- function(object, ...) {
  refuse_dots(substitute(list(...)), "prior_summary",
              hint = "; it takes the fit alone")
  s <- fit_priors(object)
  out <- list(sd_cov = s$sd_cov, sd_frailty = s$sd_frailty,
              frailty = fit_has_frailty(object), nu_bd = s$nu_bd,
              adelta_bd = s$adelta_bd, bdelta_bd = s$bdelta_bd,
              order = object$design$order,
              nsplines = object$design$nsplines,
              beta = object$names$beta, lambda = object$names$lambda)
  class(out) <- "prior_summary.cure_mcmc"
  out
}

print.prior_summary.cure_mcmc <- function(x, ...) {
  refuse_dots(substitute(list(...)), "print",
              hint = "; a prior summary is printed alone")
  cat(paste(prior_lines(x), collapse = "\n"), "\n", sep = "")
  invisible(x)
}
