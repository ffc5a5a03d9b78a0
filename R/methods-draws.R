# All kept draws of all chains stacked, optionally restricted to the
# parameters users usually report.
fit_draws <- function(object, all = FALSE) {
  d <- do.call(rbind, object$draws)
  if (!isTRUE(all)) {
    keep <- c(object$names$beta, object$names$lambda, frailty_names)
    d <- d[, intersect(keep, colnames(d)), drop = FALSE]
  }
  d
}

# Posterior means. By default the regression and frailty parameters; with
# `all = TRUE` also the spline coefficients and the smoothing parameters.
coef.cure_mcmc <- function(object, all = FALSE, ...) {
  colMeans(fit_draws(object, all))
}

# Posterior covariance of the parameters that coef() reports.
vcov.cure_mcmc <- function(object, all = FALSE, ...) {
  stats::cov(fit_draws(object, all))
}

# The kept draws as a coda mcmc.list, one mcmc per chain, with the sweep
# numbers of the main run.
as.mcmc.list.cure_mcmc <- function(x, ...) {
  s <- x$settings
  coda::mcmc.list(lapply(x$draws, coda::mcmc, start = s$kept_from,
                         thin = s$thin))
}

# The kept draws: iterations x parameters (chains stacked, in order),
# iterations x chains x parameters, or a data frame of the first; `pars`
# selects parameters by name.
as.matrix.cure_mcmc <- function(x, pars = NULL, ...) {
  d <- do.call(rbind, x$draws)
  d[, draws_pars(x, pars), drop = FALSE]
}

as.array.cure_mcmc <- function(x, pars = NULL, ...) {
  p <- draws_pars(x, pars)
  n <- nrow(x$draws[[1L]])
  a <- array(NA_real_, c(n, length(x$draws), length(p)),
             dimnames = list(iteration = NULL,
                             chain = paste0("chain:", seq_along(x$draws)),
                             parameter = p))
  for (k in seq_along(x$draws)) a[, k, ] <- x$draws[[k]][, p, drop = FALSE]
  a
}

as.data.frame.cure_mcmc <- function(x, row.names = NULL, optional = FALSE,
                                    pars = NULL, ...) {
  as.data.frame(as.matrix(x, pars = pars), row.names = row.names,
                optional = optional, ...)
}

draws_pars <- function(x, pars) {
  all <- colnames(x$draws[[1L]])
  if (is.null(pars)) return(all)
  if (!is.character(pars) || !all(pars %in% all)) {
    stop("'pars' must name parameters of the fit, such as ",
         paste(utils::head(all[!grepl("^phi_bd", all)], 3), collapse = ", "),
         call. = FALSE)
  }
  pars
}

# posterior's draws formats, so that posterior, bayesplot and the like take
# the fit directly.
as_draws.cure_mcmc <- function(x, ...) as_draws_array.cure_mcmc(x, ...)

as_draws_array.cure_mcmc <- function(x, ...) {
  posterior::as_draws_array(as.array(x, ...))
}

as_draws_df.cure_mcmc <- function(x, ...) {
  posterior::as_draws_df(as_draws_array.cure_mcmc(x, ...))
}

as_draws_matrix.cure_mcmc <- function(x, ...) {
  posterior::as_draws_matrix(as_draws_array.cure_mcmc(x, ...))
}

as_draws_list.cure_mcmc <- function(x, ...) {
  posterior::as_draws_list(as_draws_array.cure_mcmc(x, ...))
}

# Equal-tailed posterior intervals, one row per parameter.
posterior_interval.cure_mcmc <- function(object, prob = 0.9, type = "central",
                                         pars = NULL, ...) {
  check_number(prob, "prob", 0, 1, above = TRUE)
  if (prob >= 1) stop("'prob' must be below 1", call. = FALSE)
  if (!identical(type, "central")) {
    stop("'type' must be \"central\" (equal-tailed intervals)", call. = FALSE)
  }
  if (is.null(pars)) pars <- colnames(fit_draws(object))
  d <- as.matrix(object, pars = pars)
  a <- (1 - prob) / 2
  q <- t(apply(d, 2L, stats::quantile, probs = c(a, 1 - a), names = FALSE))
  colnames(q) <- paste0(100 * c(a, 1 - a), "%")
  q
}

