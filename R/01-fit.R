# The fitting function, cure_mcmc(): check the settings, resolve the
# formulas' variables, read the model frame, check the rows, build the
# layout, choose the start and the proposal, run the chains, make the fit.
# The steps are in the files that follow, numbered in the order the data
# pass through them.

# Fits the promotion-time cure model.
cure_mcmc <- function(formula, cure = ~ 1, data, id = NULL,
                      chains = 4, iter = NULL, burnin = NULL, thin = NULL,
                      ndx = 10, order = 2, nbins = 5000, boundary = NULL,
                      n_splines_estimate = NULL, sd_cov = 10,
                      sd_frailty = 3, nu_bd = 1, adelta_bd = 1,
                      bdelta_bd = 1, init = NULL, proposal = NULL,
                      pilot = NULL, updatesd = NULL, cores = NULL,
                      cluster = NULL, verbose = TRUE,
                      sampler = c("adaptive", "blockwise"), max_time = Inf,
                      max_sweeps = 1e6, subset = NULL, na.action = na.omit,
                      weights = NULL, threads = NULL, cure_threshold = NULL,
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
  threads <- fit_threads(threads, sampler)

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

  # How the chains run; where they start and how they propose; the chains.
  m$parallel <- fit_parallel(cores, threads, as.integer(chains), cluster,
                             sampler, m$layout$number_of_record_cox)
  if (verbose) {
    message("curesampler: ", parallel_line(m$parallel, chains))
  }
  # the default proposal, which the mode search scales by too: made once,
  # since its spreads read the covariates a column at a time
  m$proposal_default <- proposal_default(m$layout,
                                         m$model$n_splines_estimate,
                                         m$info$n_events)
  m$start_from <- fit_start_from(init, sampler, m$info$n_events)
  # the frame's columns the fit does not keep go before the mode search
  # and the chains' starts take the evaluators' space of the rows' length
  collect_garbage(m$layout$number_of_record_cox)
  m$start <- fit_start(init, m)
  prop <- fit_proposal(proposal, m)
  if (prop$given) run$pilot <- 0L
  m$seeds <- sample.int(.Machine$integer.max, chains)
  m$res <- fit_chains(m, prop$proposal, run, sampler, m$parallel$cores,
                      cluster, verbose, m$parallel$threads)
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
  # the frame's and the checks' copies go before the layout is made beside
  # them
  collect_garbage(length(fr$stop))
  built <- layout_build(fr, rows, nbins, ndx, order, boundary, threshold)
  list(fr = fr[fit_kept_frame], follow_up = follow_up, threshold = threshold,
       threshold_given = !is.null(cure_threshold),
       layout = layout_validate(built$layout), info = built$info)
}

# The chains' first state, checked: the defaults or `init`, with the
# frailty held at 0 in a model without one.
fit_start <- function(init, m) {
  start <- fit_init(init, m$layout, m$model$n_splines_estimate, m$info)
  if (!m$choice$frailty) start$frailty1 <- start$frailty2 <- 0
  fit_check_start(m$ll, start, given = is.list(init))
  if (m$start_from == "mode") start <- mode_start(start, m)
  start
}

# Where the chains start: from the values given, at the mode (init =
# "mode"), or by default at the default start, except where the data are
# so large that the posterior lies many of its standard deviations from
# it (which grow as the square root of the events), and chains from there
# spend their adaptation travelling: the adaptive sampler then starts at
# the mode.
fit_start_from <- function(init, sampler, n_events) {
  if (is.list(init)) return("given")
  if (identical(init, "mode")) return("mode")
  if (sampler == "adaptive" && n_events >= mode_events) "mode" else "default"
}

# Events from which the adaptive sampler starts at the mode by default.
mode_events <- 20000L

# The proposal the chains start from: the default, or that given, which
# leaves no pilot run to make.
fit_proposal <- function(proposal, m) {
  nse <- m$model$n_splines_estimate
  default <- m$proposal_default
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
# edge check, the advice on the follow-up, the convergence figures) is told
# as a warning, and the draws are kept.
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
  # before the last convergence table (of a run of fixed length) and the
  # fit object
  collect_garbage(m$layout$number_of_record_cox)
  fit_after_sampling("the judgement of convergence",
                     fit_convergence_warning(res, run, given$sampler))
  fit <- new_cure_fit(m, given)
  fit <- fit_after_sampling("a small environment for its formulas",
                            fit_set_environment(fit, fit_environment(
                              fit$formulas, fit$call, given$caller)),
                            otherwise = fit)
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

# A run until converged warns when it stopped short of the rule, or when
# the clock stopped it, which makes its draws depend on the machine; a run
# of fixed length is judged once at its end.
fit_convergence_warning <- function(res, run, sampler) {
  conv <- res$convergence
  if (is.null(conv)) return(convergence_warn_fixed(res$draws, sampler))
  if (!conv$converged || isTRUE(conv$machine_dependent)) {
    warning(fit_convergence_message(conv, run$max_time, run$max_sweeps),
            call. = FALSE)
  }
  invisible(NULL)
}
