# The runs of the chains: promtimectd_'s of fixed length, the adaptive
# driver's of fixed length or in rounds until every sampled parameter has
# converged by the rule (the rank-normalised split R-hat and the bulk and
# tail effective sample sizes, the posterior package's definitions) or the
# budget is used up; and the words that report it.

# R collects its garbage once its heap has grown by a share of its size.
# Beside a large layout that lets the many short-lived copies that R code
# makes (of the draws, by the convergence figures; of covariate columns,
# by the fit's summaries) grow the process by tens of MB before R collects
# them; a collection before such steps keeps it near its size. A full one
# reads every object R holds, the packages' too (about 0.1 s), and pays
# only on large data; a collection of the newest objects alone, where the
# copies are, takes a few ms. On large data the C allocator's free memory
# goes back to the system too: the freed vectors' holes would stay
# resident. `records`: the rows the steps read.
collect_garbage <- function(records) {
  full <- records >= collect_from_records
  gc(verbose = FALSE, full = full)
  if (full) .Call(C_release_free_memory_call)
  invisible(NULL)
}

# Records from which collect_garbage() makes a full collection.
collect_from_records <- 5e5

# Sweeps for the next slice of a round, `left` still to run, `done` run in
# `elapsed` seconds: about `aim` seconds of sweeps at the rate so far (100
# to start with), no more than the time budget `budget` leaves (NULL:
# none), at least 100.
convergence_slice <- function(left, done, elapsed, budget = NULL, aim = 5) {
  if (done == 0L || elapsed <= 0) return(as.integer(min(left, 100L)))
  rate <- done / elapsed
  n <- rate * aim
  if (!is.null(budget)) n <- min(n, rate * max(budget - elapsed, 0))
  as.integer(min(left, max(100, floor(n))))
}

# Diagnostics of each sampled parameter (columns that vary in some chain),
# from a list of chains (iterations x parameters each). R-hat, the dearest
# figure, only where every ESS reaches `rhat_from` (0: always, Inf: never,
# the effective sample sizes alone): elsewhere the rule fails whatever
# R-hat says, and the table says it has none.
convergence_table <- function(draws, rhat_from = 0) {
  nm <- colnames(draws[[1L]])
  # a parameter's draws, iterations x chains, one at a time: an array of
  # them all would be two more copies of the draws
  mat <- function(j) {
    matrix(unlist(lapply(draws, function(d) d[, j]), use.names = FALSE),
           ncol = length(draws))
  }
  sampled <- vapply(stats::setNames(seq_along(nm), nm), function(j) {
    isTRUE(stats::var(as.vector(mat(j))) > 0)
  }, logical(1))
  idx <- which(sampled)
  figure <- function(f) vapply(idx, function(j) f(mat(j)), double(1))
  # posterior's note on capping the ESS of short, antithetic chains says
  # nothing the figures do not
  withCallingHandlers({
    tab <- data.frame(parameter = nm[idx],
                      rhat = rep(NA_real_, length(idx)),
                      ess_bulk = figure(posterior::ess_bulk),
                      ess_tail = figure(posterior::ess_tail),
                      stringsAsFactors = FALSE)
    if (rhat_from <= 0 ||
        isTRUE(all(c(tab$ess_bulk, tab$ess_tail) >= rhat_from))) {
      tab$rhat <- figure(posterior::rhat)
    } else {
      attr(tab, "rhat") <- FALSE
    }
    tab
  }, warning = function(w) {
    if (grepl("ESS has been capped", conditionMessage(w), fixed = TRUE)) {
      invokeRestart("muffleWarning")
    }
  })
}

# The rule by which chains have converged: R-hat at most `rhat` and bulk-
# and tail-ESS at least `ess` for every sampled parameter.
convergence_rule <- list(rhat = 1.01, ess = 400)

# The rule broken, in words.
convergence_rule_broken <- function() {
  paste0("R-hat above ", convergence_rule$rhat, " or bulk- or tail-ESS ",
         "below ", convergence_rule$ess)
}

