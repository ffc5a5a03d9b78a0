# Running the chains, sequentially or in parallel, and their seeds. Each
# chain is a function of its own seed only: the seed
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
  c0 <- chains_cpu()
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
  list(draws = draws, lp = run$lp[keep],
       accept = colMeans(run$accept[post, , drop = FALSE]),
       proposal = proposal, init = init, seconds = elapsed,
       cpu_seconds = chains_cpu() - c0)
}

# The CPU seconds this process has used, user and system: read inside the
# process that runs a chain (the main one, a forked child, a cluster node
# or a future's worker), so that differences are that chain's; the threads
# of a process count in its own figure.
chains_cpu <- function() {
  t <- proc.time()
  t[["user.self"]] + t[["sys.self"]]
}

# One round of chain k of the adaptive driver: `sweeps` more sweeps from
# the chain's state (states[[k]]), R's generator restored to where the
# chain left it (or started from the chain's seed in its first round).
# Returns the new state, with R's generator state, the kept draws and the
# wall and CPU seconds the round took.
chains_adaptive_round <- function(k, states, job, sweeps) {
  t0 <- proc.time()[["elapsed"]]
  c0 <- chains_cpu()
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
       seconds = proc.time()[["elapsed"]] - t0,
       cpu_seconds = chains_cpu() - c0)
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

# The seed of a refit: a fixed function of the fit's seeds and the refit's
# tag (the subject's number for a leave-one-out refit, the number of
# subjects plus the fold's for a fold), so that the refits are the same
# every time and differ from each other.
refit_seed <- function(seeds, tag) {
  as.integer((sum(as.numeric(seeds)) + 1000003 * as.numeric(tag)) %%
               .Machine$integer.max)
}
