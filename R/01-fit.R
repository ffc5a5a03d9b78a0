# The fitting function, cure_mcmc(): check the settings, resolve the
# formulas' variables, read the model frame, check the rows, build the
# layout, choose the start and the proposal, run the chains, make the fit
# (R/fit-object.R). The steps are in the files that follow, in the order the
# data pass through them.

# Fits the promotion-time cure model.
cure_mcmc <- function(formula, cure = ~ 1, data, id = NULL,
                      chains = 4, iter = NULL, burnin = NULL, thin = NULL,
                      ndx = 10, order = 2, nbins = 5000, boundary = NULL,
                      n_splines_estimate = NULL, sd_cov = 10,
                      sd_frailty = 3, nu_bd = 1, adelta_bd = 1,
                      bdelta_bd = 1, init = NULL, proposal = NULL,
                      pilot = NULL, updatesd = NULL, cores = 1,
                      cluster = NULL, verbose = TRUE,
                      sampler = c("adaptive", "blockwise"), max_time = 300,
                      max_sweeps = 1e6, subset = NULL, na.action = na.omit,
                      weights = NULL, threads = 1, cure_threshold = NULL,
                      frailty = NULL) {
  given <- list(call = match.call(), t0 = proc.time()[["elapsed"]],
                id_name = deparse(substitute(id)), chains = chains,
                nbins = nbins, caller = parent.frame())
  if (missing(data)) stop("'data' must be given (a data frame)", call. = FALSE)
  fit_check_data(data)
  fit_check_weights(!missing(weights) && !is.null(substitute(weights)))
  given$sampler <- sampler <- match.arg(sampler)
  fit_check_model(sampler, cure_threshold, frailty)
  run <- fit_run_settings(sampler, iter, burnin, thin, pilot, updatesd,
                          max_time, max_sweeps)
  fit_check_settings(chains, ndx, order, nbins, sd_cov, sd_frailty, nu_bd,
                     adelta_bd, bdelta_bd, cores, cluster, verbose)
  threads <- fit_threads(threads, sampler, cores, chains)

  # The data: every variable resolved, the rows chosen, the model frame,
  # the row checks, the threshold and the layout.
  resolved <- frame_resolve(formula, cure, data, given$id_name)
  given$formulas <- list(latent = resolved$formula, cure = resolved$cure)
  chosen <- fit_rows_chosen(
    resolved$data, fit_id(eval(substitute(id), data, parent.frame()), data),
    fit_subset(eval(substitute(subset), data, parent.frame()), data))
  m <- fit_data(resolved, chosen, na.action, cure_threshold, sampler, nbins,
                ndx, order, boundary)
  m$model <- list(n_splines_estimate = fit_n_estimate(n_splines_estimate,
                                                      m$layout),
                  nu_bd = nu_bd, adelta_bd = adelta_bd, bdelta_bd = bdelta_bd,
                  sd_cov = sd_cov, sd_frailty = sd_frailty)
  m$choice <- fit_frailty_choice(frailty, sampler, m$layout)
  m$ll <- layout_list(m$layout, sd_cov, sd_frailty, m$choice$frailty)

  # Where the chains start and how they propose; the chains.
  m$start <- fit_start(init, m)
  prop <- fit_proposal(proposal, m)
  if (prop$given) run$pilot <- 0L
  m$seeds <- sample.int(.Machine$integer.max, chains)
  m$res <- fit_chains(m, prop$proposal, run, sampler, cores, cluster,
                      verbose, threads)
  fit_finish(m, run, given)
}

# The model frame, checked rows, follow-up, threshold and layout of the
# data chosen by fit_rows_chosen().
fit_data <- function(resolved, chosen, na.action, cure_threshold, sampler,
                     nbins, ndx, order, boundary) {
  fr <- frame_read(resolved$formula, resolved$cure, chosen$data, chosen$id,
                   na.action, chosen$rows)
  rows <- check_rows(fr)
  follow_up <- fit_follow_up(fr, rows)
  threshold <- fit_threshold(cure_threshold, sampler, follow_up)
  fit_check_boundary(boundary, threshold, fr$stop)
  built <- layout_build(fr, rows, nbins, ndx, order, boundary, threshold)
  list(fr = fr, follow_up = follow_up, threshold = threshold,
       threshold_given = !is.null(cure_threshold),
       layout = layout_validate(built$layout), info = built$info)
}