# The worst figures of a convergence table and the parameters they belong
# to; converged when R-hat <= rhat and both ESS >= ess everywhere.
convergence_worst <- function(tab, rhat = convergence_rule$rhat,
                              ess = convergence_rule$ess) {
  if (nrow(tab) == 0L) {
    return(list(converged = TRUE, rhat = NA, rhat_at = NA, ess_bulk = NA,
                ess_bulk_at = NA, ess_tail = NA, ess_tail_at = NA,
                failing = character(0)))
  }
  # a table without R-hat (see convergence_table()) cannot pass
  skipped <- identical(attr(tab, "rhat"), FALSE)
  r <- tab$rhat
  r[!is.finite(r)] <- Inf
  eb <- tab$ess_bulk
  eb[!is.finite(eb)] <- 0
  et <- tab$ess_tail
  et[!is.finite(et)] <- 0
  fail <- (!skipped & r > rhat) | eb < ess | et < ess
  list(converged = !skipped && !any(fail),
       rhat = if (skipped) NA_real_ else max(r),
       rhat_at = if (skipped) NA_character_ else
         tab$parameter[which.max(r)],
       ess_bulk = min(eb), ess_bulk_at = tab$parameter[which.min(eb)],
       ess_tail = min(et), ess_tail_at = tab$parameter[which.min(et)],
       failing = tab$parameter[fail])
}

convergence_line <- function(w) {
  sprintf(paste0("worst R-hat %.3f (%s), min bulk-ESS %.0f (%s), ",
                 "min tail-ESS %.0f (%s)"),
          w$rhat, w$rhat_at, w$ess_bulk, w$ess_bulk_at, w$ess_tail,
          w$ess_tail_at)
}

# The wall clock that time limits are read on: one place, so that tests can
# run a limit on a clock of their own, the same on any machine.
convergence_clock <- function() proc.time()[["elapsed"]]

