# Running the chains, and the fit's two wirings of them:
# fit_chains_blockwise() for promtimectd_ and fit_chains_adaptive() for the
# adaptive driver. Each chain is a function of its own seed only: the seed
# restarts both R's generator (the sampler's normal and gamma draws) and the
# library's uniform stream, so a chain gives the same draws in the main
# process, in a forked child or on a cluster node (one of the same C library
# and, with glibc on x86-64, of the same answer to whether the processor has
# FMA and AVX2: see src/adaptive.cpp). A chain of the adaptive driver that
# runs in rounds carries both generators' states from one round to the
# next, so that its draws do not depend on how many rounds it took either.

# One chain of promtimectd_: an optional pilot run for the proposal
# covariances, then the main run started where the pilot ended. Returns the
# kept draws.
chains_one <- function(k, seeds, job) {
  t0 <- proc.time()[["elapsed"]]
  RNGkind(job$rng[1L], job$rng[2L], job$rng[3L])
  set.seed(seeds[k])
  .Fortran(C_unifseed, as.integer(seeds[k]))
  init <- job$init
  proposal <- job$proposal
  if (job$pilot > 0L) {
    pilot_settings <- job$settings
    pilot_settings$iteration <- job$pilot
    pilot_settings$updatesd <- job$pilot
    run <- run_promtimectd(job$layout, init, proposal, pilot_settings)
    proposal <- proposal_from_pilot(run, proposal,
                                    job$settings$n_splines_estimate)
    init <- chain_last_state(run)
  }
  run <- run_promtimectd(job$layout, init, proposal, job$settings)
  keep <- job$keep
  draws <- chain_draws(run, keep)
  colnames(draws) <- job$names
  # sweeps after the adaptation window; all of them when it spans the run
  post <- which(seq_len(job$settings$iteration) >= job$settings$updatesd)
  if (job$settings$updatesd >= job$settings$iteration) {
    post <- seq_len(job$settings$iteration)
  }
  elapsed <- proc.time()[["elapsed"]] - t0
  if (job$verbose) {
    message(sprintf("chain %d: %d sweeps done in %.1f s", k,
                    job$pilot + job$settings$iteration, elapsed))
  }
  list(draws = draws,
       accept = colMeans(run$accept[post, , drop = FALSE]),
       proposal = proposal, init = init, seconds = elapsed)
}

# One round of chain k of the adaptive driver: `sweeps` more sweeps from
# the chain's state (states[[k]]), R's generator restored to where the
# chain left it (or started from the chain's seed in its first round).
# Returns the new state, with R's generator state, and the kept draws.
chains_adaptive_round <- function(k, states, job, sweeps) {
  t0 <- proc.time()[["elapsed"]]
  st <- states[[k]]
  RNGkind(job$rng[1L], job$rng[2L], job$rng[3L])
  if (is.null(st$rng_state)) {
    set.seed(st$seed)
  } else {
    assign(".Random.seed", st$rng_state, envir = globalenv())
  }
  settings <- job$settings
  settings$sweeps <- as.integer(sweeps)
  res <- run_adaptive(job$ll, st$chain, settings)
  st$chain <- res$state
  st$rng_state <- get(".Random.seed", envir = globalenv())
  colnames(res$draws) <- job$names
  list(state = st, draws = res$draws, lp = res$lp,
       seconds = proc.time()[["elapsed"]] - t0)
}

# Whether the chains go to the future framework: when asked for by name, or
# when the user has set a plan other than sequential and asked for neither
# forked chains nor a cluster.
chains_use_future <- function(cluster, cores, n) {
  if (identical(cluster, "future")) return(TRUE)
  is.null(cluster) && cores == 1L && n > 1L &&
    !inherits(future::plan(), "sequential")
}

# A function that puts R's generator back as it is now, its kind and its
# state (none where there was none): taken on entry by code that draws and
# called on exit, so that the caller's stream goes on as if it had not.
rng_restorer <- function() {
  saved <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  kind <- RNGkind()
  function() {
    RNGkind(kind[1L], kind[2L], kind[3L])
    if (!is.null(saved)) {
      assign(".Random.seed", saved, envir = globalenv())
    } else if (exists(".Random.seed", envir = globalenv(), inherits = FALSE)) {
      rm(".Random.seed", envir = globalenv())
    }
  }
}

# fun(k, ...) for chains k = 1..n: sequentially, forked over `cores`, over a
# cluster, or as futures under the plan the user has set.
chains_apply <- function(fun, n, ..., cores = 1L, cluster = NULL) {
  # Chains run in this process (in sequence, or as futures under a
  # sequential plan) move R's generator; put it back afterwards so that
  # later code sees the same stream whichever way the chains ran.
  restore_rng <- rng_restorer()
  on.exit(restore_rng())
  if (chains_use_future(cluster, cores, n)) {
    # Each chain seeds its own generators, so no seed from future.apply
    # (NULL: and no complaint that the chains draw random numbers).
    return(future.apply::future_lapply(seq_len(n), fun, ...,
                                       future.seed = NULL,
                                       future.packages = "curesampler",
                                       future.scheduling = Inf))
  }
  if (!is.null(cluster)) {
    ok <- tryCatch({
      parallel::clusterCall(cluster, function() {
        loadNamespace("curesampler")
        NULL
      })
      TRUE
    }, error = function(e) e)
    if (!isTRUE(ok)) {
      stop("the cluster does not answer (", conditionMessage(ok), "); ",
           "if an earlier fit was interrupted, stop it with ",
           "parallel::stopCluster() and start a new one", call. = FALSE)
    }
    return(parallel::parLapply(cluster, seq_len(n), fun, ...))
  }
  if (cores > 1L && n > 1L && .Platform$OS.type == "unix") {
    res <- parallel::mclapply(seq_len(n), fun, ..., mc.cores = min(cores, n),
                              mc.preschedule = FALSE, mc.set.seed = FALSE)
    failed <- vapply(res, inherits, logical(1), "try-error")
    if (any(failed)) {
      stop("chain ", which(failed)[1L], " failed: ",
           conditionMessage(attr(res[[which(failed)[1L]]], "condition")),
           call. = FALSE)
    }
    return(res)
  }
  lapply(seq_len(n), fun, ...)
}