# The chains' first state, checked: the defaults or `init`, with the
# frailty held at 0 in a model without one.
fit_start <- function(init, m) {
  start <- fit_init(init, m$layout, m$model$n_splines_estimate, m$info)
  if (!m$choice$frailty) start$frailty1 <- start$frailty2 <- 0
  fit_check_start(m$ll, start, given = !is.null(init))
  start
}

# The proposal the chains start from: the default, or that given, which
# leaves no pilot run to make.
fit_proposal <- function(proposal, m) {
  nse <- m$model$n_splines_estimate
  default <- proposal_default(m$layout, nse, m$info$n_events)
  if (is.null(proposal)) return(list(proposal = default, given = FALSE))
  list(proposal = proposal_user(proposal, default, nse, ncol(m$layout$x),
                                ncol(m$layout$w)),
       given = TRUE)
}

# The chains of either sampler, with their names; an interrupt says that no
# fit comes of it.
fit_chains <- function(m, proposal, run, sampler, cores, cluster, verbose,
                       threads) {
  m$pnames <- chain_names(m$layout$nsplines_bd, colnames(m$layout$x),
                          colnames(m$layout$w), m$choice$frailty)
  res <- withCallingHandlers(
    if (sampler == "blockwise") {
      fit_chains_blockwise(m$layout, m$start, proposal, m$model, run,
                           m$pnames, m$seeds, cores, cluster, verbose)
    } else {
      fit_chains_adaptive(m$ll, m$start, proposal, m$model, run, m$pnames,
                          fit_part_names(m$pnames, m$layout), m$seeds, cores,
                          cluster, verbose, threads, m$choice$frailty)
    },
    interrupt = function(e) {
      message("curesampler: interrupted; no fit is returned")
    })
  res$pnames <- m$pnames
  res
}

# The fit from the chains' results: what can go wrong from here on (the
# edge check, the advice on the follow-up, the convergence figures, the
# cure probabilities' draws) is told as a warning, and the draws are kept.
fit_finish <- function(m, run, given) {
  res <- m$res
  m$names <- fit_part_names(res$pnames, m$layout)
  m$edge <- fit_after_sampling("the check for draws at the numerical edge", {
    edge <- edge_check(m$layout, m$ll, res$draws, m$names, res$lp)
    if (nrow(edge) > 0L) warning(edge_message(edge), call. = FALSE)
    edge
  })
  fit_after_sampling("the advice on the follow-up",
                     fit_follow_up_warning(m))
  fit_after_sampling("the judgement of convergence",
                     fit_convergence_warning(res, run, given$sampler))
  fit <- new_cure_fit(m, given)
  fit <- fit_after_sampling("a small environment for its formulas",
                            fit_set_environment(fit, fit_environment(
                              fit$formulas, fit$call, given$caller)),
                            otherwise = fit)
  fit$cure_draws <- fit_after_sampling("the draws of the cure probabilities",
                                       summary_cure_draws(fit))
  fit
}

# Without a threshold given, the default one rests on the data's plateau:
# advice when the follow-up hardly shows one.
fit_follow_up_warning <- function(m) {
  if (m$threshold_given || !is.finite(m$threshold)) return(invisible(NULL))
  advice <- follow_up_advice(m$follow_up)
  if (!is.null(advice)) warning(advice, call. = FALSE)
  invisible(NULL)
}

# A run until converged warns when its budget ran out first; a run of fixed
# length is judged once at its end.
fit_convergence_warning <- function(res, run, sampler) {
  conv <- res$convergence
  if (is.null(conv)) return(convergence_warn_fixed(res$draws, sampler))
  if (!conv$converged) {
    warning(fit_convergence_message(conv, run$max_time, run$max_sweeps),
            call. = FALSE)
  }
  invisible(NULL)
}