# Runs the adaptive driver's chains: the adaptation window, then a first
# round and rounds that each lengthen the kept part, until every sampled
# parameter has converged by the rule or `max_sweeps` is reached: a
# function of the draws alone, so that the seeds fix the result. Until
# converged, the window starts at `window` and doubles, up to
# `window_max`, until the chains' covariance estimate has settled; the
# first round keeps as many sweeps as the window's last epoch says the
# rule needs, and each later round lengthens the kept part by what its
# draws say is missing (1.5 to 4 times). A finite `max_time` may stop a
# round part-way, and the record then says that the result depends on the
# machine. With a fixed `iter`, one round of iter sweeps. Kept draws are
# thinned by `thin`, doubled whenever a chain would keep more than
# `max_kept` of them. Returns the chains' states, kept draws, their
# log-posterior values, the wall and CPU seconds each chain ran, the
# window, and what was done and why it stopped.
convergence_run <- function(job, seeds, cores, cluster, control) {
  chains <- length(seeds)
  window <- control$window
  window_max <- if (is.null(control$window_max)) window else
    control$window_max
  until <- is.null(control$iter)
  states <- lapply(seq_len(chains), function(k) {
    list(chain = mode_chain_state(job$state0, job$starts[[k]]),
         seed = seeds[k], rng_state = NULL)
  })
  for (k in seq_len(chains)) states[[k]]$chain$seed <- as.integer(seeds[k])
  draws <- rep(list(NULL), chains)
  lp <- rep(list(NULL), chains)
  # the second half of the window's draws, run until converged: they size
  # the first round
  wdraws <- rep(list(NULL), chains)
  seconds <- double(chains)
  cpu <- double(chains)
  thin <- control$thin
  t0 <- convergence_clock()
  done <- 0L
  # run until converged, the first target is the window's end
  target <- if (until) window else control$iter
  in_window <- until
  timed <- until && is.finite(control$max_time)
  rounds <- 0L
  worst <- NULL
  last_line <- 0
  out_of_time <- FALSE
  foreseen <- FALSE
  slices <- 0L
  stopped_by <- "converged"
  ends <- adaptation_epoch_ends(window)
  pooled <- list()
  repeat {
    job$settings$window <- window
    # the second half of the window's own draws is returned too, every
    # one, and set aside (the first half tells nothing of the kernel the
    # window ends with); the kept draws' thinning counts from the window's
    # end
    job$settings$thin <- if (in_window) 1L else thin
    job$settings$keep_after <- if (in_window) window %/% 2L else window
    # The round in slices, so that the clock is read and progress told
    # within it; a chain continued where it stopped gives the draws of one
    # long run, so the slices change nothing else.
    while (done < target) {
      elapsed <- convergence_clock() - t0
      slices <- slices + 1L
      # a short second slice measures the cost of a sweep without the
      # first one's start-up
      n <- convergence_slice(target - done, done, elapsed,
                             if (timed) control$max_time,
                             aim = if (slices == 2L) 1 else 5)
      # slices end at the window's epoch ends, where the chains pool
      # their covariance estimates
      next_end <- ends[ends > done]
      if (length(next_end)) n <- min(n, next_end[1L] - done)
      before <- c(done = done, elapsed = elapsed)
      res <- chains_apply(chains_adaptive_round, chains, states = states,
                          job = job, sweeps = n, cores = cores,
                          cluster = cluster)
      done <- done + n
      for (k in seq_len(chains)) {
        states[[k]] <- res[[k]]$state
        if (in_window) {
          wdraws[[k]] <- rbind(wdraws[[k]], res[[k]]$draws)
        } else {
          draws[[k]] <- rbind(draws[[k]], res[[k]]$draws)
          lp[[k]] <- c(lp[[k]], res[[k]]$lp)
        }
        seconds[k] <- seconds[k] + res[[k]]$seconds
        cpu[k] <- cpu[k] + res[[k]]$cpu_seconds
      }
      # Keep at most max_kept draws a chain: thin what is kept by two, and
      # what comes. Done after each slice rather than at the round's end,
      # it keeps the same draws without holding a round's worth of them.
      if (!in_window) {
        while (nrow(draws[[1L]]) > control$max_kept) {
          keep <- seq(1L, nrow(draws[[1L]]), by = 2L)
          draws <- lapply(draws, function(d) d[keep, , drop = FALSE])
          lp <- lapply(lp, function(v) v[keep])
          thin <- 2L * thin
        }
        job$settings$thin <- thin
      }
      if (done %in% ends) {
        states <- adaptation_pool(states)
        pooled[[as.character(done)]] <- states[[1L]]$chain$cov
      }
      elapsed <- convergence_clock() - t0
      took <- elapsed - before[["elapsed"]]
      if (!foreseen && took > 0 && (slices >= 2L || done >= target)) {
        foreseen <- TRUE
        convergence_foresee(n / took, window, max(target, 2L * window),
                            control, timed)
      }
      if (timed && elapsed >= control$max_time && done < target) {
        out_of_time <- TRUE
        break
      }
      if (control$verbose && done < target && elapsed - last_line >= 10) {
        message(sprintf("%s: %d of %d sweeps per chain, %.1f s",
                        if (in_window) "adapting" else
                          sprintf("round %d", rounds + 1L),
                        done, target, elapsed))
        last_line <- elapsed
      }
    }
    if (out_of_time && done <= window) {
      stop("the time limit ('max_time' = ", control$max_time, " s) ran ",
           "out during the adaptation window, after ", done, " of its ",
           window, " sweeps, before any draw was kept; give more time ",
           "(or leave 'max_time' unset: no limit) or a shorter 'burnin'",
           call. = FALSE)
    }
    if (in_window) {
      # the window's end: adapt on, or size the first round
      change <- adaptation_change(pooled[[as.character(window %/% 2L)]],
                                  pooled[[as.character(window)]])
      settled <- change <= adaptation_settled_at
      if (!settled && 2L * window <= window_max &&
          2L * window < control$max_sweeps) {
        window <- 2L * window
        ends <- adaptation_epoch_ends(window)
        target <- window
        if (control$verbose) {
          message(sprintf(paste0("adapting: the covariance has not settled ",
                                 "after %d sweeps (its last epoch changed ",
                                 "it by %.3g); adapting to %d"),
                          done, change, window))
        }
        next
      }
      in_window <- FALSE
      # (a window made longer leaves the old one's second half in front)
      half <- window - window %/% 2L
      last <- lapply(wdraws, function(d) {
        d[nrow(d) - half + seq_len(half), , drop = FALSE]
      })
      wdraws <- NULL
      collect_garbage(job$ll$number_of_record_cox)
      kept <- convergence_first_round(last, window, control)
      target <- as.integer(min(window + kept, control$max_sweeps))
      if (control$verbose) {
        message(sprintf(paste0("adapted for %d sweeps%s; a first round of ",
                               "%d sweeps, as the window's last epoch ",
                               "foretells"),
                        window, if (is.finite(change)) {
                          sprintf(paste0(" (the last epoch changed the ",
                                         "covariance by %.3g)"), change)
                        } else "", target - window))
      }
      next
    }
    rounds <- rounds + 1L
    elapsed <- convergence_clock() - t0
    if (nrow(draws[[1L]]) < 4L) {
      worst <- NULL
    } else {
      # R-hat where it can decide, or where it is told or kept
      told <- control$verbose || !until || out_of_time
      collect_garbage(job$ll$number_of_record_cox)
      worst <- convergence_worst(
        convergence_table(draws, rhat_from = if (told) 0 else control$ess),
        control$rhat, control$ess)
    }
    if (control$verbose) {
      message(sprintf("round %d: %d sweeps per chain, %s, %.1f s", rounds,
                      done, if (is.null(worst)) "too few draws to judge"
                      else convergence_line(worst), elapsed))
      last_line <- elapsed
    }
    if (!until) break
    if (out_of_time) {
      stopped_by <- "max_time"
      break
    }
    if (!is.null(worst) && worst$converged) break
    # The next round lengthens the kept part, up to max_sweeps.
    grow <- convergence_growth(worst, control$ess)
    next_target <- min(window + ceiling(grow * (done - window)),
                       control$max_sweeps)
    if (next_target - done < max(100L, 0.1 * (done - window))) {
      stopped_by <- "max_sweeps"
      if (!is.null(worst) && is.na(worst$rhat)) {
        worst <- convergence_worst(convergence_table(draws), control$rhat,
                                   control$ess)
      }
      break
    }
    target <- as.integer(next_target)
  }
  converged <- !is.null(worst) && worst$converged
  list(states = states, draws = draws, lp = lp, seconds = seconds,
       cpu_seconds = cpu, sweeps = done, rounds = rounds, thin = thin,
       window = window, worst = worst,
       elapsed = convergence_clock() - t0,
       converged = converged, stopped_by = stopped_by)
}

