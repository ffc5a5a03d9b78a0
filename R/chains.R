# Running the chains. Each chain is a function of its own seed only: the
# seed restarts both R's generator (the sampler's normal and gamma draws)
# and the library's uniform stream, so a chain gives the same draws in the
# main process, in a forked child or on a cluster node.

# One chain: an optional pilot run for the proposal covariances, then the
# main run started where the pilot ended. Returns the kept draws.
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
    proposal <- pilot_proposal(run, proposal, job$settings$n_splines_estimate)
    init <- pilot_last_state(run)
  }
  run <- run_promtimectd(job$layout, init, proposal, job$settings)
  keep <- job$keep
  draws <- cbind(run$phi_bd[keep, , drop = FALSE],
                 pen_bd = run$pen_bd[keep + 1L],
                 delta_bd = run$delta_bd[keep + 1L],
                 run$beta[keep, , drop = FALSE],
                 run$lambda[keep, , drop = FALSE],
                 frailty1 = run$frailty1[keep],
                 frailty2 = run$frailty2[keep])
  colnames(draws) <- job$names
  # sweeps after the adaptation window (none when it spans the whole run)
  post <- which(seq_len(job$settings$iteration) >= job$settings$updatesd)
  elapsed <- proc.time()[["elapsed"]] - t0
  if (job$verbose) {
    message(sprintf("chain %d: %d sweeps done in %.1f s", k,
                    job$pilot + job$settings$iteration, elapsed))
  }
  list(draws = draws,
       accept = colMeans(run$accept[post, , drop = FALSE]),
       proposal = proposal, init = init, seconds = elapsed)
}

# All chains: sequentially, forked over `cores`, or over a cluster.
chains_run <- function(job, chains, seeds, cores = 1L, cluster = NULL) {
  if (!is.null(cluster)) {
    parallel::clusterCall(cluster, function() {
      loadNamespace("curesampler")
      NULL
    })
    return(parallel::parLapply(cluster, seq_len(chains), chains_one,
                               seeds = seeds, job = job))
  }
  if (cores > 1L && chains > 1L && .Platform$OS.type == "unix") {
    res <- parallel::mclapply(seq_len(chains), chains_one, seeds = seeds,
                              job = job, mc.cores = min(cores, chains),
                              mc.preschedule = FALSE, mc.set.seed = FALSE)
    failed <- vapply(res, inherits, logical(1), "try-error")
    if (any(failed)) {
      stop("chain ", which(failed)[1L], " failed: ",
           conditionMessage(attr(res[[which(failed)[1L]]], "condition")),
           call. = FALSE)
    }
    return(res)
  }
  # Running in this process moves R's generator; put it back afterwards so
  # that later code sees the same stream whichever way the chains ran.
  saved <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  kind <- RNGkind()
  on.exit({
    RNGkind(kind[1L], kind[2L], kind[3L])
    if (!is.null(saved)) assign(".Random.seed", saved, envir = globalenv())
  })
  lapply(seq_len(chains), chains_one, seeds = seeds, job = job)
}