# Whether the model has a frailty, and why, in words print() shows. By
# default (NULL) only where the data can identify it: when some subject has
# two or more theta records, whose episodes share the subject's frailty.
# With one theta record a subject only the shape of the hazard would
# speak for it, and the spline sets that shape too: the two frailty
# parameters then return their prior, and the cure coefficients, made
# conditional on them, move with them. The blockwise sampler's model always
# has one.
fit_frailty_choice <- function(frailty, sampler, layout) {
  choose <- function(on, why) list(frailty = on, why = paste0(
    if (on) "power-variance frailty" else "no frailty", " ", why))
  if (!is.null(frailty)) {
    return(choose(frailty, paste0("(frailty = ", frailty, ")")))
  }
  if (sampler == "blockwise") {
    return(choose(TRUE, "(the blockwise sampler's model always has one)"))
  }
  if (layout_episodes(layout)) {
    return(choose(TRUE, paste0("(the default where subjects have several ",
                               "theta records, which share it; frailty = ",
                               "FALSE fits none)")))
  }
  choose(FALSE, paste0("(the default with one theta record a subject, which ",
                       "cannot identify one; frailty = TRUE fits it)"))
}

# The follow-up of the data, judged from the data alone: each subject's
# last row, on the model's time scale (time since its theta record began).
fit_follow_up <- function(fr, rows) {
  last <- rows$last_row
  follow_up_stats(fr$stop[last], fr$event[last])
}

# Case weights have no place in the likelihood.
fit_check_weights <- function(given) {
  if (given) {
    stop("'weights' is not supported: the likelihood of the cure model has ",
         "no case weights (each subject counts once)", call. = FALSE)
  }
  invisible(NULL)
}

# The settings of the model that the sampler must be able to take, before
# anything about the run is checked: the blockwise sampler's model has a
# frailty and no cure threshold.
fit_check_model <- function(sampler, threshold, frailty) {
  if (!is.null(threshold) &&
      (!is.numeric(threshold) || length(threshold) != 1L ||
         is.na(threshold) || threshold <= 0)) {
    stop("'cure_threshold' must be a single positive time on the scale of ",
         "the response, or Inf for no threshold", call. = FALSE)
  }
  if (sampler == "blockwise" && !is.null(threshold) && is.finite(threshold)) {
    stop("'cure_threshold' = ", format(threshold), " needs sampler = ",
         "\"adaptive\": the blockwise sampler runs promtimectd_, whose ",
         "model has no cure threshold; leave 'cure_threshold' unset or Inf ",
         "with sampler = \"blockwise\"", call. = FALSE)
  }
  if (!is.null(frailty)) check_flag(frailty, "frailty")
  if (isFALSE(frailty) && sampler == "blockwise") {
    stop("'frailty' = FALSE needs sampler = \"adaptive\": the blockwise ",
         "sampler runs promtimectd_, whose model always has the frailty",
         call. = FALSE)
  }
  invisible(NULL)
}

# The rows of the data the fit uses, with their ids and their numbers in
# `data` as the user knows them: all, or those `subset` chose (see
# fit_subset()).
fit_rows_chosen <- function(data, id, rows_in) {
  if (!is.null(id) && length(id) != nrow(data)) {
    stop("'id' must have one value per row of 'data' (", nrow(data), ")",
         call. = FALSE)
  }
  if (is.null(rows_in)) {
    return(list(data = data, id = id, rows = seq_len(nrow(data))))
  }
  list(data = data[rows_in, , drop = FALSE], id = id[rows_in], rows = rows_in)
}

# The spline basis must reach the end of the baseline's range.
fit_check_boundary <- function(boundary, threshold, stop) {
  if (is.null(boundary)) return(invisible(NULL))
  end <- baseline_end(threshold, stop)
  check_number(boundary, "boundary", end,
               what = paste0("a single number no smaller than ",
                             if (is.finite(threshold)) "the cure threshold"
                             else "the end of follow-up", " (", end, ")"))
}

# The cure threshold T (checked by fit_check_model()): anyone event-free at
# T is cured. By default the largest event time (the zero-tail
# convention), with no threshold (Inf) for the blockwise sampler, whose
# compiled driver has none, and for data without events.
fit_threshold <- function(threshold, sampler, fu) {
  if (is.null(threshold)) {
    if (sampler == "blockwise" || is.na(fu$t_star)) return(Inf)
    return(fu$t_star)
  }
  if (is.infinite(threshold)) return(Inf)
  if (!is.na(fu$t_star) && threshold < fu$t_star) {
    p <- rows_digits(threshold, fu$t_star)
    stop("'cure_threshold' (", p[1L], ") must not be below the largest ",
         "event time (", p[2L], "): an event after the threshold would have ",
         "no density", call. = FALSE)
  }
  if (threshold > fu$tau) {
    message("curesampler: 'cure_threshold' (", format(threshold), ") lies ",
            "beyond the end of follow-up (", format(fu$tau), "): no subject ",
            "is followed to it, so it constrains nothing in the data; the ",
            "cure probability then assumes that the latent event happens by ",
            "that time")
  }
  as.double(threshold)
}