# How much longer the next round's kept part is than this one's: by what
# the smallest ESS says is missing, with a margin, 1.5 to 4 times (twice
# when too few draws were kept to judge).
convergence_growth <- function(worst, ess) {
  if (is.null(worst)) return(2)
  e <- min(worst$ess_bulk, worst$ess_tail)
  if (!is.finite(e) || e <= 0) return(2)
  min(4, max(1.5, 1.2 * ess / e))
}

# Sweeps the first round keeps: as many as the smallest bulk- or tail-ESS
# of the window's last epoch (`last`, its draws of each chain) says the
# rule needs, with a margin, at least 1000 and at most the window itself.
# The epoch was drawn while the proposals still adapted, so the figure
# errs long: where it asks for more, the rounds after it add what their
# own draws say is missing.
convergence_first_round <- function(last, window, control) {
  window <- as.integer(window)
  if (nrow(last[[1L]]) < 4L) return(window)
  tab <- convergence_table(last, rhat_from = Inf)
  if (nrow(tab) == 0L) return(min(window, 1000L))
  e <- min(c(tab$ess_bulk, tab$ess_tail))
  if (!is.finite(e) || e <= 0) return(window)
  kept <- 1.2 * control$ess / e * nrow(last[[1L]])
  as.integer(min(window, ceiling(max(kept, 1000))))
}

# How far the chains' covariance estimate `now` is from `before`, that of
# the epoch before: the factor by which a random walk proposing from
# `before` mixes more slowly on a normal target of covariance `now` than
# one proposing from `now` itself (Roberts and Rosenthal's suboptimality
# factor, d sum(l) / sum(sqrt(l))^2 over the generalised eigenvalues l of
# the pair; 1 when the two agree up to a scale). Inf when either is
# missing or not positive definite.
adaptation_change <- function(before, now) {
  if (is.null(before) || is.null(now)) return(Inf)
  moved <- diag(now) > 0 & diag(before) > 0
  if (!any(moved)) return(1)
  before <- before[moved, moved, drop = FALSE]
  now <- now[moved, moved, drop = FALSE]
  R <- tryCatch(chol(before), error = function(e) NULL)
  if (is.null(R)) return(Inf)
  Ri <- backsolve(R, diag(nrow(R)))
  l <- eigen(crossprod(Ri, now %*% Ri), symmetric = TRUE,
             only.values = TRUE)$values
  if (!all(is.finite(l)) || any(l <= 0)) return(Inf)
  length(l) * sum(l) / sum(sqrt(l))^2
}

# The estimate has settled when the last epoch changed it by at most this
# factor.
adaptation_settled_at <- 1.1

