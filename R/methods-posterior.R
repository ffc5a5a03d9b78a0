# The draws-level generics the Bayesian modelling packages share
# (rstantools) and the posterior predictive check of bayesplot. Each
# returns a draws x predictions matrix, the draws all the fit's by default.

# Linear predictors: log theta = x beta (cure) or w lambda (latent), a
# column per row of newdata; transform = TRUE exponentiates (theta, or the
# latent hazard ratio).
posterior_linpred.cure_mcmc <- function(object, transform = FALSE,
                                        newdata = NULL,
                                        part = c("cure", "latent"),
                                        ndraws = NULL, ...) {
  refuse_dots(substitute(list(...)), "posterior_linpred")
  part <- match.arg(part)
  if (!isTRUE(transform) && !isFALSE(transform)) {
    stop("'transform' must be TRUE or FALSE", call. = FALSE)
  }
  nd <- predict_newdata(object, newdata)
  m <- predict_core(object, nd, "linear", NULL, NULL, part, 0.95, NULL,
                    ndraws, FALSE, FALSE)
  if (transform) exp(m) else m
}

# Expected outcomes, draws x subjects: the population survival at the end
# of each subject's follow-up, or at `times` (draws x subjects x times for
# several), or the cure probability. One value a subject by default, as the
# other packages' methods give; a grid of times for every subject would
# take hundreds of megabytes for a sample of a thousand.
posterior_epred.cure_mcmc <- function(object, newdata = NULL,
                                      type = c("survival", "cure"),
                                      times = NULL, id = NULL, ndraws = NULL,
                                      ...) {
  refuse_dots(substitute(list(...)), "posterior_epred")
  type <- match.arg(type)
  nd <- predict_newdata(object, newdata)
  id <- predict_id(object, nd, eval(substitute(id), nd$data, parent.frame()))
  if (type == "survival" && is.null(times)) {
    return(predict_at_end(object, nd, id, ndraws))
  }
  predict_core(object, nd, type, times, id, "cure", 0.95, NULL, ndraws,
               FALSE, FALSE)
}

# Replicated outcomes: for each draw and subject, a time drawn from the
# model's survival along the subject's own path, censored at the end of
# its follow-up (censor = TRUE), or the uncensored event time within the
# fit's follow-up, Inf when there is none (the cured, and events after
# it), as bayesplot's ppc_km_overlay() takes its yrep.
posterior_predict.cure_mcmc <- function(object, newdata = NULL, id = NULL,
                                        ndraws = NULL, censor = TRUE, ...) {
  refuse_dots(substitute(list(...)), "posterior_predict")
  if (!isTRUE(censor) && !isFALSE(censor)) {
    stop("'censor' must be TRUE or FALSE", call. = FALSE)
  }
  nd <- predict_newdata(object, newdata)
  id <- predict_id(object, nd, eval(substitute(id), nd$data, parent.frame()))
  if (is.null(ndraws)) ndraws <- sum(vapply(object$draws, nrow, 1L))
  check_number(ndraws, "ndraws", 1, whole = TRUE)
  sim <- predict_simulate(object, nd, id, predict_draws(object, ndraws),
                          censor)
  out <- sim$time
  attr(out, "event") <- sim$event
  out
}

# Posterior predictive checks of the fitting data's subjects with
# bayesplot: by default the Kaplan-Meier curve of the observed times over
# the empirical survival of replicated data sets; `type` names another
# ppc_ function taking (y, yrep, ...), or `fun` is one, given the observed
# times and the replicated ones censored as the data are; or
# "stat_km_threshold", the check of the plateau that summary() reports.
# The functions that need a group or x get them from `group =` and `x =`,
# a column of the fit's data or a value per subject; those that need what
# a survival fit has no use for are refused before any simulation.
pp_check.cure_mcmc <- function(object, type = "km_overlay", ndraws = NULL,
                               fun = NULL, ...) {
  args <- list(...)
  if (is.null(fun)) {
    if (!is.character(type) || length(type) != 1L || is.na(type)) {
      stop("'type' must be the name of a ppc_ function of bayesplot, such ",
           "as \"km_overlay\" or \"ecdf_overlay\", or ",
           "\"stat_km_threshold\"", call. = FALSE)
    }
    name <- if (startsWith(type, "ppc_")) type else paste0("ppc_", type)
    if (name == "ppc_stat_km_threshold") {
      return(pp_check_km_threshold(object, ndraws, ...))
    }
    if (!name %in% getNamespaceExports("bayesplot")) {
      stop("'type' must name a ppc_ function of bayesplot: there is no ",
           "bayesplot::", name, call. = FALSE)
    }
    fun <- getExportedValue("bayesplot", name)
    pp_check_needs(name, names(args))
    km <- startsWith(name, "ppc_km_overlay")
  } else {
    if (!is.function(fun)) {
      stop("'fun' must be a function taking (y, yrep, ...)", call. = FALSE)
    }
    km <- FALSE
  }
  pp_check_needs_data(object)
  if (is.null(ndraws)) ndraws <- 50L
  check_number(ndraws, "ndraws", 1, whole = TRUE)
  given <- intersect(c("group", "x"), names(args))
  for (a in given) pp_check_per_subject(object, args[[a]], a)
  nd <- predict_newdata(object, NULL)
  # ppc_km_overlay() takes its replicated times as uncensored
  sim <- predict_simulate(object, nd, object$id, predict_draws(object, ndraws),
                          censor = !km)
  for (a in given) {
    args[[a]] <- pp_check_per_subject(object, args[[a]], a, sim$subject)
  }
  if (identical(fun, bayesplot::ppc_freqpoly_grouped) && !is.null(args$group)) {
    # its facets parse the group labels as plotmath: quoted, a label such
    # as "Lev+5FU" shows as it is instead of failing when printed
    args$group <- as.factor(args$group)
    levels(args$group) <- vapply(levels(args$group), deparse, "")
  }
  if (km) {
    # no event within the fit's follow-up: placed past the plotted range,
    # so that the curves end level rather than drop at its edge
    tend <- max(sim$y, fit_time_end(object))
    yrep <- sim$time
    yrep[!is.finite(yrep)] <- 2 * tend
    p <- do.call(fun, c(list(sim$y, yrep, status_y = sim$status), args))
    return(p + ggplot2::coord_cartesian(xlim = c(0, tend)))
  }
  do.call(fun, c(list(sim$y, sim$time), args))
}