# The length of the run, by sampler. "blockwise" runs promtimectd_ for a
# fixed iter (default 20000 sweeps, 5000 of burn-in, thinned by 5, after a
# pilot of 2000). "adaptive" runs until converged within max_time seconds
# and max_sweeps sweeps a chain, or for a fixed iter when one is given;
# burnin is then its adaptation window (default 10000 sweeps, at most half
# of iter): long enough for the chain to travel the posterior's ridges, so
# that the covariance it adapts to knows them.
fit_run_settings <- function(sampler, iter, burnin, thin, pilot, updatesd,
                             max_time, max_sweeps) {
  blockwise <- sampler == "blockwise"
  if (!is.null(iter)) check_number(iter, "iter", 1, whole = TRUE)
  if (blockwise && is.null(iter)) iter <- 20000L
  if (is.null(burnin)) {
    burnin <- if (blockwise) 5000L else if (is.null(iter)) 10000L else
      min(10000L, as.integer(iter) %/% 2L)
  }
  check_number(burnin, "burnin", 0, whole = TRUE)
  if (!is.null(iter) && burnin >= iter) {
    stop("'burnin' (", burnin, ") must be smaller than 'iter' (", iter,
         "), which counts the burn-in sweeps too", call. = FALSE)
  }
  if (is.null(thin)) {
    thin <- if (blockwise) 5L else if (is.null(iter)) 1L else
      max(1L, (as.integer(iter) - as.integer(burnin)) %/% 1000L)
  }
  check_number(thin, "thin", 1, whole = TRUE)
  if (is.null(pilot)) pilot <- if (blockwise) 2000L else 0L
  check_number(pilot, "pilot", 0, whole = TRUE)
  if (pilot > 0 && pilot < 20) {
    stop("'pilot' must be 0 (no pilot run) or at least 20 sweeps",
         call. = FALSE)
  }
  if (!blockwise && pilot > 0) {
    stop("'pilot' is for sampler = \"blockwise\"; the adaptive sampler ",
         "adapts its proposal during 'burnin'", call. = FALSE)
  }
  if (is.null(updatesd)) updatesd <- burnin
  check_number(updatesd, "updatesd", 0, whole = TRUE)
  if (blockwise && updatesd >= iter) {
    warning("'updatesd' (", updatesd, ") is not below 'iter' (", iter,
            "): the proposal scales adapt over the whole run, and the ",
            "acceptance rates are over all its sweeps", call. = FALSE)
  }
  check_number(max_time, "max_time", 0, above = TRUE)
  check_number(max_sweeps, "max_sweeps", 1, whole = TRUE)
  if (!blockwise && is.null(iter) && max_sweeps <= burnin) {
    stop("'max_sweeps' (", max_sweeps, ") must exceed the adaptation ",
         "window 'burnin' (", burnin, ")", call. = FALSE)
  }
  list(iter = if (is.null(iter)) NULL else as.integer(iter),
       burnin = as.integer(burnin), thin = as.integer(thin),
       pilot = as.integer(pilot), updatesd = as.integer(updatesd),
       max_time = as.double(max_time), max_sweeps = as.integer(max_sweeps))
}

# What to say when the budget ran out before the chains converged.
fit_convergence_message <- function(conv, max_time, max_sweeps) {
  failing <- conv$failing
  shown <- if (length(failing) > 8L) {
    paste0(paste(failing[1:8], collapse = ", "), " and ",
           length(failing) - 8L, " more")
  } else {
    paste(failing, collapse = ", ")
  }
  paste0("the chains have not converged within the budget (",
         conv$sweeps, " sweeps a chain in ", round(conv$elapsed), " s): ",
         convergence_line(conv), "; not yet converged: ", shown,
         ". Give them more time ('max_time', now ", max_time,
         " s, and 'max_sweeps', now ", max_sweeps, ") or more chains ",
         "over more cores before relying on these figures.")
}

