# The fit object that cure_mcmc() returns: made in one place from the
# pieces of the run, and read by the methods through the accessors below.
# Each setting is kept once: the frailty flag and the normal priors' scales
# in the layout the compiled evaluation reads, the cure threshold in the
# design, the penalty's priors in the settings.

# `run` holds the pieces of the data (fr, layout, ll, info, follow_up), of
# the model (model, choice, threshold, threshold_given, start) and of the
# chains (res, seeds, names, edge); `given` the call, sampler, chains,
# nbins, formulas, id name and start time.
new_cure_fit <- function(run, given) {
  layout <- run$layout
  res <- run$res
  last <- cumsum(layout$number_of_measurement_psubject)
  fit <- list(
    call = given$call,
    sampler = given$sampler,
    draws = res$draws,
    accept = res$accept,
    proposal = res$proposal,
    chain_seconds = res$seconds,
    seeds = run$seeds,
    elapsed = proc.time()[["elapsed"]] - given$t0,
    settings = c(run$model[fit_kept_model], res$settings,
                 list(frailty_why = run$choice$why,
                      chains = as.integer(given$chains),
                      nbins = as.integer(given$nbins), init = run$start)),
    convergence = res$convergence,
    counts = c(subjects = layout$number_of_subject,
               rows = layout$number_of_record_cox,
               theta_records = layout$number_of_record_theta,
               events = run$info$n_events),
    design = list(ndx = run$info$ndx, order = run$info$order_penalty,
                  boundary = run$info$boundary, tmax = run$info$tmax,
                  threshold = run$threshold,
                  threshold_given = run$threshold_given,
                  follow_up = run$follow_up,
                  nbins = layout$nbins, width = layout$width,
                  nsplines = layout$nsplines_bd),
    formulas = given$formulas,
    terms = run$fr$terms, xlevels = run$fr$xlevels,
    response = all.vars(given$formulas$latent[[2L]]),
    surv = run$fr$surv,
    data = run$fr$data, id = run$fr$id, na.action = run$fr$na.action,
    names = run$names,
    edge = run$edge,
    layout = run$ll,
    typical_w = fit_typical_row(layout$w),
    subject_ids = run$info$id,
    subject_events = layout$event[last],
    subject_time = run$fr$stop[run$info$order][last],
    id_name = given$id_name)
  rownames(fit$accept) <- paste("chain", seq_len(given$chains))
  class(fit) <- "cure_mcmc"
  fit
}

# The model's settings that the fit's settings keep: the splines estimated
# and the priors of the penalty (the normal priors' scales and the frailty
# flag are in its layout).
fit_kept_model <- c("n_splines_estimate", "nu_bd", "adelta_bd", "bdelta_bd")

# The prior settings of a fit: the scales of the normal priors of the
# coefficients and the frailty, and the penalty's priors.
fit_priors <- function(object) {
  c(object$layout[c("sd_cov", "sd_frailty")],
    object$settings[c("nu_bd", "adelta_bd", "bdelta_bd")])
}

# Whether the fit's model has a frailty (older fits always had one).
fit_has_frailty <- function(object) !identical(object$layout$frailty, FALSE)

# The fit's cure threshold (Inf for none, as in fits made without one).
fit_threshold_of <- function(object) {
  t <- object$design$threshold
  if (is.null(t)) Inf else t
}

# The end of the baseline hazard's range.
fit_time_end <- function(object) {
  baseline_end(fit_threshold_of(object), object$design$tmax)
}

# A step of making the fit that comes after the chains have run: an error
# there must not lose the draws, so it becomes a warning naming the step,
# and the fit goes without what the step would have added.
fit_after_sampling <- function(what, expr, otherwise = NULL) {
  tryCatch(expr, error = function(e) {
    warning("the fit is returned without ", what, ", which failed: ",
            conditionMessage(e), call. = FALSE)
    otherwise
  })
}

# The environment the fit's formulas and terms keep. Where the fit is made
# at top level (or in a package), that environment itself; inside a
# function, a small one in place of the function's, which may hold large
# objects the fit never reads: only the functions the formulas call and
# the values the call's arguments name that the function defined (the
# variables the formulas name are columns of the fit's data already). A
# function defined there comes with what its body names, from there too.
fit_environment <- function(formulas, call, caller) {
  env <- environment(formulas$latent)
  top <- topenv(env)
  if (identical(env, top) && identical(caller, topenv(caller))) return(env)
  small <- new.env(parent = top)
  keep <- function(names, from) {
    for (nm in names) {
      if (exists(nm, envir = small, inherits = FALSE)) next
      value <- get0(nm, envir = from)
      if (is.null(value) || identical(value, get0(nm, envir = top))) next
      if (inherits(value, "formula")) environment(value) <- small
      assign(nm, value, envir = small)
      if (is.function(value) && !is.primitive(value) &&
          identical(environment(value), from)) {
        environment(value) <- small
        assign(nm, value, envir = small)
        keep(all.names(body(value)), from)
      }
    }
  }
  for (f in formulas) {
    keep(setdiff(all.names(f), all.vars(f)), environment(f))
  }
  args <- as.list(call)[-1L]
  args <- args[setdiff(names(args), c("data", "id", "subset", "weights"))]
  keep(unique(unlist(lapply(args, all.vars))), caller)
  small
}

# The fit with the environment of fit_environment() in its formulas, its
# terms and any formula its call holds as a value.
fit_set_environment <- function(fit, env) {
  for (nm in names(fit$formulas)) environment(fit$formulas[[nm]]) <- env
  for (nm in names(fit$terms)) attr(fit$terms[[nm]], ".Environment") <- env
  for (k in seq_along(fit$call)[-1L]) {
    if (inherits(fit$call[[k]], "formula")) environment(fit$call[[k]]) <- env
  }
  fit
}