# What a ppc_ function needs besides (y, yrep): refuses the ones for
# outcomes other than times, those that need leave-one-out weights, those
# that give data rather than a plot, and a group or x not given, naming
# the types that work.
pp_check_needs <- function(name, given) {
  short <- sub("^ppc_", "", name)
  why <- if (name %in% pp_check_discrete) {
    paste0("is for discrete outcomes (counts, categories), and the outcome ",
           "here is a time")
  } else if (startsWith(name, "ppc_loo_")) {
    paste0("needs leave-one-out weights, which pp_check() does not supply ",
           "for censored times")
  } else if (endsWith(name, "_data")) {
    "gives the data of a plot, not a plot"
  }
  required <- pp_check_required(name)
  other <- setdiff(required, c("group", "x"))
  if (is.null(why) && length(other) > 0L) {
    why <- paste0("needs ", paste0("'", other, "'", collapse = ", "),
                  ", which pp_check() does not supply")
  }
  if (!is.null(why)) {
    stop("type = \"", short, "\" ", why, "; types that work: ",
         paste(pp_check_types(), collapse = ", "), ", and ",
         "\"stat_km_threshold\"", call. = FALSE)
  }
  missing_args <- setdiff(intersect(required, c("group", "x")), given)
  if (length(missing_args) > 0L) {
    stop("type = \"", short, "\" needs ",
         paste0("'", missing_args, "'", collapse = " and "), ": the name of a ",
         "column of the fit's data, or a value per subject", call. = FALSE)
  }
  required
}

pp_check_discrete <- c("ppc_bars", "ppc_bars_grouped", "ppc_rootogram")

# The ppc_ types pp_check() draws: those of bayesplot taking (y, yrep),
# with a group or x where they need one; without the prefix.
pp_check_types <- function() {
  ns <- getNamespaceExports("bayesplot")
  ppc <- sort(ns[startsWith(ns, "ppc_")])
  ok <- vapply(ppc, function(nm) {
    !nm %in% pp_check_discrete &&
      !startsWith(nm, "ppc_loo_") && !endsWith(nm, "_data") &&
      all(pp_check_required(nm) %in% c("group", "x"))
  }, logical(1))
  sub("^ppc_", "", ppc[ok])
}

# The arguments of a ppc_ function without a default that pp_check() does
# not pass itself (y, yrep, and the Kaplan-Meier overlay's status_y).
pp_check_required <- function(name) {
  f <- formals(getExportedValue("bayesplot", name))
  required <- names(f)[vapply(f, function(a) identical(a, quote(expr = )),
                              logical(1))]
  setdiff(required, c("y", "yrep", "...",
                      if (startsWith(name, "ppc_km_overlay")) "status_y"))
}

# A group or x for the subjects of a check: a column of the fit's data,
# its value on each subject's last row (`subject` the subject of each
# row), or a value per subject as given. Without `subject`, only checked,
# so that a bad one is refused before the simulation.
pp_check_per_subject <- function(object, v, what, subject = NULL) {
  column <- is.character(v) && length(v) == 1L && v %in% names(object$data)
  n <- if (is.null(subject)) length(object$subject_time) else max(subject)
  if (!column && (!is.atomic(v) || length(v) != n)) {
    stop("'", what, "' must name a column of the fit's data (",
         paste(names(object$data), collapse = ", "), ") or have a value ",
         "per subject (", n, ")", call. = FALSE)
  }
  if (!column || is.null(subject)) return(v)
  object$data[[v]][!duplicated(subject, fromLast = TRUE)]
}

# The check of the plateau at the cure threshold, drawn: the replicates of
# threshold_check(), which summary() reports, from the same seed.
pp_check_km_threshold <- function(object, ndraws, ...) {
  if (!is.finite(fit_threshold_of(object))) {
    stop("type = \"stat_km_threshold\" needs a fit with a cure threshold; ",
         "this one has none (cure_threshold = Inf)", call. = FALSE)
  }
  pp_check_needs_data(object)
  chk <- threshold_check(object, ndraws)
  if (is.null(chk)) {
    stop("type = \"stat_km_threshold\" needs events in the data: without ",
         "them there is no plateau to check", call. = FALSE)
  }
  threshold_check_plot(chk, ...)
}

pp_check_needs_data <- function(object) {
  if (is.null(object$data)) {
    stop("pp_check() needs the data of the fit: this fit does not hold ",
         "them", call. = FALSE)
  }
  invisible(object)
}