# The names of the spline, cure and latent-time parameters.
fit_part_names <- function(pnames, layout) {
  cols <- chain_columns(layout$nsplines_bd, ncol(layout$x), ncol(layout$w))
  list(phi = pnames[cols$phi_bd], beta = pnames[cols$beta],
       lambda = pnames[cols$lambda], chain = pnames)
}

# The most spline intervals a fit takes: beyond it the sweeps' dense
# proposals over the coefficients cost far more than they give.
ndx_max <- 200L

# The scalar settings of a fit, before anything is built.
fit_check_settings <- function(chains, ndx, order, nbins, sd_cov, sd_frailty,
                               nu_bd, adelta_bd, bdelta_bd, cores, cluster,
                               verbose) {
  check_number(chains, "chains", 1, whole = TRUE)
  check_number(ndx, "ndx", 1, whole = TRUE)
  if (ndx > ndx_max) {
    stop("'ndx' must be at most ", ndx_max, " (got ", ndx, "): the ",
         "penalty keeps the spline smooth, so 10 to 40 intervals follow any ",
         "baseline hazard the data can show, and each more adds a ",
         "coefficient to every sweep's proposals", call. = FALSE)
  }
  check_number(order, "order", 1, whole = TRUE)
  if (order >= ndx + 3) {
    stop("'order' must be smaller than the number of splines ndx + 3 (",
         ndx + 3, ")", call. = FALSE)
  }
  check_number(nbins, "nbins", 1, whole = TRUE)
  for (nm in c("sd_cov", "sd_frailty", "nu_bd", "adelta_bd", "bdelta_bd")) {
    check_number(get(nm), nm, 0, above = TRUE)
  }
  check_number(cores, "cores", 1, whole = TRUE)
  check_flag(verbose, "verbose")
  if (!is.null(cluster) && !inherits(cluster, "cluster") &&
      !identical(cluster, "future")) {
    stop("'cluster' must be a cluster from parallel::makeCluster(), ",
         "\"future\" (the chains run under the future::plan() set) or NULL",
         call. = FALSE)
  }
  invisible(NULL)
}

# Threads a chain of the adaptive sampler scores its subjects with. Chains
# run at once times threads each is what the fit asks of the machine.
fit_threads <- function(threads, sampler, cores, chains) {
  threads <- check_number(threads, "threads", 1,
                          adaptive_lists()$max_threads, whole = TRUE)
  if (threads > 1L && sampler == "blockwise") {
    warning("'threads' is used by the adaptive sampler only; the ",
            "blockwise sampler runs each chain on one thread", call. = FALSE)
    return(1L)
  }
  busy <- min(cores, chains) * threads
  # the CPUs this process may use (its affinity mask, cgroup limits), not
  # those the machine has
  avail <- parallelly::availableCores()
  if (threads > 1L && !is.na(avail) && busy > avail) {
    warning("min(cores, chains) x threads = ", busy, " threads at once, ",
            "more than the ", avail, " CPU(s) this R process may use: the ",
            "chains would wait for each other; lower 'threads' or 'cores'",
            call. = FALSE)
  }
  threads
}

# The data must be a data frame before anything is evaluated in it.
fit_check_data <- function(data, name = "data") {
  if (!is.data.frame(data)) {
    got <- if (is.matrix(data)) "a matrix; convert it with as.data.frame()"
      else paste0("an object of class ", class(data)[1L])
    stop("'", name, "' must be a data frame, not ", got, call. = FALSE)
  }
  invisible(data)
}

# The subject identifier: a vector evaluated in the data, or the name of a
# column of it.
fit_id <- function(id, data, name = "data") {
  if (is.character(id) && length(id) == 1L && nrow(data) != 1L) {
    if (!id %in% names(data)) {
      stop("'id' names no column of '", name, "': ", id, call. = FALSE)
    }
    id <- data[[id]]
  }
  id
}

