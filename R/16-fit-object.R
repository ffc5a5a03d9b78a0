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
  # each subject's last row; with one row a subject the rows themselves,
  # not copies of them
  one_row <- layout$number_of_record_cox == layout$number_of_subject
  last <- if (!one_row) cumsum(layout$number_of_measurement_psubject)
  at_last <- function(v) if (one_row) v else v[last]
  stops <- run$fr$stop
  if (is.unsorted(run$info$order)) stops <- stops[run$info$order]
  fit <- list(
    call = given$call,
    sampler = given$sampler,
    draws = res$draws,
    accept = res$accept,
    proposal = res$proposal,
    chain_seconds = res$seconds,
    chain_cpu_seconds = res$cpu_seconds,
    seeds = run$seeds,
    elapsed = proc.time()[["elapsed"]] - given$t0,
    settings = c(run$model[fit_kept_model], res$settings,
                 list(frailty_why = run$choice$why,
                      chains = as.integer(given$chains),
                      parallel = run$parallel,
                      nbins = as.integer(given$nbins), init = run$start,
                      start_from = run$start_from)),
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
    subject_ids = run$info$id,
    subject_events = at_last(layout$event),
    subject_time = at_last(stops),
    id_name = given$id_name)
  rownames(fit$accept) <- paste("chain", seq_len(given$chains))
  class(fit) <- "cure_mcmc"
  fit
}

# What the fit reads of the model frame (frame_read()); the rest, the
# covariates' matrices above all, is in the layout, and goes once that is
# built.
fit_kept_frame <- c("terms", "xlevels", "surv", "data", "id", "na.action",
                    "stop")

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

# A typical subject for summaries: the median of each latent-time column
# (for a dummy column, its more common value).
fit_typical_row <- function(w) {
  if (ncol(w) == 0L) return(stats::setNames(numeric(0), character(0)))
  by_column(w, stats::median)
}

# The fit's typical subject, made when a summary first asks for it (the
# medians copy and sort each column) from its layout; fits that carry one
# (older ones) give that; NULL where it has neither.
fit_typical_w <- function(object) {
  if (!is.null(object$typical_w)) return(object$typical_w)
  if (is.null(object$layout$w)) return(NULL)
  fit_typical_row(object$layout$w)
}

# All kept draws of all chains stacked, optionally restricted to the
# parameters users usually report.
fit_draws <- function(object, all = FALSE) {
  check_flag(all, "all")
  d <- do.call(rbind, object$draws)
  if (!all) {
    keep <- c(object$names$beta, object$names$lambda, frailty_names)
    d <- d[, intersect(keep, colnames(d)), drop = FALSE]
  }
  d
}

# The parameters that `pars` and `regex_pars` select, as rstanarm reads
# them: those named, then the others that match any of the regular
# expressions (in the fit's order); `default` when neither is given. A
# name that is no parameter, or an expression that matches none, is an
# error rather than a column quietly missing.
draws_pars <- function(x, pars = NULL, regex_pars = NULL,
                       default = colnames(x$draws[[1L]])) {
  all <- colnames(x$draws[[1L]])
  if (is.null(pars) && is.null(regex_pars)) return(default)
  known <- paste0("; the fit's parameters are ", draws_name_list(all))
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
    found <- lapply(regex_pars, function(r) {
      tryCatch(grepl(r, all), error = function(e) {
        stop("'regex_pars' '", r, "' is not a valid regular expression",
             call. = FALSE)
      }, warning = function(w) {
        stop("'regex_pars' '", r, "' is not a valid regular expression",
             call. = FALSE)
      })
    })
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
draws_name_list <- function(nm) {
  phi <- grepl("^phi_bd\\[", nm)
  if (sum(phi) > 2L) {
    nm <- c(nm[seq_len(which(phi)[1L] - 1L)],
            paste(nm[which(phi)[1L]], "...", nm[max(which(phi))]),
            nm[-seq_len(max(which(phi)))])
  }
  paste(nm, collapse = ", ")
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