# The number of subjects: the units the likelihood factorises over.
nobs.cure_mcmc <- function(object, ...) {
  as.integer(object$counts[["subjects"]])
}

# Pointwise log-likelihood: one column per subject (a subject's theta
# records share its frailty, so the subject is the unit), one row per kept
# draw, chains stacked in order; computed by the compiled per-subject terms
# of the log-posterior.
log_lik.cure_mcmc <- function(object, ...) {
  out <- log_posterior_draws(object$layout, as.matrix(object),
                             per_subject = TRUE)[[2L]]
  colnames(out) <- id_labels(object$subject_ids)
  out
}

# The subjects' ids as names: as.character(), with 17 significant digits
# where two numeric ids would print alike (0.3 and 0.1 + 0.2, 1 and
# 1 + 2^-52), which the fit keeps apart.
id_labels <- function(id) {
  lab <- as.character(id)
  if (is.numeric(id) && anyDuplicated(lab)) {
    alike <- lab %in% lab[duplicated(lab)]
    lab[alike] <- sprintf("%.17g", id[alike])
  }
  lab
}

# The posterior mean of each subject's cumulative intensity up to the end of
# its follow-up, -log S(t) with S the model's population survival: the
# expected number of events, what martingale residuals compare the event
# with. Computed as minus the censored term of the log-likelihood.
fitted.cure_mcmc <- function(object, ...) {
  ll <- object$layout
  ll$event <- double(length(ll$event))
  lt <- log_posterior_draws(ll, as.matrix(object), per_subject = TRUE)[[2L]]
  stats::setNames(-colMeans(lt), id_labels(object$subject_ids))
}

# Martingale residuals (event minus fitted cumulative intensity) or deviance
# residuals, one per subject.
residuals.cure_mcmc <- function(object, type = c("martingale", "deviance"),
                                ...) {
  type <- match.arg(type)
  ev <- object$subject_events
  m <- ev - fitted.cure_mcmc(object)
  if (type == "martingale") return(m)
  sign(m) * sqrt(-2 * (m + ifelse(ev > 0, ev * log(ev - m), 0)))
}

# The priors of the model, with their settings in this fit.
prior_summary.cure_mcmc <- function(object, ...) {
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
  cat(paste(prior_lines(x), collapse = "\n"), "\n", sep = "")
  invisible(x)
}

prior_lines <- function(p) {
  c(sprintf("Cure and latent-time coefficients: N(0, %s^2) each (%d of them)",
            format(p$sd_cov), length(p$beta) + length(p$lambda)),
    if (isFALSE(p$frailty)) {
      "No frailty: its variance is held at 0 (frailty = FALSE)"
    } else {
      sprintf("frailty1, frailty2: N(0, %s^2) each", format(p$sd_frailty))
    },
    sprintf(paste0("phi_bd (%d spline coefficients): P-spline penalty of ",
                   "order %d, density proportional to pen_bd^(k/2) ",
                   "exp(-pen_bd q / 2), q the penalty's quadratic form"),
            p$nsplines, p$order),
    sprintf(paste0("pen_bd given delta_bd: Gamma(shape nu_bd / 2, rate ",
                   "(nu_bd + delta_bd) / 2), nu_bd = %s"), format(p$nu_bd)),
    sprintf(paste0("delta_bd given pen_bd: Gamma(shape nu_bd / 2 + adelta_bd, ",
                   "rate nu_bd pen_bd / 2 + bdelta_bd), adelta_bd = %s, ",
                   "bdelta_bd = %s (one joint prior when nu_bd = 1)"),
            format(p$adelta_bd), format(p$bdelta_bd)))
}