# The rows that `subset` selects (NULL for all): a logical vector with one
# value per row (NA taken as FALSE, as subset() takes it) or row numbers.
fit_subset <- function(subset, data) {
  if (is.null(subset)) return(NULL)
  n <- nrow(data)
  if (is.logical(subset)) {
    if (length(subset) != n) {
      stop("'subset' must be a logical vector with one value per row of ",
           "'data' (", n, "), or row numbers", call. = FALSE)
    }
    rows <- which(subset)
  } else if (is.numeric(subset) && !anyNA(subset) &&
             all(subset == round(subset)) && all(subset >= 1 & subset <= n)) {
    rows <- as.integer(subset)
  } else {
    stop("'subset' must be a logical vector with one value per row of ",
         "'data' (", n, "), or row numbers from 1 to ", n, call. = FALSE)
  }
  if (length(rows) == 0L) {
    stop("'subset' selects no rows of 'data'", call. = FALSE)
  }
  rows
}

# A fixed coefficient is set to 10 by every proposal, i.e. +10 on the log
# baseline hazard wherever its spline is non-zero. Only splines whose
# columns vanish at every row end and bin midpoint may be fixed.
fit_n_estimate <- function(n, layout) {
  nspl <- layout$nsplines_bd
  if (is.null(n)) return(nspl)
  check_number(n, "n_splines_estimate", 1, whole = TRUE)
  if (n > nspl) {
    stop("'n_splines_estimate' must be at most the number of splines (",
         nspl, ")", call. = FALSE)
  }
  if (n < nspl) {
    fixed <- seq(n + 1, nspl)
    used <- colSums(abs(layout$sb_bd[, fixed, drop = FALSE])) > 0 |
      colSums(abs(layout$sbm_bd[, fixed, drop = FALSE])) > 0
    if (any(used)) {
      stop("'n_splines_estimate' = ", n, " would fix spline ",
           fixed[used][1L], ", whose support covers observed times; a fixed ",
           "coefficient is held at 10, so only splines lying beyond the ",
           "data (see 'boundary') may be fixed", call. = FALSE)
    }
  }
  as.integer(n)
}

# Starting values: a flat log baseline hazard at the crude event rate, no
# covariate effects, unit frailty variance; any element of `init` replaces
# its default.
fit_init <- function(init, layout, nse, info) {
  nspl <- layout$nsplines_bd
  rate <- max(info$n_events, 1) / info$time_at_risk
  phi <- rep(log(rate), nspl)
  phi[seq_len(nspl) > nse] <- 10
  start <- list(phi_bd = phi, pen_bd = 1, delta_bd = 1, frailty1 = 0,
                frailty2 = 0, beta = rep(0, ncol(layout$x)),
                lambda = rep(0, ncol(layout$w)))
  if (is.null(init)) return(start)
  if (!is.list(init) || is.null(names(init)) ||
      !all(names(init) %in% names(start))) {
    stop("'init' must be a named list with elements among ",
         paste(names(start), collapse = ", "), call. = FALSE)
  }
  for (nm in names(init)) {
    v <- init[[nm]]
    n <- length(start[[nm]])
    if (!is.numeric(v) || length(v) != n || any(!is.finite(v))) {
      stop("'init$", nm, "' must be a finite numeric vector of length ", n,
           call. = FALSE)
    }
    start[[nm]] <- as.double(v)
  }
  if (start$pen_bd <= 0 || start$delta_bd <= 0) {
    stop("'init$pen_bd' and 'init$delta_bd' must be positive", call. = FALSE)
  }
  start
}

# The chain's first state must have a finite log-posterior: from NaN or
# +Inf no proposal is ever accepted, and from -Inf the first finite one is,
# whatever it is worth.
fit_check_start <- function(ll, start, given) {
  lp <- log_posterior_draws(ll, matrix(chain_row(start, ll$frailty), 1L))
  if (!is.finite(lp)) {
    stop("the log-posterior is not finite (", format(lp), ") at ",
         if (given) "the starting values given in 'init'" else
           "the default starting values", "; give starting values in 'init' ",
         "at which the model's terms are finite (moderate coefficients, a ",
         "log baseline hazard near the log event rate)", call. = FALSE)
  }
  invisible(lp)
}

# A typical subject for summaries: the median of each latent-time column
# (for a dummy column, its more common value).
fit_typical_row <- function(w) {
  if (ncol(w) == 0L) return(stats::setNames(numeric(0), character(0)))
  stats::setNames(apply(w, 2L, stats::median), colnames(w))
}

frailty_names <- c("frailty1", "frailty2")