# The sweeps at which the driver's epochs of adaptation window `window`
# end, from its own schedule.
adaptation_epoch_ends <- function(window) {
  if (window <= 0L) return(integer(0))
  which(.Call(C_epoch_schedule_call, as.integer(window),
              as.integer(window))$ends)
}

# At an epoch's end every chain goes on with the mean of the chains'
# covariance estimates (its own stays in cov_own, for its second joint
# move with a frailty): one chain's epoch sees a weakly identified
# direction (the baseline past the last events) in a few effective draws
# and underestimates it several-fold, and its proposals then crawl there.
# It costs where the chains sit in different regions of a frailty, each
# with a narrower local shape than the mean (pbcseq with frailty = TRUE,
# about 1.5 times the sweeps); keeping each chain's own estimate, flooring
# it by the mean, pooling only what a chain saw in few effective draws, or
# pooling only the window's last epoch each lost more elsewhere. So did
# weights falling with the distance between the chains' epoch means: the
# colon recurrence with age without a threshold, whose chains part too,
# needs the mean that pbcseq's parted chains are better without.
# A function of the chains' states alone, so the draws stay those of the
# seeds.
adaptation_pool <- function(states) {
  if (length(states) < 2L) return(states)
  covs <- lapply(states, function(s) s$chain$cov)
  pooled <- Reduce(`+`, covs) / length(covs)
  for (k in seq_along(states)) states[[k]]$chain$cov <- pooled
  states
}

# What the cost of a sweep measured by the first slices (`rate` sweeps of
# every chain a wall second) foretells: told with verbose; and where a time limit would
# end the run inside the adaptation window, where no draw is kept yet, an
# error now rather than once the time is spent.
convergence_foresee <- function(rate, window, target, control, timed) {
  t_window <- window / rate
  t_target <- target / rate
  what <- if (is.null(control$iter)) "the first round" else "the run"
  if (control$verbose) {
    message(sprintf(paste0("curesampler: %.3g ms a sweep of the chains: the ",
                           "adaptation window should take about %s, %s ",
                           "about %s in all"),
                    1000 / rate, convergence_seconds(t_window), what,
                    convergence_seconds(t_target)))
  }
  if (!timed) return(invisible(NULL))
  # in seconds, as the argument takes it
  suggest <- sprintf("%.0f s", ceiling(1.5 * t_target))
  if (t_window > control$max_time) {
    stop("the time limit ('max_time' = ", control$max_time, " s) would ",
         "end the run during the adaptation window, before any draw is ",
         "kept: at ", sprintf("%.3g", 1000 / rate), " ms a sweep the ",
         window, " sweeps of the window take about ",
         convergence_seconds(t_window), " and the first round about ",
         convergence_seconds(t_target), " in all; leave 'max_time' unset ",
         "(no limit), set it to ", suggest, " or more, or give a shorter ",
         "'burnin'", call. = FALSE)
  }
  if (t_target > control$max_time && control$verbose) {
    message("curesampler: the time limit ('max_time' = ", control$max_time,
            " s) will stop the first round, which takes about ",
            convergence_seconds(t_target), ", part-way: the draws will ",
            "depend on this machine's speed; leave 'max_time' unset or set ",
            "it to ", suggest, " or more for draws that the seed fixes")
  }
  invisible(NULL)
}

# Seconds for a message, as seconds, minutes or hours.
convergence_seconds <- function(s) {
  if (s < 120) return(sprintf("%.2g s", s))
  if (s < 7200) return(sprintf("%.3g min", s / 60))
  sprintf("%.3g h", s / 3600)
}

# The figures of a fit's kept draws by the rule of the run until converged
# (NULL with fewer than 4 draws a chain, too few to judge).
convergence_fixed <- function(draws) {
  if (nrow(draws[[1L]]) < 4L) return(NULL)
  convergence_worst(convergence_table(draws))
}