# All chains of promtimectd_.
chains_run <- function(job, chains, seeds, cores = 1L, cluster = NULL) {
  chains_apply(chains_one, chains, seeds = seeds, job = job, cores = cores,
               cluster = cluster)
}

# The chains of promtimectd_, for the fixed run length.
fit_chains_blockwise <- function(layout, start, proposal, model, run, pnames,
                                 seeds, cores, cluster, verbose) {
  settings <- c(list(iteration = run$iter, updatesd = run$updatesd), model)
  keep <- seq(run$burnin + 1L, run$iter, by = run$thin)
  job <- list(layout = layout, init = start, proposal = proposal,
              settings = settings, pilot = run$pilot, keep = keep,
              names = pnames, rng = RNGkind(), verbose = verbose)
  if (verbose) {
    message(sprintf("curesampler: %d chain(s) of %d sweeps%s on %d subjects",
                    length(seeds), run$iter,
                    if (run$pilot > 0) sprintf(" after a %d-sweep pilot",
                                               run$pilot)
                    else "", layout$number_of_subject))
  }
  res <- chains_run(job, length(seeds), seeds, as.integer(cores), cluster)
  list(draws = lapply(res, `[[`, "draws"), lp = NULL,
       accept = do.call(rbind, lapply(res, `[[`, "accept")),
       proposal = lapply(res, `[[`, "proposal"),
       seconds = vapply(res, `[[`, numeric(1), "seconds"),
       settings = list(iteration = run$iter, burnin = run$burnin,
                       thin = run$thin, pilot = run$pilot,
                       updatesd = run$updatesd, kept_from = run$burnin + 1L),
       convergence = NULL)
}

# The chains of the adaptive driver: in rounds until converged, or for the
# fixed run length.
fit_chains_adaptive <- function(ll, start, proposal, model, run, pnames,
                                names, seeds, cores, cluster, verbose,
                                threads = 1L, frailty = TRUE) {
  nse <- model$n_splines_estimate
  # With a cure threshold, which pins down the cure probability, and a
  # frailty that only the hazard's shape can identify (one theta record a
  # subject), the cure intercept, frailty1 and the baseline are moved on
  # the scale of the cure probability (see adaptive_cure_scale()). Without
  # a threshold the data pin down theta F over the follow-up instead, along
  # the ridge the intercept's ridge move follows.
  scale <- if (frailty && ll$cured_bin > 0L && !layout_episodes(ll)) {
    adaptive_cure_scale(ll$x)
  }
  ridges <- adaptive_ridges(nse, sub("^cure:", "", names$beta),
                            sub("^latent:", "", names$lambda), frailty,
                            intercept = is.null(scale) ||
                              scale$cure_intercept == 0L)
  job <- list(ll = ll, names = pnames, rng = RNGkind(),
              state0 = adaptive_state(start, proposal, nse, 0L, ncol(ridges),
                                      frailty),
              settings = c(model, list(window = run$burnin, joint = TRUE,
                                       ridges = ridges, threads = threads),
                           scale))
  if (verbose) {
    message(sprintf(paste0("curesampler: %d chain(s) on %d subjects, ",
                           "adapting for %d sweeps, then %s"),
                    length(seeds), ll$number_of_subject, run$burnin,
                    if (is.null(run$iter)) {
                      sprintf("until converged (at most %.0f s)", run$max_time)
                    } else {
                      sprintf("%d sweeps in all", run$iter)
                    }))
  }
  control <- list(window = run$burnin, iter = run$iter, thin = run$thin,
                  max_kept = if (is.null(run$iter)) 1000L else .Machine$integer.max,
                  max_time = run$max_time, max_sweeps = run$max_sweeps,
                  rhat = convergence_rule$rhat, ess = convergence_rule$ess,
                  verbose = verbose)
  out <- convergence_run(job, seeds, as.integer(cores), cluster, control)
  acc <- do.call(rbind, lapply(out$states, function(st) {
    st$chain$accepted / max(st$chain$post_sweeps, 1L) *
      ifelse(st$chain$post_sweeps > 0L, 1, NaN)
  }))
  colnames(acc) <- c(adaptive_blocks, colnames(ridges))
  # without a frailty its blocks have nothing to move
  if (!frailty) acc <- acc[, !colnames(acc) %in% frailty_names, drop = FALSE]
  list(draws = out$draws, lp = out$lp, accept = acc,
       proposal = lapply(out$states, function(st) {
         list(cov = st$chain$cov, log_scale = stats::setNames(
           st$chain$log_scale, c(adaptive_blocks, colnames(ridges))))
       }),
       seconds = out$seconds,
       settings = list(iteration = out$sweeps, burnin = run$burnin,
                       thin = out$thin, pilot = 0L, rounds = out$rounds,
                       kept_from = run$burnin + 1L,
                       max_time = run$max_time, max_sweeps = run$max_sweeps),
       convergence = if (is.null(run$iter)) {
         c(out$worst, list(rounds = out$rounds, sweeps = out$sweeps,
                           elapsed = out$elapsed))
       })
}