# A fit of fixed length is not run until converged, so it is judged once at
# the end by the same rule, and warns, as other MCMC software does, when it
# falls short. The warning has a class of its own, so that a caller who
# runs deliberately short chains can muffle it alone.
convergence_warn_fixed <- function(draws, sampler) {
  w <- convergence_fixed(draws)
  if (!is.null(w) && w$converged) return(invisible(w))
  advice <- if (identical(sampler, "blockwise")) {
    paste0("the block-wise sampler mixes slowly on this model: fit with ",
           "sampler = \"adaptive\" (the default)")
  } else {
    paste0("leave 'iter' unset, so that the chains run until they ",
           "converge, or give a larger 'iter'")
  }
  what <- if (is.null(w)) {
    sprintf("%d kept draw(s) a chain are too few to judge convergence",
            nrow(draws[[1L]]))
  } else {
    paste0("the chains have not converged (", convergence_rule_broken(),
           "): ", convergence_line(w))
  }
  msg <- paste0(what, "; ", advice, " before relying on these figures.")
  warning(structure(class = c("curesampler_convergence_warning", "warning",
                              "condition"),
                    list(message = msg, call = NULL)))
  invisible(w)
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
  list(draws = lapply(res, `[[`, "draws"), lp = lapply(res, `[[`, "lp"),
       accept = do.call(rbind, lapply(res, `[[`, "accept")),
       proposal = lapply(res, `[[`, "proposal"),
       seconds = vapply(res, `[[`, numeric(1), "seconds"),
       cpu_seconds = vapply(res, `[[`, numeric(1), "cpu_seconds"),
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
  # Without a frailty one Langevin move of every sampled parameter on the
  # exact gradient, in place of the blocks, the joint and the ridge moves,
  # converges in a half to a third of the time (the colon recurrence 0.5 s
  # against 1.2 s, 10^5 subjects 7.3 s against 17.0 s). Along a frailty's
  # curved ridge, whose width no fixed metric fits, it mixes worse.
  mala <- !frailty
  ridges <- adaptive_ridges(nse, sub("^cure:", "", names$beta),
                            sub("^latent:", "", names$lambda), frailty,
                            intercept = is.null(scale) ||
                              scale$cure_intercept == 0L)
  # the Langevin move makes no ridge moves, and keeps no scales for them
  if (mala) ridges <- ridges[, 0L, drop = FALSE]
  # With a frailty and chains that pool their covariance estimates (see
  # adaptation_pool()), a second joint move a sweep from the chain's own
  # estimate: along the frailty's long ridge it about halves the sweeps
  # (pbcseq with a frailty: a median of 51,000 against 79,000 over ten
  # seeds; the colon deaths 54,000 against 104,000 over five) for about
  # 30 per cent more time a sweep. Without a frailty it pays for nothing.
  joint_own <- frailty && length(seeds) > 1L
  job <- list(ll = ll, names = pnames, rng = RNGkind(),
              state0 = adaptive_state(start, proposal, nse, 0L, ncol(ridges),
                                      frailty),
              settings = c(model, list(window = run$burnin, joint = TRUE,
                                       joint_own = joint_own,
                                       mala = mala,
                                       ridges = ridges, threads = threads),
                           scale))
  found <- attr(start, "mode")
  if (!is.null(found)) {
    job$starts <- mode_starts(found, ll, seeds, nse, frailty)
    job$state0$cov <- job$state0$cov_own <-
      mode_base_covariance(found, nse, frailty, scale)
  }
  if (verbose) {
    message(sprintf(paste0("curesampler: %d chain(s) on %d subjects, ",
                           "adapting for %s sweeps, then %s"),
                    length(seeds), ll$number_of_subject,
                    if (run$window_max > run$burnin) {
                      sprintf("%d to %d", run$burnin, run$window_max)
                    } else {
                      run$burnin
                    },
                    if (is.null(run$iter)) {
                      paste0("until converged (at most ",
                             format(run$max_sweeps, big.mark = ","),
                             " sweeps",
                             if (is.finite(run$max_time)) {
                               sprintf(" or %s s", format(run$max_time))
                             }, ")")
                    } else {
                      sprintf("%d sweeps in all", run$iter)
                    }))
  }
  control <- list(window = run$burnin, window_max = run$window_max,
                  iter = run$iter, thin = run$thin,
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
  if (!joint_own) acc <- acc[, colnames(acc) != "joint_own", drop = FALSE]
  # the Langevin move counts as the joint one, and is the only move
  if (mala) {
    acc <- acc[, "joint", drop = FALSE]
    colnames(acc) <- "mala"
  }
  list(draws = out$draws, lp = out$lp, accept = acc,
       proposal = lapply(out$states, function(st) {
         c(list(cov = st$chain$cov),
           if (joint_own) list(cov_own = st$chain$cov_own),
           list(log_scale = stats::setNames(
             st$chain$log_scale, c(adaptive_blocks, colnames(ridges)))))
       }),
       seconds = out$seconds, cpu_seconds = out$cpu_seconds,
       settings = list(iteration = out$sweeps, burnin = out$window,
                       thin = out$thin, pilot = 0L, rounds = out$rounds,
                       kept_from = out$window + 1L,
                       max_time = run$max_time, max_sweeps = run$max_sweeps),
       convergence = if (is.null(run$iter)) {
         c(out$worst, list(rounds = out$rounds, sweeps = out$sweeps,
                           elapsed = out$elapsed, stopped_by = out$stopped_by,
                           machine_dependent = out$stopped_by == "max_time"))
       })
}

# What to say when a run until converged stopped short of the rule, or
# was stopped by the clock: the result then depends on the machine. Older
# fits' records say nothing of what stopped them.
fit_convergence_message <- function(conv, max_time, max_sweeps) {
  failing <- conv$failing
  shown <- if (length(failing) > 8L) {
    paste0(paste(failing[1:8], collapse = ", "), " and ",
           length(failing) - 8L, " more")
  } else {
    paste(failing, collapse = ", ")
  }
  figures <- if (isTRUE(conv$converged)) {
    paste0("they have converged (", convergence_line(conv), ")")
  } else {
    paste0(convergence_line(conv), "; not yet converged: ", shown)
  }
  if (isTRUE(conv$machine_dependent)) {
    return(paste0(
      "the time limit ('max_time' = ", max_time, " s) stopped the chains ",
      "after ", conv$sweeps, " sweeps a chain in ", round(conv$elapsed),
      " s: ", figures, ". Where the clock stopped them depends on this ",
      "machine's speed and load, so set.seed() does not fix these draws; ",
      "leave 'max_time' unset (no limit) so that the draws alone decide ",
      "when the chains stop", if (!isTRUE(conv$converged)) {
        ", and do not rely on these figures before they have converged"
      }, "."))
  }
  budget <- if (is.null(conv$stopped_by)) {
    paste0("the budget (", conv$sweeps, " sweeps a chain in ",
           round(conv$elapsed), " s)")
  } else {
    paste0("'max_sweeps' (", max_sweeps, " sweeps a chain)")
  }
  paste0("the chains have not converged within ", budget, ": ", figures,
         ". Give them more sweeps ('max_sweeps', now ", max_sweeps, ") or ",
         "more chains before relying on these figures.")
}

# How a run until converged ended, in a line for print(): by the draws
# (converged, or at max_sweeps), which the seeds fix, or by the clock.
convergence_stop_line <- function(conv) {
  what <- sprintf("%s after %d round(s) (%d sweeps a chain): %s",
                  if (conv$converged) "Converged" else "Not converged",
                  conv$rounds, conv$sweeps, convergence_line(conv))
  why <- switch(if (is.null(conv$stopped_by)) "" else conv$stopped_by,
    converged = "Stopped by the draws (converged): set.seed() fixes the result",
    max_sweeps = "Stopped by the draws at 'max_sweeps': set.seed() fixes the result",
    max_time = paste0("Stopped by the time limit ('max_time'): the result ",
                      "depends on this machine's speed and load"),
    NULL)
  c(what, why)
}

# The parameters that do not meet the rule the fit itself is judged by
# (convergence_rule), and advice that
# helps with the sampler that ran.
summary_convergence_lines <- function(x) {
  tab <- x$convergence
  if (is.null(tab) || nrow(tab) == 0L) {
    return("Too few kept draws to judge convergence.")
  }
  w <- convergence_worst(tab)
  if (w$converged) return(character(0))
  shown <- w$failing
  if (length(shown) > 8L) {
    shown <- c(shown[1:8], sprintf("and %d more", length(shown) - 8L))
  }
  advice <- if (identical(x$sampler, "blockwise")) {
    paste0("the block-wise sampler mixes slowly on this model, and longer ",
           "runs of it help little: fit with sampler = \"adaptive\" (the ",
           "default)")
  } else if (!is.null(x$fit_convergence)) {
    paste0("give the chains more sweeps ('max_sweeps') or more chains")
  } else {
    paste0("leave 'iter' unset, so that the chains run until they converge, ",
           "or give a larger 'iter'")
  }
  c(paste0("Not converged (", convergence_rule_broken(), "): ",
           paste(shown, collapse = ", "), "."),
    paste0(convergence_line(w), "; ", advice, " before relying on these ",
           "figures."))
}
